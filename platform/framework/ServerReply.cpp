#include "platform/framework/ServerReply.h"

#include "platform/framework/Consiste.h"
#include "platform/packet/Variant.h"

namespace af {

void refuseReply(const QString& method) {
    Consiste::MensErro(QStringLiteral("Resposta inválida do servidor para %1.").arg(method), true);
    throw EAbort();  // MensErro with abort has thrown already
}

const DataPacket& replyPacket(const QVariant& payload, const QString& method, int index) {
    const QVariant* v = &payload;
    if (index >= 0) {
        // In place: toList() would copy, and the packet handed back must live in `payload`.
        if (payload.metaType() != QMetaType::fromType<QVariantList>()) refuseReply(method);
        const auto& list = *static_cast<const QVariantList*>(payload.constData());
        if (index >= list.size()) refuseReply(method);
        v = &list.at(index);
    }
    if (!isPacket(*v)) refuseReply(method);
    return packetOf(*v);
}

void loadReply(const QVariant& payload, const QString& method,
               std::initializer_list<ClientDataSet*> tables) {
    try {
        loadReply(payload, tables);
    } catch (const PacketError&) {
        refuseReply(method);
    }
}

}  // namespace af
