#pragma once
// Data packets: the tables that travel between the application server and the client
// datasets. A packet is field definitions plus rows; a delta packet also carries, per row,
// its change state and the values the row had before it was changed.
//
// Values inside a packet are QVariants of one kind per field type:
//   Text, FixedText, Memo -> QString      Integer -> qint64      Float -> double
//   DateTime -> QDateTime (local, no zone) Boolean -> bool        null QVariant -> empty
// On the wire a packet is CBOR (JSON for debugging) with date-times as ISO 8601 text.

#include "platform/packet/FieldType.h"
#include "platform/packet/IsoDateTime.h"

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

}  // namespace af
