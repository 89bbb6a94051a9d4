#pragma once
// The packet of the notification method of "CMP07600.rdmAprova", as the server sends it and
// the approval screen holds it (cdsDadosEmailOper).

#include "platform/packet/DataPacket.h"

#include <QList>

namespace af::contract {

// EnviaEmailOperSMTP: one row, the recipient the server resolved and the outcome. DSLOGIN and
// DSSENHA stay in the packet for the screen's sake and are always empty: no mail credential
// leaves the server.
inline const QList<FieldDef>& dadosEmailOperFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("DSEMAILENVIO"), FieldType::Text, 100},
        {QStringLiteral("DSNMOPERADOR"), FieldType::Text, 100},
        // A delivery failure names the SMTP server and the reason: up to 250 characters.
        {QStringLiteral("DSERROR"), FieldType::Text, 250},
        {QStringLiteral("DSLOGIN"), FieldType::Text, 100},
        {QStringLiteral("DSSENHA"), FieldType::Text, 100},
        {QStringLiteral("DSEMAILOPER"), FieldType::Text, 100},
        {QStringLiteral("IDUTSSLEMAIL"), FieldType::Text, 1},
        {QStringLiteral("IDUTTLSEMAIL"), FieldType::Text, 1},
        {QStringLiteral("DSSMTPFILIAL"), FieldType::Text, 100},
    };
    return fields;
}

}  // namespace af::contract
