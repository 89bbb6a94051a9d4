// Packets out: the CBOR writer's side and the JSON form for debugging.
#include "platform/packet/CborWriter.h"
#include "platform/packet/DataPacket.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace af {

using iso::isoChars;

// ---------------------------------------------------------------------------------------
// CBOR encoding:
//   { "fields": [ {"name","type","size","required"}... ],
//     "rows": [ [v...]... ],
//     "states": [0|1|2|3 ...],          only in a delta
//     "original": [ null | [v...] ...]  only in a delta }

namespace {

// Writes exactly one CBOR item per cell. The null test comes before the switch because a null
// variant can still carry a type, and would otherwise go out as an empty text or a 0.
void writeValue(CborWriter& w, const QVariant& v) {
    if (isNullVariant(v)) {
        w.appendNull();
        return;
    }
    switch (variantTypeId(v)) {
        case QMetaType::QString:
            // constData() points at the string inside the variant, so no QString copy is made on
            // the way to the writer.
            w.appendText(*static_cast<const QString*>(v.constData()));
            break;
        case QMetaType::LongLong:
            w.append(qint64(v.toLongLong()));
            break;
        case QMetaType::Double:
            w.append(v.toDouble());
            break;
        case QMetaType::Bool:
            w.append(v.toBool());
            break;
        case QMetaType::QDateTime: {
            char buf[32];
            const int len = isoChars(*static_cast<const QDateTime*>(v.constData()), buf);
            // A length of 0 or less means buf holds no usable text, so the QString form is written
            // instead.
            if (len > 0)
                w.appendText(buf, len);
            else
                w.appendText(formatIsoDateTime(v.toDateTime()));
            break;
        }
        default:
            w.appendText(v.toString());
            break;
    }
}

void writeValues(CborWriter& w, const QVariantList& values) {
    w.startArray(quint64(values.size()));
    for (const QVariant& v : values) writeValue(w, v);
}

}  // namespace

QByteArray DataPacket::toCbor() const {
    CborWriter w;
    writeCbor(w);
    return w.take();
}

void DataPacket::writeCbor(CborWriter& w) const {
    const bool delta = isDelta();
    // The pair count goes out before the pairs, so 4 and 2 must match the keys written below. A
    // new key needs the count changed with it.
    w.startMap(delta ? 4 : 2);
    w.appendText(QLatin1String("fields"));
    w.startArray(quint64(fields.size()));
    for (const FieldDef& f : fields) {
        w.startMap(4);
        w.appendText(QLatin1String("name"));
        w.appendText(f.name);
        w.appendText(QLatin1String("type"));
        w.appendText(fieldTypeName(f.type));
        w.appendText(QLatin1String("size"));
        w.append(qint64(f.size));
        w.appendText(QLatin1String("required"));
        w.append(f.required);
    }
    w.appendText(QLatin1String("rows"));
    w.startArray(quint64(rows.size()));
    for (const PacketRow& r : rows) writeValues(w, r.values);
    if (delta) {
        w.appendText(QLatin1String("states"));
        w.startArray(quint64(rows.size()));
        for (const PacketRow& r : rows) w.append(qint64(r.state));
        w.appendText(QLatin1String("original"));
        // "states" and "original" are matched to "rows" by position. A row without original values
        // still takes its place as null: if only the second of three rows has them, the list is
        // [null, [...], null].
        w.startArray(quint64(rows.size()));
        for (const PacketRow& r : rows) {
            if (r.original.isEmpty())
                w.appendNull();
            else
                writeValues(w, r.original);
        }
    }
}

// Encodes to bytes and parses them back, so the tree has the layout of writeCbor() by
// construction. The price is a full encoding plus a tree, which writeVariant() avoids by calling
// writeCbor() directly.
QCborValue DataPacket::toCborValue() const {
    return QCborValue::fromCbor(toCbor());
}

QByteArray DataPacket::toJson() const {
    return QJsonDocument(toCborValue().toJsonValue().toObject()).toJson(QJsonDocument::Compact);
}

}  // namespace af
