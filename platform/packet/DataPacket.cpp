/*
 * Builds the rows of a packet and checks them against its field definitions. addField lays down
 * the columns, appendRow converts each value to the kind its column stores, and validate tests
 * rows filled by other means without converting them. Values are matched to fields by position,
 * and addField does not widen rows already present, so the fields must be complete before the
 * first row goes in.
 */
#include "platform/packet/DataPacket.h"
#include "platform/packet/PacketInternal.h"

#include <utility>

namespace af {

using packetinternal::bad;

PacketError::PacketError(const QString& message) : std::runtime_error(message.toStdString()) {}

int DataPacket::fieldIndex(QStringView name) const {
    for (int i = 0; i < fields.size(); ++i)
        if (name.compare(fields[i].name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Names must differ by more than case, because the test goes through fieldIndex: "Codigo" after
// "CODIGO" throws.
DataPacket& DataPacket::addField(const QString& name, FieldType type, int size, bool required) {
    if (name.isEmpty()) throw PacketError(bad(QStringLiteral("campo sem nome.")));
    if (fieldIndex(name) >= 0)
        throw PacketError(bad(QStringLiteral("campo %1 repetido.").arg(name)));
    fields.append(FieldDef{name, type, size, required});
    return *this;
}

// The row is stored only after every value has been converted, so a throw leaves the packet as it
// was. The returned reference points into the vector and may dangle after the next append.
PacketRow& DataPacket::appendRow(QVariantList values, RowState state) {
    const qsizetype row = rowCount() + 1;
    if (values.size() > fields.size())
        throw PacketError(bad(QStringLiteral("linha %1 tem %2 valores para %3 campos.")
                                  .arg(row)
                                  .arg(values.size())
                                  .arg(fields.size())));
    while (values.size() < fields.size()) values.append(QVariant());
    for (int i = 0; i < fields.size(); ++i) {
        auto v = coerceValue(fields[i].type, values[i]);
        if (!v)
            throw PacketError(
                bad(QStringLiteral("linha %1, campo %2: valor %3 não é %4.")
                        .arg(row)
                        .arg(fields[i].name, values[i].toString(), fieldTypeName(fields[i].type))));
        values[i] = std::move(*v);
    }
    rows.push_back(PacketRow{std::move(values), state, {}});
    return rows.back();
}

// An unknown field and a row out of range both give a null variant, the same answer as an empty
// value.
QVariant DataPacket::value(qsizetype row, QStringView field) const {
    const int f = fieldIndex(field);
    if (f < 0 || row < 0 || row >= rowCount()) return {};
    return rows[size_t(row)].values.value(f);
}

bool DataPacket::isDelta() const {
    for (const auto& r : rows)
        if (r.state != RowState::Unmodified) return true;
    return false;
}

namespace {

bool valueFits(FieldType type, const QVariant& v) {
    return isNullVariant(v) || holdsStoredKind(type, v);
}

// `row` counts from 0 and is shown from 1. `which` is spliced in right after the word it
// qualifies, so it brings its own leading space: "linha 3 tem 2 valores originais para 4 campos."
void checkRowValues(const QList<FieldDef>& fields, const QVariantList& values, qsizetype row,
                    const char* which) {
    if (values.size() != fields.size())
        throw PacketError(bad(QStringLiteral("linha %1 tem %2 valores%3 para %4 campos.")
                                  .arg(row + 1)
                                  .arg(values.size())
                                  .arg(QString::fromLatin1(which))
                                  .arg(fields.size())));
    for (int i = 0; i < fields.size(); ++i)
        if (!valueFits(fields[i].type, values[i]))
            throw PacketError(bad(QStringLiteral("linha %1, campo %2: valor%3 não é %4.")
                                      .arg(row + 1)
                                      .arg(fields[i].name, QString::fromLatin1(which),
                                           fieldTypeName(fields[i].type))));
}

}  // namespace

void DataPacket::validate() const {
    for (qsizetype r = 0; r < rowCount(); ++r) {
        const PacketRow& row = rows[size_t(r)];
        checkRowValues(fields, row.values, r, "");
        // Empty originals are accepted whatever the row's state; once present, they must cover
        // every field.
        if (!row.original.isEmpty()) checkRowValues(fields, row.original, r, " originais");
    }
}

// Row order counts, and field names are compared with case here, unlike in fieldIndex.
bool operator==(const DataPacket& a, const DataPacket& b) {
    if (a.fields != b.fields || a.rows.size() != b.rows.size()) return false;
    for (size_t i = 0; i < a.rows.size(); ++i) {
        const PacketRow &x = a.rows[i], &y = b.rows[i];
        if (x.state != y.state || x.values != y.values || x.original != y.original) return false;
    }
    return true;
}

}  // namespace af
