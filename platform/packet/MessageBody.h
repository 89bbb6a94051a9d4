#pragma once
// The body of a request or a reply as a map, CBOR or JSON: the one parser the client (replies)
// and the server (requests) share.

#include <QByteArrayView>
#include <QCborMap>
#include <QString>

#include <optional>

namespace af {

enum class BodyForm { Cbor, Json };

struct BodyFault {
    enum Kind { Empty, Malformed, NotAMap } kind = Malformed;
    qint64 offset = 0;  // where the parser stopped (Malformed)
};

// The body as a map; nullopt with *fault when it is empty, malformed or no map (object).
std::optional<QCborMap> parseBodyMap(QByteArrayView body, BodyForm form, BodyFault* fault);
// A fault told as a request's refusal: "CBOR malformado (posição 7).", "O corpo deve ser um
// objeto JSON.", ...
QString bodyFaultText(const BodyFault& fault, BodyForm form);

}  // namespace af
