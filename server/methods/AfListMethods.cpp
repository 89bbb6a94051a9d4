/*
 * Answers the approval screen's queries: the list of AFs, the items of one AF, its product groups
 * and delivery periodicity, and the e-mail addresses it concerns. The list runs in stages:
 * afListCriteria validates the arguments by way of a CriteriaLayout, afListStatement wraps the
 * conditions of afListWhere in the full SELECT, and afListPacket reads the rows by column
 * position. Select lists, packet field orders and readers must therefore change together. The
 * other methods first confirm that the AF exists, so an empty packet is distinct from an unknown
 * AF. Bad arguments end in a refusal text, not an empty result.
 */
#include "server/methods/AfListMethods.h"

#include "contract/AprovaPackets.h"
#include "contract/ParamPackets.h"
#include "platform/packet/Variant.h"

#include <QHash>
#include <QSqlRecord>

namespace af::server {

namespace {

const QString kKeysOfA = QStringLiteral(
    "I.CDFILDEST = A.CDFILDEST AND I.CDFILLANC = A.CDFILLANC AND I.NRAUTOFORN = A.NRAUTOFORN");
// A null flag counts as not cancelled; a plain comparison with 'S' would drop such items, since
// null <> 'S' is not true in SQL.
const QString kNotCancelled = QStringLiteral("COALESCE(I.IDCANCITEM, 'N') <> 'S'");

// Returns nullopt just when the text is malformed, with *error already set. A negative index means
// the method does not send the list, which gives the unrestricted default KeyList. Empty text is
// unrestricted if the layout says so; otherwise parseKeyList refuses it.
std::optional<KeyList> listArg(const CallContext& c, const CriteriaLayout& l, int i,
                               const char* what, QString* error) {
    if (i < 0) return KeyList{};
    const QString text = c.text(i);
    if (l.emptyListIsAll && text.isEmpty()) return KeyList{};
    QString why;
    auto list = parseKeyList(text, &why);
    if (!list)
        *error = QStringLiteral("%1: lista de %2 inválida (%3).")
                     .arg(QLatin1String(l.method), QString::fromUtf8(what), why);
    return list;
}

// "T" or empty; a criterion the method does not send is "T".
std::optional<bool> allFlag(const CallContext& c, const CriteriaLayout& l, int i, QString* error) {
    if (i < 0) return true;
    const QString t = c.text(i);
    if (t == QLatin1String("T")) return true;
    if (t.isEmpty()) return false;
    *error = QStringLiteral("%1: o argumento %2 deve ser \"T\" ou vazio.")
                 .arg(QLatin1String(l.method))
                 .arg(i + 1);
    return std::nullopt;
}
// A range given by two date arguments: both needed, the start not after the end.
bool checkRange(const QDateTime& from, const QDateTime& to, const QString& fromMissing,
                const QString& toMissing, const QString& inverted, QString* error) {
    // The dates are compared without their times, so a range within one day passes even if its
    // start has the later hour, in line with afListWhere, which covers whole days.
    if (isEmptyDate(from))
        *error = fromMissing;
    else if (isEmptyDate(to))
        *error = toMissing;
    else if (to.date() < from.date())
        *error = inverted;
    else
        return true;
    return false;
}

// Product codes as typed in a masked field: the mask's dots and blanks are not part of
// the code.
QString productBound(QString t) {
    // "01.02 " becomes "0102", so the bound can be compared with CDARVPROD.
    t.remove(QLatin1Char('.'));
    t.remove(QLatin1Char(' '));
    return t;
}

QString concat(std::initializer_list<QString> parts) {
    QString out;
    for (const QString& p : parts) out += p;
    return out;
}

// Date-times of a long list repeat (a few hundred days); reading each as a local date-time
// is the dearest step of building the packet, so every distinct stored text is read once.
class DateReader {
  public:
    // Just text values go through the cache; a value of another type is converted directly. Text
    // that is not a date is cached as null, so it is not parsed again either.
    QVariant operator()(const QVariant& v) {
        if (v.isNull()) return {};
        if (v.metaType().id() != QMetaType::QString) return dateOrNull(v);
        const QString t = v.toString();
        auto it = cache_.constFind(t);
        if (it == cache_.constEnd()) it = cache_.insert(t, dateOrNull(v));
        return *it;
    }

  private:
    // Grows by one entry per distinct text and lives as long as the reader, which afListPacket
    // creates anew for each packet.
    QHash<QString, QVariant> cache_;
};

}  // namespace

//                                  forn comp dtIA dtFA allA dtIE dtFE allE grp tip fil allF pIni
//                                  pFin allP afs itens
const CriteriaLayout kGetAprovaAFLayout{
    "GetAprovaAF", 0, 1, 2, 3, 6, 4, 5, 7, 8, 9, 10, -1, 11, 12, 14, 13, 15, false};
// Here each date pair is followed by its "all" flag (4 and 7), while GetAprovaAF sends both pairs
// first and the flags after them (6 and 7). The two -1 entries are the product flag and the AF
// list, which this form does not have, so products are judged by their bounds and AFs are
// unrestricted.
const CriteriaLayout kGetAFLayout{"GetAF", 0,  1,  2,  3,  4,  5,  6,  7,   8,
                                  9,       10, 11, 12, 13, -1, -1, 14, true};

// Stops at the first bad argument, so the order of the checks decides which message the user sees.
// Each nullopt return has *error set beforehand, by the helper or here.
std::optional<AfListCriteria> afListCriteria(const CallContext& c, const CriteriaLayout& l,
                                             QString* error) {
    const QString method = QLatin1String(l.method);
    AfListCriteria k;
    auto forn = listArg(c, l, l.fornecedores, "fornecedores", error);
    if (!forn) return std::nullopt;
    auto comp = listArg(c, l, l.compradores, "compradores", error);
    if (!comp) return std::nullopt;
    // allFlag also answers true when the layout has no such flag. That is why the test below looks
    // at the index too: without it, GetAprovaAF's branch list would be ignored and every branch
    // listed.
    const auto allFili = allFlag(c, l, l.todasFiliais, error);
    if (!allFili) return std::nullopt;
    // With its own "all" flag set, the branch text is not read.
    auto fili = l.todasFiliais >= 0 && *allFili
                    ? std::optional<KeyList>(KeyList{})
                    : listArg(c, l, l.filiais, "filiais destino", error);
    if (!fili) return std::nullopt;
    auto afs = listArg(c, l, l.afs, "AFs", error);
    if (!afs) return std::nullopt;
    k.fornecedores = std::move(*forn);
    k.compradores = std::move(*comp);
    k.filiais = std::move(*fili);
    k.afs = std::move(*afs);

    const auto allAf = allFlag(c, l, l.todasDatasAF, error);
    if (!allAf) return std::nullopt;
    const auto allEntr = allFlag(c, l, l.todasEntregas, error);
    if (!allEntr) return std::nullopt;
    k.todasDatasAF = *allAf;
    k.todasEntregas = *allEntr;
    // These four are indexed with no test for -1, so a layout must supply them. They are read even
    // when the matching "all" flag is set, but are then neither checked nor put in the query.
    k.dtIniAF = c.args[l.dtIniAF].toDateTime();
    k.dtFinAF = c.args[l.dtFinAF].toDateTime();
    k.dtIniEntr = c.args[l.dtIniEntr].toDateTime();
    k.dtFinEntr = c.args[l.dtFinEntr].toDateTime();
    if (!k.todasDatasAF &&
        !checkRange(k.dtIniAF, k.dtFinAF, QStringLiteral("Data Inicial da AF deve ser informada."),
                    QStringLiteral("Data Final da AF deve ser informada."),
                    QStringLiteral("Data da AF Inicial deve ser menor que a Data da AF Final."),
                    error))
        return std::nullopt;
    if (!k.todasEntregas &&
        !checkRange(
            k.dtIniEntr, k.dtFinEntr, QStringLiteral("Data de Entrega Inicial deve ser informada."),
            QStringLiteral("Data de Entrega Final deve ser informada."),
            QStringLiteral("Data de Entrega Inicial deve ser menor que a Data de Entrega Final."),
            error))
        return std::nullopt;

    // Trimmed so that a blank field counts as no grouping.
    k.agrupFilial = c.text(l.agrupFilial).trimmed();

    // "A", "_M" or "A_M".
    k.automatica = k.manual = false;
    // An unknown type spoils the whole argument: "A_X" is refused though "A" is valid. Empty parts
    // are skipped, which is what lets "_M" through, and a repeated type does no harm.
    bool typesOk = true;
    for (const QString& t : c.text(l.tipos).split(QLatin1Char('_'), Qt::SkipEmptyParts)) {
        if (t == QLatin1String("A"))
            k.automatica = true;
        else if (t == QLatin1String("M"))
            k.manual = true;
        else
            typesOk = false;
    }
    if (!typesOk || (!k.automatica && !k.manual)) {
        *error = QStringLiteral("Tipo da AF deve ser informado.");
        return std::nullopt;
    }

    // Both bounds lose their mask before any test, so a field holding just dots and blanks counts
    // as empty.
    const QString prodIni = productBound(c.text(l.prodIni));
    const QString prodFin = productBound(c.text(l.prodFin));
    if (l.todosProdutos >= 0) {
        const QString allProd = c.text(l.todosProdutos);
        if (allProd != QLatin1String("T") && !allProd.isEmpty()) {
            *error = QStringLiteral("%1: o argumento %2 deve ser \"T\" ou vazio.")
                         .arg(method)
                         .arg(l.todosProdutos + 1);
            return std::nullopt;
        }
        k.todosProdutos = allProd == QLatin1String("T");
    } else {
        // No flag: the "to" bound arrives padded with "Z", so nothing typed is all "Z".
        QString typedFin = prodFin;
        while (typedFin.endsWith(QLatin1Char('Z'))) typedFin.chop(1);
        k.todosProdutos = prodIni.isEmpty() && typedFin.isEmpty();
    }
    if (!k.todosProdutos) {
        // The end keeps its "Z" padding, since stripping was done on a copy. An end of "10ZZ"
        // therefore still takes in "1025", which a bare "10" would leave out.
        k.prodIni = prodIni;
        k.prodFin = prodFin;
        if (k.prodIni.isEmpty()) {
            *error = QStringLiteral("Produto Inicial deve ser informado.");
            return std::nullopt;
        }
        if (k.prodFin.isEmpty()) {
            *error = QStringLiteral("Produto Final deve ser informado.");
            return std::nullopt;
        }
        // Text order, not numeric: "9" to "10" is refused because "9" sorts after "1".
        if (k.prodIni > k.prodFin) {
            *error = QStringLiteral("Produto inicial deve ser menor ou igual ao produto final.");
            return std::nullopt;
        }
    }

    // Unlike the "T" flags this one has no empty form, so a blank argument is refused.
    const QString allItems = c.text(l.todosItens);
    if (allItems != QLatin1String("S") && allItems != QLatin1String("N")) {
        *error = QStringLiteral("%1: o argumento %2 deve ser \"S\" ou \"N\".")
                     .arg(method)
                     .arg(l.todosItens + 1);
        return std::nullopt;
    }
    k.todosItens = allItems == QLatin1String("S");
    return k;
}

// Returns empty when no grouping was asked for or when it exists. Without this check an unknown
// code would match no branch and look like an ordinary empty list.
QString unknownGrouping(store::Store& s, const AfListCriteria& k) {
    if (k.agrupFilial.isEmpty() ||
        !s.scalar(QStringLiteral("SELECT 1 FROM GRUPFILI WHERE CDGRUPFILI = ?"), {k.agrupFilial})
             .isNull())
        return {};
    return QStringLiteral("Agrupamento de filial %1 não cadastrado.").arg(k.agrupFilial);
}

// Builds the conditions with positional parameters, so a new "?" must be added to the text and to
// st.params at the same point in the sequence. The caller's statement must name AUTFORN as A. The
// text opens with WHERE and a fixed condition, which lets what follows start with AND.
Statement afListWhere(const store::Store& s, const AfListCriteria& k) {
    Statement st;
    QString& where = st.sql;
    where = QStringLiteral(" WHERE A.IDSITUATUAAF = 'A'");
    keyListCondition(s, where, st.params, QStringLiteral("A.CDFORNECED"), k.fornecedores);
    keyListCondition(s, where, st.params, QStringLiteral("A.CDOPERADOR"), k.compradores);
    keyListCondition(s, where, st.params, QStringLiteral("A.CDFILDEST"), k.filiais);
    keyListCondition(s, where, st.params, QStringLiteral("A.NRAUTOFORN"), k.afs);
    // Whole days: from the first day's start to the start of the day after the last.
    if (!k.todasDatasAF) {
        where += QStringLiteral(" AND A.DTAUTOFORN >= ? AND A.DTAUTOFORN < ?");
        // For 01/05 to 03/05 the bounds are 01/05 and 04/05, both at 00:00, so an AF of 03/05 at
        // 23:59 is included and one of 04/05 at 00:00 is not.
        st.params << s.dateParam(k.dtIniAF.date().startOfDay())
                  << s.dateParam(k.dtFinAF.date().addDays(1).startOfDay());
    }
    if (!k.todasEntregas) {
        where += QStringLiteral(" AND A.DTPROGENTAF >= ? AND A.DTPROGENTAF < ?");
        st.params << s.dateParam(k.dtIniEntr.date().startOfDay())
                  << s.dateParam(k.dtFinEntr.date().addDays(1).startOfDay());
    }
    if (!k.agrupFilial.isEmpty()) {
        where += QStringLiteral(
            " AND A.CDFILDEST IN (SELECT G.CDFILIAL FROM FILIGRUPFILI G WHERE G.CDGRUPFILI = ?)");
        st.params << k.agrupFilial;
    }
    // With both types wanted no condition is needed. Neither being set cannot come from
    // afListCriteria, which refuses it; here it would be treated as "M".
    if (!(k.automatica && k.manual)) {
        where += QStringLiteral(" AND A.IDTIPOLANCAF = ?");
        st.params << QString(k.automatica ? QStringLiteral("A") : QStringLiteral("M"));
    }
    // EXISTS rather than a join keeps an AF with several matching items to one row. Both bounds
    // must hold for the same item, and a cancelled item does not count.
    if (!k.todosProdutos) {
        where += concat(
            {QStringLiteral(
                 " AND EXISTS (SELECT 1 FROM ITEMAUTF I JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO"
                 " WHERE "),
             kKeysOfA, QStringLiteral(" AND "), kNotCancelled,
             QStringLiteral(" AND P.CDARVPROD >= ? AND P.CDARVPROD <= ?)")});
        st.params << k.prodIni << k.prodFin;
    }
    // Without this condition AFs are listed whether or not a change is pending; with it, at least
    // one live item must have a new date or a new quantity. A new quantity of 0 is not null, so it
    // counts as pending.
    if (!k.todosItens)
        where += concat(
            {QStringLiteral(" AND EXISTS (SELECT 1 FROM ITEMAUTF I WHERE "), kKeysOfA,
             QStringLiteral(" AND "), kNotCancelled,
             QStringLiteral(" AND (I.DTNOVAENTRAF IS NOT NULL OR I.QTNOVAPROGAF IS NOT NULL))")});

    return st;
}

// The WHERE text is moved out and st.sql rebuilt around it, while st.params stays as it was. That
// works because the text placed before and after it has no "?" of its own. VRTOTALALT takes the
// new quantity where there is one: 10 units at 5.00 with a new quantity of 6 add 30, and a new
// quantity of 0 adds nothing.
Statement afListStatement(const store::Store& s, const AfListCriteria& k) {
    Statement st = afListWhere(s, k);
    const QString where = std::move(st.sql);
    st.sql =
        concat({QStringLiteral("SELECT A.DTAUTOFORN, A.CDFILDEST, A.NRAUTOFORN, F.NMRAZSOCFORN, "
                               "A.DTPROGENTAF, A.CDFILLANC,"
                               " A.VRTOTALAF, A.CDOPERADOR, A.IDOBLIBAFMAN, A.IDTIPOLANCAF, "
                               "A.CDFORNECED, F.IDGERAFDTENT,"
                               " A.IDAUDALTAF, A.IDTPENVAFFOR, A.NRSEQAPURAF, A.IDSITUATUAAF, "
                               "A.IDAFFORALIM, A.IDBAIXAAF,"
                               " A.IDATUSOLILAF, A.IDTPENVAFNORMAL, A.DSMOTIVOENVAFOR, "
                               "A.NRSEQENVIOAFORN, A.IDCONFFORN,"
                               " A.IDPERMALTAF, F.VRMINIMOAF,"
                               " (SELECT SUM(COALESCE(I.QTNOVAPROGAF, I.QTPROGITMAF) * "
                               "I.VRPREUNIAF) FROM ITEMAUTF I WHERE "),
                kKeysOfA, QStringLiteral(" AND "), kNotCancelled,
                QStringLiteral(") AS VRTOTALALT"
                               " FROM AUTFORN A JOIN FORNECEDOR F ON F.CDFORNECED = A.CDFORNECED"),
                where, QStringLiteral(" ORDER BY A.CDFILDEST, A.CDFILLANC, A.NRAUTOFORN")});
    return st;
}

// Reads columns by number in the order afListStatement selects them, 0 to 25; adding a column
// anywhere but the end shifts the indexes here.
DataPacket afListPacket(QSqlQuery& q) {
    DataPacket p(contract::afListFields());

    // Created once outside the loop: QString copies share their data, so a long list does not
    // allocate these texts again for each row.
    const QString marcado = QStringLiteral("N");
    const QString destino = QStringLiteral("Destino: "), lanc_ = QStringLiteral(" / Lanç.: "),
                  af_ = QStringLiteral(" / AF: ");
    DateReader date;
    while (q.next()) {
        // Joined in the order destination, issuing branch, number, these make the AF's key text.
        // getItAprovaGeral starts its item keys with the same three parts in the same order.
        const QString dest = q.value(1).toString(), nr = q.value(2).toString(),
                      lanc = q.value(5).toString();
        QString incons;
        if (q.value(23).toString() == QLatin1String("N")) addLine(incons, afNotChangeableLine());
        if (q.value(22).toString() == QLatin1String("S")) addLine(incons, afConfirmedLine());
        // SUM over no rows is null, so an AF whose items are all cancelled has a total of 0 and
        // gets the minimum order line if its supplier has a minimum.
        const double total = q.value(25).isNull() ? 0.0 : q.value(25).toDouble();
        incons += afTotalText(total, q.value(24).toDouble());
        // The values are positional and must keep the order of contract::afListFields().
        p.rows.push_back(
            PacketRow{{marcado,
                       date(q.value(0)),
                       dest,
                       nr,
                       textOrNull(q.value(3)),
                       date(q.value(4)),
                       lanc,
                       q.value(6).isNull() ? QVariant(0.0) : QVariant(q.value(6).toDouble()),
                       textOrNull(q.value(7)),
                       incons.isEmpty() ? QVariant() : QVariant(incons.left(2000)),
                       textOrNull(q.value(8)),
                       textOrNull(q.value(9)),
                       textOrNull(q.value(10)),
                       textOrNull(q.value(11)),
                       QVariant(dest + lanc + nr),
                       textOrNull(q.value(12)),
                       textOrNull(q.value(13)),
                       textOrNull(q.value(14)),
                       textOrNull(q.value(15)),
                       textOrNull(q.value(16)),
                       textOrNull(q.value(17)),
                       textOrNull(q.value(18)),
                       textOrNull(q.value(19)),
                       QVariant(destino + dest + lanc_ + lanc + af_ + nr),
                       textOrNull(q.value(20)),
                       textOrNull(q.value(21))},
                      RowState::Unmodified,
                      {}});
    }
    return p;
}

// The grouping is checked after the criteria because it needs the trimmed code and a query;
// malformed arguments are refused before the database is touched.
MethodResult getAprovaAF(CallContext& c) {
    QString error;
    const auto k = afListCriteria(c, &error);
    if (!k) return MethodResult::refusal(error);
    if (const QString e = unknownGrouping(c.store, *k); !e.isEmpty())
        return MethodResult::refusal(e);
    const Statement st = afListStatement(c.store, *k);
    store::Rows q = c.store.exec(st.sql, st.params);
    return MethodResult::success(packetVariant(afListPacket(q.query())));
}

// Returns three packets in a fixed order: the AF's live items, the operators who answer for it,
// and the sending directory. An existing AF whose items are all cancelled gives an empty first
// packet, not a refusal.
MethodResult getItAprovaGeral(CallContext& c) {
    const AfKey key{c.text(0), c.text(1), c.text(2)};
    if (!afExists(c.store, key)) return MethodResult::refusal(afNotFound(key));

    DataPacket items(contract::itemFields());

    // These are inner joins, so an item appears just when its product and its brand have rows. The
    // loop below reads the columns by position.
    store::Rows q = c.store.exec(
        QStringLiteral("SELECT I.DTNOVAENTRAF, I.DTPROGITMAF, I.CDPRODUTO, P.CDARVPROD, "
                       "P.NMPRODUTO, P.SGUNIDADE,"
                       " I.CDMARCA, M.NMMARCA, I.QTPROGITMAF, I.QTNOVAPROGAF, I.DSJUSTITMAF, "
                       "I.NRAUTOFORN, I.CDFILLANC,"
                       " I.CDFILDEST, I.IDTIPOLANITM, A.DTPROGENTAF, I.DSJUSTITMAFRPV, "
                       "I.DTOPERAITAF, F.QTLOTEMIN,"
                       " A.DTLIMENTAF"
                       " FROM ITEMAUTF I"
                       " JOIN AUTFORN A ON ") +
            kKeysOfA +
            QStringLiteral(" JOIN FORNECEDOR F ON F.CDFORNECED = A.CDFORNECED"
                           " JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO"
                           " JOIN MARCA M ON M.CDMARCA = I.CDMARCA"
                           " WHERE I.CDFILDEST = ? AND I.CDFILLANC = ? AND I.NRAUTOFORN = ? AND ") +
            kNotCancelled + QStringLiteral(" ORDER BY I.DTPROGITMAF, P.CDARVPROD, I.CDMARCA"),
        key.params());
    const QString no = QStringLiteral("N");
    while (q.next()) {
        // Null here means no change is pending. The same two values go into the row and into
        // itemLimitText, so the warning matches what the row shows.
        const QVariant newDate = dateOrNull(q.value(0));
        const QVariant newQty = floatOrNull(q.value(9));
        // A null minimum lot reads as 0 and an unreadable limit date as invalid, the two values
        // itemLimitText takes as "no limit".
        const ItemLimits limits{q.value(18).toDouble(), store::Store::dateValue(q.value(19))};
        const QString incons = itemLimitText(newQty, newDate, limits);
        const QDateTime when = store::Store::dateValue(q.value(17));
        items.rows.push_back(PacketRow{
            {no,
             no,
             newDate,
             dateOrNull(q.value(1)),
             q.value(2).toString(),
             textOrNull(q.value(3)),
             textOrNull(q.value(4)),
             textOrNull(q.value(5)),
             q.value(6).toString(),
             textOrNull(q.value(7)),
             floatOrNull(q.value(8)),
             newQty,
             textOrNull(q.value(10)),
             q.value(11).toString(),
             q.value(12).toString(),
             q.value(13).toString(),
             textOrNull(q.value(14)),
             dateOrNull(q.value(15)),
             textOrNull(q.value(16)),
             QVariant(key.filDest + key.filLanc + key.nrAutoForn + q.value(2).toString()),
             incons.isEmpty() ? QVariant() : QVariant(incons.left(2000)),
             when.isValid() ? QVariant(when.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")))
                            : QVariant()},
            RowState::Unmodified,
            {}});
    }

    // The AF's buyer and the buyer's managers, who answer for the AF's changes.
    DataPacket ops(contract::itemOperatorFields());
    // UNION removes duplicates, so a buyer also registered as their own manager appears once. Each
    // half has its own three key parameters, hence the doubled list. The rows are sorted by code,
    // so the buyer need not come first.
    store::Rows o = c.store.exec(
        QStringLiteral(
            "SELECT A.CDOPERADOR FROM AUTFORN A WHERE A.CDFILDEST = ? AND A.CDFILLANC = ? AND "
            "A.NRAUTOFORN = ?"
            " UNION SELECT G.CDOPERGERE FROM GERECOMP G JOIN AUTFORN A ON A.CDOPERADOR = "
            "G.CDOPERCOMP"
            " WHERE A.CDFILDEST = ? AND A.CDFILLANC = ? AND A.NRAUTOFORN = ? ORDER BY 1"),
        key.params() + key.params());
    while (o.next()) ops.appendRow({o.value(0).toString()});

    DataPacket par(contract::itemParamFields());
    store::Rows g = c.store.exec(
        QStringLiteral("SELECT DSDIRARQENVIOAF FROM PARAMGERAL WHERE CDPARAMGERAL = 1"));
    // Without the parameter row the packet stays empty, which differs from a row holding a null
    // directory.
    if (g.next()) par.appendRow({textOrNull(g.value(0))});

    return MethodResult::success(QVariantList{packetVariant(std::move(items)),
                                              packetVariant(std::move(ops)),
                                              packetVariant(std::move(par))});
}

// Lacking the issuing branch, the key may match more than one AF. The header values then come from
// the one with the lowest CDFILLANC, while the product groups are gathered from all the matches.
MethodResult getGrupProd(CallContext& c) {
    // The AF by destination branch, number and supplier (the screen sends no issuing branch).
    const QVariantList afParams{c.text(1), c.text(2), c.text(3)};
    const QString afWhere =
        QStringLiteral("A.CDFILDEST = ? AND A.NRAUTOFORN = ? AND A.CDFORNECED = ?");
    store::Rows a = c.store.exec(
        QStringLiteral(
            "SELECT A.CDFILDEST, A.IDPERMALTAF, A.IDCONFFORN, F.USR_INTEGRAMESAP, F.IDPERALTAFCONF"
            " FROM AUTFORN A JOIN FORNECEDOR F ON F.CDFORNECED = A.CDFORNECED WHERE ") +
            afWhere + QStringLiteral(" ORDER BY A.CDFILLANC"),
        afParams);
    // This also places the query on its first row. That row is read again further down, so it must
    // not be advanced after this point.
    if (!a.next())
        return MethodResult::refusal(
            QStringLiteral("AF não encontrada: destino %1, número %2, fornecedor %3.")
                .arg(c.text(1), c.text(2), c.text(3)));

    DataPacket grup(contract::grupProdFields());
    // DISTINCT gives one row per group and subgroup however many items share it. The filter is on
    // A alone, so the parameters of the first query serve here too.
    store::Rows g = c.store.exec(
        QStringLiteral(
            "SELECT DISTINCT G.CDGRUPPROD, G.CDSUBGRUPPROD, G.IDBLOQFORNCOTAF, G.IDCARPRECLAF"
            " FROM AUTFORN A JOIN ITEMAUTF I ON ") +
            kKeysOfA +
            QStringLiteral(" JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO"
                           " JOIN GRUPPROD G ON G.CDGRUPPROD = P.CDGRUPPROD AND G.CDSUBGRUPPROD = "
                           "P.CDSUBGRUPPROD"
                           " WHERE ") +
            afWhere + QStringLiteral(" AND ") + kNotCancelled +
            QStringLiteral(" ORDER BY G.CDGRUPPROD, G.CDSUBGRUPPROD"),
        afParams);
    while (g.next())
        grup.appendRow({g.value(0).toString(), g.value(1).toString(), textOrNull(g.value(2)),
                        textOrNull(g.value(3))});

    // A row only when the AF may be changed on the approval screen.
    DataPacket integra(contract::grupProdIntegraFields());
    // Requires an explicit "S": a null flag yields no row here, though afListPacket adds its
    // not-changeable line for "N" alone.
    if (a.value(1).toString() == QLatin1String("S")) integra.appendRow({a.value(0).toString()});

    // The supplier's periodicity, or its related supplier's when it has none of its own.
    DataPacket peri(contract::periEntrFields());
    // The left join keeps a supplier that has no related one. If neither has a periodicity, the
    // inner join to PERIENTR finds nothing and the packet stays empty.
    store::Rows pe = c.store.exec(
        QStringLiteral("SELECT PE.CDPERIENTR, PE.NMPERIENTR FROM FORNECEDOR F"
                       " LEFT JOIN FORNECEDOR R ON R.CDFORNECED = F.CDFORNERELAC"
                       " JOIN PERIENTR PE ON PE.CDPERIENTR = COALESCE(F.CDPERIENTR, R.CDPERIENTR)"
                       " WHERE F.CDFORNECED = ?"),
        {c.text(3)});
    if (pe.next()) peri.appendRow({pe.value(0).toString(), pe.value(1).toString()});

    // IDSITUATENDIMENTOAF: "C" when the supplier has confirmed the AF, "X" when not.
    DataPacket param(contract::grupProdParamFields());
    // This packet has exactly one row. A null confirmation flag counts as not confirmed and gives
    // "X".
    param.appendRow({a.value(0).toString(), textOrNull(a.value(3)), textOrNull(a.value(4)),
                     QString(a.value(2).toString() == QLatin1String("S") ? QStringLiteral("C")
                                                                         : QStringLiteral("X"))});

    return MethodResult::success(
        QVariantList{packetVariant(std::move(grup)), packetVariant(std::move(integra)),
                     packetVariant(std::move(peri)), packetVariant(std::move(param))});
}

// Lists who can be written to about an AF. The AF is looked up just to refuse an unknown one; the
// addresses themselves depend on the destination branch alone.
MethodResult vdGetFilialEnvio(CallContext& c) {
    const QString dest = c.text(0), nr = c.text(1);
    if (c.store
            .scalar(QStringLiteral("SELECT 1 FROM AUTFORN WHERE CDFILDEST = ? AND NRAUTOFORN = ?"),
                    {dest, nr})
            .isNull())
        return MethodResult::refusal(
            QStringLiteral("AF não encontrada: destino %1, número %2.").arg(dest, nr));

    DataPacket p(contract::filialEnvioFields());
    // An address is sent only whole: a cut one would reach somebody else or nobody, and a
    // skipped one would read as "no e-mail". One stored before the store refused such
    // addresses is reported, naming whose it is.
    QString tooLong;
    // Adds one address, trimmed, or skips it when blank. An overlong one is recorded in tooLong
    // instead of being added; just the first is kept, so the message names the branch before a
    // manager, and managers by code order.
    auto add = [&p, &tooLong](const QString& code, const char* tipo, const QString& email) {
        const QString e = email.trimmed();
        if (e.isEmpty()) return;
        // An address of exactly kEmailSize characters still fits.
        if (e.size() > contract::kEmailSize) {
            if (tooLong.isEmpty())
                tooLong = QStringLiteral(
                              "O e-mail cadastrado para %1 %2 tem %3 caracteres; o limite é %4. "
                              "Corrija o cadastro.")
                              .arg(qstrcmp(tipo, "F") == 0 ? QStringLiteral("a filial")
                                                           : QStringLiteral("o operador"),
                                   code)
                              .arg(e.size())
                              .arg(contract::kEmailSize);
            return;
        }
        p.appendRow({code, QString::fromLatin1(tipo), e});
    };
    // The destination branch first ("F"), then its AF managers ("O").
    store::Rows f = c.store.exec(
        QStringLiteral("SELECT CDFILIAL, DSEMAILFILIAL FROM FILIAL WHERE CDFILIAL = ?"), {dest});
    // A branch without a row or without an e-mail adds nothing, and the managers are still listed.
    if (f.next()) add(f.value(0).toString(), "F", f.value(1).toString());
    store::Rows g = c.store.exec(QStringLiteral("SELECT G.CDOPERADOR, O.DSEMAILOPER FROM GESTORAF G"
                                                " JOIN OPERADOR O ON O.CDOPERADOR = G.CDOPERADOR"
                                                " WHERE G.CDFILIAL = ? ORDER BY G.CDOPERADOR"),
                                 {dest});
    while (g.next()) add(g.value(0).toString(), "O", g.value(1).toString());
    // Checked after both queries, so a single overlong address refuses the whole answer and the
    // rows collected so far are discarded.
    if (!tooLong.isEmpty()) return MethodResult::refusal(tooLong);
    return MethodResult::success(packetVariant(std::move(p)));
}

}  // namespace af::server
