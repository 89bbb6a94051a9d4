/*
 * Builds an overlay table view, a child of the grid, that repeats the leading columns while the
 * grid is scrolled sideways. The constructor copies the grid's look and shares its model,
 * selection and delegate; signals and an event filter then lead back to relayout(), which derives
 * geometry, row position and visibility from the grid. Mouse and wheel events travel the other
 * way, to the grid's viewport. The grid needs its model before the overlay is made.
 */
#include "platform/framework/GridFixedColumns.h"

#include "platform/framework/DBGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>

namespace af {

namespace {

class FixedColumnsView : public QTableView {
  public:
    FixedColumnsView(TDBGrid& grid, int count) : QTableView(&grid), grid_(grid), count_(count) {
        setObjectName(grid.objectName() + QStringLiteral("_fixas"));
        // setModel() gives a view a fresh selection model, so the grid's own has to be set after
        // it; otherwise the two views would select separately.
        setModel(grid.model());
        setSelectionModel(grid.selectionModel());
        setItemDelegate(grid.itemDelegate());
        // The delegate's editors are the grid's (this view never edits): their commit and close
        // signals are the grid's alone.
        disconnect(grid.itemDelegate(), nullptr, this, nullptr);
        setSelectionBehavior(grid.selectionBehavior());
        setFocusPolicy(Qt::NoFocus);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        verticalHeader()->hide();
        horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        setShowGrid(grid.showGrid());
        setPalette(grid.palette());
        setFont(grid.font());
        verticalHeader()->setDefaultSectionSize(grid.verticalHeader()->defaultSectionSize());

        connect(grid.verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
                &QAbstractSlider::setValue);
        connect(grid.horizontalScrollBar(), &QAbstractSlider::valueChanged, this,
                [this] { relayout(); });
        connect(grid.horizontalHeader(), &QHeaderView::sectionResized, this,
                [this](int section, int, int size) {
                    if (section < count_) setColumnWidth(section, size);
                    relayout();
                });
        connect(grid.model(), &QAbstractItemModel::modelReset, this, [this] { relayout(); });
        connect(grid.model(), &QAbstractItemModel::headerDataChanged, this, [this] { relayout(); });
        grid.viewport()->installEventFilter(this);
        grid.installEventFilter(this);
        relayout();
    }

    // Derives everything from the grid, so repeated calls give the same result. With count_ 3 and
    // grid columns 60, hidden and 100 wide, the overlay is 160 wide; with a frame of 1 and a row
    // header of 20 it starts at x = 21.
    void relayout() {
        int width = 0;
        const int columns = grid_.model()->columnCount();
        for (int c = 0; c < columns; ++c) {
            const bool fixed = c < count_ && !grid_.isColumnHidden(c);
            setColumnHidden(c, !fixed);
            if (fixed) {
                setColumnWidth(c, grid_.columnWidth(c));
                width += grid_.columnWidth(c);
            }
        }
        horizontalHeader()->setFixedHeight(grid_.horizontalHeader()->height());
        const int frame = grid_.frameWidth();
        setGeometry(frame + grid_.verticalHeader()->width(), frame, width,
                    grid_.viewport()->height() + grid_.horizontalHeader()->height());
        // A scroll bar clamps its value to its range, which a resize can change, so the row offset
        // is copied again after setGeometry().
        verticalScrollBar()->setValue(grid_.verticalScrollBar()->value());
        // Only needed, and only shown, while the grid is scrolled away from its left edge.
        setVisible(width > 0 && grid_.horizontalScrollBar()->value() > 0);
        raise();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The grid's Resize arrives before its viewport is laid out; the viewport's own Resize
        // then brings the final height, so both are watched.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) relayout();
        return QTableView::eventFilter(watched, event);
    }
    // A click here is the grid's: scrolled back, the same cell lies under the pointer.
    void mousePressEvent(QMouseEvent* e) override { forward(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { forward(e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { forward(e); }
    void wheelEvent(QWheelEvent* e) override { QApplication::sendEvent(grid_.viewport(), e); }

  private:
    void forward(QMouseEvent* e) {
        // Taken before scrolling: setValue(0) runs relayout() at once, which hides this view. The
        // global point is then mapped to the grid's viewport.
        const QPoint global = e->globalPosition().toPoint();
        grid_.horizontalScrollBar()->setValue(0);
        const QPoint at = grid_.viewport()->mapFromGlobal(global);
        QMouseEvent copy(e->type(), QPointF(at), e->globalPosition(), e->button(), e->buttons(),
                         e->modifiers());
        QApplication::sendEvent(grid_.viewport(), &copy);
        // An event sent by code gives no click focus, and this view refuses focus, so the grid is
        // focused here.
        grid_.setFocus(Qt::MouseFocusReason);
    }

    TDBGrid& grid_;
    int count_;
};

}  // namespace

QTableView* fixLeadingColumns(TDBGrid& grid, int count) {
    return new FixedColumnsView(grid, count);
}

}  // namespace af
