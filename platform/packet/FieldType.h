#pragma once
// The kinds of packet field and the one QVariant kind each holds (see DataPacket.h).

#include <QString>
#include <QStringView>
#include <QVariant>

#include <QMetaType>

#include <optional>

namespace af {

enum class FieldType : quint8 { Text, FixedText, Integer, Float, DateTime, Boolean, Memo };

// The one table of the field types: the name on the wire, the one QVariant kind a field of
// the type holds (see DataPacket.h), and whether it is a text. In FieldType order.
struct FieldTypeInfo {
    FieldType type;
    const char* name;
    int storedTypeId;  // QMetaType id of the values it holds
    bool text;
};
inline constexpr FieldTypeInfo kFieldTypes[] = {
    {FieldType::Text, "text", QMetaType::QString, true},
    {FieldType::FixedText, "fixed", QMetaType::QString, true},
    {FieldType::Integer, "integer", QMetaType::LongLong, false},
    {FieldType::Float, "float", QMetaType::Double, false},
    {FieldType::DateTime, "datetime", QMetaType::QDateTime, false},
    {FieldType::Boolean, "boolean", QMetaType::Bool, false},
    {FieldType::Memo, "memo", QMetaType::QString, true},
};
inline constexpr const FieldTypeInfo& fieldTypeInfo(FieldType type) {
    return kFieldTypes[int(type)];
}

QString fieldTypeName(FieldType type);
std::optional<FieldType> fieldTypeFromName(QStringView name);
bool isTextType(FieldType type);

// Converts a value to the kind a field of `type` holds (a number given as text, an
// integer for a float, an ISO text for a date-time, ...). A null stays null. Returns
// nullopt when the value cannot stand in such a field.
std::optional<QVariant> coerceValue(FieldType type, const QVariant& value);

// QVariant::isNull and the type id without Qt's out-of-line calls, for the loops that run
// once per value. Packets never hold pointer types, the one case where isNull looks further.
inline bool isNullVariant(const QVariant& v) {
    const QVariant::Private& p = v.data_ptr();
    return p.is_null || p.typeInterface() == nullptr;
}
inline int variantTypeId(const QVariant& v) {
    return v.data_ptr().type().id();
}

// A value (not null) of the one kind a field of `type` holds.
inline bool holdsStoredKind(FieldType type, const QVariant& v) {
    return !isNullVariant(v) && variantTypeId(v) == fieldTypeInfo(type).storedTypeId;
}

}  // namespace af
