// The pickers driven from the keyboard as an operator would: type-to-search on the sorted
// column, Space / Insert / Ctrl+A marking, Enter and Escape, keys already chosen shown
// marked, the dialog centred on its owner with the first row current.
#include "host/PickerDialog.h"
#include "host/QtFramework.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/Field.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Arms an action for a dialog that is not open yet. pickRow and pickRows hold the caller until the
// dialog ends, so this has to be called before them; the zero-interval timer then fires inside the
// dialog's own event loop and looks at the active modal widget until it is a PickerDialog. A modal
// widget of another class is passed over and the polling goes on.
void onNextModal(std::function<void(afhost::PickerDialog*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* dlg = qobject_cast<afhost::PickerDialog*>(QApplication::activeModalWidget())) {
            // Stopped before act runs: the keys sent by act can process events, and a timer still
            // running could call act a second time on the same dialog.
            timer->stop();
            // Deleted later, not here: the running lambda belongs to this timer's connection, and
            // destroying the timer now would destroy the lambda and its copy of act in mid-call.
            timer->deleteLater();
            act(dlg);
        }
    });
    timer->start();
}

// Suppliers in the order of their registration number (the sorted column), not of their names.
struct Suppliers {
    // The registration numbers rise from row to row while the names do not (Zeta, Alfa, Beta...),
    // so a typed digit lands on the expected row only if the search uses the second column. Two
    // numbers share the first digit, 33... (F3) and 34... (F4), which lets the tests tell a
    // one-digit prefix from a two-digit one.
    Suppliers() {
        ds.addField(QStringLiteral("NMRAZSOCFORN"), af::FieldType::Text, 40)
            .setDisplayLabel(QStringLiteral("Razão Social"));
        ds.addField(QStringLiteral("NRINSJURFORN"), af::FieldType::Text, 20)
            .setDisplayLabel(QStringLiteral("Inscrição"));
        // The key column is hidden, yet it is the one pickRows is asked to return, so the keys
        // must come from the data set and not from the displayed columns.
        ds.addField(QStringLiteral("CDFORNECED"), af::FieldType::Text, 21).setVisible(false);
        ds.CreateDataSet();
        const char* rows[][3] = {{"Zeta Carnes", "11111111000100", "F1"},
                                 {"Alfa Alimentos", "22222222000100", "F2"},
                                 {"Beta Bebidas", "33333333000100", "F3"},
                                 {"Omega Grãos", "34444444000100", "F4"},
                                 {"Gama Laticínios", "45555555000100", "F5"}};
        for (const auto& r : rows)
            ds.AppendRecord(
                {QString::fromUtf8(r[0]), QString::fromLatin1(r[1]), QString::fromLatin1(r[2])});
        // Puts the data set back on F1, so that each test starts from a known record.
        ds.First();
    }
    af::ClientDataSet ds;
};

// Installs a framework as the global one for as long as the object lives. The owner is declared
// before fw, so it is built first and destroyed last, and the pointer given to setMainWindow stays
// valid. The destructor body runs before the members go, so the global pointer is cleared while fw
// still exists.
struct Fw {
    Fw() : fw(afhost::HostSettings{}) {
        // The centre falls near (600, 430), well away from the origin, so a dialog left at the top
        // left corner cannot pass for a centred one.
        owner.setGeometry(100, 80, 1000, 700);
        owner.show();
        fw.setMainWindow(&owner, nullptr);
        af::Framework::install(&fw);
    }
    ~Fw() { af::Framework::install(nullptr); }
    QWidget owner;
    afhost::QtFramework fw;
};

using Keys = std::function<void(QWidget* view)>;
void key(QWidget* v, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::keyClick(v, k, m);
}

// Each case runs on a new framework and data set. The key list goes both ways through pickRows:
// the keys chosen before go in, the marked ones come out in row order, whatever order they went in
// (F5, F2 returns F2, F5). A cancel must leave the list as it was.
TEST(PickerKeyboard, SeveralRowsMarkedAndConfirmedFromTheKeyboard) {
    struct Case {
        const char* name;
        QStringList before;
        Keys keys;
        std::optional<QStringList> result;  // nullopt: cancelled
    };
    const Case cases[] = {
        {"type the start of the sorted column, Space, Enter",
         {},
         [](QWidget* v) {
             // The digits add up to one prefix: "3" stops on F3 (33...), then "34" moves on to F4.
             QTest::keyClicks(v, QStringLiteral("34"));
             key(v, Qt::Key_Space);
             key(v, Qt::Key_Return);
         },
         QStringList{"F4"}},
        {"one digit stops on the first match",
         {},
         [](QWidget* v) {
             QTest::keyClicks(v, QStringLiteral("3"));
             key(v, Qt::Key_Space);
             key(v, Qt::Key_Enter);
         },
         QStringList{"F3"}},
        {"Insert marks and moves down",
         {},
         [](QWidget* v) {
             // The first Insert marks F1 and moves to F2, the second marks F2 and moves to F3.
             // Enter then returns the marks alone, so the current row F3 is not in the result.
             key(v, Qt::Key_Insert);
             key(v, Qt::Key_Insert);
             key(v, Qt::Key_Return);
         },
         QStringList{"F1", "F2"}},
        {"Space twice unmarks",
         {},
         [](QWidget* v) {
             // Space toggles, so F1 is marked and unmarked again. Enter with no marks still counts
             // as a confirmation: pickRows returns true with an empty list and does not fall back
             // to the current row.
             key(v, Qt::Key_Space);
             key(v, Qt::Key_Space);
             key(v, Qt::Key_Return);
         },
         QStringList{}},
        {"Ctrl+A marks all",
         {},
         [](QWidget* v) {
             key(v, Qt::Key_A, Qt::ControlModifier);
             key(v, Qt::Key_Return);
         },
         QStringList{"F1", "F2", "F3", "F4", "F5"}},
        {"Ctrl+A again unmarks all",
         {QStringLiteral("F2")},
         [](QWidget* v) {
             // With just F2 marked, the first Ctrl+A marks the remaining rows as well; the second
             // finds all of them marked and clears them, F2 included.
             key(v, Qt::Key_A, Qt::ControlModifier);
             key(v, Qt::Key_A, Qt::ControlModifier);
             key(v, Qt::Key_Return);
         },
         QStringList{}},
        {"keys already chosen come marked",
         {QStringLiteral("F5"), QStringLiteral("F2")},
         [](QWidget* v) { key(v, Qt::Key_Return); },
         QStringList{"F2", "F5"}},
        {"a mark added to those chosen",
         {QStringLiteral("F5")},
         [](QWidget* v) {
             // Typing moves to F2 and leaves the mark on F5 alone. F2 is marked later but comes
             // first in the result, as its row does.
             QTest::keyClicks(v, QStringLiteral("2"));
             key(v, Qt::Key_Space);
             key(v, Qt::Key_Return);
         },
         QStringList{"F2", "F5"}},
        {"Escape cancels",
         {QStringLiteral("F1")},
         [](QWidget* v) {
             // Gives the dialog some work to throw away: after Escape the caller must still hold
             // exactly F1.
             key(v, Qt::Key_Insert);
             key(v, Qt::Key_Escape);
         },
         std::nullopt},
        {"nothing found keeps the current row",
         {},
         [](QWidget* v) {
             // No number starts with 9, so the current row stays the first one and the Space that
             // follows marks F1.
             QTest::keyClicks(v, QStringLiteral("9"));
             key(v, Qt::Key_Space);
             key(v, Qt::Key_Return);
         },
         QStringList{"F1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fw f;
        Suppliers s;
        // Neither a valid row nor the -1 Qt uses for no row, so the check for 0 below also fails
        // when the dialog was not shown and the action did not run.
        int firstRow = -2;
        QPoint offCentre;
        // The captures by reference are valid because pickRows returns only after the dialog has
        // ended. Row and position are read before the keys are sent, since those move the row and
        // close the dialog.
        onNextModal([&](afhost::PickerDialog* dlg) {
            firstRow = dlg->currentRow();
            offCentre = dlg->frameGeometry().center() - f.owner.frameGeometry().center();
            c.keys(dlg->view());
        });
        // A copy, because pickRows writes its result into the list; c.before stays intact for the
        // comparison after a cancel.
        QStringList keys = c.before;
        const bool ok =
            f.fw.pickRows(s.ds, QStringLiteral("CDFORNECED"), QStringLiteral("Fornecedor"), keys);
        EXPECT_EQ(firstRow, 0) << "the first row is current on opening";
        // Centres are whole pixels, so halving odd widths and heights can shift them slightly; up
        // to 4 pixels, across and down together, are accepted.
        EXPECT_LE(offCentre.manhattanLength(), 4) << "not centred on the owner";
        if (c.result) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(keys, *c.result);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(keys, c.before) << "a cancel changed the keys";
        }
    }
}

// With a single choice the result is the data set's position: a confirmed pick moves it to the
// chosen record, a cancelled one leaves it where it was.
TEST(PickerKeyboard, OneRowPickedByTypingAndEnter) {
    Fw f;
    Suppliers s;
    // Moves the data set to F5, so the check inside the dialog shows that it opens on its first
    // row and not on the data set's current record.
    s.ds.Last();
    onNextModal([](afhost::PickerDialog* dlg) {
        EXPECT_EQ(dlg->currentRow(), 0);
        QTest::keyClicks(dlg->view(), QStringLiteral("22"));
        EXPECT_EQ(dlg->typedPrefix(), QStringLiteral("22"));
        key(dlg->view(), Qt::Key_Return);
    });
    ASSERT_TRUE(f.fw.pickRow(s.ds, QStringLiteral("Fornecedor"), {}));
    EXPECT_EQ(s.ds.FieldByName(u"CDFORNECED").AsString(), QStringLiteral("F2"));

    // The data set stands on F2 from the pick above, so a cancel that moved it would show in the
    // last check.
    onNextModal([](afhost::PickerDialog* dlg) { key(dlg->view(), Qt::Key_Escape); });
    EXPECT_FALSE(f.fw.pickRow(s.ds, QStringLiteral("Fornecedor"), {}));
    EXPECT_EQ(s.ds.FieldByName(u"CDFORNECED").AsString(), QStringLiteral("F2"));
}

// A picker as wide as its columns need: the last one ("Inscrição" of the suppliers) shows
// its title and values whole, not cut at the dialog's default width.
TEST(PickerDialog, EveryColumnShowsWhole) {
    afhost::PickerTable table{
        {QStringLiteral("Código"), QStringLiteral("Razão Social"), QStringLiteral("Nome Fantasia"),
         QStringLiteral("CNPJ"), QStringLiteral("Inscrição")},
        {}};
    for (int i = 0; i < 5; ++i)
        table.rows << QStringList{QStringLiteral("F%1").arg(i),
                                  QStringLiteral("Distribuidora do Sul Alimentos %1 Ltda.").arg(i),
                                  QStringLiteral("Sul %1").arg(i),
                                  QStringLiteral("12.345.678/0001-9%1").arg(i),
                                  QStringLiteral("123.456.789.11%1").arg(i)};
    // Shown without a modal loop, so the test can measure it directly and needs no onNextModal.
    afhost::PickerDialog dlg(QStringLiteral("Fornecedor"), table, false);
    dlg.show();
    // Lets the pending show and layout events run first; before them the viewport and the sections
    // may not have their final widths.
    QCoreApplication::processEvents();
    QTableView* v = dlg.view();
    const int last = table.headers.size() - 1;
    // The right edge of the last column in viewport coordinates: its left position plus its width.
    // If that is no more than the viewport's width, the column can be read without scrolling
    // sideways.
    const int right = v->horizontalHeader()->sectionViewportPosition(last) +
                      v->horizontalHeader()->sectionSize(last);
    EXPECT_LE(right, v->viewport()->width()) << "the last column runs past the list";
    // The value of row 0, where %1 becomes 0. The five values differ in the last digit alone, so
    // one of them stands for the column.
    const QString widest = QStringLiteral("123.456.789.110");
    EXPECT_GE(v->columnWidth(last), v->fontMetrics().horizontalAdvance(widest));
    EXPECT_GE(v->columnWidth(last), v->horizontalHeader()->sectionSizeHint(last));
}

// The look-up follows the column the rows are sorted by; without one in order it still finds
// the first row that starts with the text.
TEST(PickerKeyboard, TypeToSearchOnTheSortedColumnOrTheFirstMatch) {
    // In order only when case is ignored: by character code "b21" would come after "C30". That is
    // why "b2" must find B20 in row 1, and "B21" must find b21 in row 2.
    afhost::PickerTable sorted{{QStringLiteral("Código"), QStringLiteral("Nome")},
                               {{"A10", "x"}, {"B20", "y"}, {"b21", "z"}, {"C30", "w"}}};
    // Neither column is in order here (C, B, A, B and w, z, x, y), so the search has no sorted
    // column to follow. "B2" then gives B21 in row 1, which stands before B20 in row 3.
    afhost::PickerTable unsorted{{QStringLiteral("Código"), QStringLiteral("Nome")},
                                 {{"C30", "w"}, {"B21", "z"}, {"A10", "x"}, {"B20", "y"}}};
    struct Case {
        const char* name;
        const afhost::PickerTable& table;
        QString typed;
        int row;
    };
    const Case cases[] = {
        {"sorted, case ignored", sorted, QStringLiteral("b2"), 1},
        {"sorted, longer prefix", sorted, QStringLiteral("B21"), 2},
        {"sorted, none", sorted, QStringLiteral("D"), 0},
        {"unsorted, first in row order", unsorted, QStringLiteral("B2"), 1},
        {"unsorted, exact", unsorted, QStringLiteral("b20"), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, so the typed prefix starts empty and row 0 is current. The
        // "D" case relies on this: nothing matches and the row stays 0.
        afhost::PickerDialog dlg(QStringLiteral("t"), c.table, true);
        QTest::keyClicks(dlg.view(), c.typed);
        EXPECT_EQ(dlg.currentRow(), c.row);
    }
}

}  // namespace
