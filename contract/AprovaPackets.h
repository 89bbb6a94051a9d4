#pragma once
// The packets of "CMP07600.rdmAprova" as the server sends them and the screens hold them: one
// definition per packet, shared by the server, the screens, the tests and the benchmarks.

#include "platform/packet/DataPacket.h"

#include <QList>

namespace af::contract {

// GetItAprovaGeral, element 0: the AF's items (the approval screen's cdsItAprovaGeral).
inline const QList<FieldDef>& itemFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("IDMARCADO3"), FieldType::FixedText, 1},
        {QStringLiteral("IDMARCADO2"), FieldType::FixedText, 1},
        {QStringLiteral("DTNOVAENTRAF"), FieldType::DateTime},
        {QStringLiteral("DTPROGITMAF"), FieldType::DateTime},
        {QStringLiteral("CDPRODUTO"), FieldType::Text, 10},
        {QStringLiteral("CDARVPROD"), FieldType::Text, 20},
        {QStringLiteral("NMPRODUTO"), FieldType::Text, 50},
        {QStringLiteral("SGUNIDADE"), FieldType::Text, 10},
        {QStringLiteral("CDMARCA"), FieldType::Text, 10},
        {QStringLiteral("NMMARCA"), FieldType::Text, 20},
        {QStringLiteral("QTORIG"), FieldType::Float},
        {QStringLiteral("QTNOVAPROGAF"), FieldType::Float},
        {QStringLiteral("DSJUSTITMAF"), FieldType::Text, 100},
        {QStringLiteral("NRAUTOFORN"), FieldType::Text, 10},
        {QStringLiteral("CDFILLANC"), FieldType::Text, 4},
        {QStringLiteral("CDFILDEST"), FieldType::Text, 4},
        {QStringLiteral("IDTIPOLANITM"), FieldType::Text, 1},
        {QStringLiteral("DTPROGENTAF"), FieldType::DateTime},
        {QStringLiteral("DSJUSTITMAFRPV"), FieldType::Text, 100},
        {QStringLiteral("CONCITEM"), FieldType::Text, 28},
        {QStringLiteral("DSINCONSITAF"), FieldType::Text, 2000},
        {QStringLiteral("DTOPERAITAF"), FieldType::Text, 19},
    };
    return fields;
}

}  // namespace af::contract
