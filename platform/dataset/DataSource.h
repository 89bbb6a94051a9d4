#pragma once
// DataSource: links a ClientDataSet to grids and editors. It relays the dataset's changes
// as Qt signals (for a grid model) and as the OnStateChange / OnDataChange callbacks the
// screens set. While the dataset's controls are disabled nothing is sent; EnableControls
// at depth 0 sends one layoutChanged (and stateChanged when the state changed meanwhile).

#include "platform/dataset/ClientDataSet.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace af {

class DataSource : public QObject {
    Q_OBJECT
  public:
    explicit DataSource(QObject* parent = nullptr);
    explicit DataSource(ClientDataSet* dataSet, QObject* parent = nullptr);
    ~DataSource() override;

    ClientDataSet* DataSet() const { return ds_.data(); }
    void setDataSet(ClientDataSet* dataSet);
    DataSetState State() const { return ds_ ? ds_->State() : dsInactive; }

    // Called on every state change of the dataset (browse -> edit, ...).
    std::function<void(DataSource&)> OnStateChange;
    // Called when the active record's data changed: a field (field set) or the whole
    // record (nullptr: scroll, post, load, order, filter).
    std::function<void(DataSource&, Field*)> OnDataChange;

  signals:
    void stateChanged(af::DataSetState state);
    // A row's values changed; row is 0-based over the display rows, field -1 for all.
    void recordChanged(int row, int field);
    // Rows or fields changed as a whole: open, close, load, filter, order, insert, delete.
    void layoutChanged();
    // The current row moved (0-based display row, -1 when none).
    void currentChanged(int row);

  private:
    friend class ClientDataSet;
    void notifyState();
    void notifyRecord(int row, Field* field);
    void notifyLayout();
    void notifyCurrent(int row);

    QPointer<ClientDataSet> ds_;
};

}  // namespace af
