#pragma once
// The approval screen on the demo server as COMP01 (branch 0001), the real filter dialog
// confirmed with all items, branch 0001 relaying through an authenticating SMTP sink, and the
// demo AF 0000100007 reduced to three items without pending changes or limits.

#include "filter/Cli_cmp07601.h"
#include "tests/integration/approval/ApprovalFixture.h"
#include "tests/support/SmtpSink.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRadioButton>
#include <QTabWidget>

namespace af::test {

inline const QString kAF = QStringLiteral("0000100007");

// A date column as the database gives it (text on SQLite, a timestamp on PostgreSQL).
inline QDate sqlDate(const QVariant& v) {
    if (v.isNull()) return {};
    if (v.metaType().id() == QMetaType::QDateTime) return v.toDateTime().date();
    return QDate::fromString(v.toString().left(10), Qt::ISODate);
}

class ConfirmTest : public ApprovalTest {
  protected:
    void SetUp() override {
        ApprovalTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(sink.start()) << sink.error().toStdString();
        ASSERT_EQ(admin({QStringLiteral("--set-smtp"), QStringLiteral("0001"),
                         QStringLiteral("--smtp-host"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("--smtp-port"), QString::number(sink.port()),
                         QStringLiteral("--smtp-login"), QStringLiteral("relay"),
                         QStringLiteral("--smtp-password-stdin")},
                        QStringLiteral("relay-pw")),
                  QString());
        execSql(
            {QStringLiteral("DELETE FROM ITEMAUTF WHERE NRAUTOFORN = '%1' AND CDPRODUTO NOT IN "
                            "(SELECT CDPRODUTO FROM"
                            " ITEMAUTF WHERE NRAUTOFORN = '%1' ORDER BY CDPRODUTO LIMIT 3)")
                 .arg(kAF),
             QStringLiteral(
                 "UPDATE ITEMAUTF SET DTNOVAENTRAF = NULL, QTNOVAPROGAF = NULL, DSJUSTITMAF = NULL,"
                 " IDTIPOLANITM = NULL, CDOPERALTITM = NULL, DTOPERAITAF = NULL WHERE NRAUTOFORN = "
                 "'%1'")
                 .arg(kAF),
             QStringLiteral("UPDATE AUTFORN SET DTLIMENTAF = NULL, IDCONFFORN = 'N', IDAUDALTAF = "
                            "'N' WHERE NRAUTOFORN = '%1'")
                 .arg(kAF),
             QStringLiteral(
                 "UPDATE FORNECEDOR SET VRMINIMOAF = 0, QTLOTEMIN = 0, CDPERIENTR = NULL, "
                 "CDFORNERELAC = NULL"
                 " WHERE CDFORNECED = (SELECT CDFORNECED FROM AUTFORN WHERE NRAUTOFORN = '%1')")
                 .arg(kAF)});
        if (!prepareSql().isEmpty()) execSql(prepareSql());
        logIn(QStringLiteral("COMP01"));
        fw.loginData().nomeOperador = QStringLiteral("Ana Souza");
        fw.loginData().nomeFiliProc = QStringLiteral("Matriz São Paulo");
        // The real dialog, confirmed with every item of every AF.
        fw.onModal(QStringLiteral("frmFiltroAprovacao"), [](QWidget& w) {
            auto& f = static_cast<Cli_cmp07601::TfrmFiltroAprovacao&>(w);
            f.rbtTodosItens->setChecked(true);
            f.sbtConfirmaClick();
            return af::mrNone;
        });
        createScreen();
        // As the module's creation procedure records it; the filter dialog loads into it.
        Cli_cmp07600::frmAprovaAF = form;
        activate();
    }

    // Statements a suite runs on the demo data before the screen opens.
    virtual QStringList prepareSql() { return {}; }

    QString admin(const QStringList& args, const QString& input = {}) {
        QProcess p;
        // With PostgreSQL the key file is the server's default one: its data directory.
        const QStringList db = AfServerProcess::usesPostgres()
                                   ? QStringList{QStringLiteral("--pg"), server->pgConnInfo()}
                                   : QStringList{QStringLiteral("--db"), server->sqliteFile()};
        p.start(QStringLiteral(AF_BUILD_DIR "/bin/af-server"), db + args);
        p.write(input.toUtf8() + '\n');
        p.closeWriteChannel();
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return QString::fromUtf8(p.readAllStandardError()) + QStringLiteral("!");
        return {};
    }

    // The AF becomes current and its items are shown on page "Produtos".
    void openAF(const QString& nr = kAF) {
        ASSERT_TRUE(form->cdsAprova.Locate(QStringLiteral("NRAUTOFORN"), nr));
        form->pgcPadrao->setCurrentWidget(form->tshProdutos);
        ASSERT_EQ(form->cdsItAprovaGeral.RecordCount(), 3);
    }

    // Types a new delivery date and a justification into the current item, as the grid does.
    void typeDate(const QDate& d, const QString& just) {
        ClientDataSet& it = form->cdsItAprovaGeral;
        it.Edit();
        it.FieldByName(u"DTNOVAENTRAF").setText(d.toString(QStringLiteral("dd/MM/yyyy")));
        it.FieldByName(u"DSJUSTITMAF").setText(just);
    }

    QDate itemDate(int row) {
        ClientDataSet& it = form->cdsItAprovaGeral;
        it.First();
        for (int i = 0; i < row; ++i) it.Next();
        return it.FieldByName(u"DTPROGITMAF").AsDateTime().date();
    }

    SmtpSink sink{{QStringLiteral("relay"), QStringLiteral("relay-pw"), SmtpSink::Tls::None}};
};

}  // namespace af::test
