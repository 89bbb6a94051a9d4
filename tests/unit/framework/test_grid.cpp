/*
 * Drives a real grid widget with simulated mouse and keyboard input and checks that it and its
 * dataset stay in step. Input reaches the grid's handlers, moves between rows go to the dataset,
 * and dataset moves come back through the data source. A handler or BeforePost can refuse a step
 * by aborting, after which grid and dataset must both stay where they were. The remaining tests
 * read single pixels of the check box drawing and operate a navigator attached to the same source.
 */
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/DBGrid.h"
#include "tests/support/ScriptedFramework.h"

#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using af::test::ScriptedFramework;

namespace {

// Shows a three-row, three-column grid over an in-memory dataset. Grid rows count from 0 while
// RecNo counts from 1, so grid row 1 is record 2.
class Grid : public ::testing::Test {
  protected:
    void SetUp() override {
        ds.addField(QStringLiteral("IDMARCADO"), af::FieldType::FixedText, 1);
        ds.addField(QStringLiteral("NOME"), af::FieldType::Text, 20);
        ds.addField(QStringLiteral("QT"), af::FieldType::Float);
        ds.CreateDataSet();
        ds.AppendRecord({QStringLiteral("S"), QStringLiteral("um"), 1.0});
        ds.AppendRecord({QStringLiteral("N"), QStringLiteral("dois"), 2.0});
        ds.AppendRecord({QStringLiteral("N"), QStringLiteral("tres"), 3.0});
        // Appending leaves the cursor away from the start, and the tests rely on beginning at the
        // first record.
        ds.First();
        source.setDataSet(&ds);
        grid.addColumn(QStringLiteral("IDMARCADO"), QString(), 30);
        grid.addColumn(QStringLiteral("NOME"), QStringLiteral("Nome"), 80);
        grid.addColumn(QStringLiteral("QT"), QStringLiteral("Qtde."), 60);
        grid.setDataSource(&source);
        grid.resize(300, 200);
        grid.show();
        // Cell positions and mouse clicks need a window that is laid out and visible, so a test
        // stops here if the grid does not appear.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
    // The result is in viewport coordinates, so clicks must be sent to grid.viewport() and not to
    // the grid.
    QPoint cellCenter(int row, int col) {
        return grid.visualRect(grid.model()->index(row, col)).center();
    }
    // Here the coordinates belong to the header's own viewport, which is where title clicks are
    // sent.
    QPoint titleCenter(int col) {
        QHeaderView* h = grid.horizontalHeader();
        return QPoint(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
    }

    // Members are destroyed in reverse order: the grid first, then the source, then the dataset
    // they refer to. Keep this order when adding members.
    ScriptedFramework fw;
    af::ClientDataSet ds;
    af::DataSource source;
    af::TDBGrid grid;
};

}  // namespace

TEST_F(Grid, TitleClickReachesTheHandlerWithTheColumn) {
    QStringList clicked;
    grid.OnTitleClick = [&](af::TColumn& c) { clicked << c.FieldName; };
    for (int col : {2, 0})
        QTest::mouseClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, {},
                          titleCenter(col));
    EXPECT_EQ(clicked, (QStringList{"QT", "IDMARCADO"}));
    EXPECT_EQ(grid.Columns(1).title(), QStringLiteral("Nome"));
    // Field names are matched without regard to case, and an unknown name gives -1.
    EXPECT_EQ(Consiste::IndiceCol(grid, QStringLiteral("qt")), 2);
    EXPECT_EQ(Consiste::IndiceCol(grid, QStringLiteral("FALTA")), -1);
}

TEST_F(Grid, DoubleClickMovesTheDataSetAndSelectsTheColumnFirst) {
    QString field;
    int recNo = 0;
    // Reads the position inside the handler, because the record and column must already have
    // changed when it is called, not merely afterwards.
    grid.OnDblClick = [&] {
        field = grid.SelectedField() ? grid.SelectedField()->FieldName() : QString();
        recNo = ds.RecNo();
    };
    // With editing off the cells are not editable, so the double click cannot open an editor.
    grid.setEditing(false);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cellCenter(1, 2));
    EXPECT_EQ(field, QStringLiteral("QT"));
    EXPECT_EQ(recNo, 2);
    EXPECT_EQ(grid.SelectedIndex(), 2);
}

TEST_F(Grid, KeysReachTheHandlersAndSwallowedKeysStopThere) {
    grid.setFocus();
    std::vector<std::pair<int, Qt::KeyboardModifiers>> downs;
    // The key is passed by reference. Setting it to 0 keeps the grid from acting on it, which is
    // why Ctrl+Down leaves the dataset on record 1.
    grid.OnKeyDown = [&](int& key, Qt::KeyboardModifiers shift) {
        if (key == Qt::Key_Control) return;  // QTest presses the modifier key itself
        downs.emplace_back(key, shift);
        if (key == Qt::Key_Down && shift == Qt::ControlModifier) key = 0;  // swallowed
    };
    QTest::keyClick(&grid, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(ds.RecNo(), 1);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(ds.RecNo(), 2);  // not swallowed: the grid moved the dataset
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0], (std::pair<int, Qt::KeyboardModifiers>(Qt::Key_Down, Qt::ControlModifier)));

    QString typed;
    // The same contract for characters: replacing the character with a null QChar swallows it.
    grid.OnKeyPress = [&](QChar& ch) {
        typed += ch;
        if (!ch.isDigit()) ch = QChar();
    };
    grid.setSelectedIndex(1);
    QTest::keyClicks(&grid, QStringLiteral("x"));
    EXPECT_EQ(typed, QStringLiteral("x"));
    for (QLineEdit* e : grid.viewport()->findChildren<QLineEdit*>())
        EXPECT_FALSE(e->isVisible());  // the swallowed letter opened no editor
    // The swallowed letter must not have put the record into edit state either.
    EXPECT_EQ(ds.State(), af::dsBrowse);
}

TEST_F(Grid, EditingSwitchDecidesWhetherCellsTakeTyping) {
    grid.setSelectedIndex(1);
    const QModelIndex nome = grid.model()->index(0, 1);
    grid.setEditing(false);
    EXPECT_FALSE(grid.model()->flags(nome) & Qt::ItemIsEditable);
    grid.setEditing(true);
    EXPECT_TRUE(grid.model()->flags(nome) & Qt::ItemIsEditable);
    // A read-only column wins over the grid's editing switch, which is still on here.
    grid.Columns(1).ReadOnly = true;
    EXPECT_FALSE(grid.model()->flags(nome) & Qt::ItemIsEditable);
}

TEST_F(Grid, EditsGoThroughTheDataSetAndARefusedPostKeepsTheRow) {
    int posts = 0;
    // Aborting in BeforePost stops the post, so the dataset stays in edit state on the same
    // record.
    ds.BeforePost = [&](af::ClientDataSet& d) {
        ++posts;
        if (d.FieldByName(u"NOME").AsString() == QLatin1String("recusado")) af::Abort();
    };
    grid.setSelectedIndex(1);
    // Writing a cell changes the field and starts the edit but does not post it; that waits until
    // the row is left.
    EXPECT_TRUE(
        grid.model()->setData(grid.model()->index(0, 1), QStringLiteral("recusado"), Qt::EditRole));
    EXPECT_EQ(ds.State(), af::dsEdit);
    grid.setCurrentIndex(grid.model()->index(1, 1));  // leaving the row posts: refused
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(ds.State(), af::dsEdit);
    // The view is checked after pending events have run, so the grid may put its current cell back
    // through the event loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.currentIndex().row(), 0);

    // The refused edit is still open, so the value can be corrected in place. Leaving the row then
    // posts a second time and the dataset moves to record 3.
    ds.FieldByName(u"NOME").setAsString(QStringLiteral("aceito"));
    grid.setCurrentIndex(grid.model()->index(2, 1));
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(ds.RecNo(), 3);
    ds.First();
    EXPECT_EQ(ds.FieldByName(u"NOME").AsString(), QStringLiteral("aceito"));
}

TEST_F(Grid, ColExitRefusalKeepsTheColumn) {
    grid.setSelectedIndex(1);
    bool refuse = true;
    int exits = 0;
    grid.OnColExit = [&] {
        ++exits;
        if (refuse) af::Abort();
    };
    // The abort in OnColExit keeps column 1 selected. Once the handler stops refusing, the same
    // move goes through.
    grid.setCurrentIndex(grid.model()->index(0, 2));
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(grid.SelectedIndex(), 1);
    refuse = false;
    grid.setCurrentIndex(grid.model()->index(0, 2));
    EXPECT_EQ(grid.SelectedIndex(), 2);
}

TEST_F(Grid, DisableControlsFreezesTheGridUntilEnabled) {
    grid.setCurrentIndex(grid.model()->index(0, 1));
    grid.DisableControls();
    // The dataset moves to its last record while the grid keeps showing row 0. EnableControls must
    // then catch up with the current record, row 2, and not return to the old one.
    ds.Last();
    EXPECT_EQ(grid.currentIndex().row(), 0);
    EXPECT_FALSE(grid.viewport()->updatesEnabled());
    grid.EnableControls();
    EXPECT_TRUE(grid.viewport()->updatesEnabled());
    EXPECT_EQ(grid.currentIndex().row(), 2);
}

TEST_F(Grid, EditButtonClickOnTheCurrentCell) {
    grid.Columns(1).ButtonStyle = af::ColumnButton::Ellipsis;
    int clicks = 0;
    grid.OnEditButtonClick = [&] { ++clicks; };
    // Makes the cell current first, as the button is tested on the current cell.
    grid.setCurrentIndex(grid.model()->index(0, 1));
    const QRect cell = grid.visualRect(grid.model()->index(0, 1));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.editButtonRect(cell).center());
    // A click near the cell's corner lies outside the button, so the count stays at 1.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(3, 3));
    EXPECT_EQ(clicks, 1);
}

TEST(CheckBoxPictures, DrawWhiteBoxBlackFrameSilverShadowOnOlive) {
    const QImage checked = af::imgChecked().toImage();
    const QImage unchecked = af::imgUnChecked().toImage();
    ASSERT_EQ(checked.size(), QSize(16, 16));
    ASSERT_EQ(unchecked.size(), QSize(16, 16));
    for (const QImage* img : {&checked, &unchecked}) {
        // Olive fills the area around the box and marks what the cell drawing later replaces with
        // the cell's own colour.
        EXPECT_EQ(img->pixelColor(0, 0), QColor(128, 128, 0));
        EXPECT_EQ(img->pixelColor(15, 15), QColor(128, 128, 0));
        EXPECT_EQ(img->pixelColor(1, 1), QColor(Qt::black));        // frame
        EXPECT_EQ(img->pixelColor(14, 14), QColor(192, 192, 192));  // shadow
    }
    // The same position is probed in both pictures: it lies on the tick when checked and on the
    // white box when not.
    EXPECT_EQ(checked.pixelColor(5, 9), QColor(Qt::black));  // the tick
    EXPECT_EQ(unchecked.pixelColor(5, 9), QColor(Qt::white));
}

TEST(CheckBoxPictures, CellDrawingCentresThePictureAndReplacesTheOlive) {
    QImage img(40, 18, QImage::Format_RGB32);
    // Red appears in neither the picture nor the brush, so a pixel left unpainted would show up.
    img.fill(Qt::red);
    {
        QPainter p(&img);
        af::drawCheckBoxCell(p, QRect(0, 0, 40, 18), QColor(255, 255, 225), true);
    }
    // Centring is horizontal: 20 - 8 puts the left edge at 12. The picture starts at the top of
    // the cell although that is 18 high, as the frame pixel expected at row 1 shows.
    const int left = 40 / 2 - 16 / 2;
    EXPECT_EQ(img.pixelColor(0, 0), QColor(255, 255, 225));     // the cell's brush
    EXPECT_EQ(img.pixelColor(left, 0), QColor(255, 255, 225));  // olive replaced
    EXPECT_EQ(img.pixelColor(left + 1, 1), QColor(Qt::black));  // frame at the centre
    EXPECT_EQ(img.pixelColor(left + 5, 9), QColor(Qt::black));  // tick
    EXPECT_EQ(img.pixelColor(left + 14, 14), QColor(192, 192, 192));
}

TEST_F(Grid, CheckBoxColumnsAreDrawnFromTheFieldValue) {
    grid.Columns(0).CheckBox = true;
    // Without a selected or current cell, no highlight can tint the pixels compared below.
    grid.clearSelection();
    grid.setCurrentIndex(QModelIndex());
    grid.viewport()->update();
    const QImage shot = grid.viewport()->grab().toImage();
    const QRect first = grid.visualRect(grid.model()->index(0, 0));   // "S"
    const QRect second = grid.visualRect(grid.model()->index(1, 0));  // "N"
    // Finds the tick pixel in a cell of the grabbed image: the picture's left edge is the cell's
    // middle minus 8, and the tick is probed 5 across and 9 down, as in the tests above.
    auto tick = [&](const QRect& r) {
        const int left = r.left() + r.width() / 2 - 8;
        return shot.pixelColor(left + 5, r.top() + 9);
    };
    EXPECT_EQ(tick(first), QColor(Qt::black));
    EXPECT_EQ(tick(second), QColor(Qt::white));
}

TEST_F(Grid, NavigatorMovesAndFollowsTheDataSet) {
    af::TDBNavigator nav;
    nav.setDataSource(&source);
    // On the first record there is nothing before it, so going back is disabled. The buttons must
    // follow the dataset: after the jump to the last record it is Next that is disabled.
    EXPECT_FALSE(nav.btnPrior->isEnabled());
    EXPECT_TRUE(nav.btnNext->isEnabled());
    nav.btnLast->click();
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_FALSE(nav.btnNext->isEnabled());
    EXPECT_TRUE(nav.btnFirst->isEnabled());
    nav.btnPrior->click();
    EXPECT_EQ(ds.RecNo(), 2);
}
