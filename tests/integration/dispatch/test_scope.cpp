// Every method that changes an AF refuses one of a branch the session's operator does not
// work in, before anything is written, and takes the operator's own AF. The dispatch fixture
// has every kind of writing these methods do: AF and item rows, ENVIOAF, the dispatch
// sequence and documents in the FTP area.
#include "tests/integration/dispatch/DispatchFixture.h"

#include "contract/DispatchPackets.h"

#include <QDir>

#include <functional>

namespace af::test {
namespace {

// COMP01 no longer works in branch 0003, so AF 3 (0003/0003, buyer COMP01) is outside.
class AfScope : public DispatchSuite<AfScope> {
  public:
    // Hides the base suite's static of the same name, so the base has to be called by hand first:
    // it sets up server_ and the database that db() reaches. When the server is missing or did not
    // start, the delete is skipped and no query runs against it.
    static void SetUpTestSuite() {
        DispatchSuite<AfScope>::SetUpTestSuite();
        if (server_ && startError_.isEmpty())
            db().exec(QStringLiteral(
                "DELETE FROM OPERFILIAL WHERE CDOPERADOR = 'COMP01' AND CDFILIAL = '0003'"));
    }

  protected:
    // What any of the methods may write, as one comparable text per kind.
    static QStringList written() {
        // Runs one single-value query and keeps the answer as text, so counts and the sequence
        // value fit in one list with the file count.
        auto n = [](const char* sql) { return db().scalar(QString::fromLatin1(sql)).toString(); };
        // Two snapshots compare position by position, so one changed entry out of the five makes
        // them differ. COALESCE gives 0 while the sequence has no row yet, which keeps the first
        // dispatch visible as a step up from 0.
        return {n("SELECT COUNT(*) FROM AUTFORN WHERE CDOPERNOTIFAF IS NOT NULL"),
                n("SELECT COUNT(*) FROM ITEMAUTF"), n("SELECT COUNT(*) FROM ENVIOAF"),
                n("SELECT COALESCE(MAX(NRULTIMO), 0) FROM SEQUENCIA"
                  " WHERE NMSEQUENCIA = 'NRSEQENVIOAF'"),
                QString::number(QDir(area_->path()).entryList(QDir::Files).size())};
    }
};

// The texts that address one AF: supplier, destination branch, issuing branch and number, in that
// order for brace initialisation. The destination and issuing branches sit side by side with the
// same type, and both AFs used here have them equal, so a swap would not show in the results.
struct Af {
    QString forn, dest, lanc, nr;
};

// One AF row for the dispatch. The layout comes from the contract and the values are given by
// field name, so the contract's column order does not matter here. NRSEQAPURAF stays empty.
DataPacket dadosOf(const Af& a) {
    DataPacket p(contract::dispatchAfFields());
    p.appendRow(contract::rowOf(p.fields, {{"CDFORNECED", a.forn},
                                           {"CDFILDEST", a.dest},
                                           {"CDFILLANC", a.lanc},
                                           {"NRAUTOFORN", a.nr},
                                           {"NRSEQAPURAF", QString()}}),
                RowState::Inserted);
    return p;
}

// The supplier row that goes with dadosOf. Both take CDFORNECED and CDFILLANC from the same Af, so
// the two packets agree on supplier and issuing branch.
DataPacket forneOf(const Af& a) {
    DataPacket p(contract::dispatchSupplierFields());
    p.appendRow(contract::rowOf(p.fields, {{"CDFORNECED", a.forn},
                                           {"CDFILLANC", a.lanc},
                                           {"IDTPENVAFFOR", QStringLiteral("1")}}),
                RowState::Inserted);
    return p;
}

// One new item, dated after either AF's date, of a product neither AF holds on that date.
DataPacket newItemOf(const Af& a) {
    // These fields are declared by hand, unlike the two packets above, and their order is the
    // order in which the row below must give its nine values.
    DataPacket p;
    p.addField(QStringLiteral("DTPROGENTAF"), FieldType::DateTime);
    p.addField(QStringLiteral("QTPROGENTAF"), FieldType::Float);
    p.addField(QStringLiteral("VRPREUNIAF"), FieldType::Float);
    p.addField(QStringLiteral("CDMARCA"), FieldType::Text, 10);
    p.addField(QStringLiteral("CDPRODUTO"), FieldType::Text, 10);
    p.addField(QStringLiteral("NRAUTOFORN"), FieldType::Text, 10);
    p.addField(QStringLiteral("CDFILLANC"), FieldType::Text, 4);
    p.addField(QStringLiteral("CDFILDEST"), FieldType::Text, 4);
    p.addField(QStringLiteral("DSJUSTITMAF"), FieldType::Text, 100);
    // Positional: the number comes first, then the issuing branch, then the destination. Date,
    // quantity 4, price 10, brand, product and text repeat the loose arguments of the
    // SetIncluItemAF case, so the packet and those arguments describe one item.
    p.appendRow({dt(2024, 4, 15), 4.0, 10.0, QStringLiteral("00001"), QStringLiteral("20001"), a.nr,
                 a.lanc, a.dest, QStringLiteral("Novo item")},
                RowState::Inserted);
    return p;
}

// Both calls of a case come from the same argument builder, first with the outside AF and then
// with the operator's own. The second call being taken shows that the first was refused for its AF
// and not for a malformed argument.
TEST_F(AfScope, DataChangingMethodsRefuseAnAfOfABranchOutsideTheOperatorsAndWriteNothing) {
    // Both branches are 0003, the one SetUpTestSuite takes away from COMP01.
    const Af outside{QStringLiteral("1001"), QStringLiteral("0003"), QStringLiteral("0003"),
                     QStringLiteral("0000000003")};
    // Same supplier as the outside AF; just the branches and the number differ.
    const Af own{QStringLiteral("1001"), QStringLiteral("0001"), QStringLiteral("0001"),
                 QStringLiteral("0000000001")};
    // Compared in full, so a refusal for some other reason, or one naming the wrong AF, branch or
    // operator, fails the test.
    const QString refusal = QStringLiteral(
        "A AF 0000000003 é da filial 0003, em que o operador COMP01 não está autorizado a "
        "trabalhar.");
    struct Case {
        const char* method;
        std::function<QVariantList(const Af&)> args;
    };
    // The cases share one database, and what an accepted call writes is still there when the next
    // case starts.
    const Case cases[] = {
        {"SetCdOperadorItmAF",
         [](const Af& a) {
             return QVariantList{a.dest, ref(a.nr)};
         }},
        {"SetIncluItemAF",
         [](const Af& a) {
             return QVariantList{ref(a.dest),
                                 ref(a.lanc),
                                 ref(a.nr),
                                 QStringLiteral("20001"),
                                 QStringLiteral("00001"),
                                 dt(2024, 4, 15),
                                 4.0,
                                 QStringLiteral("Novo item"),
                                 10.0,
                                 packetVariant(newItemOf(a))};
         }},
        {"SetEnviaAfAlt",
         [](const Af& a) {
             // Branches and numbers travel as lists framed by underscores: the outside AF gives
             // "_0003_" and "_0000000003_", lists of one entry.
             return QVariantList{a.forn,
                                 a.lanc,
                                 ref(QLatin1Char('_') + a.dest + QLatin1Char('_')),
                                 ref(QLatin1Char('_') + a.nr + QLatin1Char('_')),
                                 ref(QStringLiteral("T")),
                                 ref(QStringLiteral("S")),
                                 ref(QStringLiteral("/home/comprador/AF/OK/AF.pdf")),
                                 QStringLiteral("COMP01"),
                                 a.forn,
                                 ref(QString()),
                                 QString(),
                                 QString()};
         }},
        {"EnviaAFviaSMTP",
         [](const Af& a) {
             // The two loose branch arguments stay 0001 in both calls. Branch 0003 appears just
             // inside the packets, so the refusal has to come from the rows themselves.
             return QVariantList{packetVariant(dadosOf(a)),
                                 packetVariant(forneOf(a)),
                                 QStringLiteral("COMP01"),
                                 QStringLiteral("0001"),
                                 QStringLiteral("0001"),
                                 ref(QString()),
                                 QStringLiteral("Planilha de Alteracao"),
                                 QStringLiteral("Autorização de Fornecimento"),
                                 ref(QStringLiteral("Segue a AF.")),
                                 QStringLiteral("POR"),
                                 false,
                                 false};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // Taken anew for each method, because the accepted call of the case before has already
        // changed the counts.
        const QStringList before = written();
        const CallReply refused = call(QString::fromLatin1(c.method), c.args(outside));
        // A refusal is an ordinary reply: error stays empty, ok is false and the reason is in
        // message.
        EXPECT_TRUE(refused.error.isEmpty()) << refused.error.toStdString();
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message, refusal);
        EXPECT_EQ(written(), before);

        // The refused call has just been checked to leave the snapshot equal to before, so a
        // difference now comes from this call.
        const CallReply taken = call(QString::fromLatin1(c.method), c.args(own));
        EXPECT_TRUE(taken.ok) << taken.message.toStdString() << taken.error.toStdString();
        EXPECT_NE(written(), before);
    }
}

}  // namespace
}  // namespace af::test
