#include "server/methods/AfChangeMethods.h"

#include "contract/ApprovePackets.h"
#include "contract/InclusionPackets.h"
#include "contract/ParamPackets.h"
#include "platform/packet/Variant.h"
#include "server/methods/AfCommon.h"

#include <QHash>
#include <QSet>
#include <QTime>

#include <map>

namespace af::server {

namespace {

const QString kNotCancelled = QStringLiteral("COALESCE(I.IDCANCITEM, 'N') <> 'S'");

bool branchExists(store::Store& s, const QString& b) {
    return !s.scalar(QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?"), {b}).isNull();
}

QString branchNotFound(const QString& b) {
    return QStringLiteral("Filial %1 não cadastrada.").arg(b);
}

// The supplier's delivery weekdays (Qt numbering, 1 Monday); its related supplier's when it
// has no periodicity of its own. nullopt: no periodicity; an empty list: one without days.
std::optional<QList<int>> periodicity(store::Store& s, const QString& supplier, QString* code) {
    store::Rows q =
        s.exec(QStringLiteral("SELECT PE.CDPERIENTR, PE.IDSEGUNDA, PE.IDTERCA, PE.IDQUARTA, "
                              "PE.IDQUINTA, PE.IDSEXTA, PE.IDSABADO,"
                              " PE.IDDOMINGO FROM FORNECEDOR F LEFT JOIN FORNECEDOR R ON "
                              "R.CDFORNECED = F.CDFORNERELAC"
                              " JOIN PERIENTR PE ON PE.CDPERIENTR = COALESCE(F.CDPERIENTR, "
                              "R.CDPERIENTR) WHERE F.CDFORNECED = ?"),
               {supplier});
    if (!q.next()) return std::nullopt;
    *code = q.value(0).toString();
    QList<int> days;
    for (int d = 1; d <= 7; ++d)
        if (q.value(d).toString() == QLatin1String("S")) days << d;
    return days;
}

// Which products the branch may buy: a not-purchasable entry (PRODNCMP) on the product or a
// level above it wins unless a purchasable-for-branch entry (PRODCMPFILI) is more specific.
class Purchasable {
  public:
    Purchasable(store::Store& s, const QString& branch) {
        auto load = [&](const char* table, QStringList& out) {
            store::Rows q = s.exec(
                QStringLiteral(
                    "SELECT P.CDARVPROD FROM %1 X JOIN PRODUTO P ON P.CDPRODUTO = X.CDPRODUTO"
                    " WHERE X.CDFILIAL = ?")
                    .arg(QString::fromLatin1(table)),
                {branch});
            while (q.next()) out << q.value(0).toString();
        };
        load("PRODNCMP", blocked_);
        load("PRODCMPFILI", allowed_);
    }
    bool operator()(const QString& arv) const {
        QString best = QStringLiteral("0");
        for (const QString& a : allowed_)
            if (arv.startsWith(a) && a > best) best = a;
        for (const QString& b : blocked_)
            if (arv.startsWith(b) && b > best) return false;
        return true;
    }

  private:
    QStringList blocked_, allowed_;
};

// The best quoted price of a product for an AF's supplier: among the quotations of the
// supplier and of its related supplier that are held by the central purchasing branch (or
// by no branch in particular), still valid on the date asked and with a positive price, the
// lowest unit price; on a tie the most recent quotation, then the AF's own supplier, then
// the brand code. The candidates are few (brands times two suppliers): they are read by the
// table's key and chosen here.
DataPacket bestPricePacket(store::Store& s, const QString& supplier, const QString& product,
                           const QString& related = {}, const QString& central = {},
                           const QDateTime& when = {}) {
    DataPacket p(contract::bestPriceFields());
    if (product.isEmpty()) return p;
    store::Rows q = s.exec(
        QStringLiteral(
            "SELECT C.CDMARCA, M.NMMARCA, C.VRPRECUNIITM, C.IDMOTIVPRESC, C.CDFORNECED, "
            "C.DTCOTACAO,"
            " C.CDFILCOMPRA, C.DTVALIDADE FROM COTACAO C JOIN MARCA M ON M.CDMARCA = C.CDMARCA"
            " WHERE C.CDFORNECED IN (?, ?) AND C.CDPRODUTO = ?"),
        {supplier, related.isEmpty() ? supplier : related, product});
    const QDate validOn = isEmptyDate(when) ? QDate() : when.date();
    struct Best {
        QVariantList row;
        double price = 0;
        QDateTime quoted;
        bool own = false;
        QString brand;
    };
    std::optional<Best> best;
    while (q.next()) {
        const double price = q.value(2).toDouble();
        if (!(price > 0)) continue;
        if (!central.isEmpty() && !q.value(6).isNull() && q.value(6).toString() != central)
            continue;
        if (validOn.isValid() && !q.value(7).isNull() &&
            store::Store::dateValue(q.value(7)).date() < validOn)
            continue;
        Best b{{q.value(0).toString(), q.value(1).toString(), price, textOrNull(q.value(3))},
               price,
               store::Store::dateValue(q.value(5)),
               q.value(4).toString() == supplier,
               q.value(0).toString()};
        const bool better =
            !best || b.price < best->price ||
            (b.price == best->price &&
             (b.quoted > best->quoted ||
              (b.quoted == best->quoted &&
               (b.own > best->own || (b.own == best->own && b.brand < best->brand)))));
        if (better) best = std::move(b);
    }
    if (best) p.appendRow(best->row);
    return p;
}

// The AF, its supplier's limits and its items as they stand (with the changes applied).
struct AfState {
    QDateTime dtProgEntAF;
    QString confirmed, permAlt, perAltConf;
    double minOrder = 0;
    ItemLimits limits;
    struct Item {
        QString produto, marca;
        QDateTime dtProgItmAF;
        double qty = 0, price = 0;
        QVariant newDate, newQty, just;
    };
    std::vector<Item> items;
    double totalWithChanges() const {
        double t = 0;
        for (const Item& i : items)
            t += (i.newQty.isNull() ? i.qty : i.newQty.toDouble()) * i.price;
        return t;
    }
};

std::optional<AfState> loadAf(store::Store& s, const AfKey& k) {
    store::Rows a = s.exec(
        QStringLiteral(
            "SELECT A.DTPROGENTAF, A.IDCONFFORN, A.IDPERMALTAF, F.IDPERALTAFCONF, F.VRMINIMOAF,"
            " F.QTLOTEMIN, A.DTLIMENTAF FROM AUTFORN A JOIN FORNECEDOR F ON F.CDFORNECED = "
            "A.CDFORNECED"
            " WHERE A.CDFILDEST = ? AND A.CDFILLANC = ? AND A.NRAUTOFORN = ?"),
        k.params());
    if (!a.next()) return std::nullopt;
    AfState st;
    st.dtProgEntAF = store::Store::dateValue(a.value(0));
    st.confirmed = a.value(1).toString();
    st.permAlt = a.value(2).toString();
    st.perAltConf = a.value(3).toString();
    st.minOrder = a.value(4).toDouble();
    st.limits = ItemLimits{a.value(5).toDouble(), store::Store::dateValue(a.value(6))};
    store::Rows i = s.exec(
        QStringLiteral("SELECT I.CDPRODUTO, I.CDMARCA, I.DTPROGITMAF, I.QTPROGITMAF, I.VRPREUNIAF,"
                       " I.DTNOVAENTRAF, I.QTNOVAPROGAF, I.DSJUSTITMAF FROM ITEMAUTF I"
                       " WHERE I.CDFILDEST = ? AND I.CDFILLANC = ? AND I.NRAUTOFORN = ? AND ") +
            kNotCancelled + QStringLiteral(" ORDER BY I.CDPRODUTO, I.DTPROGITMAF, I.CDMARCA"),
        k.params());
    while (i.next())
        st.items.push_back({i.value(0).toString(), i.value(1).toString(),
                            store::Store::dateValue(i.value(2)), i.value(3).toDouble(),
                            i.value(4).toDouble(), dateOrNull(i.value(5)), floatOrNull(i.value(6)),
                            textOrNull(i.value(7))});
    return st;
}

// The delta of the item table laid over the AF as loaded: each changed item takes the
// screen's unsaved change in memory, so the check reads the AF once and writes nothing (it
// runs once per approved item of a run). An error text, or empty.
QString applyDelta(store::Store& s, const AfKey& k, const DataPacket& delta, AfState& st) {
    QList<int> keyIdx;
    for (int n = 0; n < contract::kCheckDeltaKeyFields; ++n) {
        const QString& f = contract::checkDeltaFields().at(n).name;
        const int i = delta.fieldIndex(f);
        if (i < 0)
            return QStringLiteral("VerificaIncons: o pacote de alterações não tem o campo %1.")
                .arg(f);
        keyIdx << i;
    }
    const int iDate = delta.fieldIndex(u"DTNOVAENTRAF"), iQty = delta.fieldIndex(u"QTNOVAPROGAF"),
              iJust = delta.fieldIndex(u"DSJUSTITMAF");
    // The loaded items by key (product, brand, delivery date).
    QHash<QString, size_t> byKey;
    const auto keyOf = [](const QString& produto, const QString& marca, const QDateTime& d) {
        return produto + u'|' + marca + u'|' + QString::number(d.toSecsSinceEpoch());
    };
    for (size_t n = 0; n < st.items.size(); ++n)
        byKey.insert(keyOf(st.items[n].produto, st.items[n].marca, st.items[n].dtProgItmAF), n);
    const QString itemWhere = QStringLiteral(
        " WHERE CDFILDEST = ? AND CDFILLANC = ? AND NRAUTOFORN = ? AND CDPRODUTO = ?"
        " AND CDMARCA = ? AND DTPROGITMAF = ?");
    for (size_t r = 0; r < delta.rows.size(); ++r) {
        const PacketRow& row = delta.rows[r];
        if (row.state == RowState::Unmodified) continue;
        if (row.state != RowState::Modified)
            return QStringLiteral(
                       "VerificaIncons: o pacote de alterações só pode alterar itens existentes "
                       "(linha %1).")
                .arg(r + 1);
        // The item as it was before the edit: its key cannot change on the screen.
        const QVariantList& key = row.original.isEmpty() ? row.values : row.original;
        if (key[keyIdx[0]].toString() != k.filDest || key[keyIdx[1]].toString() != k.filLanc ||
            key[keyIdx[2]].toString() != k.nrAutoForn)
            return QStringLiteral(
                       "VerificaIncons: a linha %1 do pacote de alterações não é da AF informada.")
                .arg(r + 1);
        if (iDate < 0 && iQty < 0 && iJust < 0) continue;
        const QString produto = key[keyIdx[3]].toString(), marca = key[keyIdx[4]].toString();
        const QDateTime itemDate = key[keyIdx[5]].toDateTime();
        const auto found = byKey.constFind(keyOf(produto, marca, itemDate));
        if (found == byKey.constEnd()) {
            const QVariantList params =
                k.params() + QVariantList{produto, marca, s.dateParam(itemDate)};
            // A cancelled item is not checked; an approved new date may have moved the item to
            // another key earlier in this run (or another one) while the screen still names
            // the old key: its change is decided, and the item is checked as stored.
            if (!s.scalar(QStringLiteral("SELECT 1 FROM ITEMAUTF") + itemWhere, params).isNull() ||
                !s.scalar(QStringLiteral("SELECT 1 FROM HISTITEMAF") + itemWhere, params).isNull())
                continue;
            return QStringLiteral(
                       "VerificaIncons: item da linha %1 do pacote de alterações não encontrado na "
                       "AF (produto %2).")
                .arg(r + 1)
                .arg(produto);
        }
        AfState::Item& item = st.items[*found];
        if (iDate >= 0) {
            const QDateTime d = row.values[iDate].toDateTime();
            item.newDate = isEmptyDate(d) ? QVariant() : QVariant(d);
        }
        if (iQty >= 0)
            item.newQty =
                row.values[iQty].isNull() ? QVariant() : QVariant(row.values[iQty].toDouble());
        if (iJust >= 0)
            item.just = row.values[iJust].isNull()
                            ? QVariant()
                            : QVariant(row.values[iJust].toString().left(100));
    }
    return {};
}

QString afText(const AfState& st) {
    QString t;
    if (st.permAlt == QLatin1String("N")) addLine(t, afNotChangeableLine());
    if (st.confirmed == QLatin1String("S") && st.perAltConf == QLatin1String("N"))
        addLine(t, afConfirmedBlockedLine());
    t += afTotalText(st.totalWithChanges(), st.minOrder);
    return t.left(2000);
}

MethodResult checkForm(CallContext& c, const AfKey& k) {
    const QVariant deltaArg = c.args[6];
    if (!isPacket(deltaArg))
        return MethodResult::refusal(QStringLiteral(
            "VerificaIncons: o argumento 7 deve ser o pacote de alterações dos itens."));
    auto st = loadAf(c.store, k);
    if (!st) return MethodResult::refusal(afNotFound(k));
    const QString err = applyDelta(c.store, k, packetOf(deltaArg), *st);
    if (!err.isEmpty()) return MethodResult::refusal(err);

    DataPacket p(contract::checkReplyFields());

    const QString afIncons = afText(*st);
    const QVariant afValue = afIncons.isEmpty() ? QVariant() : QVariant(afIncons);
    const QVariant afDate = st->dtProgEntAF.isValid() ? QVariant(st->dtProgEntAF) : QVariant();
    // The screen finds a product's row by the product and the AF's delivery date, so the
    // first row of each product carries the lines of all its items.
    std::map<QString, QString> productText;
    std::vector<QString> texts;
    for (const AfState::Item& i : st->items) {
        texts.push_back(itemLimitText(i.newQty, i.newDate, st->limits));
        QString& all = productText[i.produto];
        for (const QString& line : texts.back().split(QStringLiteral("\n\r"), Qt::SkipEmptyParts))
            if (!all.contains(line + QStringLiteral("\n\r"))) addLine(all, line);
    }
    QSet<QString> seen;
    for (size_t n = 0; n < st->items.size(); ++n) {
        const AfState::Item& i = st->items[n];
        const QString text = seen.contains(i.produto) ? texts[n] : productText[i.produto];
        seen.insert(i.produto);
        p.appendRow({k.filDest, k.filLanc, k.nrAutoForn, i.marca, i.produto, afDate, i.qty,
                     i.newQty, i.newDate, text.isEmpty() ? QVariant() : QVariant(text.left(2000)),
                     afValue, i.just});
    }
    if (st->items.empty())
        p.appendRow({k.filDest, k.filLanc, k.nrAutoForn, QVariant(), QVariant(), afDate, QVariant(),
                     QVariant(), QVariant(), QVariant(), afValue, QVariant()});
    return MethodResult::success(packetVariant(std::move(p)));
}

MethodResult closeForm(CallContext& c, const AfKey& k) {
    if (!c.text(6).isEmpty() || !c.text(7).isEmpty())
        return MethodResult::refusal(
            QStringLiteral("VerificaIncons: no fechamento os argumentos 7 e 8 devem ser vazios."));
    if (!hasRight(c.store, c.operador, QStringLiteral("APAF")))
        return MethodResult::refusal(
            QStringLiteral("Operador sem direito de aprovar alterações de AF (APAF)."));
    const QVariant situ =
        c.store.scalar(QStringLiteral("SELECT IDSITUATUAAF FROM AUTFORN WHERE CDFILDEST = ? AND "
                                      "CDFILLANC = ? AND NRAUTOFORN = ?"),
                       k.params());
    if (situ.isNull()) return MethodResult::refusal(afNotFound(k));
    if (situ.toString() != QLatin1String("A"))
        return MethodResult::refusal(QStringLiteral("A AF %1 não está aberta.").arg(k.nrAutoForn));
    if (const QString scope = afOutsideScope(c.store, c.operador, k); !scope.isEmpty())
        return MethodResult::refusal(scope);

    const QString keyWhere =
        QStringLiteral(" WHERE CDFILDEST = ? AND CDFILLANC = ? AND NRAUTOFORN = ?");
    // An approved quantity of zero cancels the item.
    store::Rows cancel = c.store.exec(
        QStringLiteral("UPDATE ITEMAUTF SET IDCANCITEM = 'S'") + keyWhere +
            QStringLiteral(" AND QTPROGITMAF <= 0 AND COALESCE(IDCANCITEM, 'N') <> 'S'"),
        k.params());
    const qint64 cancelled = cancel.numRowsAffected();
    const auto st = loadAf(c.store, k);
    if (!st) return MethodResult::refusal(afNotFound(k));
    double total = 0;
    QDateTime first;
    for (const AfState::Item& i : st->items) {
        total += i.qty * i.price;
        if (!first.isValid() || i.dtProgItmAF < first) first = i.dtProgItmAF;
    }
    // The AF takes its items' earliest delivery date; with every item cancelled it is
    // cancelled too and leaves the list of open AFs.
    const QString afIncons = afText(*st);
    c.store.exec(
        QStringLiteral("UPDATE AUTFORN SET VRTOTALAF = ?, DTPROGENTAF = COALESCE(?, DTPROGENTAF), "
                       "DSINCONSAF = ?,"
                       " IDSITUATUAAF = ?") +
            keyWhere,
        QVariantList{total, first.isValid() ? c.store.dateParam(first) : nullDateParam(),
                     afIncons.isEmpty() ? nullDateParam() : QVariant(afIncons),
                     QString(st->items.empty() ? QStringLiteral("C") : QStringLiteral("A"))} +
            k.params());
    for (const AfState::Item& i : st->items) {
        const QString t = itemLimitText(i.newQty, i.newDate, st->limits);
        c.store.exec(QStringLiteral("UPDATE ITEMAUTF SET DSINCONSITAF = ?") + keyWhere +
                         QStringLiteral(" AND CDPRODUTO = ? AND CDMARCA = ? AND DTPROGITMAF = ?"),
                     QVariantList{t.isEmpty() ? nullDateParam() : QVariant(t)} + k.params() +
                         QVariantList{i.produto, i.marca, c.store.dateParam(i.dtProgItmAF)});
    }
    qint64 requisitions = 0;
    if (c.args[8].toBool()) {
        // Each requisition served by this AF follows the quantity and date of the AF's
        // items of its product; a product no longer on the AF serves nothing.
        store::Rows r = c.store.exec(
            QStringLiteral(
                "UPDATE SOLICITACAO SET"
                " QTATENDIDA = COALESCE((SELECT SUM(I.QTPROGITMAF) FROM ITEMAUTF I WHERE "
                "I.CDFILDEST = SOLICITACAO.CDFILDEST"
                " AND I.CDFILLANC = SOLICITACAO.CDFILLANC AND I.NRAUTOFORN = SOLICITACAO.NRAUTOFORN"
                " AND I.CDPRODUTO = SOLICITACAO.CDPRODUTO AND ") +
                kNotCancelled +
                QStringLiteral("), 0),"
                               " DTPREVATEND = (SELECT MIN(I.DTPROGITMAF) FROM ITEMAUTF I WHERE "
                               "I.CDFILDEST = SOLICITACAO.CDFILDEST"
                               " AND I.CDFILLANC = SOLICITACAO.CDFILLANC AND I.NRAUTOFORN = "
                               "SOLICITACAO.NRAUTOFORN"
                               " AND I.CDPRODUTO = SOLICITACAO.CDPRODUTO AND ") +
                kNotCancelled + QStringLiteral(")") + keyWhere,
            k.params());
        requisitions = r.numRowsAffected();
    }
    DataPacket p;
    p.addField(QStringLiteral("VRTOTALAF"), FieldType::Float);
    p.addField(QStringLiteral("DTPROGENTAF"), FieldType::DateTime);
    p.addField(QStringLiteral("QTITENSCANC"), FieldType::Integer);
    p.addField(QStringLiteral("QTSOLIATU"), FieldType::Integer);
    p.appendRow(
        {total, first.isValid() ? QVariant(first) : QVariant(), qint64(cancelled), requisitions});
    return MethodResult::success(packetVariant(std::move(p)));
}

}  // namespace

bool purchasableForBranch(store::Store& s, const QString& branch, const QString& cdArvProd) {
    return Purchasable(s, branch)(cdArvProd);
}

MethodResult getHoraAtual(CallContext& c) {
    const QString branch = c.text(1);
    store::Rows q = c.store.exec(
        QStringLiteral(
            "SELECT F.CDFILIAL, PF.HRLIMITEALTERAAF FROM FILIAL F"
            " LEFT JOIN PARAMFILIAL PF ON PF.CDFILIAL = F.CDFILIAL WHERE F.CDFILIAL = ?"),
        {branch});
    if (!q.next()) return MethodResult::refusal(branchNotFound(branch));
    QVariant limit = textOrNull(q.value(1));
    if (limit.isNull() || limit.toString().trimmed().isEmpty())
        limit = textOrNull(c.store.scalar(
            QStringLiteral("SELECT HRLIMITEALTERAAF FROM PARAMGERAL WHERE CDPARAMGERAL = 1")));
    if (!limit.isNull() && limit.toString().trimmed().isEmpty()) limit = QVariant();

    // The deadline hour counts from the day asked about (the AF's delivery day) on.
    const QDateTime asked = c.args[0].toDateTime();
    const QDateTime now = c.clock.now();
    DataPacket hora(contract::horaAtualFields());
    hora.appendRow({now.time().toString(QStringLiteral("HH:mm:ss")),
                    (isEmptyDate(asked) ? now.date() : asked.date()).startOfDay()});
    DataPacket lim(contract::horaLimiteFields());
    lim.appendRow({limit});
    return MethodResult::success(
        QVariantList{packetVariant(std::move(hora)), packetVariant(std::move(lim))});
}

MethodResult getDiasBloqAltAF(CallContext& c) {
    const AfKey k{c.text(0), c.text(1), c.text(2)};
    store::Rows q = c.store.exec(
        QStringLiteral("SELECT C.VRDIASBLOQALTAF FROM AUTFORN A"
                       " LEFT JOIN COMPRADOR C ON C.CDOPERADOR = A.CDOPERADOR"
                       " WHERE A.CDFILDEST = ? AND A.CDFILLANC = ? AND A.NRAUTOFORN = ?"),
        k.params());
    if (!q.next()) return MethodResult::refusal(afNotFound(k));
    DataPacket p(contract::diasBloqFields());
    p.appendRow({q.value(0).isNull() ? 0.0 : q.value(0).toDouble(), c.clock.today().startOfDay()});
    return MethodResult::success(packetVariant(std::move(p)));
}

MethodResult carregaPeriForn(CallContext& c) {
    const QString branch = c.text(0), supplier = c.text(1);
    const QDateTime asked = c.args[2].toDateTime();
    if (!branchExists(c.store, branch)) return MethodResult::refusal(branchNotFound(branch));
    if (c.store.scalar(QStringLiteral("SELECT 1 FROM FORNECEDOR WHERE CDFORNECED = ?"), {supplier})
            .isNull())
        return MethodResult::refusal(QStringLiteral("Fornecedor %1 não cadastrado.").arg(supplier));
    if (isEmptyDate(asked))
        return MethodResult::refusal(
            QStringLiteral("Carrega_PeriForn: informe a data de entrega."));
    QString code;
    const auto days = periodicity(c.store, supplier, &code);
    if (!days) return MethodResult::success(asked);
    if (days->isEmpty())
        return MethodResult::refusal(
            QStringLiteral("A periodicidade %1 do fornecedor %2 não tem dia de entrega.")
                .arg(code, supplier));
    QDateTime d = asked;
    while (!days->contains(d.date().dayOfWeek())) d = d.addDays(1);
    return MethodResult::success(d);
}

MethodResult getPesqProduto(CallContext& c) {
    const QString product = c.text(0), group = c.text(1), subgroup = c.text(2), branch = c.text(3),
                  supplier = c.text(5);
    DataPacket products(contract::productFields());
    if (c.form == 0) {
        if (!branchExists(c.store, branch)) return MethodResult::refusal(branchNotFound(branch));
        const Purchasable purchasable(c.store, branch);
        // The look-up: the products of the group and subgroup (all when none is given) that
        // the branch may buy.
        QString where = QStringLiteral(" WHERE CDNVPRODUTO = '3'");
        QVariantList params;
        if (!group.isEmpty()) {
            where += QStringLiteral(" AND CDGRUPPROD = ?");
            params << group;
        }
        if (!subgroup.isEmpty()) {
            where += QStringLiteral(" AND CDSUBGRUPPROD = ?");
            params << subgroup;
        }
        store::Rows q = c.store.exec(
            QStringLiteral(
                "SELECT CDPRODUTO, CDARVPROD, CDNVPRODUTO, NMPRODUTO, SGUNIDADE FROM PRODUTO") +
                where + QStringLiteral(" ORDER BY CDARVPROD"),
            params);
        while (q.next())
            if (purchasable(q.value(1).toString()))
                products.appendRow({q.value(0).toString(), q.value(1).toString(),
                                    q.value(2).toString(), q.value(3).toString(),
                                    textOrNull(q.value(4))});
        return MethodResult::success(
            QVariantList{packetVariant(std::move(products)),
                         packetVariant(bestPricePacket(c.store, supplier, QString()))});
    }
    // Form 1 (row change and the increase check): the product while it is on offer and the
    // branch may buy it. Form 2 (validation): the product when it exists; the screen refuses
    // one the branch may not buy with its own text once the row names its branch. One read
    // gives the branch (no row: no such branch), its central purchasing branch (itself when it
    // names none), the supplier's related supplier and the product.
    store::Rows q = c.store.exec(
        QStringLiteral(
            "SELECT P.CDPRODUTO, P.CDARVPROD, P.CDNVPRODUTO, P.NMPRODUTO, P.SGUNIDADE,"
            " COALESCE(NULLIF(F.CDFILCENTCMP, ''), F.CDFILIAL),"
            " (SELECT R.CDFORNERELAC FROM FORNECEDOR R WHERE R.CDFORNECED = ?)"
            " FROM FILIAL F LEFT JOIN PRODUTO P ON P.CDPRODUTO = ? AND P.CDNVPRODUTO = '3'") +
            (c.form == 1 ? QStringLiteral(" AND P.IDOFERTA = 'S'") : QString()) +
            QStringLiteral(" WHERE F.CDFILIAL = ?"),
        {supplier, product, branch});
    if (!q.next()) return MethodResult::refusal(branchNotFound(branch));
    const QString ownCentral = q.value(5).toString(), related = q.value(6).toString();
    if (!q.value(0).isNull() &&
        (c.form == 2 || Purchasable(c.store, branch)(q.value(1).toString())))
        products.appendRow({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                            q.value(3).toString(), textOrNull(q.value(4))});
    // The central purchasing branch the screen sends; the destination branch's own when empty.
    QString central = c.text(4).trimmed();
    if (central.isEmpty()) central = ownCentral;
    const DataPacket best =
        bestPricePacket(c.store, supplier, product, related, central, c.args[6].toDateTime());
    return MethodResult::success(
        QVariantList{packetVariant(std::move(products)), packetVariant(best)});
}

MethodResult verificaIncons(CallContext& c) {
    const AfKey k{c.text(0), c.text(1), c.text(2)};
    if (!afExists(c.store, k)) return MethodResult::refusal(afNotFound(k));
    const QString mode = c.text(5);
    if (c.form == 0) {
        if (mode != QLatin1String("N"))
            return MethodResult::refusal(
                QStringLiteral("VerificaIncons: o argumento 6 deve ser \"N\" na verificação."));
        return checkForm(c, k);
    }
    if (mode != QLatin1String("S"))
        return MethodResult::refusal(
            QStringLiteral("VerificaIncons: o argumento 6 deve ser \"S\" no fechamento."));
    return closeForm(c, k);
}

}  // namespace af::server
