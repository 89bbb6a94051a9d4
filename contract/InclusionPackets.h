#pragma once
// The packets of the product look-ups and of the inclusion of new AF items: GetPesqProduto,
// GetPesqMarca, GetVdItemAutf and SetIncluItemAF.

#include "platform/packet/DataPacket.h"

#include <QList>

namespace af::contract {

// GetPesqProduto, element 0: the products found (cdsPesqProduto, cdsVd_PesqProduto).
inline const QList<FieldDef>& productFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("CDPRODUTO"), FieldType::Text, 10},
        {QStringLiteral("CDARVPROD"), FieldType::Text, 20},
        {QStringLiteral("CDNVPRODUTO"), FieldType::Text, 1},
        {QStringLiteral("NMPRODUTO"), FieldType::Text, 50},
        {QStringLiteral("SGUNIDADE"), FieldType::Text, 10},
    };
    return fields;
}

// GetPesqProduto, element 1: the best quoted price of the product (cdsMelhorPreco).
inline const QList<FieldDef>& bestPriceFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("CDMARCA"), FieldType::Text, 5},
        {QStringLiteral("NMMARCA"), FieldType::Text, 20},
        {QStringLiteral("VRPRECUNIITM"), FieldType::Float},
        {QStringLiteral("IDMOTIVPRESC"), FieldType::Text, 10},
    };
    return fields;
}

// GetPesqMarca: the brands of a product (cdsPesqMarca).
inline const QList<FieldDef>& brandFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("CDMARCA"), FieldType::Text, 5},
        {QStringLiteral("NMMARCA"), FieldType::Text, 20},
    };
    return fields;
}

// GetVdItemAutf, element 0: a row per item of the AF already with that key.
inline const QList<FieldDef>& itemTakenFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("CDFILDEST"), FieldType::Text, 4},
    };
    return fields;
}

// GetVdItemAutf, element 1: the purchasing particularities, the most specific first.
inline const QList<FieldDef>& particularFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("PARTICULAR"), FieldType::Text, 1},
        {QStringLiteral("DSPATICULA"), FieldType::Text, 63},
    };
    return fields;
}

// SetIncluItemAF, argument 10: the new items (the inclusion screen's cdsAprCmpSoli), in the
// grid's column order. The server reads them by name.
inline const QList<FieldDef>& newItemFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("DTPROGENTAF"), FieldType::DateTime},
        {QStringLiteral("QTPROGENTAF"), FieldType::Float},
        {QStringLiteral("VRPREUNIAF"), FieldType::Float},
        {QStringLiteral("CDARVPROD"), FieldType::Text, 20},
        {QStringLiteral("NMPRODUTO"), FieldType::Text, 50},
        {QStringLiteral("SGUNIDADE"), FieldType::Text, 10},
        {QStringLiteral("CDMARCA"), FieldType::Text, 10},
        {QStringLiteral("NMMARCA"), FieldType::Text, 20},
        {QStringLiteral("CDPRODUTO"), FieldType::Text, 10},
        {QStringLiteral("NRAUTOFORN"), FieldType::Text, 10},
        {QStringLiteral("CDFILLANC"), FieldType::Text, 4},
        {QStringLiteral("CDFILDEST"), FieldType::Text, 4},
        {QStringLiteral("DSJUSTITMAF"), FieldType::Text, 100},
    };
    return fields;
}

}  // namespace af::contract
