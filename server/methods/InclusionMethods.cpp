// The methods behind the inclusion of new AF items: the brands of a product, the check of a
// new item against the AF's items and the purchasing particularities, and the inclusion
// itself (all rows in one transaction, all or none).
#include "server/methods/InclusionMethods.h"

#include "contract/InclusionPackets.h"
#include "platform/packet/Variant.h"
#include "server/methods/AfChangeMethods.h"
#include "server/methods/AfCommon.h"

#include <QSet>

namespace af::server {

namespace {

// The right belongs to groups, not to the operator directly, so one group holding APAF is enough.
// A null scalar means that no such row was found.
bool hasApaf(store::Store& s, const QString& operador) {
    return !s.scalar(
                 QStringLiteral(
                     "SELECT 1 FROM AUTGRUPOP A JOIN OPERGRUPOP O ON O.CDGRUPOPER = A.CDGRUPOPER"
                     " WHERE O.CDOPERADOR = ? AND A.IDAUTGRUPOP = 'APAF'"),
                 {operador})
                .isNull();
}

// A stored item with this key, cancelled or not (the key is the table's primary key).
bool itemExists(store::Store& s, const AfKey& k, const QString& produto, const QString& marca,
                const QDateTime& date) {
    return !s.scalar(QStringLiteral("SELECT 1 FROM ITEMAUTF WHERE CDFILDEST = ? AND CDFILLANC = ? "
                                    "AND NRAUTOFORN = ?"
                                    " AND CDPRODUTO = ? AND CDMARCA = ? AND DTPROGITMAF = ?"),
                     k.params() + QVariantList{produto, marca, s.dateParam(date)})
                .isNull();
}

// Gives empty text for a column the packet lacks (index -1) and for a row too short to reach it,
// so optional columns need no check by the caller.
QString rowText(const PacketRow& row, int index) {
    return index < 0 || index >= row.values.size() ? QString()
                                                   : row.values[index].toString().trimmed();
}

}  // namespace

// The product is looked up by CDARVPROD, not by CDPRODUTO. An unknown code gives an empty packet,
// not a refusal.
MethodResult getPesqMarca(CallContext& c) {
    DataPacket p(contract::brandFields());
    store::Rows q = c.store.exec(QStringLiteral("SELECT M.CDMARCA, M.NMMARCA FROM PRODUTO P"
                                                " JOIN PRODMARCA PM ON PM.CDPRODUTO = P.CDPRODUTO"
                                                " JOIN MARCA M ON M.CDMARCA = PM.CDMARCA"
                                                " WHERE P.CDARVPROD = ? ORDER BY M.CDMARCA"),
                                 {c.text(0).trimmed()});
    while (q.next()) p.appendRow({q.value(0).toString(), q.value(1).toString()});
    return MethodResult::success(packetVariant(std::move(p)));
}

// Returns two packets in a fixed order: first the items that already hold this key, then the
// particularities. It only reports what it finds; a taken key is not a refusal here, and nothing
// is written.
MethodResult getVdItemAutf(CallContext& c) {
    const AfKey k{c.text(0), c.text(1), c.text(2)};
    const QString produto = c.text(3).trimmed(), marca = c.text(4).trimmed(),
                  supplier = c.text(6).trimmed();
    const QDateTime date = c.args[5].toDateTime();
    if (!afExists(c.store, k)) return MethodResult::refusal(afNotFound(k));

    // Stays empty when no date was given, since the key is incomplete without one. Cancelled items
    // are left out here, while itemExists counts them; a key reported as free by this packet can
    // therefore still be refused on inclusion.
    DataPacket items(contract::itemTakenFields());
    if (!isEmptyDate(date)) {
        store::Rows q =
            c.store.exec(QStringLiteral("SELECT CDFILDEST FROM ITEMAUTF WHERE CDFILDEST = ? AND "
                                        "CDFILLANC = ? AND NRAUTOFORN = ?"
                                        " AND CDPRODUTO = ? AND CDMARCA = ? AND DTPROGITMAF = ? "
                                        "AND COALESCE(IDCANCITEM, 'N') <> 'S'"),
                         k.params() + QVariantList{produto, marca, c.store.dateParam(date)});
        while (q.next()) items.appendRow({q.value(0).toString()});
    }

    // The particularities of the destination branch for the product that name this brand and
    // this supplier or leave them open; the most specific first.
    DataPacket part(contract::particularFields());
    // The two CASE terms add up to a rank: 0 when the row names both brand and supplier, 1 when it
    // names one of them, 2 when it names neither. Equal ranks are ordered by PARTICULAR.
    store::Rows q = c.store.exec(
        QStringLiteral(
            "SELECT PARTICULAR, DSPATICULA FROM PARTICULAR WHERE CDFILIAL = ? AND CDPRODUTO = ?"
            " AND (CDMARCA IS NULL OR CDMARCA = ?) AND (CDFORNECED IS NULL OR CDFORNECED = ?)"
            " ORDER BY CASE WHEN CDMARCA IS NULL THEN 1 ELSE 0 END + CASE WHEN CDFORNECED IS NULL "
            "THEN 1 ELSE 0 END,"
            " PARTICULAR"),
        {k.filDest, produto, marca, supplier});
    while (q.next()) part.appendRow({q.value(0).toString(), q.value(1).toString()});
    return MethodResult::success(
        QVariantList{packetVariant(std::move(items)), packetVariant(std::move(part))});
}

// Checks the AF, the right and the scope, then validates and inserts the rows one after the other,
// and finally recomputes the AF's total. Earlier rows are already inserted when a later one is
// refused, and this method does not undo them itself. The promise in the refusal text that no item
// was included rests on the transaction around the call.
MethodResult setIncluItemAF(CallContext& c) {
    const AfKey k{c.text(0), c.text(1), c.text(2)};
    if (!isPacket(c.args[9]))
        return MethodResult::refusal(
            QStringLiteral("SetIncluItemAF: o argumento 10 deve ser o pacote dos itens novos."));
    store::Rows a =
        c.store.exec(QStringLiteral("SELECT IDSITUATUAAF, IDPERMALTAF, DTAUTOFORN FROM AUTFORN"
                                    " WHERE CDFILDEST = ? AND CDFILLANC = ? AND NRAUTOFORN = ?"),
                     k.params());
    if (!a.next()) return MethodResult::refusal(afNotFound(k));
    if (!hasApaf(c.store, c.operador))
        return MethodResult::refusal(QStringLiteral("Operador sem direito de alterar AF (APAF)."));
    if (a.value(0).toString() != QLatin1String("A"))
        return MethodResult::refusal(
            QStringLiteral("A AF %1 não está aberta e não pode ser alterada.").arg(k.nrAutoForn));
    if (a.value(1).toString() == QLatin1String("N"))
        return MethodResult::refusal(
            QStringLiteral("A AF %1 não permite alteração.").arg(k.nrAutoForn));
    if (const QString scope = afOutsideScope(c.store, c.operador, k); !scope.isEmpty())
        return MethodResult::refusal(scope);
    // Only the day is kept, because the delivery dates below are compared by day.
    const QDate afDate = store::Store::dateValue(a.value(2)).date();

    const DataPacket& rows = packetOf(c.args[9]);
    // The last three columns, which name the AF, may be missing. The other six are required by the
    // loop below, because the row's values are then indexed directly with some of them.
    const int iProd = rows.fieldIndex(u"CDPRODUTO"), iMarca = rows.fieldIndex(u"CDMARCA"),
              iDate = rows.fieldIndex(u"DTPROGENTAF"), iQty = rows.fieldIndex(u"QTPROGENTAF"),
              iPrice = rows.fieldIndex(u"VRPREUNIAF"), iJust = rows.fieldIndex(u"DSJUSTITMAF"),
              iDest = rows.fieldIndex(u"CDFILDEST"), iLanc = rows.fieldIndex(u"CDFILLANC"),
              iNr = rows.fieldIndex(u"NRAUTOFORN");
    for (int i : {iProd, iMarca, iDate, iQty, iPrice, iJust})
        if (i < 0)
            return MethodResult::refusal(QStringLiteral(
                "SetIncluItemAF: o pacote dos itens novos não tem os campos dos itens."));

    const QVariant now = c.store.dateParam(c.clock.now());
    QSet<QString> seen;
    // Counts the rows that are not deleted. It numbers the item in a refusal and is also the
    // result, the number of items included: with three rows of which the second is deleted, the
    // third is reported as item 2 and the method returns 2.
    int line = 0;
    for (const PacketRow& row : rows.rows) {
        if (row.state == RowState::Deleted) continue;
        ++line;
        auto refuse = [line](const QString& why) {
            return MethodResult::refusal(
                QStringLiteral("Item novo %1: %2 Nenhum item foi incluído.").arg(line).arg(why));
        };
        // A row names its AF once its brand was checked; it must be this one.
        const QString dest = rowText(row, iDest), lanc = rowText(row, iLanc),
                      nr = rowText(row, iNr);
        // A blank part is accepted, as is a missing column; only a part that is filled in and
        // differs from the AF of the call is refused.
        if ((!dest.isEmpty() && dest != k.filDest) || (!lanc.isEmpty() && lanc != k.filLanc) ||
            (!nr.isEmpty() && nr != k.nrAutoForn))
            return refuse(QStringLiteral("o item não é da AF informada."));
        const QString produto = rowText(row, iProd), marca = rowText(row, iMarca);
        const QDateTime date = row.values[iDate].toDateTime();
        const QString just = rowText(row, iJust);
        if (row.values[iDate].isNull() || isEmptyDate(date))
            return refuse(QStringLiteral("Nova data de entrega deve ser informada."));
        // With an AF dated 10 March, a delivery on 10 March passes at any hour and one on 9 March
        // is refused.
        if (date.date() < afDate)
            return refuse(
                QStringLiteral("Data de Entrega do Produto deve ser maior que a data da AF."));
        // Written as a negated "greater than" so that NaN is refused too; a plain "<= 0" would let
        // it through. Text that is not a number converts to 0 and is also refused.
        if (row.values[iQty].isNull() || !(row.values[iQty].toDouble() > 0))
            return refuse(QStringLiteral("Quantidade deve ser maior que zero."));
        if (row.values[iPrice].isNull() || !(row.values[iPrice].toDouble() > 0))
            return refuse(QStringLiteral("Preço deve ser maior que zero."));
        if (just.isEmpty()) return refuse(QStringLiteral("Justificativa deve ser informada."));
        // One query does two jobs: it proves that the product exists at level '3', and it fetches
        // the CDARVPROD code that purchasableForBranch takes.
        const QVariant arv = c.store.scalar(
            QStringLiteral(
                "SELECT CDARVPROD FROM PRODUTO WHERE CDPRODUTO = ? AND CDNVPRODUTO = '3'"),
            {produto});
        if (arv.isNull()) return refuse(QStringLiteral("Produto não cadastrado."));
        if (!purchasableForBranch(c.store, k.filDest, arv.toString()))
            return refuse(
                QStringLiteral("Produto não pode ser comprado para a filial destino informada."));
        if (c.store
                .scalar(
                    QStringLiteral("SELECT 1 FROM PRODMARCA WHERE CDPRODUTO = ? AND CDMARCA = ?"),
                    {produto, marca})
                .isNull())
            return refuse(QStringLiteral("Marca não cadastrada para o produto informado."));
        // The key holds the parts of an item's key that can vary within one AF. The set catches a
        // repeat within the packet, itemExists a clash with a stored item; the same product and
        // brand on another date is a different item and passes.
        const QString key =
            produto + QLatin1Char('|') + marca + QLatin1Char('|') + date.toString(Qt::ISODate);
        if (seen.contains(key) || itemExists(c.store, k, produto, marca, date))
            return refuse(QStringLiteral("Item de AF já cadastrado."));
        seen.insert(key);

        // A new item is a pending change from nothing: its quantity waits for approval as the
        // new quantity, so a rejected inclusion leaves an item of quantity 0, which the AF's
        // closing cancels.
        c.store.exec(
            QStringLiteral(
                "INSERT INTO ITEMAUTF (CDFILDEST, CDFILLANC, NRAUTOFORN, CDPRODUTO, CDMARCA, "
                "DTPROGITMAF,"
                " QTPROGITMAF, VRPREUNIAF, QTNOVAPROGAF, DSJUSTITMAF, IDTIPOLANITM, CDOPERALTITM,"
                " DTOPERAITAF, IDCANCITEM) VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, 'I', ?, ?, 'N')"),
            k.params() + QVariantList{produto, marca, c.store.dateParam(date),
                                      row.values[iPrice].toDouble(), row.values[iQty].toDouble(),
                                      just.left(100), c.operador, now});
    }

    // The AF's total as its closing computes it (the items' quantities in force).
    c.store.exec(
        QStringLiteral(
            "UPDATE AUTFORN SET VRTOTALAF = (SELECT COALESCE(SUM(I.QTPROGITMAF * I.VRPREUNIAF), 0)"
            " FROM ITEMAUTF I WHERE I.CDFILDEST = AUTFORN.CDFILDEST AND I.CDFILLANC = "
            "AUTFORN.CDFILLANC"
            " AND I.NRAUTOFORN = AUTFORN.NRAUTOFORN AND COALESCE(I.IDCANCITEM, 'N') <> 'S')"
            " WHERE CDFILDEST = ? AND CDFILLANC = ? AND NRAUTOFORN = ?"),
        k.params());
    // Zero is a valid result: a packet that is empty or holds only deleted rows includes nothing
    // and is not refused.
    return MethodResult::success(line);
}

}  // namespace af::server
