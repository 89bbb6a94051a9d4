// SetProximoLog hands out log numbers from a sequence of the database, so two runs (also on
// two server instances) never share one; each number is kept with the operator it went to.
//
// UpdItm decides one pending change of an item in one transaction: an approval applies the
// new delivery date and/or quantity (quantity 0 cancels the item), a rejection keeps the
// refusal's justification; either way the pending fields are cleared and one HISTITEMAF row
// records the decision. A change already decided (no pending fields left) is answered ok
// and nothing changes: a run sent again after a stop, or a request sent twice, decides
// nothing twice.
#include "server/methods/ApproveMethods.h"

#include "contract/ApprovePackets.h"
#include "server/methods/AfCommon.h"
#include "server/methods/ManagerConfirm.h"

#include <cmath>

namespace af::server {

namespace {

// Row-lock suffix for the SELECTs in updItm. On Postgres a second transaction deciding the same
// row waits here until the first one ends, then reads the fields as that one left them. Other
// dialects get an empty string, so the statement runs without a lock clause.
QString forUpdate(const store::Store& s) {
    return s.dialect() == store::Dialect::Postgres ? QStringLiteral(" FOR UPDATE") : QString();
}

// Quantities are doubles, so equality allows an absolute difference below 0.000001: 10 and
// 10.0000001 match, 10 and 10.001 do not.
bool sameQty(double a, double b) {
    return std::fabs(a - b) < 1e-6;
}

const QString kOutroOperador = QStringLiteral(
    "O item %1 da AF %2 foi alterado por outro operador depois de carregado. "
    "Nada foi gravado; verifique a AF novamente.");

}  // namespace

// The inserted row ties the number to the operator, and updItm later accepts a number only
// together with that same operator. RETURNING yields the number from the INSERT itself, so no
// second query has to find it.
MethodResult setProximoLog(CallContext& c) {
    if (!hasRight(c.store, c.operador, QStringLiteral("APAF")))
        return MethodResult::refusal(
            QStringLiteral("Operador sem direito de aprovar alterações de AF (APAF)."));
    store::Rows q = c.store.exec(QStringLiteral("INSERT INTO LOGAPROVACAO (CDOPERADOR, DTCRIACAO) "
                                                "VALUES (?, ?) RETURNING NRLOGPLANITEMAF"),
                                 {c.operador, c.store.dateParam(c.clock.now())});
    // An INSERT that returns no row is a database failure, not something the operator can correct,
    // hence an exception instead of a refusal.
    if (!q.next()) throw store::StoreError(QStringLiteral("SetProximoLog: no number returned"));
    return MethodResult::success(QString::number(q.value(0).toLongLong()));
}

// All refusals return before the first UPDATE or INSERT, so a refused call leaves the item and its
// history as they were. The AF row is locked before the item row; keep that order, since taking
// them the other way round elsewhere could deadlock.
MethodResult updItm(CallContext& c) {
    const AfKey k{c.text(contract::updFilDest), c.text(contract::updFilLanc),
                  c.text(contract::updNrAutoForn)};
    const QString produto = c.text(contract::updProduto), marca = c.text(contract::updMarca);
    const QString decisao = c.text(contract::updReprovado);
    // Only the two exact letters pass. Without this check any other text would count as an
    // approval, because reprovado is true for "S" alone.
    if (decisao != QLatin1String("N") && decisao != QLatin1String("S"))
        return MethodResult::refusal(QStringLiteral(
            "UpdItm: o argumento 23 deve ser \"N\" (aprovado) ou \"S\" (reprovado)."));
    const bool reprovado = decisao == QLatin1String("S");
    // The history row and the log check both use the session's operator, so both operator
    // arguments have to agree with it.
    if (c.text(contract::updOperador) != c.operador || c.text(contract::updOperador2) != c.operador)
        return MethodResult::refusal(
            QStringLiteral("UpdItm: o operador informado não é o da sessão."));
    if (!hasRight(c.store, c.operador, QStringLiteral("APAF")))
        return MethodResult::refusal(
            QStringLiteral("Operador sem direito de aprovar alterações de AF (APAF)."));

    bool logOk = false;
    // Text that is not a number stops at logOk and the query is not run. The refusal echoes at
    // most 20 characters of what was sent.
    const qint64 log = c.text(contract::updLog).toLongLong(&logOk);
    if (!logOk ||
        c.store
            .scalar(QStringLiteral(
                        "SELECT 1 FROM LOGAPROVACAO WHERE NRLOGPLANITEMAF = ? AND CDOPERADOR = ?"),
                    {log, c.operador})
            .isNull())
        return MethodResult::refusal(
            QStringLiteral("UpdItm: o número de log \"%1\" não foi fornecido a este operador.")
                .arg(c.text(contract::updLog).left(20)));

    store::Rows a = c.store.exec(
        QStringLiteral("SELECT IDSITUATUAAF, IDOBLIBAFMAN, IDTIPOLANCAF, CDOPERADOR FROM AUTFORN"
                       " WHERE CDFILDEST = ? AND CDFILLANC = ? AND NRAUTOFORN = ?") +
            forUpdate(c.store),
        k.params());
    if (!a.next()) return MethodResult::refusal(afNotFound(k));
    if (const QString scope = afOutsideScope(c.store, c.operador, k); !scope.isEmpty())
        return MethodResult::refusal(scope);
    // Confirmation is needed only when both flags hold, and it is looked up for this session and
    // the buyer stored in the AF (column 3). It precedes the already-decided answer, so a repeated
    // call needs it too.
    if (a.value(1).toString() == QLatin1String("S") &&
        a.value(2).toString() == QLatin1String("M") &&
        !managerConfirmed(c.store, c.sessao, a.value(3).toString()))
        return MethodResult::refusal(
            QStringLiteral("A AF %1 só pode ser aprovada mediante senha da gerência do comprador, "
                           "que não foi confirmada "
                           "nesta sessão.")
                .arg(k.nrAutoForn));

    // The scheduled date is part of the item's key: one product and brand may appear in an AF
    // under several dates. The six values in itemParams must stay in the order of the placeholders
    // in itemWhere.
    const QDateTime dtProg = c.args[contract::updDtProg].toDateTime();
    const QVariantList itemParams =
        k.params() + QVariantList{produto, marca, c.store.dateParam(dtProg)};
    const QString itemWhere = QStringLiteral(
        " WHERE CDFILDEST = ? AND CDFILLANC = ? AND NRAUTOFORN = ? AND CDPRODUTO = ? AND CDMARCA = "
        "? AND DTPROGITMAF = ?");
    store::Rows it = c.store.exec(
        QStringLiteral(
            "SELECT QTPROGITMAF, DTNOVAENTRAF, QTNOVAPROGAF, DSJUSTITMAF FROM ITEMAUTF") +
            itemWhere + forUpdate(c.store),
        itemParams);
    // HISTITEMAF keeps the date the item had before the decision. If an approval moved it from 10
    // to 15 March, a repeat still asking for 10 March finds no item but does find the history row,
    // and is answered ok.
    if (!it.next()) {
        // An approved new date moved the item to another key; the screen still names the old
        // one when it sends the run again.
        if (!c.store.scalar(QStringLiteral("SELECT 1 FROM HISTITEMAF") + itemWhere, itemParams)
                 .isNull())
            return MethodResult::success(QVariant());
        return MethodResult::refusal(
            QStringLiteral("UpdItm: o item %1 não está na AF %2.").arg(produto, k.nrAutoForn));
    }
    const double qtAtual = it.value(0).toDouble();
    const QDateTime dtNova = store::Store::dateValue(it.value(1));
    // A null or empty date means no date change is pending. For the quantity only NULL means that,
    // because 0 is a real request to cancel.
    const bool temData = !it.value(1).isNull() && !isEmptyDate(dtNova);
    const bool temQtde = !it.value(2).isNull();
    const double qtNova = it.value(2).toDouble();
    const QVariant justAlt = it.value(3);

    // Decided before: nothing pending any more.
    if (!temData && !temQtde) return MethodResult::success(QVariant());

    // Tested only after the already-decided answer, so repeating a decided item still succeeds
    // when the AF is no longer open.
    if (a.value(0).toString() != QLatin1String("A"))
        return MethodResult::refusal(QStringLiteral("A AF %1 não está aberta.").arg(k.nrAutoForn));

    // The decision is on the change the screen showed; another one stored since is not decided
    // in its place.
    const QDateTime dtEnviada = c.args[contract::updDtNova].toDateTime();
    const bool enviouData = !isEmptyDate(dtEnviada);
    const bool enviouQtde = !c.text(contract::updQtNovaTexto).trimmed().isEmpty();
    // The same kinds of change must be present on both sides: if the screen sent only a date and a
    // quantity is now pending as well, the call is refused.
    bool igual = enviouData == temData && enviouQtde == temQtde;
    // Dates are compared in whole seconds, so a difference in milliseconds does not count as
    // another change.
    if (igual && temData) igual = dtEnviada.toSecsSinceEpoch() == dtNova.toSecsSinceEpoch();
    if (igual && temQtde && !reprovado)
        igual = sameQty(c.args[contract::updQtEnviada].toDouble(), qtNova);
    if (!igual) return MethodResult::refusal(kOutroOperador.arg(produto, k.nrAutoForn));

    const QString justRpv = c.text(contract::updJustRpv).trimmed().left(100);
    if (reprovado && justRpv.isEmpty())
        return MethodResult::refusal(
            QStringLiteral("Justificativa de reprovação deve ser informada."));

    // Setting the new date and quantity to NULL is what marks the item as decided; the test on
    // temData and temQtde above relies on it.
    const QString limpa = QStringLiteral(
        "DTNOVAENTRAF = NULL, QTNOVAPROGAF = NULL, DSJUSTITMAF = NULL, IDTIPOLANITM = NULL, "
        "DSINCONSITAF = NULL");
    if (reprovado) {
        // The justification is bound first because its placeholder stands in SET, ahead of those
        // in WHERE. The scheduled date and quantity are left alone.
        c.store.exec(QStringLiteral("UPDATE ITEMAUTF SET ") + limpa +
                         QStringLiteral(", DSJUSTITMAFRPV = ?") + itemWhere,
                     QVariantList{justRpv} + itemParams);
    } else {
        const bool cancela = temQtde && sameQty(qtNova, 0);
        c.byref.insert(contract::updTipo, cancela ? QStringLiteral("E") : QStringLiteral("A"));
        // A new date changes the item's key, so it must not land on another item of the same
        // product and brand. An unchanged date is skipped, as the query would find the item
        // itself.
        if (temData && dtNova.toSecsSinceEpoch() != dtProg.toSecsSinceEpoch() &&
            !c.store
                 .scalar(QStringLiteral("SELECT 1 FROM ITEMAUTF WHERE CDFILDEST = ? AND CDFILLANC "
                                        "= ? AND NRAUTOFORN = ?"
                                        " AND CDPRODUTO = ? AND CDMARCA = ? AND DTPROGITMAF = ?"),
                         k.params() + QVariantList{produto, marca, c.store.dateParam(dtNova)})
                 .isNull())
            return MethodResult::refusal(
                QStringLiteral("A AF %1 já tem um item do produto %2 com entrega em %3; a nova "
                               "data não pode ser aplicada.")
                    .arg(k.nrAutoForn, produto, formatDate(dtNova)));
        // Whatever has no pending change is written back with its current value. With 100
        // scheduled, a pending quantity of 80 and no new date, the date stays and the quantity
        // becomes 80; a pending 0 stores 0 and sets IDCANCITEM to "S".
        c.store.exec(
            QStringLiteral("UPDATE ITEMAUTF SET ") + limpa +
                QStringLiteral(
                    ", DSJUSTITMAFRPV = NULL, DTPROGITMAF = ?, QTPROGITMAF = ?, IDCANCITEM = ?") +
                itemWhere,
            QVariantList{c.store.dateParam(temData ? dtNova : dtProg), temQtde ? qtNova : qtAtual,
                         cancela ? QStringLiteral("S") : QStringLiteral("N")} +
                itemParams);
    }

    // Numbering restarts for each log: the first decision gets 1, and after three rows the next
    // gets 4.
    const qint64 seq =
        c.store
            .scalar(QStringLiteral("SELECT COALESCE(MAX(NRSEQHIST), 0) + 1 FROM HISTITEMAF"
                                   " WHERE NRLOGPLANITEMAF = ?"),
                    {log})
            .toLongLong();
    // itemParams still holds the key from before the update, which the lookup for repeated calls
    // depends on. The old quantity and the change's justification were also read before the UPDATE
    // overwrote or cleared them.
    c.store.exec(
        QStringLiteral(
            "INSERT INTO HISTITEMAF (NRLOGPLANITEMAF, NRSEQHIST, CDFILDEST, CDFILLANC, NRAUTOFORN, "
            "CDPRODUTO,"
            " CDMARCA, DTPROGITMAF, IDDECISAO, DTNOVAENTRAF, QTORIG, QTNOVAPROGAF, DSJUSTITMAF, "
            "DSJUSTITMAFRPV,"
            " CDOPERADOR, DTOPERACAO) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        QVariantList{log, seq} + itemParams +
            QVariantList{reprovado ? QStringLiteral("R") : QStringLiteral("A"),
                         temData ? c.store.dateParam(dtNova) : nullDateParam(), qtAtual,
                         temQtde ? QVariant(qtNova) : QVariant(QMetaType(QMetaType::Double)),
                         justAlt.isNull() ? nullDateParam() : QVariant(justAlt.toString()),
                         reprovado ? QVariant(justRpv) : nullDateParam(), c.operador,
                         c.store.dateParam(c.clock.now())});
    return MethodResult::success(QVariant());
}

}  // namespace af::server
