#pragma once
// Variants as they cross the wire between the module and the application server: every
// argument of a server method and every result is one variant. A variant is a QVariant
// holding one of: null, QString, QDateTime, double, qint64, bool, af::DataPacket, or a
// QVariantList of variants (a variant array). A text passed by reference is marked with
// af::TextRef so that the server may write it back.
//
// Encoding (CBOR; the JSON form is the same structure): {"k": kind, "v": value} with kind
//   "null" | "text" | "ref" (text by reference) | "datetime" (ISO 8601 text) | "double" |
//   "integer" | "boolean" | "packet" (a packet map) | "array" (a list of encoded variants).

#include "platform/packet/DataPacket.h"

#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QVariant>

namespace af {

class CborWriter;

// A text argument passed by reference.
struct TextRef {
    QString text;
    friend bool operator==(const TextRef&, const TextRef&) = default;
};

enum class VariantKind {
    Null,
    Text,
    Ref,
    DateTime,
    Double,
    Integer,
    Boolean,
    Packet,
    Array,
    Other
};

VariantKind variantKind(const QVariant& v);
QString variantKindName(VariantKind k);

QVariant packetVariant(DataPacket p);
bool isPacket(const QVariant& v);
// The packet a variant holds; throws PacketError when it holds none.
const DataPacket& packetOf(const QVariant& v);

QCborValue encodeVariant(const QVariant& v);
// Throws PacketError with a Portuguese message naming the position (`where`) on bad input.
QVariant decodeVariant(const QCborValue& v, const QString& where = QStringLiteral("valor"));

// The same encoding on a CBOR stream, without building a tree: packets are written and
// read row by row. What the hot paths (method replies) use.
void writeVariant(CborWriter& w, const QVariant& v);
QVariant readVariantCbor(QCborStreamReader& r, const QString& where = QStringLiteral("valor"));

// A method's reply: {"ok", "message", "payload": variant, "byref": {"<index>": text}}.
struct ReplyEnvelope {
    bool hasOk = false;  // "ok" was present and a boolean
    bool ok = false;
    QString message;
    QVariant payload;
    QList<QPair<QString, QVariant>> byref;  // as sent: index text, value
};
QByteArray encodeReplyCbor(const ReplyEnvelope& reply);
// Throws PacketError on a body that is not such a map or carries a malformed payload.
ReplyEnvelope decodeReplyCbor(QByteArrayView body);
// The same from the tree form (the JSON replies); the payload is decoded only when "ok".
ReplyEnvelope replyFromMap(const QCborMap& map);

}  // namespace af

Q_DECLARE_METATYPE(af::DataPacket)
Q_DECLARE_METATYPE(af::TextRef)
