// The report preview of the host's runner in a real X window: the program runs itself as a
// child under Xvfb, the child opens the preview, ImageMagick's import takes a screenshot of
// the X screen, and page 1 is checked to carry the report (a report with rows darkens the
// page well beyond the same report without rows).
#include "host/ReportRunner.h"
#include "tests/support/AfServerProcess.h"
#include "tests/support/ScriptedFramework.h"
#include "tests/support/XvfbProcess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const char* const kDefinition = R"js({"format": "af-report/1", "code": "E2E01",
  "title": "Relatório de Teste da Visualização",
  "query": {"SQL": "SELECT CD, NM, QT FROM T WHERE N <= :P_N ORDER BY N"},
  "columns": [{"field": "CD", "title": "Código", "width": 8},
              {"field": "NM", "title": "Descrição do Produto", "width": 30},
              {"field": "QT", "title": "Quantidade", "width": 10, "format": "number", "decimals": 3, "align": "right"}],
  "grandTotal": {"label": "Total ({COUNT})", "totals": ["QT"]}})js";

// Child: the preview of `definition` on `database` with the parameters of `params` (JSON);
// prints "shown" once it is on screen and closes when `closeFile` appears.
int runChild(const QString& definition, const QString& database, const QByteArray& params,
             const QString& closeFile) {
    af::test::ScriptedFramework fw;
    fw.setNow(QDateTime(QDate(2026, 12, 18), QTime(9, 0)));
    fw.loginData().nomeOperador = QStringLiteral("Operador de Teste");
    fw.setSetting(QStringLiteral("database/file"), database);
    afhost::ReportRunner runner;
    runner.quiet = true;
    runner.onPreviewShown = [&](QPrintPreviewDialog& dialog) {
        dialog.resize(1100, 950);
        dialog.move(0, 0);
        QTimer::singleShot(1500, &dialog, [] {
            std::printf("shown\n");
            std::fflush(stdout);
        });
        auto* poll = new QTimer(&dialog);
        QObject::connect(poll, &QTimer::timeout, &dialog, [&dialog, closeFile] {
            if (QFile::exists(closeFile)) dialog.accept();
        });
        poll->start(100);
        QTimer::singleShot(60000, &dialog, [&dialog] { dialog.reject(); });
    };
    af::ReportRunner::Request request;
    request.definitionFile = definition;
    request.mode = af::ReportRunner::Mode::Preview;
    request.params = QJsonDocument::fromJson(params).object().toVariantMap();
    QString message;
    if (!runner.run(request, &message)) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

// Dark pixels inside the page (the bounding box of the white pixels).
int darkPixelsOnPage(const QImage& shot, QRect* page) {
    int left = shot.width(), top = shot.height(), right = -1, bottom = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) == qRgb(255, 255, 255)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0) return -1;
    *page = QRect(QPoint(left, top), QPoint(right, bottom));
    int dark = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (qGray(shot.pixel(x, y)) < 128) ++dark;
    return dark;
}

class ReportPreviewE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!af::test::XvfbProcess::installed()) GTEST_SKIP() << "Xvfb not installed";
        ASSERT_TRUE(xvfb.start()) << xvfb.error().toStdString();
        ASSERT_TRUE(dir.isValid());
        definition = dir.filePath(QStringLiteral("E2E01.QR2"));
        QFile def(definition);
        ASSERT_TRUE(def.open(QIODevice::WriteOnly));
        def.write(kDefinition);
        def.close();
        database = dir.filePath(QStringLiteral("e2e.sqlite"));
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e-writer"));
            db.setDatabaseName(database);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(
                q.exec(QStringLiteral("CREATE TABLE T (N INTEGER, CD VARCHAR(10), NM VARCHAR(50), "
                                      "QT DOUBLE PRECISION)")));
            for (int i = 1; i <= 40; ++i)
                ASSERT_TRUE(q.exec(
                    QStringLiteral(
                        "INSERT INTO T VALUES (%1, '%2', 'Açúcar refinado especial nº %1', %3)")
                        .arg(i)
                        .arg(1000 + i)
                        .arg(i * 12.5)));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("e2e-writer"));
    }

    // Runs the child's preview with `rows` rows and returns the screenshot taken meanwhile.
    QImage previewShot(int rows, const QString& shotFile) {
        return previewShot(definition, database, QStringLiteral("{\"P_N\": %1}").arg(rows).toUtf8(),
                           shotFile);
    }
    // With `closeKey`, the preview is closed by that key (xdotool) instead of by the test.
    QImage previewShot(const QString& def, const QString& db, const QByteArray& params,
                       const QString& shotFile, const QString& closeKey = {}) {
        static int serial = 0;
        const QString closeFile = dir.filePath(QStringLiteral("close-%1").arg(++serial));
        QProcess child;
        child.setProcessEnvironment(xvfb.environment());
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--preview-child"), def, db, QString::fromUtf8(params), closeFile});
        EXPECT_TRUE(child.waitForStarted(10000));
        QByteArray out;
        while (!out.contains("shown") && child.waitForReadyRead(30000))
            out += child.readAllStandardOutput();
        EXPECT_TRUE(out.contains("shown")) << child.readAllStandardError().toStdString();
        QProcess import;
        import.setProcessEnvironment(xvfb.environment());
        import.start(QStringLiteral("import"),
                     {QStringLiteral("-window"), QStringLiteral("root"), shotFile});
        EXPECT_TRUE(import.waitForFinished(30000));
        EXPECT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
        if (closeKey.isEmpty()) {
            QFile(closeFile).open(QIODevice::WriteOnly);
            EXPECT_TRUE(child.waitForFinished(30000));
        } else {
            QProcess key;
            key.setProcessEnvironment(xvfb.environment());
            key.start(QStringLiteral("xdotool"), {QStringLiteral("key"), closeKey});
            EXPECT_TRUE(key.waitForFinished(10000));
            EXPECT_EQ(key.exitCode(), 0) << key.readAllStandardError().toStdString();
            // Closed by the key well before the child's own minute runs out.
            EXPECT_TRUE(child.waitForFinished(15000)) << closeKey.toStdString() << " left it open";
        }
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        return QImage(shotFile);
    }

    af::test::XvfbProcess xvfb;
    QTemporaryDir dir;
    QString definition;
    QString database;
};

TEST_F(ReportPreviewE2E, PageOneShowsTheReportInARealWindow) {
    const QString shots = QStringLiteral(AF_BUILD_DIR "/e2e");
    QDir().mkpath(shots);
    const QImage full = previewShot(40, shots + QStringLiteral("/report-preview.png"));
    const QImage empty = previewShot(0, shots + QStringLiteral("/report-preview-empty.png"));
    ASSERT_FALSE(full.isNull());
    ASSERT_FALSE(empty.isNull());
    QRect pageFull, pageEmpty;
    const int darkFull = darkPixelsOnPage(full, &pageFull);
    const int darkEmpty = darkPixelsOnPage(empty, &pageEmpty);
    // A page of a readable size is on screen.
    EXPECT_GT(pageFull.width(), 200);
    EXPECT_GT(pageFull.height(), 250);
    // The empty report still has its title, column titles and foot; forty rows add much more.
    EXPECT_GT(darkEmpty, 50);
    EXPECT_GT(darkFull, 2 * darkEmpty) << darkFull << " vs " << darkEmpty;
}

// The preview closes by the keyboard alone: Escape, and Ctrl+W as a document window.
TEST_F(ReportPreviewE2E, EscapeAndCtrlWCloseThePreview) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool not installed";
    for (const char* k : {"Escape", "ctrl+w"}) {
        SCOPED_TRACE(k);
        const QImage shot =
            previewShot(definition, database, QByteArrayLiteral("{\"P_N\": 3}"),
                        dir.filePath(QStringLiteral("closing.png")), QLatin1String(k));
        EXPECT_FALSE(shot.isNull());
    }
}

// Report CMP076 itself on the demo database of a real af-server.
TEST_F(ReportPreviewE2E, TheApprovalReportOnTheDemoData) {
    af::test::AfServerProcess server;
    if (!af::test::AfServerProcess::skipReason().isEmpty() ||
        af::test::AfServerProcess::usesPostgres())
        GTEST_SKIP() << "needs the SQLite demo database";
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const QString shots = QStringLiteral(AF_BUILD_DIR "/e2e");
    QDir().mkpath(shots);
    const QImage shot = previewShot(
        QStringLiteral(AF_BUILD_DIR "/bin/reportdefs/CMP076.QR2"), server.sqliteFile(),
        R"({"L_CDFILDEST": "T", "L_AUTOFORNE": "T", "L_COMPRADOR": "T", "L_OPERADOR": "T",
            "P_DTINI": "2000-01-01T00:00:00", "P_DTFIN": "2100-01-01T00:00:00",
            "P_PRODINI": "", "P_PRODFIN": "ZZZZZZZZZZZZZZZZZZZZ", "P_CDAGRUPFILI": ""})",
        shots + QStringLiteral("/report-cmp076-preview.png"));
    ASSERT_FALSE(shot.isNull());
    QRect page;
    const int dark = darkPixelsOnPage(shot, &page);
    // A landscape page, full of rows.
    EXPECT_GT(page.width(), page.height());
    EXPECT_GT(dark, page.width() * page.height() / 50)
        << dark << " dark pixels on " << page.width() << "x" << page.height();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && QByteArray(argv[1]) == "--preview-child") {
        QApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        QByteArray(argv[4]), QString::fromLocal8Bit(argv[5]));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
