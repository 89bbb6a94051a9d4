/*
 * Sends mail over a branch's SMTP server in an operator's name, and stores the settings and
 * passwords such a send needs. senderData reads the branch and operator rows and the secret to log
 * in with, resolveRecipient turns a code or a given address into a mailbox, and deliver builds the
 * message and hands it to the server. Failures travel as text, with empty meaning success, so
 * nothing is sent once an error is set. setBranchSmtp and setOperatorMailPassword write what
 * senderData reads back, under the same secret kinds. setCdOperadorItmAF stands apart: it records
 * who notified an AF, and when.
 */
#include "server/methods/MailMethods.h"

#include "contract/EditPackets.h"
#include "contract/MailPackets.h"
#include "platform/packet/DataPacket.h"
#include "platform/packet/Variant.h"
#include "server/mail/MimeMessage.h"
#include "server/mail/SmtpClient.h"
#include "server/methods/AfCommon.h"

namespace af::server {

namespace {

// Copied into the settings of each send by senderData, so a change reaches the next send and not
// one already prepared.
QString g_caFile;

struct Recipient {
    QString name;
    QString address;
    QString error;  // an error key or text for DSERROR
};

// An operator code first, then a branch code; the address given wins over the stored one.
Recipient resolveRecipient(store::Store& s, const QString& code, const QString& given) {
    Recipient r;
    QString stored;
    // Tells a missing row from a row without an address: a known operator with no stored mail
    // keeps its name in the reply even though the send fails.
    bool known = false;
    if (!code.isEmpty()) {
        // One query: the operator of that code if there is one, else the branch.
        store::Rows q = s.exec(
            QStringLiteral("SELECT NMOPERADOR, DSEMAILOPER, 0 FROM OPERADOR WHERE CDOPERADOR = ?"
                           " UNION ALL SELECT NMFILIAL, DSEMAILFILIAL, 1 FROM FILIAL"
                           " WHERE CDFILIAL = ? ORDER BY 3 LIMIT 1"),
            {code, code});
        // The third column sorts the operator's 0 before the branch's 1, so an operator without an
        // address still hides a branch of the same code.
        if (q.next()) {
            known = true;
            r.name = q.value(0).toString();
            stored = q.value(1).toString().trimmed();
        }
    }
    // An unknown code is no error by itself: it becomes the display name, and an address given
    // with it is enough to send.
    if (!known) r.name = code;
    r.address = given.trimmed().isEmpty() ? stored : given.trimmed();
    // Without a code nobody was named at all; with one, the code is unknown or its row holds no
    // address.
    if (r.address.isEmpty()) {
        r.error = code.isEmpty() ? QStringLiteral("Erro_To_Empty")
                                 : QStringLiteral("ERRO_DADOS_OPERENVIO");
    } else if (!mail::isSafeAddress(r.address)) {
        r.error = QStringLiteral("E-mail não enviado. Endereço de e-mail inválido: %1.")
                      .arg(r.address.left(50));
        // Cleared so that the rejected address does not appear in the reply's address column.
        r.address.clear();
    }
    return r;
}

struct Sender {
    mail::SmtpSettings smtp;
    QString from;
    QString fromName;
    QString error;
};

// The processing branch's SMTP settings and the sending operator's address, with the
// credentials the branch authenticates with.
Sender senderData(store::Store& s, const QString& branch, const QString& operador) {
    Sender out;
    store::Rows f =
        s.exec(QStringLiteral("SELECT DSSMTPFILIAL, NRPORTASMTP, DSLOGINSMTP, IDUTSSLEMAIL,"
                              " IDUTTLSEMAIL, IDAUTOPERSMTP FROM FILIAL WHERE CDFILIAL = ?"),
               {branch});
    store::Rows o =
        s.exec(QStringLiteral("SELECT NMOPERADOR, DSEMAILOPER FROM OPERADOR WHERE CDOPERADOR = ?"),
               {operador});
    const bool hasBranch = f.next();
    const bool hasOperator = o.next();
    // Filled before the first early return, so the reply can show the sender's address even when
    // the SMTP data is incomplete.
    out.fromName = hasOperator ? o.value(0).toString() : QString();
    out.from = hasOperator ? o.value(1).toString().trimmed() : QString();
    const QString host = hasBranch ? f.value(0).toString().trimmed() : QString();
    // A branch that does not exist and one with a blank host end in the same error.
    if (host.isEmpty()) {
        out.error = QStringLiteral("ERRO_DADOS_FILIAL_SMTP");
        return out;
    }
    out.smtp.host = host;
    // Null, zero and negative ports fall back to 25; a stored 587 is used as it is.
    out.smtp.port = f.value(1).isNull() || f.value(1).toInt() <= 0 ? 25 : f.value(1).toInt();
    out.smtp.implicitTls = f.value(3).toString() == QLatin1String("S");
    out.smtp.startTls = f.value(4).toString() == QLatin1String("S");
    out.smtp.caFile = g_caFile;
    // May be null when the server has no key; both paths below then report the password as
    // missing, since no secret can be read.
    const mail::SecretKey* key = mail::serverKey();
    // With "S" the login is the operator's own mail address and the secret is kept under the
    // operator's code; otherwise both belong to the branch.
    if (f.value(5).toString() == QLatin1String("S")) {
        if (out.from.isEmpty()) {
            out.error = QStringLiteral("ERRO_DADOS_OPERADOR_LOGIN");
            return out;
        }
        const auto pw =
            key ? mail::readSecret(s, *key, mail::kOperatorSecret, operador) : std::nullopt;
        if (!pw || pw->isEmpty()) {
            out.error = QStringLiteral("ERRO_DADOS_OPERADOR_SENHA");
            return out;
        }
        out.smtp.login = out.from;
        out.smtp.password = *pw;
    } else {
        const QString login = f.value(2).toString().trimmed();
        if (login.isEmpty()) {
            out.error = QStringLiteral("ERRO_DADOS_FILIAL_LOGIN");
            return out;
        }
        const auto pw = key ? mail::readSecret(s, *key, mail::kBranchSecret, branch) : std::nullopt;
        if (!pw || pw->isEmpty()) {
            out.error = QStringLiteral("ERRO_DADOS_FILIAL_SENHA");
            return out;
        }
        out.smtp.login = login;
        out.smtp.password = *pw;
    }
    // The branch login path gets here without having looked at the sender's address; the operator
    // path has already refused an empty one.
    if (out.from.isEmpty()) {
        out.error = QStringLiteral("ERRO_DADOS_OPERADOR_LOGIN");
    } else if (!mail::isSafeAddress(out.from)) {
        out.error = QStringLiteral("E-mail não enviado. Endereço de e-mail inválido: %1.")
                        .arg(out.from.left(50));
    }
    return out;
}

// The message built and sent with the sender's settings: empty, or the failure naming the
// SMTP server.
QString deliver(const Sender& sender, const QList<mail::Mailbox>& to, const QString& subject,
                const QString& body, const QList<mail::Attachment>& attachments,
                const QDateTime& date) {
    mail::MimeMessage m;
    m.from = {sender.fromName, sender.from};
    m.to = to;
    m.subject = subject;
    m.body = body;
    m.attachments = attachments;
    m.date = date;
    QStringList rcpt;
    for (const mail::Mailbox& r : to) rcpt << r.address;
    const mail::SmtpResult sent =
        mail::sendSmtp(sender.smtp, sender.from, rcpt, mail::buildMessage(m));
    if (sent.ok) return {};
    // The server's own text goes in last, so a percent mark within it is not taken for a
    // placeholder. The cut to 250 characters covers the whole message, not just that text.
    return QStringLiteral("E-mail não enviado. Falha no servidor SMTP %1:%2: %3")
        .arg(sender.smtp.host)
        .arg(sender.smtp.port)
        .arg(sent.error)
        .left(250);
}

}  // namespace

// Checks what needs no database first, then loads the sender. The branch and operator are taken as
// given: unlike enviaEmailOperSMTP, nothing here compares them with a session, so that is the
// caller's job.
QString sendAsOperator(store::Store& s, const QString& filial, const QString& operador,
                       const QList<mail::Mailbox>& to, const QString& subject, const QString& body,
                       const QList<mail::Attachment>& attachments) {
    if (subject.trimmed().isEmpty()) return QStringLiteral("Erro_Subject_Empty");
    if (to.isEmpty()) return QStringLiteral("Erro_To_Empty");
    // One unusable address refuses the whole message before the SMTP server is contacted, so the
    // other recipients get nothing either.
    for (const mail::Mailbox& r : to)
        if (!mail::isSafeAddress(r.address))
            return QStringLiteral("E-mail não enviado. Endereço de e-mail inválido: %1.")
                .arg(r.address.left(50));
    const Sender sender = senderData(s, filial, operador);
    if (!sender.error.isEmpty()) return sender.error;
    return deliver(sender, to, subject, body, attachments, QDateTime::currentDateTime());
}

void setSmtpCaFile(const QString& file) {
    g_caFile = file;
}

// A mail that could not be sent is still a successful call, with the reason in the packet's third
// column. Only an operator or branch foreign to the session is refused outright.
MethodResult enviaEmailOperSMTP(CallContext& c) {
    const QString operador = c.text(0), filial = c.text(1);
    const QString code = c.text(3), given = c.text(4), subject = c.text(5), body = c.text(6);
    // When false, nothing is sent and the SMTP data is not read: the call only resolves the
    // recipient, and the sender columns come back null with both TLS flags "N".
    const bool send = c.args[7].toBool();
    // The call acts for its session: another operator's or branch's mail data stay closed.
    if (!operador.isEmpty() && operador != c.operador)
        return MethodResult::refusal(
            QStringLiteral("EnviaEmailOperSMTP: o operador informado não é o da sessão."));
    if (filial != c.filial)
        return MethodResult::refusal(
            QStringLiteral("EnviaEmailOperSMTP: a filial informada não é a da sessão."));

    QString error;
    Sender sender;
    Recipient to;
    // An empty operator passes the session check above so that it can be reported here, inside the
    // packet.
    if (operador.isEmpty())
        error = QStringLiteral("Erro_From_Empty");
    else if (subject.trimmed().isEmpty())
        error = QStringLiteral("Erro_Subject_Empty");
    if (error.isEmpty() && send) {
        sender = senderData(c.store, filial, operador);
        error = sender.error;
    }
    if (error.isEmpty()) {
        to = resolveRecipient(c.store, code, given);
        error = to.error;
        // Writes the address actually used back to the client's argument, for instance the stored
        // one when only a code was given.
        if (error.isEmpty()) c.byref.insert(4, to.address);
    } else {
        // The first error stands: only the recipient's name is taken, and any error from resolving
        // it is dropped.
        to.name = resolveRecipient(c.store, code, given).name;
    }
    if (error.isEmpty() && send)
        error = deliver(sender, {{to.name, to.address}}, subject, body, {}, c.clock.now());

    DataPacket p(contract::dadosEmailOperFields());
    auto textOrNull = [](const QString& t) { return t.isEmpty() ? QVariant() : QVariant(t); };
    // Values go by position, so their order has to match dadosEmailOperFields.
    p.appendRow({textOrNull(to.address), textOrNull(to.name), textOrNull(error), QVariant(),
                 QVariant(), textOrNull(sender.from),
                 QString(sender.smtp.implicitTls ? QStringLiteral("S") : QStringLiteral("N")),
                 QString(sender.smtp.startTls ? QStringLiteral("S") : QStringLiteral("N")),
                 textOrNull(sender.smtp.host)});
    return MethodResult::success(packetVariant(std::move(p)));
}

// Marks the AF as notified by the session's operator at the server's time. Every scope check comes
// before the update, so one AF out of scope leaves all of them unchanged.
MethodResult setCdOperadorItmAF(CallContext& c) {
    namespace arg = contract::setCdOperadorItmAF;
    const QString dest = c.text(arg::kFilDest), nr = c.text(arg::kNrAutoForn);
    // The key leaves the issuing branch open: every AF it names must be in scope.
    store::Rows named = c.store.exec(
        QStringLiteral("SELECT CDFILLANC FROM AUTFORN WHERE CDFILDEST = ? AND NRAUTOFORN = ?"),
        {dest, nr});
    QStringList lancs;
    while (named.next()) lancs << named.value(0).toString();
    named.finish();
    for (const QString& lanc : lancs)
        if (const QString scope = afOutsideScope(c.store, c.operador, AfKey{dest, lanc, nr});
            !scope.isEmpty())
            return MethodResult::refusal(scope);
    store::Rows q =
        c.store.exec(QStringLiteral("UPDATE AUTFORN SET CDOPERNOTIFAF = ?, DTNOTIFAF = ?"
                                    " WHERE CDFILDEST = ? AND NRAUTOFORN = ?"),
                     {c.operador, c.store.dateParam(c.clock.now()), dest, nr});
    // The same destination and number may exist under several issuing branches, and then all of
    // those rows are updated; only zero is a failure. An unknown AF also ends here, since the
    // scope loop has nothing to check.
    if (q.numRowsAffected() < 1)
        return MethodResult::refusal(
            QStringLiteral("AF não encontrada: destino %1, número %2.").arg(dest, nr));
    return MethodResult::success(QVariant());
}

// Both checks come before the first write, so a returned text means nothing was changed. Unset
// differs from empty: an unset host is kept, while an empty one is stored and makes later sends
// fail with ERRO_DADOS_FILIAL_SMTP.
QString setBranchSmtp(store::Store& s, const mail::SecretKey& key, const QString& branch,
                      const BranchSmtp& d) {
    if (s.scalar(QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?"), {branch}).isNull())
        return QStringLiteral("Filial %1 não cadastrada.").arg(branch);
    if (d.port && (*d.port < 1 || *d.port > 65535)) return QStringLiteral("Porta SMTP inválida.");
    auto flag = [](bool b) { return QString(b ? QStringLiteral("S") : QStringLiteral("N")); };
    // A placeholder can stand only for a value, so the column name is put into the SQL text. Pass
    // literals only, as the calls below do; the value and branch stay bound.
    auto set = [&](const char* column, const QVariant& value) {
        s.exec(QStringLiteral("UPDATE FILIAL SET %1 = ? WHERE CDFILIAL = ?")
                   .arg(QLatin1String(column)),
               {value, branch});
    };
    if (d.host) set("DSSMTPFILIAL", d.host->trimmed());
    if (d.port) set("NRPORTASMTP", *d.port);
    if (d.implicitTls) set("IDUTSSLEMAIL", flag(*d.implicitTls));
    if (d.startTls) set("IDUTTLSEMAIL", flag(*d.startTls));
    if (d.authAsOperator) set("IDAUTOPERSMTP", flag(*d.authAsOperator));
    if (d.login) set("DSLOGINSMTP", d.login->trimmed());
    // Stored as given, without the trimming that host and login get, since spaces may be part of a
    // password.
    if (d.password) mail::storeSecret(s, key, mail::kBranchSecret, branch, *d.password);
    return {};
}

// The secret is filed under the operator's code, where senderData looks when the branch
// authenticates as the operator. An unknown code is refused first, so no secret is stored for it.
QString setOperatorMailPassword(store::Store& s, const mail::SecretKey& key,
                                const QString& operador, const QString& password) {
    if (s.scalar(QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = ?"), {operador})
            .isNull())
        return QStringLiteral("Operador %1 não cadastrado.").arg(operador);
    mail::storeSecret(s, key, mail::kOperatorSecret, operador, password);
    return {};
}

}  // namespace af::server
