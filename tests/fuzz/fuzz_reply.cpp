// A method's reply envelope, as the client reads it from the server.
#include "FuzzTarget.h"

#include "platform/packet/Variant.h"

using namespace af;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReplyEnvelope reply;
    try {
        reply =
            decodeReplyCbor(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const PacketError&) {
        return 0;
    }
    // The first encoding is the reference, not the input, since CBOR can spell the same reply in
    // several ways.
    const QByteArray once = encodeReplyCbor(reply);
    ReplyEnvelope again;
    try {
        again = decodeReplyCbor(once);
    } catch (const PacketError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fuzz::require(false, "a reply we wrote is refused");
    }
    // The bytes alone would not show a field the encoder leaves out both times, so these are
    // compared with the first decoding; for byref that covers just the count.
    fuzz::require(again.ok == reply.ok && again.message == reply.message &&
                      again.byref.size() == reply.byref.size(),
                  "a reply's envelope changes when written and read again");
    fuzz::require(encodeReplyCbor(again) == once, "a reply changes when written and read again");
    return 0;
}
