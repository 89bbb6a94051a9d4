// EnviaEmailOperSMTP sending through a real SMTP sink; the messages read back with Python's
// email package: recipients, subject and body to the character, encodings, no credential.
#include "tests/integration/mail/MailFixture.h"

#include <QCryptographicHash>
#include <QFile>

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include "server/mail/MimeMessage.h"
#include "server/mail/SmtpClient.h"
#include "server/methods/MailMethods.h"

#include <sys/stat.h>

namespace af::test {
namespace {

// Checks outgoing mail at several depths: the server method through a client call, the routine
// used for document dispatch, and the message builder, address check and SMTP client called
// directly. Most fixture tests note the sink's message count first, so the old count doubles as
// the index of the next message and an unchanged count proves that nothing was delivered. Failures
// show up in two ways: a refused session makes the call itself fail, while a delivery problem
// leaves the call successful and fills DSERROR. A test that alters branch 0001's stored SMTP
// settings has to put them back before it ends.
class MailSend : public MailSuite<MailSend> {};

// Accented letters make the subject impossible to send as plain ASCII, so a match after parsing
// proves that the header was encoded and decoded without loss.
const QString kSubject = QStringLiteral("Aprovação de Alteração da AF: 0000000001 - 0001 - Matriz");
// Spaces stand before both CRLF pairs and the last line is long. Trimming, rewrapping or newline
// conversion on the way would therefore change the text and fail the exact comparison.
const QString kBody = QStringLiteral(
    "Operador GER01,  \r\nAbaixo seguem as informações da autorização "
    "de fornecimento cuja alteração deve ser analisada por você. São elas: \r\n"
    "Filial destino 0001 - Matriz, AF 0000000001, data de entrega 10/03/2024, "
    "comprador Operador COMP01 e fornecedor Alfa Ltda.");

// Builds the eight arguments in the positions the method expects. The four wrapped in ref() are
// passed by reference and sit at indexes 3 to 6: code, address, subject and body. That is why a
// test reads the subject back from byref 5 and the body from byref 6. The default operator and
// branch are the pair that the method accepts for this session.
QVariantList args(const QString& code, const QString& address, const QString& subject,
                  const QString& body, bool send,
                  const QString& operador = QStringLiteral("COMP01"),
                  const QString& filial = QStringLiteral("0001")) {
    return {operador,  filial, QStringLiteral("0001"), ref(code), ref(address), ref(subject),
            ref(body), send};
}

TEST_F(MailSend, DeliversTheExactTextsToTheResolvedRecipient) {
    struct Case {
        const char* name;
        QString code, address;
        QString expectTo, expectName;
    };
    const Case cases[] = {
        {"operator code",
         QStringLiteral("GER01"),
         {},
         QStringLiteral("ger01@teste.invalid"),
         QStringLiteral("Operador GER01")},
        {"branch code",
         QStringLiteral("0003"),
         {},
         QStringLiteral("compras0003@teste.invalid"),
         QStringLiteral("Filial Três")},
        {"address given", QStringLiteral("0001"), QStringLiteral("gestao@teste.invalid"),
         QStringLiteral("gestao@teste.invalid"), QStringLiteral("Matriz")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = sink_->count();
        const CallReply r = call(QStringLiteral("EnviaEmailOperSMTP"),
                                 args(c.code, c.address, kSubject, kBody, true));
        // Must stop here on failure, because the reply row read next would hold nothing to
        // compare.
        ASSERT_TRUE(r.ok) << r.message.toStdString() << r.error.toStdString();
        const auto row = dadosEmail(r);
        EXPECT_EQ(row.value(QStringLiteral("DSERROR")), QString());
        EXPECT_EQ(row.value(QStringLiteral("DSEMAILENVIO")), c.expectTo);
        EXPECT_EQ(row.value(QStringLiteral("DSNMOPERADOR")), c.expectName);
        // The login and password columns come back empty, so the relay credentials do not travel
        // to the client even after a successful send.
        EXPECT_EQ(row.value(QStringLiteral("DSLOGIN")), QString());
        EXPECT_EQ(row.value(QStringLiteral("DSSENHA")), QString());
        // The by-reference texts must return unchanged; any encoding done for the message may not
        // leak into the caller's variables.
        EXPECT_EQ(r.byref.value(5), kSubject);
        EXPECT_EQ(r.byref.value(6), kBody);
        // Fatal on purpose: the next step indexes the new message by the old count, which is out
        // of range if nothing arrived.
        ASSERT_EQ(sink_->count(), before + 1);

        // The password handed to the sink is a string to search the message for; a hit would be
        // listed under forbidden_found, checked at the end of the loop.
        const QJsonObject m = sink_->messages({kRelayPassword}).at(before).toObject();
        // The envelope decides where the relay delivers, while the To header is just what the
        // reader sees. They are transmitted separately, so both are compared with the expected
        // address.
        EXPECT_EQ(m.value(QStringLiteral("envelope_to")).toArray(), QJsonArray{c.expectTo});
        EXPECT_EQ(m.value(QStringLiteral("envelope_from")).toString(),
                  QStringLiteral("comp01@teste.invalid"));
        // The relay login and the sender are different identities: the session authenticates as
        // the relay user, but the mail is from the operator's own address.
        EXPECT_EQ(m.value(QStringLiteral("login")).toString(), kRelayUser);
        EXPECT_EQ(m.value(QStringLiteral("from_addr")).toString(),
                  QStringLiteral("comp01@teste.invalid"));
        EXPECT_EQ(m.value(QStringLiteral("to_addr")).toArray(), QJsonArray{c.expectTo});
        EXPECT_EQ(m.value(QStringLiteral("to_name")).toArray(), QJsonArray{c.expectName});
        EXPECT_EQ(m.value(QStringLiteral("subject")).toString(), kSubject);
        EXPECT_EQ(m.value(QStringLiteral("body")).toString(), kBody);
        EXPECT_EQ(m.value(QStringLiteral("content_type")).toString(), QStringLiteral("text/plain"));
        EXPECT_EQ(m.value(QStringLiteral("charset")).toString(), QStringLiteral("utf-8"));
        // Base64 turns the UTF-8 body into pure ASCII, which is what lets the later raw_8bit check
        // be false although the text has accents. It also shields trailing spaces and line ends
        // from relays.
        EXPECT_EQ(m.value(QStringLiteral("cte")).toString(), QStringLiteral("base64"));
        EXPECT_EQ(m.value(QStringLiteral("mime_version")).toString(), QStringLiteral("1.0"));
        EXPECT_TRUE(m.value(QStringLiteral("date_ok")).toBool())
            << m.value(QStringLiteral("date_raw")).toString().toStdString();
        // The identifier is 32 lowercase hex digits, the text form of 16 bytes, followed by the
        // same domain as the sender's address.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^<[0-9a-f]{32}@teste\\.invalid>$"))
                        .match(m.value(QStringLiteral("message_id")).toString())
                        .hasMatch())
            << m.value(QStringLiteral("message_id")).toString().toStdString();
        EXPECT_FALSE(m.value(QStringLiteral("raw_8bit")).toBool());
        EXPECT_EQ(m.value(QStringLiteral("defects")).toArray(), QJsonArray());
        EXPECT_EQ(m.value(QStringLiteral("forbidden_found")).toArray(), QJsonArray());
    }
}

// With the last argument false the method still resolves GER01 to its address and name, so the
// client can send the mail itself, but the server must not contact the relay.
TEST_F(MailSend, WorkstationModeAnswersTheRecipientAndSendsNothing) {
    const int before = sink_->count();
    const CallReply r = call(QStringLiteral("EnviaEmailOperSMTP"),
                             args(QStringLiteral("GER01"), {}, kSubject, kBody, false));
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    const auto row = dadosEmail(r);
    EXPECT_EQ(row.value(QStringLiteral("DSEMAILENVIO")), QStringLiteral("ger01@teste.invalid"));
    EXPECT_EQ(row.value(QStringLiteral("DSNMOPERADOR")), QStringLiteral("Operador GER01"));
    EXPECT_EQ(row.value(QStringLiteral("DSERROR")), QString());
    EXPECT_EQ(sink_->count(), before);
}

// Each pair changes one value from the accepted COMP01 and 0001: first the operator, then the
// branch. A check that looked at just one of the two would let one of these calls through. The
// refusal is a failed call, not a DSERROR text.
TEST_F(MailSend, OnlyTheSessionsOperatorAndBranchMaySend) {
    const int before = sink_->count();
    for (const auto& [op, fil] : {std::pair{QStringLiteral("GER01"), QStringLiteral("0001")},
                                  std::pair{QStringLiteral("COMP01"), QStringLiteral("0003")}}) {
        const CallReply r = call(QStringLiteral("EnviaEmailOperSMTP"),
                                 args(QStringLiteral("GER01"), {}, kSubject, kBody, true, op, fil));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains(QStringLiteral("sessão"))) << r.message.toStdString();
    }
    EXPECT_EQ(sink_->count(), before);
}

TEST_F(MailSend, FailedDeliveryIsReportedWithHostAndPortAndNeverAsSent) {
    // A port nobody listens on, then the sink with a wrong password.
    QTcpServer probe;
    // Listening without a port number lets the system choose a free one. It has to be read before
    // close(), since a closed server reports port 0.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closed = probe.serverPort();
    probe.close();
    struct Case {
        const char* name;
        quint16 port;
        QString password;
    };
    // Each case breaks a single setting. The first keeps the right password with a dead port, the
    // second keeps the live port with a wrong password, so the two failures cannot mask each
    // other.
    const Case cases[] = {{"unreachable", closed, kRelayPassword},
                          {"login refused", sink_->port(), QStringLiteral("errada")}};
    const int before = sink_->count();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stores the case's port and password for branch 0001 through the admin command. The
        // password goes through standard input and stays out of the argument list; an empty result
        // means that the command succeeded.
        ASSERT_EQ(runAdmin(server_->process(), keyFile(),
                           {QStringLiteral("--set-smtp"), QStringLiteral("0001"),
                            QStringLiteral("--smtp-port"), QString::number(c.port),
                            QStringLiteral("--smtp-password-stdin")},
                           c.password),
                  QString());
        const CallReply r = call(QStringLiteral("EnviaEmailOperSMTP"),
                                 args(QStringLiteral("GER01"), {}, kSubject, kBody, true));
        // The call succeeds although the mail does not go out; a caller that looked only at r.ok
        // would take the message as sent, so DSERROR has to be read.
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        const QString e = dadosEmail(r).value(QStringLiteral("DSERROR"));
        EXPECT_TRUE(
            e.startsWith(QStringLiteral("E-mail não enviado. Falha no servidor SMTP 127.0.0.1:%1: ")
                             .arg(c.port)))
            << e.toStdString();
        // In the unreachable case the stored password is the real one, so this would catch an
        // error text built from the complete settings.
        EXPECT_FALSE(e.contains(kRelayPassword));
    }
    EXPECT_EQ(sink_->count(), before);
    // Puts the working port and password back, because later tests send through the same branch
    // settings and would fail with the wrong password left by the last case.
    ASSERT_EQ(runAdmin(server_->process(), keyFile(),
                       {QStringLiteral("--set-smtp"), QStringLiteral("0001"),
                        QStringLiteral("--smtp-port"), QString::number(sink_->port()),
                        QStringLiteral("--smtp-password-stdin")},
                       kRelayPassword),
              QString());
}

TEST_F(MailSend, MailPasswordsAreSealedAndNeverLogged) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(keyFile()).constData(), &st), 0);
    // The mask drops the file type bits that stat also returns. What remains must be exactly read
    // and write for the owner, since whoever can read this key can open the sealed passwords.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QFileInfo(keyFile()).size(), 32);

    // This row holds the password of branch 0001 in the form in which it is stored, read straight
    // from the table so that no server code can unseal it first.
    const QVariant sealed = db().scalar(QStringLiteral(
        "SELECT DSSENHACIFRADA FROM MAILSENHA WHERE IDTIPO = 'F' AND CDCHAVE = '0001'"));
    ASSERT_FALSE(sealed.isNull());
    EXPECT_FALSE(sealed.toString().contains(kRelayPassword));
    QFile k(keyFile());
    ASSERT_TRUE(k.open(QIODevice::ReadOnly));
    const auto key = mail::SecretKey::fromBytes(k.readAll());
    ASSERT_TRUE(key);
    // Opening with the key read from disk proves that the stored value really is the password
    // under that key and not just some unrelated text that happens to lack it.
    EXPECT_EQ(key->open(sealed.toString()), std::optional<QString>(kRelayPassword));
    // A key of its own does not open it.
    EXPECT_EQ(mail::SecretKey::fromBytes(QByteArray(32, 'x'))->open(sealed.toString()),
              std::nullopt);

    // A send makes the server unseal and use the password, so the log and database searches below
    // run after the moment at which it could have leaked. The reply itself is not needed.
    call(QStringLiteral("EnviaEmailOperSMTP"),
         args(QStringLiteral("GER01"), {}, kSubject, kBody, true));
    EXPECT_FALSE(server_->process().serverLog().contains(kRelayPassword));
    if (!AfServerProcess::usesPostgres()) {
        // SQLite in WAL mode keeps recent commits in the -wal file until a checkpoint copies them
        // over, so searching the main file alone could miss a plain password. The -wal file may be
        // absent, hence the skip when a file does not open.
        for (const QString& f : {server_->process().sqliteFile(),
                                 server_->process().sqliteFile() + QStringLiteral("-wal")}) {
            QFile dbFile(f);
            if (!dbFile.open(QIODevice::ReadOnly)) continue;
            EXPECT_FALSE(dbFile.readAll().contains(kRelayPassword.toUtf8())) << f.toStdString();
        }
    }
}

}  // namespace
}  // namespace af::test

namespace af::test {
namespace {

// The message builder alone, through the same sink: what the AF document dispatch sends.
TEST_F(MailSend, AttachmentsAndLongSubjectsSurviveAnIndependentParser) {
    // Since 7 and 256 share no factor, i * 7 % 256 runs through all byte values every 256 steps.
    // The 3009 bytes thus include NUL, CR, LF and values above 127, which a text-minded encoder
    // would damage.
    QByteArray pdf("%PDF-1.4\n");
    for (int i = 0; i < 3000; ++i) pdf.append(char(i * 7 % 256));
    // Too long for a single encoded word, which is limited to 75 characters, so the subject must
    // be split and folded. The dash and the check mark take three UTF-8 bytes each, which would
    // expose a split inside a character.
    const QString subject = QStringLiteral(
        "Autorização de Fornecimento 0000012345 — Matriz São Paulo, "
        "entrega alterada para 21/03/2024 (ação urgente) ✓");
    mail::MimeMessage m;
    // The quotes inside the name must be escaped with backslashes in the header, or they would end
    // the quoted name early; the expected "from" text below shows the escaped form.
    m.from = {QStringLiteral("Conceição \"Compras\""), QStringLiteral("comp01@teste.invalid")};
    // The second recipient has no name, so the builder must also cope with a bare address; the
    // parser then reports an empty name in that position.
    m.to = {{QStringLiteral("Fornecedor Ção"), QStringLiteral("a@teste.invalid")},
            {QString(), QStringLiteral("b@teste.invalid")}};
    m.subject = subject;
    m.body = QStringLiteral("Linha 1\r\nLinha 2 ção\r\n");
    m.attachments = {{QStringLiteral("AF 0000012345 ação.pdf"), "application/pdf", pdf},
                     {QStringLiteral("plain.txt"), "text/plain", QByteArray("abc\r\n")}};
    mail::SmtpSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = sink_->port();
    s.login = kRelayUser;
    s.password = kRelayPassword;
    const int before = sink_->count();
    // Sends from the test process itself. The envelope recipients are passed apart from the
    // headers, so the caller must list each address that should get the message.
    const mail::SmtpResult r = mail::sendSmtp(s, m.from.address, {m.to[0].address, m.to[1].address},
                                              mail::buildMessage(m));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_EQ(sink_->count(), before + 1);
    const QJsonObject got = sink_->messages().at(before).toObject();
    EXPECT_EQ(got.value(QStringLiteral("subject")).toString(), subject);
    EXPECT_EQ(got.value(QStringLiteral("from")).toString(),
              QStringLiteral("\"Conceição \\\"Compras\\\"\" <comp01@teste.invalid>"));
    EXPECT_EQ(got.value(QStringLiteral("to_name")).toArray(),
              (QJsonArray{QStringLiteral("Fornecedor Ção"), QString()}));
    EXPECT_EQ(got.value(QStringLiteral("envelope_to")).toArray(),
              (QJsonArray{QStringLiteral("a@teste.invalid"), QStringLiteral("b@teste.invalid")}));
    EXPECT_EQ(got.value(QStringLiteral("body")).toString(), m.body);
    const QJsonArray atts = got.value(QStringLiteral("attachments")).toArray();
    // Fatal because the entries are indexed next, and a lost attachment would make those reads
    // invalid.
    ASSERT_EQ(atts.size(), 2);
    EXPECT_EQ(atts[0].toObject().value(QStringLiteral("filename")).toString(),
              QStringLiteral("AF 0000012345 ação.pdf"));
    EXPECT_EQ(atts[0].toObject().value(QStringLiteral("type")).toString(),
              QStringLiteral("application/pdf"));
    EXPECT_EQ(atts[0].toObject().value(QStringLiteral("size")).toInt(), pdf.size());
    // The size alone would not notice swapped or altered bytes, so the digest compares the whole
    // binary content.
    EXPECT_EQ(
        atts[0].toObject().value(QStringLiteral("sha256")).toString(),
        QString::fromLatin1(QCryptographicHash::hash(pdf, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(atts[1].toObject().value(QStringLiteral("filename")).toString(),
              QStringLiteral("plain.txt"));
    EXPECT_EQ(got.value(QStringLiteral("defects")).toArray(), QJsonArray());
    EXPECT_FALSE(got.value(QStringLiteral("raw_8bit")).toBool());
    // No header line is longer than the 78 characters a mail client expects.
    for (const QByteArray& line : mail::buildMessage(m).split('\n'))
        EXPECT_LE(line.size(), 79) << line.constData();
}

TEST(MailAddress, OnlyPlainAddressesReachAHeaderOrTheEnvelope) {
    // Dots, plus signs and subdomains are ordinary in addresses and must keep passing if the check
    // is tightened.
    for (const char* ok : {"a@b.c", "comp01@teste.invalid", "x.y+z@sub.dominio.com.br"})
        EXPECT_TRUE(mail::isSafeAddress(QString::fromLatin1(ok))) << ok;
    // Besides missing or doubled parts, the list holds the characters with a meaning in headers:
    // CRLF starts a new header, a comma a second recipient, and brackets or quotes change the
    // parsing. The last entry is not ASCII, which is why this list is decoded as UTF-8 and not
    // Latin-1.
    for (const char* bad : {"", "a", "@b", "a@", "a@@b", "a@b@c", "a b@c", "a@b\r\nBcc: x@y",
                            "<a@b>", "a@b,c@d", "\"a\"@b", "ã@b"})
        EXPECT_FALSE(mail::isSafeAddress(QString::fromUtf8(bad))) << bad;
}

}  // namespace
}  // namespace af::test

namespace af::test {
namespace {

// Runs the address rule through the server method, where the address is supplied by the client.
// Code 0001 alone would resolve to a valid recipient, so the refusal also shows that a bad address
// is not quietly replaced by the one on record.
TEST_F(MailSend, AnAddressThatCouldAddHeadersOrRecipientsIsRefused) {
    const int before = sink_->count();
    for (const QString& bad : {QStringLiteral("x@teste.invalid\r\nBcc: y@teste.invalid"),
                               QStringLiteral("x@teste.invalid, y@teste.invalid"),
                               QStringLiteral("<x@teste.invalid>")}) {
        SCOPED_TRACE(bad.toStdString());
        const CallReply r =
            call(QStringLiteral("EnviaEmailOperSMTP"),
                 {QStringLiteral("COMP01"), QStringLiteral("0001"), QStringLiteral("0001"),
                  ref(QStringLiteral("0001")), ref(bad), ref(kSubject), ref(kBody), true});
        // A bad address counts as a mail that was not sent, so the call succeeds and the reason is
        // in DSERROR.
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        EXPECT_TRUE(
            dadosEmail(r)
                .value(QStringLiteral("DSERROR"))
                .startsWith(QStringLiteral("E-mail não enviado. Endereço de e-mail inválido")));
    }
    EXPECT_EQ(sink_->count(), before);
}

}  // namespace
}  // namespace af::test

namespace af::test {
namespace {

// The routine the AF document dispatch sends with: the branch's settings, the operator as
// sender, attachments; run here on the server's database with the server's key.
TEST_F(MailSend, SendAsOperatorDeliversAttachmentsWithTheBranchsSettings) {
    QString keyError;
    // The key is state of the process, and the test process starts without one. The routine needs
    // it to unseal the branch's stored password, so it is set before the send and cleared at the
    // end.
    mail::setServerKey(mail::SecretKey::loadOrCreate(keyFile(), &keyError));
    ASSERT_NE(mail::serverKey(), nullptr) << keyError.toStdString();
    const QByteArray pdf = QByteArray("%PDF-1.4\n") + QByteArray(5000, 'x');
    const int before = sink_->count();
    // An empty return value means delivered; otherwise the routine returns the error text or key,
    // as the two calls further down show.
    EXPECT_EQ(server::sendAsOperator(
                  db(), QStringLiteral("0001"), QStringLiteral("COMP01"),
                  {{QStringLiteral("Fornecedor Alfa"), QStringLiteral("alfa@teste.invalid")}},
                  QStringLiteral("AF 0000000001"), QStringLiteral("Segue a AF.\r\n"),
                  {{QStringLiteral("AF0000000001.pdf"), "application/pdf", pdf}}),
              QString());
    ASSERT_EQ(sink_->count(), before + 1);
    const QJsonObject m = sink_->messages({kRelayPassword}).at(before).toObject();
    EXPECT_EQ(m.value(QStringLiteral("from_addr")).toString(),
              QStringLiteral("comp01@teste.invalid"));
    EXPECT_EQ(m.value(QStringLiteral("login")).toString(), kRelayUser);
    ASSERT_EQ(m.value(QStringLiteral("attachments")).toArray().size(), 1);
    EXPECT_EQ(m.value(QStringLiteral("attachments"))
                  .toArray()[0]
                  .toObject()
                  .value(QStringLiteral("size"))
                  .toInt(),
              pdf.size());
    EXPECT_EQ(m.value(QStringLiteral("forbidden_found")).toArray(), QJsonArray());
    // Missing data gives the notifications' keys.
    db().exec(QStringLiteral("UPDATE FILIAL SET DSSMTPFILIAL = NULL WHERE CDFILIAL = '0003'"));
    // The recipient is valid here, so the missing SMTP host of branch 0003 is the single reason
    // for the refusal.
    EXPECT_EQ(server::sendAsOperator(db(), QStringLiteral("0003"), QStringLiteral("COMP01"),
                                     {{QString(), QStringLiteral("alfa@teste.invalid")}},
                                     QStringLiteral("AF"), QString()),
              QStringLiteral("ERRO_DADOS_FILIAL_SMTP"));
    // Branch 0001 has complete settings, which leaves the empty recipient list as the cause.
    EXPECT_EQ(server::sendAsOperator(db(), QStringLiteral("0001"), QStringLiteral("COMP01"), {},
                                     QStringLiteral("AF"), QString()),
              QStringLiteral("Erro_To_Empty"));
    // Clears the key so that later tests in this process do not depend on this one having run.
    mail::setServerKey(std::nullopt);
    // The count is still one above the start, so neither refused call reached the relay.
    EXPECT_EQ(sink_->count(), before + 1);
}

}  // namespace
}  // namespace af::test

namespace af::test {
namespace {

// The SMTP routine keeps its connection between messages of one thread, but only for the
// same server, TLS requirement and login, and never sends into a connection the server has
// dropped.
TEST(SmtpConnection, IsKeptForTheSameLoginAndNeverRidesAnotherOrADeadOne) {
    // This sink belongs to the test alone, because it is restarted midway and its list of client
    // ports must hold no other traffic.
    SmtpSink sink({QStringLiteral("relay"), QStringLiteral("certa"), SmtpSink::Tls::None});
    ASSERT_TRUE(sink.start()) << sink.error().toStdString();
    mail::SmtpSettings st;
    st.host = QStringLiteral("127.0.0.1");
    st.port = sink.port();
    st.login = QStringLiteral("relay");
    st.password = QStringLiteral("certa");
    const QString from = QStringLiteral("comp01@teste.invalid");
    const QStringList to{QStringLiteral("ger01@teste.invalid")};
    mail::MimeMessage m;
    m.from = {QString(), from};
    m.to = {{QString(), to[0]}};
    m.subject = QStringLiteral("Conexão mantida");
    m.body = QStringLiteral("corpo");
    // One prepared message serves all sends, so the outcomes can differ only through the settings
    // and the state of the connection.
    const QByteArray msg = mail::buildMessage(m);

    // The first send has to open a connection and the second should find it still open; the equal
    // client ports checked at the end tell the two situations apart.
    ASSERT_TRUE(mail::sendSmtp(st, from, to, msg).ok);
    ASSERT_TRUE(mail::sendSmtp(st, from, to, msg).ok);
    // A wrong password is refused even though a connection authenticated as the same login
    // is open.
    mail::SmtpSettings wrong = st;
    wrong.password = QStringLiteral("errada");
    EXPECT_FALSE(mail::sendSmtp(wrong, from, to, msg).ok);
    // Settings that require STARTTLS never ride the kept plain connection: this sink offers
    // no TLS, so the message is refused, not sent in the clear.
    mail::SmtpSettings tls = st;
    tls.startTls = true;
    EXPECT_FALSE(mail::sendSmtp(tls, from, to, msg).ok);
    // After both refusals the good settings must still work, whatever the failed attempts did to
    // the kept connection.
    ASSERT_TRUE(mail::sendSmtp(st, from, to, msg).ok);
    // The sink restarted: the kept connection is dead, the next message goes on a new one.
    ASSERT_TRUE(sink.restart()) << sink.error().toStdString();
    const mail::SmtpResult afterRestart = mail::sendSmtp(st, from, to, msg);
    EXPECT_TRUE(afterRestart.ok) << afterRestart.error.toStdString();

    // A client port identifies a connection. Four sends succeeded: two at the start, one after the
    // refusals and one after the restart, so four entries also show that neither refused attempt
    // was counted. Whether the third reused the first connection is deliberately left open.
    const QList<int> ports = sink.clientPorts();
    ASSERT_EQ(ports.size(), 4);
    EXPECT_EQ(ports[0], ports[1]);  // kept
    EXPECT_NE(ports[3], ports[2]);  // the restart's new connection
    for (const QJsonValue& v : sink.messages())
        EXPECT_EQ(v.toObject().value(QStringLiteral("subject")).toString(),
                  QStringLiteral("Conexão mantida"));
}

}  // namespace
}  // namespace af::test
