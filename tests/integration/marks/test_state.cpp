// The command state of both pages: the eleven menu-item/button pairs, the pages, the copy
// command, the status line's date of change and the lookup button, after every change of
// state of the AF list and the item table.
#include "tests/integration/marks/MarksFixture.h"

#include "platform/framework/Guards.h"

#include <QAction>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>

namespace markstest {
namespace {

// Enabled states, in this order: include, change, delete, search, re-check, confirm,
// cancel, filter, approve, generate, resend; then page AF, page Produtos, copy.
using States = std::array<bool, 14>;

// Each test brings the form into a given situation with these helpers, has the form's own rules
// run, and reads the result back through states(). The helpers change shared form state, so a case
// must undo what the one before it left.
class CommandState : public MarksTest {
  protected:
    // The position in pairs is the index in States, 0 to 10; the last three are filled by hand. A
    // menu item and button that disagree are reported without ending the call, and the menu item's
    // state is the one returned.
    States states() {
        TfrmAprovaAF& f = s();
        const std::pair<QAction*, QToolButton*> pairs[] = {
            {f.mnuIncluir, f.sbtIncluir},
            {f.mnuAlterar, f.sbtAlterar},
            {f.mnuExcluir, f.sbtExcluir},
            {f.mnuProcurar, f.sbtProcurar},
            {f.mnuVerificar, f.sbtVerificar},
            {f.mnuConfirmar, f.sbtConfirmar},
            {f.mnuCancelar, f.sbtCancelar},
            {f.mnuFiltrar, f.sbtFiltro},
            {f.mnuAprovar, f.sbtAprovar},
            {f.mnuGerar, f.sbtGerar},
            {f.mnuReenviarEmail, f.sbtReenviarEmail}};
        States out{};
        int i = 0;
        for (auto [m, b] : pairs) {
            EXPECT_EQ(b->isEnabled(), m->isEnabled())
                << "pair " << i << " (" << m->objectName().toStdString() << ")";
            out[size_t(i++)] = m->isEnabled();
        }
        // Both tabs are looked up by their page widget, so moving a tab does not shift these two
        // entries.
        out[11] = f.pgcPadrao->isTabEnabled(f.pgcPadrao->indexOf(f.tshPadrao));
        out[12] = f.pgcPadrao->isTabEnabled(f.pgcPadrao->indexOf(f.tshProdutos));
        out[13] = f.sbtCopy->isEnabled();
        EXPECT_EQ(f.mnuCopy->isEnabled(), f.sbtCopy->isEnabled());
        return out;
    }
    // Marks by way of the grid's double click, as a user would. It sets boAPAF to true itself, so
    // a case that wants it false must assign it afterwards. A failed ASSERT leaves only this
    // helper, not the calling test.
    void markOneItem() {
        s().boAPAF = true;
        gotoItem(true);
        showProdutos();
        itemColumn(QStringLiteral("IDMARCADO2"));
        s().dbgItemAFDblClick();
        ASSERT_EQ(s().cdsAuxItAprovaGeral.RecordCount(), 1);
    }
    // Records the current item's AF key as changed without touching the item. The values go in by
    // position, so their order must match the fields of cdsAlterou. The callers run the state
    // rules afterwards.
    void pending() {
        s().cdsAlterou.AppendRecord({items().FieldByName(u"NRAUTOFORN").AsVariant(),
                                     items().FieldByName(u"CDFILDEST").AsVariant(),
                                     items().FieldByName(u"CDFILLANC").AsVariant()});
    }
};

// One digit per state, so a failed comparison prints both rows and the place of the differing
// digit is the index in States. The pending case, for example, reads 00000110000010.
std::string show(const States& st) {
    std::string out;
    for (bool b : st) out += b ? '1' : '0';
    return out;
}

TEST_F(CommandState, ItemPage) {
    struct Case {
        const char* name;
        bool mark, apaf = true, geaf = true, pend = false, edit = false, empty = false;
        //             inc chg del src chk cnf can flt apr gen rsd pAF pPr copy
        States expected;
    };
    // The AF's product group and integration come from the server: include follows them.
    const auto includeAllowed = [&] {
        // The order matters: a field is read only once its table is known to be open and to hold a
        // row.
        return s().cdsGrupProd.Active() && !s().cdsGrupProd.IsEmpty() &&
               s().cdsIntegraAF.Active() && !s().cdsIntegraAF.IsEmpty() &&
               !s().cdsIntegraAF.FieldByName(u"CDFILDEST").AsString().isEmpty();
    };
    gotoItem(true);
    // Taken once, on the item that every case returns to; only the browsing row uses it, as the
    // other rows expect include to be off.
    const bool inc = includeAllowed();
    // Rows differ from a neighbour in one condition where possible: without APAF only index 8
    // (approve) drops from the marked row, without GEAF only index 9 (generate). Pending, marked
    // and pending, and editing share one expectation: confirm, cancel and page Produtos.
    const Case cases[] = {
        {"browsing",
         false,
         true,
         true,
         false,
         false,
         false,
         {inc, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 1}},
        {"marked",
         true,
         true,
         true,
         false,
         false,
         false,
         {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1}},
        {"marked without APAF",
         true,
         false,
         true,
         false,
         false,
         false,
         {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1}},
        {"marked without GEAF",
         true,
         true,
         false,
         false,
         false,
         false,
         {0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1}},
        {"pending",
         false,
         true,
         true,
         true,
         false,
         false,
         {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}},
        {"marked and pending",
         true,
         true,
         true,
         true,
         false,
         false,
         {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}},
        {"editing",
         false,
         true,
         true,
         false,
         true,
         false,
         {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}},
        {"no items",
         false,
         true,
         true,
         false,
         false,
         true,
         {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks and pending AFs of the previous case go first; otherwise they would still decide
        // the states of this one.
        resetMarks();
        s().cdsAlterou.EmptyDataSet();
        showProdutos();
        gotoItem(true);
        ASSERT_FALSE(items().FieldByName(u"DSJUSTITMAF").AsString().isEmpty())
            << "demo changes carry a justification";
        if (c.mark) markOneItem();
        // Must follow markOneItem(), which turns boAPAF on; set earlier, the case without APAF
        // would be tested with it.
        s().boAPAF = c.apaf;
        s().boGEAF = c.geaf;
        if (c.pend) pending();
        if (c.edit) items().Edit();  // the item table's state change runs the rules
        if (c.empty) items().EmptyDataSet();
        // Run once more after all the setup, so that the states read below reflect the flags and
        // the pending row too.
        s().dtsItAprovaGeralStateChange();
        EXPECT_EQ(show(states()), show(c.expected));
        EXPECT_TRUE(s().lblDtAlteracao->isVisibleTo(&s()));
        const int just = Consiste::IndiceCol(*s().dbgItemAF, QStringLiteral("DSJUSTITMAF"));
        // The lookup button depends here on having rows at all: it is expected even while changes
        // are pending or the item is being edited.
        EXPECT_EQ(s().dbgItemAF->Columns(just).ButtonStyle == af::ColumnButton::Ellipsis, !c.empty);
        items().Cancel();
    }
    // Mode 3: no lookup button.
    resetMarks();
    setMode3(true);
    s().dtsItAprovaGeralStateChange();
    EXPECT_EQ(
        s().dbgItemAF->Columns(Consiste::IndiceCol(*s().dbgItemAF, QStringLiteral("DSJUSTITMAF")))
            .ButtonStyle,
        af::ColumnButton::None);
    setMode3(false);
}

// Copy is off in every row here, and an empty list also closes page Produtos, whereas an item page
// without items keeps both tabs open.
TEST_F(CommandState, AFPageAndPageChange) {
    struct Case {
        const char* name;
        bool mark, apaf = true, geaf = true, edit = false, empty = false;
        States expected;
    };
    const Case cases[] = {
        //                                          inc chg del src chk cnf can flt apr gen rsd pAF
        //                                          pPr copy
        {"browsing", false, true, true, false, false, {0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0}},
        {"marked", true, true, true, false, false, {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 0}},
        {"marked without APAF",
         true,
         false,
         true,
         false,
         false,
         {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 0}},
        {"marked, AF in edit",
         true,
         true,
         true,
         true,
         false,
         {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0}},
        {"empty list", false, true, true, false, true, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}},
    };
    // Resend is offered for an AF whose last dispatch failed and was not recorded.
    afs().First();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetMarks();
        if (c.mark) markOneItem();
        s().boAPAF = c.apaf;
        s().boGEAF = c.geaf;
        // Comes after the marking, which switches to page Produtos. The marked rows thus also show
        // that marks survive the change of page.
        showAF();
        if (c.edit) afs().Edit();
        if (c.empty) afs().EmptyDataSet();
        s().dtsPadraoStateChange();
        EXPECT_EQ(show(states()), show(c.expected));
        EXPECT_FALSE(s().lblDtAlteracao->isVisibleTo(&s()));
        afs().Cancel();
    }
}

TEST_F(CommandState, ResendOnlyOnPageAFForAFailedUnrecordedDispatch) {
    struct Case {
        const char* name;
        QString motivo, seq;
        bool produtos;
        bool expected;
    };
    // The first row meets all three conditions; each later row breaks exactly one of them: the
    // failure text, the missing dispatch number, or the page.
    const Case cases[] = {
        {"failed, not recorded", QStringLiteral("Falha SMTP"), {}, false, true},
        {"no failure", {}, {}, false, false},
        {"recorded", QStringLiteral("Falha SMTP"), QStringLiteral("7"), false, false},
        {"on page Produtos", QStringLiteral("Falha SMTP"), {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showAF();
        afs().Edit();
        afs().FieldByName(u"DSMOTIVOENVAFOR").setAsString(c.motivo);
        afs().FieldByName(u"NRSEQENVIOAFORN").setAsString(c.seq);
        afs().Post();
        // Going to page Produtos is itself a page change, which runs that page's rules; staying on
        // page AF needs the explicit call.
        if (c.produtos)
            showProdutos();
        else
            s().dtsPadraoStateChange();
        EXPECT_EQ(s().mnuReenviarEmail->isEnabled(), c.expected);
        EXPECT_EQ(s().sbtReenviarEmail->isEnabled(), c.expected);
    }
}

TEST_F(CommandState, PageChangeForgetsPendingAFsAndRefreshesThatPage) {
    gotoItem(true);
    showProdutos();
    pending();
    s().dtsItAprovaGeralStateChange();
    // Shows that the pending state was really in force; without it, the enabled filter after the
    // page change would prove nothing.
    EXPECT_FALSE(s().sbtFiltro->isEnabled());
    showAF();  // the page change empties cdsAlterou and runs the AF page's rules
    EXPECT_TRUE(s().cdsAlterou.IsEmpty());
    EXPECT_TRUE(s().sbtFiltro->isEnabled());
    EXPECT_FALSE(s().sbtConfirmar->isEnabled());
    // No rules are called by hand from here on, so an enabled change command shows that the page
    // change ran them.
    showProdutos();
    EXPECT_TRUE(s().sbtAlterar->isEnabled());
    EXPECT_TRUE(s().lblDtAlteracao->isVisibleTo(&s()));
}

}  // namespace
}  // namespace markstest
