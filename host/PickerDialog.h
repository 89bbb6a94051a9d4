#pragma once
// The pickers over a dataset's rows: one row (Pesquisar) or several keys (PesquisaLista).
// The dialog shows a table whose columns carry the fields' labels and opens centred on its
// owner with the first row current. From the keyboard: typing looks the typed start up in
// the column the rows are sorted by; Space marks or unmarks the current row, Insert does
// so and moves down, Ctrl+A marks every row shown (or unmarks them when all are marked);
// Enter confirms, Escape cancels. The search line keeps only the rows where some column
// contains its text (case ignored).
//
// The rows are read from their source only when shown, so opening costs little more
// than the rows' search keys.

#include <QAbstractTableModel>
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QTableView;
class QSortFilterProxyModel;

namespace afhost {

// What a picker shows. `searchText` is the value of the column the rows are sorted by
// (`searchColumn`, -1: none), compared with what is typed.
class PickerSource {
  public:
    virtual ~PickerSource();
    virtual int rowCount() const = 0;
    virtual int columnCount() const = 0;
    virtual QString header(int column) const = 0;
    virtual QString text(int row, int column) const = 0;
    virtual int searchColumn() const { return 0; }
    virtual QString searchText(int row) const { return text(row, searchColumn()); }
};

struct PickerTable {
    QStringList headers;      // field labels
    QList<QStringList> rows;  // display texts
};

// A fixed table as a source; the first column is the sorted one.
class TablePickerSource : public PickerSource {
  public:
    explicit TablePickerSource(PickerTable table) : table_(std::move(table)) {}
    int rowCount() const override { return int(table_.rows.size()); }
    int columnCount() const override { return int(table_.headers.size()); }
    QString header(int c) const override { return table_.headers.value(c); }
    QString text(int r, int c) const override { return table_.rows.value(r).value(c); }

  private:
    PickerTable table_;
};

// The rows of a source with a mark per row (several-row mode).
class PickerModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    PickerModel(const PickerSource& source, bool marks, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    bool marked(int row) const { return marks_.at(size_t(row)) != 0; }
    void setMarked(int row, bool on);
    void setMarkedRows(const std::vector<int>& rows, bool on);

  private:
    const PickerSource& source_;
    bool hasMarks_;
    std::vector<char> marks_;
};

class PickerDialog : public QDialog {
    Q_OBJECT
  public:
    // `checked` (several-row mode) are the source rows marked at start; `current` the row
    // made current (-1: the first).
    PickerDialog(const QString& caption, std::shared_ptr<const PickerSource> source,
                 bool severalRows, const QList<int>& checked = {}, int current = -1,
                 QWidget* parent = nullptr);
    PickerDialog(const QString& caption, const PickerTable& table, bool severalRows,
                 const QList<int>& checked = {}, int current = -1, QWidget* parent = nullptr);

    // Source rows chosen: the current row (one-row mode) or the marked rows in order.
    QList<int> chosenRows() const;
    // The source row that is current; -1 when none.
    int currentRow() const;

    QLineEdit* searchEdit() const { return search_; }
    QTableView* view() const { return view_; }
    // Marks or unmarks every visible row.
    void setAllVisibleChecked(bool on);
    // Makes current the first row whose sorted-column value starts with `prefix` (case
    // ignored); false when none does (the current row then stays).
    bool findPrefix(const QString& prefix);
    // What the keyboard look-up has gathered so far.
    QString typedPrefix() const { return typed_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void toggleCurrent(bool moveDown);
    void toggleAllVisible();
    void setCurrentSourceRow(int row);
    void typeToSearch(const QString& text);

    std::shared_ptr<const PickerSource> source_;
    bool several_;
    QLineEdit* search_;
    QLabel* typedLabel_;
    QTableView* view_;
    PickerModel* model_;
    QSortFilterProxyModel* proxy_;
    // The sorted column's values, case folded, by source row; sorted_ when in order.
    std::vector<QString> keys_;
    bool sorted_ = false;
    QString typed_;
    QElapsedTimer lastKey_;
};

}  // namespace afhost
