// The screen's e-mail routines against the demo server: the error display, mode 3, the
// workstation's mail client, and the managers' diagnostic of an approval.
#include "tests/integration/confirm/ConfirmFixture.h"

#include "platform/framework/HostUnits.h"

#include <QJsonArray>
#include <QJsonObject>

namespace af::test {
namespace {

// Runs the form's e-mail routines against a demo server, with the user's side scripted. A test
// queues on fw the prompts and mails it expects, runs the routine inside act, then compares what
// reached the SMTP sink, the mail client, the server calls or the database. The expectations are
// queued before the call because the prompts come up while the routine runs. Two further fixtures
// use prepareSql to change the demo data that the routines read. The diagnostic tests also fill
// the form's mark tables and counters themselves, in place of the marking handlers.
class Email : public ConfirmTest {};

TEST_F(Email, ErrorsAreShownWithTheirTextsFilled) {
    struct Case {
        // erro is the key passed in and nome the name to fill in. Branch and operator texts are
        // filled without it, so their rows leave nome empty.
        QString erro, nome, texto;
    };
    // The supplier and OPERENVIO texts take their name from nome, while the branch and login
    // operator texts take code and name from the session. The x before the last key shows that the
    // prefix counts even when it is not at the start of the text: otherwise the key would be
    // displayed like the free text above it.
    const Case cases[] = {
        {QStringLiteral("ERRO_DADOS_FILIAL_SMTP"),
         {},
         QStringLiteral("E-mail não enviado. Servidor SMTP não cadastrado para a filial 0001 - "
                        "Matriz São Paulo.")},
        {QStringLiteral("ERRO_DADOS_FILIAL_LOGIN"),
         {},
         QStringLiteral("E-mail não enviado. Login SMTP não cadastrado para a filial 0001 - Matriz "
                        "São Paulo.")},
        {QStringLiteral("ERRO_DADOS_FILIAL_SENHA"),
         {},
         QStringLiteral("E-mail não enviado. Senha SMTP não cadastrada para a filial 0001 - Matriz "
                        "São Paulo.")},
        {QStringLiteral("ERRO_DADOS_OPERADOR_LOGIN"),
         {},
         QStringLiteral(
             "E-mail não enviado. E-mail do operador COMP01 - Ana Souza não cadastrado.")},
        {QStringLiteral("ERRO_DADOS_OPERADOR_SENHA"),
         {},
         QStringLiteral(
             "E-mail não enviado. Senha do operador COMP01 - Ana Souza não cadastrada.")},
        {QStringLiteral("ERRO_DADOS_FORNECEDOR"), QStringLiteral("Alfa"),
         QStringLiteral("E-mail não enviado. E-mail do fornecedor Alfa não cadastrado.")},
        {QStringLiteral("ERRO_DADOS_OPERENVIO"), QStringLiteral("Marcos Prado"),
         QStringLiteral("E-mail não enviado. E-mail do operador Marcos Prado não cadastrado.")},
        {QStringLiteral("Erro_From_Empty"),
         {},
         QStringLiteral("E-mail do remetente vazio. Por favor, entre em contato com a Orvalis.")},
        {QStringLiteral("Erro_To_Empty"),
         {},
         QStringLiteral(
             "E-mail do destinatário vazio. Por favor, entre em contato com a Orvalis.")},
        {QStringLiteral("Erro_Subject_Empty"),
         {},
         QStringLiteral("Assunto do e-mail vazio. Por favor, entre em contato com a Orvalis.")},
        {QStringLiteral("zip_error"),
         {},
         QStringLiteral("E-mail não enviado. Erro ao compactar o arquivo.")},
        // A free text from the server as it is; a prefix without a key: an empty warning.
        {QStringLiteral("E-mail não enviado. Falha no servidor SMTP 127.0.0.1:1: x"),
         {},
         QStringLiteral("E-mail não enviado. Falha no servidor SMTP 127.0.0.1:1: x")},
        {QStringLiteral("xERRO_DADOS_FILIAL_OUTRO"), {}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.erro.toStdString());
        fw.expectMessage(MsgKind::Warning, c.texto);
        ASSERT_TRUE(act([&] { form->CriaMensagemEmail(c.erro, c.nome); }));
    }
    // An empty error must show no prompt, even when a name comes with it. The count is taken after
    // the table has run, so only this last call can change it.
    const size_t shown = fw.prompts().size();
    ASSERT_TRUE(act([&] { form->CriaMensagemEmail(QString(), QStringLiteral("x")); }));
    EXPECT_EQ(fw.prompts().size(), shown);
}

// Takes the route through the workstation's mail client. One run meets three outcomes, and a
// refusal by the client must not keep the remaining operators from getting their mail.
TEST_F(Email, TheWorkstationsMailClientGetsTheServersRecipientAndItsErrorsAreShown) {
    openAF();
    fw.expectAsk(QStringLiteral("Deseja enviar e-mail para o operador responsável pela AF."),
                 mrYes);
    // The second button chooses the workstation's mail client; the tests that send by SMTP answer
    // with mrButton1.
    fw.expectCaptioned(QStringLiteral("Deseja utilizar SMTP para envio de e-mail."), mrButton2);
    QStringList to;
    QString subject;
    // Three operators: handed over, refused with a known code, refused with an unknown one.
    const int codes[] = {mapiSuccess, mapiUnknownRecipient, 99};
    QStringList errors;
    for (int code : codes) {
        // code is captured by value because the handler runs later, inside act, when the loop
        // variable is gone. The other locals are captured by reference and are still alive at that
        // point.
        fw.expectMail([&, code](const MailMessage& m) {
            to << m.to;
            subject = m.subject;
            // The dialog is the only option set on the message.
            EXPECT_EQ(m.options, Stutmapi::mapiOptions({moDialog}));
            return code;
        });
        // Only a refused mail is followed by an error prompt, so three mails give two prompts.
        if (code != mapiSuccess)
            fw.expect(
                PromptKind::Message,
                [&](const Prompt& p) {
                    // The text is kept for the checks below; the handler itself accepts the prompt
                    // by its kind alone.
                    errors << p.text;
                    return p.msgKind == MsgKind::Error;
                },
                QStringLiteral("mail client error"));
    }
    ASSERT_TRUE(act([&] { form->Envia_Email_Geral(); }));
    // Sorting keeps the test independent of the order in which the operators are served.
    to.sort();
    EXPECT_EQ(to, (QStringList{QStringLiteral("Ana Souza<comp01@demo.invalid>"),
                               QStringLiteral("Marcos Prado<ger01@demo.invalid>"),
                               QStringLiteral("Paula Reis<ger02@demo.invalid>")}));
    // Each handler overwrites subject, so this compares the subject of the last mail.
    EXPECT_EQ(subject,
              QStringLiteral("Aprovação de Alteração da AF: 0000100007 - 0001 - Matriz São Paulo"));
    // This has to be an ASSERT, because the checks below index both entries.
    ASSERT_EQ(errors.size(), 2);
    // A known code puts its own text between the quotes at the end of the message.
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral(
        ".\"A recipient did not appear in the address list; no message was sent.\"")))
        << errors[0].toStdString();
    EXPECT_TRUE(
        errors[0].startsWith(QStringLiteral("Não foi possível enviar e-mail para o fornecedor ")));
    // 99 has no text of its own, so the message ends in a pair of quotes with nothing between
    // them.
    EXPECT_TRUE(errors[1].endsWith(QStringLiteral(".\"\""))) << errors[1].toStdString();
    // The mail client route must leave the SMTP sink untouched.
    EXPECT_EQ(sink.count(), 0);
}

// A refusal by the server stops the routine at the first operator, unlike a refusal by the mail
// client, after which it goes on to the next one.
TEST_F(Email, AFailedServerCallEndsTheRun) {
    openAF();
    fw.expectAsk(QStringLiteral("Deseja enviar e-mail para o operador responsável pela AF."),
                 mrYes);
    fw.expectCaptioned(QStringLiteral("Deseja utilizar SMTP para envio de e-mail."), mrButton1);
    // The session's branch is not the one the screen sends: the server refuses the first call.
    fw.loginData().filiProc = QStringLiteral("0002");
    // Only one word of the refusal is matched, so the server may change the rest of its wording
    // without breaking this test.
    fw.expect(
        PromptKind::Message,
        [](const Prompt& p) { return p.text.contains(QStringLiteral("sessão")); },
        QStringLiteral("server refusal"));
    // act returns false here because the routine did not run to its end.
    EXPECT_FALSE(act([&] { form->Envia_Email_Geral(); }));
    // One call shows that the routine neither tried again nor went on to the next operator.
    EXPECT_EQ(serverCalls(QStringLiteral("EnviaEmailOperSMTP")), 1);
    EXPECT_EQ(sink.count(), 0);
}

// Mode 3 asks nothing and sends by SMTP.
class EmailMode3 : public ConfirmTest {
    // There is no WHERE clause, so every row of PARAMGERAL gets the mode.
    QStringList prepareSql() override {
        return {QStringLiteral("UPDATE PARAMGERAL SET IDSISDOS = '3'")};
    }
};

// No prompt is queued here. The three mails match the three operators that the mail client test
// reaches.
TEST_F(EmailMode3, NoQuestionAndEveryMessageBySmtp) {
    openAF();
    ASSERT_TRUE(act([&] { form->Envia_Email_Geral(); }));
    EXPECT_EQ(sink.count(), 3);
}

// The managers' diagnostic: three items with pending changes, two approved, one rejected.
class EmailGestor : public ConfirmTest {
    // The order of the statements matters. The first sets the quantity of the lowest product code
    // to zero; the second then picks the items whose new quantity is still NULL and gives them a
    // new delivery date. Run the other way round, the first item would carry both changes. The new
    // date equals the planned one, so the diagnostic shows the same date twice.
    QStringList prepareSql() override {
        return {
            QStringLiteral(
                "UPDATE ITEMAUTF SET QTNOVAPROGAF = 0, DSJUSTITMAF = 'Sem estoque' WHERE "
                "NRAUTOFORN = '%1'"
                " AND CDPRODUTO = (SELECT MIN(CDPRODUTO) FROM ITEMAUTF WHERE NRAUTOFORN = '%1')")
                .arg(kAF),
            QStringLiteral("UPDATE ITEMAUTF SET DTNOVAENTRAF = DTPROGITMAF WHERE NRAUTOFORN = '%1' "
                           "AND QTNOVAPROGAF IS NULL")
                .arg(kAF)};
    }
};

TEST_F(EmailGestor, TheDiagnosticListsApprovedAndRejectedItemsToEveryRecipient) {
    openAF();
    // The workstation's numbers, as the host sets them.
    const QLocale before;
    // Brazilian Portuguese writes a decimal comma, which the expected quantities such as 0,000
    // depend on.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // The destructor puts the former default locale back even when an ASSERT leaves the test
    // early, so later tests do not inherit this one.
    struct Restore {
        QLocale l;
        ~Restore() { QLocale::setDefault(l); }
    } restore{before};
    // A fixed clock makes the date and time in the body predictable: 18/12/2026-10:20:30.
    fw.setNow(QDateTime(QDate(2026, 12, 18), QTime(10, 20, 30)));
    ClientDataSet& it = form->cdsItAprovaGeral;
    // Marks as the marking handlers leave them: approved, approved, rejected.
    int row = 0;
    QStringList lines;
    // Fills the mark tables and builds the expected lines in the same pass, so both follow the
    // order of the item table.
    for (it.First(); !it.Eof(); it.Next(), ++row) {
        // Rows 0 and 1 go to the approved table and row 2 to the rejected one.
        ClientDataSet& marks = row < 2 ? form->cdsAuxItAprovaGeral : form->cdsAuxItAprovaGeral1;
        marks.Append();
        // Neither the product name nor the quantities are copied, yet the mail shows them, so the
        // routine has to get those from elsewhere.
        for (const char* f :
             {"DTPROGITMAF", "CDPRODUTO", "CDMARCA", "NRAUTOFORN", "CDFILLANC", "CDFILDEST"})
            marks.FieldByName(QString::fromLatin1(f))
                .setAsVariant(it.FieldByName(QString::fromLatin1(f)).AsVariant());
        if (row == 2)
            marks.FieldByName(u"DSJUSTITMAFRPV").setAsString(QStringLiteral("Prazo inviável"));
        marks.Post();
        const QString d =
            it.FieldByName(u"DTPROGITMAF").AsDateTime().toString(QStringLiteral("dd/MM/yyyy"));
        // Row 0 is the item whose quantity prepareSql set to zero, so it reports a quantity
        // change; the others report a delivery change.
        const QString change =
            row == 0 ? QStringLiteral(", Qtde. Original: %1 alterada para Qtde.: 0,000")
                           .arg(QLocale().toString(it.FieldByName(u"QTORIG").AsFloat(), 'f', 3))
                     : QStringLiteral(", Entrega. Original: %1 alterada para Entrega.: %1").arg(d);
        lines << QStringLiteral(" \r\n") + it.FieldByName(u"CDARVPROD").AsString() +
                     QStringLiteral(" - ") + it.FieldByName(u"NMPRODUTO").AsString() + change;
    }
    form->cdsAprova.Edit();
    form->cdsAprova.FieldByName(u"IDMARCADO").setAsString(QStringLiteral("S"));
    form->cdsAprova.Post();
    // The counters must agree with the marks made above. They also choose the wording: two gives
    // "Itens aprovados", one gives "Item reprovado".
    form->nrItAprovados = 2;
    form->nrItReprovados = 1;
    fw.expectAsk(QStringLiteral("Deseja enviar e-mail para o gestor AF."), mrYes);
    fw.expectCaptioned(QStringLiteral("Deseja utilizar SMTP para envio de e-mail."), mrButton1);
    ASSERT_TRUE(act([&] { form->Envia_Email_Gestor(); }));

    // Everything after the greeting is the same for both recipients. Each item ends with a
    // semicolon, and the rejected one has its reason in brackets before it.
    const QString tail =
        QStringLiteral(
            " \r\nInformamos que o processo de Aprovação/Reprovação da AF 0000100007 foi concluído "
            "dia\r\n18/12/2026-10:20:30 com o seguinte diagnóstico: \r\nItens aprovados:") +
        lines[0] + QStringLiteral(";") + lines[1] + QStringLiteral("; \r\nItem reprovado:") +
        lines[2] + QStringLiteral("(Justificativa: Prazo inviável);");
    const QJsonArray mails = sink.messages();
    ASSERT_EQ(mails.size(), 2);
    // Indexed by address, so the order in which the two mails arrive does not matter.
    QMap<QString, QJsonObject> byAddress;
    for (const QJsonValue& m : mails)
        byAddress.insert(
            m.toObject().value(QStringLiteral("envelope_to")).toArray().at(0).toString(),
            m.toObject());
    // Checks the expected line itself: row 0 must be the item set to zero, and its numbers must
    // have been written with a comma.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(",000 alterada para Qtde.: 0,000")))
        << lines[0].toStdString();
    // The branch row greets with the branch's name, the manager row with the operator's.
    EXPECT_EQ(byAddress.value(QStringLiteral("compras0001@demo.invalid"))
                  .value(QStringLiteral("body"))
                  .toString(),
              QStringLiteral("Gestão Matriz São Paulo,") + tail);
    EXPECT_EQ(byAddress.value(QStringLiteral("ger01@demo.invalid"))
                  .value(QStringLiteral("body"))
                  .toString(),
              QStringLiteral("Gestão Marcos Prado,") + tail);
    EXPECT_EQ(byAddress.value(QStringLiteral("ger01@demo.invalid"))
                  .value(QStringLiteral("subject"))
                  .toString(),
              QStringLiteral("Diagnóstico de Aprovação/Reprovação de AF"));
    // Sending also records the operator on the AF; the test that declines finds this column NULL.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT CDOPERNOTIFAF FROM AUTFORN WHERE NRAUTOFORN = '%1'").arg(kAF))
            .toString(),
        QStringLiteral("COMP01"));
}

TEST_F(EmailGestor, OneApprovedItemAloneEndsTheBodyWithAnEmptyRejectedPart) {
    openAF();
    ClientDataSet& it = form->cdsItAprovaGeral;
    // The last item carries a delivery change, not the zero quantity.
    it.Last();
    ClientDataSet& marks = form->cdsAuxItAprovaGeral;
    marks.Append();
    for (const char* f :
         {"DTPROGITMAF", "CDPRODUTO", "CDMARCA", "NRAUTOFORN", "CDFILLANC", "CDFILDEST"})
        marks.FieldByName(QString::fromLatin1(f))
            .setAsVariant(it.FieldByName(QString::fromLatin1(f)).AsVariant());
    marks.Post();
    form->cdsAprova.Edit();
    form->cdsAprova.FieldByName(u"IDMARCADO").setAsString(QStringLiteral("S"));
    form->cdsAprova.Post();
    form->nrItAprovados = 1;
    fw.expectAsk(QStringLiteral("Deseja enviar e-mail para o gestor AF."), mrYes);
    fw.expectCaptioned(QStringLiteral("Deseja utilizar SMTP para envio de e-mail."), mrButton1);
    ASSERT_TRUE(act([&] { form->Envia_Email_Gestor(); }));
    const QJsonArray mails = sink.messages();
    ASSERT_EQ(mails.size(), 2);
    for (const QJsonValue& m : mails) {
        const QString body = m.toObject().value(QStringLiteral("body")).toString();
        // One item gives the singular heading.
        EXPECT_TRUE(body.contains(QStringLiteral("diagnóstico: \r\nItem aprovado: \r\n")))
            << body.toStdString();
        // The stem matches both the singular and the plural heading, but not the word "Reprovação"
        // in the opening sentence.
        EXPECT_FALSE(body.contains(QStringLiteral("reprovad"))) << body.toStdString();
        // The body ends with the line break that stands where the rejected part would begin.
        EXPECT_TRUE(body.endsWith(QStringLiteral("; \r\n"))) << body.toStdString();
    }
}

// Only the first question is queued, since declining must end the routine before it asks about
// SMTP.
TEST_F(EmailGestor, DecliningSendsNothingAndRecordsNoNotification) {
    openAF();
    form->cdsAprova.Edit();
    form->cdsAprova.FieldByName(u"IDMARCADO").setAsString(QStringLiteral("S"));
    form->cdsAprova.Post();
    form->nrItAprovados = 1;
    fw.expectAsk(QStringLiteral("Deseja enviar e-mail para o gestor AF."), mrNo);
    ASSERT_TRUE(act([&] { form->Envia_Email_Gestor(); }));
    EXPECT_EQ(sink.count(), 0);
    // Both the server call and the column are checked, so the notification is neither requested
    // nor stored.
    EXPECT_EQ(serverCalls(QStringLiteral("SetCdOperadorItmAF")), 0);
    EXPECT_TRUE(
        scalar(QStringLiteral("SELECT CDOPERNOTIFAF FROM AUTFORN WHERE NRAUTOFORN = '%1'").arg(kAF))
            .isNull());
}

}  // namespace
}  // namespace af::test
