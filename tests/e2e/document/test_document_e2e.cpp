// The generate command in a real X window under Xvfb, on a demo af-server with its FTP area
// served by pyftpdlib: an item approved with a double click in the grid, the tool-bar button
// "Salvar Relatório de AF" clicked, the question answered Yes, the save dialog shown and its
// confirm button clicked. The PDF arrives in the chosen directory's "OK" (read back with
// pdftotext) and the screen after it is captured (build/e2e/document-generated.png). The
// parent test starts Xvfb and runs this binary again as the window's process.
#include "approval/Cli_cmp07600.h"
#include "filter/Cli_cmp07601.h"
#include "host/CurlFtpClient.h"
#include "platform/framework/Action.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/ModuleContract.h"
#include "reports/Cli_cmp07602.h"
#include "tests/support/AfServerProcess.h"
#include "tests/support/ApprovalWindow.h"
#include "tests/support/FtpServerProcess.h"
#include "tests/support/HostWindowSuite.h"
#include "tests/support/ScriptedFramework.h"
#include "tests/support/XvfbProcess.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The parent test hands this path to the window process in AF_DOCUMENT_E2E_SHOT. The child writes
// the image there, and the parent deletes the old one beforehand and checks the new one
// afterwards.
const QString kShot = QStringLiteral(AF_BUILD_DIR) + QStringLiteral("/e2e/document-generated.png");

// Looks only at the current record, so the caller must place the cursor first. A new date or a new
// quantity alone is enough.
bool changed(af::ClientDataSet& it) {
    return !it.FieldByName(u"DTNOVAENTRAF").IsNull() || !it.FieldByName(u"QTNOVAPROGAF").IsNull();
}

// Runs only inside the process that DocumentE2E starts. It sets up the servers, picks a changed
// item, generates the document through the window and prints one line that tells the parent which
// PDF and AF to check.
TEST(DocumentE2EWindow, GeneratesTheDocumentIntoTheChosenDirectory) {
    const QString shot = qEnvironmentVariable("AF_DOCUMENT_E2E_SHOT");
    const QString chosen = qEnvironmentVariable("AF_DOCUMENT_E2E_DIR");
    if (shot.isEmpty()) GTEST_SKIP() << "run by DocumentE2E in an X display";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // Locals are destroyed in reverse order, so the af-server goes first, then the FTP server, and
    // the directory they use last.
    QTemporaryDir area;
    af::test::FtpServerProcess ftp(
        {area.path(), QStringLiteral("leitor"), QStringLiteral("e2e-ftp-7c"), false});
    ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
    af::test::AfServerProcess::Options o;
    o.extraArgs = {QStringLiteral("--ftp-dir"),           area.path(),
                   QStringLiteral("--ftp-address"),       ftp.address(),
                   QStringLiteral("--ftp-login"),         QStringLiteral("leitor"),
                   QStringLiteral("--ftp-password-file"), ftp.passwordFile()};
    af::test::AfServerProcess server(o);
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    {
        // The inner block destroys the query and the connection object before removeDatabase,
        // which Qt requires to release a named connection cleanly.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e"));
        db.setDatabaseName(server.sqliteFile());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE PARAMGERAL SET DSDIRARQENVIOAF = ?"));
        q.addBindValue(chosen);
        ASSERT_TRUE(q.exec());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2e"));

    af::test::ScriptedFramework fw;
    af::test::logInDemoOperator(server, QStringLiteral("APAF,GEAF"), fw.loginData());
    ASSERT_FALSE(fw.loginData().token.isEmpty());
    fw.setSetting(QStringLiteral("database/file"), server.sqliteFile());
    fw.setNow(QDateTime::currentDateTime());
    fw.setFtpFactory([] { return std::make_unique<afhost::CurlFtpClient>(); });
    fw.onModal(QStringLiteral("frmFiltroAprovacao"), [](QWidget& form) {
        auto& d = static_cast<Cli_cmp07601::TfrmFiltroAprovacao&>(form);
        d.show();
        d.activateForm();
        d.rbtTFiliDest->setChecked(true);
        af::runAction([&] { d.sbtConfirmaClick(); });
        return af::mrNone;
    });
    // Captured by reference and raised on each showing, so the later check for 1 catches both a
    // missing and a repeated dialog.
    int dialogs = 0;
    fw.onModal(QStringLiteral("frmSalvarRelatorio"), [&](QWidget& form) {
        auto& d = static_cast<Cli_cmp07602::TfrmSalvarRelatorio&>(form);
        d.show();
        d.activateForm();
        // The mouse click below needs a mapped window, so the handler waits for the exposure
        // first.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        ++dialogs;
        QTest::mouseClick(d.sbtConfirma, Qt::LeftButton);
        return af::mrNone;
    });

    auto* s = af::test::openApprovalWindow();
    ASSERT_NE(s, nullptr);

    af::ClientDataSet& it = s->cdsItAprovaGeral;
    bool found = false;
    // The break skips the outer Next, which keeps cdsAprova on the AF that has the changed item.
    // The inner loop does step once more after a match: if item 2 of 3 is changed, it stops on
    // item 3.
    for (s->cdsAprova.First(); !s->cdsAprova.Eof() && !found; s->cdsAprova.Next()) {
        for (it.First(); !it.Eof() && !found; it.Next()) found = changed(it);
        if (found) break;
    }
    ASSERT_TRUE(found);
    const QString nr = s->cdsAprova.FieldByName(u"NRAUTOFORN").AsString();
    s->pgcPadrao->setCurrentWidget(s->tshProdutos);
    // Lets the newly shown tab lay itself out, since the cell's rectangle is measured below.
    QCoreApplication::processEvents();
    af::TDBGrid& g = *s->dbgItemAF;
    // Searches the same AF again, because the first scan left the item cursor past the match. This
    // loop tests before it steps and so stops on the changed item itself.
    for (it.First(); !it.Eof() && !changed(it);) it.Next();
    g.setSelectedIndex(Consiste::IndiceCol(g, QStringLiteral("IDMARCADO2")));
    // RecNo counts from 1 and model rows from 0, so record 1 is row 0. The rectangle is in
    // viewport coordinates, which is why the double click goes to the viewport and not to the
    // grid.
    const QRect cell = g.visualRect(g.model()->index(it.RecNo() - 1, g.SelectedIndex()));
    QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(s->cdsAuxItAprovaGeral.RecordCount(), 1);
    ASSERT_TRUE(s->sbtGerar->isEnabled());

    // The answer has to be registered before the click, because the question comes up while the
    // click is handled. verifyAllConsumed at the end checks that it was used.
    fw.expectAsk(QStringLiteral("Deseja gerar relatório de AF?"), af::mrYes);
    QTest::mouseClick(s->sbtGerar, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs, 1);
    const QString name = s->cdsForneAprova.FieldByName(u"NMARQUIVO").AsString();
    // An empty name would make the printed path just the "OK" directory, and the parent's
    // existence check could then pass without a PDF.
    ASSERT_FALSE(name.isEmpty());
    s->repaint();
    QCoreApplication::processEvents();
    QDir().mkpath(QFileInfo(shot).path());
    ASSERT_TRUE(s->screen()->grabWindow(s->winId()).save(shot));
    // The parent parses this line: the word pdf, the full path and the AF number, separated by
    // tabs. Changing the layout means changing the regular expression in DocumentE2E too.
    std::printf("pdf\t%s\t%s\n", qPrintable(QDir(chosen).filePath(QStringLiteral("OK/") + name)),
                qPrintable(nr));
    std::fflush(stdout);
    fw.verifyAllConsumed();
    Finalize();
}

// The variable set for the child also makes this test skip there, so the binary cannot start
// itself again without end.
TEST(DocumentE2E, TheGeneratedPdfArrivesInTheChosenDirectory) {
    if (!qEnvironmentVariableIsEmpty("AF_DOCUMENT_E2E_SHOT"))
        GTEST_SKIP() << "inside the window process";
    if (!af::test::XvfbProcess::installed()) GTEST_SKIP() << "Xvfb not installed";
    if (af::test::AfServerProcess::usesPostgres())
        GTEST_SKIP() << "runs on the SQLite demo database";
    af::test::XvfbProcess x;
    ASSERT_TRUE(x.start()) << x.error().toStdString();
    QTemporaryDir chosen;
    // A picture left by an earlier run would otherwise satisfy the image checks below.
    QFile::remove(kShot);
    QProcess w;
    QProcessEnvironment env = x.environment();
    env.insert(QStringLiteral("AF_DOCUMENT_E2E_SHOT"), kShot);
    env.insert(QStringLiteral("AF_DOCUMENT_E2E_DIR"), chosen.path());
    w.setProcessEnvironment(env);
    w.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=DocumentE2EWindow.*")});
    ASSERT_TRUE(w.waitForStarted(10000));
    // Servers, log-in and transfer all run within this wait, so it gets 180 seconds instead of
    // Qt's default 30. On a timeout the child is killed, and its output is read before the
    // assertion ends the test.
    const bool finished = w.waitForFinished(180000);
    if (!finished) w.kill();
    const QString wout = QString::fromUtf8(w.readAllStandardOutput());
    ASSERT_TRUE(finished);
    ASSERT_EQ(w.exitCode(), 0) << wout.toStdString()
                               << QString::fromUtf8(w.readAllStandardError()).toStdString();
    // The line sits among the test runner's own output, so the multiline option lets ^ and $ match
    // at each line. Group 1 is the path and group 2 the digits of the AF number.
    static const QRegularExpression line(QStringLiteral("^pdf\\t(.+)\\t(\\d+)$"),
                                         QRegularExpression::MultilineOption);
    const auto m = line.match(wout);
    ASSERT_TRUE(m.hasMatch()) << wout.toStdString();
    const QString pdf = m.captured(1);
    EXPECT_TRUE(pdf.startsWith(chosen.path() + QStringLiteral("/OK/")));
    ASSERT_TRUE(QFileInfo::exists(pdf)) << pdf.toStdString();
    QProcess t;
    // The dash sends the extracted text to standard output, where the AF number is looked for.
    t.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(t.waitForFinished(60000));
    EXPECT_TRUE(QString::fromUtf8(t.readAllStandardOutput()).contains(m.captured(2)));

    const QImage img(kShot);
    ASSERT_FALSE(img.isNull()) << kShot.toStdString();
    // Samples every seventh pixel in both directions, so a 700 by 350 image gives 100 by 50
    // samples. A blank window yields one colour, and at least nine are needed to pass.
    QSet<QRgb> colours;
    for (int py = 0; py < img.height(); py += 7)
        for (int px = 0; px < img.width(); px += 7) colours.insert(img.pixel(px, py));
    EXPECT_GT(colours.size(), 8) << "screenshot looks blank";
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which loads the platform plugin in its constructor. A value
    // already in the environment is kept, so the window process can run on xcb while the parent
    // needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
