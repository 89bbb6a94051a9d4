#pragma once
// A payload that is not what the method answers (no packet where one belongs, an array too
// short) is refused one way: the message "Resposta inválida do servidor para <method>."
// and the user action ends (EAbort).

#include "platform/dataset/ClientDataSet.h"
#include "platform/packet/DataPacket.h"

#include <QString>
#include <QVariant>

namespace af {

[[noreturn]] void refuseReply(const QString& method);
// The packet `payload` holds (index < 0), or the one its element `index` holds (an array
// payload). The reference lives as long as `payload`.
const DataPacket& replyPacket(const QVariant& payload, const QString& method, int index = -1);
// The tables of one reply, all or none (af::loadReply of the dataset); a reply they cannot
// take is refused as above.
void loadReply(const QVariant& payload, const QString& method,
               std::initializer_list<ClientDataSet*> tables);

}  // namespace af
