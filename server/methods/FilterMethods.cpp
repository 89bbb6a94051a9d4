/*
 * Answers the filter dialog's lookups and keeps each operator's saved filter options. The lookups
 * run a query and copy its rows into a packet whose columns are defined in the contract, so the
 * order of values in appendRow must follow that definition. The AF search turns the call's
 * arguments into criteria, then into a WHERE with parameters, and hands both to afPickReply, which
 * builds the answer. Reading and saving options share the check of the screen code and take the
 * operator from the session. Bad input comes back as a refusal with a message for the user.
 */
#include "server/methods/FilterMethods.h"

#include "contract/FilterPackets.h"
#include "platform/packet/Variant.h"
#include "server/methods/AfCommon.h"
#include "server/methods/AfListMethods.h"
#include "server/methods/ReportMethods.h"

#include <QSet>

namespace af::server {

MethodResult getAgrupFili(CallContext& c) {
    DataPacket p(contract::agrupFiliFields());
    store::Rows q = c.store.exec(
        QStringLiteral("SELECT CDGRUPFILI, NMGRUPFILI FROM GRUPFILI ORDER BY CDGRUPFILI"));
    while (q.next()) p.appendRow({q.value(0).toString(), q.value(1).toString()});
    return MethodResult::success(packetVariant(std::move(p)));
}

// An unknown or blank grouping is refused, whereas a known grouping without branches gives an
// empty packet. The caller can thus tell a mistyped code from an empty group.
MethodResult getFiliAgrupFili(CallContext& c) {
    const QString grupo = c.text(0).trimmed();
    if (grupo.isEmpty() ||
        c.store.scalar(QStringLiteral("SELECT 1 FROM GRUPFILI WHERE CDGRUPFILI = ?"), {grupo})
            .isNull())
        return MethodResult::refusal(QStringLiteral("Agrupamento de Filial não cadastrado."));
    DataPacket p(contract::filiAgrupFiliFields());
    store::Rows q = c.store.exec(
        QStringLiteral("SELECT G.CDFILIAL, G.CDGRUPFILI, F.NMFILIAL FROM FILIGRUPFILI G"
                       " JOIN FILIAL F ON F.CDFILIAL = G.CDFILIAL"
                       " WHERE G.CDGRUPFILI = ? ORDER BY G.CDFILIAL"),
        {grupo});
    // The first column is the constant "N" on each row; it comes from no table.
    const QString no = QStringLiteral("N");
    while (q.next())
        p.appendRow({no, q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
    return MethodResult::success(packetVariant(std::move(p)));
}

// The number of arguments selects the form. With more than one, the criteria are read by
// kGetAFLayout, and a grouping that does not exist is refused before the search instead of
// silently finding nothing.
MethodResult getAF(CallContext& c) {
    // The report screen's form: a branch list only.
    if (c.args.size() == 1) return getAFByBranches(c);
    QString error;
    const auto k = afListCriteria(c, kGetAFLayout, &error);
    if (!k) return MethodResult::refusal(error);
    if (const QString e = unknownGrouping(c.store, *k); !e.isEmpty())
        return MethodResult::refusal(e);
    const Statement where = afListWhere(c.store, *k);
    return afPickReply(c, where.sql, where.params);
}

// The text in where is joined directly after the alias A, so it must be empty or start with a
// space and its own WHERE, and should name the columns through A. Values belong in params, in the
// order of their placeholders.
MethodResult afPickReply(CallContext& c, const QString& where, const QVariantList& params) {
    store::Rows q = c.store.exec(
        QStringLiteral("SELECT A.CDFILDEST, A.CDFILLANC, A.NRAUTOFORN FROM AUTFORN A") + where +
            QStringLiteral(" ORDER BY A.CDFILDEST, A.CDFILLANC, A.NRAUTOFORN"),
        params);
    DataPacket p(contract::afPickFields());
    const QString no = QStringLiteral("N");
    while (q.next()) {
        const QString dest = q.value(0).toString(), lanc = q.value(1).toString(),
                      nr = q.value(2).toString();
        // The second column joins the three key parts without a separator: "01", "02" and "000123"
        // give "0102000123". The parts follow in columns of their own.
        p.appendRow({no, QString(dest + lanc + nr), dest, lanc, nr});
    }
    return MethodResult::success(packetVariant(std::move(p)));
}

namespace {

// Returns the trimmed code, so " AF1 " and "AF1" reach the same saved options. The error text is
// written only when the result is nullopt.
std::optional<QString> screenArg(const CallContext& c, QString* error) {
    const QString tela = c.text(0).trimmed();
    if (tela.isEmpty() || tela.size() > kMaxScreenCode) {
        *error = QStringLiteral("Código de tela inválido para as opções salvas.");
        return std::nullopt;
    }
    return tela;
}

}  // namespace

MethodResult getOpcaoFiltro(CallContext& c) {
    QString error;
    const auto tela = screenArg(c, &error);
    if (!tela) return MethodResult::refusal(error);
    DataPacket p(contract::opcaoFiltroFields());
    // Always the caller's own options: the operator comes from the session, never from the call.
    store::Rows q =
        c.store.exec(QStringLiteral("SELECT NMOPCAO, DSVALOR FROM OPCAOFILTRO"
                                    " WHERE CDOPERADOR = ? AND CDTELA = ? ORDER BY NMOPCAO"),
                     {c.operador, *tela});
    while (q.next()) p.appendRow({q.value(0).toString(), q.value(1).toString()});
    return MethodResult::success(packetVariant(std::move(p)));
}

// Replaces the whole set: options absent from the packet are gone afterwards, and an empty packet
// clears the screen's options and returns 0. All rows are checked before the DELETE, so a refused
// packet leaves the saved options as they were.
MethodResult setOpcaoFiltro(CallContext& c) {
    QString error;
    const auto tela = screenArg(c, &error);
    if (!tela) return MethodResult::refusal(error);
    const QVariant& arg = c.args.at(1);
    if (!isPacket(arg))
        return MethodResult::refusal(
            QStringLiteral("SetOpcaoFiltro: argumento 2 deve ser pacote de dados."));
    const DataPacket& p = packetOf(arg);
    const int name = p.fieldIndex(QStringLiteral("NMOPCAO")),
              value = p.fieldIndex(QStringLiteral("DSVALOR"));
    if (name < 0 || value < 0)
        return MethodResult::refusal(
            QStringLiteral("SetOpcaoFiltro: o pacote deve ter os campos NMOPCAO e DSVALOR."));
    if (p.rows.size() > size_t(kMaxOptions))
        return MethodResult::refusal(
            QStringLiteral("Opções demais para salvar (máximo %1).").arg(kMaxOptions));
    QSet<QString> names;
    for (const PacketRow& r : p.rows) {
        // A row too short to hold the column yields an empty name and is refused here. Names are
        // compared exactly as sent, so "Rede" and "rede" are two options.
        const QString n = r.values.value(name).toString();
        if (n.isEmpty() || n.size() > kMaxOptionName || names.contains(n))
            return MethodResult::refusal(
                QStringLiteral("Nome de opção inválido ou repetido: \"%1\".")
                    .arg(n.left(kMaxOptionName)));
        if (r.values.value(value).toString().size() > kMaxOptionValue)
            return MethodResult::refusal(
                QStringLiteral("Valor da opção \"%1\" longo demais.").arg(n));
        names.insert(n);
    }
    c.store.exec(QStringLiteral("DELETE FROM OPCAOFILTRO WHERE CDOPERADOR = ? AND CDTELA = ?"),
                 {c.operador, *tela});
    for (const PacketRow& r : p.rows)
        c.store.exec(
            QStringLiteral("INSERT INTO OPCAOFILTRO (CDOPERADOR, CDTELA, NMOPCAO, DSVALOR) VALUES "
                           "(?, ?, ?, ?)"),
            {c.operador, *tela, r.values.value(name).toString(), r.values.value(value).toString()});
    return MethodResult::success(QVariant(int(p.rows.size())));
}

}  // namespace af::server
