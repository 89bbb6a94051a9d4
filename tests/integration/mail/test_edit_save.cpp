// SetItemAutF and SetCdOperadorItmAF through the real server: the delta of the item table as
// the screen makes it (a client dataset loaded from GetItAprovaGeral, edited, its Delta()).
#include "tests/integration/mail/MailFixture.h"

#include "platform/dataset/ClientDataSet.h"

namespace af::test {
namespace {

// Loads the items of an AF into a client dataset, edits them there, sends the dataset's delta to
// the running server and then reads ITEMAUTF straight from the database to see what was written.
// The edits live only in the dataset until the save call, so a database read before that call
// gives the state to compare with. The tests share one server and one database through the suite,
// and the set-up of a single test restores no rows. They therefore compare with values they wrote
// themselves or read just before the call.
class EditSave : public MailSuite<EditSave> {};

// Lets the free helpers below reach the fixture's static member by its short name. Inside a TEST_F
// body the inherited member of the same name is found first.
CallReply call(const QString& m, const QVariantList& a) {
    return EditSave::call(m, a);
}
// Dereferences the suite's server, so it may be used only while that server exists, not in a
// static initialiser.
store::Store& db() {
    return EditSave::db();
}

const QString kDest = QStringLiteral("0001"), kLanc = QStringLiteral("0001"),
              kNr = QStringLiteral("0000000001");

// The AF's items as the screen holds them.
void loadItems(ClientDataSet& ds, const QString& dest = kDest, const QString& lanc = kLanc,
               const QString& nr = kNr) {
    const CallReply r = call(QStringLiteral("GetItAprovaGeral"), {ref(dest), ref(lanc), ref(nr)});
    // A failed ASSERT leaves this helper only; the calling test runs on with a dataset that was
    // never filled.
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    ds.setData(packetOf(r.payload.toList().at(0)));
}

// Post() records the change in the dataset's delta and sends nothing. Two calls on different
// products give one delta covering both.
void edit(ClientDataSet& ds, const QString& produto, const QDateTime& date, const QString& just) {
    ASSERT_TRUE(ds.Locate(QStringLiteral("CDPRODUTO"), produto));
    ds.Edit();
    ds.FieldByName(u"DTNOVAENTRAF").setAsDateTime(date);
    ds.FieldByName(u"DSJUSTITMAF").setAsString(just);
    ds.FieldByName(u"IDTIPOLANITM").setAsString(QStringLiteral("M"));
    ds.Post();
}

// A default-constructed value stands for "no such row": null date, null quantity, empty texts.
struct Stored {
    QDateTime date;
    QVariant qty;
    QString just, tipo, oper;
};
Stored stored(const QString& produto, const QString& nr = kNr) {
    af::store::Rows q = db().exec(QStringLiteral("SELECT DTNOVAENTRAF, QTNOVAPROGAF, DSJUSTITMAF, "
                                                 "IDTIPOLANITM, CDOPERALTITM FROM ITEMAUTF"
                                                 " WHERE NRAUTOFORN = ? AND CDPRODUTO = ?"),
                                  {nr, produto});
    if (!q.next()) return {};
    return {store::Store::dateValue(q.value(0)), q.value(1), q.value(2).toString(),
            q.value(3).toString(), q.value(4).toString()};
}

// The order is the server method's parameter order, with the spread date at index 1. Destination
// and lanc are fixed, so a dataset loaded from another AF is still sent under the default one. The
// null default for `entrega` means no spread date.
QVariantList saveArgs(const ClientDataSet& ds, const QVariant& entrega = QString(),
                      const QString& nr = kNr, const QString& operador = QStringLiteral("COMP01")) {
    return {QVariant::fromValue(ds.Delta()), entrega, kDest, kLanc, nr, operador};
}

TEST_F(EditSave, SavesTheDeltaAndTheReloadShowsIt) {
    ClientDataSet ds;
    loadItems(ds);
    const QDateTime d(QDate(2024, 3, 21), QTime(0, 0));
    edit(ds, QStringLiteral("20002"), d, QStringLiteral("Atraso na produção"));
    const CallReply r = call(QStringLiteral("SetItemAutF"), saveArgs(ds));
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    const Stored s = stored(QStringLiteral("20002"));
    EXPECT_EQ(s.date, d);
    EXPECT_EQ(s.just, QStringLiteral("Atraso na produção"));
    EXPECT_EQ(s.tipo, QStringLiteral("M"));
    // edit() never sets CDOPERALTITM; the operator is expected from the save itself.
    EXPECT_EQ(s.oper, QStringLiteral("COMP01"));
    // The other item keeps its pending quantity.
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("20001")).qty.toDouble(), 5.0);
    // A second dataset, so the date checked comes from the server and not from the edited copy.
    ClientDataSet again;
    loadItems(again);
    ASSERT_TRUE(again.Locate(QStringLiteral("CDPRODUTO"), QStringLiteral("20002")));
    EXPECT_EQ(again.FieldByName(u"DTNOVAENTRAF").AsDateTime(), d);
}

TEST_F(EditSave, AChangeMadeMeanwhileByAnotherOperatorIsNotOverwritten) {
    ClientDataSet ds;
    loadItems(ds);
    edit(ds, QStringLiteral("20001"), QDateTime(QDate(2024, 3, 28), QTime(0, 0)),
         QStringLiteral("Minha mudança"));
    edit(ds, QStringLiteral("20002"), QDateTime(QDate(2024, 3, 29), QTime(0, 0)),
         QStringLiteral("Minha mudança"));
    // Someone else saves item 20002 after this screen loaded it.
    db().exec(QStringLiteral("UPDATE ITEMAUTF SET DSJUSTITMAF = 'Outro operador' WHERE NRAUTOFORN "
                             "= ? AND CDPRODUTO = '20002'"),
              {kNr});
    // Read after the edits yet still the unsaved state, as they exist only in `ds`.
    const Stored before1 = stored(QStringLiteral("20001"));
    const CallReply r = call(QStringLiteral("SetItemAutF"), saveArgs(ds));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains(QStringLiteral("alterado por outro operador")))
        << r.message.toStdString();
    // Nothing of the call was written, not even the item that still matched.
    const Stored after1 = stored(QStringLiteral("20001"));
    EXPECT_EQ(after1.date, before1.date);
    EXPECT_EQ(after1.just, before1.just);
    EXPECT_EQ(stored(QStringLiteral("20002")).just, QStringLiteral("Outro operador"));
}

TEST_F(EditSave, TheSpreadDateReachesEveryItemInOneCall) {
    ClientDataSet ds;
    loadItems(ds);
    const QDateTime d(QDate(2024, 4, 2), QTime(0, 0));
    // The screen spread the date to the first item only here: the server spreads it to all.
    edit(ds, QStringLiteral("20001"), d, QStringLiteral("Data única"));
    // Day comes first: "02/04/2024" is the 2 April held in `d`.
    const CallReply r =
        call(QStringLiteral("SetItemAutF"), saveArgs(ds, ref(QStringLiteral("02/04/2024"))));
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    for (const char* p : {"20001", "20002"}) {
        SCOPED_TRACE(p);
        // Item 20002 is not edited here, so its date can only match through the spread.
        EXPECT_EQ(stored(QString::fromLatin1(p)).date, d);
        EXPECT_EQ(stored(QString::fromLatin1(p)).tipo, QStringLiteral("M"));
    }
    // Index 1 is the place of the spread date in saveArgs; the reference comes back with its text
    // unchanged.
    EXPECT_EQ(r.byref.value(1), QStringLiteral("02/04/2024"));
}

TEST_F(EditSave, RefusesWhatTheOperatorMayNotChange) {
    struct Case {
        const char* name;
        QString nr;
        QString operador;
        QVariant entrega;
        const char* message;
    };
    // Each case departs from an acceptable call in one argument only, so the refusal can be tied
    // to it. The last one names 31 February, a day that does not exist.
    const Case cases[] = {
        {"closed AF", QStringLiteral("0000000004"), QStringLiteral("COMP01"), QString(),
         "não está aberta"},
        {"another operator named", kNr, QStringLiteral("GER01"), QString(), "não é o da sessão"},
        {"unknown AF", QStringLiteral("0000000099"), QStringLiteral("COMP01"), QString(), "não"},
        {"bad spread date", kNr, QStringLiteral("COMP01"), ref(QStringLiteral("31/02/2024")),
         "data de entrega inválida"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientDataSet ds;
        // AF 0000000099 has no items to edit, so those of the default AF are loaded and sent under
        // the unknown number.
        loadItems(ds, kDest, kLanc, c.nr == QLatin1String("0000000099") ? kNr : c.nr);
        // Stops the test here if the load failed, since the helper's own ASSERT cannot.
        ASSERT_TRUE(ds.Active());
        ds.First();
        const QString produto = ds.FieldByName(u"CDPRODUTO").AsString();
        // For the unknown AF this is the empty value, and the comparison after the call then shows
        // that no row appeared.
        const Stored before = stored(produto, c.nr);
        ds.Edit();
        ds.FieldByName(u"DSJUSTITMAF").setAsString(QStringLiteral("Não deve gravar"));
        ds.Post();
        const CallReply r =
            call(QStringLiteral("SetItemAutF"), saveArgs(ds, c.entrega, c.nr, c.operador));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains(QString::fromUtf8(c.message))) << r.message.toStdString();
        EXPECT_EQ(stored(produto, c.nr).just, before.just);
    }
    // A delta row of another AF is refused too.
    ClientDataSet other;
    loadItems(other, QStringLiteral("0002"), QStringLiteral("0002"), QStringLiteral("0000000005"));
    other.First();
    other.Edit();
    other.FieldByName(u"DSJUSTITMAF").setAsString(QStringLiteral("Não deve gravar"));
    other.Post();
    // The arguments name the default AF while the delta holds a row of 0000000005; that mismatch
    // is what must be refused.
    const CallReply r = call(QStringLiteral("SetItemAutF"), saveArgs(other));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains(QStringLiteral("não é da AF informada")))
        << r.message.toStdString();
}

TEST_F(EditSave, SetCdOperadorItmAFRecordsTheNotification) {
    // No operator is passed, yet COMP01 is expected in the AF's row below.
    const CallReply r = call(QStringLiteral("SetCdOperadorItmAF"), {kDest, ref(kNr)});
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(
        db().scalar(QStringLiteral(
                        "SELECT CDOPERNOTIFAF FROM AUTFORN WHERE CDFILDEST = ? AND NRAUTOFORN = ?"),
                    {kDest, kNr})
            .toString(),
        QStringLiteral("COMP01"));
    EXPECT_FALSE(
        call(QStringLiteral("SetCdOperadorItmAF"), {kDest, ref(QStringLiteral("0000000099"))}).ok);
}

}  // namespace
}  // namespace af::test
