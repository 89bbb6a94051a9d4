#include "host/MailHandover.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace afhost {

QString addressOf(const QString& recipient) {
    const qsizetype open = recipient.lastIndexOf(u'<');
    const qsizetype close = recipient.lastIndexOf(u'>');
    if (open >= 0 && close > open) return recipient.mid(open + 1, close - open - 1).trimmed();
    return recipient.trimmed();
}

QStringList xdgEmailArguments(const af::MailMessage& m) {
    QStringList args{QStringLiteral("--utf8")};
    if (!m.subject.isEmpty()) args << QStringLiteral("--subject") << m.subject;
    if (!m.body.isEmpty()) args << QStringLiteral("--body") << m.body;
    for (const QString& c : m.cc) args << QStringLiteral("--cc") << addressOf(c);
    for (const QString& b : m.bcc) args << QStringLiteral("--bcc") << addressOf(b);
    for (const QString& a : m.attachments) args << QStringLiteral("--attach") << a;
    for (const QString& t : m.to) args << addressOf(t);
    return args;
}

int mapiResultOf(bool started, QProcess::ExitStatus status, int exitCode) {
    // No tool to hand the message to: as if no mail profile could be logged on to.
    if (!started) return af::mapiLoginFailure;
    if (status != QProcess::NormalExit) return af::mapiFailure;
    switch (exitCode) {
        case 0:
            return af::mapiSuccess;
        case 2:
            return af::mapiAttachmentNotFound;  // a file does not exist
        case 3:
            return af::mapiLoginFailure;  // no mail client found
        case 5:
            return af::mapiAttachmentOpenFailure;  // no permission to read a file
        default:
            return af::mapiFailure;  // 1 syntax error, 4 action failed
    }
}

int sendMail(const af::MailMessage& m, const QString& program) {
    // One plain address per argument: a leading '-' would be read as an option, a ':' as a
    // URI of its own ("mailto:...?attach=..."), a ',' or ';' as more recipients.
    static const QRegularExpression plausible(
        QStringLiteral("^[^-@\\s<>:,;\\p{Cc}][^@\\s<>:,;\\p{Cc}]*@[^@\\s<>:,;\\p{Cc}]+$"));
    for (const QString& a : m.attachments)
        if (!QFileInfo(a).isFile()) return af::mapiAttachmentNotFound;
    for (const QStringList* list : {&m.to, &m.cc, &m.bcc})
        for (const QString& r : *list)
            if (!plausible.match(addressOf(r)).hasMatch()) return af::mapiInvalidRecips;
    QProcess p;
    p.setProgram(program);
    p.setArguments(xdgEmailArguments(m));
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start();
    const bool started = p.waitForStarted(10000);
    if (started) p.waitForFinished(-1);
    return mapiResultOf(started, p.exitStatus(), p.exitCode());
}

}  // namespace afhost
