#pragma once
// The approval run's calls of "CMP07600.rdmAprova" as both ends speak them: the positions of
// UpdItm's 23 arguments and the packets of the whole-AF check (VerificaIncons, form "N"),
// shared by the server, the screen, the tests and the benchmarks.

#include "platform/packet/DataPacket.h"

#include <QList>

namespace af::contract {

// UpdItm arguments (0-based). 14, 15 and 20 travel by reference.
enum UpdItmArg {
    updFilDest = 0,
    updFilLanc = 1,
    updNrAutoForn = 2,
    updDtNova = 3,     // the new date shown, date-time 0 when none
    updQtEnviada = 4,  // the quantity decided (the new one, or the original on a rejection)
    updDtProg = 5,     // the item's delivery date as loaded: part of its key
    updProduto = 6,
    updMarca = 7,
    updQtOrig = 8,
    updDtNovaTexto = 9,
    updQtNovaTexto = 10,
    updOperador = 11,
    updAgora = 12,
    updJust = 13,
    updAlterAF = 14,
    updTipo = 15,
    updAudita = 16,
    updAtuSol = 17,
    updOperador2 = 18,
    updOrigem = 19,
    updLog = 20,
    updJustRpv = 21,
    updReprovado = 22,  // "N" approved, "S" rejected
    updArgCount = 23,
};

// VerificaIncons argument 7: the item changes of the screen, one Modified row per item with
// its key as loaded (the original values) and its unsaved change. Only these fields are read.
inline const QList<FieldDef>& checkDeltaFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("CDFILDEST"), FieldType::Text, 4},
        {QStringLiteral("CDFILLANC"), FieldType::Text, 4},
        {QStringLiteral("NRAUTOFORN"), FieldType::Text, 10},
        {QStringLiteral("CDPRODUTO"), FieldType::Text, 10},
        {QStringLiteral("CDMARCA"), FieldType::Text, 10},
        {QStringLiteral("DTPROGITMAF"), FieldType::DateTime},
        {QStringLiteral("DTNOVAENTRAF"), FieldType::DateTime},
        {QStringLiteral("QTNOVAPROGAF"), FieldType::Float},
        {QStringLiteral("DSJUSTITMAF"), FieldType::Text, 100},
    };
    return fields;
}
// How many of checkDeltaFields() form the item's key.
inline constexpr int kCheckDeltaKeyFields = 6;

// The check's delta cut down from a whole delta of the item table: the fields above, in
// their order, of its Modified rows (the other kinds are refused by the server anyway and
// pass unchanged). A field the whole delta lacks is left out, so the server names it.
inline DataPacket checkDelta(const DataPacket& whole) {
    QList<FieldDef> defs;
    QList<int> from;
    for (const FieldDef& f : checkDeltaFields()) {
        const int i = whole.fieldIndex(f.name);
        if (i < 0) continue;
        defs << whole.fields.at(i);
        from << i;
    }
    DataPacket out(defs);
    const auto pick = [&from](const QVariantList& row) {
        QVariantList v;
        v.reserve(from.size());
        for (int i : from) v << (i < row.size() ? row.at(i) : QVariant());
        return v;
    };
    for (const PacketRow& r : whole.rows) {
        if (r.state == RowState::Unmodified) continue;
        if (r.state != RowState::Modified) {
            out.rows.push_back(r);
            continue;
        }
        out.rows.push_back(
            {pick(r.values), r.state, r.original.isEmpty() ? QVariantList() : pick(r.original)});
    }
    return out;
}

// VerificaIncons, form "N": the reply, one row per item of the AF with the change applied.
inline const QList<FieldDef>& checkReplyFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("CDFILDEST"), FieldType::Text, 4},
        {QStringLiteral("CDFILLANC"), FieldType::Text, 4},
        {QStringLiteral("NRAUTOFORN"), FieldType::Text, 10},
        {QStringLiteral("CDMARCA"), FieldType::Text, 5},
        {QStringLiteral("CDPRODUTO"), FieldType::Text, 10},
        {QStringLiteral("DTPROGENTAF"), FieldType::DateTime},
        {QStringLiteral("QTPROGENTAF"), FieldType::Float},
        {QStringLiteral("QTNOVAPROGAF"), FieldType::Float},
        {QStringLiteral("DTNOVAENTRAF"), FieldType::DateTime},
        {QStringLiteral("DSINCONSITAF"), FieldType::Text, 2000},
        {QStringLiteral("DSINCONSAF"), FieldType::Text, 2000},
        {QStringLiteral("DSJUSTITMAF"), FieldType::Text, 100},
    };
    return fields;
}

}  // namespace af::contract
