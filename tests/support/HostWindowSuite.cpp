/*
 * Drives an X display with external tools and prepares server state for end-to-end tests. The
 * display helpers run each tool in the Xvfb environment and block until it ends or times out;
 * focusing a window is built from two xdotool calls. The others work on the server's side: SQL
 * straight on its SQLite file, mail settings through its admin command, and a login that fills the
 * data the screens read.
 */
#include "tests/support/HostWindowSuite.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace af::test {

QString xdotool(const XvfbProcess& x, const QStringList& args, int timeoutMs) {
    QProcess p;
    p.setProcessEnvironment(x.environment());
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits for the killed child to be reaped, as a QProcess destroyed while its process runs
        // warns and blocks.
        p.waitForFinished(2000);
        ADD_FAILURE() << "xdotool " << args.join(u' ').toStdString() << " did not end";
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool focusWindowNamed(const XvfbProcess& x, const QString& name, int settleMs) {
    const QString id =
        xdotool(x, {QStringLiteral("search"), QStringLiteral("--sync"),
                    QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name});
    if (id.isEmpty()) return false;
    // The search prints one window id per line and the last is taken: "4194305\n4194311" focuses
    // 4194311.
    xdotool(x, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), id.split(u'\n').last()});
    QThread::msleep(ulong(settleMs));
    return true;
}

bool captureScreen(const XvfbProcess& x, const QString& file) {
    QProcess p;
    p.setProcessEnvironment(x.environment());
    p.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

QVariant runSql(const QString& sqliteFile, const QStringList& statements) {
    QVariant last;
    {
        // The inner block ends the lives of db and q before removeDatabase(), which needs the
        // connection unused; the name "e2e" is then free for the next call.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e"));
        db.setDatabaseName(sqliteFile);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        for (const QString& s : statements) {
            EXPECT_TRUE(q.exec(s)) << s.toStdString() << ": " << q.lastError().text().toStdString();
            // A statement without rows leaves the value alone: an UPDATE followed by "SELECT 7"
            // returns 7, and an empty list returns an invalid QVariant.
            if (q.next()) last = q.value(0);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2e"));
    return last;
}

QString pointBranchAtSink(const QString& sqliteFile, const QString& filial, quint16 port,
                          const QString& login, const QString& password) {
    QProcess admin;
    admin.start(QStringLiteral(AF_BUILD_DIR "/bin/af-server"),
                {QStringLiteral("--db"), sqliteFile, QStringLiteral("--set-smtp"), filial,
                 QStringLiteral("--smtp-host"), QStringLiteral("127.0.0.1"),
                 QStringLiteral("--smtp-port"), QString::number(port),
                 QStringLiteral("--smtp-login"), login, QStringLiteral("--smtp-password-stdin")});
    // The password goes through stdin to stay out of the process list; closing the channel then
    // gives the command its end of input.
    admin.write(password.toUtf8() + '\n');
    admin.closeWriteChannel();
    if (!admin.waitForFinished(60000)) return QStringLiteral("af-server --set-smtp did not end");
    if (admin.exitCode() != 0) return QString::fromLocal8Bit(admin.readAllStandardError());
    return {};
}

void logInDemoOperator(const AfServerProcess& server, const QString& rights, af::LoginData& l) {
    const DemoOperator op = demoOperatorWithRights(server, rights);
    // With no matching operator, l is left exactly as the caller passed it.
    if (op.operador.isEmpty()) return;
    l.operador = op.operador;
    l.filiProc = op.filial;
    l.webUrl = server.host();
    l.webPort = server.port();
    l.token = server.login(op.operador, server.demoPassword(op.operador), op.filial);
}

}  // namespace af::test
