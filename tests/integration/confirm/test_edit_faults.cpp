// What a buyer met on the approval screen's edit, marks and display, on the real screen
// against the demo server: an edit the server would refuse is refused when it starts, a
// cancel keeps the decisions, the close question names what is pending, and the situation
// list shows product codes as the grid does.
#include "tests/integration/confirm/ConfirmFixture.h"

#include "approval/Cli_cmp07604.h"
#include "platform/framework/Action.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"

#include <QAction>
#include <QPlainTextEdit>

namespace af::test {
namespace {

Answer answer(int result) {
    Answer a;
    a.result = result;
    return a;
}

const QString kMarcados = QStringLiteral("itens marcados como aprovados ou reprovados");
const QString kAlteracoes = QStringLiteral("alterações de itens não confirmadas");

// Every item of the AF carries a pending new quantity, so each can be marked.
class EditFaults : public ConfirmTest {
  protected:
    QStringList prepareSql() override {
        QStringList sql{QStringLiteral("UPDATE ITEMAUTF SET QTNOVAPROGAF = 1, DSJUSTITMAF = "
                                       "'Ajuste' WHERE NRAUTOFORN = '%1'")
                            .arg(kAF)};
        return sql + extraSql();
    }
    virtual QStringList extraSql() { return {}; }

    ClientDataSet& items() { return form->cdsItAprovaGeral; }
    void gotoRow(int row) {
        items().First();
        for (int i = 0; i < row; ++i) items().Next();
    }
    void selectItemColumn(const QString& field) {
        form->dbgItemAF->setSelectedIndex(Consiste::IndiceCol(*form->dbgItemAF, field));
    }
    // Double click on the item's mark cell; a rejection gives `justification`.
    void mark(int row, const QString& field, const QString& justification = {}) {
        gotoRow(row);
        selectItemColumn(field);
        if (!justification.isEmpty())
            fw.onModal(QStringLiteral("frmJustReprov"), [justification](QWidget& w) {
                auto& d = static_cast<Cli_cmp07604::TfrmJustReprov&>(w);
                d.memObserv->setPlainText(justification);
                af::runAction([&] { d.sbtConfirmaClick(); });
                return af::mrNone;
            });
        ASSERT_TRUE(act([&] { form->dbgItemAFDblClick(); }));
    }
    QString itemField(int row, const char* field) {
        gotoRow(row);
        return items().FieldByName(QString::fromLatin1(field)).AsString();
    }
    int rows(ClientDataSet& t) { return t.Active() ? t.RecordCount() : 0; }
};

// --- an edit the server would refuse ------------------------------------------------------

struct ScopeCase {
    const char* name;
    QStringList sql;  // run on the demo data before the screen opens
    QString refusal;  // empty: the edit starts and the server saves it
};

class EditScope : public EditFaults, public ::testing::WithParamInterface<ScopeCase> {
  protected:
    QStringList extraSql() override { return GetParam().sql; }
};

TEST_P(EditScope, TheEditIsRefusedWhenItStartsAsTheServerWouldRefuseItsSaving) {
    const ScopeCase c = GetParam();
    openAF();
    ClientDataSet& it = items();
    if (!c.refusal.isEmpty()) {
        // The change command and typing into the date cell: neither opens the edit.
        fw.expectError(c.refusal);
        EXPECT_FALSE(act([&] { form->sbtAlterarClick(); }));
        EXPECT_EQ(it.State(), dsBrowse);
        selectItemColumn(QStringLiteral("DTNOVAENTRAF"));
        fw.expectError(c.refusal);
        QChar key = u'1';
        EXPECT_FALSE(act([&] { form->dbgItemAFKeyPress(key); }));
        EXPECT_EQ(it.State(), dsBrowse);
        EXPECT_EQ(it.ChangeCount(), 0);
        EXPECT_TRUE(fw.verifyAllConsumed());
        EXPECT_EQ(serverCalls(QStringLiteral("SetItemAutF")), 0);
        // The server stays the authority, in the same words: an edit written past the
        // screen's check is refused on saving.
        {
            FlagGuard bulk(form->boSemValidacao);
            it.Edit();
            it.FieldByName(u"DSJUSTITMAF").setAsString(QStringLiteral("Por fora"));
            it.Post();
        }
        fw.expect(
            PromptKind::Message, [&](const Prompt& p) { return p.text.contains(c.refusal); },
            QStringLiteral("the server's refusal"));
        EXPECT_FALSE(act([&] { form->SetItemAutF(false); }));
        EXPECT_TRUE(fw.verifyAllConsumed());
        EXPECT_EQ(serverCalls(QStringLiteral("SetItemAutF")), 1);
        return;
    }
    // Allowed here, and the server agrees: the edit is saved.
    const QString produto = it.FieldByName(u"CDPRODUTO").AsString();
    ASSERT_TRUE(act([&] { form->sbtAlterarClick(); }));
    EXPECT_EQ(it.State(), dsEdit);
    it.FieldByName(u"DSJUSTITMAF").setText(QStringLiteral("Pedido do gerente"));
    fw.expectAsk(QStringLiteral("Deseja enviar e-mail para o operador responsável pela AF."), mrNo);
    ASSERT_TRUE(act([&] { form->sbtConfirmarClick(); }));
    EXPECT_TRUE(fw.verifyAllConsumed());
    EXPECT_EQ(serverCalls(QStringLiteral("SetItemAutF")), 1);
    EXPECT_EQ(
        scalar(QStringLiteral(
                   "SELECT DSJUSTITMAF FROM ITEMAUTF WHERE NRAUTOFORN = '%1' AND CDPRODUTO = '%2'")
                   .arg(kAF, produto))
            .toString(),
        QStringLiteral("Pedido do gerente"));
}

const QString kToCOMP03 =
    QStringLiteral("UPDATE AUTFORN SET CDOPERADOR = 'COMP03' WHERE NRAUTOFORN = '%1'").arg(kAF);

INSTANTIATE_TEST_SUITE_P(
    Cases, EditScope,
    ::testing::Values(
        ScopeCase{"TheOperatorsOwnAF", {}, {}},
        ScopeCase{"AnotherBuyersAF",
                  {kToCOMP03},
                  QStringLiteral("A AF %1 é do comprador COMP03; o operador COMP01 não pode "
                                 "alterá-la.")
                      .arg(kAF)},
        ScopeCase{"ABuyerTheOperatorManages",
                  {kToCOMP03, QStringLiteral("INSERT INTO GERECOMP (CDOPERCOMP, CDOPERGERE) "
                                             "VALUES ('COMP03', 'COMP01')")},
                  {}},
        ScopeCase{"WithoutTheRightAPAF",
                  {QStringLiteral("DELETE FROM OPERGRUPOP WHERE CDOPERADOR = 'COMP01'")},
                  QStringLiteral("Operador sem direito de alterar AF (APAF).")}),
    [](const auto& info) { return std::string(info.param.name); });

class EditScopeOfAnotherBuyer : public EditFaults {
  protected:
    QStringList extraSql() override { return {kToCOMP03}; }
};

TEST_F(EditScopeOfAnotherBuyer, NeitherTheJustificationPickNorTheConfirmWritesAnything) {
    openAF();
    ClientDataSet& it = items();
    const QString before = it.FieldByName(u"DSJUSTITMAF").AsString();
    const QString refusal =
        QStringLiteral("A AF %1 é do comprador COMP03; o operador COMP01 não pode alterá-la.")
            .arg(kAF);
    // The pick is refused before its list is offered.
    selectItemColumn(QStringLiteral("DSJUSTITMAF"));
    fw.expectError(refusal);
    EXPECT_FALSE(act([&] { form->dbgItemAFEditButtonClick(); }));
    EXPECT_EQ(it.State(), dsBrowse);
    EXPECT_EQ(it.FieldByName(u"DSJUSTITMAF").AsString(), before);
    // The confirm command refuses before the date spread or any server call.
    fw.expectError(refusal);
    EXPECT_FALSE(act([&] { form->sbtConfirmarClick(); }));
    EXPECT_TRUE(fw.verifyAllConsumed());
    EXPECT_EQ(serverCalls(QStringLiteral("VerificaIncons")), 0);
    EXPECT_EQ(serverCalls(QStringLiteral("SetItemAutF")), 0);
}

// --- an AF its supplier confirmed ---------------------------------------------------------------

class ConfirmedBySupplier : public EditFaults {
  protected:
    QStringList extraSql() override {
        return {
            QStringLiteral("UPDATE AUTFORN SET IDCONFFORN = 'S' WHERE NRAUTOFORN = '%1'").arg(kAF),
            QStringLiteral("UPDATE FORNECEDOR SET IDPERALTAFCONF = 'N', USR_INTEGRAMESAP = 'N' "
                           "WHERE CDFORNECED = (SELECT CDFORNECED FROM AUTFORN WHERE "
                           "NRAUTOFORN = '%1')")
                .arg(kAF)};
    }
};

TEST_F(ConfirmedBySupplier, TheEditIsRefusedOnPostingAndTheServerRefusesItsSavingToo) {
    const QString refusal = QStringLiteral(
        "Operação bloqueada! O atendimento da AF posicionada já foi confirmado pelo fornecedor. A "
        "AF não pode ser alterada.");
    openAF();
    ClientDataSet& it = items();
    // The supplier confirmation rule belongs to the post: the edit opens, the post refuses.
    ASSERT_TRUE(act([&] { form->sbtAlterarClick(); }));
    it.FieldByName(u"DSJUSTITMAF").setText(QStringLiteral("Depois da confirmação"));
    fw.expectError(refusal);
    EXPECT_FALSE(act([&] { it.Post(); }));
    EXPECT_TRUE(fw.verifyAllConsumed());
    it.Cancel();
    // A delta written past that rule is refused by the server, with nothing saved.
    {
        FlagGuard bulk(form->boSemValidacao);
        it.Edit();
        it.FieldByName(u"DSJUSTITMAF").setAsString(QStringLiteral("Por fora"));
        it.Post();
    }
    fw.expect(
        PromptKind::Message, [&](const Prompt& p) { return p.text.contains(refusal); },
        QStringLiteral("the server's refusal"));
    EXPECT_FALSE(act([&] { form->SetItemAutF(false); }));
    EXPECT_TRUE(fw.verifyAllConsumed());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ITEMAUTF WHERE NRAUTOFORN = '%1' AND "
                                    "DSJUSTITMAF = 'Por fora'")
                         .arg(kAF))
                  .toInt(),
              0);
}

// --- the date spread ---------------------------------------------------------------------------

class SpreadFaults : public EditFaults {
  protected:
    QStringList extraSql() override {
        return {QStringLiteral("UPDATE FORNECEDOR SET IDGERAFDTENT = 'S' WHERE CDFORNECED = "
                               "(SELECT CDFORNECED FROM AUTFORN WHERE NRAUTOFORN = '%1')")
                    .arg(kAF)};
    }
};

TEST_F(SpreadFaults, ADateSpreadWithoutAJustificationKeepsTheItemsOwn) {
    openAF();
    ClientDataSet& it = items();
    gotoRow(0);
    const QString first = it.FieldByName(u"CDPRODUTO").AsString();
    const QDate nova = itemDate(2).addDays(7);
    gotoRow(0);
    ASSERT_TRUE(act([&] { form->sbtAlterarClick(); }));
    it.FieldByName(u"DTNOVAENTRAF").setText(nova.toString(QStringLiteral("dd/MM/yyyy")));
    it.FieldByName(u"DSJUSTITMAF").setText(QString());
    fw.expectAsk(QStringLiteral("Devido ao parâmetro do fornecedor \"Gerar AF por Data de "
                                "Entrega\" as datas de entregas dos demais itens serão "
                                "alteradas. Deseja continuar?"),
                 mrYes);
    fw.expectAsk(QStringLiteral("Deseja enviar e-mail para o operador responsável pela AF."), mrNo);
    ASSERT_TRUE(act([&] { form->sbtConfirmarClick(); }));
    EXPECT_TRUE(fw.verifyAllConsumed());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ITEMAUTF WHERE NRAUTOFORN = '%1' AND "
                                    "DSJUSTITMAF = 'Ajuste' AND CDPRODUTO <> '%2'")
                         .arg(kAF, first))
                  .toInt(),
              2)
        << "the other items keep their justification";
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ITEMAUTF WHERE NRAUTOFORN = '%1' AND "
                                    "DTNOVAENTRAF IS NOT NULL")
                         .arg(kAF))
                  .toInt(),
              3)
        << "the date is spread all the same";
}

// --- cancel and the decisions -----------------------------------------------------------------

TEST_F(EditFaults, CancellingAnEditKeepsTheApproveAndRejectMarks) {
    openAF();
    mark(0, QStringLiteral("IDMARCADO2"));
    mark(1, QStringLiteral("IDMARCADO3"), QStringLiteral("Preço alto"));
    ASSERT_EQ(itemField(0, "IDMARCADO2"), QStringLiteral("S"));
    ASSERT_EQ(itemField(1, "IDMARCADO3"), QStringLiteral("S"));
    const QString produto2 = itemField(2, "CDPRODUTO");
    // An unrelated edit of the third item, then cancelled.
    ASSERT_TRUE(act([&] { form->sbtAlterarClick(); }));
    items().FieldByName(u"DSJUSTITMAF").setText(QStringLiteral("Vou desistir"));
    ASSERT_TRUE(act([&] { items().Post(); }));
    fw.expect(
        PromptKind::Ask, [](const Prompt&) { return true; }, QStringLiteral("cancel question"),
        answer(mrYes));
    const int listCalls = serverCalls(QStringLiteral("GetAprovaAF"));
    ASSERT_TRUE(act([&] { form->sbtCancelarClick(); }));
    EXPECT_TRUE(fw.verifyAllConsumed());
    EXPECT_EQ(serverCalls(QStringLiteral("GetAprovaAF")), listCalls + 1) << "re-checked";

    // The edit is gone ...
    ASSERT_EQ(form->cdsAprova.FieldByName(u"NRAUTOFORN").AsString(), kAF);
    ASSERT_TRUE(items().Locate(QStringLiteral("CDPRODUTO"), produto2));
    EXPECT_EQ(items().FieldByName(u"DSJUSTITMAF").AsString(), QStringLiteral("Ajuste"));
    // ... the decisions are not: on the items, in the mark tables and on the AF.
    EXPECT_EQ(itemField(0, "IDMARCADO2"), QStringLiteral("S"));
    EXPECT_EQ(itemField(1, "IDMARCADO3"), QStringLiteral("S"));
    EXPECT_EQ(itemField(1, "DSJUSTITMAFRPV"), QStringLiteral("Preço alto"));
    EXPECT_EQ(itemField(2, "IDMARCADO2"), QStringLiteral("N"));
    EXPECT_EQ(rows(form->cdsAuxItAprovaGeral), 1);
    EXPECT_EQ(rows(form->cdsAuxItAprovaGeral1), 1);
    EXPECT_EQ(form->cdsAprova.FieldByName(u"IDMARCADO").AsString(), QStringLiteral("S"));
    EXPECT_TRUE(form->mnuAprovar->isEnabled()) << "the decisions can still be confirmed";
    EXPECT_EQ(form->PendingWork(), kMarcados);
}

TEST_F(EditFaults, CancellingOnTheAFPageKeepsTheMarksOfAnotherAF) {
    openAF();
    mark(0, QStringLiteral("IDMARCADO2"));
    // Another AF becomes current; the marked one is left (marks stay outside mode 3).
    form->pgcPadrao->setCurrentWidget(form->tshPadrao);
    ASSERT_TRUE(form->cdsAprova.Locate(QStringLiteral("NRAUTOFORN"), QStringLiteral("0000100001")));
    fw.expect(
        PromptKind::Ask, [](const Prompt&) { return true; }, QStringLiteral("cancel question"),
        answer(mrYes));
    ASSERT_TRUE(act([&] { form->sbtCancelarClick(); }));
    EXPECT_EQ(rows(form->cdsAuxItAprovaGeral), 1);
    ASSERT_TRUE(form->cdsAprova.Locate(QStringLiteral("NRAUTOFORN"), kAF));
    EXPECT_EQ(form->cdsAprova.FieldByName(u"IDMARCADO").AsString(), QStringLiteral("S"));
    EXPECT_EQ(itemField(0, "IDMARCADO2"), QStringLiteral("S"));
}

// --- the close question -----------------------------------------------------------------------

TEST_F(EditFaults, TheCloseQuestionNamesWhatIsPending) {
    openAF();
    EXPECT_EQ(form->PendingWork(), QString());
    mark(0, QStringLiteral("IDMARCADO2"));
    mark(1, QStringLiteral("IDMARCADO3"), QStringLiteral("Preço alto"));
    EXPECT_EQ(form->PendingWork(), kMarcados) << "marks alone are no item changes";
    gotoRow(2);
    ASSERT_TRUE(act([&] { form->sbtAlterarClick(); }));
    EXPECT_EQ(form->PendingWork(), kAlteracoes + QStringLiteral(" e ") + kMarcados)
        << "an edit under way";
    items().FieldByName(u"DSJUSTITMAF").setText(QStringLiteral("Outra"));
    ASSERT_TRUE(act([&] { items().Post(); }));
    EXPECT_EQ(form->PendingWork(), kAlteracoes + QStringLiteral(" e ") + kMarcados);
    // Withdrawn marks leave only the edit.
    mark(0, QStringLiteral("IDMARCADO2"));
    mark(1, QStringLiteral("IDMARCADO3"));
    EXPECT_EQ(form->PendingWork(), kAlteracoes);
}

}  // namespace
}  // namespace af::test
