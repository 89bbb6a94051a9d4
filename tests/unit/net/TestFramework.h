/*
 * Stands in for the application's framework in tests that have no user interface. Constructing it
 * makes sure a Qt application object exists and installs the double; destroying it installs null.
 * Code under test then reaches these overrides: messages and questions are appended to one list in
 * call order, which errors() filters, while settings and log-in data come from public fields the
 * test fills beforehand.
 */
#pragma once
// A small host-framework double for the connection and query tests: it records every
// message shown, answers settings from a map and hands out fixed log-in data; every
// question is answered "cancel". Installed for the lifetime of the object.

#include "platform/framework/Framework.h"

#include <QCoreApplication>
#include <QMap>
#include <QStringList>

#include <stdexcept>

namespace af::nettest {

// QCoreApplication keeps references to argc and argv, so these are static like the application
// itself. An application that already exists is left in use, as Qt allows only one.
inline void ensureApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "af-net-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

struct Shown {
    MsgKind kind;
    QString text;
};

class TestFramework : public Framework {
  public:
    TestFramework() {
        ensureApp();
        // The installed pointer is this object, which is why copying is deleted and the destructor
        // uninstalls it.
        Framework::install(this);
    }
    ~TestFramework() override { Framework::install(nullptr); }
    TestFramework(const TestFramework&) = delete;
    TestFramework& operator=(const TestFramework&) = delete;

    void showMessage(MsgKind kind, const QString& text, const QString& = {}) override {
        shown.append({kind, text});
    }
    bool askYesNo(const QString& text, const QString& = {}) override {
        // Recorded as a confirmation, so errors() does not list it; ask() and askCaptioned() keep
        // the caller's kind and can appear there.
        shown.append({MsgKind::Confirmation, text});
        return false;
    }
    int ask(MsgKind kind, const QString& text, int, const QString& = {}) override {
        shown.append({kind, text});
        return mrCancel;
    }
    int askCaptioned(MsgKind kind, const QString& text, const QStringList&,
                     const QString& = {}) override {
        shown.append({kind, text});
        return mrCancel;
    }
    bool inputText(const QString&, const QString&, QString&) override { return false; }
    bool pickRow(ClientDataSet&, const QString&, const PickOptions&) override { return false; }
    bool pickRows(ClientDataSet&, const QString&, const QString&, QStringList&) override {
        return false;
    }
    bool search(ClientDataSet&, const QString&) override { return false; }
    bool confirmPassword(const QString&, const QString&, const QString&) override { return false; }
    bool chooseDirectory(QString&, const QString&, bool, int) override { return false; }
    void showBusy(QWidget*, int, const QString&) override {}
    void hideBusy() override {}
    void pushWaitCursor() override {}
    void popWaitCursor() override {}
    int showModal(QWidget&) override { return mrCancel; }
    int sendMail(const MailMessage&) override { return mapiNotSupported; }
    std::unique_ptr<FtpClient> createFtpClient() override { return nullptr; }
    ReportRunner& reportRunner() override {
        // The return type is a reference, so there is no null to hand back; a test that gets here
        // fails with the exception.
        throw std::logic_error("no report runner in net tests");
    }
    void showHelp(const QString&, int) override {}
    // A fixed clock keeps results that depend on the date repeatable.
    QDateTime now() const override { return QDateTime(QDate(2026, 3, 14), QTime(10, 0)); }
    const LoginData& login() const override { return loginData; }
    QVariant setting(const QString& key, const QVariant& def = {}) const override {
        // A key the test did not set yields the caller's own default.
        return settings.value(key, def);
    }

    QStringList errors() const {
        QStringList out;
        for (const Shown& s : shown)
            if (s.kind == MsgKind::Error) out << s.text;
        return out;
    }

    LoginData loginData;
    QMap<QString, QVariant> settings;
    QList<Shown> shown;
};

}  // namespace af::nettest
