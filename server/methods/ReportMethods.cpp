#include "server/methods/ReportMethods.h"

#include "platform/packet/DataPacket.h"
#include "platform/packet/Variant.h"
#include "server/methods/AfCommon.h"

namespace af::server {

MethodResult getAFByBranches(CallContext& c) {
    QString why;
    const auto branches = parseKeyList(c.text(0), &why);
    if (!branches)
        return MethodResult::refusal(
            QStringLiteral("GetAF: lista de filiais inválida: %1").arg(why));
    QString where = QStringLiteral(" WHERE 1 = 1");
    QVariantList params;
    keyListCondition(c.store, where, params, QStringLiteral("A.CDFILDEST"), *branches);
    QSqlQuery q = c.store.exec(
        QStringLiteral("SELECT A.CDFILDEST, A.CDFILLANC, A.NRAUTOFORN FROM AUTFORN A") + where +
            QStringLiteral(" ORDER BY A.CDFILDEST, A.CDFILLANC, A.NRAUTOFORN"),
        params);
    DataPacket p;
    p.addField(QStringLiteral("IDMARCADO"), FieldType::FixedText, 1);
    p.addField(QStringLiteral("CONC"), FieldType::Text, 30);
    p.addField(QStringLiteral("CDFILDEST"), FieldType::Text, 4);
    p.addField(QStringLiteral("CDFILLANC"), FieldType::Text, 4);
    p.addField(QStringLiteral("NRAUTOFORN"), FieldType::Text, 10);
    const QString no = QStringLiteral("N");
    while (q.next()) {
        const QString dest = q.value(0).toString(), lanc = q.value(1).toString(),
                      nr = q.value(2).toString();
        p.appendRow({no, QString(dest + lanc + nr), dest, lanc, nr});
    }
    return MethodResult::success(packetVariant(std::move(p)));
}

}  // namespace af::server
