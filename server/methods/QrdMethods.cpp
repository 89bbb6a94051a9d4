// The methods of "Qrd.rdmQRDesign" (report definitions).
#include "server/methods/QrdMethods.h"

#include "platform/report/ReportDefinition.h"
#include "server/methods/MethodRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <mutex>

namespace af::server {

namespace {

// Held by both the setter and the getter, so a read from another thread never meets a string that
// is being assigned.
std::mutex dirMutex;
QString configuredDir;

MethodResult getReports(CallContext& c) {
    const QString prefix = c.text(0);
    // An empty prefix passes and lists every definition that reads.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_]{0,6}$"));
    if (!valid.match(prefix).hasMatch())
        return MethodResult::refusal(
            QStringLiteral("Prefixo de relatório inválido: até 6 letras ou dígitos."));
    const QString dir = reportDefsDirectory();
    if (!QFileInfo(dir).isDir())
        return MethodResult::refusal(
            QStringLiteral("Diretório de definições de relatório não encontrado no servidor."));
    return MethodResult::success(reportList(dir, prefix));
}

}  // namespace

void setReportDefsDirectory(const QString& dir) {
    std::lock_guard<std::mutex> lock(dirMutex);
    configuredDir = dir;
}

QString reportDefsDirectory() {
    std::lock_guard<std::mutex> lock(dirMutex);
    // The caller gets its own copy, made while the lock is held.
    if (!configuredDir.isEmpty()) return configuredDir;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/reportdefs");
}

QString reportList(const QString& dir, const QString& prefix) {
    QStringList lines;
    const QFileInfoList files =
        QDir(dir).entryInfoList({QStringLiteral("*.QR2")}, QDir::Files, QDir::Name);
    for (const QFileInfo& f : files) {
        const QString base = f.completeBaseName();
        // A name equal to the prefix would leave an empty code. With prefix "AF", "af01.QR2" gives
        // code "01" and "AF.QR2" is skipped.
        if (!base.startsWith(prefix, Qt::CaseInsensitive) || base.size() == prefix.size()) continue;
        report::ReportDefinition def;
        QString error;
        if (!report::readDefinition(f.filePath(), &def, &error)) continue;
        // A title is one line of the list.
        QString title = def.title;
        title.replace(QLatin1Char('\r'), QLatin1Char(' '))
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
        // The UTC stamp has a fixed width of 14 digits, so the title can follow it without a
        // separator.
        lines << base.mid(prefix.size()) + QLatin1Char('=') +
                     f.lastModified().toUTC().toString(QStringLiteral("yyyyMMddHHmmss")) + title;
    }
    // The directory order followed whole file names, so the finished lines are sorted again by
    // what remains after the prefix. The location goes in after the sort, or it could end up among
    // the codes.
    lines.sort();
    lines.prepend(kReportLocation);
    return lines.join(QLatin1Char('\n'));
}

void registerQrdMethods(MethodRegistry& reg) {
    reg.add(MethodDef{kServerQrd, QStringLiteral("GetReports"), {{ArgKind::Text}}, getReports});
}

}  // namespace af::server
