#pragma once
// The AF list and the data loaded with each AF: GetAprovaAF, GetItAprovaGeral, GetGrupProd,
// VdGetFilialEnvio. The list query is public so the benchmark runs exactly the same
// statement directly on a database file.

#include "server/methods/AfCommon.h"
#include "server/methods/MethodRegistry.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <optional>

namespace af::server {

// The sixteen criteria of GetAprovaAF, checked.
struct AfListCriteria {
    KeyList fornecedores, compradores, filiais, afs;
    bool todasDatasAF = true;
    QDateTime dtIniAF, dtFinAF;
    bool todasEntregas = true;
    QDateTime dtIniEntr, dtFinEntr;
    QString agrupFilial;  // empty: no grouping
    bool automatica = true, manual = true;
    bool todosProdutos = true;
    QString prodIni, prodFin;  // CDARVPROD bounds, both inclusive
    bool todosItens = true;    // false: only AFs with pending changes
};

// Where each criterion stands in a method's arguments (0-based; -1: the method has none).
// GetAprovaAF and GetAF send the same criteria in different orders and spellings: GetAF
// has no product flag (an empty "from" code means no range), takes an empty supplier or
// buyer text for all, and sends the destination branches with their own "all" flag.
struct CriteriaLayout {
    const char* method;
    int fornecedores, compradores;
    int dtIniAF, dtFinAF, todasDatasAF;
    int dtIniEntr, dtFinEntr, todasEntregas;
    int agrupFilial, tipos;
    int filiais, todasFiliais;
    int prodIni, prodFin, todosProdutos;
    int afs;
    int todosItens;
    bool emptyListIsAll;
};
extern const CriteriaLayout kGetAprovaAFLayout;
extern const CriteriaLayout kGetAFLayout;

// nullopt with *error (Portuguese) when an argument is not what the screen sends.
std::optional<AfListCriteria> afListCriteria(const CallContext& c, const CriteriaLayout& layout,
                                             QString* error);
inline std::optional<AfListCriteria> afListCriteria(const CallContext& c, QString* error) {
    return afListCriteria(c, kGetAprovaAFLayout, error);
}
// A grouping named by the criteria that is not registered: its refusal message; empty when fine.
QString unknownGrouping(store::Store& s, const AfListCriteria& k);

struct Statement {
    QString sql;
    QVariantList params;
};
// " WHERE ..." over AUTFORN A (open AFs) for the criteria, with its parameters.
Statement afListWhere(const store::Store& s, const AfListCriteria& k);
Statement afListStatement(const store::Store& s, const AfListCriteria& k);
// The cdsAprova packet from the rows of afListStatement.
DataPacket afListPacket(QSqlQuery& q);

MethodResult getAprovaAF(CallContext& c);
MethodResult getItAprovaGeral(CallContext& c);
MethodResult getGrupProd(CallContext& c);
MethodResult vdGetFilialEnvio(CallContext& c);

}  // namespace af::server
