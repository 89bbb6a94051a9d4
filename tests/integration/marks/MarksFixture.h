#pragma once
// The approval screen on a real af-server (one per suite, demo data), opened as the host
// opens it: created, shown and activated, the filter dialog confirmed by a scripted modal
// answer, so the AF list and the first AF's items come from the server. The operator is
// a manager (rights "APAF" and "GEAF").

#include "approval/Cli_cmp07600.h"
#include "approval/Cli_cmp07604.h"
#include "platform/framework/Consiste.h"
#include "tests/support/AfServerProcess.h"
#include "tests/support/ScriptedFramework.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace markstest {

using Cli_cmp07600::TfrmAprovaAF;

// What an item shows after an action.
struct ItemMarks {
    QString aprovado, reprovado, justRpv, tipoLanItm;
    friend bool operator==(const ItemMarks&, const ItemMarks&) = default;
};
std::ostream& operator<<(std::ostream& os, const ItemMarks& m);

class MarksTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    TfrmAprovaAF& s() { return *aprova_; }
    af::ClientDataSet& items() { return aprova_->cdsItAprovaGeral; }
    af::ClientDataSet& afs() { return aprova_->cdsAprova; }

    // Page "Produtos" (or "AF") made the active page.
    void showProdutos();
    void showAF();
    // The current column of the item grid / AF grid by field name.
    void itemColumn(const QString& field);
    void afColumn(const QString& field);
    // Moves the AF list to the first AF that has items with and without a pending change.
    void gotoMixedAF();
    // Moves the item table to its first item with (or without) a pending change.
    void gotoItem(bool withChange);
    bool itemHasChange();
    ItemMarks current();
    QString afMark() { return afs().FieldByName(u"IDMARCADO").AsString(); }
    // Keys "CDPRODUTO/CDMARCA" of a mark table's rows of the current AF (text: "=just").
    QStringList marks(af::ClientDataSet& table, bool withText = false);
    QString key();  // of the current item
    // Drops every mark as the filter command would and shows the AF's items as sent.
    void resetMarks();
    void setMode3(bool on);
    // Double click on the current cell of the item grid through the mouse.
    void doubleClickItemCell();
    // Clicks the title of an item grid / AF grid column through the mouse.
    void clickItemTitle(const QString& field);
    void clickAFTitle(const QString& field);

    // The next rejection dialogs: each answer is a text to confirm or nullopt to cancel
    // (the last answer repeats). memos_ records what each dialog showed when it opened.
    void answerDialogs(std::vector<std::optional<QString>> answers);
    int dialogs_ = 0;
    QStringList memos_;

    // SQL on the server's database file (the server reads it on every call).
    static void sql(const QString& statement, const QVariantList& params = {});

    af::test::ScriptedFramework fw_;
    TfrmAprovaAF* aprova_ = nullptr;
    static af::test::AfServerProcess* server_;
    static QString operador_, token_, filial_;

  private:
    std::vector<std::optional<QString>> answers_;
};

}  // namespace markstest
