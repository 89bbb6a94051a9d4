#pragma once
// The pickers of QtFramework over a client dataset, as pieces the benchmark measures too.

#include "host/PickerDialog.h"

#include <QStringList>

#include <memory>

class QWidget;

namespace af {
class ClientDataSet;
}

namespace afhost {

// The dataset's visible fields as a picker source; texts are read when a row is shown.
// The search column is the dataset's index order when it shows that field, else the first
// visible field whose values do not go down, else the first.
class DataSetPickerSource : public PickerSource {
  public:
    explicit DataSetPickerSource(af::ClientDataSet& data);
    int rowCount() const override { return rows_; }
    int columnCount() const override { return int(fields_.size()); }
    QString header(int c) const override;
    QString text(int r, int c) const override;
    int searchColumn() const override { return search_; }
    QString searchText(int r) const override { return value(r, search_); }

  private:
    QString value(int r, int c) const;
    int sortedColumn() const;

    af::ClientDataSet& data_;
    int rows_;
    QList<int> fields_;
    int search_ = -1;
};

// The several-row picker over `data` with the rows whose `keyField` is in `keys` marked;
// `rowKeys` gets every row's key, by row. Not shown yet.
std::unique_ptr<PickerDialog> makeListPicker(af::ClientDataSet& data, int keyField,
                                             const QString& caption, const QStringList& keys,
                                             QWidget* parent, QStringList& rowKeys);

}  // namespace afhost
