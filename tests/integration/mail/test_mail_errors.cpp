// Every error key EnviaEmailOperSMTP produces from the server's data, each from the one
// datum that is missing; the call answers, DSERROR holds the key and nothing is sent.
#include "tests/integration/mail/MailFixture.h"

namespace af::test {
namespace {

// Takes away one datum at a time and checks the key EnviaEmailOperSMTP puts in DSERROR, then
// checks delivery with an operator's own account and over both TLS modes. dadosEmail() turns each
// reply into named texts, and the sinks tell what was really delivered. The first two tests work
// on the suite's server and branch 0001, so they put the branch's settings back before judging the
// reply; the TLS test starts a server and a sink for each mode. The first test needs COMP01 to
// have no mail password, and the second stores one, so their order matters.
class MailErrors : public MailSuite<MailErrors> {};

TEST_F(MailErrors, EachMissingDatumGivesItsKey) {
    // The defaults describe a complete SMTP call from COMP01 to GER01. Cases are filled by
    // position, so one that changes a late field must repeat the earlier ones: the blank subject
    // case spells out both operators first.
    struct Case {
        const char* key;
        QStringList setup;  // statements run before the call
        QStringList undo;   // and after it
        QString operador = QStringLiteral("COMP01");
        QString code = QStringLiteral("GER01");
        QString subject = QStringLiteral("Assunto");
        bool send = true;
    };
    // The branch password is kept only in encrypted form, so the stored text is copied before a
    // case deletes the row, and the undo inserts that same text again.
    const QString sealed =
        db()
            .scalar(QStringLiteral(
                "SELECT DSSENHACIFRADA FROM MAILSENHA WHERE IDTIPO = 'F' AND CDCHAVE = '0001'"))
            .toString();
    // Without this check an empty text would be written back as the secret, and the later cases
    // would run without a relay password.
    ASSERT_FALSE(sealed.isEmpty());
    const QString restoreSecret =
        QStringLiteral(
            "INSERT INTO MAILSENHA (IDTIPO, CDCHAVE, DSSENHACIFRADA) VALUES ('F', '0001', '%1')")
            .arg(sealed);
    // The cases run in sequence on one database, so each undo must restore exactly what its setup
    // removed; a leftover gap could give the next case the wrong key. Missing means NULL for the
    // host, an empty text for the login and two blanks for the subject. The last two cases set
    // send to false: a recipient without an address is still an error, while a branch without a
    // host gives an empty key.
    const Case cases[] = {
        {"ERRO_DADOS_FILIAL_SMTP",
         {QStringLiteral("UPDATE FILIAL SET DSSMTPFILIAL = NULL WHERE CDFILIAL = '0001'")},
         {QStringLiteral("UPDATE FILIAL SET DSSMTPFILIAL = '127.0.0.1' WHERE CDFILIAL = '0001'")}},
        {"ERRO_DADOS_FILIAL_LOGIN",
         {QStringLiteral("UPDATE FILIAL SET DSLOGINSMTP = '' WHERE CDFILIAL = '0001'")},
         {QStringLiteral("UPDATE FILIAL SET DSLOGINSMTP = '%1' WHERE CDFILIAL = '0001'")
              .arg(kRelayUser)}},
        {"ERRO_DADOS_FILIAL_SENHA",
         {QStringLiteral("DELETE FROM MAILSENHA WHERE IDTIPO = 'F' AND CDCHAVE = '0001'")},
         {restoreSecret}},
        {"ERRO_DADOS_OPERADOR_LOGIN",
         {QStringLiteral("UPDATE OPERADOR SET DSEMAILOPER = NULL WHERE CDOPERADOR = 'COMP01'")},
         {QStringLiteral("UPDATE OPERADOR SET DSEMAILOPER = 'comp01@teste.invalid' WHERE "
                         "CDOPERADOR = 'COMP01'")}},
        // A branch that authenticates as the sending operator, who has no mail password.
        {"ERRO_DADOS_OPERADOR_SENHA",
         {QStringLiteral("UPDATE FILIAL SET IDAUTOPERSMTP = 'S' WHERE CDFILIAL = '0001'")},
         {QStringLiteral("UPDATE FILIAL SET IDAUTOPERSMTP = 'N' WHERE CDFILIAL = '0001'")}},
        {"ERRO_DADOS_OPERENVIO",
         {QStringLiteral("UPDATE OPERADOR SET DSEMAILOPER = NULL WHERE CDOPERADOR = 'GER01'")},
         {QStringLiteral("UPDATE OPERADOR SET DSEMAILOPER = 'ger01@teste.invalid' WHERE CDOPERADOR "
                         "= 'GER01'")}},
        {"ERRO_DADOS_OPERENVIO", {}, {}, QStringLiteral("COMP01"), QStringLiteral("NINGUEM")},
        {"Erro_From_Empty", {}, {}, QString()},
        {"Erro_To_Empty", {}, {}, QStringLiteral("COMP01"), QString()},
        {"Erro_Subject_Empty",
         {},
         {},
         QStringLiteral("COMP01"),
         QStringLiteral("GER01"),
         QStringLiteral("  ")},
        // The workstation's mail client needs only the recipient.
        {"ERRO_DADOS_OPERENVIO",
         {QStringLiteral("UPDATE OPERADOR SET DSEMAILOPER = NULL WHERE CDOPERADOR = 'GER01'")},
         {QStringLiteral(
             "UPDATE OPERADOR SET DSEMAILOPER = 'ger01@teste.invalid' WHERE CDOPERADOR = 'GER01'")},
         QStringLiteral("COMP01"),
         QStringLiteral("GER01"),
         QStringLiteral("Assunto"),
         false},
        {"",
         {QStringLiteral("UPDATE FILIAL SET DSSMTPFILIAL = NULL WHERE CDFILIAL = '0001'")},
         {QStringLiteral("UPDATE FILIAL SET DSSMTPFILIAL = '127.0.0.1' WHERE CDFILIAL = '0001'")},
         QStringLiteral("COMP01"),
         QStringLiteral("GER01"),
         QStringLiteral("Assunto"),
         false},
    };
    // The sink serves the whole suite, so the check at the end compares with this count and not
    // with zero.
    const int before = sink_->count();
    for (const Case& c : cases) {
        // ERRO_DADOS_OPERENVIO occurs in both modes, so the suffix shows which kind of case
        // failed.
        SCOPED_TRACE(std::string(c.key) + (c.send ? " (SMTP)" : " (workstation)"));
        for (const QString& sql : c.setup) db().exec(sql);
        const CallReply r =
            call(QStringLiteral("EnviaEmailOperSMTP"),
                 {c.operador, QStringLiteral("0001"), QStringLiteral("0001"), ref(c.code),
                  ref(QString()), ref(c.subject), ref(QStringLiteral("Corpo")), c.send});
        // The undo runs before the ASSERT because a failed ASSERT leaves the test at once, and the
        // tests that follow would find the branch or operator still incomplete.
        for (const QString& sql : c.undo) db().exec(sql);
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        const auto row = dadosEmail(r);
        // Qt treats null and empty strings as equal, so the empty key of the last case matches
        // either form of DSERROR.
        EXPECT_EQ(row.value(QStringLiteral("DSERROR")), QString::fromLatin1(c.key));
        // The reply goes to the client, so it must not carry the relay's login or password, even
        // in cases where the branch has both, such as the blank subject.
        EXPECT_EQ(row.value(QStringLiteral("DSSENHA")), QString());
        EXPECT_EQ(row.value(QStringLiteral("DSLOGIN")), QString());
    }
    EXPECT_EQ(sink_->count(), before);
}

TEST_F(MailErrors, AnOperatorsOwnMailAccountAuthenticatesWhenTheBranchSaysSo) {
    // This sink is given COMP01's address and mailbox password instead of the relay account, so a
    // delivery here shows which credentials the server used.
    SmtpSink own({QStringLiteral("comp01@teste.invalid"), QStringLiteral("caixa-do-comp01"),
                  SmtpSink::Tls::None});
    ASSERT_TRUE(own.start()) << own.error().toStdString();
    // runAdmin() returns an empty text on success and the error output otherwise, so comparing
    // with QString() also prints the reason for a failure.
    ASSERT_EQ(runAdmin(server_->process(), keyFile(),
                       {QStringLiteral("--set-operator-mail-password"), QStringLiteral("COMP01")},
                       QStringLiteral("caixa-do-comp01")),
              QString());
    ASSERT_EQ(runAdmin(server_->process(), keyFile(),
                       {QStringLiteral("--set-smtp"), QStringLiteral("0001"),
                        QStringLiteral("--smtp-auth"), QStringLiteral("operator"),
                        QStringLiteral("--smtp-port"), QString::number(own.port())}),
              QString());
    const CallReply r = call(QStringLiteral("EnviaEmailOperSMTP"),
                             {QStringLiteral("COMP01"), QStringLiteral("0001"),
                              QStringLiteral("0001"), ref(QStringLiteral("GER01")), ref(QString()),
                              ref(QStringLiteral("Assunto")), ref(QStringLiteral("Corpo")), true});
    // The branch goes back to its own account and the suite's sink before the reply is checked.
    // Otherwise a failed check would leave it pointing at a sink that ends with this test.
    ASSERT_EQ(runAdmin(server_->process(), keyFile(),
                       {QStringLiteral("--set-smtp"), QStringLiteral("0001"),
                        QStringLiteral("--smtp-auth"), QStringLiteral("branch"),
                        QStringLiteral("--smtp-port"), QString::number(sink_->port())}),
              QString());
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(dadosEmail(r).value(QStringLiteral("DSERROR")), QString());
    // The password is handed over as a text to look for in the mail; forbidden_found must then
    // come back empty.
    const QJsonArray mails = own.messages({QStringLiteral("caixa-do-comp01")});
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].toObject().value(QStringLiteral("login")).toString(),
              QStringLiteral("comp01@teste.invalid"));
    EXPECT_EQ(mails[0].toObject().value(QStringLiteral("forbidden_found")).toArray(), QJsonArray());
}

TEST_F(MailErrors, TlsSinksAreReachedOverStartTlsAndImplicitTls) {
    for (SmtpSink::Tls tls : {SmtpSink::Tls::StartTls, SmtpSink::Tls::Implicit}) {
        const bool start = tls == SmtpSink::Tls::StartTls;
        SCOPED_TRACE(start ? "STARTTLS" : "implicit TLS");
        // The sink has to start before the server, which needs its certificate file at startup and
        // its port in the relay settings.
        SmtpSink secure({kRelayUser, kRelayPassword, tls});
        ASSERT_TRUE(secure.start()) << secure.error().toStdString();
        // A server of its own that trusts the sink's certificate.
        MethodsServer srv;
        ASSERT_TRUE(srv.start({QStringLiteral("--key-file"), keyFile(), QStringLiteral("--smtp-ca"),
                               secure.certificateFile()}))
            << srv.error().toStdString();
        // This repeats the fixture's relay setup on the new server and adds the TLS mode, which
        // must match the sink's: starttls for StartTls, implicit for Implicit.
        ASSERT_EQ(runAdmin(srv.process(), keyFile(),
                           {QStringLiteral("--set-smtp"), QStringLiteral("0001"),
                            QStringLiteral("--smtp-host"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("--smtp-port"), QString::number(secure.port()),
                            QStringLiteral("--smtp-tls"),
                            start ? QStringLiteral("starttls") : QStringLiteral("implicit"),
                            QStringLiteral("--smtp-login"), kRelayUser,
                            QStringLiteral("--smtp-password-stdin")},
                           kRelayPassword),
                  QString());
        // The call goes through srv because the inherited call() would reach the suite's server,
        // which was not started with this certificate.
        const CallReply r =
            srv.call(QStringLiteral("EnviaEmailOperSMTP"),
                     {QStringLiteral("COMP01"), QStringLiteral("0001"), QStringLiteral("0001"),
                      ref(QStringLiteral("GER01")), ref(QString()),
                      ref(QStringLiteral("Assunto TLS")), ref(QStringLiteral("Corpo")), true});
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        EXPECT_EQ(dadosEmail(r).value(QStringLiteral("DSERROR")), QString());
        const QJsonArray mails = secure.messages();
        // Each pass has a new sink, so exactly one mail is expected; stopping here also protects
        // the access to mails[0].
        ASSERT_EQ(mails.size(), 1);
        EXPECT_EQ(mails[0].toObject().value(QStringLiteral("subject")).toString(),
                  QStringLiteral("Assunto TLS"));
    }
}

}  // namespace
}  // namespace af::test
