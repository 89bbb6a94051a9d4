// Decision tints of the grids: readable on the palette they come from, told apart, and
// painted on the row's cells (an offscreen grid rendered into an image).
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/framework/DBGrid.h"
#include "platform/framework/GridFixedColumns.h"
#include "platform/framework/GridTints.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMap>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

TEST(GridTints, KeepTextReadableOnLightAndDarkPalettes) {
    struct Case {
        const char* name;
        QColor base;
        QColor text;
    };
    const Case cases[] = {
        {"white", Qt::white, Qt::black},
        {"tooltip yellow", QColor(255, 255, 220), Qt::black},
        {"dark", QColor(35, 38, 41), QColor(239, 240, 241)},
    };
    for (const Case& c : cases) {
        const QColor approved = af::tintedBackground(c.base, af::RowTint::Approved);
        const QColor rejected = af::tintedBackground(c.base, af::RowTint::Rejected);
        EXPECT_EQ(af::tintedBackground(c.base, af::RowTint::None), c.base) << c.name;
        EXPECT_GE(af::contrastRatio(approved, c.text), 4.5) << c.name;
        EXPECT_GE(af::contrastRatio(rejected, c.text), 4.5) << c.name;
        EXPECT_GT(approved.green(), approved.red()) << c.name;
        EXPECT_GT(rejected.red(), rejected.green()) << c.name;
    }
    EXPECT_NEAR(af::contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
}

TEST(GridTints, TheRowIsPaintedWithItsTintAndTheRestStaysPlain) {
    af::ClientDataSet ds;
    ds.addField(QStringLiteral("NOME"), af::FieldType::Text, 20);
    ds.addField(QStringLiteral("DECISAO"), af::FieldType::Text, 1);
    ds.CreateDataSet();
    for (const char* d : {"A", "R", "N"}) {
        ds.Append();
        ds.FieldByName(u"NOME").setAsString(QStringLiteral("x"));
        ds.FieldByName(u"DECISAO").setAsString(QLatin1String(d));
        ds.Post();
    }
    af::DataSource src;
    src.setDataSet(&ds);
    af::TDBGrid grid;
    grid.setDataSource(&src);
    grid.addColumn(QStringLiteral("NOME"), QStringLiteral("Nome"), 120);
    grid.refreshColumns();
    grid.OnRowTint = [&ds](int row) {
        const QString d = ds.DisplayTextAt(row, ds.FieldByName(u"DECISAO").Index(), true);
        return d == u"A"   ? af::RowTint::Approved
               : d == u"R" ? af::RowTint::Rejected
                           : af::RowTint::None;
    };
    grid.resize(300, 200);
    grid.clearFocus();
    grid.selectionModel()->clearSelection();
    grid.setSelectionMode(QAbstractItemView::NoSelection);
    QImage img(grid.size(), QImage::Format_RGB32);
    grid.render(&img);
    const QColor base = grid.palette().color(QPalette::Base);
    const QRect cells[] = {grid.visualRect(grid.model()->index(0, 0)),
                           grid.visualRect(grid.model()->index(1, 0)),
                           grid.visualRect(grid.model()->index(2, 0))};
    const QPoint origin = grid.viewport()->mapTo(&grid, QPoint(0, 0));
    const auto at = [&](int row) {
        return img.pixelColor(origin + cells[row].topRight() + QPoint(-4, 4));
    };
    EXPECT_EQ(at(0), af::tintedBackground(base, af::RowTint::Approved));
    EXPECT_EQ(at(1), af::tintedBackground(base, af::RowTint::Rejected));
    EXPECT_EQ(at(2), base);
}

}  // namespace

namespace {

// The leading columns stay in sight while the grid scrolls sideways, and a click on them is
// the grid's click on that cell.
TEST(GridFixedColumns, StayInSightAndPassClicksToTheGrid) {
    af::ClientDataSet ds;
    for (const char* f : {"MARCA", "CODIGO", "A", "B", "C", "D"})
        ds.addField(QLatin1String(f), af::FieldType::Text, 20);
    ds.CreateDataSet();
    for (int r = 0; r < 3; ++r) {
        ds.Append();
        ds.FieldByName(u"CODIGO").setAsString(QStringLiteral("0101%1").arg(r));
        ds.Post();
    }
    ds.First();
    af::DataSource src;
    src.setDataSet(&ds);
    af::TDBGrid grid;
    grid.setDataSource(&src);
    for (const char* f : {"MARCA", "CODIGO", "A", "B", "C", "D"})
        grid.addColumn(QLatin1String(f), {}, 150);
    grid.refreshColumns();
    grid.OnRowTint = [](int row) { return row == 1 ? af::RowTint::Rejected : af::RowTint::None; };
    QTableView* fixed = af::fixLeadingColumns(grid, 2);
    grid.resize(400, 200);
    grid.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(fixed->isVisible()) << "not needed at the left edge";

    grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    ASSERT_TRUE(fixed->isVisible());
    EXPECT_EQ(fixed->columnWidth(1), grid.columnWidth(1));
    EXPECT_FALSE(fixed->isColumnHidden(1));
    EXPECT_TRUE(fixed->isColumnHidden(2));
    // What the user sees at the left edge: the code column's cells, with the row's tint.
    QImage img(grid.size(), QImage::Format_RGB32);
    grid.render(&img);
    const QRect codeCell = fixed->visualRect(fixed->model()->index(1, 1));
    const QPoint inImage = fixed->viewport()->mapTo(&grid, codeCell.topRight() + QPoint(-3, 3));
    EXPECT_EQ(img.pixelColor(inImage),
              af::tintedBackground(grid.palette().color(QPalette::Base), af::RowTint::Rejected));
    EXPECT_LE(fixed->geometry().right(), grid.width());

    // A click on row 3's code: the grid stands on that cell, scrolled back to show it.
    const QRect target = fixed->visualRect(fixed->model()->index(2, 1));
    QTest::mouseClick(fixed->viewport(), Qt::LeftButton, {}, target.center());
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.currentIndex().row(), 2);
    EXPECT_EQ(grid.currentIndex().column(), 1);
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(grid.horizontalScrollBar()->value(), 0);
    EXPECT_FALSE(fixed->isVisible());
}

// A cell edited in a grid with frozen columns: the overlay shares the grid's delegate but
// never its editors: a commit by Enter stores the text and no view is told of an editor that
// is not its own.
TEST(GridFixedColumns, EditsAreTheGridsAlone) {
    af::ClientDataSet ds;
    for (const char* f : {"MARCA", "CODIGO", "A"})
        ds.addField(QLatin1String(f), af::FieldType::Text, 20);
    ds.CreateDataSet();
    ds.Append();
    ds.Post();
    ds.First();
    af::DataSource src;
    src.setDataSet(&ds);
    af::TDBGrid grid;
    grid.setDataSource(&src);
    for (const char* f : {"MARCA", "CODIGO", "A"}) grid.addColumn(QLatin1String(f), {}, 150);
    grid.refreshColumns();
    af::fixLeadingColumns(grid, 2);
    grid.resize(300, 120);
    grid.show();
    QCoreApplication::processEvents();

    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& m) { warnings << m; });
    const QModelIndex cell = grid.model()->index(0, 2);
    grid.setCurrentIndex(cell);
    grid.edit(cell);
    auto* editor = grid.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Digitado"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(ds.FieldByName(u"A").AsString(), QStringLiteral("Digitado"));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.filter(QStringLiteral("does not belong")).isEmpty())
        << warnings.join(u'\n').toStdString();
}

// Where the header's style is asked to draw each column title, in the header's coordinates.
class TitleSpy : public QProxyStyle {
  public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_HeaderLabel)
            if (const auto* h = qstyleoption_cast<const QStyleOptionHeader*>(option))
                titles.append({h->text, {h->rect, h->fontMetrics.horizontalAdvance(h->text)}});
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    struct Drawn {
        QRect rect;
        int textWidth = 0;
    };
    mutable QList<std::pair<QString, Drawn>> titles;
};

// Scrolled sideways, a title whose section is half out of view or half under the frozen
// columns is drawn in the part that can be seen (its start shown, its end elided), never cut
// at both ends.
TEST(GridFixedColumns, HalfHiddenTitlesKeepTheirStartInSight) {
    const QStringList names = {"MARCA", "CODIGO", "A", "B", "C", "D", "E"};
    af::ClientDataSet ds;
    for (const QString& f : names) ds.addField(f, af::FieldType::Text, 20);
    ds.CreateDataSet();
    ds.Append();
    ds.Post();
    af::DataSource src;
    src.setDataSet(&ds);
    af::TDBGrid grid;
    grid.setDataSource(&src);
    for (const QString& f : names)
        grid.addColumn(f, QStringLiteral("Justificativa de Reprovação ") + f, 230);
    grid.refreshColumns();
    QTableView* fixed = af::fixLeadingColumns(grid, 2);
    TitleSpy spy;
    grid.horizontalHeader()->setStyle(&spy);
    grid.resize(700, 150);
    grid.show();
    QCoreApplication::processEvents();
    QHeaderView* header = grid.horizontalHeader();
    // Scroll positions that leave a section across the overlay's edge and the last one
    // across the grid's right edge.
    for (const int value :
         {grid.horizontalScrollBar()->maximum() / 2, grid.horizontalScrollBar()->maximum() / 3}) {
        grid.horizontalScrollBar()->setValue(value);
        QCoreApplication::processEvents();
        ASSERT_TRUE(fixed->isVisible());
        spy.titles.clear();
        header->viewport()->repaint();
        int cut = 0;
        for (int c = 2; c < names.size(); ++c) {
            const QString title = QStringLiteral("Justificativa de Reprovação ") + names[c];
            const int left = header->sectionViewportPosition(c);
            const int right = left + header->sectionSize(c);
            const bool underOverlay = left < fixed->width() && right > fixed->width();
            const bool pastTheEdge =
                left < header->viewport()->width() && right > header->viewport()->width();
            if (!underOverlay && !pastTheEdge) continue;
            ++cut;
            // The section's title as drawn: the start of the whole title, the rest elided.
            const auto drawn = std::find_if(spy.titles.begin(), spy.titles.end(), [&](auto& t) {
                return t.second.rect.left() < right && t.second.rect.right() >= left &&
                       title.startsWith(QString(t.first).remove(QChar(0x2026)).left(3));
            });
            ASSERT_NE(drawn, spy.titles.end()) << title.toStdString();
            const QRect r = drawn->second.rect;
            EXPECT_GE(r.left(), underOverlay ? fixed->width() : left) << title.toStdString();
            EXPECT_LE(r.right(), header->viewport()->width()) << title.toStdString();
            EXPECT_LE(drawn->second.textWidth, r.width())
                << drawn->first.toStdString() << " in " << r.width() << " px";
            EXPECT_TRUE(title.startsWith(QString(drawn->first).remove(QChar(0x2026))))
                << drawn->first.toStdString();
        }
        EXPECT_GT(cut, 0) << "no section half hidden at " << value;
    }
    grid.horizontalHeader()->setStyle(nullptr);
}

}  // namespace

namespace {

// A text too long for its cell shows whole in a tool tip, a short one has none; a row that
// holds decisions is bold.
TEST(GridTints, ElidedTextsGetTheirToolTipAndEmphasisIsBold) {
    af::ClientDataSet ds;
    ds.addField(QStringLiteral("TEXTO"), af::FieldType::Text, 80);
    ds.CreateDataSet();
    const QString longText =
        QStringLiteral("Atraso na produção do fornecedor por falta de matéria-prima");
    for (const QString& t : {QStringLiteral("Curto"), longText}) {
        ds.Append();
        ds.FieldByName(u"TEXTO").setAsString(t);
        ds.Post();
    }
    af::DataSource src;
    src.setDataSet(&ds);
    af::TDBGrid grid;
    grid.setDataSource(&src);
    grid.addColumn(QStringLiteral("TEXTO"), QStringLiteral("Texto"), 90);
    grid.refreshColumns();
    grid.setColumnWidth(0, 90);
    grid.OnRowEmphasis = [](int row) { return row == 1; };
    grid.resize(300, 150);
    grid.show();
    QCoreApplication::processEvents();

    struct Case {
        int row;
        QString tip;
    };
    const Case cases[] = {{0, QString()}, {1, longText}};
    for (const Case& c : cases) {
        QToolTip::hideText();
        const QRect cell = grid.visualRect(grid.model()->index(c.row, 0));
        QHelpEvent help(QEvent::ToolTip, cell.center(),
                        grid.viewport()->mapToGlobal(cell.center()));
        QCoreApplication::sendEvent(grid.viewport(), &help);
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), c.tip) << "row " << c.row;
    }
    QToolTip::hideText();
    EXPECT_FALSE(grid.model()->index(0, 0).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_TRUE(grid.model()->index(1, 0).data(Qt::FontRole).value<QFont>().bold());
}

}  // namespace
