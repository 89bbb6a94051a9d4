// af-host's help and version on a machine without a window system (a server console, an
// ssh session): answered, not aborted.
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// The program runs as a separate process, so an abort in it shows up as an exit status and does
// not end the tests.
TEST(HostCommandLine, HelpAndVersionWorkWithoutADisplay) {
    struct Case {
        const char* arg;
        const char* shows;
    };
    const Case cases[] = {
        {"--help", "--server-host"},
        {"-h", "--password-file"},
        {"--version", "af-host " AF_VERSION},
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these removed the child finds no display, and no platform plugin forced on the test run
    // can hide a failure.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(AF_BUILD_DIR "/bin/af-host"), {QString::fromLatin1(c.arg)});
        // This is also false when the program could not be started; its exit status would then
        // mean nothing.
        ASSERT_TRUE(p.waitForFinished(30000)) << "af-host did not end";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "af-host crashed";
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().contains(c.shows)) << c.shows;
    }
}

}  // namespace
