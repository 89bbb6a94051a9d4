// The filter dialog against a real af-server on its demo database: the confirmation loads
// the AF list into the approval screen, criteria narrow it, a failed request keeps the
// previous list and marks, a cancel clears the result.
#include "approval/Cli_cmp07600.h"
#include "filter/Cli_cmp07601.h"
#include "platform/framework/ModuleContract.h"
#include "tests/support/AfServerProcess.h"
#include "tests/support/ScriptedFramework.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSet>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Cli_cmp07601::TfrmFiltroAprovacao;
using af::test::AfServerProcess;

class FilterServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (AfServerProcess::usesPostgres()) GTEST_SKIP() << "counts are read from the SQLite file";
        server_ = std::make_unique<AfServerProcess>();
        ASSERT_TRUE(server_->start()) << server_->error().toStdString();
        static const QRegularExpression re(
            QStringLiteral("^demo operador (\\S+) senha (\\S+) direitos \\S+ filial (\\S+) nome"));
        QString op, password, branch;
        for (const QString& line : server_->demoLines()) {
            const auto m = re.match(line);
            if (m.hasMatch()) {
                op = m.captured(1);
                password = m.captured(2);
                branch = m.captured(3);
                break;
            }
        }
        ASSERT_FALSE(op.isEmpty()) << "no demo operator";
        af::LoginData& login = fw_.loginData();
        login.operador = op;
        login.filiProc = branch;
        login.webUrl = server_->host();
        login.webPort = server_->port();
        login.token = server_->login(op, password, branch);
        ASSERT_FALSE(login.token.isEmpty());
        fw_.setSetting(QStringLiteral("database/file"), server_->sqliteFile());

        Initialize();
        aprova_ = af::createForm<Cli_cmp07600::TfrmAprovaAF>();
        Cli_cmp07600::frmAprovaAF = aprova_;
        Cli_cmp07600::boStCriado = true;
        if (!aprova_->netAprova.Connected()) {
            aprova_->netAprova.setHost(server_->host());
            aprova_->netAprova.setPort(server_->port());
            aprova_->netAprova.Open();
        }
        ASSERT_TRUE(aprova_->netAprova.Connected());
    }

    void TearDown() override {
        if (!server_) return;
        Finalize();
        for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(fw_.busyDepth(), 0) << "busy indicator left on";
        fw_.verifyAllConsumed();
        server_->stop();
    }

    TfrmFiltroAprovacao& open() {
        if (!Cli_cmp07601::frmFiltroAprovacao)
            Cli_cmp07601::frmFiltroAprovacao = af::createForm<TfrmFiltroAprovacao>();
        Cli_cmp07601::boFilCriado = true;
        TfrmFiltroAprovacao& d = *Cli_cmp07601::frmFiltroAprovacao;
        d.show();
        d.activateForm();
        return d;
    }

    void confirm() { QTest::mouseClick(Cli_cmp07601::frmFiltroAprovacao->sbtConfirma, Qt::LeftButton); }

    // Open AFs in the server's database that match `where` (SQL over AUTFORN).
    int countAFs(const QString& where) {
        int n = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
            db.setDatabaseName(server_->sqliteFile());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT COUNT(*) FROM AUTFORN WHERE IDSITUATUAAF = 'A' AND ") + where) && q.next())
                    n = q.value(0).toInt();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("count"));
        return n;
    }

    QSet<QString> column(const QString& field) {
        QSet<QString> out;
        af::ClientDataSet& l = aprova_->cdsAprova;
        for (l.First(); !l.Eof(); l.Next()) out.insert(l.FieldByName(field).AsString());
        l.First();
        return out;
    }

    af::test::ScriptedFramework fw_;
    std::unique_ptr<AfServerProcess> server_;
    Cli_cmp07600::TfrmAprovaAF* aprova_ = nullptr;
};

TEST_F(FilterServerTest, ConfirmingTheDefaultsLoadsTheDemoAFList) {
    TfrmFiltroAprovacao& d = open();
    // As laid out, "Filial Destino" asks for a choice.
    fw_.expectError(QStringLiteral("Filial Destino deve ser informada."));
    confirm();
    ASSERT_TRUE(d.isVisible());

    d.rbtTFiliDest->setChecked(true);
    confirm();
    EXPECT_TRUE(Cli_cmp07601::boModalResult);
    EXPECT_FALSE(d.isVisible());
    const int automatic = countAFs(QStringLiteral("IDTIPOLANCAF = 'A'"));
    ASSERT_GT(automatic, 0);
    EXPECT_EQ(aprova_->cdsAprova.RecordCount(), automatic) << "\"Manual\" is unchecked on opening";
    EXPECT_EQ(column(QStringLiteral("IDTIPOLANCAF")), QSet<QString>{QStringLiteral("A")});
    EXPECT_EQ(aprova_->cdsAprova.RecNo(), 1);
    for (const char* f : {"IDMARCADO", "DTAUTOFORN", "CDFILDEST", "NRAUTOFORN", "CDFILLANC", "CONCCAMPO",
                          "DSINCONSAF", "CDFORNECED", "CDOPERADOR"})
        EXPECT_NE(aprova_->cdsAprova.FindField(QString::fromLatin1(f)), nullptr) << f;

    open();
    d.rbtTFiliDest->setChecked(true);
    d.chbManual->setChecked(true);
    confirm();
    EXPECT_EQ(aprova_->cdsAprova.RecordCount(), countAFs(QStringLiteral("1 = 1")));
}

TEST_F(FilterServerTest, CriteriaNarrowTheList) {
    struct Case {
        const char* name;
        void (*set)(TfrmFiltroAprovacao&);
        QString where;  // the same restriction over AUTFORN
    };
    const Case cases[] = {
        {"OneDestinationBranch", [](TfrmFiltroAprovacao& d) { d.stPesqFiliDest = QStringLiteral("_0001_"); },
         QStringLiteral("CDFILDEST = '0001'")},
        {"OneBuyer",
         [](TfrmFiltroAprovacao& d) {
             d.rbtTFiliDest->setChecked(true);
             d.rbtLComprador->setChecked(true);
             d.stPesqComprador = QStringLiteral("_COMP02_");
         },
         QStringLiteral("CDOPERADOR = 'COMP02'")},
    };
    // Both AF types throughout.
    TfrmFiltroAprovacao& d = open();
    d.rbtTFiliDest->setChecked(true);
    d.chbManual->setChecked(true);
    confirm();
    const int all = aprova_->cdsAprova.RecordCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        d.chbManual->setChecked(true);
        c.set(d);
        confirm();
        const int expected = countAFs(c.where);
        ASSERT_GT(expected, 0);
        EXPECT_LT(expected, all);
        EXPECT_EQ(aprova_->cdsAprova.RecordCount(), expected);
    }
    // Two chosen AFs, whatever "Filial Destino" says.
    aprova_->cdsAprova.First();
    const QString first = aprova_->cdsAprova.FieldByName(u"CONCCAMPO").AsString();
    aprova_->cdsAprova.Last();
    const QString last = aprova_->cdsAprova.FieldByName(u"CONCCAMPO").AsString();
    ASSERT_NE(first, last);
    open();
    d.stPesqFiliDest = QStringLiteral("_9999_");
    d.rbtLAF->setChecked(true);
    d.stPesqAF = QLatin1Char('_') + first + QLatin1Char('_') + last + QLatin1Char('_');
    confirm();
    EXPECT_EQ(column(QStringLiteral("CONCCAMPO")), (QSet<QString>{first, last}));
}

TEST_F(FilterServerTest, AProductRangeNarrowsTheListToAFsWithThoseProducts) {
    TfrmFiltroAprovacao& d = open();
    d.rbtTFiliDest->setChecked(true);
    d.medCdProdIni->setText(QStringLiteral("0101"));
    d.medCdProdFin->setText(QStringLiteral("0101"));
    confirm();
    ASSERT_TRUE(Cli_cmp07601::boModalResult);
    const int expected = countAFs(QStringLiteral(
        "IDTIPOLANCAF = 'A' AND EXISTS (SELECT 1 FROM ITEMAUTF I JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO "
        "WHERE I.CDFILDEST = AUTFORN.CDFILDEST AND I.CDFILLANC = AUTFORN.CDFILLANC "
        "AND I.NRAUTOFORN = AUTFORN.NRAUTOFORN AND P.CDARVPROD >= '0101' AND P.CDARVPROD <= '0101ZZZZZZZZZZZZZZZZ')"));
    EXPECT_GT(expected, 0);
    EXPECT_EQ(aprova_->cdsAprova.RecordCount(), expected);
}

TEST_F(FilterServerTest, AFailedRequestKeepsTheDialogOpenAndThePreviousListAndMarks) {
    TfrmFiltroAprovacao& d = open();
    d.rbtTFiliDest->setChecked(true);
    confirm();
    ASSERT_TRUE(Cli_cmp07601::boModalResult);
    const int before = aprova_->cdsAprova.RecordCount();
    ASSERT_GT(before, 0);
    for (af::ClientDataSet* t : {&aprova_->cdsAuxItAprovaGeral, &aprova_->cdsAuxItAprovaGeral1}) {
        if (!t->Active()) {
            t->clearFields();
            t->addField(QStringLiteral("CDPRODUTO"), af::FieldType::Text, 10);
            t->CreateDataSet();
        }
        t->Append();
        t->FieldByName(u"CDPRODUTO").setAsString(QStringLiteral("20001"));
        t->Post();
    }
    const int cacheColumns = aprova_->vaCacheItens.columnCount();

    open();
    d.rbtTFiliDest->setChecked(true);
    d.chbManual->setChecked(true);
    server_->stop();
    fw_.expect(af::test::PromptKind::Message,
               [](const af::test::Prompt& p) { return p.msgKind == af::MsgKind::Error && !p.text.isEmpty(); },
               QStringLiteral("the failed request's message"));
    confirm();
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(Cli_cmp07601::boFilCriado);
    EXPECT_EQ(aprova_->cdsAprova.RecordCount(), before);
    EXPECT_EQ(aprova_->cdsAuxItAprovaGeral.RecordCount(), 1);
    EXPECT_EQ(aprova_->cdsAuxItAprovaGeral1.RecordCount(), 1);
    EXPECT_EQ(aprova_->vaCacheItens.columnCount(), cacheColumns);
    EXPECT_EQ(fw_.busyDepth(), 0);
}

TEST_F(FilterServerTest, ACancelledDialogSetsTheResultFalseAndKeepsTheList) {
    TfrmFiltroAprovacao& d = open();
    d.rbtTFiliDest->setChecked(true);
    confirm();
    ASSERT_TRUE(Cli_cmp07601::boModalResult);
    const int before = aprova_->cdsAprova.RecordCount();
    open();
    d.chbManual->setChecked(true);
    QTest::mouseClick(d.sbtCancel, Qt::LeftButton);
    EXPECT_FALSE(Cli_cmp07601::boModalResult);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(aprova_->cdsAprova.RecordCount(), before);
    EXPECT_EQ(aprova_->pgcPadrao->currentWidget(), aprova_->tshPadrao);
}

}  // namespace
