#pragma once
// The demo database of `af-server --demo`: branches, groupings, suppliers, a product tree
// with brands and quoted prices, operators with rights, open AFs with pending changes.
// Everything but the passwords comes from a fixed seed, so tests can rely on it.

#include "server/store/Store.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace af::store {

struct DemoOperator {
    QString operador;
    QString nome;
    QString senha;     // generated per database; printed once, never stored in the clear
    QString direitos;  // "APAF,GEAF", "APAF" or "-"
    QString filial;
};

// True when the database has no operators yet (a fresh schema).
bool isEmptyDatabase(Store& s);

// Fills the demo data in one transaction; the operators with their fresh passwords.
// `hashPassword` turns a password into its stored hash.
QList<DemoOperator> fillDemoData(Store& s, QString (*hashPassword)(const QString&));

// The "demo ..." line of an operator.
QString demoLine(const DemoOperator& op);

}  // namespace af::store
