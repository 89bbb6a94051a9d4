/*
 * Unwraps what a server call returned: a refusal is shown and then thrown or turned into an
 * invalid variant, while a payload passes through, read as a text on request.
 */
#include "platform/framework/CheckResultServ.h"

#include "platform/framework/Framework.h"
#include "platform/net/ServerResult.h"
#include "platform/packet/Errors.h"
#include "platform/packet/Variant.h"

namespace Consiste {

namespace {

// A payload read as a text: scalars as their text, a packet by its first value.
QString payloadText(const QVariant& payload) {
    if (af::isPacket(payload)) {
        const af::DataPacket& p = af::packetOf(payload);
        // A packet without rows, or whose first row has no values, reads as an empty text.
        if (p.rows.empty() || p.rows.front().values.isEmpty()) return {};
        return p.rows.front().values.front().toString();
    }
    if (af::variantKind(payload) == af::VariantKind::Ref) return payload.value<af::TextRef>().text;
    return payload.toString();
}

}  // namespace

QVariant CheckResultServ(const QVariant& result, bool abort, int kind) {
    const af::ServerResult* r = af::serverResultOf(result);
    const QVariant payload = r ? r->payload : result;
    // r is null for a variant that is no server result, so such a variant skips this branch and
    // goes on as the payload.
    if (r && !r->ok) {
        const QString message = r->message.isEmpty()
                                    ? QStringLiteral("O servidor de aplicação recusou a chamada.")
                                    : r->message;
        af::Framework::instance().showMessage(af::MsgKind::Error, message);
        if (abort) throw af::EServerError(message);
        return {};
    }
    if (kind == rkText) return QVariant(payloadText(payload));
    return payload;
}

}  // namespace Consiste
