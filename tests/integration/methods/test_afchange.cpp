// GetHoraAtual, GetDiasBloqAltAF, Carrega_PeriForn, GetPesqProduto and both forms of
// VerificaIncons over raw HTTP against a real af-server holding the fixture of
// MethodsFixture.h (plus, for the closing form, AFs written by the tests themselves).
#include "tests/integration/methods/MethodsFixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

// In the fixture's namespace: its helpers without qualification.
namespace af::test {
namespace {

// Line feed first, then carriage return, the reverse of the usual Windows pair. Each expected
// message below ends with it, the last one too, so a text with two messages has the mark twice and
// a text with none is empty.
const QString LF_CR = QStringLiteral("\n\r");

// Passing the class itself as the template argument gives this suite its own server_ and
// startError_. Its tests share one database, so a test that writes has to stay off rows whose
// exact values others check; the closing test adds AFs of its own for that reason.
class AfChangeTest : public af::test::ServerSuite<AfChangeTest> {};

// The reply is an array of two packets: element 0 has the time and the date, element 1 the
// deadline of the branch.
TEST_F(AfChangeTest, GetHoraAtualAnswersTheServerTimeAndTheBranchDeadlineHour) {
    struct Case {
        const char* branch;
        // An empty QVariant stands for a branch without a deadline, as 0001 in the fixture; only
        // 0003 has one.
        QVariant limit;
    };
    const Case cases[] = {{"0001", QVariant()}, {"0003", QStringLiteral("12:00:00")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.branch);
        // The date goes in with a time of day, 15:30, so that the check on DTMINALTERACAO below
        // can show that the time is dropped.
        const CallReply r = call(QStringLiteral("GetHoraAtual"),
                                 {dt(2024, 3, 10, 15, 30), QString::fromLatin1(c.branch)});
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        const DataPacket& hora = packetAt(r, 0);
        EXPECT_EQ(fieldSignature(hora),
                  (QStringList{"HORAATUAL:text:8", "DTMINALTERACAO:datetime:0"}));
        ASSERT_EQ(hora.rowCount(), 1);
        // The suite starts its server without extra flags, so the hour depends on when the test
        // runs. Only the shape hh:mm:ss can be checked.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))
                        .match(hora.value(0, u"HORAATUAL").toString())
                        .hasMatch());
        // 2024-03-10 15:30 comes back as 2024-03-10 00:00.
        EXPECT_EQ(hora.value(0, u"DTMINALTERACAO").toDateTime(), dt(2024, 3, 10).toDateTime());
        const DataPacket& lim = packetAt(r, 1);
        EXPECT_EQ(fieldSignature(lim), QStringList{"HRLIMITEALTERAAF:text:8"});
        // A branch without a deadline still gets one row, with a null in it, rather than an empty
        // packet.
        ASSERT_EQ(lim.rowCount(), 1);
        EXPECT_EQ(lim.value(0, u"HRLIMITEALTERAAF"), c.limit);
    }
    // A refused call still gives a reply: ok is false and message has the text for the user, with
    // the branch code as it was sent.
    const CallReply unknown =
        call(QStringLiteral("GetHoraAtual"), {dt(2024, 3, 10), QStringLiteral("9999")});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.message, QStringLiteral("Filial 9999 não cadastrada."));
}

// The call names only the AF, so the days must come from the buyer stored in it: AF 1 belongs to
// COMP01 (0 days) and AF 2 to COMP02 (5 days).
TEST_F(AfChangeTest, GetDiasBloqAltAFAnswersTheBuyersBlockingDays) {
    struct Case {
        const char* dest;
        const char* lanc;
        const char* nr;
        double days;
    };
    const Case cases[] = {{"0001", "0001", "0000000001", 0}, {"0002", "0001", "0000000002", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nr);
        const CallReply r = call(
            QStringLiteral("GetDiasBloqAltAF"),
            {QString::fromLatin1(c.dest), QString::fromLatin1(c.lanc), QString::fromLatin1(c.nr)});
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        const DataPacket& p = packetAt(r);
        EXPECT_EQ(fieldSignature(p),
                  (QStringList{"VRDIASBLOQALTAF:float:0", "DTATUAL:datetime:0"}));
        ASSERT_EQ(p.rowCount(), 1);
        EXPECT_EQ(p.value(0, u"VRDIASBLOQALTAF").toDouble(), c.days);
        // DTATUAL changes with the day of the run, so the test checks only that it is a pure date,
        // at midnight.
        EXPECT_EQ(p.value(0, u"DTATUAL").toDateTime().time(), QTime(0, 0));
    }
    // AF 0000000001 exists for this destination and issuer, yet "1" does not find it: the number
    // is compared as text with its leading zeros, and the message repeats it as sent.
    const CallReply unknown =
        call(QStringLiteral("GetDiasBloqAltAF"),
             {QStringLiteral("0001"), QStringLiteral("0001"), QStringLiteral("1")});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.message,
              QStringLiteral("AF não encontrada: destino 0001, lançamento 0001, número 1."));
}

TEST_F(AfChangeTest, CarregaPeriFornAnswersTheFirstAllowedDateAtOrAfterTheOneAsked) {
    // 1001 delivers on Tuesdays and Thursdays; 12 March 2024 is a Tuesday.
    struct Case {
        const char* name;
        const char* forn;
        QVariant asked;
        QVariant answer;
    };
    // The search moves forward from the date asked and may stay on it. Friday the 15th moves four
    // days to Tuesday the 19th and keeps 10:30. The 16th is a Saturday, which 1002 accepts because
    // it has no periodicity. 1003 has none either, but takes Tuesday and Thursday from its related
    // supplier 1001, so Wednesday the 13th becomes Thursday the 14th.
    const Case cases[] = {
        {"an allowed day is itself", "1001", dt(2024, 3, 12), dt(2024, 3, 12)},
        {"Wednesday goes to Thursday", "1001", dt(2024, 3, 13), dt(2024, 3, 14)},
        {"Friday goes to next Tuesday, time kept", "1001", dt(2024, 3, 15, 10, 30),
         dt(2024, 3, 19, 10, 30)},
        {"no periodicity: any day", "1002", dt(2024, 3, 16), dt(2024, 3, 16)},
        {"the related supplier's periodicity", "1003", dt(2024, 3, 13), dt(2024, 3, 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CallReply r = call(QStringLiteral("Carrega_PeriForn"),
                                 {QStringLiteral("0001"), QString::fromLatin1(c.forn), c.asked});
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        // The payload is a bare date, not a packet. Its kind is checked first because toDateTime
        // would also convert a text that looks like a date.
        EXPECT_EQ(af::variantKind(r.payload), af::VariantKind::DateTime);
        EXPECT_EQ(r.payload.toDateTime(), c.answer.toDateTime());
    }
    struct Bad {
        const char* branch;
        const char* forn;
        QVariant date;
        QString message;
    };
    // Each row spoils one argument and leaves the other two valid, so the message shows which
    // check answered. The date 1899-12-30 is treated as no date given.
    const Bad bad[] = {
        {"0001", "7777", dt(2024, 3, 12), QStringLiteral("Fornecedor 7777 não cadastrado.")},
        {"9999", "1001", dt(2024, 3, 12), QStringLiteral("Filial 9999 não cadastrada.")},
        {"0001", "1001", dt(1899, 12, 30),
         QStringLiteral("Carrega_PeriForn: informe a data de entrega.")},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.message.toStdString());
        const CallReply r =
            call(QStringLiteral("Carrega_PeriForn"),
                 {QString::fromLatin1(b.branch), QString::fromLatin1(b.forn), b.date});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, b.message);
    }
}

// The first argument picks the form: empty for a look-up, a plain code for a row change, a
// by-reference code for validation. The reply is the same pair in all three, the products and then
// the best price.
TEST_F(AfChangeTest, GetPesqProdutoAnswersItsThreeForms) {
    const QVariant when = dt(2024, 3, 10);
    struct Case {
        const char* name;
        QVariantList args;
        QStringList products;
        QStringList bestPrice;
    };
    // An empty group or subgroup does not filter, so the second case lists all five products. For
    // 20001 supplier 1001 quotes 9.50 and 8.75, and the lower one, brand 00002, is answered. A row
    // change lists the product only if it is on offer, while validation lists any product that
    // exists. Branch 0002 shows the difference in buying rights: the look-up omits 20003,
    // validation still returns it.
    const Case cases[] = {
        {"look-up of a subgroup",
         {QString(), "01", "01", "0001", QString(), "1001", when, QString()},
         {"20001", "20002"},
         {}},
        {"look-up of everything",
         {QString(), QString(), QString(), "0001", QString(), "1001", when, QString()},
         {"20001", "20002", "20003", "20004", "20005"},
         {}},
        {"look-up leaves out what the branch may not buy",
         {QString(), "01", QString(), "0002", QString(), "1001", when, QString()},
         {"20001", "20002"},
         {}},
        {"row change: a product on offer",
         {"20005", "13", "00", "0001", ref("0001"), "1001", when, ref("CMP")},
         {"20005"},
         {}},
        {"row change: not on offer",
         {"20001", "01", "01", "0001", ref("0001"), "1001", when, ref("CMP")},
         {},
         {"00002/Outra/8.75/"}},
        {"validation: the product and its best price",
         {ref("20001"), "01", "01", "0001", ref("0001"), "1001", when, ref("CMP")},
         {"20001"},
         {"00002/Outra/8.75/"}},
        {"validation: another supplier's price",
         {ref("20001"), "01", "01", "0001", ref("0001"), "1002", when, ref("")},
         {"20001"},
         {"00001/Boa/1/"}},
        {"validation: also one the branch may not buy",
         {ref("20003"), "01", "02", "0002", ref("0002"), "1001", when, ref("")},
         {"20003"},
         {}},
        {"validation: unknown product",
         {ref("99999"), "01", "02", "0001", ref("0001"), "1001", when, ref("")},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CallReply r = call(QStringLiteral("GetPesqProduto"), c.args);
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        // Both packets are present even when one or both have no rows, as for the unknown product;
        // the definitions of their fields are checked in that case too.
        ASSERT_EQ(r.payload.toList().size(), 2);
        const DataPacket& prod = packetAt(r, 0);
        EXPECT_EQ(fieldSignature(prod),
                  (QStringList{"CDPRODUTO:text:10", "CDARVPROD:text:20", "CDNVPRODUTO:text:1",
                               "NMPRODUTO:text:50", "SGUNIDADE:text:10"}));
        EXPECT_EQ(column(prod, QStringLiteral("CDPRODUTO")), c.products);
        const DataPacket& best = packetAt(r, 1);
        EXPECT_EQ(fieldSignature(best),
                  (QStringList{"CDMARCA:text:5", "NMMARCA:text:20", "VRPRECUNIITM:float:0",
                               "IDMOTIVPRESC:text:10"}));
        // Each price row becomes one text with its values joined by slashes. The expected texts
        // end in a slash because the last column, IDMOTIVPRESC, is empty.
        QStringList rows;
        for (size_t i = 0; i < best.rows.size(); ++i) {
            QStringList v;
            for (const QVariant& x : best.rows[i].values) v << x.toString();
            rows << v.join(QLatin1Char('/'));
        }
        EXPECT_EQ(rows, c.bestPrice);
    }
    EXPECT_EQ(call(QStringLiteral("GetPesqProduto"),
                   {QString(), QString(), QString(), "9999", QString(), "1001", when, QString()})
                  .message,
              QStringLiteral("Filial 9999 não cadastrada."));
}

// The change log of the item table as the screen sends it.
struct Change {
    const char* dest;
    const char* lanc;
    const char* nr;
    const char* prod;
    // Part of the item's key together with product and brand: it has to equal the stored
    // DTPROGITMAF, or the server reports that the item was not found.
    QVariant itemDate;
    QVariant newDate;
    // Null leaves the quantity as stored, while 0 is a real value that cancels the item. The two
    // must not be mixed up when adding cases.
    QVariant newQty;
    QVariant just;
};
// Builds the packet that VerificaIncons takes as argument 7, one row per change and all rows in
// the same state. An empty list gives a packet with fields and no rows, which is a valid change
// log.
DataPacket delta(std::initializer_list<Change> changes,
                 af::RowState state = af::RowState::Modified) {
    DataPacket p;
    p.addField(QStringLiteral("CDFILDEST"), FieldType::Text, 4);
    p.addField(QStringLiteral("CDFILLANC"), FieldType::Text, 4);
    p.addField(QStringLiteral("NRAUTOFORN"), FieldType::Text, 10);
    p.addField(QStringLiteral("CDPRODUTO"), FieldType::Text, 10);
    p.addField(QStringLiteral("CDMARCA"), FieldType::Text, 10);
    p.addField(QStringLiteral("DTPROGITMAF"), FieldType::DateTime);
    p.addField(QStringLiteral("DTNOVAENTRAF"), FieldType::DateTime);
    p.addField(QStringLiteral("QTNOVAPROGAF"), FieldType::Float);
    p.addField(QStringLiteral("DSJUSTITMAF"), FieldType::Text, 100);
    p.addField(QStringLiteral("IDTIPOLANITM"), FieldType::Text, 1);
    for (const Change& c : changes) {
        // The six key values, in the order of the first six fields above. The brand is fixed at
        // 00001, so only items of that brand can be addressed.
        const QVariantList key{QString::fromLatin1(c.dest), QString::fromLatin1(c.lanc),
                               QString::fromLatin1(c.nr),   QString::fromLatin1(c.prod),
                               QStringLiteral("00001"),     c.itemDate};
        // Values are matched to fields by position, so the four after the key must follow the
        // order of the last four addField calls.
        af::PacketRow& row = p.appendRow(
            key + QVariantList{c.newDate, c.newQty, c.just, QStringLiteral("M")}, state);
        // A modified row also carries its state before the change: the same key, with the four
        // editable columns null. An inserted row has no earlier state, so it gets none.
        if (state == af::RowState::Modified)
            row.original = key + QVariantList{QVariant(), QVariant(), QVariant(), QVariant()};
    }
    return p;
}

// Arguments of the checking form. Messages count them from 1: 6 is the mode, 7 the change log, 8 a
// text by reference. Mode is a parameter so that a test can send the wrong one.
QVariantList checkArgs(const char* dest, const char* lanc, const char* nr, const QVariant& changes,
                       const QString& mode = "N") {
    return {QString::fromLatin1(dest),
            QString::fromLatin1(lanc),
            QString::fromLatin1(nr),
            QStringLiteral("COMP01"),
            QStringLiteral("0001"),
            mode,
            changes,
            ref(QStringLiteral("12/03/2024")),
            false};
}

// Reads the pending changes over the test's own connection, so it sees what is stored and not what
// the server answers. It filters by number alone, which is enough because no two AFs in the
// fixture share a number.
QStringList pendingOf(af::store::Store& s, const char* nr) {
    QStringList out;
    af::store::Rows q =
        s.exec(QStringLiteral("SELECT CDPRODUTO, DTNOVAENTRAF, QTNOVAPROGAF, DSJUSTITMAF "
                              "FROM ITEMAUTF WHERE NRAUTOFORN = ?"
                              " ORDER BY CDPRODUTO"),
               {QString::fromLatin1(nr)});
    while (q.next())
        out << QStringList{q.value(0).toString(),
                           af::store::Store::dateValue(q.value(1)).toString(Qt::ISODate),
                           q.value(2).toString(), q.value(3).toString()}
                   .join(QLatin1Char('/'));
    return out;
}

// Changes are laid over the stored items and the whole AF is then checked, so items that the log
// does not mention can also get a text.
TEST_F(AfChangeTest, VerificaInconsChecksTheAFWithTheChangesAndKeepsNothing) {
    // The fixture already stores a new quantity of 5 for 20001 in AF 1, below the lot of 20. The
    // text therefore appears whenever the change log leaves that item alone.
    const QString lot5 =
        QStringLiteral("Nova quantidade 5,000 abaixo do lote mínimo do fornecedor (20,000).") +
        LF_CR;
    struct Case {
        const char* name;
        const char* dest;
        const char* lanc;
        const char* nr;
        DataPacket changes;
        QStringList products;
        // One text per item, in the order of products, for its lot and its date. The AF's own text
        // holds the confirmation and minimum order messages, in that order.
        QStringList itemTexts;
        QString afText;
    };
    // AF 1 has two items at 10.00. With 5 and 3 the total is 80, with 25 and 100 it is 1,250 and
    // passes the minimum of 1,000, and with 0 and 5 it is 50. The unchanged 5 of 20002 gets no lot
    // text, because only new quantities are held to the lot. In AF 3 the limit day itself, 10
    // April, is allowed and the 11th is not; the date sent replaces the stored 20 April.
    const Case cases[] = {
        {"a second quantity under the lot, the total under the minimum order",
         "0001",
         "0001",
         "0000000001",
         delta({{"0001", "0001", "0000000001", "20002", dt(2024, 3, 12), QVariant(), 3.0,
                 QStringLiteral("Falta")}}),
         {"20001", "20002"},
         {lot5,
          QStringLiteral("Nova quantidade 3,000 abaixo do lote mínimo do fornecedor (20,000).") +
              LF_CR},
         QStringLiteral("Total da AF com as alterações (80,00) abaixo do pedido mínimo do "
                        "fornecedor (1.000,00).") +
             LF_CR},
        {"changes that clear every limit",
         "0001",
         "0001",
         "0000000001",
         delta({{"0001", "0001", "0000000001", "20001", dt(2024, 3, 10), QVariant(), 25.0,
                 QStringLiteral("Mais")},
                {"0001", "0001", "0000000001", "20002", dt(2024, 3, 12), QVariant(), 100.0,
                 QStringLiteral("Mais")}}),
         {"20001", "20002"},
         {QString(), QString()},
         QString()},
        {"a cancelled quantity has no lot",
         "0001",
         "0001",
         "0000000001",
         delta({{"0001", "0001", "0000000001", "20001", dt(2024, 3, 10), QVariant(), 0.0,
                 QStringLiteral("Cancelar")}}),
         {"20001", "20002"},
         {QString(), QString()},
         QStringLiteral("Total da AF com as alterações (50,00) abaixo do pedido mínimo do "
                        "fornecedor (1.000,00).") +
             LF_CR},
        {"a new date inside the AF's limit; confirmed AF of a supplier that refuses changes",
         "0003",
         "0003",
         "0000000003",
         delta({{"0003", "0003", "0000000003", "20004", dt(2024, 4, 1), dt(2024, 4, 10), QVariant(),
                 QStringLiteral("Atraso")}}),
         {"20004"},
         {QString()},
         QStringLiteral(
             "AF confirmada pelo fornecedor, que não aceita alteração de AF confirmada.") +
             LF_CR +
             QStringLiteral("Total da AF com as alterações (200,00) abaixo do pedido mínimo do "
                            "fornecedor (1.000,00).") +
             LF_CR},
        {"a new date past the AF's limit",
         "0003",
         "0003",
         "0000000003",
         delta({{"0003", "0003", "0000000003", "20004", dt(2024, 4, 1), dt(2024, 4, 11), QVariant(),
                 QStringLiteral("Atraso")}}),
         {"20004"},
         {QStringLiteral(
              "Nova data de entrega 11/04/2024 posterior à data limite da AF (10/04/2024).") +
          LF_CR},
         QStringLiteral(
             "AF confirmada pelo fornecedor, que não aceita alteração de AF confirmada.") +
             LF_CR +
             QStringLiteral("Total da AF com as alterações (200,00) abaixo do pedido mínimo do "
                            "fornecedor (1.000,00).") +
             LF_CR},
        {"an empty change log checks the stored state",
         "0002",
         "0002",
         "0000000005",
         delta({}),
         {"20002"},
         {QString()},
         QString()},
    };
    // Snapshots for the comparisons after each call. The size is asserted because two empty lists
    // would also be equal, and the test would then prove nothing.
    const QStringList before1 = pendingOf(db(), "0000000001"),
                      before3 = pendingOf(db(), "0000000003");
    ASSERT_EQ(before1.size(), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CallReply r = call(QStringLiteral("VerificaIncons"),
                                 checkArgs(c.dest, c.lanc, c.nr, af::packetVariant(c.changes)));
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        const DataPacket& p = packetAt(r);
        EXPECT_EQ(fieldSignature(p),
                  (QStringList{"CDFILDEST:text:4", "CDFILLANC:text:4", "NRAUTOFORN:text:10",
                               "CDMARCA:text:5", "CDPRODUTO:text:10", "DTPROGENTAF:datetime:0",
                               "QTPROGENTAF:float:0", "QTNOVAPROGAF:float:0",
                               "DTNOVAENTRAF:datetime:0", "DSINCONSITAF:text:2000",
                               "DSINCONSAF:text:2000", "DSJUSTITMAF:text:100"}));
        EXPECT_EQ(column(p, QStringLiteral("CDPRODUTO")), c.products);
        EXPECT_EQ(column(p, QStringLiteral("DSINCONSITAF")), c.itemTexts);
        // Guards the read of row 0 below. DSINCONSAF is about the AF and not the item, so one row
        // is enough to check it.
        ASSERT_GE(p.rowCount(), 1);
        EXPECT_EQ(p.value(0, u"DSINCONSAF").toString(), c.afText);
        // The map of by-reference values counts from 0, so 7 is the eighth argument. It comes back
        // as it was sent.
        EXPECT_EQ(r.byref.value(7), QStringLiteral("12/03/2024"));
        // The check leaves the stored AF as it was.
        EXPECT_EQ(pendingOf(db(), "0000000001"), before1);
        EXPECT_EQ(pendingOf(db(), "0000000003"), before3);
    }
}

// Each refusal must also leave AF 1 as it was, so the stored items are compared after every call.
TEST_F(AfChangeTest, VerificaInconsRefusesWhatTheScreenCannotSend) {
    const QStringList before = pendingOf(db(), "0000000001");
    struct Case {
        const char* name;
        QVariantList args;
        QString message;
    };
    // In the third case the first row is valid and would set 20001 to 30; the second has a date,
    // 11 March, that no item of the AF has. The unchanged snapshot shows that a bad row also
    // undoes the good ones before it. Messages count rows from 1.
    const Case cases[] = {
        {"a change of another AF",
         checkArgs("0001", "0001", "0000000001",
                   af::packetVariant(delta({{"0003", "0003", "0000000003", "20004", dt(2024, 4, 1),
                                             dt(2024, 4, 2), QVariant(), "x"}}))),
         QStringLiteral(
             "VerificaIncons: a linha 1 do pacote de alterações não é da AF informada.")},
        {"an inserted item",
         checkArgs("0001", "0001", "0000000001",
                   af::packetVariant(delta({{"0001", "0001", "0000000001", "20005", dt(2024, 4, 1),
                                             QVariant(), 1.0, "x"}},
                                           af::RowState::Inserted))),
         QStringLiteral(
             "VerificaIncons: o pacote de alterações só pode alterar itens existentes (linha 1).")},
        {"an item that is not there, after one that is",
         checkArgs("0001", "0001", "0000000001",
                   af::packetVariant(delta({{"0001", "0001", "0000000001", "20001", dt(2024, 3, 10),
                                             QVariant(), 30.0, "x"},
                                            {"0001", "0001", "0000000001", "20001", dt(2024, 3, 11),
                                             QVariant(), 30.0, "x"}}))),
         QStringLiteral("VerificaIncons: item da linha 2 do pacote de alterações não encontrado na "
                        "AF (produto 20001).")},
        {"an array instead of the change log",
         checkArgs("0001", "0001", "0000000001", QVariantList{}),
         QStringLiteral(
             "VerificaIncons: o argumento 7 deve ser o pacote de alterações dos itens.")},
        {"the closing mark in the checking form",
         checkArgs("0001", "0001", "0000000001", af::packetVariant(delta({})), "S"),
         QStringLiteral("VerificaIncons: o argumento 6 deve ser \"N\" na verificação.")},
        {"an unknown AF", checkArgs("0001", "0001", "0000000099", af::packetVariant(delta({}))),
         QStringLiteral("AF não encontrada: destino 0001, lançamento 0001, número 0000000099.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CallReply r = call(QStringLiteral("VerificaIncons"), c.args);
        // A refusal is a normal HTTP answer with ok false, not an HTTP error.
        EXPECT_EQ(r.status, 200);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(pendingOf(db(), "0000000001"), before);
    }
}

// An approved AF ready to close: its items as UpdItm leaves them (approved quantities and
// dates stored), and two requisitions it serves.
void writeApprovedAf(af::store::Store& s, const char* nr) {
    const QString n = QString::fromLatin1(nr);
    // Midnight of a day in 2024, in the form the store takes as a query parameter.
    auto d = [&s](int m, int day) {
        return s.dateParam(QDateTime(QDate(2024, m, day), QTime(0, 0)));
    };
    // The stored total of 999 and the delivery of 20 April both differ from what the items give,
    // so a closing that failed to recompute them would be noticed. The function does not commit;
    // the caller owns the transaction.
    s.exec(QStringLiteral("INSERT INTO AUTFORN (CDFILDEST, CDFILLANC, NRAUTOFORN, DTAUTOFORN, "
                          "CDFORNECED, CDOPERADOR, DTPROGENTAF,"
                          " VRTOTALAF) VALUES ('0003', '0003', ?, ?, '1002', 'COMP01', ?, 999)"),
           {n, d(4, 1), d(4, 20)});
    struct It {
        const char* prod;
        double qty;
        double price;
        QVariant date;
    };
    // Quantity 0 marks 20001 as cancelled. The total is 0 x 3 + 4 x 2 + 1 x 10 = 18, and the
    // earliest date among the items that remain is 1 May, from 20003.
    for (const It& i :
         {It{"20001", 0, 3, d(4, 20)}, It{"20002", 4, 2, d(5, 3)}, It{"20003", 1, 10, d(5, 1)}})
        s.exec(QStringLiteral("INSERT INTO ITEMAUTF (CDFILDEST, CDFILLANC, NRAUTOFORN, CDPRODUTO, "
                              "CDMARCA, DTPROGITMAF, QTPROGITMAF,"
                              " VRPREUNIAF) VALUES ('0003', '0003', ?, ?, '00001', ?, ?, ?)"),
               {n, QString::fromLatin1(i.prod), i.date, i.qty, i.price});
    // Both requisitions start with 5 asked and 5 served. They use the AF number as their own, so
    // the two AFs written by the test do not collide.
    for (const char* p : {"20001", "20002"})
        s.exec(QStringLiteral("INSERT INTO SOLICITACAO (CDFILIAL, NRSOLICITACAO, CDPRODUTO, "
                              "QTSOLICITADA, CDFILDEST, CDFILLANC, NRAUTOFORN,"
                              " QTATENDIDA) VALUES ('0003', ?, ?, 5, '0003', '0003', ?, 5)"),
               {n, QString::fromLatin1(p), n});
}

TEST_F(AfChangeTest, VerificaInconsClosingFormClosesTheAF) {
    {
        // The server reads through its own connection, so the rows have to be committed before the
        // first call. One transaction covers both AFs.
        af::store::Transaction tx(db());
        writeApprovedAf(db(), "0000000006");
        writeApprovedAf(db(), "0000000007");
        tx.commit();
    }
    struct Case {
        const char* nr;
        // Sent as the ninth argument: whether closing also updates the requisitions that the AF
        // serves.
        bool requisitions;
        QStringList served;
    };
    // With the flag, 20001 drops to 0 served and has no date, since its item is cancelled, and
    // 20002 gets the approved 4 and its date, 3 May. Without it both keep their 5.
    const Case cases[] = {
        {"0000000006", true, {"20001/0/", "20002/4/2024-05-03T00:00:00"}},
        {"0000000007", false, {"20001/5/", "20002/5/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nr);
        // The closing form takes "S" and empty texts where the checking form has the change log
        // and the by-reference text.
        const CallReply r =
            call(QStringLiteral("VerificaIncons"),
                 {QStringLiteral("0003"), QStringLiteral("0003"), QString::fromLatin1(c.nr),
                  QStringLiteral("COMP01"), QStringLiteral("0001"), QStringLiteral("S"), QString(),
                  QString(), c.requisitions});
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        const DataPacket& p = packetAt(r);
        // Closing answers one summary row, not the items: the new total and how many items were
        // cancelled.
        ASSERT_EQ(p.rowCount(), 1);
        EXPECT_EQ(p.value(0, u"VRTOTALAF").toDouble(), 18.0);
        EXPECT_EQ(p.value(0, u"QTITENSCANC").toLongLong(), 1);
        const QString n = QString::fromLatin1(c.nr);
        af::store::Rows a = db().exec(
            QStringLiteral(
                "SELECT VRTOTALAF, DTPROGENTAF, IDSITUATUAAF FROM AUTFORN WHERE NRAUTOFORN = ?"),
            {n});
        ASSERT_TRUE(a.next());
        EXPECT_EQ(a.value(0).toDouble(), 18.0);
        // 1 May and not 20 April: the date of the cancelled item does not count.
        EXPECT_EQ(af::store::Store::dateValue(a.value(1)), dt(2024, 5, 1).toDateTime());
        EXPECT_EQ(a.value(2).toString(), QStringLiteral("A"));
        EXPECT_EQ(db().scalar(QStringLiteral("SELECT IDCANCITEM FROM ITEMAUTF WHERE NRAUTOFORN = ? "
                                             "AND CDPRODUTO = '20001'"),
                              {n})
                      .toString(),
                  QStringLiteral("S"));
        // Together with the check above, a count of 1 proves that 20001 is marked and no other
        // item is.
        EXPECT_EQ(
            db().scalar(
                    QStringLiteral(
                        "SELECT COUNT(*) FROM ITEMAUTF WHERE NRAUTOFORN = ? AND IDCANCITEM = 'S'"),
                    {n})
                .toInt(),
            1);
        QStringList served;
        af::store::Rows s = db().exec(
            QStringLiteral(
                "SELECT CDPRODUTO, QTATENDIDA, DTPREVATEND FROM SOLICITACAO WHERE NRAUTOFORN = ?"
                " ORDER BY CDPRODUTO"),
            {n});
        while (s.next())
            served << QStringList{s.value(0).toString(), QString::number(s.value(1).toDouble()),
                                  af::store::Store::dateValue(s.value(2)).toString(Qt::ISODate)}
                          .join(QLatin1Char('/'));
        EXPECT_EQ(served, c.served);
    }
    // Every item cancelled: the AF is cancelled and leaves the open list.
    db().exec(
        QStringLiteral("UPDATE ITEMAUTF SET QTPROGITMAF = 0 WHERE NRAUTOFORN = '0000000007'"));
    // The earlier closing left this AF with status A, so it can be closed again. Now that all
    // quantities are 0 the status becomes C.
    const CallReply all =
        call(QStringLiteral("VerificaIncons"),
             {QStringLiteral("0003"), QStringLiteral("0003"), QStringLiteral("0000000007"),
              QStringLiteral("COMP01"), QStringLiteral("0001"), QStringLiteral("S"), QString(),
              QString(), false});
    ASSERT_TRUE(all.ok) << all.message.toStdString();
    EXPECT_EQ(db().scalar(QStringLiteral(
                              "SELECT IDSITUATUAAF FROM AUTFORN WHERE NRAUTOFORN = '0000000007'"))
                  .toString(),
              QStringLiteral("C"));

    struct Bad {
        const char* nr;
        const char* mode;
        QString seven;
        QString message;
    };
    // AF 0000000006 still has status A after its closing, so its two refusals come from the
    // arguments and not from its state. A text in argument 7 gets the closing form's messages even
    // with mode "N", just as a packet with mode "S" gets those of the checking form.
    const Bad bad[] = {
        {"0000000004", "S", QString(), QStringLiteral("A AF 0000000004 não está aberta.")},
        {"0000000006", "N", QString(),
         QStringLiteral("VerificaIncons: o argumento 6 deve ser \"S\" no fechamento.")},
        {"0000000006", "S", QStringLiteral("x"),
         QStringLiteral("VerificaIncons: no fechamento os argumentos 7 e 8 devem ser vazios.")},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.message.toStdString());
        // AF 4 is stored under branch 0001 and the others under 0003. With the wrong branch the
        // answer would be that the AF was not found, not that it is not open.
        const QString dest = QString::fromLatin1(b.nr) == QLatin1String("0000000004")
                                 ? QStringLiteral("0001")
                                 : QStringLiteral("0003");
        const CallReply r =
            call(QStringLiteral("VerificaIncons"),
                 {dest, dest, QString::fromLatin1(b.nr), QStringLiteral("COMP01"),
                  QStringLiteral("0001"), QString::fromLatin1(b.mode), b.seven, QString(), false});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, b.message);
    }
}

}  // namespace
}  // namespace af::test
