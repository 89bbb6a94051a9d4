/*
 * Turns selection lists into SQL conditions, converts stored values for packets, builds the
 * Portuguese situation and limit lines, and decides whether an operator may change an AF. A list
 * goes first through parseKeyList, which bounds it and drops repeats, and the resulting KeyList
 * then goes to keyListCondition, which extends a WHERE text and its parameter list together. The
 * limit and scope helpers return an empty string when there is nothing to report, so a caller can
 * append or test the result directly. The look-ups keep no state between calls.
 */
#include "server/methods/AfCommon.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSet>
#include <QStringView>

namespace af::server {

std::optional<KeyList> parseKeyList(const QString& text, QString* why) {
    auto refuse = [why](const QString& reason) -> std::optional<KeyList> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (text == QLatin1String("T")) return KeyList{true, {}};
    if (text.isEmpty() || !text.startsWith(QLatin1Char('_')) || !text.endsWith(QLatin1Char('_')))
        return refuse(QStringLiteral("use \"T\" ou _código_código_"));
    // Cheap first bound: no text this long can hold an acceptable list.
    if (text.size() > 1 + kMaxListKeys * (kMaxKeyLength + 1))
        return refuse(QStringLiteral("mais de %1 códigos").arg(kMaxListKeys));
    KeyList out{false, {}};
    // The set holds views into text rather than copies, so text must outlive it; a key is copied
    // when it enters out.
    QSet<QStringView> seen;
    const QStringView all(text);
    // "_a_b_": each key runs from after one "_" to the next; an empty key ("_a__b_") is malformed.
    qsizetype start = 1;
    while (start < all.size()) {
        // The closing "_" checked above guarantees a match, so end is not -1 here. For "_12_7_"
        // the first pass has start 1 and end 3, giving "12"; the second has start 4 and end 5,
        // giving "7"; start then reaches 6, the text's size, and the loop stops.
        const qsizetype end = all.indexOf(QLatin1Char('_'), start);
        const QStringView key = all.mid(start, end - start);
        if (key.isEmpty()) return refuse(QStringLiteral("código vazio na lista"));
        if (key.size() > kMaxKeyLength)
            return refuse(QStringLiteral("código com mais de %1 caracteres").arg(kMaxKeyLength));
        if (!seen.contains(key)) {
            // Tested before the insert and for new keys alone, so exactly kMaxListKeys distinct
            // keys still pass.
            if (out.keys.size() == kMaxListKeys)
                return refuse(QStringLiteral("mais de %1 códigos").arg(kMaxListKeys));
            seen.insert(key);
            out.keys << key.toString();
        }
        start = end + 1;
    }
    return out;
}

void keyListCondition(const store::Store& s, QString& where, QVariantList& params,
                      const QString& column, const KeyList& l) {
    if (l.all) return;
    // A list without keys must select nothing; leaving the condition out would select as much as
    // "T" does.
    if (l.keys.isEmpty()) {
        where += QStringLiteral(" AND 1 = 0");
        return;
    }
    if (s.dialect() == store::Dialect::Postgres) {
        where += QStringLiteral(" AND %1 = ANY (string_to_array(?, '_'))").arg(column);
        params << l.keys.join(QLatin1Char('_'));
        return;
    }
    // Writing the keys as JSON escapes quotes and backslashes, so json_each gives them back
    // unchanged.
    QJsonArray keys;
    for (const QString& k : l.keys) keys.append(k);
    where += QStringLiteral(" AND %1 IN (SELECT value FROM json_each(?))").arg(column);
    params << QString::fromUtf8(QJsonDocument(keys).toJson(QJsonDocument::Compact));
}

QString placeholders(qsizetype n) {
    QString out;
    // Three characters per parameter is enough: n = 3 gives "?, ?, ?", 7 characters of the 9
    // reserved.
    out.reserve(n * 3);
    for (qsizetype i = 0; i < n; ++i) out += i ? QStringLiteral(", ?") : QStringLiteral("?");
    return out;
}

QVariant textOrNull(const QVariant& v) {
    return v.isNull() ? QVariant() : QVariant(v.toString());
}

QVariant dateOrNull(const QVariant& v) {
    // A value that cannot be read as a date ends up null, just like a stored null.
    const QDateTime dt = store::Store::dateValue(v);
    return dt.isValid() ? QVariant(dt) : QVariant();
}

QVariant floatOrNull(const QVariant& v) {
    return v.isNull() ? QVariant() : QVariant(v.toDouble());
}

QVariant nullDateParam() {
    return QVariant(QMetaType(QMetaType::QString));
}

bool isEmptyDate(const QDateTime& dt) {
    return !dt.isValid() || isDateTimeZero(dt);
}

namespace {
const QLocale& ptBR() {
    static const QLocale l(QLocale::Portuguese, QLocale::Brazil);
    return l;
}
}  // namespace

QString formatMoney(double v) {
    return ptBR().toString(v, 'f', 2);
}
QString formatQuantity(double v) {
    return ptBR().toString(v, 'f', 3);
}
QString formatDate(const QDateTime& dt) {
    return dt.toString(QStringLiteral("dd/MM/yyyy"));
}

void addLine(QString& text, const QString& line) {
    text += line;
    // LF comes before CR, the reverse of the usual pair; swapping them would change what the
    // screens split on.
    text += QLatin1Char('\n');
    text += QLatin1Char('\r');
}

QString itemLimitText(const QVariant& newQty, const QVariant& newDate, const ItemLimits& limits) {
    QString out;
    // With a minimum lot of 10, a new quantity 4 gets a line and 10 does not. A minimum lot of 0
    // turns the check off.
    if (!newQty.isNull()) {
        const double q = newQty.toDouble();
        // A new quantity 0 cancels the item: no lot applies to it.
        if (q > 0 && limits.minLot > 0 && q < limits.minLot)
            addLine(out,
                    QStringLiteral("Nova quantidade %1 abaixo do lote mínimo do fornecedor (%2).")
                        .arg(formatQuantity(q), formatQuantity(limits.minLot)));
    }
    if (!newDate.isNull() && limits.afLimit.isValid()) {
        const QDateTime d = newDate.toDateTime();
        // Days are compared without the time, so a delivery at any hour of the limit day is still
        // in time.
        if (d.isValid() && d.date() > limits.afLimit.date())
            addLine(out,
                    QStringLiteral("Nova data de entrega %1 posterior à data limite da AF (%2).")
                        .arg(formatDate(d), formatDate(limits.afLimit)));
    }
    return out;
}

// With a minimum of 100, a total of 99.99 gets the line, while 99.996 does not because it is above
// 99.995. A minimum of 0 means no check.
QString afTotalText(double totalWithChanges, double minOrder) {
    QString out;
    // Below by more than half a cent: totals are sums of products of doubles.
    if (minOrder > 0 && totalWithChanges < minOrder - 0.005)
        addLine(
            out,
            QStringLiteral(
                "Total da AF com as alterações (%1) abaixo do pedido mínimo do fornecedor (%2).")
                .arg(formatMoney(totalWithChanges), formatMoney(minOrder)));
    return out;
}

QString afConfirmedLine() {
    return QStringLiteral("AF confirmada pelo fornecedor.");
}

QString afConfirmedBlockedLine() {
    return QStringLiteral(
        "AF confirmada pelo fornecedor, que não aceita alteração de AF confirmada.");
}

QString afNotChangeableLine() {
    return QStringLiteral("AF não habilitada para alteração nesta tela.");
}

// Checks the branch first and the buyer second, so even the AF's own buyer is refused when working
// in neither of its branches.
QString afOutsideScope(store::Store& s, const QString& operador, const AfKey& k) {
    store::Rows q = s.exec(QStringLiteral("SELECT CDOPERADOR FROM AUTFORN WHERE CDFILDEST = ? AND "
                                          "CDFILLANC = ? AND NRAUTOFORN = ?"),
                           k.params());
    if (!q.next()) return {};
    const QString buyer = q.value(0).toString();
    const bool inBranch =
        !s.scalar(QStringLiteral(
                      "SELECT 1 FROM OPERFILIAL WHERE CDOPERADOR = ? AND CDFILIAL IN (?, ?)"),
                  {operador, k.filDest, k.filLanc})
             .isNull();
    if (!inBranch)
        return QStringLiteral(
                   "A AF %1 é da filial %2, em que o operador %3 não está autorizado a trabalhar.")
            .arg(k.nrAutoForn, k.filDest, operador);
    if (buyer == operador) return {};
    // Being registered as this buyer's manager is enough; the "GEAF" right is looked up just when
    // that row is missing.
    const bool manages =
        !s.scalar(QStringLiteral("SELECT 1 FROM GERECOMP WHERE CDOPERCOMP = ? AND CDOPERGERE = ?"),
                  {buyer, operador})
             .isNull() ||
        hasRight(s, operador, QStringLiteral("GEAF"));
    if (!manages)
        return QStringLiteral("A AF %1 é do comprador %2; o operador %3 não pode alterá-la.")
            .arg(k.nrAutoForn, buyer, operador);
    return {};
}

bool afExists(store::Store& s, const AfKey& k) {
    return !s.scalar(QStringLiteral("SELECT 1 FROM AUTFORN WHERE CDFILDEST = ? AND CDFILLANC = ? "
                                    "AND NRAUTOFORN = ?"),
                     k.params())
                .isNull();
}

// The right belongs to a group, so the join goes from the operator's groups to the rights those
// groups hold; one matching group suffices.
bool hasRight(store::Store& s, const QString& operador, const QString& right) {
    return !s.scalar(
                 QStringLiteral(
                     "SELECT 1 FROM AUTGRUPOP A JOIN OPERGRUPOP O ON O.CDGRUPOPER = A.CDGRUPOPER"
                     " WHERE O.CDOPERADOR = ? AND A.IDAUTGRUPOP = ?"),
                 {operador, right})
                .isNull();
}

QString afNotFound(const AfKey& k) {
    // The three texts are put in by one arg call, so a "%2" inside a key is not replaced by the
    // next value.
    return QStringLiteral("AF não encontrada: destino %1, lançamento %2, número %3.")
        .arg(k.filDest, k.filLanc, k.nrAutoForn);
}

}  // namespace af::server
