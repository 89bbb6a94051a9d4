#pragma once
// A real X server for the end-to-end tests, and af-host run in it.
//
//   af::test::XvfbProcess x;                     // stopped with the object
//   ASSERT_TRUE(x.start()) << x.error();         // error() "Xvfb not installed": skip
//   QProcessEnvironment env = x.environment();   // DISPLAY and QT_QPA_PLATFORM=xcb
//   af::test::HostRun r = af::test::runAfHost(x, {"--open", "CMP07600", ...});

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace af::test {

class AfServerProcess;

class XvfbProcess {
  public:
    XvfbProcess() = default;
    // A screen of `width` x `height` pixels instead of 1280x1024 (high-DPI runs).
    XvfbProcess(int width, int height) : width_(width), height_(height) {}
    ~XvfbProcess();
    XvfbProcess(const XvfbProcess&) = delete;
    XvfbProcess& operator=(const XvfbProcess&) = delete;

    static bool installed();
    // Starts Xvfb on a display it picks itself (-displayfd), 1280x1024x24 by default, no TCP; waits
    // until it accepts clients. False with error().
    bool start();
    QString error() const { return error_; }
    QString display() const { return display_; }
    // `base` with DISPLAY set to this server and QT_QPA_PLATFORM=xcb.
    QProcessEnvironment environment(
        QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

  private:
    int width_ = 1280;
    int height_ = 1024;
    QProcess proc_;
    QString display_;
    QString error_;
};

struct HostRun {
    int exitCode = -1;
    bool finished = false;
    QString out;
    QString err;
};

// $AF_BUILD_DIR/bin/af-host with `args` in `x`'s display, AF_E2E_PASSWORD removed from the
// environment unless `extra` sets it; waits for it to end (killed after two minutes).
HostRun runAfHost(const XvfbProcess& x, const QStringList& args,
                  const QProcessEnvironment& extra = {});

// The approval screen opened unattended by an operator, run through a --script and
// photographed on a page when the script is done.
struct ScriptedScreen {
    QString settings, operador, filial, passwordFile, sqliteFile, script, page, screenshot;
};
HostRun runScriptedApprovalScreen(const XvfbProcess& x, const ScriptedScreen& s);

// A demo operator whose rights are exactly `rights` ("APAF", "APAF,GEAF"), from the
// server's demo lines; empty fields when there is none.
struct DemoOperator {
    QString operador;
    QString filial;
};
DemoOperator demoOperatorWithRights(const AfServerProcess& server, const QString& rights);

}  // namespace af::test
