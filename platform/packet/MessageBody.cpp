#include "platform/packet/MessageBody.h"

#include <QCborValue>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace af {

std::optional<QCborMap> parseBodyMap(QByteArrayView body, BodyForm form, BodyFault* fault) {
    if (body.isEmpty()) {
        *fault = {BodyFault::Empty, 0};
        return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromRawData(body.data(), body.size());
    if (form == BodyForm::Cbor) {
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
        case BodyFault::Empty: return QStringLiteral("Corpo da requisição vazio.");
        case BodyFault::Malformed:
            return QStringLiteral("%1 malformado (posição %2).")
                .arg(cbor ? QStringLiteral("CBOR") : QStringLiteral("JSON"))
                .arg(fault.offset);
        case BodyFault::NotAMap:
            return cbor ? QStringLiteral("O corpo deve ser um mapa CBOR.")
                        : QStringLiteral("O corpo deve ser um objeto JSON.");
    }
    return {};
}

}  // namespace af
