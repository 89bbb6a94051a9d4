/*
 * Offers the host's services as free functions in namespaces, nearly all of them thin calls to the
 * one Framework instance. Login data, masks, dialogs, the busy indicator and mail go through it.
 * The product lookup queries the database directly, and the form message hook is the one piece of
 * state kept here.
 */
#include "platform/framework/HostUnits.h"

#include "platform/framework/Showavi.h"

#if __has_include("platform/sql/ClientDatabase.h")
#include "platform/sql/ClientDatabase.h"
// Decided at compile time: without that header Dados_Produto() still builds and returns its four
// empty texts.
#define AF_HAVE_CLIENT_DATABASE 1
#endif

#include <QFileInfo>
#include <QSqlQuery>

namespace {
af::Framework& fw() {
    return af::Framework::instance();
}
}  // namespace

namespace Showavi {

void ActiveShowAvi(QWidget* owner, int kind, const QString& text) {
    fw().showBusy(owner, kind, text);
}

void DeactiveShowAvi() {
    fw().hideBusy();
}

}  // namespace Showavi

namespace Tmsgaler {

int MsgAlertEx(const QString& text, af::MsgKind kind, const QStringList& captions, int, int, int) {
    return fw().askCaptioned(kind, text, captions);
}

}  // namespace Tmsgaler

namespace Lib00700 {

bool CriaConfSenha(const QString& user, const QString& caption, const QString& prompt) {
    return fw().confirmPassword(user, caption, prompt);
}

}  // namespace Lib00700

namespace Lib00210 {

QVariantList Dados_Produto(const QString& cdArvProd) {
    QVariantList out{QString(), QString(), QString(), QString()};
#ifdef AF_HAVE_CLIENT_DATABASE
    QSqlDatabase db;
    QString error;
    // The code is tested first, so an empty one opens no database connection.
    if (cdArvProd.isEmpty() || !af::clientDatabase(&db, &error)) return out;
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("SELECT NMPRODUTO, SGUNIDADE, CDPRODUTO, CDARVPROD FROM PRODUTO "
                       "WHERE CDARVPROD = :CDARVPROD"));
    q.bindValue(QStringLiteral(":CDARVPROD"), cdArvProd);
    // The loop relies on the SELECT naming its columns in the order of the result. A failed query
    // leaves the four empty texts, just as an unknown code does.
    if (q.exec() && q.next())
        for (int i = 0; i < 4; ++i) out[i] = q.value(i).toString().trimmed();
#else
    Q_UNUSED(cdArvProd);
#endif
    return out;
}

}  // namespace Lib00210

namespace Orvalis {

// This and the following login functions read login() on each call, so they keep no copy that
// could go stale.
QString Operador() {
    return fw().login().operador;
}
QString FiliProc() {
    return fw().login().filiProc;
}
QString NomeOperador() {
    return fw().login().nomeOperador;
}
QString NomeFiliProc() {
    return fw().login().nomeFiliProc;
}
bool ModuFili() {
    return fw().login().moduFili;
}
QString WebURL() {
    return fw().login().webUrl;
}
int WebPort() {
    return fw().login().webPort;
}

namespace {
// Created empty on first use. Calling an empty std::function throws, so callers test the hook
// before they invoke it.
MsgEventHook& hook() {
    static MsgEventHook h;
    return h;
}
}  // namespace

const MsgEventHook& MsgEventForm() {
    return hook();
}
void SetMsgEventForm(MsgEventHook h) {
    hook() = std::move(h);
}

// The product kind has a named key, so "masks/0" is not read; kind 2 reads "masks/2".
QString DBPict(int kind) {
    if (kind == pkProduto)
        return fw()
            .setting(QStringLiteral("masks/produto"), QStringLiteral("99.99.999;_"))
            .toString();
    return fw().setting(QStringLiteral("masks/%1").arg(kind), QString()).toString();
}

}  // namespace Orvalis

namespace Geral {

int ModuloAtiv() {
    return fw().login().moduloAtiv;
}

}  // namespace Geral

namespace Stutmapi {

QStringList SplitList(const QString& list, const QString& separator) {
    QStringList out;
    // QString::split() with an empty separator would cut between characters, so the whole list
    // counts as one item instead.
    if (separator.isEmpty()) {
        if (!list.trimmed().isEmpty()) out << list.trimmed();
        return out;
    }
    for (const QString& item : list.split(separator)) {
        const QString t = item.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// Attachments are split with the same separator as the addresses, so a file path must not contain
// it.
int SendMail(const QString& subject, const QString& body, const QString& recipients,
             const QString& cc, const QString& bcc, const QString& attachments,
             const QString& separator, int options) {
    af::MailMessage m;
    m.subject = subject;
    m.body = body;
    m.to = SplitList(recipients, separator);
    m.cc = SplitList(cc, separator);
    m.bcc = SplitList(bcc, separator);
    m.attachments = SplitList(attachments, separator);
    m.options = options;
    // Checked before the attachments, so a message lacking both a recipient and a file reports the
    // recipient. Entries in cc or bcc alone do not suffice.
    if (m.to.isEmpty()) return af::mapiInvalidRecips;
    for (const QString& file : m.attachments)
        if (!QFileInfo(file).isFile()) return af::mapiAttachmentNotFound;
    return fw().sendMail(m);
}

}  // namespace Stutmapi
