// Item marks on page "Produtos": the double click (and Space) on the two mark columns, the
// title actions approve-all / withdraw-all / reject-all, keys and typing, no insertion.
#include "tests/integration/marks/MarksFixture.h"

#include "module/Units.h"
#include "platform/framework/Consiste.h"

#include <QApplication>
#include <QTest>

namespace markstest {
namespace {

// Drives the approval and rejection marks of items by double click, Space and title clicks, then
// checks that the item row, the two mark tables, the AF mark and the shared toggle boTodos agree.
// The table-driven tests reset the marks, optionally give the item a former mark, queue the
// answers for the rejection dialog, fire the action and compare. Approvals are looked up in
// cdsAuxItAprovaGeral by key, rejections in cdsAuxItAprovaGeral1 by key and justification. Answers
// must be queued before the action that opens the dialog. The last test leaves the marks aside and
// covers navigation keys, refused insertion and typed characters.
const QString S = QStringLiteral("S");
const QString N = QStringLiteral("N");
// At 24 characters it is below the 100 that a stored rejection text keeps, so the tests can
// compare it whole.
const QString kText = QStringLiteral("Preço acima do combinado");

// The mark the item carries before the tested double click. prepare() produces it with a real
// double click, so the mark tables are filled as well as the row.
enum class Before { None, Approved, Rejected };
enum class Col { Aprovado, Reprovado };

// The case tables fill this struct by position, so a field inserted in the middle shifts the
// values of every row behind it.
struct DblCase {
    const char* name;
    Col column;
    Before before;
    bool change = true;  // the item has a pending change
    bool apaf = true;
    bool mode3 = false;                     // the branch has its e-mail (demo data)
    // std::nullopt means the dialog is cancelled. A blank text means it is confirmed without a
    // usable reason; both must leave the item unmarked, yet each still counts as one dialog.
    std::optional<QString> dialog = kText;  // the rejection dialog's answer
    // expected
    ItemMarks after;
    QString afMark;
    bool inApproved, inRejected;
    int dialogs;
};

// Runs one double click per case: prepare() builds the starting state, the test clicks, and
// check() compares the outcome with the expected half of the case.
class ItemDoubleClick : public MarksTest {
  protected:
    // Brings the form to the point just before the tested click: clean marks, the right kind of
    // item current, its former mark set, and rights, mode, dialog answer and column as the case
    // asks. The steps depend on their order, because the former mark needs the normal rights.
    void prepare(const DblCase& c) {
        resetMarks();
        gotoItem(c.change);
        const QString k = key();
        showProdutos();
        if (c.before != Before::None) {
            answerDialogs({QStringLiteral("antes")});
            itemColumn(c.before == Before::Approved ? QStringLiteral("IDMARCADO2")
                                                    : QStringLiteral("IDMARCADO3"));
            s().dbgItemAFDblClick();
            ASSERT_EQ(key(), k);
        }
        // Set after the former mark was made, since without boAPAF a double click marks nothing
        // and the case would start from an unmarked item.
        s().boAPAF = c.apaf;
        setMode3(c.mode3);
        // Replaces the answer used for the former mark. The expected dialog count covers the
        // tested click alone: "withdraw rejection" expects 0 although its setup already went
        // through one dialog.
        answerDialogs({c.dialog});
        itemColumn(c.column == Col::Aprovado ? QStringLiteral("IDMARCADO2")
                                             : QStringLiteral("IDMARCADO3"));
    }
    // Compares every place where a mark shows: the item row, the AF mark and both mark tables.
    // Each table must hold exactly the key k or be empty, so a row left behind by a former mark
    // fails the case too.
    void check(const DblCase& c, const QString& k) {
        EXPECT_EQ(key(), k) << "the item stays current";
        EXPECT_EQ(items().State(), af::dsBrowse);
        EXPECT_EQ(current(), c.after);
        EXPECT_EQ(afMark(), c.afMark);
        EXPECT_EQ(marks(s().cdsAuxItAprovaGeral), c.inApproved ? QStringList{k} : QStringList{});
        const QString rpv = c.after.justRpv;
        // With the second argument true, marks() adds the justification, so an entry reads
        // key=text. A text shortened in the row but stored whole in the table, or the reverse, is
        // caught here.
        EXPECT_EQ(marks(s().cdsAuxItAprovaGeral1, true),
                  c.inRejected ? QStringList{k + QLatin1Char('=') + rpv} : QStringList{});
        EXPECT_EQ(dialogs_, c.dialogs);
        EXPECT_FALSE(s().boSemValidacao);
    }
};

// The rules in the table: an item without a change or a form without boAPAF takes no mark; a
// second double click on the same column withdraws; one on the other column replaces the former
// mark. A rejection empties the entry kind, withdrawing it gives "M", and approving a rejected
// item leaves the kind empty.
TEST_F(ItemDoubleClick, MarksAsTheColumnRightChangeAndFormerMarkSay) {
    gotoMixedAF();
    // Longer than the 100 characters a rejection keeps, so the last case expects long150.left(100)
    // in the row and in the mark table.
    const QString long150 = QString(150, QLatin1Char('x'));
    const DblCase cases[] = {
        {"approve",
         Col::Aprovado,
         Before::None,
         true,
         true,
         false,
         kText,
         {S, N, {}, QStringLiteral("A")},
         S,
         true,
         false,
         0},
        {"approve without change",
         Col::Aprovado,
         Before::None,
         false,
         true,
         false,
         kText,
         {N, N, {}, {}},
         N,
         false,
         false,
         0},
        {"approve without APAF",
         Col::Aprovado,
         Before::None,
         true,
         false,
         false,
         kText,
         {N, N, {}, QStringLiteral("A")},
         N,
         false,
         false,
         0},
        {"approve in mode 3",
         Col::Aprovado,
         Before::None,
         true,
         true,
         true,
         kText,
         {S, N, {}, QStringLiteral("A")},
         S,
         true,
         false,
         0},
        {"withdraw approval",
         Col::Aprovado,
         Before::Approved,
         true,
         true,
         false,
         kText,
         {N, N, {}, QStringLiteral("A")},
         N,
         false,
         false,
         0},
        {"approve a rejected item",
         Col::Aprovado,
         Before::Rejected,
         true,
         true,
         false,
         kText,
         {S, N, {}, {}},
         S,
         true,
         false,
         0},
        {"reject",
         Col::Reprovado,
         Before::None,
         true,
         true,
         false,
         kText,
         {N, S, kText, {}},
         S,
         false,
         true,
         1},
        {"reject, dialog cancelled",
         Col::Reprovado,
         Before::None,
         true,
         true,
         false,
         std::nullopt,
         {N, N, {}, QStringLiteral("A")},
         N,
         false,
         false,
         1},
        {"reject with blanks only",
         Col::Reprovado,
         Before::None,
         true,
         true,
         false,
         QStringLiteral("  \n "),
         {N, N, {}, QStringLiteral("A")},
         N,
         false,
         false,
         1},
        {"reject without change",
         Col::Reprovado,
         Before::None,
         false,
         true,
         false,
         kText,
         {N, N, {}, {}},
         N,
         false,
         false,
         0},
        {"reject without APAF",
         Col::Reprovado,
         Before::None,
         true,
         false,
         false,
         kText,
         {N, N, {}, QStringLiteral("A")},
         N,
         false,
         false,
         0},
        {"reject in mode 3",
         Col::Reprovado,
         Before::None,
         true,
         true,
         true,
         kText,
         {N, S, kText, {}},
         S,
         false,
         true,
         1},
        {"reject an approved item",
         Col::Reprovado,
         Before::Approved,
         true,
         true,
         false,
         kText,
         {N, S, kText, {}},
         S,
         false,
         true,
         1},
        {"withdraw rejection",
         Col::Reprovado,
         Before::Rejected,
         true,
         true,
         false,
         kText,
         {N, N, {}, QStringLiteral("M")},
         N,
         false,
         false,
         0},
        {"reject with 150 characters",
         Col::Reprovado,
         Before::None,
         true,
         true,
         false,
         long150,
         {N, S, long150.left(100), {}},
         S,
         false,
         true,
         1},
    };
    for (const DblCase& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c);
        // Taken after prepare() has chosen the item and before the click, so check() notices if
        // the click moved the table to another item.
        const QString k = key();
        // Through the mouse: the double click reaches the handler by the grid's event.
        doubleClickItemCell();
        check(c, k);
    }
}

// In the item grid Ctrl+Space is no select-all, unlike in the AF grid. Both key forms mark just
// the current item, and boTodos stays as it was, whichever value it had; the four combinations of
// toggle and modifier cover this.
TEST_F(ItemDoubleClick, SpaceWithOrWithoutCtrlActsAsTheDoubleClickAndKeepsTheToggle) {
    gotoMixedAF();
    showProdutos();
    for (const bool toggle : {false, true}) {
        for (const Qt::KeyboardModifiers mods :
             {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
            SCOPED_TRACE(testing::Message()
                         << "toggle " << toggle << " ctrl " << (mods != Qt::NoModifier));
            resetMarks();
            Cli_cmp07600::boTodos = toggle;
            gotoItem(true);
            itemColumn(QStringLiteral("IDMARCADO2"));
            QTest::keyClick(s().dbgItemAF, Qt::Key_Space, mods);
            EXPECT_EQ(current().aprovado, S);
            EXPECT_EQ(marks(s().cdsAuxItAprovaGeral), QStringList{key()});
            // The item is still approved here, so the next key press also shows a rejection
            // replacing an approval, with one dialog.
            answerDialogs({kText});
            itemColumn(QStringLiteral("IDMARCADO3"));
            QTest::keyClick(s().dbgItemAF, Qt::Key_Space, mods);
            EXPECT_EQ(current(), (ItemMarks{N, S, kText, {}}));
            EXPECT_EQ(dialogs_, 1);
            EXPECT_EQ(Cli_cmp07600::boTodos, toggle);
        }
    }
}

// The AF mark does not simply mirror the marks of the current AF: withdrawing the last mark of one
// AF leaves it selected as long as the mark table still holds an item of another.
TEST_F(ItemDoubleClick, WithdrawingKeepsTheAFMarkWhileAnotherAFHasMarks) {
    // An item of the first AF approved, then one of a later AF approved and withdrawn.
    afs().First();
    gotoItem(true);
    showProdutos();
    itemColumn(QStringLiteral("IDMARCADO2"));
    s().dbgItemAFDblClick();
    ASSERT_EQ(afMark(), S);
    for (afs().Next(); !afs().Eof(); afs().Next()) {
        bool any = false;
        for (items().First(); !items().Eof() && !any; items().Next()) any = itemHasChange();
        if (any) break;
    }
    // The search loop calls Next() once more after finding a changed item, so the table no longer
    // stands on it and has to be positioned again.
    gotoItem(true);
    s().dbgItemAFDblClick();
    EXPECT_EQ(afMark(), S);
    // Second double click on the same item and column: it takes back the approval made just
    // before, leaving the one row of the first AF in the mark table.
    s().dbgItemAFDblClick();
    EXPECT_EQ(current().aprovado, N);
    EXPECT_EQ(afMark(), S) << "a mark of another AF is left";
    EXPECT_EQ(s().cdsAuxItAprovaGeral.RecordCount(), 1);
}

// memos_ records what the memo held when the dialog opened. The test follows that starting text
// through a rejection, a withdrawal and a cancelled dialog, and then checks that a reload brings
// the stored text back to the item.
TEST_F(ItemDoubleClick, RejectionDialogStartsWithTheItemsPresentJustification) {
    gotoItem(true);
    showProdutos();
    itemColumn(QStringLiteral("IDMARCADO3"));
    answerDialogs({kText});
    s().dbgItemAFDblClick();
    ASSERT_EQ(memos_, QStringList{QString()});
    // Withdrawn, the text goes; an approval in between keeps nothing either.
    s().dbgItemAFDblClick();
    // The list of recorded memos starts afresh with the new answers, so the single empty entry
    // expected below belongs to this dialog and not to the first one.
    answerDialogs({std::nullopt});
    s().dbgItemAFDblClick();
    EXPECT_EQ(memos_, QStringList{QString()});
    // A text restored from the mark table (AF left and shown again) is offered again.
    answerDialogs({kText});
    s().dbgItemAFDblClick();
    ASSERT_EQ(current().reprovado, S);
    const QString k = key();
    // Calling the AF table's scroll handler directly reloads the items without moving to another
    // AF. The loop then finds the same item by its key, as its position after a reload is not
    // relied on.
    s().cdsAprovaAfterScroll();
    for (items().First(); !items().Eof() && key() != k; items().Next()) {
    }
    ASSERT_EQ(current().justRpv, kText);
    itemColumn(QStringLiteral("IDMARCADO2"));
    s().dbgItemAFDblClick();  // approve: the rejection and its text go
    // The reload showed the item as the server sent it: its entry kind is back.
    EXPECT_EQ(current(), (ItemMarks{S, N, {}, QStringLiteral("A")}));
}

// --- title actions ---------------------------------------------------------------------------

struct TitleCase {
    const char* name;
    QString field;
    bool toggle;  // boTodos before the click
    bool apaf = true;
    bool marksFirst = false;  // every item approved (Aprovado) or rejected (Reprovado) first
    // One answer per dialog, in order, the last one being reused: the case that cancels every
    // dialog lists a single std::nullopt and still expects one dialog for each item.
    std::vector<std::optional<QString>> answers{kText};
    // expected: items per state, dialogs, toggle after
    int approvedChanged, approvedUnchanged, rejectedChanged, rejectedUnchanged;
    int dialogs;
};

class ItemTitle : public MarksTest {};

// Approving takes the changed items alone, rejecting takes all. With 3 changed and 2 unchanged
// items, "approve all" marks 3, while "reject all" marks 5 with one dialog, whose text serves
// every item. If the first dialog is cancelled, that item is skipped and the next one asks again:
// 4 rejected, 2 dialogs. If all are cancelled, 5 dialogs and no mark. Missing boAPAF stops the
// rejection but not the approval.
TEST_F(ItemTitle, ApprovesWithdrawsOrRejectsTheWholeAF) {
    gotoMixedAF();
    showProdutos();
    int changed = 0, unchanged = 0;
    // Counted from the loaded AF, so the expected numbers in the table follow the data instead of
    // being fixed.
    for (items().First(); !items().Eof(); items().Next()) (itemHasChange() ? changed : unchanged)++;
    const int all = changed + unchanged;
    const QString A = QStringLiteral("IDMARCADO2"), R = QStringLiteral("IDMARCADO3");
    const TitleCase cases[] = {
        {"approve all", A, false, true, false, {kText}, changed, 0, 0, 0, 0},
        {"approve all without APAF", A, false, false, false, {kText}, changed, 0, 0, 0, 0},
        {"withdraw all approvals", A, true, true, true, {kText}, 0, 0, 0, 0, 0},
        {"reject all", R, false, true, false, {kText}, 0, 0, changed, unchanged, 1},
        {"reject all, first dialog cancelled",
         R,
         false,
         true,
         false,
         {std::nullopt, kText},
         0,
         0,
         -1,
         -1,
         2},
        {"reject all, every dialog cancelled",
         R,
         false,
         true,
         false,
         {std::nullopt},
         0,
         0,
         0,
         0,
         all},
        {"reject all without APAF", R, false, false, false, {kText}, 0, 0, 0, 0, 0},
        {"withdraw all rejections", R, true, true, true, {kText}, 0, 0, 0, 0, 0},
        {"another column", QStringLiteral("NMPRODUTO"), false, true, false, {kText}, 0, 0, 0, 0, 0},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetMarks();
        if (c.marksFirst) {
            answerDialogs({QStringLiteral("antes")});
            // With the toggle off the title click marks, which is what this setup needs; with it
            // on, the click would withdraw. The toggle is then set again for the tested click.
            Cli_cmp07600::boTodos = false;
            clickItemTitle(c.field);
        }
        Cli_cmp07600::boTodos = c.toggle;
        s().boAPAF = c.apaf;
        answerDialogs(c.answers);
        clickItemTitle(c.field);

        int ac = 0, au = 0, rc = 0, ru = 0;
        QStringList approvedKeys, rejectedKeys;
        for (items().First(); !items().Eof(); items().Next()) {
            const ItemMarks m = current();
            // The comma operator keeps both parts under the if: the count by kind and the key
            // collected for the comparison with the mark table.
            if (m.aprovado == S) (itemHasChange() ? ac : au)++, approvedKeys << key();
            if (m.reprovado == S) {
                (itemHasChange() ? rc : ru)++;
                rejectedKeys << key() + QLatin1Char('=') + m.justRpv;
                EXPECT_EQ(m.justRpv, kText);
            }
            EXPECT_FALSE(m.aprovado == S && m.reprovado == S) << "approved and rejected at once";
        }
        EXPECT_EQ(ac, c.approvedChanged);
        EXPECT_EQ(au, c.approvedUnchanged);
        // A negative value marks the case where one item is skipped. Whether that item has a
        // change depends on the data, so just the sum of both counts is checked.
        if (c.rejectedChanged >= 0) {
            EXPECT_EQ(rc, c.rejectedChanged);
            EXPECT_EQ(ru, c.rejectedUnchanged);
        } else {
            EXPECT_EQ(rc + ru, all - 1) << "the item whose dialog was cancelled is left as it was";
        }
        approvedKeys.sort();
        rejectedKeys.sort();
        EXPECT_EQ(marks(s().cdsAuxItAprovaGeral), approvedKeys);
        EXPECT_EQ(marks(s().cdsAuxItAprovaGeral1, true), rejectedKeys);
        EXPECT_EQ(afMark(), approvedKeys.isEmpty() && rejectedKeys.isEmpty() ? N : S);
        EXPECT_EQ(dialogs_, c.dialogs);
        EXPECT_EQ(Cli_cmp07600::boTodos, !c.toggle) << "every title click inverts the toggle";
        EXPECT_EQ(items().RecNo(), all) << "the item table stands on its last item";
        EXPECT_FALSE(s().boSemValidacao);
    }
}

// With no items the click returns before flipping the toggle, even on a column where it would
// otherwise do nothing else. The cursor depth of 0 shows that no wait cursor is left on.
TEST_F(ItemTitle, AnEmptyItemListDoesNothingAndKeepsTheToggle) {
    showProdutos();
    items().EmptyDataSet();
    answerDialogs({kText});
    for (const char* f : {"IDMARCADO2", "IDMARCADO3", "NMPRODUTO"}) {
        SCOPED_TRACE(f);
        clickItemTitle(QString::fromLatin1(f));
        EXPECT_FALSE(Cli_cmp07600::boTodos);
        EXPECT_EQ(dialogs_, 0);
        EXPECT_EQ(fw_.cursorDepth(), 0);
    }
}

// --- keys and typing -------------------------------------------------------------------------

TEST_F(ItemTitle, KeysSwallowedOrMovingAndTypingFilters) {
    gotoMixedAF();
    showProdutos();
    s().dbgItemAF->setFocus();
    const int count = items().RecordCount();
    // Down is pressed on the last row because that is where a data grid would append a new one.
    items().Last();
    // Down on the last item adds no row; Ctrl+Delete deletes none.
    QTest::keyClick(s().dbgItemAF, Qt::Key_Down);
    EXPECT_EQ(items().RecordCount(), count);
    EXPECT_EQ(items().State(), af::dsBrowse);
    QTest::keyClick(s().dbgItemAF, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(items().RecordCount(), count);
    // Shift+Tab moves to the previous item, on a mark column as on any other.
    for (const char* f : {"IDMARCADO2", "NMPRODUTO"}) {
        itemColumn(QString::fromLatin1(f));
        // The loop starts on the last item and goes up one row per column, so the AF needs at
        // least three items for both moves to be possible.
        const int at = items().RecNo();
        QTest::keyClick(s().dbgItemAF, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(items().RecNo(), at - 1) << f;
    }
    // Inserting is refused silently.
    EXPECT_THROW(items().Append(), af::EAbort);
    EXPECT_EQ(items().RecordCount(), count);

    struct Typed {
        const char* field;
        char ch;
        bool edits;
    };  // edits: the cell editor opens
    // The date cell lets digits and '-' open the editor but not letters or '/'. The quantity cell
    // refuses signs and the exponent letter, and the justification cell takes text.
    const Typed typed[] = {
        {"DTNOVAENTRAF", 'a', false}, {"DTNOVAENTRAF", '5', true},  {"DTNOVAENTRAF", '-', true},
        {"DTNOVAENTRAF", '/', false}, {"QTNOVAPROGAF", '-', false}, {"QTNOVAPROGAF", 'e', false},
        {"QTNOVAPROGAF", 'E', false}, {"QTNOVAPROGAF", '+', false}, {"QTNOVAPROGAF", '7', true},
        {"DSJUSTITMAF", 'x', true},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(testing::Message() << t.field << " '" << t.ch << "'");
        // The case before leaves the item in edit, so this returns it to browse; otherwise the
        // dsEdit check below would pass without the typed key having done anything.
        items().Cancel();
        items().First();
        itemColumn(QString::fromLatin1(t.field));
        s().dbgItemAF->setFocus();
        const QString before = items().FieldByName(QString::fromLatin1(t.field)).Text();
        QTest::keyClick(s().dbgItemAF, t.ch);
        // Qt returns the open cell editor as the index widget of the current cell, and null when
        // no editor is open.
        QWidget* editor = s().dbgItemAF->indexWidget(s().dbgItemAF->currentIndex());
        const bool editorOpen = editor != nullptr;
        EXPECT_EQ(editorOpen, t.edits);
        // Any character but Tab in these cells puts the item in edit, also one dropped.
        EXPECT_EQ(items().State(), af::dsEdit);
        // Escape closes the editor without committing, so the comparison that follows also shows
        // that an abandoned entry leaves the field alone.
        if (editorOpen) QTest::keyClick(editor, Qt::Key_Escape);
        EXPECT_EQ(items().FieldByName(QString::fromLatin1(t.field)).Text(), before)
            << "nothing typed was stored";
    }
    items().Cancel();
    // Space in the "Entrega" cell is swallowed: no editing starts.
    itemColumn(QStringLiteral("DTNOVAENTRAF"));
    QTest::keyClick(s().dbgItemAF, Qt::Key_Space);
    EXPECT_EQ(s().dbgItemAF->indexWidget(s().dbgItemAF->currentIndex()), nullptr);
    EXPECT_EQ(items().State(), af::dsBrowse);
}

}  // namespace
}  // namespace markstest
