#pragma once
// The packets of "CMP07600.rdmAprova" as the server sends them and the screens hold them: one
// definition per packet, shared by the server, the screens, the tests and the benchmarks.

#include "platform/packet/DataPacket.h"
#include "platform/packet/IsoDateTime.h"
#include "platform/packet/Variant.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>

namespace af::contract {

// GetAprovaAF's sixteen criteria as the filter dialog sends them; the defaults restrict
// nothing (every supplier, buyer, date, branch, AF, product and item; both AF types).
// Lists use the "_a_b_" encoding; "T" stands for all.
struct AprovaAfCriteria {
    QString suppliers = QStringLiteral("T");
    QString buyers = QStringLiteral("T");
    QDateTime afFrom = dateTimeZero(), afTo = dateTimeZero();
    QDateTime deliveryFrom = dateTimeZero(), deliveryTo = dateTimeZero();
    QString allAfDates = QStringLiteral("T");
    QString allDeliveries = QStringLiteral("T");
    QString grouping;
    QString types = QStringLiteral("A_M");
    QString branches = QStringLiteral("T");
    QString productFrom;
    QString productTo = QString(20, QLatin1Char('Z'));
    QString afNumbers = QStringLiteral("T");
    QString allProducts = QStringLiteral("T");
    QString allItems = QStringLiteral("S");

    // The arguments in their order and kinds (texts by reference or by value, dates).
    QVariantList args() const {
        auto ref = [](const QString& t) { return QVariant::fromValue(TextRef{t}); };
        return {ref(suppliers), ref(buyers),    afFrom,           afTo,
                deliveryFrom,   deliveryTo,     ref(allAfDates),  ref(allDeliveries),
                grouping,       ref(types),     ref(branches),    productFrom,
                productTo,      ref(afNumbers), ref(allProducts), ref(allItems)};
    }
};

// GetAprovaAF: the AFs of the filter's criteria (the approval screen's cdsAprova).
inline const QList<FieldDef>& afListFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("IDMARCADO"), FieldType::FixedText, 1},
        {QStringLiteral("DTAUTOFORN"), FieldType::DateTime},
        {QStringLiteral("CDFILDEST"), FieldType::Text, 4},
        {QStringLiteral("NRAUTOFORN"), FieldType::Text, 10},
        {QStringLiteral("NMRAZSOCFORN"), FieldType::Text, 40},
        {QStringLiteral("DTPROGENTAF"), FieldType::DateTime},
        {QStringLiteral("CDFILLANC"), FieldType::Text, 4},
        {QStringLiteral("VRTOTALAF"), FieldType::Float},
        {QStringLiteral("CDOPERADOR"), FieldType::Text, 12},
        {QStringLiteral("DSINCONSAF"), FieldType::Text, 2000},
        {QStringLiteral("IDOBLIBAFMAN"), FieldType::Text, 1},
        {QStringLiteral("IDTIPOLANCAF"), FieldType::Text, 1},
        {QStringLiteral("CDFORNECED"), FieldType::Text, 21},
        {QStringLiteral("IDGERAFDTENT"), FieldType::Text, 1},
        {QStringLiteral("CONCCAMPO"), FieldType::Text, 18},
        {QStringLiteral("IDAUDALTAF"), FieldType::Text, 1},
        {QStringLiteral("IDTPENVAFFOR"), FieldType::Text, 1},
        {QStringLiteral("NRSEQAPURAF"), FieldType::Text, 10},
        {QStringLiteral("IDSITUATUAAF"), FieldType::Text, 1},
        {QStringLiteral("IDAFFORALIM"), FieldType::Text, 1},
        {QStringLiteral("IDBAIXAAF"), FieldType::Text, 1},
        {QStringLiteral("IDATUSOLILAF"), FieldType::Text, 1},
        {QStringLiteral("IDTPENVAFNORMAL"), FieldType::Text, 1},
        {QStringLiteral("CONCNOME"), FieldType::Text, 200},
        {QStringLiteral("DSMOTIVOENVAFOR"), FieldType::Text, 250},
        {QStringLiteral("NRSEQENVIOAFORN"), FieldType::Text, 10},
    };
    return fields;
}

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

// GetItAprovaGeral, element 1: the AF's buyer and the buyer's managers.
inline const QList<FieldDef>& itemOperatorFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("CDOPERADOR"), FieldType::Text, 12},
    };
    return fields;
}

// GetItAprovaGeral, element 2: the directory of the AF documents.
inline const QList<FieldDef>& itemParamFields() {
    static const QList<FieldDef> fields = {
        {QStringLiteral("DSDIRARQENVIOAF"), FieldType::Text, 250},
    };
    return fields;
}

}  // namespace af::contract
