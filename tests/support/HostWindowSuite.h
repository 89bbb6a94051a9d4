#pragma once
// The shared fixture of the end-to-end tests: af-host in a real X window, one demo af-server
// and one Xvfb for the whole suite (the template argument gives each suite its own), a
// temporary directory per test, and what the tests do there: settings and password files,
// the demo database, xdotool keys and pictures of the screen. The host itself is started by
// runAfHost (XvfbProcess.h); its --report-windows lines and --trace-dir are the widget tree.
//
//   class MyE2E : public af::test::HostWindowSuite<MyE2E> {
//       void SetUp() override {
//           HostWindowSuite::SetUp();
//           if (IsSkipped() || HasFatalFailure()) return;
//           ...
//       }
//   };

#include "platform/framework/Framework.h"
#include "tests/support/AfServerProcess.h"
#include "tests/support/XvfbProcess.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>

#include <gtest/gtest.h>

namespace af::test {

// xdotool in `x`'s display: its standard output (a failure when it does not end).
QString xdotool(const XvfbProcess& x, const QStringList& args, int timeoutMs = 20000);
// Waits for a visible window whose title matches `name`, gives it the keyboard, lets it settle.
bool focusWindowNamed(const XvfbProcess& x, const QString& name, int settleMs);
// The whole X screen as the operator sees it (ImageMagick's import), saved in `file`.
bool captureScreen(const XvfbProcess& x, const QString& file);
// Runs `statements` on a SQLite file; the first column of the last one's first row.
QVariant runSql(const QString& sqliteFile, const QStringList& statements);
// Points `filial`'s mail at an SMTP sink on loopback `port` through af-server's admin command;
// empty, or what went wrong.
QString pointBranchAtSink(const QString& sqliteFile, const QString& filial, quint16 port,
                          const QString& login, const QString& password);

// Logs the demo operator whose rights are exactly `rights` in on `server` (for tests that drive
// the screens in their own process): operator, branch, server and token of `l` set; the token
// stays empty when there is none.
void logInDemoOperator(const AfServerProcess& server, const QString& rights, af::LoginData& l);

template <typename Suite>
class HostWindowSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ensureApplication();
        server_ = new AfServerProcess();
        if (!server_->start()) serverError_ = server_->error();
        xvfb_ = new XvfbProcess();
        xvfbOk_ = xvfb_->start();
    }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
        delete server_;
        server_ = nullptr;
    }
    // Skips without an X server; fails without the demo server or a temporary directory.
    void SetUp() override {
        if (!xvfbOk_) GTEST_SKIP() << xvfb_->error().toStdString();
        ASSERT_TRUE(serverError_.isEmpty()) << serverError_.toStdString();
        ASSERT_TRUE(dir_.isValid());
    }
    // A file of the test's directory, readable by its owner only (it may hold a password).
    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }

    // The af-host settings for the suite's server (module of the purchasing area), with
    // `extra` INI lines after them.
    QString hostSettings(const QString& extra = {}) {
        return writeFile(
            QStringLiteral("af-host.ini"),
            (QStringLiteral("[server]\nhost=127.0.0.1\nport=%1\n\n[module]\nModuloAtiv=4\n")
                 .arg(server_->port()) +
             extra)
                .toUtf8());
    }
    // A password file for a demo operator of the suite's server.
    QString passwordFile(const QString& operador) {
        return writeFile(QStringLiteral("pw"), server_->demoPassword(operador).toUtf8() + '\n');
    }
    // The suite's demo database.
    QVariant sql(const QStringList& statements) {
        return runSql(server_->sqliteFile(), statements);
    }
    QString xdo(const QStringList& args, int timeoutMs = 20000) {
        return xdotool(*xvfb_, args, timeoutMs);
    }
    bool focusWindow(const QString& name, int settleMs = 300) {
        return focusWindowNamed(*xvfb_, name, settleMs);
    }
    // Keys by xdotool name, `delayMs` apart, then `afterMs` of quiet.
    void keys(const QStringList& names, int delayMs = 120, int afterMs = 0) {
        xdo(QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                        QString::number(delayMs)} +
            names);
        if (afterMs > 0) QThread::msleep(ulong(afterMs));
    }
    void type(const QString& text, int delayMs = 60, int afterMs = 0) {
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delayMs), text});
        if (afterMs > 0) QThread::msleep(ulong(afterMs));
    }
    bool capture(const QString& file) { return captureScreen(*xvfb_, file); }

    static inline AfServerProcess* server_ = nullptr;
    static inline QString serverError_;
    static inline XvfbProcess* xvfb_ = nullptr;
    static inline bool xvfbOk_ = false;
    QTemporaryDir dir_;
};

}  // namespace af::test
