#pragma once
// The filter dialog over an approval screen that was constructed without its creation (no
// server), on the scripted host with a small product table in a SQLite file. The server
// call goes through the dialog's serverCall hook, which records the arguments.

#include "approval/Cli_cmp07600.h"
#include "filter/Cli_cmp07601.h"
#include "platform/framework/Action.h"
#include "platform/net/ServerResult.h"
#include "platform/packet/Variant.h"
#include "tests/support/ScriptedFramework.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace filtertest {

using Cli_cmp07601::TfrmFiltroAprovacao;

// One argument as it would be sent: its wire kind and its value (a text by reference as
// its text).
struct SentArg {
    af::VariantKind kind = af::VariantKind::Null;
    QVariant value;
};

// An argument as sent: a text by reference, a text by value, a date-time.
inline SentArg ref(const QString& text) {
    return {af::VariantKind::Ref, text};
}
inline SentArg val(const QString& text) {
    return {af::VariantKind::Text, text};
}
inline SentArg date(const QDateTime& dt) {
    return {af::VariantKind::DateTime, dt};
}
// Midnight of a day.
inline QDateTime day(int y, int m, int d) {
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

QVariant failedResult(const QString& message);
QVariant okResult(const af::DataPacket& packet);

// A packet of `fields` with `rows` AFs of branch 0001 (keys and marks filled, the rest null).
af::DataPacket afListPacket(const QList<af::FieldDef>& fields, int rows);

// Products in the fixture's table: 0102001 "Arroz Tipo 1", 0102002 "Feijão Carioca",
// 0301001 "Óleo de Soja".
class FilterDialogTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // An AF list with the fields of the approval screen's cdsAprova.
    af::DataPacket afList(int rows) const;
    // IDSISDOS of the approval screen's general parameters.
    void setIdSisDos(const QString& value);
    // Opens the dialog (creating it on first use) as CriaFiltroAprovacao would, shown, and
    // runs its show and activation.
    TfrmFiltroAprovacao& open();
    // A state that passes every rule: the activation's defaults and one destination branch.
    TfrmFiltroAprovacao& openValid();
    // Clicks the confirm button (through the dispatcher, as the user does).
    void confirm();

    // What the hook answers; a failure with kServerDown by default.
    std::function<QVariant()> answer;
    static const QString kServerDown;

    af::test::ScriptedFramework fw_;
    Cli_cmp07600::TfrmAprovaAF* aprova_ = nullptr;
    TfrmFiltroAprovacao* dlg_ = nullptr;
    int calls_ = 0;
    QString method_;
    std::vector<SentArg> sent_;

  private:
    static QString dbFile_;
};

}  // namespace filtertest
