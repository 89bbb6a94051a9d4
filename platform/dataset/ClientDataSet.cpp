#include "platform/dataset/ClientDataSet.h"

#include "platform/dataset/DataSource.h"

namespace af {

[[noreturn]] static void notYet() { throw DataSetError(QStringLiteral("não implementado")); }

struct ClientDataSet::Impl {};

ClientDataSet::ClientDataSet(QObject* parent) : QObject(parent), d(std::make_unique<Impl>()) {}
ClientDataSet::~ClientDataSet() = default;
Field& ClientDataSet::addField(const QString&, FieldType, int, bool) { notYet(); }
QList<FieldDef> ClientDataSet::FieldDefs() const { notYet(); }
void ClientDataSet::clearFields() { notYet(); }
Field& ClientDataSet::Fields(int) const { notYet(); }
Field& ClientDataSet::FieldByName(QStringView) const { notYet(); }
Field* ClientDataSet::FindField(QStringView) const { notYet(); }
int ClientDataSet::fieldIndex(QStringView) const { notYet(); }
void ClientDataSet::CreateDataSet() { notYet(); }
void ClientDataSet::Open() { notYet(); }
void ClientDataSet::Close() { notYet(); }
void ClientDataSet::setActive(bool) { notYet(); }
void ClientDataSet::First() { notYet(); }
void ClientDataSet::Last() { notYet(); }
void ClientDataSet::Next() { notYet(); }
void ClientDataSet::Prior() { notYet(); }
int ClientDataSet::MoveBy(int) { notYet(); }
bool ClientDataSet::Eof() const { notYet(); }
bool ClientDataSet::Bof() const { notYet(); }
int ClientDataSet::RecNo() const { notYet(); }
void ClientDataSet::setRecNo(int) { notYet(); }
int ClientDataSet::RecordCount() const { notYet(); }
bool ClientDataSet::IsEmpty() const { notYet(); }
Bookmark ClientDataSet::GetBookmark() const { notYet(); }
bool ClientDataSet::BookmarkValid(const Bookmark&) const { notYet(); }
void ClientDataSet::GotoBookmark(const Bookmark&) { notYet(); }
void ClientDataSet::Edit() { notYet(); }
void ClientDataSet::Insert() { notYet(); }
void ClientDataSet::Append() { notYet(); }
void ClientDataSet::Post() { notYet(); }
void ClientDataSet::Cancel() { notYet(); }
void ClientDataSet::Delete() { notYet(); }
void ClientDataSet::AppendRecord(const QVariantList&) { notYet(); }
void ClientDataSet::AddIndex(const QString&, const QString&, IndexOptions) { notYet(); }
void ClientDataSet::DeleteIndex(const QString&) { notYet(); }
void ClientDataSet::setIndexName(const QString&) { notYet(); }
void ClientDataSet::setIndexFieldNames(const QString&) { notYet(); }
void ClientDataSet::setFilter(const QString&) { notYet(); }
void ClientDataSet::setFiltered(bool) { notYet(); }
bool ClientDataSet::Locate(const QString&, const QVariantList&, LocateOptions) { notYet(); }
bool ClientDataSet::Locate(const QString&, const QVariant&, LocateOptions) { notYet(); }
QVariant ClientDataSet::Lookup(const QString&, const QVariantList&, const QString&) { notYet(); }
DataPacket ClientDataSet::Delta() const { notYet(); }
void ClientDataSet::MergeChangeLog() { notYet(); }
void ClientDataSet::CancelUpdates() { notYet(); }
DataPacket ClientDataSet::Data() const { notYet(); }
void ClientDataSet::setData(const DataPacket&) { notYet(); }
void ClientDataSet::setData(DataPacket&&) { notYet(); }
void ClientDataSet::EmptyDataSet() { notYet(); }
void ClientDataSet::DisableControls() { notYet(); }
void ClientDataSet::EnableControls() { notYet(); }
int ClientDataSet::DisplayRowCount() const { notYet(); }
int ClientDataSet::DisplayCurrentRow() const { notYet(); }
QVariant ClientDataSet::DisplayValue(int, int) const { notYet(); }
QString ClientDataSet::DisplayTextAt(int, int, bool) { notYet(); }
void ClientDataSet::attachSource(DataSource* source) { sources_.emplace_back(source); }
void ClientDataSet::detachSource(DataSource* source) { std::erase(sources_, QPointer<DataSource>(source)); }
const QVariant& ClientDataSet::activeValue(int) const { notYet(); }
void ClientDataSet::setActiveValue(Field&, QVariant) { notYet(); }
QVariant ClientDataSet::oldValue(int) const { notYet(); }

}  // namespace af
