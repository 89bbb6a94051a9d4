/*
 * Translates field types to and from their wire names through kFieldTypes, and converts loosely
 * typed variants to the single kind a field stores. coerceValue settles nulls first, then values
 * already of the right kind, and only then converts by type. Its nullopt means the value was
 * refused, while an optional holding a null variant is an accepted empty value.
 */
#include "platform/packet/FieldType.h"

#include "platform/packet/IsoDateTime.h"

#include <QDateTime>

#include <cmath>
#include <iterator>

namespace af {

// fieldTypeInfo indexes the table by the enum's number, so a row out of place would give a type
// another's name and stored kind. The loop covers the table's rows, so a new enumerator needs its
// row added by hand.
static_assert(
    [] {
        for (int i = 0; i < int(std::size(kFieldTypes)); ++i)
            if (int(kFieldTypes[i].type) != i) return false;
        return true;
    }(),
    "kFieldTypes is in FieldType order");

QString fieldTypeName(FieldType type) {
    return QString::fromLatin1(fieldTypeInfo(type).name);
}

std::optional<FieldType> fieldTypeFromName(QStringView name) {
    for (const auto& t : kFieldTypes)
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0) return t.type;
    return std::nullopt;
}

bool isTextType(FieldType type) {
    return fieldTypeInfo(type).text;
}

std::optional<QVariant> coerceValue(FieldType type, const QVariant& v) {
    if (isNullVariant(v)) return QVariant();
    const int id = variantTypeId(v);
    // Already of the kind the field holds (a date-time still has its zone and validity seen to).
    if (type != FieldType::DateTime && id == fieldTypeInfo(type).storedTypeId) return v;
    switch (type) {
        case FieldType::Text:
        case FieldType::FixedText:
        case FieldType::Memo:
            // Goes through the packet's own ISO form, so parseIsoDateTime can read the text back.
            if (id == QMetaType::QDateTime) return QVariant(formatIsoDateTime(v.toDateTime()));
            if (v.canConvert<QString>()) return QVariant(v.toString());
            return std::nullopt;
        case FieldType::Integer: {
            if (id == QMetaType::Double || id == QMetaType::Float) {
                const double d = v.toDouble();
                // Only whole numbers pass: 12.0 becomes 12, 12.5 is refused. The 9.0e18 bound lies
                // just under the qint64 maximum of about 9.22e18, which keeps the cast below from
                // overflowing.
                if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e18)
                    return std::nullopt;
                return QVariant(qint64(d));
            }
            // Refused explicitly, since QVariant would otherwise turn true into 1.
            if (id == QMetaType::Bool) return std::nullopt;
            bool ok = false;
            // Text must be an integer literal once trimmed: " 42 " gives 42, but "42.0" is refused
            // although the double 42.0 is accepted.
            const qint64 n = id == QMetaType::QString ? v.toString().trimmed().toLongLong(&ok)
                                                      : v.toLongLong(&ok);
            if (!ok) return std::nullopt;
            return QVariant(n);
        }
        case FieldType::Float: {
            if (id == QMetaType::Bool) return std::nullopt;
            bool ok = false;
            const double d =
                id == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
            // Texts such as "inf" and "nan" parse successfully, so ok alone would let them in.
            if (!ok || !std::isfinite(d)) return std::nullopt;
            return QVariant(d);
        }
        case FieldType::DateTime:
            if (id == QMetaType::QDateTime) {
                const QDateTime dt = v.toDateTime();
                if (!dt.isValid()) return std::nullopt;
                // Zone-free: keep the wall-clock date and time only.
                if (dt.timeSpec() == Qt::LocalTime) return v;
                // No shift is applied: 14:30 UTC becomes 14:30 local.
                return QVariant(QDateTime(dt.date(), dt.time()));
            }
            if (id == QMetaType::QDate) {
                const QDate d = v.toDate();
                if (!d.isValid()) return std::nullopt;
                return QVariant(QDateTime(d, QTime(0, 0)));
            }
            if (id == QMetaType::QString) {
                const auto dt = parseIsoDateTime(v.toString());
                if (!dt) return std::nullopt;
                return QVariant(*dt);
            }
            return std::nullopt;
        case FieldType::Boolean:
            if (id == QMetaType::QString) {
                const QString s = v.toString();
                // The single letters must be capitals, whereas "true" and "false" match in either
                // case.
                if (s == u"S" || s.compare(u"true", Qt::CaseInsensitive) == 0)
                    return QVariant(true);
                if (s == u"N" || s.compare(u"false", Qt::CaseInsensitive) == 0)
                    return QVariant(false);
                return std::nullopt;
            }
            if (id == QMetaType::LongLong || id == QMetaType::Int)
                return QVariant(v.toLongLong() != 0);
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace af
