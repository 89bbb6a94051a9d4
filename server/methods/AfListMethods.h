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
    QString agrupFilial;          // empty: no grouping
    bool automatica = true, manual = true;
    bool todosProdutos = true;
    QString prodIni, prodFin;     // CDARVPROD bounds, both inclusive
    bool todosItens = true;       // false: only AFs with pending changes
};

// nullopt with *error (Portuguese) when an argument is not what the screen sends.
std::optional<AfListCriteria> afListCriteria(const CallContext& c, QString* error);

struct Statement {
    QString sql;
    QVariantList params;
};
Statement afListStatement(const store::Store& s, const AfListCriteria& k);
// The cdsAprova packet from the rows of afListStatement.
DataPacket afListPacket(QSqlQuery& q);

MethodResult getAprovaAF(CallContext& c);
MethodResult getItAprovaGeral(CallContext& c);
MethodResult getGrupProd(CallContext& c);
MethodResult vdGetFilialEnvio(CallContext& c);

}  // namespace af::server
