// The twelve validation rules and the product range check: each case is one input off a
// state that passes, and names the message and the control that gets the focus.
#include "tests/unit/filter/FilterFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include <functional>
#include <ostream>
#include <string>

namespace filtertest {
namespace {

using Dialog = TfrmFiltroAprovacao;
using Setup = std::function<void(Dialog&)>;

// A pointer to a data member of the dialog that is itself a widget pointer, such as
// &Dialog::depDtIniAF.
template <typename W>
using Control = W* Dialog::*;

// The focus is given as a function and not as a widget because the table is built before any
// dialog exists; it is resolved against the dialog of the running test.
struct RuleCase {
    const char* name;
    Setup setup;
    QString message;
    std::function<QWidget*(Dialog&)> focus;
};

// Lets GoogleTest show the case name in a failure and not the bytes of the struct.
void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}

// W is deduced from the member, so line edits, radio buttons and check boxes fit one table column;
// each is returned as its QWidget base.
template <typename W>
std::function<QWidget*(Dialog&)> at(Control<W> member) {
    return [member](Dialog& d) -> QWidget* { return d.*member; };
}

// Sets the text from code, with no key events. Latin-1 is enough for digits and slashes.
void type(Cli_cmp07601::TDateEditPlus* edit, const char* text) {
    edit->setText(QString::fromLatin1(text));
}

// Every setup starts from openValid(), which passes all rules. Where a setup breaks several at
// once, the case fixes which rule is reported first. The invalid dates cover a day past the end of
// the month, day 00 and month 13.
const RuleCase kRules[] = {
    // 1. the date fields' own check, in field order
    {"InvalidAFDateFrom", [](Dialog& d) { type(d.depDtIniAF, "31/02/2026"); },
     QStringLiteral("Data inválida."), at(&Dialog::depDtIniAF)},
    {"InvalidAFDateTo", [](Dialog& d) { type(d.depDtFinAF, "00/03/2026"); },
     QStringLiteral("Data inválida."), at(&Dialog::depDtFinAF)},
    {"InvalidDeliveryFrom", [](Dialog& d) { type(d.depEntrIni, "12/13/2026"); },
     QStringLiteral("Data inválida."), at(&Dialog::depEntrIni)},
    {"InvalidDeliveryTo", [](Dialog& d) { type(d.depEntrFim, "30/02/2026"); },
     QStringLiteral("Data inválida."), at(&Dialog::depEntrFim)},
    {"InvalidDateBeforeEveryOtherRule",
     [](Dialog& d) {
         // Three rules are broken here. The date check wins even though the bad date is in the
         // last of the four fields.
         type(d.depEntrFim, "30/02/2026");
         d.rbtListaFornec->setChecked(true);
         d.chbAutomatica->setChecked(false);
     },
     QStringLiteral("Data inválida."), at(&Dialog::depEntrFim)},
    // 2.-5. "Lista" with nothing chosen while the dialog is open
    {"SupplierListEmpty", [](Dialog& d) { d.rbtListaFornec->setChecked(true); },
     QStringLiteral("Fornecedor deve ser informado."), at(&Dialog::rbtListaFornec)},
    {"SupplierListHoldsTheAllMarkOfAFailedConfirmation",
     [](Dialog& d) {
         // A failed confirmation leaves "T" in an empty list. With "Lista" selected it must count
         // as nothing chosen, or the request would ask for all suppliers.
         d.rbtListaFornec->setChecked(true);
         d.stPesqFornecedor = QStringLiteral("T");
     },
     QStringLiteral("Fornecedor deve ser informado."), at(&Dialog::rbtListaFornec)},
    {"BuyerListEmpty", [](Dialog& d) { d.rbtLComprador->setChecked(true); },
     QStringLiteral("Comprador deve ser informado."), at(&Dialog::rbtLComprador)},
    {"BranchListEmpty", [](Dialog& d) { d.stPesqFiliDest.clear(); },
     QStringLiteral("Filial Destino deve ser informada."), at(&Dialog::rbtLFiliDest)},
    {"AFListEmpty", [](Dialog& d) { d.rbtLAF->setChecked(true); },
     QStringLiteral("AF deve ser informada."), at(&Dialog::rbtLAF)},
    {"SupplierBeforeBuyer",
     [](Dialog& d) {
         // The buyer is set first on purpose of the check: the message must follow the order of
         // the rules and not that of the clicks.
         d.rbtLComprador->setChecked(true);
         d.rbtListaFornec->setChecked(true);
     },
     QStringLiteral("Fornecedor deve ser informado."), at(&Dialog::rbtListaFornec)},
    // 6.-8. AF date range
    {"AFDateToWithoutFrom", [](Dialog& d) { type(d.depDtFinAF, "10/03/2026"); },
     QStringLiteral("Data Inicial da AF deve ser informada."), at(&Dialog::depDtIniAF)},
    {"AFDateFromWithoutTo", [](Dialog& d) { type(d.depDtIniAF, "10/03/2026"); },
     QStringLiteral("Data Final da AF deve ser informada."), at(&Dialog::depDtFinAF)},
    {"AFDateToOneDayBeforeFrom",
     [](Dialog& d) {
         // One day is the smallest difference that is refused; equal dates pass, as EqualAFDates
         // shows.
         type(d.depDtIniAF, "10/03/2026");
         type(d.depDtFinAF, "09/03/2026");
     },
     QStringLiteral("Data da AF Inicial deve ser menor que a Data da AF Final."),
     at(&Dialog::depDtIniAF)},
    {"AFDateRuleBeforeTypeRule",
     [](Dialog& d) {
         // The missing start date and the missing AF type are both wrong, and only the date may be
         // reported.
         type(d.depDtFinAF, "10/03/2026");
         d.chbAutomatica->setChecked(false);
     },
     QStringLiteral("Data Inicial da AF deve ser informada."), at(&Dialog::depDtIniAF)},
    // 9.-11. delivery date range
    {"DeliveryToWithoutFrom", [](Dialog& d) { type(d.depEntrFim, "10/03/2026"); },
     QStringLiteral("Data de Entrega Inicial deve ser informada."), at(&Dialog::depEntrIni)},
    {"DeliveryFromWithoutTo", [](Dialog& d) { type(d.depEntrIni, "10/03/2026"); },
     QStringLiteral("Data de Entrega Final deve ser informada."), at(&Dialog::depEntrFim)},
    {"DeliveryToOneDayBeforeFrom",
     [](Dialog& d) {
         // The range crosses a year, so the values must be compared as dates. As text,
         // "01/01/2027" sorts before "31/12/2026" and the reversed range would pass.
         type(d.depEntrIni, "01/01/2027");
         type(d.depEntrFim, "31/12/2026");
     },
     QStringLiteral("Data de Entrega Inicial deve ser menor que a Data de Entrega Final."),
     at(&Dialog::depEntrIni)},
    // 12. AF types
    {"NoAFType", [](Dialog& d) { d.chbAutomatica->setChecked(false); },
     QStringLiteral("Tipo da AF deve ser informado."), at(&Dialog::chbAutomatica)},
    // product range (after the rules)
    {"ProductFromWithoutTo", [](Dialog& d) { d.medCdProdIni->setText(QStringLiteral("0102001")); },
     QStringLiteral("Produto Final deve ser informado."), at(&Dialog::medCdProdFin)},
    {"ProductToWithoutFrom", [](Dialog& d) { d.medCdProdFin->setText(QStringLiteral("0102001")); },
     QStringLiteral("Produto Inicial deve ser informado."), at(&Dialog::medCdProdIni)},
    {"ProductFromAboveTo",
     [](Dialog& d) {
         // Both codes are filled in, so the checks for a missing bound pass and the order of the
         // two decides.
         d.medCdProdIni->setText(QStringLiteral("0102002"));
         d.medCdProdFin->setText(QStringLiteral("0102001"));
     },
     QStringLiteral("Produto inicial deve ser menor ou igual ao produto final."),
     at(&Dialog::medCdProdFin)},
    {"ProductFromUnknown",
     [](Dialog& d) {
         // 0999001 is also greater than 0301001, yet the expected message is the one for an
         // unknown code, so the lookup comes before the comparison of the bounds.
         d.medCdProdIni->setText(QStringLiteral("0999001"));
         d.medCdProdFin->setText(QStringLiteral("0301001"));
     },
     QStringLiteral("Código não cadastrado."), at(&Dialog::medCdProdFin)},
    {"ProductToUnknown",
     [](Dialog& d) {
         // The lower code is known and the range is in order, so only the unknown upper code can
         // be the reason for the refusal.
         d.medCdProdIni->setText(QStringLiteral("0102001"));
         d.medCdProdFin->setText(QStringLiteral("0999001"));
     },
     QStringLiteral("Código não cadastrado."), at(&Dialog::medCdProdIni)},
};

class ValidationRule : public FilterDialogTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(ValidationRule, RefusesWithItsMessageAndFocusAndSendsNothing) {
    const RuleCase& c = GetParam();
    Dialog& d = openValid();
    c.setup(d);
    // Announced before confirm(), because the message is raised while the confirmation runs.
    fw_.expectError(c.message);
    confirm();
    // A refused state must stop before the server call; the message alone would not prove that.
    EXPECT_EQ(calls_, 0) << "the request was sent";
    // The control is looked up in the same dialog after the refusal, and compared by pointer.
    EXPECT_EQ(d.focusWidget(), c.focus(d))
        << "focus on "
        << (d.focusWidget() ? d.focusWidget()->objectName().toStdString() : "nothing");
    EXPECT_TRUE(d.isVisible()) << "the dialog closed";
    EXPECT_FALSE(Cli_cmp07601::boModalResult);
}

// The case name becomes part of the test name, so it must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(Rules, ValidationRule, ::testing::ValuesIn(kRules),
                         [](const auto& info) { return std::string(info.param.name); });

// --- states that pass the rules and reach the server --------------------------------------

struct PassCase {
    // There is no message to give here: the only error a passing state may meet is the server
    // failure.
    const char* name;
    Setup setup;
};

void PrintTo(const PassCase& c, std::ostream* os) {
    *os << c.name;
}

const PassCase kPasses[] = {
    {"Defaults", [](Dialog&) {}},
    {"EqualAFDates",
     [](Dialog& d) {
         // Equal dates are the limit of the range rule: a single day is a valid range, though the
         // refusal's text asks for a smaller start date.
         type(d.depDtIniAF, "10/03/2026");
         type(d.depDtFinAF, "10/03/2026");
     }},
    {"EqualDeliveryDates",
     [](Dialog& d) {
         type(d.depEntrIni, "10/03/2026");
         type(d.depEntrFim, "10/03/2026");
     }},
    {"OnlyManual",
     [](Dialog& d) {
         // One AF type is enough to satisfy the type rule, and it need not be the automatic one.
         d.chbAutomatica->setChecked(false);
         d.chbManual->setChecked(true);
     }},
    {"ChosenSupplierList",
     [](Dialog& d) {
         d.rbtListaFornec->setChecked(true);
         d.stPesqFornecedor = QStringLiteral("_000000000000000000001_");
     }},
    {"EqualProducts",
     [](Dialog& d) {
         // Equal bounds are allowed and stand for a range of one product.
         d.medCdProdIni->setText(QStringLiteral("0102001"));
         d.medCdProdFin->setText(QStringLiteral("0102001"));
     }},
    // The approval screen's reload: the dialog is hidden and "Lista" without a choice passes.
    {"HiddenDialogWithEmptyLists",
     [](Dialog& d) {
         // With boFilCriado true, these settings would break the supplier, buyer, branch and AF
         // list rules. Clearing the flag is what lets all four empty lists through.
         d.rbtListaFornec->setChecked(true);
         d.rbtLComprador->setChecked(true);
         d.rbtLAF->setChecked(true);
         d.stPesqFiliDest.clear();
         Cli_cmp07601::boFilCriado = false;
     }},
};

class PassingState : public FilterDialogTest, public ::testing::WithParamInterface<PassCase> {};

// The answer is a failure, which ends the action after the call.
TEST_P(PassingState, ReachesTheServer) {
    Dialog& d = openValid();
    GetParam().setup(d);
    fw_.expectError(kServerDown);
    // The click handler is called directly. It returns false because of the announced server
    // failure, not because of a rule, which the call count below confirms.
    EXPECT_FALSE(af::runAction([&] { d.sbtConfirmaClick(); }));
    EXPECT_EQ(calls_, 1);
    EXPECT_EQ(method_, QStringLiteral("GetAprovaAF"));
}

INSTANTIATE_TEST_SUITE_P(Rules, PassingState, ::testing::ValuesIn(kPasses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilterDialogTest, ModeNLeavesOutTheAFListRule) {
    Dialog& d = openValid();
    d.rbtLAF->setChecked(true);
    // The state is the same in both calls, so the mode alone decides: "N" accepts "Lista" without
    // an AF, and "S" refuses it.
    EXPECT_TRUE(af::runAction([&] { d.Validacoes_FiltroAprovacao(QStringLiteral("N")); }));
    fw_.expectError(QStringLiteral("AF deve ser informada."));
    EXPECT_FALSE(af::runAction([&] { d.Validacoes_FiltroAprovacao(QStringLiteral("S")); }));
}

// --- the product range check on its own ----------------------------------------------------

TEST_F(FilterDialogTest, ProductCheckShowsTheNamesOfBothBounds) {
    Dialog& d = openValid();
    d.medCdProdIni->setText(QStringLiteral("0102001"));
    d.medCdProdFin->setText(QStringLiteral("0102002"));
    EXPECT_TRUE(af::runAction([&] {
        // The argument true demands the other bound as well, so both fields are filled before
        // either check runs.
        d.Vd_ProdIni(true);
        d.Vd_ProdFin(true);
    }));
    EXPECT_EQ(d.edtNmProdIni->text(), QStringLiteral("Arroz Tipo 1"));
    EXPECT_EQ(d.edtNmProdFin->text(), QStringLiteral("Feijão Carioca"));
}

TEST_F(FilterDialogTest, ProductCheckWithoutTheOtherBoundRequiredAcceptsOneBound) {
    Dialog& d = openValid();
    d.medCdProdIni->setText(QStringLiteral("0301001"));
    // With false an empty upper bound is accepted, and the name of the given product is still
    // looked up and shown.
    EXPECT_TRUE(af::runAction([&] { d.Vd_ProdIni(false); }));
    EXPECT_EQ(d.edtNmProdIni->text(), QStringLiteral("Óleo de Soja"));
    fw_.expectError(QStringLiteral("Produto Final deve ser informado."));
    // The same input fails once the other bound is required, so the argument is the only
    // difference.
    EXPECT_FALSE(af::runAction([&] { d.Vd_ProdIni(true); }));
}

TEST_F(FilterDialogTest, AFailedProductCheckHasSavedTheCriteriaAndSendsNothing) {
    Dialog& d = openValid();
    d.rbtAlterados->setChecked(true);
    // Both dates are needed: with one alone the rules would refuse the state before the criteria
    // are saved.
    type(d.depDtIniAF, "01/03/2026");
    type(d.depDtFinAF, "02/03/2026");
    // Only the lower bound is filled. That passes the twelve rules and fails in the product check,
    // which runs after the saving and before the request.
    d.medCdProdIni->setText(QStringLiteral("0102001"));
    fw_.expectError(QStringLiteral("Produto Final deve ser informado."));
    confirm();
    EXPECT_EQ(calls_, 0);
    EXPECT_TRUE(Cli_cmp07601::FiltroSalvo.boAlterados);
    // The one radio button sets both saved flags, boAlterados and boNaoTodosItens.
    EXPECT_TRUE(Cli_cmp07601::FiltroSalvo.boNaoTodosItens);
    // A typed date is saved with the time 00:00.
    EXPECT_EQ(Cli_cmp07601::FiltroSalvo.dtIniAF, QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    EXPECT_EQ(Cli_cmp07601::FiltroSalvo.FiliDest.stLista, QStringLiteral("_0001_"));
}

TEST_F(FilterDialogTest, AFailedRuleSavesNothing) {
    Dialog& d = openValid();
    d.rbtAlterados->setChecked(true);
    // The type rule is the last of the twelve, so this shows that saving waits until all of them
    // have passed.
    d.chbAutomatica->setChecked(false);
    fw_.expectError(QStringLiteral("Tipo da AF deve ser informado."));
    confirm();
    EXPECT_FALSE(Cli_cmp07601::FiltroSalvo.boAlterados);
    // openValid() put "_0001_" into the dialog's branch list, so an empty saved list shows that
    // nothing was copied over.
    EXPECT_TRUE(Cli_cmp07601::FiltroSalvo.FiliDest.stLista.isEmpty());
}

}  // namespace
}  // namespace filtertest
