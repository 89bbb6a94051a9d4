// The filter dialog of af-host in a real X window under Xvfb, driven from the keyboard with
// xdotool as a buyer would: "Lista" for suppliers, F9, two suppliers typed and marked in the
// picker, the same for one destination branch, then confirm. The approval screen's list
// then holds only those suppliers' AFs of that branch (reported and captured in
// build/e2e/filter-narrowed.png).
#include "tests/support/AfServerProcess.h"
#include "tests/support/HostWindowSuite.h"
#include "tests/support/XvfbProcess.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

namespace {

const QString kShots = QStringLiteral(AF_BUILD_DIR) + QStringLiteral("/e2e");

class FilterE2E : public af::test::HostWindowSuite<FilterE2E> {
  protected:
    void SetUp() override {
        HostWindowSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "no xdotool";
        if (af::test::AfServerProcess::usesPostgres())
            GTEST_SKIP() << "counts are read from the SQLite file";
        buyer_ = af::test::demoOperatorWithRights(*server_, QStringLiteral("APAF"));
        ASSERT_FALSE(buyer_.operador.isEmpty());
        settings_ =
            hostSettings(QStringLiteral("\n[database]\nfile=%1\n").arg(server_->sqliteFile()));
        password_ = passwordFile(buyer_.operador);
    }

    void type(const QString& text) {
        HostWindowSuite::type(text, 60);
        // A pause ends the picker's look-up, so the next text starts a new one.
        QThread::msleep(700);
    }

    QStringList sql(const QString& query) {
        QStringList out;
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e"));
            db.setDatabaseName(server_->sqliteFile());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(query))
                    while (q.next()) out << q.value(0).toString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("e2e"));
        return out;
    }

    void startHost(QProcess& host, const QString& shot) {
        QProcessEnvironment env = xvfb_->environment();
        env.remove(QStringLiteral("AF_E2E_PASSWORD"));
        host.setProcessEnvironment(env);
        host.start(
            QStringLiteral(AF_BUILD_DIR) + QStringLiteral("/bin/af-host"),
            {QStringLiteral("--settings"), settings_, QStringLiteral("--operator"), buyer_.operador,
             QStringLiteral("--filial"), buyer_.filial, QStringLiteral("--password-file"),
             password_, QStringLiteral("--open"), QStringLiteral("CMP07600"),
             QStringLiteral("--report-windows"), QStringLiteral("--screenshot"), shot});
        EXPECT_TRUE(host.waitForStarted(10000));
    }
    // The AF list's rows as af-host reports them once the dialog closed (it then captures the
    // window and is left running); -1 when no report came.
    int listedAFs(QProcess& host, const QString& shot) {
        static const QRegularExpression rows(
            QStringLiteral("^grid\\tCMP07600\\tdbgPadrao\\tcdsAprova\\t(\\d+)$"),
            QRegularExpression::MultilineOption);
        QString out;
        for (int i = 0; i < 100; ++i) {
            host.waitForReadyRead(200);
            out += QString::fromUtf8(host.readAllStandardOutput());
            if (rows.match(out).hasMatch() && QFile::exists(shot)) break;
        }
        QThread::msleep(500);
        const auto m = rows.match(out);
        if (!m.hasMatch()) {
            ADD_FAILURE() << out.toStdString()
                          << QString::fromUtf8(host.readAllStandardError()).toStdString();
            return -1;
        }
        return m.captured(1).toInt();
    }

    // Ends af-host (left running after its report) on every path.
    struct Stop {
        QProcess& p;
        ~Stop() { now(); }
        void now() {
            if (p.state() != QProcess::NotRunning) {
                p.terminate();
                if (!p.waitForFinished(5000)) p.kill(), p.waitForFinished(5000);
            }
        }
    };

    af::test::DemoOperator buyer_;
    QString settings_, password_;
};

TEST_F(FilterE2E, TheKeyboardNarrowsTheListToTwoSuppliersAndOneBranch) {
    QDir().mkpath(kShots);
    const QString shot = kShots + QStringLiteral("/filter-narrowed.png");
    QFile::remove(shot);
    // Two suppliers with automatic AFs in branch 0002, by registration number.
    const QStringList pairs =
        sql(QStringLiteral("SELECT F.CDFORNECED || ' ' || F.NRINSJURFORN FROM FORNECEDOR F WHERE "
                           "EXISTS (SELECT 1 FROM AUTFORN A"
                           " WHERE A.CDFORNECED = F.CDFORNECED AND A.IDSITUATUAAF = 'A' AND "
                           "A.IDTIPOLANCAF = 'A' AND A.CDFILDEST = '0002')"
                           " ORDER BY F.NRINSJURFORN"));
    ASSERT_GE(pairs.size(), 3) << "the demo needs three suppliers with AFs in branch 0002";
    const QStringList a = pairs.first().split(u' '), b = pairs.last().split(u' ');
    const QStringList expected =
        sql(QStringLiteral("SELECT CDFILDEST || CDFILLANC || NRAUTOFORN FROM AUTFORN WHERE "
                           "IDSITUATUAAF = 'A' AND IDTIPOLANCAF = 'A'"
                           " AND CDFILDEST = '0002' AND CDFORNECED IN ('%1', '%2')")
                .arg(a[0], b[0]));
    const int all = sql(QStringLiteral("SELECT COUNT(*) FROM AUTFORN WHERE IDSITUATUAAF = 'A'"))
                        .value(0)
                        .toInt();
    ASSERT_GT(expected.size(), 0);
    ASSERT_LT(expected.size(), all);

    QProcess host;
    startHost(host, shot);
    Stop stop{host};

    ASSERT_TRUE(focusWindow(QStringLiteral("Filtro de Altera")))
        << "the filter dialog did not open";
    // "Todos" has the keyboard: the arrow checks "Lista", F9 opens the supplier picker.
    keys({QStringLiteral("Right"), QStringLiteral("F9")});
    ASSERT_TRUE(focusWindow(QStringLiteral("^Fornecedor$"))) << "no supplier picker";
    type(a[1]);
    keys({QStringLiteral("space")});
    type(b[1]);
    keys({QStringLiteral("space"), QStringLiteral("Return")});

    // From "Lista" of suppliers to "Lista" of destination branches: the picker button, the
    // buyers' "Todos", four dates, the grouping code and its button, the two AF types, the
    // group's "Todas"; the arrow then moves to "Lista".
    ASSERT_TRUE(focusWindow(QStringLiteral("Filtro de Altera")));
    QStringList tabs;
    for (int i = 0; i < 11; ++i) tabs << QStringLiteral("Tab");
    keys(tabs + QStringList{QStringLiteral("Right"), QStringLiteral("F9")});
    ASSERT_TRUE(focusWindow(QStringLiteral("^Filial Destino$"))) << "no branch picker";
    type(QStringLiteral("0002"));
    keys({QStringLiteral("space"), QStringLiteral("Return")});

    // To the confirm button: the branch button, the two product codes and their buttons,
    // "Todas" of AFs, the item choice; then Space presses it.
    ASSERT_TRUE(focusWindow(QStringLiteral("Filtro de Altera")));
    tabs.clear();
    for (int i = 0; i < 8; ++i) tabs << QStringLiteral("Tab");
    // First "Salvar" (two buttons further): the choice kept for the next log-in.
    keys(tabs + QStringList{QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")});
    QThread::msleep(500);
    keys({QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"), QStringLiteral("space")});

    EXPECT_EQ(listedAFs(host, shot), expected.size())
        << "the list holds other AFs than those of the two suppliers";
    const QImage img(shot);
    ASSERT_FALSE(img.isNull());
    QSet<QRgb> colours;
    for (int py = 0; py < img.height(); py += 7)
        for (int px = 0; px < img.width(); px += 7) colours.insert(img.pixel(px, py));
    EXPECT_GT(colours.size(), 8) << "screenshot looks blank";

    // A new log-in: "Carregar" (the last control, Shift+Tab from the first) brings the lists
    // back; "Confirmar" (three buttons back) gives the same list.
    stop.now();
    QProcess again;
    const QString shot2 = kShots + QStringLiteral("/filter-loaded.png");
    QFile::remove(shot2);
    startHost(again, shot2);
    Stop stop2{again};
    ASSERT_TRUE(focusWindow(QStringLiteral("Filtro de Altera")));
    keys({QStringLiteral("shift+Tab"), QStringLiteral("space")});
    QThread::msleep(500);
    keys({QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"),
          QStringLiteral("space")});
    EXPECT_EQ(listedAFs(again, shot2), expected.size()) << "the saved options did not come back";
}

}  // namespace
