// AF marks on page "AF": the toggle of one AF (double click, Space), select-all and clear-all
// by the mark column's title and by Ctrl+Space, the shared toggle, mode 3.
#include "tests/integration/marks/MarksFixture.h"

#include "module/Units.h"
#include "platform/framework/Action.h"

#include <QAction>
#include <QTest>
#include <QToolButton>

namespace markstest {
namespace {

const QString S = QStringLiteral("S");
const QString N = QStringLiteral("N");

class AFMarks : public MarksTest {
  protected:
    // Keys of the current AF's items approved in the item table.
    QStringList approvedItems() {
        QStringList out;
        for (items().First(); !items().Eof(); items().Next())
            if (items().FieldByName(u"IDMARCADO2").AsString() == S) out << key();
        out.sort();
        return out;
    }
    QStringList allItems() {
        QStringList out;
        for (items().First(); !items().Eof(); items().Next()) out << key();
        out.sort();
        return out;
    }
    void doubleClickAF() {
        af::TDBGrid& g = *s().dbgPadrao;
        if (g.isColumnHidden(g.SelectedIndex())) {
            // The shipped layout hides the mark column, so no cell of it can be clicked: the
            // grid's double-click event as a layout showing the column would raise it.
            af::runAction([&] { s().dbgPadraoDblClick(); });
            return;
        }
        const QRect r = g.visualRect(g.model()->index(afs().RecNo() - 1, g.SelectedIndex()));
        ASSERT_TRUE(r.isValid());
        QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, r.center());
    }
};

TEST_F(AFMarks, SelectingFlipsTheApprovalOfEachItem) {
    gotoMixedAF();
    const QStringList all = allItems();
    ASSERT_GE(all.size(), 3);
    // Approve the first item by hand and reject the second.
    showProdutos();
    items().First();
    const QString first = key();
    itemColumn(QStringLiteral("IDMARCADO2"));
    if (!itemHasChange()) gotoItem(true);
    const QString approvedByHand = key();
    s().dbgItemAFDblClick();
    items().First();
    while (!items().Eof() && (key() == approvedByHand || !itemHasChange())) items().Next();
    const QString rejectedByHand = key();
    answerDialogs({QStringLiteral("Fora do prazo")});
    itemColumn(QStringLiteral("IDMARCADO3"));
    s().dbgItemAFDblClick();
    ASSERT_EQ(marks(s().cdsAuxItAprovaGeral1), QStringList{rejectedByHand});
    Q_UNUSED(first);
    // Marking items selected the AF; unselected again, its items stay partly marked.
    ASSERT_EQ(afMark(), S);
    afs().Edit();
    afs().FieldByName(u"IDMARCADO").setAsString(N);
    afs().Post();

    showAF();
    afColumn(QStringLiteral("IDMARCADO"));
    const struct {
        const char* name;
        QString mark;
        QStringList approved;
        bool rejectedLeft;
    } steps[] = {
        // Selecting: every item not approved before is approved now (the rejected one too,
        // whose rejection row goes); the one approved by hand is unapproved.
        {"select", S,
         [&] {
             QStringList l = all;
             l.removeAll(approvedByHand);
             return l;
         }(),
         false},
        {"unselect", N, {}, false},
        {"select again", S, all, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        doubleClickAF();
        EXPECT_EQ(afMark(), step.mark);
        EXPECT_EQ(approvedItems(), step.approved);
        EXPECT_EQ(marks(s().cdsAuxItAprovaGeral), step.approved);
        EXPECT_EQ(marks(s().cdsAuxItAprovaGeral1).isEmpty(), !step.rejectedLeft);
        EXPECT_EQ(afs().State(), af::dsBrowse);
        EXPECT_EQ(items().State(), af::dsBrowse);
        EXPECT_FALSE(s().boSemValidacao);
    }
}

TEST_F(AFMarks, DoubleClickAndSpaceOnlyOnTheMarkColumnAndNotInMode3) {
    struct Case {
        const char* name;
        bool mode3;
        const char* column;
        bool space;
        QString mark;
    };
    const Case cases[] = {
        {"double click", false, "IDMARCADO", false, S},
        {"space", false, "IDMARCADO", true, S},
        {"other column", false, "NRAUTOFORN", false, N},
        {"space on other column", false, "NRAUTOFORN", true, N},
        {"mode 3", true, "IDMARCADO", false, N},
        {"space in mode 3", true, "IDMARCADO", true, N},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetMarks();
        setMode3(c.mode3);
        showAF();
        afColumn(QString::fromLatin1(c.column));
        if (c.space) {
            s().dbgPadrao->setFocus();
            QTest::keyClick(s().dbgPadrao, Qt::Key_Space);
        } else {
            doubleClickAF();
        }
        EXPECT_EQ(afMark(), c.mark);
        EXPECT_EQ(s().cdsAuxItAprovaGeral.RecordCount(), c.mark == S ? items().RecordCount() : 0);
        setMode3(false);
    }
}

TEST_F(AFMarks, SelectAllAndClearAllByTitleAndCtrlSpaceWithTheSharedToggle) {
    const int afCount = afs().RecordCount();
    struct Step {
        const char* name;
        bool ctrlSpace;
        const char* column;
        bool mode3;
        bool toggleAfter;
        bool allSelected;
    };
    const Step steps[] = {
        {"title: select all", false, "IDMARCADO", false, true, true},
        {"title: clear all", false, "IDMARCADO", false, false, false},
        {"ctrl+space: select all", true, nullptr, false, true, true},
        {"title of another column flips only the toggle", false, "NMRAZSOCFORN", false, false,
         true},
        {"ctrl+space now selects again (nothing to clear first)", true, nullptr, false, true, true},
        {"ctrl+space clears", true, nullptr, false, false, false},
        {"mode 3: nothing, toggle kept", false, "IDMARCADO", true, false, false},
    };
    int totalItems = -1;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        setMode3(st.mode3);
        showAF();
        afColumn(QStringLiteral("NRAUTOFORN"));  // Ctrl+Space acts from any column
        if (st.ctrlSpace) {
            s().dbgPadrao->setFocus();
            QTest::keyClick(s().dbgPadrao, Qt::Key_Space, Qt::ControlModifier);
        } else {
            clickAFTitle(QString::fromLatin1(st.column));
        }
        setMode3(false);
        EXPECT_EQ(Cli_cmp07600::boTodos, st.toggleAfter);
        if (!st.mode3 && st.column &&
            QString::fromLatin1(st.column) == QLatin1String("NMRAZSOCFORN"))
            continue;
        if (!st.mode3) {
            EXPECT_EQ(afs().RecNo(), afCount) << "the list stands on its last AF";
        }
        int selected = 0, itemsSeen = 0;
        {
            af::ControlsGuard frozen(afs());
            for (afs().First(); !afs().Eof(); afs().Next()) {
                if (afMark() == S) ++selected;
                for (items().First(); !items().Eof(); items().Next()) {
                    ++itemsSeen;
                    EXPECT_EQ(items().FieldByName(u"IDMARCADO2").AsString(),
                              st.allSelected ? S : N);
                }
            }
        }
        if (totalItems < 0) totalItems = itemsSeen;
        EXPECT_EQ(selected, st.allSelected ? afCount : 0);
        EXPECT_EQ(s().cdsAuxItAprovaGeral.RecordCount(), st.allSelected ? totalItems : 0);
        EXPECT_EQ(s().cdsAuxItAprovaGeral1.RecordCount(), 0);
        EXPECT_EQ(s().sbtAprovar->isEnabled(), st.allSelected) << "approve follows the marks";
        EXPECT_EQ(s().mnuAprovar->isEnabled(), s().sbtAprovar->isEnabled());
    }
}

TEST_F(AFMarks, TheItemGridsTitleClickChangesTheMeaningOfTheNextAFTitleClick) {
    showProdutos();
    clickItemTitle(QStringLiteral("NMPRODUTO"));  // only flips the shared toggle
    ASSERT_TRUE(Cli_cmp07600::boTodos);
    showAF();
    clickAFTitle(QStringLiteral("IDMARCADO"));  // now a clear-all: nothing selected
    EXPECT_FALSE(Cli_cmp07600::boTodos);
    EXPECT_EQ(afMark(), N);
    EXPECT_EQ(s().cdsAuxItAprovaGeral.RecordCount(), 0);
}

}  // namespace
}  // namespace markstest

namespace markstest {
namespace {

// The shipped layout: the mark column is hidden, the grid never stands on it, so Space marks
// nothing; Ctrl+Space still selects every AF.
TEST_F(AFMarks, TheMarkColumnIsHiddenAndCtrlSpaceStillSelectsAll) {
    af::TDBGrid& g = *s().dbgPadrao;
    const int mark = Consiste::IndiceCol(g, QStringLiteral("IDMARCADO"));
    ASSERT_GE(mark, 0);
    EXPECT_TRUE(g.isColumnHidden(mark));
    EXPECT_FALSE(g.Columns(mark).Visible);
    showAF();
    EXPECT_NE(g.SelectedIndex(), mark) << "the grid opened on its hidden mark column";
    EXPECT_FALSE(g.isColumnHidden(g.SelectedIndex()));
    g.setFocus();
    QTest::keyClick(&g, Qt::Key_Space);
    EXPECT_EQ(afMark(), N) << "Space marked an AF through the hidden column";
    EXPECT_EQ(s().cdsAuxItAprovaGeral.RecordCount(), 0);
    QTest::keyClick(&g, Qt::Key_Space, Qt::ControlModifier);
    int selected = 0;
    for (afs().First(); !afs().Eof(); afs().Next()) selected += afMark() == S ? 1 : 0;
    EXPECT_EQ(selected, afs().RecordCount());
    EXPECT_TRUE(Cli_cmp07600::boTodos);
}

}  // namespace
}  // namespace markstest

namespace markstest {
namespace {

// On the mark column Ctrl+Space is the select-all only: taken also as Space, it would toggle
// the AF the select-all ends on (the last) back to unselected.
TEST_F(AFMarks, CtrlSpaceOnTheMarkColumnLeavesTheLastAFSelected) {
    showAF();
    afColumn(QStringLiteral("IDMARCADO"));
    s().dbgPadrao->setFocus();
    QTest::keyClick(s().dbgPadrao, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_EQ(afs().RecNo(), afs().RecordCount());
    EXPECT_EQ(afMark(), S);
    for (items().First(); !items().Eof(); items().Next())
        EXPECT_EQ(items().FieldByName(u"IDMARCADO2").AsString(), S) << key().toStdString();
}

}  // namespace
}  // namespace markstest
