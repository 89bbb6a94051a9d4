/*
 * Turns QVariants into tagged CBOR values and back, and packs them into method replies.
 * variantKind() classifies a value, and both encoders branch on its answer: encodeVariant() builds
 * a tree, while writeVariant() streams packets and arrays and hands the remaining kinds to
 * encodeVariant(). Both must produce the same structure, since one reader, readVariantCbor(),
 * serves the stream and, through decodeVariant(), the tree. Packets sit inside a QVariant by value
 * and are reached through packetOf(), which refuses other types.
 */
#include "platform/packet/Variant.h"
#include "platform/packet/CborWriter.h"

#include <QCborArray>
#include <QCborMap>

namespace af {

namespace {

// Keys of the tree form. writeVariant() spells the same two letters as literals, so a change here
// must be made there too.
const QString kK = QStringLiteral("k");
const QString kV = QStringLiteral("v");

QCborValue typed(const char* kind, QCborValue value) {
    QCborMap m;
    m.insert(kK, QString::fromLatin1(kind));
    m.insert(kV, std::move(value));
    return m;
}

}  // namespace

VariantKind variantKind(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return VariantKind::Null;
    const QMetaType t = v.metaType();
    // The metatype ids of DataPacket and TextRef are assigned at run time, so they cannot be case
    // labels and are compared before the switch.
    if (t == QMetaType::fromType<DataPacket>()) return VariantKind::Packet;
    if (t == QMetaType::fromType<TextRef>()) return VariantKind::Ref;
    switch (t.id()) {
        case QMetaType::QString:
            return VariantKind::Text;
        case QMetaType::QDateTime:
        case QMetaType::QDate:
            return VariantKind::DateTime;
        case QMetaType::Double:
        case QMetaType::Float:
            return VariantKind::Double;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return VariantKind::Integer;
        case QMetaType::Bool:
            return VariantKind::Boolean;
        case QMetaType::QVariantList:
        // A QStringList counts as an array because toList() turns it into a list of QString
        // variants, which then encode as "text" elements.
        case QMetaType::QStringList:
            return VariantKind::Array;
        default:
            return VariantKind::Other;
    }
}

QString variantKindName(VariantKind k) {
    switch (k) {
        case VariantKind::Null:
            return QStringLiteral("null");
        case VariantKind::Text:
            return QStringLiteral("text");
        case VariantKind::Ref:
            return QStringLiteral("ref");
        case VariantKind::DateTime:
            return QStringLiteral("datetime");
        case VariantKind::Double:
            return QStringLiteral("double");
        case VariantKind::Integer:
            return QStringLiteral("integer");
        case VariantKind::Boolean:
            return QStringLiteral("boolean");
        case VariantKind::Packet:
            return QStringLiteral("packet");
        case VariantKind::Array:
            return QStringLiteral("array");
        case VariantKind::Other:
            break;
    }
    return QStringLiteral("other");
}

QVariant packetVariant(DataPacket p) {
    // QVariant::fromValue copies (no moving overload in this Qt): a packet of 10,000 rows
    // would be copied value by value. The packet is moved into a default one in place.
    QVariant v{QMetaType::fromType<DataPacket>()};
    *static_cast<DataPacket*>(v.data()) = std::move(p);
    // The non-const data() call has cleared the null flag that a variant made from a bare type
    // starts with. Without that, variantKind() would report this packet as Null.
    return v;
}

// Looks at the type alone: a null variant of packet type passes here although variantKind() calls
// it Null.
bool isPacket(const QVariant& v) {
    return v.metaType() == QMetaType::fromType<DataPacket>();
}

// The reference points into the variant's own storage, so it is good only while v lives and is not
// changed. Do not keep it from a temporary.
const DataPacket& packetOf(const QVariant& v) {
    if (!isPacket(v))
        throw PacketError(QStringLiteral("Esperado um pacote de dados, recebido %1.")
                              .arg(variantKindName(variantKind(v))));
    return *static_cast<const DataPacket*>(v.constData());
}

QCborValue encodeVariant(const QVariant& v) {
    switch (variantKind(v)) {
        case VariantKind::Null:
            return typed("null", QCborValue(QCborValue::Null));
        case VariantKind::Text:
            return typed("text", v.toString());
        case VariantKind::Ref:
            return typed("ref", v.value<TextRef>().text);
        // A QDate has no time of its own and is sent as midnight of that day, so the receiver
        // cannot tell it from a QDateTime at 00:00.
        case VariantKind::DateTime:
            return typed("datetime", formatIsoDateTime(v.metaType().id() == QMetaType::QDate
                                                           ? QDateTime(v.toDate(), QTime(0, 0))
                                                           : v.toDateTime()));
        case VariantKind::Double:
            return typed("double", v.toDouble());
        case VariantKind::Integer:
            return typed("integer", v.toLongLong());
        case VariantKind::Boolean:
            return typed("boolean", v.toBool());
        case VariantKind::Packet:
            return typed("packet", packetOf(v).toCborValue());
        case VariantKind::Array: {
            QCborArray a;
            // Elements are encoded recursively, each with its own kind, so an array may mix kinds
            // and hold further arrays or packets.
            for (const QVariant& e : v.toList()) a.append(encodeVariant(e));
            return typed("array", a);
        }
        case VariantKind::Other:
            break;
    }
    // Kinds without an encoding of their own travel as text; the receiver sees "text" and the
    // original type is lost.
    return typed("text", v.toString());
}

QVariant decodeVariant(const QCborValue& c, const QString& where) {
    // One decoder for both forms: the tree is written out and read as the stream is.
    const QByteArray bytes = c.toCbor();
    QCborStreamReader reader(bytes);
    return readVariantCbor(reader, where);
}

void writeVariant(CborWriter& w, const QVariant& v) {
    const VariantKind kind = variantKind(v);
    if (kind != VariantKind::Packet && kind != VariantKind::Array) {
        // The encoded tree is one complete CBOR item, so its bytes can be placed as they are
        // wherever the stream expects a value, including inside an open array or map.
        w.appendRaw(encodeVariant(v).toCbor());
        return;
    }
    w.startMap(2);
    w.appendText(QLatin1String("k"));
    if (kind == VariantKind::Packet) {
        w.appendText(QLatin1String("packet"));
        w.appendText(QLatin1String("v"));
        packetOf(v).writeCbor(w);
    } else {
        // Converted once, so the announced length and the elements written come from the same
        // list.
        const QVariantList list = v.toList();
        w.appendText(QLatin1String("array"));
        w.appendText(QLatin1String("v"));
        w.startArray(quint64(list.size()));
        for (const QVariant& e : list) writeVariant(w, e);
    }
}

QByteArray encodeReplyCbor(const ReplyEnvelope& reply) {
    CborWriter w;
    w.startMap(4);
    w.appendText(QLatin1String("ok"));
    w.append(reply.ok);
    w.appendText(QLatin1String("message"));
    w.appendText(reply.message);
    w.appendText(QLatin1String("payload"));
    writeVariant(w, reply.payload);
    w.appendText(QLatin1String("byref"));
    w.startMap(quint64(reply.byref.size()));
    for (const auto& [index, value] : reply.byref) {
        w.appendText(index);
        // Values written back by reference go out as plain text, without the kind tag that the
        // payload carries.
        w.appendText(value.toString());
    }
    return w.take();
}

ReplyEnvelope replyFromMap(const QCborMap& m) {
    ReplyEnvelope env;
    const QCborValue ok = m.value(QStringLiteral("ok"));
    // hasOk separates a reply that says false from one that says nothing usable: {"ok": 1} gives
    // hasOk false and ok false, because toBool() falls back to false for a non-boolean.
    env.hasOk = ok.isBool();
    env.ok = ok.toBool();
    env.message = m.value(QStringLiteral("message")).toString();
    // A refusal's payload is not read: its message is what counts.
    const QCborValue payload = m.value(QStringLiteral("payload"));
    // A missing or plain null payload leaves env.payload invalid and is no error. Anything else
    // must be a tagged variant, and decodeVariant() may throw out of this function.
    if (env.ok && !payload.isUndefined() && !payload.isNull())
        env.payload = decodeVariant(payload, QStringLiteral("payload"));
    const QCborValue byref = m.value(QStringLiteral("byref"));
    if (byref.isMap()) {
        const QCborMap b = byref.toMap();
        for (auto it = b.constBegin(); it != b.constEnd(); ++it)
            env.byref.append({it.key().toString(), it.value().toVariant()});
    }
    return env;
}

}  // namespace af
