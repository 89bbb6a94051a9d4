#pragma once
// The packets of the AF document dispatch methods of "CMP07600.rdmAprova", as the server
// sends or takes them and the approval screen holds them.

#include "platform/packet/DataPacket.h"

#include <QList>

namespace af::contract {

// GetFornecedor: the supplier's dispatch settings, no row for an unknown code (the screen's
// cdsFornecedorRelac).
inline const QList<FieldDef>& supplierFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("NMFANTFORN"), FieldType::Text, 40},
        {QStringLiteral("DSEMAILCOT"), FieldType::Text, 100},
        {QStringLiteral("DSMAILCOTCOP"), FieldType::Text, 400},
        {QStringLiteral("IDUTILZIPAF"), FieldType::Text, 1},
        {QStringLiteral("IDTPENVAFNORMAL"), FieldType::Text, 1},
        {QStringLiteral("CDFORNERELAC"), FieldType::Text, 21},
        {QStringLiteral("IDTPENVAFFOR"), FieldType::Text, 1},
    };
    return fields;
}

// GetParamEcommerce: the branch's e-commerce link, no row when it has none
// (cdsParamEcommerce).
inline const QList<FieldDef>& paramEcommerceFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("DSLINKECOMMERCE"), FieldType::Text, 200},
    };
    return fields;
}

// EnviaAFviaSMTP, argument 1: the AFs to dispatch (cdsDadosAprova).
inline const QList<FieldDef>& dispatchAfFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("CDFORNECED"), FieldType::Text, 21},
        {QStringLiteral("CDFILDEST"), FieldType::Text, 4},
        {QStringLiteral("CDFILLANC"), FieldType::Text, 4},
        {QStringLiteral("NRAUTOFORN"), FieldType::Text, 10},
        {QStringLiteral("NRSEQAPURAF"), FieldType::Text, 10},
    };
    return fields;
}

// EnviaAFviaSMTP, argument 2 and element 0 of the answer: one row per supplier and issuing
// branch, answered with each dispatch's outcome (cdsForneAprova).
inline const QList<FieldDef>& dispatchSupplierFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("NRLOGPLANITEMAF"), FieldType::Text, 10},
        {QStringLiteral("CDFORNECED"), FieldType::Text, 21},
        {QStringLiteral("CDFILLANC"), FieldType::Text, 4},
        {QStringLiteral("IDTPENVAFFOR"), FieldType::Text, 1},
        {QStringLiteral("IDTPENVAFNORMAL"), FieldType::Text, 1},
        {QStringLiteral("NMFANTFORN"), FieldType::Text, 40},
        {QStringLiteral("DSERROR"), FieldType::Text, 250},
        {QStringLiteral("ARQANEXO"), FieldType::Text, 500},
        {QStringLiteral("NMARQUIVO"), FieldType::Text, 500},
        {QStringLiteral("DSEMAILCOT"), FieldType::Text, 100},
        {QStringLiteral("DSMAILCOTCOP"), FieldType::Text, 400},
        {QStringLiteral("SGESTADO"), FieldType::Text, 2},
        {QStringLiteral("IDUTILZIPAF"), FieldType::Text, 1},
        {QStringLiteral("NRSEQENVIOAF"), FieldType::Text, 10},
    };
    return fields;
}

// A row for `fields` from the values given by name; the others null.
inline QVariantList rowOf(const QList<FieldDef>& fields,
                          std::initializer_list<std::pair<const char*, QVariant>> values) {
    QVariantList row(fields.size());
    for (const auto& [name, value] : values)
        for (qsizetype i = 0; i < fields.size(); ++i)
            if (fields[i].name == QLatin1String(name)) row[i] = value;
    return row;
}

}  // namespace af::contract
