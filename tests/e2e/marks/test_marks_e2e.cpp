// Page "Produtos" of the approval screen in a real X window under Xvfb, on a demo
// af-server: two items approved and one rejected through the grid, then the window captured
// from the X server (build/e2e/marks-produtos.png). The parent test starts Xvfb and runs this
// binary again as the window's process (MarksE2EWindow, only with AF_MARKS_E2E_SHOT set); the
// window process prints the rectangles of a checked and an unchecked cell, which the parent
// looks at in the picture.
#include "approval/Cli_cmp07600.h"
#include "approval/Cli_cmp07604.h"
#include "filter/Cli_cmp07601.h"
#include "platform/framework/Action.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/ModuleContract.h"
#include "tests/support/AfServerProcess.h"
#include "tests/support/ApprovalWindow.h"
#include "tests/support/FilterConfirm.h"
#include "tests/support/HostWindowSuite.h"
#include "tests/support/ScriptedFramework.h"
#include "tests/support/XvfbProcess.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const QString kShot = QStringLiteral(AF_BUILD_DIR) + QStringLiteral("/e2e/marks-produtos.png");

// --- the window process -----------------------------------------------------------------------

bool changed(af::ClientDataSet& it) {
    return !it.FieldByName(u"DTNOVAENTRAF").IsNull() || !it.FieldByName(u"QTNOVAPROGAF").IsNull();
}

TEST(MarksE2EWindow, MarksItemsAndCapturesPageProdutos) {
    const QString shot = qEnvironmentVariable("AF_MARKS_E2E_SHOT");
    if (shot.isEmpty()) GTEST_SKIP() << "run by MarksE2E in an X display";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    af::test::AfServerProcess server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    af::test::ScriptedFramework fw;
    af::test::logInDemoOperator(server, QStringLiteral("APAF,GEAF"), fw.loginData());
    ASSERT_FALSE(fw.loginData().token.isEmpty());
    fw.setSetting(QStringLiteral("database/file"), server.sqliteFile());
    fw.setNow(QDateTime::currentDateTime());
    af::test::confirmFilterForAllBranches(fw);
    fw.onModal(QStringLiteral("frmJustReprov"), [](QWidget& form) {
        auto& d = static_cast<Cli_cmp07604::TfrmJustReprov&>(form);
        d.memObserv->setPlainText(QStringLiteral("Preço acima do combinado"));
        af::runAction([&] { d.sbtConfirmaClick(); });
        return af::mrNone;
    });

    auto* s = af::test::openApprovalWindow();
    ASSERT_NE(s, nullptr);

    // An AF with at least three changed items and one unchanged.
    af::ClientDataSet& it = s->cdsItAprovaGeral;
    bool found = false;
    for (s->cdsAprova.First(); !s->cdsAprova.Eof() && !found; s->cdsAprova.Next()) {
        int with = 0, without = 0;
        for (it.First(); !it.Eof(); it.Next()) (changed(it) ? with : without)++;
        found = with >= 3 && without >= 1 && it.RecordCount() <= 20;
        if (found) break;
    }
    ASSERT_TRUE(found);
    s->pgcPadrao->setCurrentWidget(s->tshProdutos);
    QCoreApplication::processEvents();
    af::TDBGrid& g = *s->dbgItemAF;
    const int aprov = Consiste::IndiceCol(g, QStringLiteral("IDMARCADO2"));
    const int repr = Consiste::IndiceCol(g, QStringLiteral("IDMARCADO3"));
    int marked = 0, checkedRow = -1, uncheckedRow = -1;
    for (it.First(); !it.Eof() && marked < 3; it.Next()) {
        if (!changed(it)) continue;
        g.setSelectedIndex(marked < 2 ? aprov : repr);
        const QRect r = g.visualRect(g.model()->index(it.RecNo() - 1, g.SelectedIndex()));
        QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, r.center());
        if (marked == 0) checkedRow = it.RecNo() - 1;
        ++marked;
    }
    it.First();
    for (it.First(); !it.Eof(); it.Next())
        if (it.FieldByName(u"IDMARCADO2").AsString() != QLatin1String("S") &&
            it.FieldByName(u"IDMARCADO3").AsString() != QLatin1String("S")) {
            uncheckedRow = it.RecNo() - 1;
            break;
        }
    ASSERT_GE(checkedRow, 0);
    ASSERT_GE(uncheckedRow, 0);
    ASSERT_EQ(s->cdsAuxItAprovaGeral.RecordCount(), 2);
    ASSERT_EQ(s->cdsAuxItAprovaGeral1.RecordCount(), 1);
    it.First();
    g.setSelectedIndex(Consiste::IndiceCol(g, QStringLiteral("NMPRODUTO")));
    // Clicking the rejection column scrolled the grid right; the picture needs its left edge.
    g.horizontalScrollBar()->setValue(0);
    s->repaint();
    QCoreApplication::processEvents();

    QDir().mkpath(QFileInfo(shot).path());
    const QPixmap pic = s->screen()->grabWindow(s->winId());
    ASSERT_TRUE(pic.save(shot));
    const auto cell = [&](int row, int col) {
        QRect r = g.visualRect(g.model()->index(row, col));
        r.moveTopLeft(g.viewport()->mapTo(s, r.topLeft()));
        return r;
    };
    for (auto [name, rect] : {std::pair{"checked", cell(checkedRow, aprov)},
                              std::pair{"unchecked", cell(uncheckedRow, aprov)}})
        std::printf("cell\t%s\t%d\t%d\t%d\t%d\n", name, rect.x(), rect.y(), rect.width(),
                    rect.height());
    std::fflush(stdout);
    Finalize();
}

// --- the parent: Xvfb and the picture ----------------------------------------------------------

struct Cell {
    QRect rect;
};

// Dark pixels inside the picture's box (16 x 16, top, horizontally centred in the cell).
int darkInBox(const QImage& img, const QRect& cell) {
    const int left = cell.left() + cell.width() / 2 - 8;
    int dark = 0;
    for (int y = cell.top() + 3; y < cell.top() + 11; ++y)
        for (int x = left + 3; x < left + 11; ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() < 80 && c.green() < 80 && c.blue() < 80) ++dark;
        }
    return dark;
}

TEST(MarksE2E, PageProdutosShowsApprovedAndRejectedCheckBoxes) {
    if (!qEnvironmentVariableIsEmpty("AF_MARKS_E2E_SHOT"))
        GTEST_SKIP() << "inside the window process";
    if (!af::test::XvfbProcess::installed()) GTEST_SKIP() << "Xvfb not installed";
    af::test::XvfbProcess x;
    ASSERT_TRUE(x.start()) << x.error().toStdString();

    QFile::remove(kShot);
    QProcess w;
    QProcessEnvironment env = x.environment();
    env.insert(QStringLiteral("AF_MARKS_E2E_SHOT"), kShot);
    w.setProcessEnvironment(env);
    w.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=MarksE2EWindow.*")});
    ASSERT_TRUE(w.waitForStarted(10000));
    const bool finished = w.waitForFinished(180000);
    if (!finished) w.kill();
    const QString wout = QString::fromUtf8(w.readAllStandardOutput());
    ASSERT_TRUE(finished);
    ASSERT_EQ(w.exitCode(), 0) << wout.toStdString()
                               << QString::fromUtf8(w.readAllStandardError()).toStdString();

    QMap<QString, QRect> cells;
    static const QRegularExpression line(
        QStringLiteral("^cell\\t(\\w+)\\t(\\d+)\\t(\\d+)\\t(\\d+)\\t(\\d+)$"),
        QRegularExpression::MultilineOption);
    for (auto m = line.globalMatch(wout); m.hasNext();) {
        const auto g = m.next();
        cells[g.captured(1)] = QRect(g.captured(2).toInt(), g.captured(3).toInt(),
                                     g.captured(4).toInt(), g.captured(5).toInt());
    }
    ASSERT_EQ(cells.size(), 2) << wout.toStdString();
    const QImage img(kShot);
    ASSERT_FALSE(img.isNull()) << kShot.toStdString();
    // The tick is drawn in the checked box only; both boxes are white inside otherwise.
    EXPECT_GE(darkInBox(img, cells[QStringLiteral("checked")]), 6);
    EXPECT_EQ(darkInBox(img, cells[QStringLiteral("unchecked")]), 0);
}

}  // namespace

int main(int argc, char** argv) {
    // The window process is given xcb; everything else (listing the tests included) runs
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
