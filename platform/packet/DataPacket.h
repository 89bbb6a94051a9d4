#pragma once
// Data packets: the tables that travel between the application server and the client
// datasets. A packet is field definitions plus rows; a delta packet also carries, per row,
// its change state and the values the row had before it was changed.
//
// Values inside a packet are QVariants of one kind per field type:
//   Text, FixedText, Memo -> QString      Integer -> qint64      Float -> double
//   DateTime -> QDateTime (local, no zone) Boolean -> bool        null QVariant -> empty
// On the wire a packet is CBOR (JSON for debugging) with date-times as ISO 8601 text.

#include <QByteArray>
#include <QCborValue>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>
#include <vector>

namespace af {

class CborWriter;

enum class FieldType : quint8 { Text, FixedText, Integer, Float, DateTime, Boolean, Memo };

QString fieldTypeName(FieldType type);
std::optional<FieldType> fieldTypeFromName(QStringView name);
bool isTextType(FieldType type);

struct FieldDef {
    QString name;
    FieldType type = FieldType::Text;
    int size = 0;  // characters for texts; 0 elsewhere
    bool required = false;

    friend bool operator==(const FieldDef&, const FieldDef&) = default;
};

enum class RowState : quint8 { Unmodified = 0, Inserted = 1, Modified = 2, Deleted = 3 };

struct PacketRow {
    QVariantList values;
    RowState state = RowState::Unmodified;
    // Values before the change; filled for Modified and Deleted rows of a delta.
    QVariantList original;
};

// A malformed packet: the message says what is wrong and where (field, row, position).
class PacketError : public std::runtime_error {
public:
    explicit PacketError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

class DataPacket {
public:
    QList<FieldDef> fields;
    std::vector<PacketRow> rows;

    DataPacket() = default;
    explicit DataPacket(QList<FieldDef> defs) : fields(std::move(defs)) {}

    // Index of a field by name, without regard to case; -1 when absent.
    int fieldIndex(QStringView name) const;
    DataPacket& addField(const QString& name, FieldType type, int size = 0, bool required = false);
    // Appends a row; missing trailing values are null. Throws PacketError on a bad value.
    PacketRow& appendRow(QVariantList values, RowState state = RowState::Unmodified);
    QVariant value(qsizetype row, QStringView field) const;
    qsizetype rowCount() const { return qsizetype(rows.size()); }
    bool isDelta() const;

    // Checks every row against the field definitions (count and kind of each value).
    void validate() const;

    QByteArray toCbor() const;
    void writeCbor(CborWriter& writer) const;
    QCborValue toCborValue() const;
    QByteArray toJson() const;
    static DataPacket fromCbor(QByteArrayView bytes);
    static DataPacket fromCborValue(const QCborValue& value);
    static DataPacket fromJson(QByteArrayView bytes);

    friend bool operator==(const DataPacket&, const DataPacket&);
};

// QVariant::isNull and the type id without Qt's out-of-line calls, for the loops that run
// once per value. Packets never hold pointer types, the one case where isNull looks further.
inline bool isNullVariant(const QVariant& v) {
    const QVariant::Private& p = v.data_ptr();
    return p.is_null || p.typeInterface() == nullptr;
}
inline int variantTypeId(const QVariant& v) { return v.data_ptr().type().id(); }

// The platform's "date-time 0", sent for an empty date: 1899-12-30T00:00:00.
QDateTime dateTimeZero();
bool isDateTimeZero(const QDateTime& dt);

// ISO 8601 without zone: "yyyy-MM-ddTHH:mm:ss" with ".zzz" when the milliseconds are not 0.
QString formatIsoDateTime(const QDateTime& dt);
// Accepts "yyyy-MM-dd", "yyyy-MM-ddTHH:mm", "...:ss" and "...:ss.zzz" (a space may stand
// for the T); nullopt for anything else or an impossible date.
std::optional<QDateTime> parseIsoDateTime(QStringView text);

// Converts a value to the kind a field of `type` holds (a number given as text, an
// integer for a float, an ISO text for a date-time, ...). A null stays null. Returns
// nullopt when the value cannot stand in such a field.
std::optional<QVariant> coerceValue(FieldType type, const QVariant& value);

}  // namespace af
