/*
 * Prepares three client datasets as lookup lists: each gets an object name, its field list from
 * the packet contract, and then captions and field flags. Fields must exist before FieldByName can
 * look them up, so addFields comes first in each block. No rows are loaded here.
 */
#include "filter/LookupTables.h"

#include "contract/FilterPackets.h"
#include "platform/dataset/ClientDataSet.h"

namespace Cli_cmp07601 {

namespace {

void label(af::ClientDataSet& ds, const char* field, const char* text) {
    // Captions are decoded as UTF-8 because some hold accents; read as Latin-1, "Código" would
    // show as "CÃ³digo".
    ds.FieldByName(QString::fromLatin1(field)).setDisplayLabel(QString::fromUtf8(text));
}

}  // namespace

void defineLookupTables(af::ClientDataSet& cdsGrupFili, af::ClientDataSet& cdsFiliAgrupFili,
                        af::ClientDataSet& cdsAF) {
    cdsGrupFili.setObjectName(QStringLiteral("cdsGrupFili"));
    cdsGrupFili.addFields(af::contract::agrupFiliFields());
    label(cdsGrupFili, "CDGRUPFILI", "Código");
    label(cdsGrupFili, "NMGRUPFILI", "Nome");

    cdsFiliAgrupFili.setObjectName(QStringLiteral("cdsFiliAgrupFili"));
    cdsFiliAgrupFili.addFields(af::contract::filiAgrupFiliFields());
    cdsFiliAgrupFili.FieldByName(u"IDMARCADO").setReadOnly(true);
    label(cdsFiliAgrupFili, "CDFILIAL", "Código");
    // A hidden field stays in the dataset, but DataSetPickerSource gives it no column.
    cdsFiliAgrupFili.FieldByName(u"CDGRUPFILI").setVisible(false);
    label(cdsFiliAgrupFili, "NMFILIAL", "Nome");

    cdsAF.setObjectName(QStringLiteral("cdsAF"));
    cdsAF.addFields(af::contract::afPickFields());
    cdsAF.FieldByName(u"CONC").setVisible(false);
    label(cdsAF, "CDFILDEST", "Filial Destino");
    label(cdsAF, "CDFILLANC", "Filial Lançamento");
    label(cdsAF, "NRAUTOFORN", "AF");
}

}  // namespace Cli_cmp07601
