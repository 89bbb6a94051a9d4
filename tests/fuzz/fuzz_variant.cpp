// Variants, streamed (the replies' fast path) and through the tree form of a whole body
// (the request arguments the server decodes).
#include "FuzzTarget.h"

#include "platform/packet/CborWriter.h"
#include "platform/packet/MessageBody.h"
#include "platform/packet/Variant.h"

#include <QCborStreamReader>
#include <QCborValue>

using namespace af;

namespace {

QByteArray written(const QVariant& v) {
    CborWriter w;
    writeVariant(w, v);
    return w.take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // fromRawData makes no copy: the bytes stay in the caller's buffer, which outlives this call.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    BodyFault fault;
    // The tree form is run for its own failures and its result is dropped. A refusal here does not
    // end the input, because the streamed reader below must see the same bytes as well.
    if (const auto map = parseBodyMap(bytes, BodyForm::Cbor, &fault)) {
        try {
            decodeVariant(QCborValue(*map));
        } catch (const PacketError&) {
        }
    }

    QVariant value;
    try {
        QCborStreamReader reader(bytes);
        value = readVariantCbor(reader);
    } catch (const PacketError&) {
        return 0;
    }
    // Two written forms are compared, not the input with its rewriting, as an input may use
    // another valid encoding of the same value.
    const QByteArray once = written(value);
    QVariant again;
    try {
        QCborStreamReader reader(once);
        again = readVariantCbor(reader);
    } catch (const PacketError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fuzz::require(false, "a variant we wrote is refused");
    }
    fuzz::require(written(again) == once, "a variant changes when written and read again");
    return 0;
}
