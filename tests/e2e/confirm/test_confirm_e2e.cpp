// The edit confirmation in a real af-host window under Xvfb, on a real af-server --demo with
// a real SMTP sink: the filter is confirmed by a script, the buyer's keys type a new delivery
// date and a justification into the item grid, Confirmar is clicked. The saved date is read
// back from the database and from the grid the screen reloaded, the sink holds the
// notification (read back with Python's email package), and the screenshot is kept.
#include "tests/support/AfServerProcess.h"
#include "tests/support/HostWindowSuite.h"
#include "tests/support/SmtpSink.h"
#include "tests/support/XvfbProcess.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

const QString kShots = QStringLiteral(AF_BUILD_DIR) + QStringLiteral("/e2e");
const QString kAF = QStringLiteral("0000100001");

class ConfirmE2E : public af::test::HostWindowSuite<ConfirmE2E> {
  protected:
    void SetUp() override {
        HostWindowSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (af::test::AfServerProcess::usesPostgres())
            GTEST_SKIP() << "runs on the SQLite demo database";
        buyer_ = af::test::demoOperatorWithRights(*server_, QStringLiteral("APAF"));
        ASSERT_FALSE(buyer_.operador.isEmpty());
        ASSERT_TRUE(sink_.start()) << sink_.error().toStdString();
        const QString relay =
            af::test::pointBranchAtSink(server_->sqliteFile(), buyer_.filial, sink_.port(),
                                        QStringLiteral("relay"), QStringLiteral("relay-pw"));
        ASSERT_TRUE(relay.isEmpty()) << relay.toStdString();
        // Mode 3 sends without asking (an unattended run answers every question No); the AF
        // without limits, confirmation or pending changes, so the typed date is the change.
        sql({QStringLiteral("UPDATE PARAMGERAL SET IDSISDOS = '3'"),
             // An automatic AF, so the filter's default kind lists it first.
             QStringLiteral("UPDATE AUTFORN SET IDCONFFORN = 'N', IDAUDALTAF = 'N', DTLIMENTAF = "
                            "NULL, IDTIPOLANCAF = 'A'"
                            " WHERE NRAUTOFORN = '%1'")
                 .arg(kAF),
             QStringLiteral("UPDATE ITEMAUTF SET DTNOVAENTRAF = NULL, QTNOVAPROGAF = NULL, "
                            "DSJUSTITMAF = NULL, IDTIPOLANITM = NULL"
                            " WHERE NRAUTOFORN = '%1'")
                 .arg(kAF),
             QStringLiteral(
                 "UPDATE FORNECEDOR SET VRMINIMOAF = 0, QTLOTEMIN = 0, CDPERIENTR = NULL, "
                 "CDFORNERELAC = NULL"
                 " WHERE CDFORNECED = (SELECT CDFORNECED FROM AUTFORN WHERE NRAUTOFORN = '%1')")
                 .arg(kAF)});
        settings_ = hostSettings();
        password_ = passwordFile(buyer_.operador);
    }

    af::test::DemoOperator buyer_;
    af::test::SmtpSink sink_{
        {QStringLiteral("relay"), QStringLiteral("relay-pw"), af::test::SmtpSink::Tls::None}};
    QString settings_, password_;
};

TEST_F(ConfirmE2E, TheTypedDateIsSavedShownAgainAndTheOperatorsAreNotified) {
    const QDate prog = QDate::fromString(
        sql({QStringLiteral("SELECT DTPROGENTAF FROM AUTFORN WHERE NRAUTOFORN = '%1'").arg(kAF)})
            .toString()
            .left(10),
        Qt::ISODate);
    ASSERT_TRUE(prog.isValid());
    // In mode 3 a new date comes before the AF's delivery date.
    const QDate nova = prog.addDays(-3);
    const QString script =
        writeFile(QStringLiteral("roteiro.txt"),
                  QStringLiteral("CMP07601 click rbtTFiliDest\n"
                                 "CMP07601 click sbtConfirma\n"
                                 "CMP07600 type dbgItemAF.DTNOVAENTRAF %1\n"
                                 "CMP07600 type dbgItemAF.DSJUSTITMAF Atraso na entrega\n"
                                 "CMP07600 click sbtConfirmar\n")
                      .arg(nova.toString(QStringLiteral("dd/MM/yyyy")))
                      .toUtf8());
    QDir().mkpath(kShots);
    const QString shot = kShots + QStringLiteral("/confirm-saved.png");
    QFile::remove(shot);
    const af::test::HostRun r = af::test::runScriptedApprovalScreen(
        *xvfb_, {settings_, buyer_.operador, buyer_.filial, password_, server_->sqliteFile(),
                 script, QStringLiteral("Produtos"), shot});
    ASSERT_TRUE(r.finished) << r.err.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Nothing was refused or reported on the way (an unattended run writes every message).
    EXPECT_FALSE(r.err.contains(QStringLiteral("af-host: "))) << r.err.toStdString();

    // Saved on the server.
    EXPECT_EQ(
        sql({QStringLiteral("SELECT DTNOVAENTRAF FROM ITEMAUTF WHERE NRAUTOFORN = '%1'").arg(kAF)})
            .toString()
            .left(10),
        nova.toString(Qt::ISODate));
    EXPECT_EQ(
        sql({QStringLiteral("SELECT DSJUSTITMAF FROM ITEMAUTF WHERE NRAUTOFORN = '%1'").arg(kAF)})
            .toString(),
        QStringLiteral("Atraso na entrega"));
    EXPECT_EQ(
        sql({QStringLiteral("SELECT CDOPERALTITM FROM ITEMAUTF WHERE NRAUTOFORN = '%1'").arg(kAF)})
            .toString(),
        buyer_.operador);
    // The grid the screen reloaded holds the saved row and no unsaved change.
    EXPECT_TRUE(r.out.contains(QStringLiteral("grid\tCMP07600\tdbgItemAF\tcdsItAprovaGeral\t1")))
        << r.out.toStdString();

    // The notification of each operator of the AF.
    const QJsonArray mails = sink_.messages({QStringLiteral("relay-pw")});
    ASSERT_GE(mails.size(), 1);
    for (const QJsonValue& m : mails) {
        EXPECT_EQ(
            m.toObject().value(QStringLiteral("subject")).toString(),
            QStringLiteral("Aprovação de Alteração da AF: 0000100001 - 0001 - Matriz São Paulo"));
        EXPECT_TRUE(m.toObject()
                        .value(QStringLiteral("body"))
                        .toString()
                        .contains(QStringLiteral("AF 0000100001")));
        EXPECT_EQ(m.toObject().value(QStringLiteral("forbidden_found")).toArray(), QJsonArray());
    }

    const QImage img(shot);
    ASSERT_FALSE(img.isNull()) << "no screenshot at " << shot.toStdString();
    QSet<QRgb> colours;
    for (int py = 0; py < img.height(); py += 7)
        for (int px = 0; px < img.width(); px += 7) colours.insert(img.pixel(px, py));
    EXPECT_GT(colours.size(), 8) << "screenshot looks blank";
}

}  // namespace
