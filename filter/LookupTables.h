#pragma once
// The branch-grouping and AF picker tables of the filter dialog and the report screen: the
// fields of GetAgrupFili, GetFiliAgrupFili and GetAF with the labels both screens show.

namespace af {
class ClientDataSet;
}

namespace Cli_cmp07601 {

void defineLookupTables(af::ClientDataSet& cdsGrupFili, af::ClientDataSet& cdsFiliAgrupFili,
                        af::ClientDataSet& cdsAF);

}  // namespace Cli_cmp07601
