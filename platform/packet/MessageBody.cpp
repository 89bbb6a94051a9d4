/*
 * Turns raw body bytes into a QCborMap, or into a fault that can be told to the caller. CBOR is
 * walked twice: first item by item, for what the tree parser would let pass, then by QCborValue to
 * build the tree. JSON goes through QJsonDocument and is converted to the same map type. The first
 * fault met ends the parse and is written through the fault pointer, so that pointer must not be
 * null; bodyFaultText words it in Portuguese.
 */
#include "platform/packet/MessageBody.h"
#include "platform/packet/PacketInternal.h"

#include <QCborStreamReader>
#include <QCborValue>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace af {

namespace {

// What QCborValue::fromCbor lets through: bytes after the item, -2^64 (read as 0). One
// pass over the items without recursion, before the tree is built; also bounds the
// nesting before anything recurses.
std::optional<BodyFault> cborItemFault(const QByteArray& bytes) {
    QCborStreamReader r(bytes);
    int depth = 0;
    for (;;) {
        if (r.lastError() != QCborError::NoError) break;
        // A tag is not an item of its own. Going round again without the depth test below keeps a
        // tag at the top level from ending the walk before the item it tags.
        if (r.isTag()) {
            r.next();  // to the item it tags
            continue;
        }
        if (r.isContainer()) {
            if (++depth > packetinternal::kMaxNesting)
                return BodyFault{BodyFault::TooDeep, r.currentOffset()};
            r.enterContainer();
        } else {
            // The reader gives the magnitude: -1 comes as 1, and -2^64 would need 2^64, which
            // wraps to 0 in 64 bits.
            if (r.isNegativeInteger() && quint64(r.toNegativeInteger()) == 0)
                return BodyFault{BodyFault::OutOfRange, r.currentOffset()};
            r.next();
        }
        // One item can end several containers: after the 1 in [[1]] both lists close here and
        // depth falls from 2 to 0. An empty container closes right after it was entered.
        while (depth > 0 && r.lastError() == QCborError::NoError && !r.hasNext()) {
            r.leaveContainer();
            --depth;
        }
        if (depth == 0) break;
    }
    if (r.lastError() != QCborError::NoError)
        return BodyFault{BodyFault::Malformed, r.currentOffset()};
    if (r.currentOffset() < bytes.size()) return BodyFault{BodyFault::Trailing, r.currentOffset()};
    return std::nullopt;
}

}  // namespace

std::optional<QCborMap> parseBodyMap(QByteArrayView body, BodyForm form, BodyFault* fault) {
    if (body.isEmpty()) {
        *fault = {BodyFault::Empty, 0};
        return std::nullopt;
    }
    // A view on the caller's memory, not a copy; it is used within this call only.
    const QByteArray bytes = QByteArray::fromRawData(body.data(), body.size());
    if (form == BodyForm::Cbor) {
        if (const auto f = cborItemFault(bytes)) {
            *fault = *f;
            return std::nullopt;
        }
        QCborParserError err;
        const QCborValue v = QCborValue::fromCbor(bytes, &err);
        if (err.error != QCborError::NoError) {
            *fault = {BodyFault::Malformed, err.offset};
            return std::nullopt;
        }
        if (!v.isMap()) {
            *fault = {BodyFault::NotAMap, 0};
            return std::nullopt;
        }
        return v.toMap();
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError) {
        *fault = {BodyFault::Malformed, err.offset};
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *fault = {BodyFault::NotAMap, 0};
        return std::nullopt;
    }
    return QCborMap::fromJsonObject(doc.object());
}

QString bodyFaultText(const BodyFault& fault, BodyForm form) {
    const bool cbor = form == BodyForm::Cbor;
    switch (fault.kind) {
        case BodyFault::Empty:
            return QStringLiteral("Corpo da requisição vazio.");
        case BodyFault::Malformed:
            return QStringLiteral("%1 malformado (posição %2).")
                .arg(cbor ? QStringLiteral("CBOR") : QStringLiteral("JSON"))
                .arg(fault.offset);
        case BodyFault::NotAMap:
            return cbor ? QStringLiteral("O corpo deve ser um mapa CBOR.")
                        : QStringLiteral("O corpo deve ser um objeto JSON.");
        case BodyFault::Trailing:
            return QStringLiteral("CBOR malformado: bytes após o fim do corpo (posição %1).")
                .arg(fault.offset);
        case BodyFault::OutOfRange:
            return QStringLiteral(
                       "CBOR malformado: inteiro fora da faixa de 64 bits "
                       "(posição %1).")
                .arg(fault.offset);
        case BodyFault::TooDeep:
            return QStringLiteral(
                       "CBOR malformado: aninhamento além de %1 níveis "
                       "(posição %2).")
                .arg(packetinternal::kMaxNesting)
                .arg(fault.offset);
    }
    // Reached only when kind holds a value outside the enum.
    return {};
}

}  // namespace af
