#pragma once
// The approval screen against a real af-server on its demo data, driven through the scripted
// host. The filter dialog's confirmation is played by a script that requests the AF list
// the way the dialog does (GetAprovaAF), empties the item cache and the mark tables and
// loads cdsAprova, which moves the list onto its first AF.

#include "approval/Cli_cmp07600.h"
#include "tests/support/AfServerProcess.h"
#include "tests/support/ScriptedFramework.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace af::test {

struct DemoOperator {
    QString code, password, branch, rights;
};

class ApprovalTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Further af-server flags of a suite.
    virtual QStringList serverArgs() const { return {}; }

    // Logs `operador` in (a demo operator) and points the log-in data and the client's
    // database settings at the server.
    void logIn(const QString& operador);
    // Runs statements on the server's database (the test's own copy).
    void execSql(const QStringList& statements);
    // First column of the first row of a query on the server's database.
    QVariant scalar(const QString& sql);

    // The screen, created as the host creates it (FormCreate runs).
    Cli_cmp07600::TfrmAprovaAF& createScreen();
    // The filter dialog, when opened, confirms a list of these AF numbers ("T": all AFs).
    void confirmFilterWith(const QStringList& nrAutoForn);
    // The filter dialog, when opened, is cancelled.
    void cancelFilter();
    // First activation, as showing the screen runs it.
    void activate();
    // Runs a user action as an event does (runAction); true when it ran to its end.
    bool act(const std::function<void()>& action);

    // Calls of `method` the server logged so far.
    int serverCalls(const QString& method);

    QStringList lines(const QListWidget& list) const;
    // The items' values of one field, in the table's current order.
    QStringList itemValues(const QString& field);

    ScriptedFramework fw;
    std::unique_ptr<AfServerProcess> server;
    QList<DemoOperator> operators;
    Cli_cmp07600::TfrmAprovaAF* form = nullptr;
};

}  // namespace af::test
