#pragma once
// TDBGrid: a QTableView over a DataSource, with the column set, events and drawing hooks the
// screens use. TDBNavigator: first/prior/next/last over a DataSource. The check-box pictures
// of the mark columns.
//
// Every event handler runs through af::runAction. Edits go through the dataset: typing into
// a cell puts the row in edit and sets the field's text (its OnSetText and OnChange run);
// leaving the row moves the dataset, which posts the edit, so BeforePost runs; a refusal
// (EAbort) keeps the grid on the row, still in edit. ColExit runs before the column changes;
// a refusal keeps the old column.

#include "platform/dataset/DataSource.h"
#include "platform/framework/GridTints.h"

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QToolButton;

namespace af {

class Field;
class TDBGrid;

enum class ColumnButton { Auto, Ellipsis, None };

class TColumn {
  public:
    QString FieldName;
    QString Title;   // empty: the field's DisplayLabel
    int Width = -1;  // pixels; -1: the view's default
    bool ReadOnly = false;
    bool Visible = true;
    Qt::Alignment Alignment = {};                   // empty: from the field
    ColumnButton ButtonStyle = ColumnButton::Auto;  // Ellipsis shows the "..." edit button
    bool CheckBox = false;  // drawn as a check box: checked when the text is "S"

    Field* field() const;  // nullptr when the grid has no dataset or the field is missing
    QString title() const;

  private:
    friend class TDBGrid;
    TDBGrid* grid_ = nullptr;
};

// Cell state while drawing.
struct GridDrawState {
    bool selected = false;  // the row is the current one and the selection is shown
    bool focused = false;   // the current cell of a focused grid
};

// One cell to draw (OnDrawColumnCell).
struct GridCell {
    QPainter* painter = nullptr;
    QRect rect;
    int row = -1;     // display row
    int column = -1;  // index in Columns
    TColumn* columnDef = nullptr;
    Field* field = nullptr;
    GridDrawState state;
    QColor brush;  // the cell's background colour
};

class TDBGrid : public QTableView {
    Q_OBJECT
  public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    DataSource* dataSource() const { return source_; }
    void setDataSource(DataSource* source);
    ClientDataSet* dataSet() const { return source_ ? source_->DataSet() : nullptr; }

    // --- columns ------------------------------------------------------------------------
    TColumn& addColumn(const QString& fieldName, const QString& title = {}, int width = -1);
    int ColumnCount() const { return int(columns_.size()); }
    TColumn& Columns(int index) const { return *columns_.at(size_t(index)); }
    void clearColumns();
    // Applies the column properties to the view (call after changing a TColumn).
    void refreshColumns();

    // --- current cell ---------------------------------------------------------------------
    int SelectedIndex() const { return selected_; }
    void setSelectedIndex(int column);
    Field* SelectedField() const;

    // In-place editing on or off (the grid's editing option).
    bool Editing() const { return editing_; }
    void setEditing(bool on);
    bool ReadOnly() const { return readOnly_; }
    void setReadOnly(bool on);

    // Freezes the grid: no repaint and no scrolling to the dataset's row until enabled.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return frozen_ > 0; }

    // --- events (each run through runAction) ----------------------------------------------
    std::function<void(TColumn& column)> OnTitleClick;
    std::function<void()> OnDblClick;
    // Setting key to 0 swallows the key.
    std::function<void(int& key, Qt::KeyboardModifiers shift)> OnKeyDown;
    // Setting the character to QChar() swallows it.
    std::function<void(QChar& key)> OnKeyPress;
    std::function<void()> OnColEnter;
    std::function<void()> OnColExit;
    std::function<void()> OnEditButtonClick;
    // After the grid drew the cell.
    std::function<void(GridCell& cell)> OnDrawColumnCell;
    // Decorations of a display row: its tint (the decision on it) and bold text (a row
    // that holds decisions). Asked while painting; they must not throw.
    std::function<RowTint(int row)> OnRowTint;
    std::function<bool(int row)> OnRowEmphasis;
    RowTint rowTint(int row) const { return OnRowTint ? OnRowTint(row) : RowTint::None; }

    // The grid's own drawing of a cell (background and the field's display text).
    void DefaultDrawColumnCell(GridCell& cell);

    // Display row and column of the model index (for tests and drawing).
    int columnOfIndex(const QModelIndex& index) const { return index.column(); }
    // The rectangle of the edit button of a cell.
    QRect editButtonRect(const QRect& cell) const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

  private:
    friend class TColumn;
    friend class GridModel;
    friend class GridDelegate;
    // true when the key was swallowed.
    bool dispatchKey(QKeyEvent* event);
    void syncToDataSet();
    // `column` when it is shown, else the nearest shown column after it (or before it).
    int visibleColumnFrom(int column) const;
    void applyEditTriggers();

    QPointer<DataSource> source_;
    std::vector<std::unique_ptr<TColumn>> columns_;
    class GridModel* model_ = nullptr;
    class GridDelegate* delegate_ = nullptr;
    int selected_ = 0;
    bool editing_ = true;
    bool readOnly_ = false;
    int frozen_ = 0;
    bool syncing_ = false;
    bool columnChosen_ = false;  // a column was made current (by the user or the code)
    // A text the field refused: the cell whose editor is to open again with it.
    std::optional<QPoint> refusedEdit_;  // column, row
    std::optional<QPoint> retyped_;
    QString retypedText_;
};

// Record navigator: first, prior, next, last.
class TDBNavigator : public QWidget {
    Q_OBJECT
  public:
    explicit TDBNavigator(QWidget* parent = nullptr);
    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return source_; }

    QToolButton* btnFirst = nullptr;
    QToolButton* btnPrior = nullptr;
    QToolButton* btnNext = nullptr;
    QToolButton* btnLast = nullptr;

    // Enables the buttons for the dataset's position.
    void updateButtons();

  private:
    QPointer<DataSource> source_;
    QList<QMetaObject::Connection> links_;
};

// --- check-box pictures -------------------------------------------------------------------
// The olive background of the pictures (red 128, green 128, blue 0).
QColor checkBoxBackground();
// 16 x 16: a white box with a black frame and a silver shadow on olive; checked with a tick.
const QPixmap& imgChecked();
const QPixmap& imgUnChecked();
// Copies `picture` into `target` (the picture's width, the target's height) with its olive
// background replaced by `brush`.
void drawPictureTransparent(QPainter& painter, const QRect& target, const QPixmap& picture,
                            const QColor& brush);
// Fills the cell with `brush` and draws the checked or unchecked picture at the cell's top,
// horizontally centred (left edge = cell left + cell width / 2 - picture width / 2).
void drawCheckBoxCell(QPainter& painter, const QRect& cell, const QColor& brush, bool checked);

}  // namespace af
