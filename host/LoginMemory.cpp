/*
 * Reads and writes four values of the last log-in through QSettings in INI form. apply() fills in
 * only what was not given already, and save() replaces all four.
 */
#include "host/LoginMemory.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace afhost {

LoginMemory::LoginMemory(QString file) : file_(std::move(file)) {}

QString LoginMemory::defaultFile() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("af-approval/ultimo-login.ini"));
}

void LoginMemory::apply(LoginAttempt& preset, const Given& given) const {
    if (!QFileInfo::exists(file_)) return;
    QSettings s(file_, QSettings::IniFormat);
    const QString host = s.value(QStringLiteral("login/servidor")).toString();
    const int port = s.value(QStringLiteral("login/porta")).toInt();
    // Host and port are taken as a pair or not at all, so that an old port never joins another
    // host. A missing or unreadable port reads as 0 and fails the test.
    if (!given.server && !host.isEmpty() && port > 0 && port < 65536) {
        preset.host = host;
        preset.port = port;
    }
    const QString op = s.value(QStringLiteral("login/operador")).toString();
    if (!given.operador && !op.isEmpty()) preset.operador = op;
    const QString fil = s.value(QStringLiteral("login/filial")).toString();
    if (!given.filial && !fil.isEmpty()) preset.filial = fil;
}

bool LoginMemory::save(const LoginAttempt& a) const {
    QDir().mkpath(QFileInfo(file_).absolutePath());
    QSettings s(file_, QSettings::IniFormat);
    s.setValue(QStringLiteral("login/servidor"), a.host);
    s.setValue(QStringLiteral("login/porta"), a.port);
    s.setValue(QStringLiteral("login/operador"), a.operador);
    s.setValue(QStringLiteral("login/filial"), a.filial);
    // QSettings may delay its writing, so status() can tell of a write error only after sync().
    s.sync();
    return s.status() == QSettings::NoError;
}

}  // namespace afhost
