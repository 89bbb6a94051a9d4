#pragma once
// Value helpers shared by the dataset's files: comparison, hashing and normalisation of
// field values. Not part of the public API.

#include "platform/packet/DataPacket.h"

#include <QString>
#include <QStringView>
#include <QVariant>

#include <vector>

namespace af {
class Field;
}

namespace af::dsinternal {

struct OrderKeyDef {
    int field;
    FieldType type;
    bool descending;
    bool caseInsensitive;
};

// Total order of two values of a field of `type` (null first). Texts compare by code
// unit (or case-folded); date-times by their wall-clock value.
int compareValues(const QVariant& a, const QVariant& b, FieldType type, bool caseInsensitive);
// compareValues(...) == 0, told sooner: texts of other lengths differ and equal texts
// need no case folding.
bool equalValues(const QVariant& a, const QVariant& b, FieldType type, bool caseInsensitive);
// A value pulled out for sorting: compareKeys on two of them gives what compareValues
// gives on the values, without going through QVariant on every comparison.
struct SortKey {
    bool null = true;
    qint64 n = 0;  // integers, date-times (wall clock), booleans
    double f = 0;  // floats
    QString s;     // texts
};
SortKey sortKeyOf(const QVariant& v, FieldType type);
int compareKeys(const SortKey& a, const SortKey& b, FieldType type, bool caseInsensitive);

// Same kind and value (null equals null only).
bool sameValue(const QVariant& a, const QVariant& b);

quint64 hashValue(const QVariant& v, FieldType type, bool caseInsensitive);
// Hash of a text, case-folded on the fly when caseInsensitive (texts equal under a
// case-insensitive compare hash alike).
quint64 hashText(QStringView s, bool caseInsensitive);
inline quint64 hashMix(quint64 h, quint64 v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 12) + (h >> 4);
    return h * 0xff51afd7ed558ccdull;
}

// Wall-clock milliseconds of a local date-time, without a time-zone lookup.
inline qint64 wallClock(const QDateTime& dt) {
    return dt.date().toJulianDay() * 86400000LL + dt.time().msecsSinceStartOfDay();
}

QString trimRight(const QString& s);

// Brings a value set through a Field into the stored form of `field`: the field's kind,
// texts cut to the width, fixed texts without trailing blanks, "" and the date-time 0 as
// null. Throws DataSetError when the value does not fit.
QVariant normalizeForField(const Field& field, const QVariant& value);
// The same for a packet row already of the right kinds (cuts, trims, date-time 0 -> null).
void normalizeRow(const std::vector<FieldDef>& defs, QVariantList& values);
// A search value converted to the kind of a field (QDate and texts for date-times);
// returned unchanged when it does not convert (it then matches nothing).
QVariant searchValue(FieldType type, const QVariant& value);

// Text <-> value with the default locale, as Field::setText and filters read them.
std::optional<QDateTime> parseDateTimeText(const QString& text);

}  // namespace af::dsinternal
