#pragma once
// The pickers over a dataset's rows: one row (Pesquisar) or several keys (PesquisaLista).
// The dialog shows a table whose columns carry the fields' labels; typing in the search
// line keeps only the rows where some column contains the text (case ignored).

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QLineEdit;
class QTableView;
class QStandardItemModel;
class QSortFilterProxyModel;

namespace afhost {

struct PickerTable {
    QStringList headers;        // field labels
    QList<QStringList> rows;    // display texts
};

class PickerDialog : public QDialog {
    Q_OBJECT
public:
    // `checked` (several-row mode) are the source rows ticked at start.
    PickerDialog(const QString& caption, const PickerTable& table, bool severalRows,
                 const QList<int>& checked = {}, int current = -1, QWidget* parent = nullptr);

    // Source rows chosen: the current row (one-row mode) or the ticked rows in order.
    QList<int> chosenRows() const;

    QLineEdit* searchEdit() const { return search_; }
    QTableView* view() const { return view_; }
    // Ticks or unticks every visible row.
    void setAllVisibleChecked(bool on);

private:
    bool several_;
    QLineEdit* search_;
    QTableView* view_;
    QStandardItemModel* model_;
    QSortFilterProxyModel* proxy_;
};

}  // namespace afhost
