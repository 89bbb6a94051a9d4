#include "platform/packet/Variant.h"

#include <QCborArray>
#include <QCborMap>

namespace af {

namespace {

const QString kK = QStringLiteral("k");
const QString kV = QStringLiteral("v");

QCborValue typed(const char* kind, QCborValue value) {
    QCborMap m;
    m.insert(kK, QString::fromLatin1(kind));
    m.insert(kV, std::move(value));
    return m;
}

[[noreturn]] void fail(const QString& where, const QString& what) {
    throw PacketError(QStringLiteral("Variante inválida em %1: %2.").arg(where, what));
}

}  // namespace

VariantKind variantKind(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return VariantKind::Null;
    const QMetaType t = v.metaType();
    if (t == QMetaType::fromType<DataPacket>()) return VariantKind::Packet;
    if (t == QMetaType::fromType<TextRef>()) return VariantKind::Ref;
    switch (t.id()) {
        case QMetaType::QString: return VariantKind::Text;
        case QMetaType::QDateTime:
        case QMetaType::QDate: return VariantKind::DateTime;
        case QMetaType::Double:
        case QMetaType::Float: return VariantKind::Double;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: return VariantKind::Integer;
        case QMetaType::Bool: return VariantKind::Boolean;
        case QMetaType::QVariantList:
        case QMetaType::QStringList: return VariantKind::Array;
        default: return VariantKind::Other;
    }
}

QString variantKindName(VariantKind k) {
    switch (k) {
        case VariantKind::Null: return QStringLiteral("null");
        case VariantKind::Text: return QStringLiteral("text");
        case VariantKind::Ref: return QStringLiteral("ref");
        case VariantKind::DateTime: return QStringLiteral("datetime");
        case VariantKind::Double: return QStringLiteral("double");
        case VariantKind::Integer: return QStringLiteral("integer");
        case VariantKind::Boolean: return QStringLiteral("boolean");
        case VariantKind::Packet: return QStringLiteral("packet");
        case VariantKind::Array: return QStringLiteral("array");
        case VariantKind::Other: break;
    }
    return QStringLiteral("other");
}

QVariant packetVariant(DataPacket p) { return QVariant::fromValue(std::move(p)); }

bool isPacket(const QVariant& v) { return v.metaType() == QMetaType::fromType<DataPacket>(); }

const DataPacket& packetOf(const QVariant& v) {
    if (!isPacket(v))
        throw PacketError(QStringLiteral("Esperado um pacote de dados, recebido %1.")
                              .arg(variantKindName(variantKind(v))));
    return *static_cast<const DataPacket*>(v.constData());
}

QCborValue encodeVariant(const QVariant& v) {
    switch (variantKind(v)) {
        case VariantKind::Null: return typed("null", QCborValue(QCborValue::Null));
        case VariantKind::Text: return typed("text", v.toString());
        case VariantKind::Ref: return typed("ref", v.value<TextRef>().text);
        case VariantKind::DateTime:
            return typed("datetime", formatIsoDateTime(v.metaType().id() == QMetaType::QDate
                                                           ? QDateTime(v.toDate(), QTime(0, 0))
                                                           : v.toDateTime()));
        case VariantKind::Double: return typed("double", v.toDouble());
        case VariantKind::Integer: return typed("integer", v.toLongLong());
        case VariantKind::Boolean: return typed("boolean", v.toBool());
        case VariantKind::Packet: return typed("packet", packetOf(v).toCborValue());
        case VariantKind::Array: {
            QCborArray a;
            for (const QVariant& e : v.toList()) a.append(encodeVariant(e));
            return typed("array", a);
        }
        case VariantKind::Other: break;
    }
    return typed("text", v.toString());
}

QVariant decodeVariant(const QCborValue& c, const QString& where) {
    if (!c.isMap()) fail(where, QStringLiteral("esperado um mapa {\"k\", \"v\"}"));
    const QCborMap m = c.toMap();
    const QCborValue kv = m.value(kK);
    if (!kv.isString()) fail(where, QStringLiteral("falta o tipo \"k\""));
    const QString k = kv.toString();
    const QCborValue v = m.value(kV);
    if (k == u"null") return QVariant();
    if (k == u"text" || k == u"ref") {
        if (!v.isString()) fail(where, QStringLiteral("%1 deve ser texto").arg(k));
        if (k == u"ref") return QVariant::fromValue(TextRef{v.toString()});
        return QVariant(v.toString());
    }
    if (k == u"datetime") {
        const auto dt = v.isString() ? parseIsoDateTime(v.toString()) : std::nullopt;
        if (!dt) fail(where, QStringLiteral("data-hora inválida"));
        return QVariant(*dt);
    }
    if (k == u"double") {
        if (!v.isDouble() && !v.isInteger()) fail(where, QStringLiteral("double deve ser número"));
        return QVariant(v.toDouble());
    }
    if (k == u"integer") {
        if (!v.isInteger()) {
            if (v.isDouble() && v.toDouble() == double(qint64(v.toDouble())))
                return QVariant(qint64(v.toDouble()));
            fail(where, QStringLiteral("integer deve ser número inteiro"));
        }
        return QVariant(v.toInteger());
    }
    if (k == u"boolean") {
        if (!v.isBool()) fail(where, QStringLiteral("boolean deve ser lógico"));
        return QVariant(v.toBool());
    }
    if (k == u"packet") {
        try {
            return packetVariant(DataPacket::fromCborValue(v));
        } catch (const PacketError& e) {
            fail(where, e.message());
        }
    }
    if (k == u"array") {
        if (!v.isArray()) fail(where, QStringLiteral("array deve ser uma lista"));
        const QCborArray a = v.toArray();
        QVariantList out;
        out.reserve(a.size());
        for (qsizetype i = 0; i < a.size(); ++i)
            out.append(decodeVariant(a.at(i), QStringLiteral("%1[%2]").arg(where).arg(i)));
        return out;
    }
    fail(where, QStringLiteral("tipo \"%1\" desconhecido").arg(k));
}

void writeVariant(QCborStreamWriter& w, const QVariant& v) {
    const VariantKind kind = variantKind(v);
    if (kind != VariantKind::Packet && kind != VariantKind::Array) {
        encodeVariant(v).toCbor(w);
        return;
    }
    w.startMap(2);
    w.append(QLatin1String("k"));
    if (kind == VariantKind::Packet) {
        w.append(QLatin1String("packet"));
        w.append(QLatin1String("v"));
        packetOf(v).writeCbor(w);
    } else {
        const QVariantList list = v.toList();
        w.append(QLatin1String("array"));
        w.append(QLatin1String("v"));
        w.startArray(quint64(list.size()));
        for (const QVariant& e : list) writeVariant(w, e);
        w.endArray();
    }
    w.endMap();
}

QByteArray encodeReplyCbor(const ReplyEnvelope& reply) {
    QByteArray out;
    QCborStreamWriter w(&out);
    w.startMap(4);
    w.append(QLatin1String("ok"));
    w.append(reply.ok);
    w.append(QLatin1String("message"));
    w.append(reply.message);
    w.append(QLatin1String("payload"));
    writeVariant(w, reply.payload);
    w.append(QLatin1String("byref"));
    w.startMap(quint64(reply.byref.size()));
    for (const auto& [index, value] : reply.byref) {
        w.append(index);
        w.append(value.toString());
    }
    w.endMap();
    w.endMap();
    return out;
}

ReplyEnvelope replyFromMap(const QCborMap& m) {
    ReplyEnvelope env;
    const QCborValue ok = m.value(QStringLiteral("ok"));
    env.hasOk = ok.isBool();
    env.ok = ok.toBool();
    env.message = m.value(QStringLiteral("message")).toString();
    // A refusal's payload is not read: its message is what counts.
    const QCborValue payload = m.value(QStringLiteral("payload"));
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
