// The inclusion screen on the approval screen's demo AF 0000100007 against a real af-server
// and a real SMTP sink (the fixture of the edit confirmation), plus products of its own:
//   T9001 "9901001" brands 00001, 00002; quoted by the AF's supplier: 00002 at 7.50, 00001 at 9.00
//   T9002 "9901002" brand 00001; no quotation; particularity "6" at the AF's branch
//   T9003 "9901003" brand 00001; not purchasable for the AF's branch
// and an item of the AF: T9001, brand 00001, delivered on D (today + 10).
#include "inclusion/Cli_cmp07605.h"
#include "platform/framework/Action.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"
#include "tests/integration/confirm/ConfirmFixture.h"
#include "tests/integration/validation/DeliveryTexts.h"

#include <QCoreApplication>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using af::test::kAF;
using af::test::kDtMinAtu;
using af::test::kDtProdInv;
using af::test::kFornNPeri;
using Cli_cmp07605::TfrmAprCmpSoli;

// Each refusal a test expects is written out in full and handed to fw.expectError, so a change of
// wording on the screen has to be made here too.
const QString kDtNova = QStringLiteral("Nova data de entrega deve ser informada.");
const QString kProdVazio = QStringLiteral("Produto deve ser informado.");
const QString kProdNExiste = QStringLiteral("Produto não cadastrado.");
const QString kItemCad = QStringLiteral("Item de AF já cadastrado.");
const QString kProdNComp =
    QStringLiteral("Produto não pode ser comprado para a filial destino informada.");
const QString kMarcaVazia = QStringLiteral("Marca deve ser informada.");
// kMarcaNCad answers a code that belongs to no brand at all, such as 99999; kMarcaNExiste answers
// a brand that is registered but not linked to the product, such as 00003 for T9001.
const QString kMarcaNCad = QStringLiteral("Marca não cadastrada.");
const QString kMarcaNExiste = QStringLiteral("Marca não cadastrada para o produto informado.");
const QString kQtdeDev = QStringLiteral("Quantidade deve ser informada.");
const QString kPrecoDev = QStringLiteral("Preço deve ser informado.");
const QString kFornNCot =
    QStringLiteral("O fornecedor da AF não tem cotação para o produto informado.");
const QString kJustDev = QStringLiteral("Justificativa deve ser informada.");
// The end of this text, after the colon, is the DSPATICULA that prepareSql stores for T9002, plus
// a full stop. Changing the seeded description without changing this constant breaks the
// particularity cases.
const QString kPart6 = QStringLiteral(
    "Inconsistência no lançamento do item de AF porque existe Restrição ao Fornecedor: Fornecedor "
    "com entregas atrasadas.");

QString dmy(const QDate& d) {
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}
// A date as an SQL timestamp literal at midnight. The zeros and colons are not format letters, so
// Qt copies them through unchanged.
QString day(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
}

// Puts the approval screen on the demo AF and its T9001 item, then opens the inclusion screen over
// it. The two screens share state: tests steer the rules by changing client tables of `form` and
// watch the result in the grid and dataset of `inc`. Messages and questions are announced to `fw`
// before the step that raises them, and the database is read back to see what the server really
// wrote.
class InclusionScreen : public af::test::ConfirmTest {
  protected:
    // Read once for each test, so the seeded dates, the typed dates and the clock set in SetUp
    // agree. It must stay declared before `d`, because members are initialised in order of
    // declaration.
    QDate today = QDate::currentDate();
    QDate d = today.addDays(10);

    // Supplier and branches are taken from the AF by subselect rather than written as codes, so
    // the products fit whatever the demo data gives that AF. Groups come before products, and
    // products before the rows that refer to them.
    QStringList prepareSql() override {
        const QString forn =
            QStringLiteral("(SELECT CDFORNECED FROM AUTFORN WHERE NRAUTOFORN = '%1')").arg(kAF);
        const QString dest =
            QStringLiteral("(SELECT CDFILDEST FROM AUTFORN WHERE NRAUTOFORN = '%1')").arg(kAF);
        const QString lanc =
            QStringLiteral("(SELECT CDFILLANC FROM AUTFORN WHERE NRAUTOFORN = '%1')").arg(kAF);
        // The cheaper quotation is on brand 00002, not on the first brand, so a best-price result
        // (00002 at 7.50) cannot be mistaken for the first brand listed (00001 at 9.00). The one
        // item added to the AF is what the duplicate check and the default date rest on. IDSISDOS
        // starts as '1'.
        return {
            QStringLiteral("INSERT INTO GRUPPROD (CDGRUPPROD, CDSUBGRUPPROD, NMGRUPPROD) VALUES "
                           "('99', '01', 'Teste')"),
            QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, CDNVPRODUTO, NMPRODUTO, "
                           "SGUNIDADE, CDGRUPPROD, CDSUBGRUPPROD)"
                           " VALUES ('T9001', '9901001', '3', 'Arroz teste', 'KG', '99', '01'),"
                           " ('T9002', '9901002', '3', 'Feijão teste', 'KG', '99', '01'),"
                           " ('T9003', '9901003', '3', 'Leite teste', 'L', '99', '01')"),
            QStringLiteral("INSERT INTO PRODMARCA (CDPRODUTO, CDMARCA) VALUES ('T9001', '00001'), "
                           "('T9001', '00002'),"
                           " ('T9002', '00001'), ('T9003', '00001')"),
            QStringLiteral(
                "INSERT INTO COTACAO (CDFORNECED, CDPRODUTO, CDMARCA, DTCOTACAO, "
                "VRPRECUNIITM) SELECT %1, 'T9001',"
                " '00002', CAST('%2' AS TIMESTAMP), 7.5 UNION ALL SELECT %1, 'T9001', '00001',"
                " CAST('%2' AS TIMESTAMP), 9.0")
                .arg(forn, day(today.addDays(-5))),
            QStringLiteral("INSERT INTO PARTICULAR (CDPRODUTO, CDFILIAL, PARTICULAR, DSPATICULA) "
                           "SELECT 'T9002', %1, '6',"
                           " 'Fornecedor com entregas atrasadas'")
                .arg(dest),
            QStringLiteral("INSERT INTO PRODNCMP (CDFILIAL, CDPRODUTO) SELECT %1, 'T9003'")
                .arg(dest),
            QStringLiteral("INSERT INTO ITEMAUTF (CDFILDEST, CDFILLANC, NRAUTOFORN, CDPRODUTO, "
                           "CDMARCA, DTPROGITMAF, QTPROGITMAF,"
                           " VRPREUNIAF) SELECT %1, %2, '%3', 'T9001', '00001', '%4', 5, 9")
                .arg(dest, lanc, kAF, day(d)),
            QStringLiteral("UPDATE PARAMGERAL SET IDSISDOS = '1'"),
        };
    }

    void SetUp() override {
        ConfirmTest::SetUp();
        // A fatal assertion or a skip in the base SetUp returns from that function only; without
        // this check the lines below would go on with a fixture that is not ready.
        if (HasFatalFailure() || IsSkipped()) return;
        // The clock is set to mid-morning of the same `today` the SQL used, so "today passes" and
        // "yesterday" mean the same day on both sides.
        fw.setNow(QDateTime(today, QTime(10, 0)));
        // The order counts: first the AF, then its products tab, then the item. A new inclusion
        // row takes its delivery date from the item that is current here.
        ASSERT_TRUE(form->cdsAprova.Locate(QStringLiteral("NRAUTOFORN"), kAF));
        form->pgcPadrao->setCurrentWidget(form->tshProdutos);
        ASSERT_TRUE(
            form->cdsItAprovaGeral.Locate(QStringLiteral("CDPRODUTO"), QStringLiteral("T9001")));
        // A plain starting point: no fixed delivery date, no block for a missing quotation, no
        // best price loaded. Tests that need one of these rules turn it on themselves with 'S'.
        setClient(form->cdsAprova, "IDGERAFDTENT", QStringLiteral("N"));
        setClient(form->cdsGrupProd, "IDBLOQFORNCOTAF", QStringLiteral("N"));
        setClient(form->cdsGrupProd, "IDCARPRECLAF", QStringLiteral("N"));
        inc = af::createForm<TfrmAprCmpSoli>();
        // The unit's own globals are set by hand, as the screen is created here directly. The
        // confirm test later expects boStCriado to be false again once the screen has closed.
        Cli_cmp07605::frmAprCmpSoli = inc;
        Cli_cmp07605::boStCriado = true;
        inc->show();
        inc->activateForm();
    }
    void TearDown() override {
        // The pointer is already null when a test has closed the screen and its deferred deletion
        // has run, so nothing is deleted twice. The screen goes before the base fixture takes down
        // what it was opened on.
        if (inc) delete inc.data();
        ConfirmTest::TearDown();
    }

    // A field of a table of the approval screen, as the server would have sent it.
    void setClient(af::ClientDataSet& ds, const char* field, const QString& value) {
        // The guard has to live through both the edit and the post, as the value stands in for
        // server data and is not something a user typed. The change is made on the current row of
        // the table, and no SQL is run.
        af::FlagGuard noRules(form->boSemValidacao);
        ds.Edit();
        ds.FieldByName(QString::fromLatin1(field)).setAsString(value);
        ds.Post();
    }
    // Changes the mode on the client alone; the PARAMGERAL row in the database is not updated
    // here.
    void mode(const char* idSisDos) {
        setClient(form->cdsParamGeral, "IDSISDOS", QString::fromLatin1(idSisDos));
    }

    // Goes through `inc`, so it must not be called after the screen has been closed and deleted.
    af::ClientDataSet& t() { return inc->cdsAprCmpSoli; }
    // Columns are found by field name, so the tests do not depend on the order of the grid's
    // columns.
    int col(const char* field) {
        return Consiste::IndiceCol(*inc->dbgPadrao, QString::fromLatin1(field));
    }
    int selected() { return inc->dbgPadrao->SelectedIndex(); }
    QString text(const char* field) {
        return t().FieldByName(QString::fromLatin1(field)).AsString();
    }
    // Uses setText, the path of typed input, where setClient uses setAsString. That is why dates
    // are given as dd/MM/yyyy and an empty date as a mask with blanks.
    void set(const char* field, const QString& value) {
        t().FieldByName(QString::fromLatin1(field)).setText(value);
    }
    // A new row, as the include command makes it.
    void newRow() {
        // A failed assertion here ends only this helper; the calling test goes on to its next
        // line.
        ASSERT_TRUE(act([&] { inc->sbtIncluirClick(); }));
    }
    // Leaves the current column for `to`, as the grid does; false when a rule refused.
    void leaveTo(const char* to) { inc->dbgPadrao->setSelectedIndex(col(to)); }
    // A complete row (the date as typed), not posted.
    void fill(const QDate& date, const char* arv, const char* brand, const char* qty,
              const char* price, const char* just) {
        set("DTPROGENTAF", dmy(date));
        set("CDARVPROD", QString::fromLatin1(arv));
        set("CDMARCA", QString::fromLatin1(brand));
        set("QTPROGENTAF", QString::fromLatin1(qty));
        set("VRPREUNIAF", QString::fromLatin1(price));
        set("DSJUSTITMAF", QString::fromUtf8(just));
    }
    // The result is that of `act`, which the tests expect to be false when a rule refuses. False
    // does not prove that the row was kept in insert: a product the branch may not buy is refused
    // when the row is already posted.
    bool post() {
        return act([&] { t().Post(); });
    }
    // Counts in the database, not in the client's rows. The item seeded by prepareSql is inserted
    // without IDTIPOLANITM, so the count starts at 0.
    int newItems() {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM ITEMAUTF WHERE NRAUTOFORN = '%1' AND "
                                     "IDTIPOLANITM = 'I'")
                          .arg(kAF))
            .toInt();
    }

    // Becomes null by itself when the form is destroyed, which is how the tests see that the
    // screen has really gone.
    QPointer<TfrmAprCmpSoli> inc;
};

TEST_F(InclusionScreen, ANewRowStartsOnEntregaWithTheCurrentItemsDate) {
    EXPECT_EQ(inc->Caption(), QStringLiteral("Inclusão"));
    EXPECT_TRUE(inc->sbtIncluir->isEnabled());
    // Include and confirm swap over: before the first row only include is enabled, and while a row
    // is being entered only confirm is.
    EXPECT_FALSE(inc->sbtConfirmar->isEnabled());
    newRow();
    EXPECT_EQ(t().State(), af::dsInsert);
    EXPECT_EQ(t().FieldByName(u"DTPROGENTAF").AsDateTime().date(), d);
    EXPECT_EQ(selected(), col("DTPROGENTAF"));
    EXPECT_TRUE(inc->sbtConfirmar->isEnabled());
    EXPECT_FALSE(inc->sbtIncluir->isEnabled());
    EXPECT_EQ(inc->dbgPadrao->Columns(col("CDARVPROD")).ButtonStyle, af::ColumnButton::Ellipsis);
}

TEST_F(InclusionScreen, TheDeliveryDateRulesWhenLeavingEntrega) {
    const QDate afDate = form->cdsAprova.FieldByName(u"DTAUTOFORN").AsDateTime().date();
    struct Case {
        const char* name;
        QString typed;
        const char* geraf;
        // Empty means that the date is accepted and the grid moves on to the product column.
        QString refusal;
    };
    // The third date lies one day before the earlier of the AF's date and today, so it breaks both
    // limits. With an AF dated three days ago, four days ago is typed and the AF's own limit must
    // answer; with an AF dated in the future, the limit of today answers. In the last two cases
    // the item's date is today + 10, so today + 11 is refused and today + 10 passes.
    const Case cases[] = {
        {"today passes", dmy(today), "N", {}},
        {"yesterday", dmy(today.addDays(-1)), "N", kDtMinAtu},
        {"before the AF's date", dmy(std::min(afDate, today).addDays(-1)), "N",
         afDate <= today ? kDtProdInv : kDtMinAtu},
        {"required when empty", QStringLiteral("  /  /    "), "N", kDtNova},
        {"by delivery date: only the item's", dmy(d.addDays(1)), "S",
         QStringLiteral("Devido ao parâmetro do fornecedor \"Gerar AF por Data de Entrega\" a data "
                        "de entrega do item de AF deve "
                        "ser igual a %1.")
             .arg(dmy(d))},
        {"by delivery date: the item's passes", dmy(d), "S", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setClient(form->cdsAprova, "IDGERAFDTENT", QString::fromLatin1(c.geraf));
        newRow();
        set("DTPROGENTAF", c.typed);
        if (!c.refusal.isEmpty()) fw.expectError(c.refusal);
        leaveTo("CDARVPROD");
        EXPECT_EQ(selected(), col(c.refusal.isEmpty() ? "CDARVPROD" : "DTPROGENTAF"));
        // Leaving a column checks it but does not post the row, whether the date was accepted or
        // refused.
        EXPECT_EQ(t().State(), af::dsInsert);
        // An announced message that did not appear fails the case here, rather than being left
        // over for the next one.
        ASSERT_TRUE(fw.verifyAllConsumed());
        t().Cancel();
    }
}

// The supplier is given a periodicity that allows Wednesdays only, and calls to Carrega_PeriForn
// are counted to show that an answer already known is used again.
TEST_F(InclusionScreen, ThePeriodicityIsAskedOncePerDate) {
    execSql({QStringLiteral("INSERT INTO PERIENTR (CDPERIENTR, NMPERIENTR, IDQUARTA) VALUES ('98', "
                            "'Quarta', 'S')"),
             QStringLiteral("UPDATE FORNECEDOR SET CDPERIENTR = '98' WHERE CDFORNECED = "
                            "(SELECT CDFORNECED FROM AUTFORN WHERE NRAUTOFORN = '%1')")
                 .arg(kAF)});
    // The search starts tomorrow, so the date lies one to seven days ahead and does not touch the
    // rule against past dates. If today is a Wednesday, the result is the one a week later. Day 3
    // is Wednesday in Qt.
    QDate wednesday = today.addDays(1);
    while (wednesday.dayOfWeek() != 3) wednesday = wednesday.addDays(1);
    const int before = serverCalls(QStringLiteral("Carrega_PeriForn"));
    struct Case {
        QDate date;
        bool refused;
        // The total of calls since `before`, not the calls of this case alone.
        int asked;
    };
    // Wednesday asks the server (1), Thursday asks again (2), and the second round of both dates
    // stays at 2. Acceptance and refusal are both remembered, and they outlast the cancelled row
    // they were asked for.
    const Case cases[] = {{wednesday, false, 1},
                          {wednesday.addDays(1), true, 2},
                          {wednesday, false, 2},
                          {wednesday.addDays(1), true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(dmy(c.date).toStdString());
        newRow();
        set("DTPROGENTAF", dmy(c.date));
        if (c.refused) fw.expectError(kFornNPeri);
        leaveTo("CDARVPROD");
        EXPECT_EQ(selected(), col(c.refused ? "DTPROGENTAF" : "CDARVPROD"));
        EXPECT_EQ(serverCalls(QStringLiteral("Carrega_PeriForn")) - before, c.asked);
        ASSERT_TRUE(fw.verifyAllConsumed());
        t().Cancel();
    }
}

TEST_F(InclusionScreen, TheProductCheckFillsTheRowAndTheBestPriceWhereTheGroupAsks) {
    struct Case {
        const char* name;
        const char* arv;
        const char* idSisDos;
        const char* carPrec;
        QString refusal;
        const char* nome;
        const char* marca;
        // Every case types 3 first, so 3 at the end means that the price was left alone and 7.5
        // that the best quotation replaced it.
        double price;
    };
    // The same product gives both results: with the group at 'N' in mode 1 the brand stays empty
    // and the price 3, while the group at 'S', or mode 3, brings 00002 at 7.50. T9002 has no
    // quotation, so even 'S' changes nothing.
    const Case cases[] = {
        {"unknown code", "9909999", "1", "N", kProdNExiste, "", "", 3},
        {"no best price asked", "9901001", "1", "N", {}, "Arroz teste", "", 3},
        {"the group asks for it", "9901001", "1", "S", {}, "Arroz teste", "00002", 7.5},
        {"mode 3 always", "9901001", "3", "N", {}, "Arroz teste", "00002", 7.5},
        {"no quotation", "9901002", "1", "S", {}, "Feijão teste", "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mode(c.idSisDos);
        setClient(form->cdsGrupProd, "IDCARPRECLAF", QString::fromLatin1(c.carPrec));
        newRow();
        set("VRPREUNIAF", QStringLiteral("3"));
        // The check belongs to the column being left, so the grid must stand on the product column
        // before leaveTo.
        inc->focusColumn(QStringLiteral("CDARVPROD"));
        set("CDARVPROD", QString::fromLatin1(c.arv));
        if (!c.refusal.isEmpty()) fw.expectError(c.refusal);
        leaveTo("NMPRODUTO");
        EXPECT_EQ(selected(), col(c.refusal.isEmpty() ? "NMPRODUTO" : "CDARVPROD"));
        EXPECT_EQ(text("NMPRODUTO"), QString::fromUtf8(c.nome));
        EXPECT_EQ(text("CDMARCA"), QString::fromLatin1(c.marca));
        EXPECT_DOUBLE_EQ(t().FieldByName(u"VRPREUNIAF").AsFloat(), c.price);
        // No lookup button for the brand where the supplier quoted the product.
        EXPECT_EQ(
            inc->dbgPadrao->Columns(col("CDMARCA")).ButtonStyle,
            qstrcmp(c.arv, "9901001") == 0 ? af::ColumnButton::None : af::ColumnButton::Ellipsis);
        ASSERT_TRUE(fw.verifyAllConsumed());
        t().Cancel();
    }
}

TEST_F(InclusionScreen, TheBrandCheckNormalisesLooksUpAndShowsParticularities) {
    struct Case {
        const char* name;
        const char* arv;
        const char* brand;
        QDate date;
        const char* idSisDos;
        QString refusal;
        // A message that appears without refusing: the grid still moves on. No case fills both
        // this and `refusal`.
        QString shown;
        const char* stored;
        // Tested only for being empty or not; the name compared is the one read from MARCA below.
        const char* nome;
    };
    // Turns the typed code into the product's key: "9901001" ends in "001", which gives "T9001".
    // The test needs it because it jumps past the product column, so the check that would fill
    // CDPRODUTO does not run.
    auto productOf = [](const char* arv) {
        return QStringLiteral("T9") + QString::fromLatin1(arv).right(3);
    };
    // Cases on T9001 use the day after D to keep clear of the item the AF already holds; the one
    // that must meet it uses D with brand 00001. A refusal leaves the brand's name empty, except
    // for the particularity in mode 3, where the brand itself was found and its name stays.
    const Case cases[] = {
        {"a short code is filled to five",
         "9901001",
         "1",
         d.addDays(1),
         "1",
         {},
         {},
         "00001",
         "Boa"},
        {"not registered", "9901001", "99999", d.addDays(1), "1", kMarcaNCad, {}, "99999", ""},
        {"not a brand of the product",
         "9901001",
         "3",
         d.addDays(1),
         "1",
         kMarcaNExiste,
         {},
         "00003",
         ""},
        {"the AF holds the item", "9901001", "1", d, "1", kItemCad, {}, "00001", ""},
        {"a particularity is shown in other modes",
         "9901002",
         "1",
         d,
         "1",
         {},
         kPart6,
         "00001",
         "Boa"},
        {"a particularity refuses in mode 3", "9901002", "1", d, "3", kPart6, {}, "00001", "Boa"},
    };
    const QString nmBoa =
        scalar(QStringLiteral("SELECT NMMARCA FROM MARCA WHERE CDMARCA = '00001'")).toString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mode(c.idSisDos);
        newRow();
        set("DTPROGENTAF", dmy(c.date));
        set("CDARVPROD", QString::fromLatin1(c.arv));
        set("CDPRODUTO", productOf(c.arv));
        inc->focusColumn(QStringLiteral("CDMARCA"));
        set("CDMARCA", QString::fromLatin1(c.brand));
        if (!c.refusal.isEmpty()) fw.expectError(c.refusal);
        if (!c.shown.isEmpty()) fw.expectError(c.shown);
        leaveTo("NMMARCA");
        EXPECT_EQ(selected(), col(c.refusal.isEmpty() ? "NMMARCA" : "CDMARCA"));
        EXPECT_EQ(text("CDMARCA"), QString::fromLatin1(c.stored));
        EXPECT_EQ(text("NMMARCA"), *c.nome ? nmBoa : QString());
        // The AF's number is on the row once the brand check has passed.
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(text("NRAUTOFORN"), kAF);
        }
        ASSERT_TRUE(fw.verifyAllConsumed());
        t().Cancel();
    }
}

TEST_F(InclusionScreen, BeforePostRunsTheRulesInOrderAndTheFirstRefusalKeepsTheRow) {
    struct Case {
        const char* name;
        const char* arv;
        const char* brand;
        const char* qty;
        const char* price;
        const char* just;
        const char* bloq;
        const char* carPrec;
        const char* idSisDos;
        QString refusal;
        // The column the grid must stand on after the refusal; when empty, the position is not
        // checked.
        const char* focus;
        QString warning;
    };
    // Where a row breaks two rules, the message shows which runs first: quantity 0 with price 0
    // must answer for the quantity. The justification of two blanks counts as missing. The same
    // quotation rule blocks with 'S' in the first group flag, only warns with 'S' in the second,
    // and is not applied in mode 3, where T9003 gets as far as the purchase check.
    const Case cases[] = {
        {"no product", "", "1", "2", "5", "j", "N", "N", "1", kProdVazio, "CDARVPROD", {}},
        {"no brand", "9901001", "", "2", "5", "j", "N", "N", "1", kMarcaVazia, "CDMARCA", {}},
        {"quantity 0 before price 0",
         "9901001",
         "1",
         "0",
         "0",
         "j",
         "N",
         "N",
         "1",
         kQtdeDev,
         "QTPROGENTAF",
         {}},
        {"price 0", "9901001", "1", "2", "0", "j", "N", "N", "1", kPrecoDev, "VRPREUNIAF", {}},
        {"no justification",
         "9901001",
         "1",
         "2",
         "5",
         "  ",
         "N",
         "N",
         "1",
         kJustDev,
         "DSJUSTITMAF",
         {}},
        {"no quotation where the group blocks",
         "9901002",
         "1",
         "2",
         "5",
         "j",
         "S",
         "N",
         "1",
         kFornNCot,
         "",
         {}},
        {"only a warning where the group loads prices",
         "9901002",
         "1",
         "2",
         "5",
         "j",
         "N",
         "S",
         "1",
         {},
         "",
         kFornNCot},
        {"mode 3 asks for no quotation; the branch may not buy it",
         "9901003",
         "1",
         "2",
         "5",
         "j",
         "S",
         "N",
         "3",
         kProdNComp,
         "CDARVPROD",
         {}},
        {"a valid row", "9901001", "2", "2", "5", "Reposição", "N", "N", "1", {}, "", {}},
        {"a negative quantity is the server's to refuse",
         "9901001",
         "2",
         "-1",
         "5",
         "j",
         "N",
         "N",
         "1",
         {},
         "",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mode(c.idSisDos);
        setClient(form->cdsGrupProd, "IDBLOQFORNCOTAF", QString::fromLatin1(c.bloq));
        setClient(form->cdsGrupProd, "IDCARPRECLAF", QString::fromLatin1(c.carPrec));
        newRow();
        // The row is filled without leaving any column, so the post itself has to run the checks.
        // Two days after D, it cannot clash with the item of the AF.
        fill(d.addDays(2), c.arv, c.brand, c.qty, c.price, c.just);
        // T9002's particularity is shown (other modes) when its brand is checked.
        if (qstrcmp(c.arv, "9901002") == 0) fw.expectError(kPart6);
        if (!c.warning.isEmpty()) fw.expectMessage(af::MsgKind::Warning, c.warning);
        if (!c.refusal.isEmpty()) fw.expectError(c.refusal);
        const bool posted = post();
        // A product the branch may not buy passes the post and is refused after it.
        const bool afterPost = c.refusal == kProdNComp;
        EXPECT_EQ(posted, c.refusal.isEmpty());
        // The condition reads as (no refusal or refused after the post) ? browse : insert, since
        // || binds tighter than the conditional operator.
        EXPECT_EQ(t().State(), c.refusal.isEmpty() || afterPost ? af::dsBrowse : af::dsInsert);
        if (*c.focus) {
            EXPECT_EQ(selected(), col(c.focus));
        }
        ASSERT_TRUE(fw.verifyAllConsumed());
        // A refused row is cancelled and a posted one deleted. The last two cases share date,
        // product and brand, so a first row left behind would stand in the way of the second.
        if (t().State() == af::dsInsert)
            t().Cancel();
        else
            ASSERT_TRUE(act([&] { t().Delete(); }));
    }
}

// The duplicate is reported after the post, so the second pass expects the message and yet a
// dataset in browse with two rows.
TEST_F(InclusionScreen, TwoIdenticalRowsAreRefusedWhenTheSecondIsPosted) {
    for (int i = 0; i < 2; ++i) {
        newRow();
        fill(d.addDays(3), "9901001", "1", "2", "5", "Reposição");
        if (i == 1) fw.expectError(kItemCad);
        post();
        EXPECT_EQ(t().State(), af::dsBrowse);
        EXPECT_EQ(t().RecordCount(), i + 1);
        ASSERT_TRUE(fw.verifyAllConsumed());
    }
}

TEST_F(InclusionScreen, DownOnTheLastRowPostsItAndStartsTheNext) {
    newRow();
    fill(d.addDays(6), "9901001", "1", "2", "9", "Reposição");
    QTest::keyClick(inc->dbgPadrao, Qt::Key_Down);
    EXPECT_EQ(t().State(), af::dsInsert);
    // The row being inserted is not counted until it is posted, so 1 means that the first row went
    // in and the second is still open.
    EXPECT_EQ(t().RecordCount(), 1) << "the first row was not posted";
    EXPECT_EQ(selected(), col("DTPROGENTAF"));
    // A refused post keeps the row in edit and starts no other.
    set("CDARVPROD", QStringLiteral("9909999"));
    fw.expectError(kProdNExiste);
    QTest::keyClick(inc->dbgPadrao, Qt::Key_Down);
    EXPECT_EQ(t().State(), af::dsInsert);
    EXPECT_EQ(t().RecordCount(), 1);
    t().Cancel();
}

TEST_F(InclusionScreen, CancelAndDeletePutTheRemainingRowBackInEditOnEntrega) {
    newRow();
    fill(d.addDays(7), "9901001", "1", "2", "9", "Reposição");
    ASSERT_TRUE(post());
    newRow();
    // Moves away from the delivery date first; otherwise the return to that column after
    // cancelling would prove nothing.
    inc->focusColumn(QStringLiteral("QTPROGENTAF"));
    fw.expectAsk(QStringLiteral("Deseja cancelar as alterações?"), af::mrYes);
    ASSERT_TRUE(act([&] { inc->sbtCancelarClick(); }));
    EXPECT_EQ(t().RecordCount(), 1);
    EXPECT_EQ(t().State(), af::dsEdit);
    EXPECT_EQ(selected(), col("DTPROGENTAF"));
    // The remaining row was put back in edit, so that edit is dropped before the next row is
    // started.
    t().Cancel();
    newRow();
    fill(d.addDays(8), "9901001", "1", "2", "9", "Reposição");
    ASSERT_TRUE(post());
    fw.expectAsk(QStringLiteral("Confirma a exclusão do registro?"), af::mrYes);
    // Deletes the row just posted, which is the current one, and leaves the first. The second
    // deletion below takes that one too, and with no row left to edit the dataset rests in browse.
    ASSERT_TRUE(act([&] { inc->sbtExcluirClick(); }));
    EXPECT_EQ(t().RecordCount(), 1);
    EXPECT_EQ(t().State(), af::dsEdit);
    t().Cancel();
    fw.expectAsk(QStringLiteral("Confirma a exclusão do registro?"), af::mrYes);
    ASSERT_TRUE(act([&] { inc->sbtExcluirClick(); }));
    EXPECT_TRUE(t().IsEmpty());
    EXPECT_EQ(t().State(), af::dsBrowse);
    ASSERT_TRUE(fw.verifyAllConsumed());
}

TEST_F(InclusionScreen, LookupsAndTheTypingGuard) {
    newRow();
    // The brand lookup needs a product.
    inc->focusColumn(QStringLiteral("CDMARCA"));
    fw.expectError(kProdVazio);
    EXPECT_FALSE(act([&] { inc->dbgPadraoEditButtonClick(); }));
    // A group without products answers nothing.
    setClient(form->cdsGrupProd, "CDGRUPPROD", QStringLiteral("98"));
    inc->focusColumn(QStringLiteral("CDARVPROD"));
    fw.expectError(QStringLiteral("Não há produto cadastrado."));
    EXPECT_FALSE(act([&] { inc->dbgPadraoEditButtonClick(); }));
    // Back to group 99, subgroup 01, where prepareSql put the three test products.
    setClient(form->cdsGrupProd, "CDGRUPPROD", QStringLiteral("99"));
    setClient(form->cdsGrupProd, "CDSUBGRUPPROD", QStringLiteral("01"));
    fw.expectPickRow(QStringLiteral("Produto"), QStringLiteral("CDARVPROD"),
                     QStringLiteral("9901002"));
    EXPECT_TRUE(act([&] { inc->dbgPadraoEditButtonClick(); }));
    EXPECT_EQ(text("CDPRODUTO"), QStringLiteral("T9002"));
    EXPECT_EQ(text("NMPRODUTO"), QStringLiteral("Feijão teste"));
    // Once a product has been picked, its column no longer offers the lookup button.
    EXPECT_EQ(inc->dbgPadrao->Columns(col("CDARVPROD")).ButtonStyle, af::ColumnButton::None);
    inc->focusColumn(QStringLiteral("CDMARCA"));
    fw.expectPickRow(QStringLiteral("Marca|Não há marca cadastrada para o produto informado."),
                     QStringLiteral("CDMARCA"), QStringLiteral("00001"));
    EXPECT_TRUE(act([&] { inc->dbgPadraoEditButtonClick(); }));
    EXPECT_EQ(text("CDMARCA"), QStringLiteral("00001"));
    inc->focusColumn(QStringLiteral("DSJUSTITMAF"));
    // Read from the database in the same way as the expected pick, so the test does not depend on
    // the wording of the demo justifications.
    const QString firstJust =
        scalar(QStringLiteral("SELECT DSJUSTSOL FROM JUSTSOLI ORDER BY CDJUSTSOL LIMIT 1"))
            .toString();
    fw.expectPickRow(QStringLiteral("Justificativa|Não há justificativa cadastrada."),
                     QStringLiteral("DSJUSTSOL"), firstJust);
    EXPECT_TRUE(act([&] { inc->dbgPadraoEditButtonClick(); }));
    EXPECT_EQ(text("DSJUSTITMAF"), firstJust);
    t().Cancel();

    // Brand and price of a best-price row cannot be typed over where the group blocks it.
    struct Case {
        const char* bloq;
        const char* idSisDos;
        bool dropped;
    };
    // Typing is blocked by the group's 'S' or by mode 3, either one being enough; with 'N' in mode
    // 1 it stays free.
    for (const Case& c : {Case{"S", "1", true}, Case{"N", "3", true}, Case{"N", "1", false}}) {
        SCOPED_TRACE(std::string(c.bloq) + c.idSisDos);
        setClient(form->cdsGrupProd, "IDBLOQFORNCOTAF", QString::fromLatin1(c.bloq));
        mode(c.idSisDos);
        newRow();
        set("CDARVPROD", QStringLiteral("9901001"));
        set("CDPRODUTO", QStringLiteral("T9001"));
        set("CDMARCA", QStringLiteral("00002"));
        // The fields were set directly, without leaving a column, so the scroll handler is called
        // by hand to do the loading the guard depends on.
        ASSERT_TRUE(
            act([&] { inc->cdsAprCmpSoliAfterScroll(); }));  // loads the best price of the row
        for (const char* column : {"CDMARCA", "VRPREUNIAF", "QTPROGENTAF"}) {
            inc->focusColumn(QString::fromLatin1(column));
            // Passed by reference: the handler swallows a keystroke by setting it to null. In the
            // first case the 7 is dropped on brand and price but kept on quantity, which stays
            // open in all three cases.
            QChar key(u'7');
            inc->dbgPadraoKeyPress(key);
            EXPECT_EQ(key.isNull(), c.dropped && qstrcmp(column, "QTPROGENTAF") != 0) << column;
        }
        t().Cancel();
    }
}

TEST_F(InclusionScreen, ConfirmSendsEveryRowOnceNotifiesAndReChecks) {
    mode("3");
    newRow();
    fill(d.addDays(4), "9901001", "1", "2", "9", "Reposição");
    ASSERT_TRUE(post());
    newRow();
    fill(d.addDays(5), "9901001", "2", "3", "7.5", "Reposição");
    ASSERT_TRUE(post());
    // Taken just before the confirmation, so that mails and list calls from opening the screens
    // and entering the rows do not count.
    const int mailsBefore = sink.count();
    const int listsBefore = serverCalls(QStringLiteral("GetAprovaAF"));
    ASSERT_TRUE(act([&] { inc->sbtConfirmarClick(); }));
    // Two items with quantities 2 and 3 give a count of 2 and a sum of 5. A row sent twice would
    // raise both figures, and a row lost would lower them.
    EXPECT_EQ(newItems(), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT SUM(QTNOVAPROGAF) FROM ITEMAUTF WHERE NRAUTOFORN = "
                                    "'%1' AND IDTIPOLANITM = 'I'")
                         .arg(kAF))
                  .toDouble(),
              5.0);
    EXPECT_GT(sink.count(), mailsBefore) << "the operators were not notified";
    EXPECT_EQ(serverCalls(QStringLiteral("GetAprovaAF")), listsBefore + 1) << "no re-check";
    // A form that deletes itself later is destroyed only when its deferred event is delivered, and
    // no event loop is running here. Without this line the null check would come too early.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(inc.isNull()) << "the screen stayed open";
    EXPECT_FALSE(Cli_cmp07605::boStCriado);
}

TEST_F(InclusionScreen, ARefusedConfirmKeepsTheRowsAndClosingWithoutConfirmingWritesNothing) {
    newRow();
    fill(d.addDays(5), "9901001", "1", "2", "9", "Reposição");
    ASSERT_TRUE(post());
    // The AF is closed to changes in the database after the row has been posted, so the row itself
    // is valid and the refusal comes only on confirming.
    execSql(
        {QStringLiteral("UPDATE AUTFORN SET IDPERMALTAF = 'N' WHERE NRAUTOFORN = '%1'").arg(kAF)});
    fw.expectError(QStringLiteral("A AF %1 não permite alteração.").arg(kAF));
    EXPECT_FALSE(act([&] { inc->sbtConfirmarClick(); }));
    EXPECT_FALSE(inc.isNull());
    EXPECT_EQ(t().RecordCount(), 1);
    EXPECT_EQ(newItems(), 0);
    // The AF accepts changes again before the screen is closed, so the count of 0 at the end is
    // due to closing without confirming and not to the refusal.
    execSql(
        {QStringLiteral("UPDATE AUTFORN SET IDPERMALTAF = 'S' WHERE NRAUTOFORN = '%1'").arg(kAF)});
    EXPECT_TRUE(inc->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(inc.isNull());
    EXPECT_EQ(newItems(), 0);
}

}  // namespace
