/*
 * Stores which managers confirmed their password in a session and answers whether one of them
 * manages a given buyer; an empty session records nothing and confirms nothing.
 */
#include "server/methods/ManagerConfirm.h"

namespace af::server {

void recordManagerConfirmation(store::Store& s, const QString& sessao, const QString& gerente,
                               const QDateTime& now) {
    if (sessao.isEmpty()) return;
    // Runs before the manager test, so stale records go even when this confirmation is not kept.
    s.exec(QStringLiteral(
        "DELETE FROM CONFSENHAGER WHERE DSHASHTOKEN NOT IN (SELECT DSHASHTOKEN FROM SESSAO)"));
    if (s.scalar(QStringLiteral("SELECT 1 FROM GERECOMP WHERE CDOPERGERE = ?"), {gerente}).isNull())
        return;
    // Delete then insert leaves one row per session and manager, with the latest time.
    s.exec(QStringLiteral("DELETE FROM CONFSENHAGER WHERE DSHASHTOKEN = ? AND CDOPERGERE = ?"),
           {sessao, gerente});
    s.exec(
        QStringLiteral(
            "INSERT INTO CONFSENHAGER (DSHASHTOKEN, CDOPERGERE, DTCONFIRMACAO) VALUES (?, ?, ?)"),
        {sessao, gerente, s.dateParam(now)});
}

bool managerConfirmed(store::Store& s, const QString& sessao, const QString& comprador) {
    if (sessao.isEmpty()) return false;
    // GERECOMP is joined at question time, so a manager since unlinked from the buyer no longer
    // counts.
    return !s.scalar(
                 QStringLiteral(
                     "SELECT 1 FROM CONFSENHAGER C JOIN GERECOMP G ON G.CDOPERGERE = C.CDOPERGERE"
                     " WHERE C.DSHASHTOKEN = ? AND G.CDOPERCOMP = ?"),
                 {sessao, comprador})
                .isNull();
}

}  // namespace af::server
