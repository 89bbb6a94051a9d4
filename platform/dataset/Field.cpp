#include "platform/dataset/Field.h"

#include "platform/dataset/ClientDataSet.h"

#include <QLocale>

namespace af {

[[noreturn]] static void notYet() { throw DataSetError(QStringLiteral("não implementado")); }

DataSetError::DataSetError(const QString& message) : std::runtime_error(message.toStdString()) {}

Field::Field(ClientDataSet* ds, const FieldDef& def, int index)
    : ds_(ds), name_(def.name), type_(def.type), size_(def.size), required_(def.required), index_(index) {}
int Field::DisplayWidth() const { return displayWidth_ > 0 ? displayWidth_ : (isTextType(type_) && size_ > 0 ? size_ : 10); }
FieldAlignment Field::Alignment() const {
    if (alignmentSet_) return alignment_;
    return (type_ == FieldType::Integer || type_ == FieldType::Float) ? FieldAlignment::Right : FieldAlignment::Left;
}
bool Field::IsNull() const { notYet(); }
void Field::Clear() { notYet(); }
QVariant Field::AsVariant() const { notYet(); }
void Field::setAsVariant(const QVariant&) { notYet(); }
QString Field::AsString() const { notYet(); }
void Field::setAsString(const QString&) { notYet(); }
double Field::AsFloat() const { notYet(); }
void Field::setAsFloat(double) { notYet(); }
qint64 Field::AsInteger() const { notYet(); }
void Field::setAsInteger(qint64) { notYet(); }
QDateTime Field::AsDateTime() const { notYet(); }
void Field::setAsDateTime(const QDateTime&) { notYet(); }
bool Field::AsBoolean() const { notYet(); }
void Field::setAsBoolean(bool) { notYet(); }
QVariant Field::OldValue() const { notYet(); }
QString Field::Text() const { notYet(); }
QString Field::DisplayText() const { notYet(); }
void Field::setText(const QString&) { notYet(); }
QString Field::formatValue(const QVariant&, bool) const { notYet(); }
void Field::assign(QVariant) { notYet(); }
QString formatFloat(const QString&, double, const QLocale&) { notYet(); }
QString formatDateTime(const QString&, const QDateTime&) { notYet(); }

}  // namespace af
