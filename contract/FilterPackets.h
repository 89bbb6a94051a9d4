#pragma once
// The packets of the filter dialogs' lookups and saved options: GetAgrupFili, GetFiliAgrupFili,
// GetAF (both forms) and GetOpcaoFiltro / SetOpcaoFiltro. The filter dialog and the report
// screen hold the lookups' tables with these fields.

#include "platform/packet/DataPacket.h"

#include <QList>

namespace af::contract {

// GetAgrupFili: the branch groupings (cdsGrupFili).
inline const QList<FieldDef>& agrupFiliFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("CDGRUPFILI"), FieldType::Text, 10},
        {QStringLiteral("NMGRUPFILI"), FieldType::Text, 40},
    };
    return fields;
}

// GetFiliAgrupFili: the branches of one grouping, unmarked (cdsFiliAgrupFili).
inline const QList<FieldDef>& filiAgrupFiliFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("IDMARCADO"), FieldType::FixedText, 1},
        {QStringLiteral("CDFILIAL"), FieldType::Text, 4},
        {QStringLiteral("CDGRUPFILI"), FieldType::Text, 10},
        {QStringLiteral("NMFILIAL"), FieldType::Text, 30},
    };
    return fields;
}

// GetAF: the AFs to pick from, unmarked; CONC is the AF's key of 18 characters (cdsAF).
inline const QList<FieldDef>& afPickFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("IDMARCADO"), FieldType::FixedText, 1},
        {QStringLiteral("CONC"), FieldType::Text, 30},
        {QStringLiteral("CDFILDEST"), FieldType::Text, 4},
        {QStringLiteral("CDFILLANC"), FieldType::Text, 4},
        {QStringLiteral("NRAUTOFORN"), FieldType::Text, 10},
    };
    return fields;
}

// The longest name of one saved option.
inline constexpr int kOptionNameSize = 60;

// GetOpcaoFiltro's answer and SetOpcaoFiltro's second argument: one row per saved option.
inline const QList<FieldDef>& opcaoFiltroFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("NMOPCAO"), FieldType::Text, kOptionNameSize},
        {QStringLiteral("DSVALOR"), FieldType::Memo},
    };
    return fields;
}

}  // namespace af::contract
