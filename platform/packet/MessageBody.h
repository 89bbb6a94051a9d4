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
    // Trailing: bytes after the one item; OutOfRange: a negative integer below INT64_MIN
    // (the tree form reads -2^64 as 0); TooDeep: lists and maps nested past 1,024.
    enum Kind { Empty, Malformed, NotAMap, Trailing, OutOfRange, TooDeep } kind = Malformed;
    qint64 offset = 0;  // where the parser stopped
};

// The body as a map; nullopt with *fault when it is empty, malformed or no map (object).
// A CBOR body is one item and nothing after it.
std::optional<QCborMap> parseBodyMap(QByteArrayView body, BodyForm form, BodyFault* fault);
// A fault told as a request's refusal: "CBOR malformado (posição 7).", "O corpo deve ser um
// objeto JSON.", ...
QString bodyFaultText(const BodyFault& fault, BodyForm form);

}  // namespace af
