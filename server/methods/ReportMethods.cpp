/*
 * Turns the branch list of the call into a condition on the destination branch and passes it to
 * the shared AF reply; a list that does not parse is refused first.
 */
#include "server/methods/ReportMethods.h"

#include "platform/packet/DataPacket.h"
#include "platform/packet/Variant.h"
#include "server/methods/AfCommon.h"
#include "server/methods/FilterMethods.h"

namespace af::server {

MethodResult getAFByBranches(CallContext& c) {
    QString why;
    const auto branches = parseKeyList(c.text(0), &why);
    if (!branches)
        return MethodResult::refusal(
            QStringLiteral("GetAF: lista de filiais inválida: %1").arg(why));
    // Stays a valid WHERE clause even without a further condition.
    QString where = QStringLiteral(" WHERE 1 = 1");
    QVariantList params;
    keyListCondition(c.store, where, params, QStringLiteral("A.CDFILDEST"), *branches);
    return afPickReply(c, where, params);
}

}  // namespace af::server
