/*
 * Starts a private X server for a test and runs af-host as a child process inside it. `start()`
 * lets Xvfb choose the display and reads the number from its standard output; `environment()` then
 * hands that display to child processes, so it is useful only after a successful start.
 * `runAfHost()` builds on that environment and collects exit code and output, and
 * `runScriptedApprovalScreen()` only composes its arguments.
 */
#include "tests/support/XvfbProcess.h"

#include "tests/support/AfServerProcess.h"

#include <QRegularExpression>
#include <QStandardPaths>

namespace af::test {

namespace {
QString xvfbExecutable() {
    return QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
}
}  // namespace

XvfbProcess::~XvfbProcess() {
    if (proc_.state() != QProcess::NotRunning) {
        // Asks first and kills after five seconds; the last wait reaps a killed process and
        // returns at once if the server has already ended.
        proc_.terminate();
        if (!proc_.waitForFinished(5000)) proc_.kill();
        proc_.waitForFinished(5000);
    }
}

bool XvfbProcess::installed() {
    return !xvfbExecutable().isEmpty();
}

bool XvfbProcess::start() {
    const QString exe = xvfbExecutable();
    if (exe.isEmpty()) {
        error_ = QStringLiteral("Xvfb not installed");
        return false;
    }
    proc_.setProgram(exe);
    // `-displayfd 1` makes Xvfb write the display number to its standard output, which `start()`
    // reads below. The default size gives the screen `1280x1024x24`.
    proc_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("%1x%2x24").arg(width_).arg(height_),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    proc_.start();
    if (!proc_.waitForStarted(10000)) {
        error_ = QStringLiteral("Xvfb did not start: ") + proc_.errorString();
        return false;
    }
    // The display number is written once the server accepts clients.
    QByteArray out;
    // The number may arrive in pieces, so it reads up to the newline. The loop also ends when Xvfb
    // exits or stays silent for 30 seconds.
    while (!out.contains('\n') && proc_.waitForReadyRead(30000))
        out += proc_.readAllStandardOutput();
    bool ok = false;
    // Output `99` and a newline gives 99 and display `:99`; empty output fails the conversion and
    // is reported as an error.
    const int n = out.trimmed().toInt(&ok);
    if (!ok) {
        error_ = QStringLiteral("Xvfb gave no display: ") +
                 QString::fromLocal8Bit(proc_.readAllStandardError());
        return false;
    }
    display_ = QStringLiteral(":%1").arg(n);
    return true;
}

QProcessEnvironment XvfbProcess::environment(QProcessEnvironment base) const {
    base.insert(QStringLiteral("DISPLAY"), display_);
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return base;
}

HostRun runAfHost(const XvfbProcess& x, const QStringList& args, const QProcessEnvironment& extra) {
    QProcessEnvironment env = x.environment();
    // Removed before `extra` is applied, so that a caller can still set it; `extra` also wins over
    // DISPLAY.
    env.remove(QStringLiteral("AF_E2E_PASSWORD"));
    for (const QString& k : extra.keys()) env.insert(k, extra.value(k));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(AF_BUILD_DIR) + QStringLiteral("/bin/af-host"), args);
    HostRun r;
    // A host that never started keeps `exitCode` -1 and `finished` false.
    if (!p.waitForStarted(10000)) {
        r.err = p.errorString();
        return r;
    }
    r.finished = p.waitForFinished(120000);
    // After a kill `finished` stays false, but the output written so far is still collected.
    if (!r.finished) p.kill(), p.waitForFinished(5000);
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

HostRun runScriptedApprovalScreen(const XvfbProcess& x, const ScriptedScreen& s) {
    return runAfHost(x, {QStringLiteral("--settings"),
                         s.settings,
                         QStringLiteral("--operator"),
                         s.operador,
                         QStringLiteral("--filial"),
                         s.filial,
                         QStringLiteral("--password-file"),
                         s.passwordFile,
                         QStringLiteral("--db"),
                         s.sqliteFile,
                         QStringLiteral("--open"),
                         QStringLiteral("CMP07600"),
                         QStringLiteral("--report-windows"),
                         QStringLiteral("--exit-after-open"),
                         QStringLiteral("--script"),
                         s.script,
                         QStringLiteral("--page"),
                         s.page,
                         QStringLiteral("--screenshot"),
                         s.screenshot});
}

DemoOperator demoOperatorWithRights(const AfServerProcess& server, const QString& rights) {
    // Captures operator, rights and branch. The rights are compared as one whole string, so `APAF`
    // does not match a line with `APAF,GEAF`, and the order of the rights counts. The first
    // matching line wins.
    static const QRegularExpression re(
        QStringLiteral("^demo operador (\\S+) senha \\S+ direitos (\\S+) filial (\\S+)"));
    for (const QString& line : server.demoLines()) {
        const auto m = re.match(line);
        if (m.hasMatch() && m.captured(2) == rights) return {m.captured(1), m.captured(3)};
    }
    return {};
}

}  // namespace af::test
