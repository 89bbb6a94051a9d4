// Confirm, cancel and re-check of an editing phase on the real screen, against the demo
// server: what is saved (read back from the database and from the reloaded screen), what is
// asked, what is sent, and what a refusal leaves behind.
#include "tests/integration/confirm/ConfirmFixture.h"

#include "platform/packet/Errors.h"

#include <QJsonArray>
#include <QJsonObject>

namespace af::test {
namespace {

Answer answer(int result) {
    Answer a;
    a.result = result;
    return a;
}

class Confirm : public ConfirmTest {
  public:
    QVariant db(const QString& sql) { return scalar(sql); }
};

QString dbDate(Confirm& t, const QString& produto) {
    return sqlDate(t.db(QStringLiteral("SELECT DTNOVAENTRAF FROM ITEMAUTF WHERE NRAUTOFORN = '%1' "
                                       "AND CDPRODUTO = '%2'")
                            .arg(kAF, produto)))
        .toString(Qt::ISODate);
}

TEST_F(Confirm, SavesTheEditNotifiesTheOperatorsAndShowsTheSavedState) {
    openAF();
    ClientDataSet& it = form->cdsItAprovaGeral;
    const QDate nova = itemDate(0).addDays(3);
    const QString produto = it.FieldByName(u"CDPRODUTO").AsString();
    typeDate(nova, QStringLiteral("Atraso do fornecedor"));
    fw.expectAsk(QStringLiteral("Deseja enviar e-mail para o operador responsável pela AF."),
                 mrYes);
    fw.expectCaptioned(QStringLiteral("Deseja utilizar SMTP para envio de e-mail."), mrButton1);
    const int listCalls = serverCalls(QStringLiteral("GetAprovaAF"));
    ASSERT_TRUE(act([&] { form->sbtConfirmarClick(); }));

    // Saved on the server.
    EXPECT_EQ(dbDate(*this, produto), nova.toString(Qt::ISODate));
    EXPECT_EQ(
        db(QStringLiteral(
               "SELECT DSJUSTITMAF FROM ITEMAUTF WHERE NRAUTOFORN = '%1' AND CDPRODUTO = '%2'")
               .arg(kAF, produto))
            .toString(),
        QStringLiteral("Atraso do fornecedor"));
    EXPECT_EQ(serverCalls(QStringLiteral("SetItemAutF")), 1);
    // The list was requested again and the screen stands on the AF with the saved values.
    EXPECT_EQ(serverCalls(QStringLiteral("GetAprovaAF")), listCalls + 1);
    EXPECT_EQ(form->cdsAprova.FieldByName(u"NRAUTOFORN").AsString(), kAF);
    EXPECT_EQ(it.ChangeCount(), 0);
    ASSERT_TRUE(it.Locate(QStringLiteral("CDPRODUTO"), produto));
    EXPECT_EQ(it.FieldByName(u"DTNOVAENTRAF").AsDateTime().date(), nova);
    EXPECT_TRUE(!form->cdsAlterou.Active() || form->cdsAlterou.IsEmpty());

    // One message per operator of the AF, with the texts of the notification.
    const QString nome =
        db(QStringLiteral(
               "SELECT NMRAZSOCFORN FROM FORNECEDOR F JOIN AUTFORN A ON A.CDFORNECED = F.CDFORNECED"
               " WHERE A.NRAUTOFORN = '%1'")
               .arg(kAF))
            .toString();
    const QString entrega =
        sqlDate(
            db(QStringLiteral("SELECT DTPROGENTAF FROM AUTFORN WHERE NRAUTOFORN = '%1'").arg(kAF)))
            .toString(QStringLiteral("dd/MM/yyyy"));
    const QJsonArray mails = sink.messages({QStringLiteral("relay-pw")});
    QMap<QString, QJsonObject> byAddress;
    for (const QJsonValue& m : mails)
        byAddress.insert(
            m.toObject().value(QStringLiteral("envelope_to")).toArray().at(0).toString(),
            m.toObject());
    EXPECT_EQ(byAddress.keys(), (QStringList{QStringLiteral("comp01@demo.invalid"),
                                             QStringLiteral("ger01@demo.invalid"),
                                             QStringLiteral("ger02@demo.invalid")}));
    const QJsonObject toManager = byAddress.value(QStringLiteral("ger01@demo.invalid"));
    EXPECT_EQ(toManager.value(QStringLiteral("subject")).toString(),
              QStringLiteral("Aprovação de Alteração da AF: 0000100007 - 0001 - Matriz São Paulo"));
    EXPECT_EQ(toManager.value(QStringLiteral("body")).toString(),
              QStringLiteral("Marcos Prado,  \r\nAbaixo seguem as informações da autorização de "
                             "fornecimento cuja alteração "
                             "deve ser analisada por você. São elas: \r\nFilial destino 0001 - "
                             "Matriz São Paulo, AF 0000100007, "
                             "data de entrega %1, comprador Ana Souza e fornecedor %2.")
                  .arg(entrega, nome));
    EXPECT_EQ(toManager.value(QStringLiteral("from_addr")).toString(),
              QStringLiteral("comp01@demo.invalid"));
    for (const QJsonValue& m : mails)
        EXPECT_EQ(m.toObject().value(QStringLiteral("forbidden_found")).toArray(), QJsonArray());
}

TEST_F(Confirm, ARefusalOfTheServerKeepsTheEditsAndSendsNothing) {
    openAF();
    ClientDataSet& it = form->cdsItAprovaGeral;
    const QString produto = it.FieldByName(u"CDPRODUTO").AsString();
    typeDate(itemDate(0).addDays(3), QStringLiteral("Minha mudança"));
    // Another operator saves the same item after this screen loaded it.
    execSql({QStringLiteral("UPDATE ITEMAUTF SET DSJUSTITMAF = 'Outro operador' WHERE NRAUTOFORN = "
                            "'%1' AND CDPRODUTO = '%2'")
                 .arg(kAF, produto)});
    fw.expect(
        PromptKind::Message,
        [](const Prompt& p) {
            return p.text.contains(QStringLiteral("alterado por outro operador"));
        },
        QStringLiteral("the server's refusal"));
    EXPECT_FALSE(act([&] { form->sbtConfirmarClick(); }));
    EXPECT_GT(it.ChangeCount(), 0);
    EXPECT_EQ(
        db(QStringLiteral(
               "SELECT DSJUSTITMAF FROM ITEMAUTF WHERE NRAUTOFORN = '%1' AND CDPRODUTO = '%2'")
               .arg(kAF, produto))
            .toString(),
        QStringLiteral("Outro operador"));
    EXPECT_EQ(sink.count(), 0);
}

TEST_F(Confirm, ARuleRefusalWhilePostingStopsBeforeAnythingIsSent) {
    openAF();
    // A new quantity equal to the original is refused by the change rules when the item is posted.
    ClientDataSet& it = form->cdsItAprovaGeral;
    it.Edit();
    it.FieldByName(u"QTNOVAPROGAF").setAsFloat(it.FieldByName(u"QTORIG").AsFloat());
    it.FieldByName(u"DSJUSTITMAF").setAsString(QStringLiteral("Igual"));
    fw.expect(
        PromptKind::Message, [](const Prompt& p) { return p.msgKind == MsgKind::Error; },
        QStringLiteral("a rule's refusal"));
    EXPECT_FALSE(act([&] { form->sbtConfirmarClick(); }));
    EXPECT_EQ(serverCalls(QStringLiteral("SetItemAutF")), 0);
    EXPECT_EQ(serverCalls(QStringLiteral("VerificaIncons")), 0);
    EXPECT_EQ(sink.count(), 0);
}

TEST_F(Confirm, CancelAnsweredNoKeepsTheEditAndYesDropsItAndRechecks) {
    openAF();
    ClientDataSet& it = form->cdsItAprovaGeral;
    const QString produto = it.FieldByName(u"CDPRODUTO").AsString();
    typeDate(itemDate(0).addDays(3), QStringLiteral("Vou desistir"));
    ASSERT_TRUE(act([&] { it.Post(); }));
    const int listCalls = serverCalls(QStringLiteral("GetAprovaAF"));
    fw.expect(
        PromptKind::Ask, [](const Prompt&) { return true; }, QStringLiteral("cancel question"),
        answer(mrNo));
    ASSERT_TRUE(act([&] { form->sbtCancelarClick(); }));
    EXPECT_GT(it.ChangeCount(), 0);
    EXPECT_EQ(serverCalls(QStringLiteral("GetAprovaAF")), listCalls);

    fw.expect(
        PromptKind::Ask, [](const Prompt&) { return true; }, QStringLiteral("cancel question"),
        answer(mrYes));
    ASSERT_TRUE(act([&] { form->sbtCancelarClick(); }));
    EXPECT_EQ(it.ChangeCount(), 0);
    EXPECT_EQ(serverCalls(QStringLiteral("GetAprovaAF")), listCalls + 1);
    EXPECT_EQ(form->cdsAprova.FieldByName(u"NRAUTOFORN").AsString(), kAF);
    ASSERT_TRUE(it.Locate(QStringLiteral("CDPRODUTO"), produto));
    EXPECT_TRUE(it.FieldByName(u"DTNOVAENTRAF").IsNull());
    EXPECT_EQ(dbDate(*this, produto), QString());
    EXPECT_EQ(serverCalls(QStringLiteral("SetItemAutF")), 0);
}

TEST_F(Confirm, RecheckFindsTheAFAgainOnlyOnTheItemsPage) {
    ASSERT_TRUE(form->cdsAprova.Locate(QStringLiteral("NRAUTOFORN"), kAF));
    ASSERT_GT(form->cdsAprova.RecNo(), 1);
    form->pgcPadrao->setCurrentWidget(form->tshPadrao);
    ASSERT_TRUE(act([&] { form->sbtVerificarClick(); }));
    EXPECT_EQ(form->cdsAprova.RecNo(), 1);
    ASSERT_TRUE(form->cdsAprova.Locate(QStringLiteral("NRAUTOFORN"), kAF));
    form->pgcPadrao->setCurrentWidget(form->tshProdutos);
    ASSERT_TRUE(act([&] { form->sbtVerificarClick(); }));
    EXPECT_EQ(form->cdsAprova.FieldByName(u"NRAUTOFORN").AsString(), kAF);
    EXPECT_EQ(form->cdsItAprovaGeral.FieldByName(u"NRAUTOFORN").AsString(), kAF);
}

// The AF's supplier delivers all items of an AF on one date.
class ConfirmByDate : public Confirm {
    QStringList prepareSql() override {
        return {QStringLiteral("UPDATE FORNECEDOR SET IDGERAFDTENT = 'S' WHERE CDFORNECED = "
                               "(SELECT CDFORNECED FROM AUTFORN"
                               " WHERE NRAUTOFORN = '%1')")
                    .arg(kAF)};
    }
};

TEST_F(ConfirmByDate, TheSpreadGivesEveryItemTheDateAndTheJustificationInOneCall) {
    openAF();
    const QDate nova = itemDate(2).addDays(7);
    form->cdsItAprovaGeral.First();
    typeDate(nova, QStringLiteral("Entrega única"));
    fw.expectAsk(QStringLiteral("Devido ao parâmetro do fornecedor \"Gerar AF por Data de "
                                "Entrega\" as datas de entregas dos "
                                "demais itens serão alteradas. Deseja continuar?"),
                 mrYes);
    fw.expectAsk(QStringLiteral("Deseja enviar e-mail para o operador responsável pela AF."), mrNo);
    ASSERT_TRUE(act([&] { form->sbtConfirmarClick(); }));
    EXPECT_EQ(serverCalls(QStringLiteral("SetItemAutF")), 1);
    EXPECT_EQ(db(QStringLiteral("SELECT COUNT(*) FROM ITEMAUTF WHERE NRAUTOFORN = '%1' AND "
                                "DSJUSTITMAF = 'Entrega única'"
                                " AND IDTIPOLANITM = 'M'")
                     .arg(kAF))
                  .toInt(),
              3);
    QStringList dates;
    for (const QString& d : itemValues(QStringLiteral("DTNOVAENTRAF"))) dates << d;
    EXPECT_EQ(dates, QStringList(3, nova.toString(QStringLiteral("dd/MM/yyyy"))));
    EXPECT_FALSE(Cli_cmp07600::boEnter);
    EXPECT_EQ(sink.count(), 0);
}

TEST_F(ConfirmByDate, AnAFWithOneItemIsSavedWithoutTheSpreadQuestion) {
    execSql({QStringLiteral("DELETE FROM ITEMAUTF WHERE NRAUTOFORN = '%1' AND CDPRODUTO <> (SELECT "
                            "MIN(CDPRODUTO) FROM ITEMAUTF"
                            " WHERE NRAUTOFORN = '%1')")
                 .arg(kAF)});
    ASSERT_TRUE(form->cdsAprova.Locate(QStringLiteral("NRAUTOFORN"), kAF));
    form->pgcPadrao->setCurrentWidget(form->tshProdutos);
    ASSERT_EQ(form->cdsItAprovaGeral.RecordCount(), 1);
    const QString produto = form->cdsItAprovaGeral.FieldByName(u"CDPRODUTO").AsString();
    const QDate nova = itemDate(0).addDays(7);
    typeDate(nova, QStringLiteral("Entrega única"));
    // Only the notification is asked.
    fw.expectAsk(QStringLiteral("Deseja enviar e-mail para o operador responsável pela AF."), mrNo);
    ASSERT_TRUE(act([&] { form->sbtConfirmarClick(); }));
    EXPECT_EQ(dbDate(*this, produto), nova.toString(Qt::ISODate));
    // Not spread: the flag of an edited date stays for a later confirm.
    EXPECT_TRUE(Cli_cmp07600::boEnter);
}

TEST_F(ConfirmByDate, DecliningTheSpreadSavesNothingAndRechecks) {
    openAF();
    form->cdsItAprovaGeral.First();
    const QString produto = form->cdsItAprovaGeral.FieldByName(u"CDPRODUTO").AsString();
    typeDate(itemDate(0).addDays(7), QStringLiteral("Entrega única"));
    fw.expectAsk(QStringLiteral("Devido ao parâmetro do fornecedor \"Gerar AF por Data de "
                                "Entrega\" as datas de entregas dos "
                                "demais itens serão alteradas. Deseja continuar?"),
                 mrNo);
    const int listCalls = serverCalls(QStringLiteral("GetAprovaAF"));
    ASSERT_TRUE(act([&] { form->sbtConfirmarClick(); }));
    EXPECT_EQ(serverCalls(QStringLiteral("SetItemAutF")), 0);
    EXPECT_EQ(serverCalls(QStringLiteral("GetAprovaAF")), listCalls + 1);
    EXPECT_EQ(dbDate(*this, produto), QString());
    EXPECT_EQ(sink.count(), 0);
}

}  // namespace
}  // namespace af::test
