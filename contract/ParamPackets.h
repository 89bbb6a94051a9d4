#pragma once
// The packets of the approval screen's parameter and time methods: GetParamGeral, GetGrupProd,
// VdGetFilialEnvio, GetHoraAtual and GetDiasBloqAltAF.

#include "platform/packet/DataPacket.h"

#include <QList>

namespace af::contract {

// GetParamGeral: the one row of the general parameters (the approval screen's cdsParamGeral).
inline const QList<FieldDef>& paramGeralFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("IDSISDOS"), FieldType::Text, 1},
        {QStringLiteral("DSDIRARQENVIOAF"), FieldType::Text, 250},
        {QStringLiteral("HRLIMITEALTERAAF"), FieldType::Text, 8},
    };
    return fields;
}

// GetGrupProd, element 0: the product groups of the AF's items.
inline const QList<FieldDef>& grupProdFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("CDGRUPPROD"), FieldType::Text, 10},
        {QStringLiteral("CDSUBGRUPPROD"), FieldType::Text, 10},
        {QStringLiteral("IDBLOQFORNCOTAF"), FieldType::Text, 1},
        {QStringLiteral("IDCARPRECLAF"), FieldType::Text, 1},
    };
    return fields;
}

// GetGrupProd, element 1: one row when the AF may be changed on the approval screen.
inline const QList<FieldDef>& grupProdIntegraFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("CDFILDEST"), FieldType::Text, 4},
    };
    return fields;
}

// GetGrupProd, element 2: the supplier's delivery periodicity.
inline const QList<FieldDef>& periEntrFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("CDPERIENTR"), FieldType::Text, 2},
        {QStringLiteral("NMPERIENTR"), FieldType::Text, 20},
    };
    return fields;
}

// GetGrupProd, element 3: the supplier's integration flags and the AF's confirmation state.
inline const QList<FieldDef>& grupProdParamFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("CDFILDEST"), FieldType::Text, 4},
        {QStringLiteral("USR_INTEGRAMESAP"), FieldType::FixedText, 1},
        {QStringLiteral("IDPERALTAFCONF"), FieldType::Text, 1},
        {QStringLiteral("IDSITUATENDIMENTOAF"), FieldType::Text, 1},
    };
    return fields;
}

// The longest e-mail address VdGetFilialEnvio sends (a longer one is refused, never cut).
inline constexpr int kEmailSize = 50;

// VdGetFilialEnvio: the destination branch's address ("F"), then its AF managers' ("O").
inline const QList<FieldDef>& filialEnvioFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("CDOPGESTOEMAF"), FieldType::Text, 12},
        {QStringLiteral("TIPO"), FieldType::FixedText, 1},
        {QStringLiteral("EMAIL"), FieldType::Text, kEmailSize},
    };
    return fields;
}

// GetHoraAtual, element 0: the server's time and the first day the deadline counts from.
inline const QList<FieldDef>& horaAtualFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("HORAATUAL"), FieldType::Text, 8},
        {QStringLiteral("DTMINALTERACAO"), FieldType::DateTime},
    };
    return fields;
}

// GetHoraAtual, element 1: the deadline hour of the branch (or the general one).
inline const QList<FieldDef>& horaLimiteFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("HRLIMITEALTERAAF"), FieldType::Text, 8},
    };
    return fields;
}

// GetDiasBloqAltAF: the buyer's blocked days and the server's date.
inline const QList<FieldDef>& diasBloqFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("VRDIASBLOQALTAF"), FieldType::Float},
        {QStringLiteral("DTATUAL"), FieldType::DateTime},
    };
    return fields;
}

}  // namespace af::contract
