// The approval screen's opening and AF loading against a real af-server: item cache, marks
// on leaving an AF, rights of the first filter, situation texts, central branch, failures
// while an AF loads, the screen's creation.
#include "tests/integration/approval/ApprovalFixture.h"

#include "filter/Cli_cmp07601.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/HostUnits.h"
#include "platform/packet/Errors.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QToolButton>

namespace af::test {
namespace {

using Cli_cmp07600::TfrmAprovaAF;

// Drives the approval screen through whole user steps and checks what is left in its tables,
// labels and commands. Most cases keep one order: database changes, logIn, createScreen, the
// filter script, then activate, because creation reads the parameters and the first activation
// opens the filter. Later steps go through act, whose result tells whether the step ran to its
// end, and serverCalls tells a fetch from a cache hit. This key list serves both to copy keys
// field by field and to Locate an item, so its order must match the values itemKey returns.
const QString kKey = QStringLiteral("CDFILDEST;CDFILLANC;NRAUTOFORN;CDPRODUTO;CDMARCA;DTPROGITMAF");
// Demo AFs, in list order: 0001/0001, 0003/0003 (central branch 0001), 0004/0001.
const QStringList kThreeAFs{QStringLiteral("0000100001"), QStringLiteral("0000100003"),
                            QStringLiteral("0000100004")};

// Takes the values out of the current row, so the item can be found again after the table has been
// refilled for another AF. The values come in kKey order, which is how Locate pairs them with the
// field names.
QVariantList itemKey(ClientDataSet& it) {
    QVariantList v;
    for (const QString& f : kKey.split(u';')) v << it.FieldByName(f).AsVariant();
    return v;
}

// Adds an item's key to a mark table, as marking an item does.
void addMark(ClientDataSet& marks, ClientDataSet& it, const QString& justification = {}) {
    marks.Append();
    for (const QString& f : kKey.split(u';'))
        marks.FieldByName(f).setAsVariant(it.FieldByName(f).AsVariant());
    // The justification field is looked up only when a text is given, so an approval mark, which
    // passes none, never asks its table for that field.
    if (!justification.isEmpty()) marks.FieldByName(u"DSJUSTITMAFRPV").setAsString(justification);
    marks.Post();
}

// --- creation ----------------------------------------------------------------------------------

TEST_F(ApprovalTest, CreationConnectsReadsTheParametersAndDisablesTheCommands) {
    // The log-in comes first because it points the client's settings at this test's server, and
    // creating the screen already connects.
    logIn(QStringLiteral("GER01"));
    TfrmAprovaAF& f = createScreen();
    EXPECT_TRUE(f.netAprova.Connected());
    EXPECT_EQ(f.netAprova.Port(), server->port());
    ASSERT_TRUE(f.cdsParamGeral.Active());
    // The expected value is read straight from the database instead of being written here, so the
    // check holds whatever mode the demo data carries.
    EXPECT_EQ(f.cdsParamGeral.FieldByName(u"IDSISDOS").AsString(),
              scalar(QStringLiteral("SELECT IDSISDOS FROM PARAMGERAL")).toString());
    EXPECT_EQ(Cli_cmp07600::stImpSenhaOK, QStringLiteral("N"));
    EXPECT_EQ(f.stNrLogPlanItemAF, QStringLiteral("T"));
    EXPECT_TRUE(f.boPrimAtivacao);
    EXPECT_TRUE(f.boDescartaMarcas);
    // Each command can be reached by a button and by a menu entry, so both have to be disabled;
    // one left enabled would still start the command.
    for (auto [b, m] : {std::pair{f.sbtAprovar, f.mnuAprovar}, std::pair{f.sbtGerar, f.mnuGerar},
                        std::pair{f.sbtReenviarEmail, f.mnuReenviarEmail}}) {
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_FALSE(m->isEnabled()) << m->objectName().toStdString();
    }
    EXPECT_TRUE(f.sbtFiltro->isEnabled());
    EXPECT_EQ(f.mnuFiltrar->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    // Connecting, then the parameters; both indicators hidden again.
    ASSERT_GE(fw.busyHistory().size(), 2u);
    EXPECT_EQ(fw.busyHistory()[0].first, 0);
    EXPECT_EQ(fw.busyHistory()[1].first, 1);
    EXPECT_EQ(fw.busyDepth(), 0);
    // The item table keeps its fields before anything is loaded.
    EXPECT_NE(f.cdsItAprovaGeral.FindField(u"DSINCONSITAF"), nullptr);
}

TEST_F(ApprovalTest, CreationFailsWhenTheServerCannotBeReached) {
    logIn(QStringLiteral("GER01"));
    // The server stops only after the log-in, so the settings point at an address where nothing
    // answers any more.
    server->stop();
    // The expected message is registered before the screen is created, because the prompt comes up
    // inside createScreen and the host must already have an answer for it.
    fw.expect(
        PromptKind::Message,
        [](const Prompt& p) { return p.text.contains(QStringLiteral("127.0.0.1")); },
        QStringLiteral("connection failure"));
    // The failure has to reach the caller as an exception after the message was shown, and the
    // fixture must be left with no half-made screen and no busy indicator open.
    EXPECT_THROW(createScreen(), af::EServerError);
    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(fw.busyDepth(), 0);
}

// --- item cache ----------------------------------------------------------------------------------

TEST_F(ApprovalTest, EachAFsItemsAreFetchedOncePerList) {
    logIn(QStringLiteral("GER01"));
    TfrmAprovaAF& f = createScreen();
    confirmFilterWith(kThreeAFs);
    activate();
    ASSERT_EQ(f.cdsAprova.RecordCount(), 3);
    EXPECT_EQ(serverCalls(QStringLiteral("GetItAprovaGeral")), 1);
    const QStringList firstItems = itemValues(QStringLiteral("CDPRODUTO"));
    ASSERT_FALSE(firstItems.isEmpty());

    // Starting on AF 1, the moves visit AFs 2, 3, 2, 1, 3 and 1. Only the first two reach an AF
    // not seen yet, so the fetches rise from 1 to 3. The walk ends on AF 1, whose items can then
    // be compared with the ones read at the start.
    const std::function<void()> moves[] = {
        [&] { f.cdsAprova.Next(); },  [&] { f.cdsAprova.Next(); }, [&] { f.cdsAprova.Prior(); },
        [&] { f.cdsAprova.First(); }, [&] { f.cdsAprova.Last(); }, [&] { f.cdsAprova.First(); }};
    for (const auto& m : moves) ASSERT_TRUE(act(m));
    EXPECT_EQ(serverCalls(QStringLiteral("GetItAprovaGeral")), 3)
        << "an AF visited again was fetched again";
    // The cache holds one column for each AF fetched, so its column count is a second witness
    // beside the server's log.
    EXPECT_EQ(f.vaCacheItens.columnCount(), 3);
    EXPECT_EQ(itemValues(QStringLiteral("CDPRODUTO")), firstItems);
    for (const QString& nr : itemValues(QStringLiteral("NRAUTOFORN"))) EXPECT_EQ(nr, kThreeAFs[0]);
    // GetGrupProd runs on every move.
    EXPECT_EQ(serverCalls(QStringLiteral("GetGrupProd")), 7);

    // A new list starts a new cache: the first AF is fetched again.
    confirmFilterWith(kThreeAFs);
    // The filter script empties the cache before it loads the list, so AF 1 is asked for once more
    // (3 + 1 = 4) and is the only column in the new cache.
    ASSERT_TRUE(act([&] { f.sbtFiltroClick(); }));
    EXPECT_EQ(serverCalls(QStringLiteral("GetItAprovaGeral")), 4);
    EXPECT_EQ(f.vaCacheItens.columnCount(), 1);
}

// --- marks on leaving an AF
// ------------------------------------------------------------------------

struct LeaveCase {
    // One way of leaving a marked AF: idSisDos is written to the parameters before the screen
    // reads them, descartaMarcas is set on the screen just before the move, and kept is the
    // expected outcome for the list row, both mark tables and the items.
    const char* name;
    const char* idSisDos;
    bool descartaMarcas;
    bool kept;
};

class LeavingAnAF : public ApprovalTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeavingAnAF, PutsTheMarksBackOrDropsThem) {
    const LeaveCase c = GetParam();
    // This must run before createScreen, which reads PARAMGERAL; a later update would leave the
    // screen working with the old mode.
    execSql(
        {QStringLiteral("UPDATE PARAMGERAL SET IDSISDOS = '%1'").arg(QLatin1String(c.idSisDos))});
    logIn(QStringLiteral("GER01"));
    TfrmAprovaAF& f = createScreen();
    confirmFilterWith({kThreeAFs[0], kThreeAFs[2]});
    activate();
    ASSERT_TRUE(act([&] { f.cdsAprova.Next(); }));
    ASSERT_EQ(f.cdsAprova.FieldByName(u"NRAUTOFORN").AsString(), kThreeAFs[2]);
    ClientDataSet& it = f.cdsItAprovaGeral;
    // Two items are needed because one is approved and another rejected below.
    ASSERT_GE(it.RecordCount(), 2);

    // Marks as the item grid leaves them: item 1 approved, item 2 rejected, the AF marked.
    it.First();
    // The keys are saved now because the move away and back refills the item table, and the row
    // position would not be a reliable way to find the same item.
    const QVariantList approvedKey = itemKey(it);
    addMark(f.cdsAuxItAprovaGeral, it);
    it.Next();
    const QVariantList rejectedKey = itemKey(it);
    // The marks go into the mark tables only, and the item rows themselves stay untouched. An S
    // found on an item after the return can therefore only have been put there from these tables.
    addMark(f.cdsAuxItAprovaGeral1, it, QStringLiteral("Preço acima do combinado"));
    f.cdsAprova.Edit();
    f.cdsAprova.FieldByName(u"IDMARCADO").setAsString(QStringLiteral("S"));
    f.cdsAprova.Post();
    // The flag is set after the marks are made and right before the move under test; a newly
    // created screen has it true.
    f.boDescartaMarcas = c.descartaMarcas;

    ASSERT_TRUE(act([&] { f.cdsAprova.Prior(); }));
    // The list now stands on the first AF, so the mark of the AF just left is read by its number.
    EXPECT_EQ(f.cdsAprova
                  .Lookup(QStringLiteral("NRAUTOFORN"), {kThreeAFs[2]}, QStringLiteral("IDMARCADO"))
                  .toString(),
              c.kept ? QStringLiteral("S") : QStringLiteral("N"));
    EXPECT_EQ(f.cdsAuxItAprovaGeral.RecordCount(), c.kept ? 1 : 0);
    EXPECT_EQ(f.cdsAuxItAprovaGeral1.RecordCount(), c.kept ? 1 : 0);
    // Dropping the marks has to empty the table and leave it open, since the next mark is appended
    // to it.
    EXPECT_TRUE(f.cdsAuxItAprovaGeral.Active());

    ASSERT_TRUE(act([&] { f.cdsAprova.Next(); }));
    // Two fetches are one for each AF in the list. The return is served from the cache, so the
    // item marks checked below do not come from fresh server data.
    EXPECT_EQ(serverCalls(QStringLiteral("GetItAprovaGeral")), 2)
        << "the marked AF was fetched again";
    EXPECT_FALSE(f.boSemValidacao);
    EXPECT_FALSE(it.ControlsDisabled());
    ASSERT_TRUE(it.Locate(kKey, approvedKey));
    EXPECT_EQ(it.FieldByName(u"IDMARCADO2").AsString(),
              c.kept ? QStringLiteral("S") : QStringLiteral("N"));
    // The approved item must not turn up as rejected in any mode: rows of cdsAuxItAprovaGeral set
    // IDMARCADO2, and rows of cdsAuxItAprovaGeral1 set IDMARCADO3.
    EXPECT_EQ(it.FieldByName(u"IDMARCADO3").AsString(), QStringLiteral("N"));
    ASSERT_TRUE(it.Locate(kKey, rejectedKey));
    EXPECT_EQ(it.FieldByName(u"IDMARCADO3").AsString(),
              c.kept ? QStringLiteral("S") : QStringLiteral("N"));
    EXPECT_EQ(it.FieldByName(u"DSJUSTITMAFRPV").AsString(),
              c.kept ? QStringLiteral("Preço acima do combinado") : QString());
    // Every other item is left unmarked.
    int marked = 0;
    // Both flags of every item are added up, so kept marks give 1 approved + 1 rejected = 2. A
    // mark put back on a wrong item, or on both flags of one item, would raise the sum.
    for (it.First(); !it.Eof(); it.Next())
        marked += (it.FieldByName(u"IDMARCADO2").AsString() == QLatin1String("S")) +
                  (it.FieldByName(u"IDMARCADO3").AsString() == QLatin1String("S"));
    EXPECT_EQ(marked, c.kept ? 2 : 0);
}

// Marks are dropped only when mode 3 and the discard flag come together. The first case has the
// flag without the mode, the third the mode without the flag, and both keep the marks.
INSTANTIATE_TEST_SUITE_P(Modes, LeavingAnAF,
                         ::testing::Values(LeaveCase{"OtherModeKeepsThem", "1", true, true},
                                           LeaveCase{"Mode3DropsThem", "3", true, false},
                                           LeaveCase{"Mode3WhileTheListIsWalked", "3", false,
                                                     true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- rights of the first filter
// --------------------------------------------------------------------

struct RightsCase {
    // One operator's first filter: confirmFirst chooses between confirming and cancelling it, and
    // apaf and geaf are the values boAPAF and boGEAF must have afterwards.
    const char* name;
    const char* operador;
    bool confirmFirst;
    bool apaf;
    bool geaf;
};

class FirstFilter : public ApprovalTest, public ::testing::WithParamInterface<RightsCase> {};

TEST_P(FirstFilter, DecidesTheRightsForTheScreensLife) {
    const RightsCase c = GetParam();
    logIn(QLatin1String(c.operador));
    TfrmAprovaAF& f = createScreen();
    if (c.confirmFirst)
        confirmFilterWith({kThreeAFs[0]});
    else
        cancelFilter();
    activate();
    EXPECT_FALSE(f.boPrimAtivacao);
    EXPECT_EQ(f.boAPAF, c.apaf);
    EXPECT_EQ(f.boGEAF, c.geaf);
    EXPECT_EQ(f.pgcPadrao->currentWidget(), f.tshPadrao);
    // The change and mark tables have to be open and empty after either answer, so that later code
    // can append to them even when no list was loaded.
    for (ClientDataSet* t : {&f.cdsAlterou, &f.cdsAuxItAprovaGeral, &f.cdsAuxItAprovaGeral1})
        EXPECT_TRUE(t->Active() && t->IsEmpty()) << t->objectName().toStdString();
    EXPECT_EQ(f.cdsItAprovaGeral.FieldByName(u"CDARVPROD").EditMask(),
              Orvalis::DBPict(Orvalis::pkProduto));
    // What follows concerns a cancelled first filter only; the confirming cases have nothing more
    // to show.
    if (c.confirmFirst) return;

    // Without a list the table may be closed or open with no rows; the case accepts both.
    EXPECT_TRUE(!f.cdsAprova.Active() || f.cdsAprova.IsEmpty());
    for (QToolButton* b : {f.sbtAprovar, f.sbtGerar, f.sbtReenviarEmail})
        EXPECT_FALSE(b->isEnabled());
    for (QAction* m : {f.mnuAprovar, f.mnuGerar}) EXPECT_FALSE(m->isEnabled());

    // A later filter loads a list but reads no rights; a later activation neither.
    confirmFilterWith({kThreeAFs[0]});
    ASSERT_TRUE(act([&] { f.sbtFiltroClick(); }));
    activate();
    EXPECT_EQ(f.cdsAprova.RecordCount(), 1);
    // The same operator gets both rights when the first filter is confirmed. They stay false here
    // although a list is now loaded, which shows that neither a later filter nor a second
    // activation reads them again.
    EXPECT_FALSE(f.boAPAF);
    EXPECT_FALSE(f.boGEAF);
    EXPECT_TRUE(f.pgcPadrao->isTabEnabled(f.pgcPadrao->indexOf(f.tshPadrao)));
}

// GER01 appears twice, confirming and cancelling, so the difference in rights between these two
// cases comes from the answer to the filter and not from the operator.
INSTANTIATE_TEST_SUITE_P(
    Operators, FirstFilter,
    ::testing::Values(RightsCase{"ManagerConfirms", "GER01", true, true, true},
                      RightsCase{"BuyerConfirms", "COMP01", true, true, false},
                      RightsCase{"NoRightsConfirms", "CONS01", true, false, false},
                      RightsCase{"ManagerCancels", "GER01", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApprovalTest, FilterCommandDropsTheMarksAlsoWhenCancelled) {
    logIn(QStringLiteral("GER01"));
    TfrmAprovaAF& f = createScreen();
    confirmFilterWith({kThreeAFs[2]});
    activate();
    // Each mark table gets one row so that emptying it can be seen; that both rows name the same
    // item does not matter here.
    addMark(f.cdsAuxItAprovaGeral, f.cdsItAprovaGeral);
    addMark(f.cdsAuxItAprovaGeral1, f.cdsItAprovaGeral, QStringLiteral("x"));
    // Cancelled from page "Produtos": page "AF" is disabled (only the AF list's state update,
    // which runs while "AF" is the active page, enables it again).
    f.pgcPadrao->setCurrentWidget(f.tshProdutos);
    cancelFilter();
    ASSERT_TRUE(act([&] { f.mnuFiltrar->trigger(); }));
    EXPECT_TRUE(f.cdsAuxItAprovaGeral.Active() && f.cdsAuxItAprovaGeral.IsEmpty());
    EXPECT_TRUE(f.cdsAuxItAprovaGeral1.Active() && f.cdsAuxItAprovaGeral1.IsEmpty());
    EXPECT_EQ(f.cdsAprova.RecordCount(), 1) << "a cancelled filter keeps the list";
    EXPECT_FALSE(f.pgcPadrao->isTabEnabled(f.pgcPadrao->indexOf(f.tshPadrao)));
}

// Cancelled from page "AF", the user stays on page "AF": disabling the current page must not
// switch the page (nor run the page change).
TEST_F(ApprovalTest, FilterCancelledFromPageAFStaysOnPageAF) {
    logIn(QStringLiteral("GER01"));
    TfrmAprovaAF& f = createScreen();
    confirmFilterWith({kThreeAFs[0], kThreeAFs[2]});
    activate();
    // The second round starts from the state the first cancel left, so a page or tab that was
    // quietly changed by one cancel also shows up in the next.
    for (const char* round : {"first cancel", "second cancel"}) {
        SCOPED_TRACE(round);
        ASSERT_EQ(f.pgcPadrao->currentWidget(), f.tshPadrao);
        int pageChanges = 0;
        // The handler holds a reference to pageChanges, which lives for one round only, so it has
        // to be disconnected before the round ends. It is connected just before the click and
        // therefore counts no earlier page changes.
        const auto counter =
            QObject::connect(f.pgcPadrao, &QTabWidget::currentChanged, [&] { ++pageChanges; });
        cancelFilter();
        f.sbtFiltro->click();
        QObject::disconnect(counter);
        EXPECT_EQ(f.pgcPadrao->currentWidget(), f.tshPadrao);
        EXPECT_EQ(pageChanges, 0);
        EXPECT_TRUE(f.pgcPadrao->isTabEnabled(f.pgcPadrao->indexOf(f.tshPadrao)));
        EXPECT_EQ(f.cdsAprova.RecordCount(), 2) << "a cancelled filter keeps the list";
        EXPECT_TRUE(f.sbtProcurar->isEnabled()) << "the AF page's command state";
    }
}

// --- situation texts
// ---------------------------------------------------------------------------------

TEST_F(ApprovalTest, SituationTextsShowTheAFThenTheFirstItemOfEachProduct) {
    // AF 0001/0001/0000100001 (supplier 1001) with: product 20001 twice, both with a new
    // quantity below the supplier's lot; 20002 unchanged; 20003 below the lot and with a new
    // date after the AF's limit (two lines).
    const QString af =
        QStringLiteral("CDFILDEST = '0001' AND CDFILLANC = '0001' AND NRAUTOFORN = '0000100001'");
    // The places are product, programmed date, new date, new quantity and justification. The first
    // two are quoted in the template; the other three are complete SQL values, so the caller
    // passes either NULL or a text with its own quotes.
    const QString ins = QStringLiteral(
        "INSERT INTO ITEMAUTF (CDFILDEST, CDFILLANC, NRAUTOFORN, CDPRODUTO, CDMARCA, DTPROGITMAF, "
        "QTPROGITMAF,"
        " VRPREUNIAF, DTNOVAENTRAF, QTNOVAPROGAF, DSJUSTITMAF) VALUES ('0001', '0001', "
        "'0000100001', '%1', '00001',"
        " '%2', 20, 1.5, %3, %4, %5)");
    // The old items go first, so the AF has exactly the four inserted below. With a lot of 10, the
    // new quantities 6, 5 and 4 are all too small, and the new date of 20 January lies past the
    // limit of 10 January. The later 20001 row is inserted before the earlier one, so insertion
    // order alone would pick the wrong item.
    execSql({QStringLiteral("DELETE FROM ITEMAUTF WHERE ") + af,
             QStringLiteral("UPDATE FORNECEDOR SET QTLOTEMIN = 10 WHERE CDFORNECED = '1001'"),
             QStringLiteral("UPDATE AUTFORN SET DTLIMENTAF = '2027-01-10 00:00:00' WHERE ") + af,
             ins.arg(QStringLiteral("20001"), QStringLiteral("2027-01-08 00:00:00"),
                     QStringLiteral("NULL"), QStringLiteral("6"), QStringLiteral("'menos'")),
             ins.arg(QStringLiteral("20001"), QStringLiteral("2027-01-01 00:00:00"),
                     QStringLiteral("NULL"), QStringLiteral("5"), QStringLiteral("'menos'")),
             ins.arg(QStringLiteral("20002"), QStringLiteral("2027-01-01 00:00:00"),
                     QStringLiteral("NULL"), QStringLiteral("NULL"), QStringLiteral("NULL")),
             ins.arg(QStringLiteral("20003"), QStringLiteral("2027-01-02 00:00:00"),
                     QStringLiteral("'2027-01-20 00:00:00'"), QStringLiteral("4"),
                     QStringLiteral("'menos e depois'"))});
    logIn(QStringLiteral("GER01"));
    TfrmAprovaAF& f = createScreen();
    confirmFilterWith({kThreeAFs[0]});
    activate();
    ClientDataSet& it = f.cdsItAprovaGeral;
    ASSERT_EQ(it.RecordCount(), 4);

    // The server's texts, read from the items (the earliest 20001 first in ALTERACAO order).
    const auto textOf = [&](const QString& prod, const QString& date) {
        // A fatal assertion cannot be used in a lambda that returns a value. If the item is not
        // found the failure is recorded and the text of whichever row is current is returned. Each
        // call also moves the item cursor.
        EXPECT_TRUE(it.Locate(QStringLiteral("CDPRODUTO;DTPROGITMAF"), {prod, date}));
        return it.FieldByName(u"DSINCONSITAF").AsString();
    };
    const QString t1 = textOf(QStringLiteral("20001"), QStringLiteral("2027-01-01"));
    const QString t1Later = textOf(QStringLiteral("20001"), QStringLiteral("2027-01-08"));
    const QString t3 = textOf(QStringLiteral("20003"), QStringLiteral("2027-01-02"));
    ASSERT_EQ(t1.count(QStringLiteral("\n\r")), 1) << t1.toStdString();
    // The two texts of product 20001 must differ; if they were equal, a list built from the later
    // item would pass as well.
    ASSERT_NE(t1, t1Later);
    ASSERT_EQ(t3.count(QStringLiteral("\n\r")), 2) << t3.toStdString();
    EXPECT_TRUE(textOf(QStringLiteral("20002"), QStringLiteral("2027-01-01")).isEmpty());

    // Every LF CR of a text ends a line and leaves an empty one.
    const auto expectLines = [](const QString& prefix, const QString& text) {
        // With the prefix P, the text "a\n\rb\n\r" gives "P - a", an empty line, "P - b" and an
        // empty line. An empty prefix leaves the lines as they are, as the AF's own text needs.
        QStringList out;
        for (const QString& l : text.split(QStringLiteral("\n\r"), Qt::SkipEmptyParts))
            out << (prefix.isEmpty() ? l : prefix + QStringLiteral(" - ") + l) << QString();
        return out;
    };
    // The product code as the grid shows it through the default product mask "99.99.999".
    const auto masked = [](const QString& code) {
        // Puts a point after the second and the fourth character: 1234567 becomes 12.34.567.
        return code.left(2) + u'.' + code.mid(2, 2) + u'.' + code.mid(4);
    };
    const QString p1 =
        masked(scalar(QStringLiteral("SELECT CDARVPROD FROM PRODUTO WHERE CDPRODUTO = '20001'"))
                   .toString()) +
        QStringLiteral("  ") +
        scalar(QStringLiteral("SELECT NMPRODUTO FROM PRODUTO WHERE CDPRODUTO = '20001'"))
            .toString();
    const QString p3 =
        masked(scalar(QStringLiteral("SELECT CDARVPROD FROM PRODUTO WHERE CDPRODUTO = '20003'"))
                   .toString()) +
        QStringLiteral("  ") +
        scalar(QStringLiteral("SELECT NMPRODUTO FROM PRODUTO WHERE CDPRODUTO = '20003'"))
            .toString();
    // The expected list below puts 20001 first by hand, so the test stops here if the demo
    // products ever sort the other way.
    ASSERT_LT(p1, p3) << "the case needs 20001 before 20003 in product-tree order";
    // The AF's own text comes first, then one block for each product that has a text. Product
    // 20002 adds nothing, and the later 20001 item is left out because its product is already
    // shown.
    const QStringList expected =
        expectLines({}, f.cdsAprova.FieldByName(u"DSINCONSAF").AsString()) + expectLines(p1, t1) +
        expectLines(p3, t3);
    EXPECT_EQ(lines(*f.lsbInconsAF), expected);
    EXPECT_EQ(lines(*f.lsbInconsItAF), expected);
    // Building the texts walks the items in another order, so the usual index has to be back and
    // the controls enabled when the load ends.
    EXPECT_EQ(it.IndexName(), QStringLiteral("PADRAO"));
    EXPECT_FALSE(it.ControlsDisabled());
}

// Works on plain strings, so it needs neither the server nor the screen.
TEST(SituationText, ListBoxLinesBreakAtEveryLineFeedAndCarriageReturn) {
    struct Case {
        QString text;
        QStringList lines;
    };
    // CR LF counts as one break but LF CR as two: in "a\n\r" the LF ends "a" and the CR ends an
    // empty line. A break at the very end adds no further line, so "a\r\nb\r\n" gives two lines,
    // not three.
    const Case cases[] = {
        {QString(), {}},
        {QStringLiteral("a"), {QStringLiteral("a")}},
        {QStringLiteral("a\r\nb\r\n"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a\n\r"), {QStringLiteral("a"), QString()}},
        {QStringLiteral("a\n\rb\n\r"),
         {QStringLiteral("a"), QString(), QStringLiteral("b"), QString()}},
        {QStringLiteral("a\rb\nc"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cli_cmp07600::splitListText(c.text), c.lines) << c.text.toStdString();
    // The code, two spaces, the name and a dash are repeated before every line of the text, and
    // the LF CR endings are kept for splitListText to break on.
    EXPECT_EQ(Cli_cmp07600::itemSituationLines(QStringLiteral("01"), QStringLiteral("Arroz"),
                                               QStringLiteral("um\n\rdois\n\r")),
              QStringLiteral("01  Arroz - um\n\r01  Arroz - dois\n\r"));
}

// --- central purchasing branch
// ------------------------------------------------------------------------

struct CentralCase {
    // The AF number selects the branch whose central is looked up; central is the code expected in
    // stCentCmp and rows the number of records the lookup must find.
    const char* name;
    const char* nrAutoForn;
    const char* setup;  // SQL run before the server is asked, or ""
    const char* central;
    int rows;
};

class CentralBranch : public ApprovalTest, public ::testing::WithParamInterface<CentralCase> {};

TEST_P(CentralBranch, IsTheBranchsOwnOrItselfOrNothing) {
    const CentralCase c = GetParam();
    if (*c.setup) execSql({QLatin1String(c.setup)});
    logIn(QStringLiteral("GER01"));
    TfrmAprovaAF& f = createScreen();
    confirmFilterWith({QLatin1String(c.nrAutoForn)});
    activate();
    ASSERT_EQ(f.cdsAprova.RecordCount(), 1);
    EXPECT_EQ(f.qryCentCmp.RecordCount(), c.rows);
    EXPECT_EQ(f.stCentCmp, QLatin1String(c.central));
    // The supplier tables must be open even when the lookup finds no row, as in the third case: a
    // missing central branch does not stop the rest of the AF's load.
    EXPECT_TRUE(f.cdsParamForneAF.Active()) << "GetGrupProd did not run after the branch lookup";
}

// The cases are a branch 0003 that names 0001, a branch 0001 that names none and so stands for
// itself, and a branch 0004 made to name 9999, which finds no row and leaves the code empty.
INSTANTIATE_TEST_SUITE_P(
    Branches, CentralBranch,
    ::testing::Values(CentralCase{"OwnCentral", "0000100003", "", "0001", 1},
                      CentralCase{"EmptyCentralIsTheBranch", "0000100001", "", "0001", 1},
                      CentralCase{"CentralThatIsNoBranch", "0000100004",
                                  "UPDATE FILIAL SET CDFILCENTCMP = '9999' WHERE CDFILIAL = '0004'",
                                  "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- periodicity label
// ----------------------------------------------------------------------------------

TEST_F(ApprovalTest, PeriodicityShowsOnlyForASupplierThatHasOne) {
    // 0000100003: supplier 1003 with periodicity "01"; 0000100004: supplier 1004 without.
    logIn(QStringLiteral("GER01"));
    TfrmAprovaAF& f = createScreen();
    confirmFilterWith({kThreeAFs[1], kThreeAFs[2]});
    activate();
    // isHidden reads the widget's own flag; isVisible would also be false whenever a parent is not
    // on display.
    EXPECT_FALSE(f.lblPeriodicidade->isHidden());
    EXPECT_EQ(f.dbtCDPERIENTR->text(), f.cdsPerForne.FieldByName(u"CDPERIENTR").AsString());
    // Without this check the comparison above would also pass with two empty texts.
    EXPECT_FALSE(f.dbtCDPERIENTR->text().isEmpty());
    ASSERT_TRUE(act([&] { f.cdsAprova.Next(); }));
    EXPECT_TRUE(f.lblPeriodicidade->isHidden());
    EXPECT_TRUE(f.dbtCDPERIENTR->isHidden());
}

// --- status line and editing switches
// -----------------------------------------------------------------

TEST_F(ApprovalTest, StatusLineAndEditingSwitchFollowTheCurrentRowAndColumn) {
    logIn(QStringLiteral("GER01"));
    TfrmAprovaAF& f = createScreen();
    // Before a list is loaded the line shows its captions with nothing after them.
    EXPECT_EQ(f.dbtNome->text(), QStringLiteral("Destino:  / Lanç.:  / AF: "));
    confirmFilterWith({kThreeAFs[0], kThreeAFs[2]});
    activate();
    EXPECT_EQ(f.dbtNome->text(), QStringLiteral("Destino: 0001 / Lanç.: 0001 / AF: 0000100001"));
    ASSERT_TRUE(act([&] { f.cdsAprova.Next(); }));
    EXPECT_EQ(f.dbtNome->text(), QStringLiteral("Destino: 0004 / Lanç.: 0001 / AF: 0000100004"));
    EXPECT_EQ(f.dbtDtAltercao->text(), f.cdsItAprovaGeral.FieldByName(u"DTOPERAITAF").AsString());

    // One grid column and whether the grid must allow editing once that column is selected: the
    // mark columns must not, the date and text columns must.
    struct Col {
        af::TDBGrid* grid;
        const char* field;
        bool editing;
    };
    const Col cols[] = {{f.dbgItemAF, "IDMARCADO2", false}, {f.dbgItemAF, "DTNOVAENTRAF", true},
                        {f.dbgItemAF, "IDMARCADO3", false}, {f.dbgItemAF, "DSJUSTITMAF", true},
                        {f.dbgPadrao, "IDMARCADO", false},  {f.dbgPadrao, "DSMOTIVOENVAFOR", true}};
    f.pgcPadrao->setCurrentWidget(f.tshProdutos);
    for (const Col& c : cols) {
        c.grid->setSelectedIndex(Consiste::IndiceCol(*c.grid, QLatin1String(c.field)));
        EXPECT_EQ(c.grid->Editing(), c.editing) << c.field;
    }

    // boEnter belongs to the unit and not to the screen, so it can carry a value over from earlier
    // work. Clearing it first means that a true below comes from the field change.
    Cli_cmp07600::boEnter = false;
    f.cdsItAprovaGeral.Edit();
    f.cdsItAprovaGeral.FieldByName(u"DTNOVAENTRAF")
        .setAsDateTime(QDateTime(QDate(2027, 2, 1), QTime(0, 0)));
    EXPECT_TRUE(Cli_cmp07600::boEnter);
    // The changed date is given up, so no edit stays open on the item table.
    f.cdsItAprovaGeral.Cancel();
}

// --- failures while an AF loads
// -----------------------------------------------------------------------

TEST_F(ApprovalTest, RefusedProductGroupLeavesTheListMovedAndTheItemsLoaded) {
    logIn(QStringLiteral("GER01"));
    TfrmAprovaAF& f = createScreen();
    confirmFilterWith({kThreeAFs[0], kThreeAFs[2]});
    activate();
    // A copy of the supplier data from before the move, so that a refused call which had already
    // replaced part of it would be noticed.
    const DataPacket perBefore = f.cdsPerForne.Data();
    // The second AF's supplier changes behind the list: its items still come, its product
    // group is refused.
    execSql(
        {QStringLiteral("UPDATE AUTFORN SET CDFORNECED = '1002' WHERE NRAUTOFORN = '0000100004'")});
    fw.expect(
        PromptKind::Message,
        [](const Prompt& p) { return p.text.contains(QStringLiteral("AF não encontrada")); },
        QStringLiteral("GetGrupProd refusal"));
    EXPECT_FALSE(act([&] { f.cdsAprova.Next(); }));
    // The refusal does not undo the move. The items are loaded and cached before the product group
    // is asked for, hence the second AF's items in the table and two columns in the cache.
    EXPECT_EQ(f.cdsAprova.RecNo(), 2);
    EXPECT_EQ(f.cdsItAprovaGeral.FieldByName(u"NRAUTOFORN").AsString(), kThreeAFs[2]);
    EXPECT_EQ(f.vaCacheItens.columnCount(), 2);
    EXPECT_EQ(f.cdsPerForne.Data(), perBefore) << "the refused call changed the supplier tables";
    EXPECT_EQ(fw.busyDepth(), 0);
}

// Select-all (Ctrl+Space) whose walk meets an AF whose items cannot be fetched (deleted on the
// server behind the list): the AFs walked before stay marked, the item grid shows no other
// AF's items under the failing one, the commands follow the marks, and the toggle is kept so
// the next select-all goes on.
TEST_F(ApprovalTest, SelectAllStoppedByAFailedItemFetchLeavesAnExplainableState) {
    logIn(QStringLiteral("GER01"));
    TfrmAprovaAF& f = createScreen();
    confirmFilterWith(kThreeAFs);
    activate();
    ASSERT_EQ(f.cdsAprova.RecordCount(), 3);
    ASSERT_FALSE(f.sbtAprovar->isEnabled());
    // The rows are deleted after the list was loaded, so the list still has three AFs and the walk
    // runs into the missing one last.
    execSql({QStringLiteral("DELETE FROM ITEMAUTF WHERE NRAUTOFORN = '0000100004'"),
             QStringLiteral("DELETE FROM AUTFORN WHERE NRAUTOFORN = '0000100004'")});
    // This toggle also belongs to the unit; false makes the next Ctrl+Space select instead of
    // clear.
    Cli_cmp07600::boTodos = false;
    fw.expect(
        PromptKind::Message,
        [](const Prompt& p) { return p.text.contains(QStringLiteral("AF não encontrada")); },
        QStringLiteral("GetItAprovaGeral refusal"));
    f.dbgPadrao->setFocus();
    QTest::keyClick(f.dbgPadrao, Qt::Key_Space, Qt::ControlModifier);
    // Shows that the key press really started the walk and reached the refusal; the checks below
    // would mean little without it.
    EXPECT_TRUE(fw.verifyAllConsumed());

    EXPECT_EQ(f.cdsAprova.FieldByName(u"NRAUTOFORN").AsString(), kThreeAFs[2])
        << "the list stands on the failing AF";
    // The loop runs before the check for emptiness so that leftover rows are reported as another
    // AF's items, a clearer failure than a table that is merely not empty.
    for (f.cdsItAprovaGeral.First(); !f.cdsItAprovaGeral.Eof(); f.cdsItAprovaGeral.Next())
        EXPECT_EQ(f.cdsItAprovaGeral.FieldByName(u"NRAUTOFORN").AsString(), kThreeAFs[2])
            << "another AF's items under the failing AF";
    EXPECT_TRUE(f.cdsItAprovaGeral.IsEmpty());
    EXPECT_FALSE(f.dbgItemAF->ControlsDisabled());
    EXPECT_FALSE(f.dbgPadrao->ControlsDisabled());
    for (const QString& nr : {kThreeAFs[0], kThreeAFs[1]})
        EXPECT_EQ(
            f.cdsAprova.Lookup(QStringLiteral("NRAUTOFORN"), {nr}, QStringLiteral("IDMARCADO"))
                .toString(),
            QStringLiteral("S"))
            << nr.toStdString();
    EXPECT_GT(f.cdsAuxItAprovaGeral.RecordCount(), 0);
    // The two AFs marked before the failure are enough to enable approval, so the commands have to
    // be refreshed even though the walk was cut short.
    EXPECT_TRUE(f.sbtAprovar->isEnabled()) << "the command state was not refreshed";
    EXPECT_TRUE(f.mnuAprovar->isEnabled());
    EXPECT_FALSE(Cli_cmp07600::boTodos) << "an unfinished select-all flips no toggle";
    EXPECT_EQ(fw.cursorDepth(), 0);
}

TEST_F(ApprovalTest, FailedItemFetchLeavesNoCacheColumnSoTheNextVisitAsksAgain) {
    logIn(QStringLiteral("GER01"));
    TfrmAprovaAF& f = createScreen();
    confirmFilterWith({kThreeAFs[0], kThreeAFs[2]});
    activate();
    const QStringList firstItems = itemValues(QStringLiteral("CDPRODUTO"));
    // Every session ends on the server: the next call is refused. A server takes a session
    // it found lately as found for up to a second, as it does after a log-out on another
    // instance.
    execSql({QStringLiteral("DELETE FROM SESSAO")});
    // The wait is longer than the second for which the server may still accept the deleted
    // session; a shorter one could let the fetch succeed.
    QThread::msleep(1100);
    fw.expect(
        PromptKind::Message,
        [](const Prompt& p) { return p.text.contains(QStringLiteral("Sessão")); },
        QStringLiteral("session refusal"));
    EXPECT_FALSE(act([&] { f.cdsAprova.Next(); }));
    EXPECT_EQ(f.cdsAprova.RecNo(), 2) << "the list stays where it moved";
    EXPECT_TRUE(lines(*f.lsbInconsAF).isEmpty());
    EXPECT_TRUE(lines(*f.lsbInconsItAF).isEmpty());
    // The first AF's items are still in the table here, while after the stopped select-all the
    // table is empty.
    EXPECT_EQ(itemValues(QStringLiteral("CDPRODUTO")), firstItems)
        << "the items are as far as they got";
    EXPECT_EQ(f.vaCacheItens.columnCount(), 1);

    // The new log-in opens a session the server accepts again; without it the repeated fetch would
    // be refused too.
    logIn(QStringLiteral("GER01"));
    ASSERT_TRUE(act([&] { f.cdsAprova.First(); }));
    ASSERT_TRUE(act([&] { f.cdsAprova.Next(); }));
    // The three calls are the first AF, the refused one and its repeat. Going back to the first AF
    // adds none, because its column is still in the cache. Had the refused fetch left a column,
    // the count would have stayed at 2 and the AF would have come up without its items.
    EXPECT_EQ(serverCalls(QStringLiteral("GetItAprovaGeral")), 3);
    EXPECT_EQ(f.vaCacheItens.columnCount(), 2);
    ASSERT_GT(f.cdsItAprovaGeral.RecordCount(), 0)
        << "the AF's items were not loaded on the second visit";
    EXPECT_EQ(f.cdsItAprovaGeral.FieldByName(u"NRAUTOFORN").AsString(), kThreeAFs[2]);
}

}  // namespace
}  // namespace af::test
