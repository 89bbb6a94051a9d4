// The filter dialog's controls: defaults, rebuilding from the saved criteria at every
// opening, the radio buttons and their lookup buttons, the date fields, cancel.
#include "tests/unit/filter/FilterFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <ostream>
#include <string>

namespace filtertest {
namespace {

using Dialog = TfrmFiltroAprovacao;

// The destination branches start on the list choice with their lookup button enabled, unlike
// suppliers, buyers and AFs, which start on the "all" choice with the button disabled.
TEST_F(FilterDialogTest, OpensWithTheLayoutDefaults) {
    Dialog& d = open();
    EXPECT_TRUE(d.rbtTodosFornec->isChecked());
    EXPECT_FALSE(d.sbtPesqFornec->isEnabled());
    EXPECT_EQ(d.sbtPesqFornec->toolTip(), QStringLiteral("Pesquisar"));
    EXPECT_TRUE(d.rbtTodosComprador->isChecked());
    EXPECT_FALSE(d.sbtPesqComprador->isEnabled());
    EXPECT_TRUE(d.rbtLFiliDest->isChecked());
    EXPECT_TRUE(d.sbtFiliDest->isEnabled());
    EXPECT_TRUE(d.rbtTAF->isChecked());
    EXPECT_FALSE(d.sbtPesqAF->isEnabled());
    EXPECT_TRUE(d.rbtTodosItens->isChecked());
    EXPECT_FALSE(d.rbtAlterados->isChecked());
    EXPECT_TRUE(d.chbAutomatica->isChecked());
    EXPECT_FALSE(d.chbManual->isChecked()) << "unchecked at every opening";
    EXPECT_FALSE(d.chbManual->isHidden());
    for (auto* e : {d.depDtIniAF, d.depDtFinAF, d.depEntrIni, d.depEntrFim})
        EXPECT_TRUE(e->isEmpty());
    EXPECT_TRUE(d.edtAgrupFilial->isReadOnly());
    // The mask takes seven digits, so a CDARVPROD such as 0102001 reads 01.02.001, with
    // underscores for blanks. The edit box and the dataset field must carry the same mask.
    EXPECT_EQ(d.medCdProdIni->inputMask(), QStringLiteral("99.99.999;_"));
    EXPECT_EQ(d.cdsProduto.FieldByName(u"CDARVPROD").EditMask(), QStringLiteral("99.99.999;_"));
    EXPECT_EQ(d.lblCodTela->text(), QStringLiteral("CMP07601"));
    EXPECT_EQ(d.HelpFile, QStringLiteral("Cmphelp.hlp"));
}

TEST_F(FilterDialogTest, TheGroupingCodeTakesTenDigitsOnly) {
    Dialog& d = open();
    d.medAgrupFilial->setFocus();
    // The thirteen keys are twelve digits and a letter: the letter is dropped and the digits after
    // the tenth are refused, which leaves 1234567890.
    QTest::keyClicks(d.medAgrupFilial, QStringLiteral("12a3456789012"));
    EXPECT_EQ(Cli_cmp07601::maskedValue(*d.medAgrupFilial), QStringLiteral("1234567890"));
}

TEST_F(FilterDialogTest, EveryOpeningRebuildsTheDialogFromTheSavedCriteria) {
    // The saved criteria are a global, filled here before open() because the activation reads
    // them. The boNao flags are negated: boNaoAutomatica true leaves chbAutomatica unchecked, and
    // boNaoTodosItens true leaves rbtTodosItens unchecked.
    Cli_cmp07601::TFILTRO& f = Cli_cmp07601::FiltroSalvo;
    f.Fornecedor = {true, QStringLiteral("_000000000000000000001_")};
    f.Comprador = {true, QStringLiteral("_COMP01_")};
    f.FiliDest = {false, QString()};
    f.AF = {true, QStringLiteral("_000100020000000123_")};
    f.dtIniAF = QDateTime(QDate(2026, 3, 1), QTime(0, 0));
    f.dtFinAF = QDateTime(QDate(2026, 3, 2), QTime(0, 0));
    f.dtEntrIni = QDateTime(QDate(2026, 4, 1), QTime(0, 0));
    f.dtEntrFim = QDateTime(QDate(2026, 4, 2), QTime(0, 0));
    f.boNaoAutomatica = true;
    f.boNaoManual = false;
    f.boNaoTodosItens = true;
    f.boAlterados = true;

    Dialog& d = open();
    // Edited in between, then opened again: the saved criteria win.
    d.rbtTodosFornec->setChecked(true);
    d.depDtIniAF->setText(QStringLiteral("09/09/2026"));
    // Closing must leave the form alive: open() shows the same one again, and d is still read
    // below.
    d.close();
    open();

    EXPECT_TRUE(d.rbtListaFornec->isChecked());
    EXPECT_TRUE(d.sbtPesqFornec->isEnabled());
    EXPECT_EQ(d.stPesqFornecedor, f.Fornecedor.stLista);
    EXPECT_TRUE(d.rbtLComprador->isChecked());
    EXPECT_EQ(d.stPesqComprador, QStringLiteral("_COMP01_"));
    EXPECT_TRUE(d.rbtLAF->isChecked());
    EXPECT_TRUE(d.sbtPesqAF->isEnabled());
    EXPECT_EQ(d.stPesqAF, QStringLiteral("_000100020000000123_"));
    EXPECT_EQ(d.depDtIniAF->Date(), QDate(2026, 3, 1));
    EXPECT_EQ(d.depDtFinAF->Date(), QDate(2026, 3, 2));
    EXPECT_EQ(d.depEntrIni->Date(), QDate(2026, 4, 1));
    EXPECT_EQ(d.depEntrFim->Date(), QDate(2026, 4, 2));
    EXPECT_FALSE(d.chbAutomatica->isChecked());
    EXPECT_FALSE(d.chbManual->isChecked()) << "Manual is unchecked on opening, whatever was saved";
    EXPECT_TRUE(d.rbtAlterados->isChecked());
    EXPECT_FALSE(d.rbtTodosItens->isChecked());
    // Destination branches are chosen anew at every opening.
    EXPECT_TRUE(d.rbtLFiliDest->isChecked());
    EXPECT_TRUE(d.sbtFiliDest->isEnabled());
    EXPECT_TRUE(d.stPesqFiliDest.isEmpty());
}

TEST_F(FilterDialogTest, SavingAndRestoringAreReverse) {
    Dialog& d = open();
    d.rbtLComprador->setChecked(true);
    d.stPesqComprador = QStringLiteral("_COMP02_");
    d.stPesqFiliDest = QStringLiteral("_0004_");
    d.depEntrIni->setText(QStringLiteral("01/05/2026"));
    d.depEntrFim->setText(QStringLiteral("31/05/2026"));
    d.chbManual->setChecked(true);
    d.rbtAlterados->setChecked(true);
    // True copies the controls into FiltroSalvo and false copies them back. An empty date field is
    // saved as an invalid date-time, a filled one as midnight of its day.
    d.Dados_Filtro(true);
    const Cli_cmp07601::TFILTRO& f = Cli_cmp07601::FiltroSalvo;
    EXPECT_FALSE(f.Fornecedor.boLista);
    EXPECT_TRUE(f.Comprador.boLista);
    EXPECT_EQ(f.Comprador.stLista, QStringLiteral("_COMP02_"));
    EXPECT_TRUE(f.FiliDest.boLista);
    EXPECT_EQ(f.FiliDest.stLista, QStringLiteral("_0004_"));
    EXPECT_FALSE(f.dtIniAF.isValid());
    EXPECT_EQ(f.dtEntrFim, QDateTime(QDate(2026, 5, 31), QTime(0, 0)));
    EXPECT_FALSE(f.boNaoAutomatica);
    EXPECT_FALSE(f.boNaoManual);
    EXPECT_TRUE(f.boNaoTodosItens);
    EXPECT_TRUE(f.boAlterados);

    d.rbtTodosComprador->setChecked(true);
    d.depEntrIni->Clear();
    d.rbtTodosItens->setChecked(true);
    // chbManual is still checked after this restore, so its clearing at opening is a step apart
    // from Dados_Filtro(false).
    d.Dados_Filtro(false);
    EXPECT_TRUE(d.rbtLComprador->isChecked());
    EXPECT_EQ(d.stPesqComprador, QStringLiteral("_COMP02_"));
    EXPECT_EQ(d.depEntrIni->Date(), QDate(2026, 5, 1));
    EXPECT_TRUE(d.chbManual->isChecked());
    EXPECT_TRUE(d.rbtAlterados->isChecked());
}

// The fields from idSisDos to savedBranchList are the state before opening; the rest is what the
// activation must make of it. branchButtonEnabled is about the lookup button and
// branchControlsEnabled about the radio button: with Todas checked the first is off while the
// second may stay on.
struct OpeningCase {
    const char* name;
    QString idSisDos;
    bool moduFili;
    bool screenExists;
    bool savedBranchList;  // FiltroSalvo.FiliDest.boLista
    bool todasChecked;
    bool branchButtonEnabled;
    bool branchControlsEnabled;
    QString branchList;
    bool afsEmptied;  // the chosen AFs (restored) emptied by checking "Todas"
    bool manualHidden;
};

// GoogleTest finds this through the namespace of the argument, and a failing case then prints its
// name instead of the raw bytes of the struct.
void PrintTo(const OpeningCase& c, std::ostream* os) {
    *os << c.name;
}

// In mode 1 the saved "all" choice is ignored and an empty list is offered. With moduFili the list
// is fixed to filiProc, 0002 from SetUp, and the branch controls are locked. Mode 3 hides
// chbManual, and the approval screen decides the rest: without it Todas is checked over the saved
// list and the chosen AFs are emptied; with it the saved choice comes back, and a restored Todas
// leaves the AFs alone.
const OpeningCase kOpenings[] = {
    {"OtherModeChoosesBranchesAnew", "1", false, true, false, false, true, true, "", false, false},
    {"ModuFiliTakesTheProcessingBranch", "1", true, true, false, false, false, false, "_0002_",
     false, false},
    {"ModeThreeWithoutScreenChecksTodas", "3", false, false, true, true, false, true, "", true,
     true},
    {"ModeThreeWithScreenKeepsListaRestored", "3", false, true, true, false, true, true, "_0004_",
     false, true},
    {"ModeThreeWithScreenKeepsTodasRestored", "3", false, true, false, true, false, true, "", false,
     true},
};

class Opening : public FilterDialogTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(Opening, SetsTheDestinationBranchesAndTheAFTypes) {
    const OpeningCase& c = GetParam();
    // SetUp has already chosen mode 1 and an existing screen, so the case overwrites them here,
    // before open() runs the activation that depends on them.
    setIdSisDos(c.idSisDos);
    fw_.loginData().moduFili = c.moduFili;
    Cli_cmp07601::FiltroSalvo.FiliDest = {c.savedBranchList,
                                          c.savedBranchList ? QStringLiteral("_0004_") : QString()};
    Cli_cmp07601::FiltroSalvo.AF = {true, QStringLiteral("_000400020000000123_")};
    Cli_cmp07600::boStCriado = c.screenExists;
    Dialog& d = open();
    EXPECT_EQ(d.rbtTFiliDest->isChecked(), c.todasChecked);
    EXPECT_EQ(d.rbtLFiliDest->isChecked(), !c.todasChecked);
    EXPECT_EQ(d.sbtFiliDest->isEnabled(), c.branchButtonEnabled);
    EXPECT_EQ(d.rbtLFiliDest->isEnabled(), c.branchControlsEnabled);
    EXPECT_EQ(d.medAgrupFilial->isEnabled(), !c.moduFili);
    EXPECT_EQ(d.stPesqFiliDest, c.branchList);
    EXPECT_EQ(d.stPesqAF.isEmpty(), c.afsEmptied);
    EXPECT_EQ(d.chbManual->isHidden(), c.manualHidden);
    EXPECT_FALSE(d.chbManual->isChecked());
    EXPECT_TRUE(d.chbAutomatica->isChecked());
}

INSTANTIATE_TEST_SUITE_P(Activation, Opening, ::testing::ValuesIn(kOpenings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilterDialogTest, AReactivationAfterAMessageDoesNotRebuildTheDialog) {
    Dialog& d = open();
    d.rbtListaFornec->setChecked(true);
    d.stPesqFornecedor = QStringLiteral("_000000000000000000001_");
    // Unlike open(), this runs the activation handler alone on a dialog already shown. A rebuild
    // at this point would lose the supplier list, which was never saved to FiltroSalvo.
    d.FormActivate();  // the window is active again after a message box
    EXPECT_TRUE(d.rbtListaFornec->isChecked());
    EXPECT_EQ(d.stPesqFornecedor, QStringLiteral("_000000000000000000001_"));
}

// --- radio buttons ---------------------------------------------------------------------------

TEST_F(FilterDialogTest, TodosDisablesTheLookupAndEmptiesTheListListaEnablesIt) {
    // Pointers to members let one loop drive four groups. In d.*g.lista the member of g is picked
    // first and then applied to d; calling through the result needs parentheses, because -> binds
    // tighter than .* does.
    struct Group {
        const char* name;
        QRadioButton* Dialog::*todos;
        QRadioButton* Dialog::*lista;
        QToolButton* Dialog::*button;
        QString Dialog::*list;
    };
    const Group groups[] = {
        {"Fornecedor", &Dialog::rbtTodosFornec, &Dialog::rbtListaFornec, &Dialog::sbtPesqFornec,
         &Dialog::stPesqFornecedor},
        {"Comprador", &Dialog::rbtTodosComprador, &Dialog::rbtLComprador, &Dialog::sbtPesqComprador,
         &Dialog::stPesqComprador},
        {"FiliDest", &Dialog::rbtTFiliDest, &Dialog::rbtLFiliDest, &Dialog::sbtFiliDest,
         &Dialog::stPesqFiliDest},
        {"AF", &Dialog::rbtTAF, &Dialog::rbtLAF, &Dialog::sbtPesqAF, &Dialog::stPesqAF},
    };
    Dialog& d = open();
    for (const Group& g : groups) {
        QTest::mouseClick(d.*g.lista, Qt::LeftButton);
        EXPECT_TRUE((d.*g.button)->isEnabled()) << g.name;
        // Filled by hand, since no lookup is run here. Without it, the check after the click on
        // "all" would pass on a list that was empty from the start.
        d.*g.list = QStringLiteral("_0001_");
        QTest::mouseClick(d.*g.todos, Qt::LeftButton);
        EXPECT_FALSE((d.*g.button)->isEnabled()) << g.name;
        EXPECT_TRUE((d.*g.list).isEmpty()) << g.name;
        QTest::mouseClick(d.*g.lista, Qt::LeftButton);
        EXPECT_TRUE((d.*g.button)->isEnabled()) << g.name;
    }
}

TEST_F(FilterDialogTest, TodasForBranchesAlsoEmptiesTheChosenAFs) {
    Dialog& d = open();
    d.stPesqAF = QStringLiteral("_000100020000000123_");
    // rbtTAF is checked from the start and is not clicked, so it is the branch button that empties
    // the AF list.
    QTest::mouseClick(d.rbtTFiliDest, Qt::LeftButton);
    EXPECT_TRUE(d.stPesqAF.isEmpty());
}

TEST_F(FilterDialogTest, TheItemButtonsExcludeEachOtherOnly) {
    Dialog& d = open();
    QTest::mouseClick(d.rbtAlterados, Qt::LeftButton);
    EXPECT_TRUE(d.rbtAlterados->isChecked());
    EXPECT_FALSE(d.rbtTodosItens->isChecked());
    // Exclusion must stay inside the item group: rbtTAF here and rbtLFiliDest below are the
    // defaults of two other groups and keep their checks.
    EXPECT_TRUE(d.rbtTAF->isChecked()) << "another group's choice changed";
    QTest::mouseClick(d.rbtTodosItens, Qt::LeftButton);
    EXPECT_TRUE(d.rbtTodosItens->isChecked());
    EXPECT_FALSE(d.rbtAlterados->isChecked());
    EXPECT_TRUE(d.rbtLFiliDest->isChecked());
}

// --- date fields ------------------------------------------------------------------------------

struct DateExitCase {
    const char* name;
    Cli_cmp07601::TDateEditPlus* Dialog::*field;
    void (Dialog::*exit)();
};

TEST_F(FilterDialogTest, EachDateFieldRefusesAnInvalidDateWhenLeft) {
    // Each field is paired with its own exit handler, so a handler that checked a neighbouring
    // field would show up as a wrong result, focus or text.
    const DateExitCase cases[] = {
        {"depDtIniAF", &Dialog::depDtIniAF, &Dialog::depDtIniAFExit},
        {"depDtFinAF", &Dialog::depDtFinAF, &Dialog::depDtFinAFExit},
        {"depEntrIni", &Dialog::depEntrIni, &Dialog::depEntrIniExit},
        {"depEntrFim", &Dialog::depEntrFim, &Dialog::depEntrFimExit},
    };
    Dialog& d = open();
    for (const DateExitCase& c : cases) {
        Cli_cmp07601::TDateEditPlus* field = d.*c.field;
        field->setText(QStringLiteral("29/02/2026"));
        // Focus moves away first, so finding it back on the field shows that the handler returned
        // it there. The date is refused because 2026 is not a leap year.
        d.medCdProdIni->setFocus();
        // The expected message is registered before the action runs, and runAction returns false
        // when the handler ends in an error.
        fw_.expectError(QStringLiteral("Data inválida."));
        EXPECT_FALSE(af::runAction([&] { (d.*c.exit)(); })) << c.name;
        EXPECT_EQ(d.focusWidget(), field) << c.name;
        EXPECT_EQ(field->text(), QStringLiteral("29/02/2026"))
            << c.name << ": the text was changed";

        field->setText(QStringLiteral("2902"));  // completed with the year of "now", 2026: no 29/02
        fw_.expectError(QStringLiteral("Data inválida."));
        EXPECT_FALSE(af::runAction([&] { (d.*c.exit)(); })) << c.name;

        // Six digits are read as day, month and two-digit year: 07, 04 and 28 give 7 April 2028,
        // and the field text is rewritten in full with slashes.
        field->setText(QStringLiteral("070428"));
        EXPECT_TRUE(af::runAction([&] { (d.*c.exit)(); })) << c.name;
        EXPECT_EQ(field->Date(), QDate(2028, 4, 7)) << c.name;
        EXPECT_EQ(field->text(), QStringLiteral("07/04/2028")) << c.name;
        field->Clear();
        EXPECT_TRUE(af::runAction([&] { (d.*c.exit)(); })) << c.name << ": an empty field passes";
    }
}

TEST_F(FilterDialogTest, LeavingADateFieldWithTabRunsItsCheck) {
    Dialog& d = open();
    // Widgets get keyboard focus in an active window, and the exit check depends on losing that
    // focus. Where the platform gives none, the test is skipped rather than failed.
    QApplication::setActiveWindow(&d);
    d.depDtIniAF->setFocus();
    if (!d.depDtIniAF->hasFocus()) GTEST_SKIP() << "the platform gives no keyboard focus";
    // April has 30 days, so this date is refused. The check is reached by a real key press here,
    // not by calling the handler, and it must hold the focus on the field in spite of Tab.
    d.depDtIniAF->setText(QStringLiteral("31/04/2026"));
    fw_.expectError(QStringLiteral("Data inválida."));
    QTest::keyClick(d.depDtIniAF, Qt::Key_Tab);
    EXPECT_EQ(d.focusWidget(), d.depDtIniAF);
}

// --- cancel ------------------------------------------------------------------------------------

struct CancelCase {
    const char* name;
    // A plain function pointer is enough because the lambdas passed in below capture nothing; the
    // dialog arrives as the argument, since it does not exist until the test body opens it.
    void (*cancel)(Dialog&);
};

void PrintTo(const CancelCase& c, std::ostream* os) {
    *os << c.name;
}

class Cancel : public FilterDialogTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(Cancel, ClearsTheResultShowsPageAFAndKeepsListAndSavedCriteria) {
    aprova_->cdsAprova.setData(afList(2));
    Cli_cmp07601::FiltroSalvo.boAlterados = true;
    // The flag starts true and the page below starts disabled, the opposite of the expected end
    // state; otherwise those checks could pass without cancel doing anything.
    Cli_cmp07601::boModalResult = true;
    const int page = aprova_->pgcPadrao->indexOf(aprova_->tshPadrao);
    aprova_->pgcPadrao->setTabEnabled(page, false);
    Dialog& d = open();
    // The controls now differ from the saved criteria. If cancel saved them,
    // FiltroSalvo.boAlterados would turn false and the check below would fail.
    d.rbtTodosItens->setChecked(true);
    GetParam().cancel(d);
    EXPECT_FALSE(Cli_cmp07601::boModalResult);
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(Cli_cmp07601::boFilCriado);
    EXPECT_TRUE(aprova_->pgcPadrao->isTabEnabled(page));
    EXPECT_EQ(aprova_->pgcPadrao->currentWidget(), aprova_->tshPadrao);
    EXPECT_EQ(aprova_->cdsAprova.RecordCount(), 2);
    EXPECT_TRUE(Cli_cmp07601::FiltroSalvo.boAlterados);
    EXPECT_EQ(calls_, 0);
}

// The three ways out must end alike. The last one calls close() directly, so the clean-up cannot
// depend on the button or on the Escape key.
INSTANTIATE_TEST_SUITE_P(
    Ways, Cancel,
    ::testing::Values(CancelCase{"Button",
                                 [](Dialog& d) { QTest::mouseClick(d.sbtCancel, Qt::LeftButton); }},
                      CancelCase{"Escape", [](Dialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
                      CancelCase{"WindowClose", [](Dialog& d) { d.close(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilterDialogTest, ReopeningAfterAConfirmationStartsWithoutAResult) {
    Dialog& d = openValid();
    // The packet is captured by value because the hook calls answer later, during confirm().
    answer = [p = afList(1)] { return okResult(p); };
    confirm();
    ASSERT_TRUE(Cli_cmp07601::boModalResult);
    // The same form is shown again after a confirmation, so opening has to put its modal result
    // back to mrNone. A result left over from the first round could make the plain close below
    // count as a confirmation.
    open();
    EXPECT_EQ(d.ModalResult(), int(af::mrNone));
    d.close();  // the close box: not a confirmation
    EXPECT_FALSE(Cli_cmp07601::boModalResult);
}

}  // namespace
}  // namespace filtertest
