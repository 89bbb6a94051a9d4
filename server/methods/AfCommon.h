#pragma once
// Pieces the AF methods share: the "_a_b_" list form of the screens, packet value helpers,
// the AF key, and the situation and limit lines the screens show (each line ends in LF CR).

#include "platform/packet/DataPacket.h"
#include "server/store/Store.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace af::server {

// A selection list as the screens send it: "T" for no restriction, or keys each preceded
// by "_" and the whole ended by "_" ("_0001_0003_"; "_" alone is a list without keys).
struct KeyList {
    bool all = true;
    QStringList keys;
};
// Bounds of a list argument: a longer one is refused before it reaches the database.
inline constexpr qsizetype kMaxListKeys = 100000;
inline constexpr qsizetype kMaxKeyLength = 64;

// nullopt when the text is neither "T" nor of that form, or past the bounds; *why then
// says which (Portuguese). Linear in the text's length; repeated keys are kept once.
std::optional<KeyList> parseKeyList(const QString& text, QString* why = nullptr);

// "?, ?, ?" for n parameters (n >= 1).
QString placeholders(qsizetype n);

// " AND <column> IN (...)" for a list that restricts (nothing for "T"), its keys bound as
// ONE parameter whatever their number: a JSON array read by json_each on SQLite, a text
// split by string_to_array on PostgreSQL (keys never hold "_").
void keyListCondition(const store::Store& s, QString& where, QVariantList& params,
                      const QString& column, const KeyList& l);

// Values for packets and statements.
QVariant textOrNull(const QVariant& v);
QVariant dateOrNull(const QVariant& v);
QVariant floatOrNull(const QVariant& v);
QVariant nullDateParam();
// A date-time argument that stands for "no date": invalid or the platform's date-time 0.
bool isEmptyDate(const QDateTime& dt);

// Portuguese forms used inside the texts: 1.234,56 / 1.234,500 / 06/05/2024.
QString formatMoney(double v);
QString formatQuantity(double v);
QString formatDate(const QDateTime& dt);

// Appends one line ending in LF CR, as the screens split them.
void addLine(QString& text, const QString& line);

// The limits an item is measured against.
struct ItemLimits {
    double minLot = 0;  // supplier's minimum lot per item line; 0 none
    QDateTime afLimit;  // latest delivery date of the AF; invalid none
};
// The item's limit lines for a pending new quantity / new delivery date (null: none).
QString itemLimitText(const QVariant& newQty, const QVariant& newDate, const ItemLimits& limits);

// The AF's limit lines: its total (with the pending changes) against the supplier's
// minimum order.
QString afTotalText(double totalWithChanges, double minOrder);
// "AF confirmada pelo fornecedor." as a situation line.
QString afConfirmedLine();
QString afConfirmedBlockedLine();
QString afNotChangeableLine();

// The three texts that name an AF.
struct AfKey {
    QString filDest, filLanc, nrAutoForn;
    QVariantList params() const { return {filDest, filLanc, nrAutoForn}; }
};
// The AF's header row exists?
bool afExists(store::Store& s, const AfKey& k);

// For the methods that change an AF: a refusal text when the operator may not touch it
// (neither of its branches is one the operator works in, or it is another buyer's AF and
// the operator is not that buyer's manager and has no "GEAF"); empty when allowed or when
// the AF does not exist (the caller answers that).
QString afOutsideScope(store::Store& s, const QString& operador, const AfKey& k);
QString afNotFound(const AfKey& k);

// Whether the operator belongs to a group holding the right ("APAF", "GEAF").
bool hasRight(store::Store& s, const QString& operador, const QString& right);

}  // namespace af::server
