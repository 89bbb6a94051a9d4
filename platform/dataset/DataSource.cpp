/*
 * Passes a dataset's notifications on, first as a Qt signal and then through the matching
 * callback. setDataSet and the destructor keep the attachment paired, so the dataset holds no
 * pointer to a source that has left it. Switching datasets announces the layout before the state.
 */
#include "platform/dataset/DataSource.h"

namespace af {

DataSource::DataSource(QObject* parent) : QObject(parent) {}
DataSource::DataSource(ClientDataSet* dataSet, QObject* parent) : QObject(parent) {
    setDataSet(dataSet);
}
DataSource::~DataSource() {
    // The guarded pointer turns null when the dataset is destroyed, so either object may go first.
    if (ds_) ds_->detachSource(this);
}

void DataSource::setDataSet(ClientDataSet* dataSet) {
    if (ds_ == dataSet) return;
    if (ds_) ds_->detachSource(this);
    ds_ = dataSet;
    if (ds_) ds_->attachSource(this);
    notifyLayout();
    notifyState();
}

void DataSource::notifyState() {
    emit stateChanged(State());
    if (OnStateChange) OnStateChange(*this);
}

void DataSource::notifyRecord(int row, Field* field) {
    emit recordChanged(row, field ? field->Index() : -1);
    if (OnDataChange) OnDataChange(*this, field);
}

void DataSource::notifyLayout() {
    emit layoutChanged();
    if (OnDataChange) OnDataChange(*this, nullptr);
}

void DataSource::notifyCurrent(int row) {
    emit currentChanged(row);
    if (OnDataChange) OnDataChange(*this, nullptr);
}

}  // namespace af
