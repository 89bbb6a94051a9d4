// SetItemAutF: the item edits of the approval screen saved in one transaction, with the
// delivery date spread to the whole AF when the screen spread it. A delta whose original
// values no longer match the stored item is refused whole: another operator changed the
// item after it was loaded, and saving would silently drop that change.
#include "server/methods/MailMethods.h"

#include "contract/EditPackets.h"
#include "platform/packet/DataPacket.h"
#include "platform/packet/Variant.h"
#include "server/methods/AfCommon.h"

#include <cmath>

namespace af::server {

namespace {

// Two dates match when both are empty or when they fall on the same second, so fractions of a
// second are ignored. A null value and a date that isEmptyDate recognises count as the same
// emptiness; without that, an item stored with no new date could be taken for one that was
// changed.
bool sameDate(const QVariant& a, const QDateTime& b) {
    const QDateTime da = a.toDateTime();
    const bool ea = a.isNull() || isEmptyDate(da), eb = isEmptyDate(b);
    if (ea || eb) return ea == eb;
    return da.toSecsSinceEpoch() == b.toSecsSinceEpoch();
}

// A null quantity equals only another null, so "no new quantity" stays distinct from a new
// quantity of 0. The tolerance absorbs the rounding of doubles: 10 and 10.0000004 match, 10 and
// 10.001 do not.
bool sameQty(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    return std::fabs(a.toDouble() - b.toDouble()) < 1e-6;
}

// Both sides are trimmed and cut to 100 characters, the form in which the justification is written
// below. A text saved after cutting therefore still matches the longer text it came from. Null and
// blank text are equal here, unlike in sameQty.
bool sameText(const QVariant& a, const QVariant& b) {
    return a.toString().trimmed().left(100) == b.toString().trimmed().left(100);
}

// "dd/MM/yyyy", with a time, or ISO.
std::optional<QDateTime> parseDate(const QString& text) {
    // A format has to match the whole text, so "05/03/2024 10:30:00" fails the first one and is
    // read by the second, as 5 March. Text that fits none of the five gives nullopt.
    for (const char* f : {"dd/MM/yyyy", "dd/MM/yyyy HH:mm:ss", "yyyy-MM-dd", "yyyy-MM-ddTHH:mm:ss",
                          "yyyy-MM-dd HH:mm:ss"}) {
        const QDateTime d = QDateTime::fromString(text.trimmed(), QLatin1String(f));
        if (d.isValid()) return d;
    }
    return std::nullopt;
}

}  // namespace

// Checks the AF and the operator's rights first, then compares each delta row with the stored item
// and updates it, and last applies the spread date. Updates are issued while the loop is still
// checking later rows, and no transaction is opened here. When row 3 is refused after rows 1 and 2
// were written, it is the transaction around the call that has to undo them.
MethodResult setItemAutF(CallContext& c) {
    namespace arg = contract::setItemAutF;
    const AfKey k{c.text(arg::kFilDest), c.text(arg::kFilLanc), c.text(arg::kNrAutoForn)};
    const QString operador = c.text(arg::kOperador);
    // The operator argument must repeat the session's operator. Rights, scope and the change stamp
    // below all use c.operador, never the argument.
    if (operador != c.operador)
        return MethodResult::refusal(
            QStringLiteral("SetItemAutF: o operador informado não é o da sessão."));
    if (!isPacket(c.args[arg::kDelta]))
        return MethodResult::refusal(QStringLiteral(
            "SetItemAutF: o argumento 1 deve ser o pacote de alterações dos itens."));

    // The supplier is joined with LEFT JOIN so that an AF whose supplier has no record is still
    // found. Its supplier columns are then null, and the confirmation rule below, which needs an
    // explicit 'N', does not block it.
    store::Rows a = c.store.exec(
        QStringLiteral(
            "SELECT A.IDSITUATUAAF, A.IDPERMALTAF, A.IDCONFFORN, F.USR_INTEGRAMESAP,"
            " F.IDPERALTAFCONF FROM AUTFORN A LEFT JOIN FORNECEDOR F ON F.CDFORNECED ="
            " A.CDFORNECED WHERE A.CDFILDEST = ? AND A.CDFILLANC = ? AND A.NRAUTOFORN = ?"),
        k.params());
    if (!a.next()) return MethodResult::refusal(afNotFound(k));
    if (!hasRight(c.store, c.operador, QStringLiteral("APAF")))
        return MethodResult::refusal(QStringLiteral("Operador sem direito de alterar AF (APAF)."));
    if (a.value(0).toString() != QLatin1String("A"))
        return MethodResult::refusal(
            QStringLiteral("A AF %1 não está aberta e não pode ser alterada.").arg(k.nrAutoForn));
    // Only an explicit 'N' forbids the change; a null or any other value lets it through.
    if (a.value(1).toString() == QLatin1String("N"))
        return MethodResult::refusal(
            QStringLiteral("A AF %1 não permite alteração.").arg(k.nrAutoForn));
    if (const QString scope = afOutsideScope(c.store, c.operador, k); !scope.isEmpty())
        return MethodResult::refusal(scope);
    // The screen's supplier confirmation rule, for a peer that skips it: a supplier that has
    // confirmed the AF and takes no change after that.
    if (a.value(2).toString() == QLatin1String("S") &&
        a.value(3).toString() != QLatin1String("S") && a.value(4).toString() == QLatin1String("N"))
        return MethodResult::refusal(
            QStringLiteral("Operação bloqueada! O atendimento da AF posicionada já foi confirmado "
                           "pelo fornecedor. A AF não pode ser alterada."));

    // Stays empty unless the call has form 0 and a non-blank delivery date. The date is parsed
    // before the first update, so an unreadable one is refused before anything is written.
    std::optional<QDateTime> spread;
    if (c.form == 0 && !c.text(arg::kEntrega).trimmed().isEmpty()) {
        spread = parseDate(c.text(arg::kEntrega));
        if (!spread)
            return MethodResult::refusal(
                QStringLiteral("SetItemAutF: data de entrega inválida: %1.")
                    .arg(c.text(arg::kEntrega).left(20)));
    }

    const DataPacket& delta = packetOf(c.args[arg::kDelta]);
    // Positions follow the order of keyFields(), and the loop relies on it: 0 to 2 are compared
    // with the AF's key, 3 is the product, 4 the brand and 5 the programmed date. Reordering that
    // list would bind the wrong values to the item's WHERE.
    QList<int> keyIdx;
    for (const QString& f : arg::keyFields()) {
        const int i = delta.fieldIndex(f);
        if (i < 0)
            return MethodResult::refusal(
                QStringLiteral("SetItemAutF: o pacote de alterações não tem o campo %1.").arg(f));
        keyIdx << i;
    }
    // These four columns are optional. An index of -1 means the delta lacks the column, and then
    // it is neither compared nor written.
    const int iDate = delta.fieldIndex(QString::fromLatin1(arg::kNovaEntrega)),
              iQty = delta.fieldIndex(QString::fromLatin1(arg::kNovaQtde)),
              iJust = delta.fieldIndex(QString::fromLatin1(arg::kJustificativa)),
              iTipo = delta.fieldIndex(QString::fromLatin1(arg::kTipoLancamento));
    // Taken once, so all items changed by this call carry the same time stamp.
    const QVariant now = c.store.dateParam(c.clock.now());
    // The six placeholders are filled by itemParams in this order, both for reading the item and
    // for updating it.
    const QString itemWhere = QStringLiteral(
        " WHERE CDFILDEST = ? AND CDFILLANC = ? AND NRAUTOFORN = ? AND CDPRODUTO = ?"
        " AND CDMARCA = ? AND DTPROGITMAF = ?");
    for (size_t r = 0; r < delta.rows.size(); ++r) {
        const PacketRow& row = delta.rows[r];
        if (row.state == RowState::Unmodified) continue;
        // Inserted and deleted rows are refused, since this method edits existing items only.
        // Equal lengths of the original and new values let one column index serve both lists.
        if (row.state != RowState::Modified || row.original.size() != row.values.size())
            return MethodResult::refusal(
                QStringLiteral("SetItemAutF: a linha %1 do pacote de alterações deve alterar um "
                               "item existente.")
                    .arg(r + 1));
        // The item is located by its original key. New values in the key columns are not read, so
        // an edit cannot move an item to another product, brand or programmed date.
        const QVariantList& key = row.original;
        if (key[keyIdx[0]].toString() != k.filDest || key[keyIdx[1]].toString() != k.filLanc ||
            key[keyIdx[2]].toString() != k.nrAutoForn)
            return MethodResult::refusal(
                QStringLiteral(
                    "SetItemAutF: a linha %1 do pacote de alterações não é da AF informada.")
                    .arg(r + 1));
        const QString produto = key[keyIdx[3]].toString(), marca = key[keyIdx[4]].toString();
        const QVariantList itemParams{k.filDest,    k.filLanc,
                                      k.nrAutoForn, produto,
                                      marca,        c.store.dateParam(key[keyIdx[5]].toDateTime())};
        store::Rows cur = c.store.exec(
            QStringLiteral("SELECT DTNOVAENTRAF, QTNOVAPROGAF, DSJUSTITMAF, IDTIPOLANITM,"
                           " COALESCE(IDCANCITEM, 'N') FROM ITEMAUTF") +
                itemWhere,
            itemParams);
        // A cancelled item is treated like one that no longer exists.
        if (!cur.next() || cur.value(4).toString() == QLatin1String("S"))
            return MethodResult::refusal(
                QStringLiteral("SetItemAutF: o item %1 não está mais na AF %2.")
                    .arg(produto, k.nrAutoForn));
        // What the screen loaded must still be what is stored.
        const bool same =
            (iDate < 0 || sameDate(row.original[iDate], store::Store::dateValue(cur.value(0)))) &&
            (iQty < 0 || sameQty(row.original[iQty], floatOrNull(cur.value(1)))) &&
            (iJust < 0 || sameText(row.original[iJust], cur.value(2))) &&
            (iTipo < 0 || sameText(row.original[iTipo], cur.value(3)));
        if (!same)
            return MethodResult::refusal(
                QStringLiteral(
                    "O item %1 da AF %2 foi alterado por outro operador depois de carregado. "
                    "Nada foi gravado; verifique a AF novamente.")
                    .arg(produto, k.nrAutoForn));

        // Assignments and parameters grow in step, because the placeholders are bound by position;
        // the parameters of the WHERE are appended last. A new column must add to both lists at
        // the same point.
        QStringList sets;
        QVariantList params;
        bool changed = false;
        if (iDate >= 0) {
            const QDateTime d = row.values[iDate].toDateTime();
            sets << QStringLiteral("DTNOVAENTRAF = ?");
            params << (row.values[iDate].isNull() || isEmptyDate(d) ? nullDateParam()
                                                                    : c.store.dateParam(d));
            // Compares the new value with the stored one, not with the row's original. A row
            // marked as modified that carries the values already stored does not count as a
            // change.
            changed =
                changed || !sameDate(row.values[iDate], store::Store::dateValue(cur.value(0)));
        }
        if (iQty >= 0) {
            sets << QStringLiteral("QTNOVAPROGAF = ?");
            params << (row.values[iQty].isNull() ? QVariant(QMetaType(QMetaType::Double))
                                                 : QVariant(row.values[iQty].toDouble()));
            changed = changed || !sameQty(row.values[iQty], floatOrNull(cur.value(1)));
        }
        if (iJust >= 0) {
            const QString j = row.values[iJust].toString().trimmed().left(100);
            sets << QStringLiteral("DSJUSTITMAF = ?");
            params << (j.isEmpty() ? nullDateParam() : QVariant(j));
            changed = changed || !sameText(row.values[iJust], cur.value(2));
        }
        if (iTipo >= 0) {
            const QString t = row.values[iTipo].toString().trimmed().left(1);
            sets << QStringLiteral("IDTIPOLANITM = ?");
            params << (t.isEmpty() ? nullDateParam() : QVariant(t));
        }
        // Without any of the four optional columns there is nothing to assign, and the UPDATE
        // would have an empty SET.
        if (sets.isEmpty()) continue;
        // The operator and time are stamped only when the date, quantity or justification really
        // differs. If the item holds quantity 10 and the row sends 10 with the same date and text,
        // the UPDATE still runs but the earlier stamp stays.
        if (changed) {
            sets << QStringLiteral("CDOPERALTITM = ?") << QStringLiteral("DTOPERAITAF = ?");
            params << c.operador << now;
        }
        c.store.exec(
            QStringLiteral("UPDATE ITEMAUTF SET ") + sets.join(QStringLiteral(", ")) + itemWhere,
            params + itemParams);
    }

    // Runs after the loop on purpose: spreading first would alter the stored dates, and the
    // comparison with the loaded values would then refuse the operator's own rows. Items already
    // at the spread date are skipped, so a row the loop has just set to that date keeps the type
    // and stamp it got there.
    if (spread) {
        // Every open item of the AF takes the spread date, also one the delta left out.
        c.store.exec(
            QStringLiteral(
                "UPDATE ITEMAUTF SET DTNOVAENTRAF = ?, IDTIPOLANITM = 'M', CDOPERALTITM = ?,"
                " DTOPERAITAF = ? WHERE CDFILDEST = ? AND CDFILLANC = ? AND NRAUTOFORN = ?"
                " AND COALESCE(IDCANCITEM, 'N') <> 'S'"
                " AND (DTNOVAENTRAF IS NULL OR DTNOVAENTRAF <> ?)"),
            QVariantList{c.store.dateParam(*spread), c.operador, now} + k.params() +
                QVariantList{c.store.dateParam(*spread)});
    }
    return MethodResult::success(QVariant());
}

}  // namespace af::server
