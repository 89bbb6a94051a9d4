#pragma once
// Checks the variant a server call returned.

#include <QVariant>

namespace Consiste {

// Kind of result CheckResultServ hands back.
enum ResultKind : int {
    rkPacket = 0,  // the payload as it came: a data packet or a variant array of packets
    rkText = 10,   // the payload read as a text (QString in the variant)
};

// On success returns the payload (by `kind`). On failure shows the server's message as an
// error and, with `abort`, throws af::EServerError; without it returns an invalid variant.
// A variant that is not a server result counts as a successful payload.
QVariant CheckResultServ(const QVariant& result, bool abort, int kind);

}  // namespace Consiste
