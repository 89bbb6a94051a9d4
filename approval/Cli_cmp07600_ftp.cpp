// The AF document's copy fetched from the server's FTP area, the record of a dispatch made
// through the workstation's mail client, and the AF report's query parameters.
#include "approval/Cli_cmp07600.h"

#include "platform/dataset/FilterExpr.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Framework.h"
#include "platform/framework/Guards.h"
#include "platform/framework/HostUnits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Cli_cmp07600 {

namespace {

struct FtpAccess {
    QString host;
    // The standard FTP control port, kept when the address carries none.
    int port = 21;
    QString user;
    QString password;
    QString path;
};

// "Address=..&Login=..&Password=..&Path=..": a missing name gives an empty value. The
// address may carry a port ("host:21", "[::1]:21").
FtpAccess parseAccess(const QString& text) {
    FtpAccess a;
    QString address;
    QString lines = text;
    // Both "&" and a line break therefore separate the pairs, and neither can be part of a value.
    lines.replace(u'&', u'\n');
    for (const QString& line : lines.split(u'\n')) {
        // The first "=" ends the name, so a password such as "a=b" arrives whole. A piece without
        // "=" is passed over.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) continue;
        // Names are compared with exact case. Login and password keep their outer spaces, which
        // may belong to them, while address and path are trimmed.
        const QString name = line.left(eq).trimmed(), value = line.mid(eq + 1);
        if (name == u"Address")
            address = value.trimmed();
        else if (name == u"Login")
            a.user = value;
        else if (name == u"Password")
            a.password = value;
        else if (name == u"Path")
            a.path = value.trimmed();
    }
    a.host = address;
    if (address.startsWith(u'[')) {
        // Brackets enclose an IPv6 address, whose own colons must not be taken for a port mark. In
        // "[::1]:2121" the closing bracket is at 4, so the host is "::1" and the port text starts
        // at 6.
        const qsizetype close = address.indexOf(u']');
        a.host = address.mid(1, close - 1);
        if (close > 0 && address.mid(close + 1).startsWith(u':'))
            a.port = address.mid(close + 2).toInt();
    } else if (address.count(u':') == 1) {
        // A single colon parts host and port. An address with several colons and no brackets does
        // not come here and stays whole as the host.
        const qsizetype colon = address.indexOf(u':');
        a.host = address.left(colon);
        a.port = address.mid(colon + 1).toInt();
    }
    return a;
}

// The last component of a name, whichever separator it uses; empty for "." or "..".
QString baseName(const QString& name) {
    // Without a separator both searches give -1, the cut becomes 0 and the whole name is kept.
    // "docs\2024/AF.pdf" gives "AF.pdf".
    const qsizetype cut = qMax(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    const QString base = name.mid(cut + 1).trimmed();
    if (base == u"." || base == u"..") return {};
    return base;
}

// Each value once; compared as a whole key, so "1" is not taken for part of "_10_".
void addToList(QString& list, const QString& value) {
    // The list must already start with "_", or its first value would not be recognised. Adding 1
    // to "_10_" looks for "_1_", does not find it and gives "_10_1_"; adding 10 again changes
    // nothing.
    if (!list.contains(QStringLiteral("_") + value + QStringLiteral("_")))
        list += value + QStringLiteral("_");
}

}  // namespace

void TfrmAprovaAF::GetArqFTP(const QString& acessoFTP, const QString& diretorio,
                             const QString& arquivo) {
    const FtpAccess access = parseAccess(acessoFTP);
    // The server names the file; only its base name is joined to the chosen directory.
    const QString name = baseName(arquivo);
    // Without a directory nothing is deleted and nothing fetched.
    if (diretorio.isEmpty()) return;
    // The parts are joined without a separator, so the directory, like the server path, is
    // expected to end in one. The third name covers a directory given without it.
    const QString local = diretorio + name;
    const QString remote = access.path + name;
    const QString other = diretorio + QDir::separator() + name;
    // An earlier copy is removed under either spelling, so that an old document is not mistaken
    // for the new one if the fetch fails.
    if (!name.isEmpty() && (QFileInfo::exists(local) || QFileInfo::exists(other))) {
        QFile::remove(local);
        QFile::remove(other);
    }
    // This clearing comes before the test for an empty name, so it takes place even when there is
    // no document to fetch. Hidden and system files are included.
    const QFileInfoList dumps = QDir(diretorio).entryInfoList(
        {QStringLiteral("*.DMP")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& f : dumps) QFile::remove(f.filePath());
    if (name.isEmpty()) return;

    // A file still present here survived the removal. It is made writable so that the transfer can
    // replace it.
    if (QFileInfo::exists(local))
        QFile::setPermissions(local, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ReadGroup | QFileDevice::ReadOther);
    std::unique_ptr<af::FtpClient> ftp = af::Framework::instance().createFtpClient();
    if (!ftp) return;
    // Failures end the fetch silently; the client is released on every path.
    if (!ftp->connectTo(access.host, access.port, access.user, access.password)) return;
    // Binary: a text-mode transfer rewrites line ends and corrupts a PDF.
    ftp->setTransferType(af::FtpClient::TransferType::Binary);
    ftp->get(remote, local, true);
    // The transfer may have ended the connection itself, hence the test.
    if (ftp->connected()) ftp->disconnect();
}

// Collects the keys of the dispatched AFs into three lists and reports the dispatch to the server.
// The lists are members because rpddPadraoBeforeGetQueryParams hands them to the report later.
void TfrmAprovaAF::Grava_Envio(const QString& enviado, const QString& arquivo,
                               const QString& erro) {
    for (cdsForneAprova.First(); !cdsForneAprova.Eof(); cdsForneAprova.Next()) {
        cdsDadosAprova.First();
        // Narrows the AF rows to one supplier and launching branch. The values are quoted for the
        // filter language, so codes are compared as text. The filter stays on when the method
        // ends.
        cdsDadosAprova.setFilter(
            QStringLiteral("[CDFORNECED] = ") +
            af::quoteFilterValue(cdsForneAprova.FieldByName(u"CDFORNECED").AsString()) +
            QStringLiteral(" and ") + QStringLiteral("[CDFILLANC]  = ") +
            af::quoteFilterValue(cdsForneAprova.FieldByName(u"CDFILLANC").AsString()));
        cdsDadosAprova.setFiltered(true);
        // The opening "_" is what addToList relies on to recognise the first value.
        stLFilDest = QStringLiteral("_");
        stLNrAutoForn = QStringLiteral("_");
        stLNrSeqApurAF = QStringLiteral("_");
        for (cdsDadosAprova.First(); !cdsDadosAprova.Eof(); cdsDadosAprova.Next()) {
            addToList(stLFilDest, cdsDadosAprova.FieldByName(u"CDFILDEST").AsString());
            addToList(stLNrAutoForn, cdsDadosAprova.FieldByName(u"NRAUTOFORN").AsString());
            const QString seq = cdsDadosAprova.FieldByName(u"NRSEQAPURAF").AsString();
            // A row without a sequence adds nothing, so a list that is still "_" means that none
            // was found; the report parameters test for exactly that.
            if (!seq.isEmpty()) addToList(stLNrSeqApurAF, seq);
        }
    }
    cdsForneAprova.Last();
    // The call takes these by reference, and the parameters of this method are constant, hence the
    // copies.
    QString flag = enviado, path = arquivo, error = erro;
    af::BusyGuard busy(this, af::bkListData);
    const QVariant r = netAprova.AppServer().call(
        QStringLiteral("SetEnviaAfAlt"),
        {cdsForneAprova.FieldByName(u"CDFORNECED").AsString(),
         cdsForneAprova.FieldByName(u"CDFILLANC").AsString(), af::ByRef(stLFilDest),
         af::ByRef(stLNrAutoForn), af::ByRef(stLNrSeqApurAF), af::ByRef(flag), af::ByRef(path),
         Orvalis::Operador(), cdsForneAprova.FieldByName(u"CDFORNECED").AsString(),
         af::ByRef(error), cdsForneAprova.FieldByName(u"NRSEQENVIOAF").AsString(),
         cdsForneAprova.FieldByName(u"NRLOGPLANITEMAF").AsString()});
    Consiste::CheckResultServ(r, true, Consiste::rkPacket);
}

void TfrmAprovaAF::rpddPadraoBeforeGetQueryParams(QVariantMap& params) {
    auto set = [&params](const char* name, const QString& value) {
        const QString key = QString::fromLatin1(name);
        // A parameter is set just where the report already declares it, so one handler can serve
        // reports with different parameter sets.
        if (params.contains(key)) params.insert(key, value);
    };
    set("P_CDFORNECED", QString());
    set("P_TIPO", QString());
    set("P_CDFILLANC", QString());
    set("L_CDFILDEST", stLFilDest);
    set("L_NRAUTOFORN", stLNrAutoForn);
    if (params.contains(QStringLiteral("L_NRSEQAPURAF"))) {
        // A list holding the bare "_" is emptied, and an empty list is sent as "T". A list such as
        // "_5_8_" goes through unchanged. The member itself is emptied, which a second call
        // handles the same way.
        if (stLNrSeqApurAF == u"_") stLNrSeqApurAF.remove(0, 1);
        set("L_NRSEQAPURAF", stLNrSeqApurAF.isEmpty() ? QStringLiteral("T") : stLNrSeqApurAF);
    }
    set("P_NRSEQENVIOAFORN", QStringLiteral("T"));
    set("P_NRLOGPLANITEMAF", stNrLogPlanItemAF);
}

}  // namespace Cli_cmp07600
