/*
 * Keeps the one FTP area setting of the process behind a mutex and builds the texts that go with
 * it. The password is checked when it is read, because ftpAccessText joins the values without
 * escaping them.
 */
#include "server/dispatch/FtpArea.h"

#include <QFile>

#include <mutex>

namespace af::server {

namespace {
std::mutex areaMutex;
std::optional<FtpArea> g_area;
}  // namespace

void setFtpArea(std::optional<FtpArea> area) {
    std::lock_guard<std::mutex> lock(areaMutex);
    g_area = std::move(area);
}

// Returns a copy, so the caller can use it after the lock is released.
std::optional<FtpArea> ftpArea() {
    std::lock_guard<std::mutex> lock(areaMutex);
    return g_area;
}

std::optional<QString> readFtpPassword(const QString& file, QString* error) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Não foi possível ler o arquivo da senha FTP '%1'.").arg(file);
        return std::nullopt;
    }
    // Reads at most 1024 bytes of the first line; later lines are ignored.
    QString pw = QString::fromUtf8(f.readLine(1024));
    while (pw.endsWith(u'\n') || pw.endsWith(u'\r')) pw.chop(1);
    // The access text separates its pairs by "&" and reads lines as name=value.
    if (pw.isEmpty() || pw.contains(u'&') || pw.contains(u'\n') || pw.contains(u'\r')) {
        if (error) *error = QStringLiteral("Senha FTP vazia ou com '&' ou quebra de linha.");
        return std::nullopt;
    }
    return pw;
}

QString ftpAccessText(const FtpArea& a) {
    return QStringLiteral("Address=") + a.address + QStringLiteral("&Login=") + a.login +
           QStringLiteral("&Password=") + a.password + QStringLiteral("&Path=") + a.path;
}

// "AF 12/3" becomes "AF_12_3". Accented letters are replaced too, and different texts can give the
// same name.
QString safeFileComponent(const QString& text) {
    QString out;
    out.reserve(qMin<qsizetype>(text.size(), 100));
    for (const QChar ch : text) {
        if (out.size() >= 100) break;
        const bool ok = (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') ||
                        (ch >= u'0' && ch <= u'9') || ch == u'_' || ch == u'-';
        out += ok ? ch : QChar(u'_');
    }
    return out.isEmpty() ? QStringLiteral("_") : out;
}

}  // namespace af::server
