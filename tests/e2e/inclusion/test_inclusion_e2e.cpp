// The item inclusion in a real af-host window under Xvfb, on a real af-server --demo with a
// real SMTP sink, driven from the keyboard only with xdotool: the filter is confirmed, page
// "Produtos" chosen, the include command opens "Inclusão", two rows are typed (Down starts the
// second), Ctrl+S confirms. The server holds both items once, the sink the notification, and
// the screenshot of the approval screen (build/e2e/inclusion-included.png) shows them.
#include "tests/support/AfServerProcess.h"
#include "tests/support/HostWindowSuite.h"
#include "tests/support/SmtpSink.h"
#include "tests/support/XvfbProcess.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

namespace {

const QString kShots = QStringLiteral(AF_BUILD_DIR) + QStringLiteral("/e2e");

class InclusionE2E : public af::test::HostWindowSuite<InclusionE2E> {
  protected:
    void SetUp() override {
        HostWindowSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* tool : {"xdotool", "import"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "no " << tool;
        if (af::test::AfServerProcess::usesPostgres())
            GTEST_SKIP() << "runs on the SQLite demo database";
        buyer_ = af::test::demoOperatorWithRights(*server_, QStringLiteral("APAF"));
        ASSERT_FALSE(buyer_.operador.isEmpty());
        ASSERT_TRUE(sink_.start()) << sink_.error().toStdString();
        const QString relay =
            af::test::pointBranchAtSink(server_->sqliteFile(), buyer_.filial, sink_.port(),
                                        QStringLiteral("relay"), QStringLiteral("relay-pw"));
        ASSERT_TRUE(relay.isEmpty()) << relay.toStdString();
        // Mode 3 sends without asking; two products without quotations or particularities;
        // the branch's AFs open to changes, their suppliers without periodicity, and every
        // item delivered from ten days ahead on, so the new rows' default date passes.
        sql({QStringLiteral("UPDATE PARAMGERAL SET IDSISDOS = '3'"),
             QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, CDNVPRODUTO, NMPRODUTO, "
                            "SGUNIDADE, CDGRUPPROD,"
                            " CDSUBGRUPPROD) SELECT 'T9001', '9901001', '3', 'Arroz teclado', "
                            "'KG', CDGRUPPROD, CDSUBGRUPPROD"
                            " FROM GRUPPROD ORDER BY CDGRUPPROD LIMIT 1"),
             QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, CDNVPRODUTO, NMPRODUTO, "
                            "SGUNIDADE, CDGRUPPROD,"
                            " CDSUBGRUPPROD) SELECT 'T9002', '9901002', '3', 'Feijao teclado', "
                            "'KG', CDGRUPPROD, CDSUBGRUPPROD"
                            " FROM GRUPPROD ORDER BY CDGRUPPROD LIMIT 1"),
             QStringLiteral("INSERT INTO PRODMARCA (CDPRODUTO, CDMARCA) VALUES ('T9001', '00001'), "
                            "('T9002', '00002')"),
             QStringLiteral("UPDATE AUTFORN SET IDPERMALTAF = 'S', IDCONFFORN = 'N', DTLIMENTAF = "
                            "NULL, IDTIPOLANCAF = 'A'"
                            " WHERE CDFILDEST = '%1'")
                 .arg(buyer_.filial),
             QStringLiteral(
                 "UPDATE FORNECEDOR SET CDPERIENTR = NULL, IDGERAFDTENT = 'N', CDFORNERELAC = NULL,"
                 " VRMINIMOAF = 0, QTLOTEMIN = 0"),
             QStringLiteral("UPDATE ITEMAUTF SET DTPROGITMAF = datetime(DTPROGITMAF, '+' || "
                            "CAST(julianday('now') -"
                            " (SELECT MIN(julianday(DTPROGITMAF)) FROM ITEMAUTF) + 10 AS INTEGER) "
                            "|| ' days')")});
        // The product mask of the demo's codes (seven digits), typed into the masked editor.
        settings_ = writeFile(
            QStringLiteral("af-host.ini"),
            QStringLiteral(
                "[server]\nhost=127.0.0.1\nport=%1\n\n[module]\nModuloAtiv=4\nModuFili=true\n\n"
                "[database]\nfile=%2\n\n[masks]\nproduto=9999999;0;_\n")
                .arg(server_->port())
                .arg(server_->sqliteFile())
                .toUtf8());
        password_ = passwordFile(buyer_.operador);
    }

    bool focusWindow(const QString& name) { return HostWindowSuite::focusWindow(name, 400); }
    void keys(const QStringList& names) { HostWindowSuite::keys(names, 150, 300); }
    void type(const QString& text) { HostWindowSuite::type(text, 80, 200); }

    // One new row from the keyboard: the default date is kept, Tab walks the columns.
    void typeRow(const QString& arv, const QString& brand, const QString& qty,
                 const QString& price) {
        keys({QStringLiteral("Tab")});  // Entrega -> Produto
        type(arv);
        keys({QStringLiteral("Tab"), QStringLiteral("Tab"),
              QStringLiteral("Tab")});  // Nome, UN -> Marca
        type(brand);
        keys({QStringLiteral("Tab"), QStringLiteral("Tab")});  // Nome da Marca -> Quantidade
        type(qty);
        keys({QStringLiteral("Tab")});
        type(price);
        keys({QStringLiteral("Tab")});
        type(QStringLiteral("Reposicao de estoque"));
        keys({QStringLiteral("Return")});  // the cell's editor hands its text over
    }

    struct Stop {
        QProcess& p;
        ~Stop() {
            if (p.state() != QProcess::NotRunning) {
                p.terminate();
                if (!p.waitForFinished(5000)) p.kill(), p.waitForFinished(5000);
            }
        }
    };

    af::test::DemoOperator buyer_;
    af::test::SmtpSink sink_{
        {QStringLiteral("relay"), QStringLiteral("relay-pw"), af::test::SmtpSink::Tls::None}};
    QString settings_, password_;
};

TEST_F(InclusionE2E, TwoItemsTypedFromTheKeyboardAreIncludedOnceAndShown) {
    QDir().mkpath(kShots);
    const QString shot = kShots + QStringLiteral("/inclusion-included.png");
    const QString early = kShots + QStringLiteral("/inclusion-list.png");
    QFile::remove(shot);
    QProcess host;
    QProcessEnvironment env = xvfb_->environment();
    env.remove(QStringLiteral("AF_E2E_PASSWORD"));
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(AF_BUILD_DIR) + QStringLiteral("/bin/af-host"),
               {QStringLiteral("--settings"), settings_, QStringLiteral("--operator"),
                buyer_.operador, QStringLiteral("--filial"), buyer_.filial,
                QStringLiteral("--password-file"), password_, QStringLiteral("--open"),
                QStringLiteral("CMP07600"), QStringLiteral("--screenshot"), early});
    ASSERT_TRUE(host.waitForStarted(10000));
    Stop stop{host};

    // The filter: the branch is the operator's; Confirmar is four controls back from the first.
    ASSERT_TRUE(focusWindow(QStringLiteral("Filtro de Altera")))
        << "the filter dialog did not open";
    keys({QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"),
          QStringLiteral("shift+Tab")});
    keys({QStringLiteral("space")});
    for (int i = 0; i < 50 && !QFile::exists(early); ++i) QThread::msleep(200);
    ASSERT_TRUE(QFile::exists(early)) << "the AF list was not loaded";

    // The AF and item the inclusion starts from: the list's first AF, page "Produtos"
    // (the host's Ctrl+PgDown; the Tab first takes the keyboard into the screen).
    ASSERT_TRUE(focusWindow(QStringLiteral("^AF - Compras")));
    keys({QStringLiteral("Tab"), QStringLiteral("ctrl+Next")});
    keys({QStringLiteral("ctrl+Insert")});
    ASSERT_TRUE(focusWindow(QStringLiteral("^Inclusão$")))
        << "the inclusion screen did not open: " << host.readAllStandardError().toStdString();
    keys({QStringLiteral("ctrl+Insert")});
    typeRow(QStringLiteral("9901001"), QStringLiteral("1"), QStringLiteral("2"),
            QStringLiteral("9"));
    keys({QStringLiteral("Down")});
    typeRow(QStringLiteral("9901002"), QStringLiteral("2"), QStringLiteral("3"),
            QStringLiteral("7"));
    capture(kShots + QStringLiteral("/inclusion-rows.png"));
    keys({QStringLiteral("ctrl+s")});
    QThread::msleep(2500);

    // Once each on the server, as pending changes of one AF.
    const QString rows =
        sql({QStringLiteral(
                "SELECT GROUP_CONCAT(CDPRODUTO || '/' || CDMARCA || '/' || QTNOVAPROGAF || '/' ||"
                " VRPREUNIAF, ' ') FROM (SELECT * FROM ITEMAUTF WHERE IDTIPOLANITM = 'I'"
                " ORDER BY CDPRODUTO)")})
            .toString();
    EXPECT_EQ(rows, QStringLiteral("T9001/00001/2.0/9.0 T9002/00002/3.0/7.0"));
    EXPECT_EQ(sql({QStringLiteral(
                      "SELECT COUNT(DISTINCT NRAUTOFORN) FROM ITEMAUTF WHERE IDTIPOLANITM = 'I'")})
                  .toInt(),
              1);
    EXPECT_GE(sink_.messages({QStringLiteral("relay-pw")}).size(), 1)
        << "the operators were not notified";

    ASSERT_TRUE(focusWindow(QStringLiteral("^AF - Compras")));
    ASSERT_TRUE(capture(shot));
    const QImage img(shot);
    ASSERT_FALSE(img.isNull()) << "no screenshot at " << shot.toStdString();
    QSet<QRgb> colours;
    for (int py = 0; py < img.height(); py += 7)
        for (int px = 0; px < img.width(); px += 7) colours.insert(img.pixel(px, py));
    EXPECT_GT(colours.size(), 8) << "screenshot looks blank";
}

}  // namespace
