// Data packets read from a server reply's bytes.
#include "FuzzTarget.h"

#include "platform/packet/DataPacket.h"

using namespace af;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DataPacket packet;
    try {
        packet = DataPacket::fromCbor(
            QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const PacketError&) {
        return 0;
    }
    // What was accepted is written and read back to the same bytes.
    const QByteArray once = packet.toCbor();
    DataPacket again;
    try {
        again = DataPacket::fromCbor(once);
    } catch (const PacketError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fuzz::require(false, "a packet we wrote is refused");
    }
    fuzz::require(again.toCbor() == once, "a packet changes when written and read again");
    return 0;
}
