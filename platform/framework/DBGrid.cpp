/*
 * Shows a client dataset in a table view and keeps both on the same row. The model reads its texts
 * from the dataset on demand, the delegate paints and edits cells, and the header trims titles
 * that are partly out of view. Dataset signals arrive through the data source and lead to
 * syncToDataSet(); moves made in the view go through currentChanged() to setRecNo(), and syncing_
 * keeps the first from setting off the second. A text the dataset refuses travels from
 * setModelData() through closeEditor() back into a new editor. The navigator buttons and check-box
 * pictures are drawn from the same dataset state.
 */
#include "platform/framework/DBGrid.h"

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/Field.h"
#include "platform/framework/Action.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QToolButton>
#include <QToolTip>

namespace af {

// --- TColumn ---------------------------------------------------------------------------------

Field* TColumn::field() const {
    // Looked up by name on each call, so a column can exist before its dataset or field does.
    // Callers must expect null.
    ClientDataSet* ds = grid_ ? grid_->dataSet() : nullptr;
    return ds ? ds->FindField(FieldName) : nullptr;
}

QString TColumn::title() const {
    if (!Title.isEmpty()) return Title;
    if (Field* f = field()) return f->DisplayLabel();
    return FieldName;
}

// --- model -----------------------------------------------------------------------------------

class GridModel : public QAbstractTableModel {
  public:
    // The grid is the model's QObject parent, which deletes it, and also the source of its
    // answers: the model keeps no copy of rows or columns.
    explicit GridModel(TDBGrid& grid) : QAbstractTableModel(&grid), grid_(grid) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        ClientDataSet* ds = grid_.dataSet();
        // A valid parent means Qt asks for children of a cell, which a flat table does not have.
        if (parent.isValid() || !ds || !ds->Active()) return 0;
        return ds->DisplayRowCount();
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : grid_.ColumnCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        ClientDataSet* ds = grid_.dataSet();
        if (!ds || !index.isValid()) return {};
        TColumn& col = grid_.Columns(index.column());
        Field* f = col.field();
        if (!f) return {};
        switch (role) {
            case Qt::DisplayRole:
                return ds->DisplayTextAt(index.row(), f->Index(), true);
            case Qt::EditRole:
                return ds->DisplayTextAt(index.row(), f->Index(), false);
            case Qt::BackgroundRole:
                return decoration(index, role);
            case Qt::FontRole:
                return decoration(index, role);
            case Qt::ToolTipRole:
                return decoration(index, role);
            case Qt::TextAlignmentRole: {
                // An alignment set on the column wins over the field's own; vertical centring is
                // added in either case.
                if (col.Alignment) return int(col.Alignment | Qt::AlignVCenter);
                switch (f->Alignment()) {
                    case FieldAlignment::Right:
                        return int(Qt::AlignRight | Qt::AlignVCenter);
                    case FieldAlignment::Center:
                        return int(Qt::AlignHCenter | Qt::AlignVCenter);
                    case FieldAlignment::Left:
                        break;
                }
                return int(Qt::AlignLeft | Qt::AlignVCenter);
            }
            default:
                return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section < grid_.ColumnCount())
            return grid_.Columns(section).title();
        return QAbstractTableModel::headerData(section, o, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags fl = QAbstractTableModel::flags(index);
        if (!index.isValid()) return fl;
        TColumn& col = grid_.Columns(index.column());
        Field* f = col.field();
        if (f && grid_.editing_ && !grid_.readOnly_ && !col.ReadOnly && !f->ReadOnly() &&
            !col.CheckBox)
            fl |= Qt::ItemIsEditable;
        return fl;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::EditRole) return false;
        ClientDataSet* ds = grid_.dataSet();
        Field* f = grid_.Columns(index.column()).field();
        if (!ds || !f) return false;
        // Text typed into a cell: edit the row and set the field's text; posting happens
        // when the row is left.
        return runAction([&] {
            // DisplayCurrentRow() counts from 0 and setRecNo() from 1, so view row 4 is record 5.
            // The move must come first, because Edit() and setText() work on the dataset's current
            // row. If a step throws, runAction gives false and setModelData() keeps the typed
            // text.
            if (ds->DisplayCurrentRow() != index.row()) ds->setRecNo(index.row() + 1);
            // A row already being edited or inserted is left in that state.
            if (ds->State() == dsBrowse) ds->Edit();
            if (f->Text() != value.toString()) f->setText(value.toString());
        });
    }
    // Makes the view read everything again. Qt drops the current cell and the selection on a
    // reset, so a caller that needs the cursor back follows with syncToDataSet().
    void reset() {
        beginResetModel();
        endResetModel();
    }
    void rowChanged(int row, int field) {
        // A row outside the present range can't be repainted by itself, so the whole model is read
        // again.
        if (row < 0 || row >= rowCount()) {
            reset();
            return;
        }
        int first = 0, last = columnCount() - 1;
        // A decorated row may change its tint with any field: it is repainted whole.
        if (field >= 0 && !grid_.OnRowTint && !grid_.OnRowEmphasis) {
            // Looks for the column that shows the field: if only column 2 shows field 5, first and
            // last both become 2 and one cell is repainted.
            first = last = -1;
            for (int c = 0; c < grid_.ColumnCount(); ++c) {
                Field* f = grid_.Columns(c).field();
                if (f && f->Index() == field) first = last = c;
            }
            // No column shows the changed field, so there is nothing to repaint.
            if (first < 0) return;
        }
        // Without columns last is -1, and no index could be made for the signal.
        if (last >= 0) emit dataChanged(index(row, first), index(row, last));
    }

  private:
    // Tint, emphasis and the tool tip of a cell (see GridTints.h).
    QVariant decoration(const QModelIndex& index, int role) const;

    TDBGrid& grid_;
};

// An invalid variant for background or font means there is nothing to add, which leaves the view's
// own palette and font in force.
QVariant GridModel::decoration(const QModelIndex& index, int role) const {
    const RowTint tint = grid_.rowTint(index.row());
    if (role == Qt::BackgroundRole) {
        if (tint == RowTint::None) return {};
        return QBrush(tintedBackground(grid_.palette().color(QPalette::Base), tint));
    }
    if (role == Qt::FontRole) {
        if (!grid_.OnRowEmphasis || !grid_.OnRowEmphasis(index.row())) return {};
        QFont f = grid_.font();
        f.setBold(true);
        return f;
    }
    // The whole text (a narrow column elides it) and what the tint means.
    QString tip = data(index, Qt::DisplayRole).toString();
    // The text behind a check box is the raw value, not what the cell shows, so only the legend of
    // the tint can remain as a tip.
    if (grid_.Columns(index.column()).CheckBox) tip.clear();
    const QString legend = tintLegend(tint);
    if (!legend.isEmpty())
        tip = tip.isEmpty() ? legend : tip + QStringLiteral("\n(") + legend + u')';
    return tip.isEmpty() ? QVariant() : QVariant(tip);
}

// --- delegate --------------------------------------------------------------------------------

class GridDelegate : public QStyledItemDelegate {
  public:
    explicit GridDelegate(TDBGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        GridCell cell;
        cell.painter = painter;
        cell.rect = option.rect;
        cell.row = index.row();
        cell.column = index.column();
        cell.columnDef = &grid_.Columns(index.column());
        cell.field = cell.columnDef->field();
        cell.state.selected = option.state & QStyle::State_Selected;
        cell.state.focused = option.state & QStyle::State_HasFocus;
        // A selected cell takes the highlight colour, so its row's tint does not show while it is
        // selected.
        cell.brush = cell.state.selected ? option.palette.highlight().color()
                                         : tintedBackground(option.palette.base().color(),
                                                            grid_.rowTint(index.row()));
        // defaultPaint() takes the option and index from these two members, since GridCell doesn't
        // carry them. The option lives only as long as this call, so the pointer is cleared at the
        // end. The default drawing runs before OnDrawColumnCell, which therefore draws over it.
        option_ = &option;
        index_ = index;
        grid_.DefaultDrawColumnCell(cell);
        if (grid_.OnDrawColumnCell) runAction([&] { grid_.OnDrawColumnCell(cell); });
        option_ = nullptr;
    }

    // The tool tip only where it tells something: an elided text or a tinted row.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event && event->type() == QEvent::ToolTip && index.isValid()) {
            const QString text = index.data(Qt::DisplayRole).toString();
            QFont font = option.font;
            // An emphasised row is bold and so wider; measured in the plain font, an elided text
            // could pass for a whole one.
            if (const QVariant f = index.data(Qt::FontRole); f.isValid()) font = f.value<QFont>();
            const int margin =
                2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
            const bool elided =
                QFontMetrics(font).horizontalAdvance(text) > option.rect.width() - margin;
            // A whole text in an untinted row shows no tip. Returning true marks the request as
            // handled, so the base class does not show one after all.
            if (!elided && grid_.rowTint(index.row()) == RowTint::None) {
                QToolTip::hideText();
                event->ignore();
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (!editor) return editor;
        // This brings the editor's keys to the grid's eventFilter(), and from there to OnKeyDown
        // and OnKeyPress.
        editor->installEventFilter(&grid_);
        // A masked field is typed into its picture ("__/__/____" for a date).
        Field* f = grid_.Columns(index.column()).field();
        if (auto* line = qobject_cast<QLineEdit*>(editor);
            line && f && !f->EditMaskSpecOf().isEmpty())
            line->setInputMask(f->EditMaskSpecOf().inputMask());
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        // The point holds the column as x and the row as y. The text is used once: retyped_ is
        // cleared, so the next editor on this cell reads the dataset again.
        if (line && grid_.retyped_ == QPoint(index.column(), index.row())) {
            // The editor opened again after a refused text: what was typed, to correct.
            line->setText(grid_.retypedText_);
            grid_.retyped_.reset();
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line) return QStyledItemDelegate::setModelData(editor, model, index);
        const QString typed = line->text();
        // False means that a step in setData() threw. refusedEdit_ then tells closeEditor(), which
        // the view calls after the commit, that the cell must open again.
        if (model->setData(index, typed, Qt::EditRole)) return;
        // Refused (a date that is no date): the editor opens again with what was typed.
        grid_.refusedEdit_ = QPoint(index.column(), index.row());
        grid_.retypedText_ = typed;
    }

    // Has an effect only while paint() runs, when option_ is set. The caller's rectangle replaces
    // the cell's, so a handler may have the text drawn in a smaller area.
    void defaultPaint(QPainter* painter, const QRect& rect) const {
        if (!option_) return;
        QStyleOptionViewItem opt = *option_;
        opt.rect = rect;
        QStyledItemDelegate::paint(painter, opt, index_);
    }

  private:
    TDBGrid& grid_;
    mutable const QStyleOptionViewItem* option_ = nullptr;
    mutable QModelIndex index_;
};

// --- header ----------------------------------------------------------------------------------

// Column titles drawn in the part of their section that can be seen: a section half out of
// view, or half under the frozen columns, shows its title's start and elides its end, never
// a middle cut at both ends.
class GridHeader : public QHeaderView {
  public:
    explicit GridHeader(QTableView& grid) : QHeaderView(Qt::Horizontal, &grid), grid_(grid) {
        // A header put in by hand starts with sections that can't be clicked, and sectionClicked,
        // on which OnTitleClick depends, would not be emitted.
        setSectionsClickable(true);
        setHighlightSections(true);
        setTextElideMode(Qt::ElideRight);
    }

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        // What remains after cutting off the part outside the viewport and the part under a
        // visible overlay. A section from 80 to 179 under an overlay 120 wide keeps 120 to 179,
        // which is 60 pixels.
        QRect shown = rect.intersected(viewport()->rect());
        // The frozen columns' own view, laid over the grid's left edge, covers that much.
        for (const QTableView* overlay :
             grid_.findChildren<QTableView*>(QString(), Qt::FindDirectChildrenOnly))
            if (overlay->isVisible()) shown.setLeft(std::max(shown.left(), overlay->width()));
        // Wholly hidden; the width can even be negative once the left edge has been moved past the
        // right one.
        if (shown.width() <= 0) return;
        if (shown == rect) return QHeaderView::paintSection(painter, rect, logicalIndex);
        // Half hidden: the section drawn where it shows, its title from the start, elided.
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = shown;
        opt.section = logicalIndex;
        opt.position = QStyleOptionHeader::Middle;
        opt.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, &opt, this);
        painter->save();
        if (const QVariant f = model()->headerData(logicalIndex, orientation(), Qt::FontRole);
            f.isValid())
            painter->setFont(f.value<QFont>());
        opt.fontMetrics = painter->fontMetrics();
        // The margin counts on both sides: a visible part of 60 pixels with a margin of 4 leaves
        // 52 for the title.
        opt.text = opt.fontMetrics.elidedText(
            model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString(),
            Qt::ElideRight, std::max(0, shown.width() - 2 * margin));
        if (isEnabled()) opt.state |= QStyle::State_Enabled;
        // A selected row crosses every column: its titles are marked as the others are.
        if (highlightSections() && selectionModel() && selectionModel()->hasSelection())
            opt.state |= QStyle::State_On;
        // Keeps the style from painting outside the visible part; restore() below takes the clip
        // and the font off again for the next section.
        painter->setClipRect(shown);
        style()->drawControl(QStyle::CE_Header, &opt, painter, this);
        painter->restore();
    }

  private:
    QTableView& grid_;
};

// --- TDBGrid ---------------------------------------------------------------------------------

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent) {
    model_ = new GridModel(*this);
    delegate_ = new GridDelegate(*this);
    // The header must be replaced before the connections below are made, or they would hang on the
    // header that Qt created by default.
    setHorizontalHeader(new GridHeader(*this));
    // The header scrolls by moving what it drew; where a title lies depends on what is seen.
    connect(horizontalScrollBar(), &QAbstractSlider::valueChanged, horizontalHeader(),
            [this] { horizontalHeader()->viewport()->update(); });
    setModel(model_);
    setItemDelegate(delegate_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->setDefaultSectionSize(18);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section < 0 || section >= ColumnCount() || !OnTitleClick) return;
        runAction([&] { OnTitleClick(Columns(section)); });
    });
    applyEditTriggers();
}

TDBGrid::~TDBGrid() {
    // Hidden while its columns still exist: a shown grid's headers ask for their titles as
    // they hide.
    hide();
}

void TDBGrid::setDataSource(DataSource* source) {
    // Without this the grid would go on reacting to the old source as well as the new one.
    if (source_) disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source_) {
        // Each slot asks frozen_ at the time of the signal. What is skipped while the grid is
        // frozen is made good by EnableControls(), which reads everything again.
        connect(source_, &DataSource::layoutChanged, this, [this] {
            if (frozen_) return;
            model_->reset();
            syncToDataSet();
        });
        connect(source_, &DataSource::recordChanged, this, [this](int row, int field) {
            if (!frozen_) model_->rowChanged(row, field);
        });
        connect(source_, &DataSource::currentChanged, this, [this](int) {
            if (!frozen_) syncToDataSet();
        });
        connect(source_, &DataSource::stateChanged, this, [this](DataSetState) {
            if (!frozen_) viewport()->update();
        });
    }
    // The order matters: the reset tells the view the new rows, the column widths then depend on
    // the new dataset's field types, and the cursor is placed last.
    model_->reset();
    refreshColumns();
    syncToDataSet();
}

// The reference stays valid while more columns are added, since the list holds pointers and
// growing it does not move a TColumn. clearColumns() destroys the columns and ends it.
TColumn& TDBGrid::addColumn(const QString& fieldName, const QString& title, int width) {
    auto col = std::make_unique<TColumn>();
    col->FieldName = fieldName;
    col->Title = title;
    col->Width = width;
    col->grid_ = this;
    columns_.push_back(std::move(col));
    // The reset makes the header know the new section before refreshColumns() sets its width.
    model_->reset();
    refreshColumns();
    return *columns_.back();
}

void TDBGrid::clearColumns() {
    columns_.clear();
    model_->reset();
}

namespace {

// The narrowest width that shows a column's title and a typical value whole: widths given
// in pixels are too small for a date, a code or a title in a larger font.
int readableWidth(const QFontMetrics& fm, const TColumn& col) {
    int chars = 0;
    if (Field* f = col.field()) {
        switch (f->DataType()) {
            case FieldType::DateTime:
                chars = 10;
                break;  // dd/mm/yyyy
            case FieldType::Integer:
            case FieldType::Float:
                // Numbers get room for eight digits or for their format if that is longer:
                // "###,###,##0.00" asks for 14.
                chars = std::max(8, int(f->DisplayFormat().size()));
                break;
            case FieldType::Boolean:
                chars = 1;
                break;
            default:
                // Long texts are capped: a field of size 40 asks for 12 characters. A size of 0
                // leaves the width to the title.
                chars = std::min(f->Size(), 12);
                break;
        }
    }
    const int value = chars > 0 ? fm.horizontalAdvance(QString(chars, QLatin1Char('0'))) : 0;
    const int title = fm.horizontalAdvance(col.title());
    // With a value of 70 pixels, a title of 50 and an average character of 6, the result is 70 +
    // 12 + 4 = 86.
    return std::max(value, title) + 2 * fm.averageCharWidth() + 4;
}

}  // namespace

void TDBGrid::refreshColumns() {
    const QFontMetrics fm(font());
    for (int c = 0; c < ColumnCount(); ++c) {
        const TColumn& col = Columns(c);
        setColumnHidden(c, !col.Visible);
        // A negative Width leaves the section as it is. A check-box column takes exactly its
        // Width; for others it is a minimum, so 40 becomes 86 when 86 is the readable width.
        if (col.Width >= 0)
            setColumnWidth(c,
                           col.CheckBox ? col.Width : std::max(col.Width, readableWidth(fm, col)));
    }
    emit model_->headerDataChanged(Qt::Horizontal, 0, std::max(0, ColumnCount() - 1));
}

void TDBGrid::setSelectedIndex(int column) {
    if (column < 0 || column >= ColumnCount()) return;
    // From here on syncToDataSet() keeps this column even if it is hidden, instead of looking for
    // a visible one.
    columnChosen_ = true;
    // The dataset's row, not the view's: a rule that refuses while the grid leaves a row
    // moves the column on the refused row, where the view's current cell has already gone
    // ahead (and moving there would post the row a second time).
    const ClientDataSet* ds = dataSet();
    const int dsRow = ds && ds->Active() ? ds->DisplayCurrentRow() : -1;
    const int viewRow = currentIndex().isValid() ? currentIndex().row() : 0;
    // A frozen grid's rows may lag behind the dataset's: then the view's row.
    const int row = dsRow >= 0 && dsRow < model_->rowCount() ? dsRow : viewRow;
    // Without rows there is no cell to make current, so the column is only remembered, and
    // syncToDataSet() uses it once rows arrive.
    if (model_->rowCount() > 0)
        setCurrentIndex(model_->index(row, column));
    else
        selected_ = column;
}

Field* TDBGrid::SelectedField() const {
    if (selected_ < 0 || selected_ >= ColumnCount()) return nullptr;
    return Columns(selected_).field();
}

void TDBGrid::setEditing(bool on) {
    if (editing_ == on) return;
    // An open editor is committed while editing_ is still on, so the typed text goes to the
    // dataset through setModelData() before the cell stops being editable.
    if (!on && state() == QAbstractItemView::EditingState) {
        if (QWidget* editor = indexWidget(currentIndex())) commitData(editor);
        closePersistentEditor(currentIndex());
    }
    editing_ = on;
    applyEditTriggers();
}

void TDBGrid::setReadOnly(bool on) {
    readOnly_ = on;
    applyEditTriggers();
}

// Derives the triggers from both flags together. Each setter calls it after its change, so
// read-only wins whatever the order of the calls.
void TDBGrid::applyEditTriggers() {
    setEditTriggers(editing_ && !readOnly_
                        ? (QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::SelectedClicked)
                        : QAbstractItemView::NoEditTriggers);
}

void TDBGrid::DisableControls() {
    // Calls nest: updates stop at the first one, and two calls need two of EnableControls() before
    // the grid paints again.
    if (frozen_++ == 0) {
        setUpdatesEnabled(false);
        viewport()->setUpdatesEnabled(false);
    }
}

void TDBGrid::EnableControls() {
    // A surplus call does nothing, and a count going from 2 to 1 leaves the grid frozen; only the
    // step from 1 to 0 goes on.
    if (frozen_ == 0 || --frozen_ > 0) return;
    viewport()->setUpdatesEnabled(true);
    setUpdatesEnabled(true);
    model_->reset();
    syncToDataSet();
}

// Searches to the right first, then to the left: with columns 0 and 1 hidden, 0 leads to 2; with
// only column 1 shown, 3 leads back to 1. If all are hidden, the clamped column itself comes back.
int TDBGrid::visibleColumnFrom(int column) const {
    const int n = ColumnCount();
    if (n == 0) return 0;
    column = std::clamp(column, 0, n - 1);
    for (int c = column; c < n; ++c)
        if (Columns(c).Visible) return c;
    for (int c = column - 1; c >= 0; --c)
        if (Columns(c).Visible) return c;
    return column;
}

void TDBGrid::syncToDataSet() {
    ClientDataSet* ds = dataSet();
    if (!ds || frozen_) return;
    const int row = ds->Active() ? ds->DisplayCurrentRow() : -1;
    // No current record, or a row the model does not have: the view's cursor stays where it is.
    if (row < 0 || row >= model_->rowCount()) return;
    // Until a column is chosen, the grid's own first column is a shown one: keys typed on a
    // hidden column would act on a column the user cannot see.
    if (!columnChosen_) selected_ = visibleColumnFrom(selected_);
    if (currentIndex().row() == row && currentIndex().column() == selected_) return;
    // Makes currentChanged() take the dataset's move as it is, without column handlers and without
    // setRecNo(). Otherwise the dataset's own move would come back to it as one made by the user.
    syncing_ = true;
    setCurrentIndex(model_->index(row, std::clamp(selected_, 0, std::max(0, ColumnCount() - 1))));
    syncing_ = false;
}

// Turns a move in the view into one in the dataset. The column goes first, with OnColExit, the new
// selected_ and OnColEnter in that order, and the row follows through setRecNo(). A refusal by
// OnColExit or setRecNo() puts the cursor back.
void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (syncing_ || !current.isValid()) {
        if (current.isValid()) selected_ = current.column();
        QTableView::currentChanged(current, previous);
        return;
    }
    bool ok = true;
    if (previous.isValid() && previous.column() != current.column()) {
        columnChosen_ = true;
        // On a refusal selected_ keeps the old column, which is what the way back below relies on.
        // The row is then not moved either.
        if (OnColExit) ok = runAction([&] { OnColExit(); });
        if (ok) {
            selected_ = current.column();
            // The result is not looked at: an abort in OnColEnter does not undo the change of
            // column.
            if (OnColEnter) runAction([&] { OnColEnter(); });
        }
    } else {
        selected_ = current.column();
    }
    ClientDataSet* ds = dataSet();
    // Compared with the dataset's row, not with previous, so a cell on the row where the dataset
    // already stands causes no move.
    if (ok && ds && ds->Active() && current.row() != ds->DisplayCurrentRow())
        ok = runAction([&] { ds->setRecNo(current.row() + 1); });
    if (!ok) {
        // Refused: stay on the dataset's row and the column still selected.
        QMetaObject::invokeMethod(
            this, [this] { syncToDataSet(); }, Qt::QueuedConnection);
        // Setting the cell back raises currentChanged() again inside this call, and syncing_ sends
        // that one to the short branch at the top. The queued syncToDataSet() repeats the
        // correction once the view has finished the move in progress.
        syncing_ = true;
        const int row = ds && ds->Active() ? ds->DisplayCurrentRow() : previous.row();
        // The row is -1 if the dataset has no current record or previous was invalid; then there
        // is no cell to return to.
        if (row >= 0)
            selectionModel()->setCurrentIndex(
                model_->index(row, selected_),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        syncing_ = false;
        return;
    }
    QTableView::currentChanged(current, previous);
}

void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // The usual case: nothing was refused, and the hint may move the view to the next cell.
    if (!refusedEdit_) return QTableView::closeEditor(editor, hint);
    // The text was refused: no move to the next cell; the same cell is edited again with
    // the text as typed once the editor is gone (a reload of the rows may have reset the
    // model meanwhile, so the cell is kept as row and column).
    const QPoint cell = *refusedEdit_;
    refusedEdit_.reset();
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    // Set only after the old editor has been closed, and matched by setEditorData() when the
    // queued edit() opens the new one.
    retyped_ = cell;
    QMetaObject::invokeMethod(
        this,
        [this, cell] {
            // Before this queued call runs, setEditorData() may already have used the text, or
            // another refusal may have replaced the cell; then this request is out of date.
            if (retyped_ != cell) return;
            const QModelIndex index = model_->index(cell.y(), cell.x());
            // If the cell is gone or can't be edited now, the kept text is given up, so that it
            // does not turn up in a later editor.
            if (!index.isValid() || !edit(index, QAbstractItemView::AllEditTriggers, nullptr))
                retyped_.reset();
        },
        Qt::QueuedConnection);
}

// Offers a key to the screen's handlers and returns true when one of them swallowed it by setting
// the key or the character to zero. An abort in a handler does not swallow the key by itself.
bool TDBGrid::dispatchKey(QKeyEvent* event) {
    if (OnKeyDown) {
        int key = event->key();
        runAction([&] { OnKeyDown(key, event->modifiers()); });
        if (key == 0) return true;
    }
    const QString text = event->text();
    // Only keys that produce exactly one character get here; an arrow key has no text and goes to
    // OnKeyDown alone.
    if (OnKeyPress && text.size() == 1) {
        QChar ch = text.front();
        runAction([&] { OnKeyPress(ch); });
        if (ch.isNull()) return true;
    }
    return false;
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
    if (dispatchKey(event)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

bool TDBGrid::eventFilter(QObject* watched, QEvent* event) {
    // Keys typed into the cell editor reach the grid's key events first.
    if (event->type() == QEvent::KeyPress && watched != this &&
        dispatchKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QTableView::eventFilter(watched, event);
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // The cell under the pointer becomes current before OnDblClick runs, so that a handler reading
    // the dataset finds the row that was clicked, unless the move was refused.
    if (index.isValid() && index != currentIndex()) setCurrentIndex(index);
    if (OnDblClick) runAction([&] { OnDblClick(); });
    QTableView::mouseDoubleClickEvent(event);
}

// QRect::right() is the last pixel inside the rectangle, hence the + 1: a cell from 100 to 179 has
// its button from 164 to 179. A cell narrower than 16 pixels is all button.
QRect TDBGrid::editButtonRect(const QRect& cell) const {
    const int w = std::min(16, cell.width());
    return QRect(cell.right() - w + 1, cell.top(), w, cell.height());
}

void TDBGrid::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Only the cell that is already current reacts, as the button is drawn only in the focused
    // cell. A first click there just selects the cell.
    if (index.isValid() && index == currentIndex() &&
        Columns(index.column()).ButtonStyle == ColumnButton::Ellipsis &&
        editButtonRect(visualRect(index)).contains(event->position().toPoint())) {
        if (OnEditButtonClick) runAction([&] { OnEditButtonClick(); });
        // The press ends here, so the base class does not take it as a click that opens the cell
        // editor.
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void TDBGrid::DefaultDrawColumnCell(GridCell& cell) {
    if (!cell.painter) return;
    if (cell.columnDef && cell.columnDef->CheckBox && cell.field) {
        // Only the text "S" counts as checked; any other text, and a grid without a dataset, shows
        // an empty box.
        const bool checked = dataSet() && dataSet()->DisplayTextAt(cell.row, cell.field->Index(),
                                                                   true) == QLatin1String("S");
        drawCheckBoxCell(*cell.painter, cell.rect, cell.brush, checked);
        return;
    }
    delegate_->defaultPaint(cell.painter, cell.rect);
    // Drawn after the cell's text, so the button covers the right end of a long one.
    if (cell.columnDef && cell.columnDef->ButtonStyle == ColumnButton::Ellipsis &&
        cell.state.focused) {
        const QRect b = editButtonRect(cell.rect);
        cell.painter->fillRect(b, palette().button());
        cell.painter->setPen(palette().buttonText().color());
        cell.painter->drawText(b, Qt::AlignCenter, QStringLiteral("..."));
    }
}

// --- TDBNavigator ----------------------------------------------------------------------------

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto make = [&](const char* name, const QString& text, const QString& hint,
                    void (ClientDataSet::*move)()) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(hint);
        layout->addWidget(b);
        // The member pointer is captured by value, because the parameters of make are gone by the
        // time a button is clicked.
        connectAction(b, &QToolButton::clicked, this, [this, move] {
            if (source_ && source_->DataSet()) (source_->DataSet()->*move)();
            // An abort in the move leaves the handler before this line; the buttons then change
            // only on signals from the data source.
            updateButtons();
        });
        return b;
    };
    btnFirst =
        make("btnFirst", QStringLiteral("|<"), QStringLiteral("Primeiro"), &ClientDataSet::First);
    btnPrior =
        make("btnPrior", QStringLiteral("<"), QStringLiteral("Anterior"), &ClientDataSet::Prior);
    btnNext = make("btnNext", QStringLiteral(">"), QStringLiteral("Próximo"), &ClientDataSet::Next);
    btnLast = make("btnLast", QStringLiteral(">|"), QStringLiteral("Último"), &ClientDataSet::Last);
    // Must come after all four buttons have been made, since updateButtons() uses each of them
    // without a test.
    updateButtons();
}

void TDBNavigator::setDataSource(DataSource* source) {
    // Only the connections made here are undone, which is why they are kept in links_.
    for (const auto& c : links_) disconnect(c);
    links_.clear();
    source_ = source;
    if (source_) {
        links_ << connect(source_, &DataSource::currentChanged, this,
                          [this](int) { updateButtons(); });
        links_ << connect(source_, &DataSource::layoutChanged, this, [this] { updateButtons(); });
        links_ << connect(source_, &DataSource::stateChanged, this,
                          [this](DataSetState) { updateButtons(); });
    }
    updateButtons();
}

void TDBNavigator::updateButtons() {
    ClientDataSet* ds = source_ ? source_->DataSet() : nullptr;
    // With no source, no active dataset or no rows, both numbers below stay 0 and all four buttons
    // are off.
    const bool browsing = ds && ds->Active() && !ds->IsEmpty();
    const int rec = browsing ? ds->RecNo() : 0;
    const int count = browsing ? ds->RecordCount() : 0;
    // RecNo() counts from 1: on record 1 of 5 the two backward buttons are off and the forward
    // ones on; on record 5 it is the other way round.
    btnFirst->setEnabled(browsing && rec > 1);
    btnPrior->setEnabled(browsing && rec > 1);
    btnNext->setEnabled(browsing && rec < count);
    btnLast->setEnabled(browsing && rec < count);
}

// --- check-box pictures ----------------------------------------------------------------------

QColor checkBoxBackground() {
    // Serves as the transparent colour of the pictures: drawPictureTransparent() cuts out every
    // pixel that has it, so no visible part of a box may use it.
    return QColor(128, 128, 0);
}

namespace {
QPixmap makeCheckPicture(bool checked) {
    QPixmap pm(16, 16);
    // Painted from back to front. The shadow covers pixels 3 to 14 and the box 1 to 12, so a strip
    // two pixels wide stays visible at the right and below.
    pm.fill(checkBoxBackground());
    QPainter p(&pm);
    // silver shadow down and right of the box
    p.fillRect(QRect(3, 3, 12, 12), QColor(192, 192, 192));
    // white box with a black frame
    p.fillRect(QRect(1, 1, 12, 12), Qt::white);
    p.setPen(Qt::black);
    // An outline reaches one pixel beyond the given size, so 11 draws the frame on pixels 1 to 12,
    // exactly the edge of the white box.
    p.drawRect(QRect(1, 1, 11, 11));
    if (checked) {
        QPen pen(Qt::black);
        pen.setWidth(2);
        p.setPen(pen);
        p.drawLine(QPoint(3, 7), QPoint(5, 9));
        p.drawLine(QPoint(5, 9), QPoint(10, 4));
    }
    return pm;
}
}  // namespace

const QPixmap& imgChecked() {
    // Built at the first call rather than at program start, because a QPixmap needs the
    // application object to exist.
    static const QPixmap pm = makeCheckPicture(true);
    return pm;
}

const QPixmap& imgUnChecked() {
    static const QPixmap pm = makeCheckPicture(false);
    return pm;
}

void drawPictureTransparent(QPainter& painter, const QRect& target, const QPixmap& picture,
                            const QColor& brush) {
    QPixmap copy(picture.size());
    copy.fill(brush);
    {
        // The mask is set on a copy, so the shared picture, which later calls use again, keeps its
        // background colour.
        QPixmap masked = picture;
        masked.setMask(picture.createMaskFromColor(checkBoxBackground(), Qt::MaskInColor));
        QPainter p(&copy);
        p.drawPixmap(0, 0, masked);
    }
    // The whole target is filled, but the picture keeps its size at the top: in a target 18 high,
    // 16 lines are picture and 2 plain brush. A target 12 high shows the picture's upper 12 lines.
    painter.fillRect(target, brush);
    painter.drawPixmap(
        target.topLeft(), copy,
        QRect(QPoint(0, 0), QSize(target.width(), std::min(target.height(), copy.height()))));
}

void drawCheckBoxCell(QPainter& painter, const QRect& cell, const QColor& brush, bool checked) {
    painter.fillRect(cell, brush);
    const QPixmap& pic = checked ? imgChecked() : imgUnChecked();
    // Centred across the cell only: with left 100, width 40 and a picture 16 wide, it starts at
    // 100 + 20 - 8 = 112.
    const int left = cell.left() + cell.width() / 2 - pic.width() / 2;
    drawPictureTransparent(painter, QRect(left, cell.top(), pic.width(), cell.height()), pic,
                           brush);
}

}  // namespace af

#include "platform/framework/Consiste.h"

int Consiste::IndiceCol(const af::TDBGrid& grid, const QString& fieldName) {
    // Compares field names, not titles, and hidden columns count too. If two columns show the same
    // field, the first one is returned.
    for (int c = 0; c < grid.ColumnCount(); ++c)
        if (grid.Columns(c).FieldName.compare(fieldName, Qt::CaseInsensitive) == 0) return c;
    return -1;
}
