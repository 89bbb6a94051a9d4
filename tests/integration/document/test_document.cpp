// GetArqFTP, Grava_Envio, the report parameters and the generate command of the approval
// screen, on the demo server with an FTP area served by pyftpdlib and fetched by the host's
// libcurl client.
#include "host/CurlFtpClient.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"
#include "reports/Cli_cmp07602.h"
#include "tests/integration/approval/ApprovalFixture.h"
#include "tests/support/FtpServerProcess.h"
#include "tests/support/SmtpSink.h"

#include "filter/Cli_cmp07601.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRadioButton>
#include <QTcpServer>
#include <QTemporaryDir>

namespace af::test {
namespace {

const QString kFtpUser = QStringLiteral("leitor");
const QString kFtpPassword = QStringLiteral("ftp-9d1e");

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
bool put(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

class DocumentTest : public ApprovalTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(area.isValid() && parent.isValid());
        ASSERT_TRUE(QDir(parent.path()).mkpath(QStringLiteral("escolhido")));
        ftp = std::make_unique<FtpServerProcess>(FtpServerProcess::Options{area.path(), kFtpUser, kFtpPassword, false});
        ASSERT_TRUE(ftp->start()) << ftp->error().toStdString();
        ApprovalTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        fw.setFtpFactory([] { return std::make_unique<afhost::CurlFtpClient>(); });
        // The chosen directory is the configured one, as the save dialog takes it.
        execSql({QStringLiteral("UPDATE PARAMGERAL SET DSDIRARQENVIOAF = '%1'").arg(dir())});
        logIn(QStringLiteral("GER01"));
        fw.onModal(QStringLiteral("frmFiltroAprovacao"), [](QWidget& w) {
            auto& f = static_cast<Cli_cmp07601::TfrmFiltroAprovacao&>(w);
            f.rbtTodosItens->setChecked(true);
            f.sbtConfirmaClick();
            return af::mrNone;
        });
        createScreen();
        Cli_cmp07600::frmAprovaAF = form;
        activate();
        ASSERT_TRUE(form->boGEAF);
    }
    QStringList serverArgs() const override {
        return {QStringLiteral("--ftp-dir"), area.path(), QStringLiteral("--ftp-address"), ftp->address(),
                QStringLiteral("--ftp-login"), kFtpUser, QStringLiteral("--ftp-password-file"), ftp->passwordFile()};
    }
    QString dir() const { return parent.filePath(QStringLiteral("escolhido")); }
    QString access(const QString& password = kFtpPassword) const {
        return QStringLiteral("Address=%1&Login=%2&Password=%3&Path=/").arg(ftp->address(), kFtpUser, password);
    }

    QTemporaryDir area;    // the server's FTP area
    QTemporaryDir parent;  // holds the chosen directory "escolhido"
    std::unique_ptr<FtpServerProcess> ftp;
};

TEST_F(DocumentTest, GetArqFTPFetchesOrEndsSilentlyAndWritesOnlyIntoTheDirectory) {
    const QByteArray doc("%PDF-1.4\r\nbinário\n\x00\xff", 22);
    ASSERT_TRUE(put(area.filePath(QStringLiteral("AF1.PDF")), doc));
    ASSERT_TRUE(put(area.filePath(QStringLiteral("x")), "from the area"));
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    const QString d = dir() + QDir::separator();
    struct Case {
        const char* name;
        QString access;
        QString file;
        QString written;  // the file expected in the directory, empty: none
    };
    const size_t promptsBefore = fw.prompts().size();
    const Case cases[] = {
        {"fetched", access(), QStringLiteral("AF1.PDF"), QStringLiteral("AF1.PDF")},
        {"a server-given path keeps to its base name", access(), QStringLiteral("../x"), QStringLiteral("x")},
        {"a Windows path too", access(), QStringLiteral("..\\..\\x"), QStringLiteral("x")},
        {"refused log-in", access(QStringLiteral("errada")), QStringLiteral("AF1.PDF"), {}},
        {"missing remote file", access(), QStringLiteral("NAO.PDF"), {}},
        {"unreachable host", QStringLiteral("Address=%1&Login=a&Password=b&Path=/").arg(closed), QStringLiteral("AF1.PDF"), {}},
        {"no address", QStringLiteral("Login=a&Password=b&Path=/"), QStringLiteral("AF1.PDF"), {}},
        {"not an access text", QStringLiteral("nada disso"), QStringLiteral("AF1.PDF"), {}},
        {"empty name", access(), QString(), {}},
        {"a parent directory as the name", access(), QStringLiteral(".."), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier copy goes in every case; dumps go, a directory named like one stays.
        ASSERT_TRUE(put(d + QStringLiteral("AF1.PDF"), "earlier copy"));
        ASSERT_TRUE(put(d + QStringLiteral("X.DMP"), "dump"));
        ASSERT_TRUE(QDir(d).mkpath(QStringLiteral("Y.DMP")));
        ASSERT_TRUE(act([&] { form->GetArqFTP(c.access, d, c.file); }));
        EXPECT_FALSE(QFileInfo::exists(d + QStringLiteral("X.DMP")));
        EXPECT_TRUE(QFileInfo(d + QStringLiteral("Y.DMP")).isDir());
        if (c.file == u"AF1.PDF") EXPECT_EQ(QFileInfo::exists(d + QStringLiteral("AF1.PDF")), !c.written.isEmpty());
        if (c.written == u"AF1.PDF") EXPECT_EQ(bytesOf(d + c.written), doc);
        if (c.written == u"x") EXPECT_EQ(bytesOf(d + c.written), QByteArray("from the area"));
        QFile::remove(d + QStringLiteral("x"));
        QFile::remove(d + QStringLiteral("AF1.PDF"));
        // Nothing beside or above the chosen directory.
        EXPECT_EQ(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("escolhido")});
    }
    EXPECT_EQ(fw.prompts().size(), promptsBefore) << "a fetch reports nothing";
}

TEST_F(DocumentTest, GravaEnvioRecordsTheLastSuppliersListsAndTheReportTakesThem) {
    // Two AFs of one supplier and issuing branch for one destination, and another supplier.
    const QString nr1 = scalar(QStringLiteral("SELECT MIN(NRAUTOFORN) FROM AUTFORN")).toString();
    const QString nr2 = QStringLiteral("9999999999");
    const QString forn = scalar(QStringLiteral("SELECT CDFORNECED FROM AUTFORN WHERE NRAUTOFORN = '%1'").arg(nr1)).toString();
    const QString lanc = scalar(QStringLiteral("SELECT CDFILLANC FROM AUTFORN WHERE NRAUTOFORN = '%1'").arg(nr1)).toString();
    const QString dest = scalar(QStringLiteral("SELECT CDFILDEST FROM AUTFORN WHERE NRAUTOFORN = '%1'").arg(nr1)).toString();
    ASSERT_FALSE(forn.isEmpty());
    execSql({QStringLiteral("INSERT INTO AUTFORN (CDFILDEST, CDFILLANC, NRAUTOFORN, DTAUTOFORN, CDFORNECED, CDOPERADOR)"
                            " SELECT CDFILDEST, CDFILLANC, '%1', DTAUTOFORN, CDFORNECED, CDOPERADOR FROM AUTFORN"
                            " WHERE NRAUTOFORN = '%2'")
                 .arg(nr2, nr1)});
    execSql({QStringLiteral("UPDATE AUTFORN SET NRSEQAPURAF = NULL WHERE CDFORNECED = '%1'").arg(forn)});
    auto& dados = form->cdsDadosAprova;
    auto& forne = form->cdsForneAprova;
    for (ClientDataSet* t : {&dados, &forne}) {
        if (t->Active()) t->Close();
        t->CreateDataSet();
    }
    for (const QString& nr : {nr1, nr2}) {
        dados.Append();
        dados.FieldByName(u"CDFORNECED").setAsString(forn);
        dados.FieldByName(u"CDFILDEST").setAsString(dest);
        dados.FieldByName(u"CDFILLANC").setAsString(lanc);
        dados.FieldByName(u"NRAUTOFORN").setAsString(nr);
        dados.Post();
    }
    forne.Append();
    forne.FieldByName(u"CDFORNECED").setAsString(forn);
    forne.FieldByName(u"CDFILLANC").setAsString(lanc);
    forne.Post();
    const QString path = dir() + QStringLiteral("/OK/AF.pdf");
    ASSERT_TRUE(act([&] { form->Grava_Envio(QStringLiteral("S"), path, QString()); }));
    EXPECT_EQ(form->stLFilDest, QStringLiteral("_%1_").arg(dest));
    EXPECT_EQ(form->stLNrAutoForn, QStringLiteral("_%1_%2_").arg(nr1, nr2));
    EXPECT_EQ(form->stLNrSeqApurAF, QStringLiteral("_"));
    EXPECT_TRUE(dados.Filtered());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ENVIOAF WHERE IDENVIADO = 'S' AND DSARQUIVO = '%1'"
                                    " AND DSLNRAUTOFORN = '_%2_%3_'")
                         .arg(path, nr1, nr2))
                  .toInt(),
              1);
    EXPECT_FALSE(scalar(QStringLiteral("SELECT NRSEQENVIOAFORN FROM AUTFORN WHERE NRAUTOFORN = '%1' AND CDFILDEST = '%2'"
                                       " AND CDFILLANC = '%3'")
                            .arg(nr2, dest, lanc))
                     .toString()
                     .isEmpty());

    // Report parameters: only those the query declares; no apuration number gives "T".
    QVariantMap params{{QStringLiteral("L_CDFILDEST"), {}}, {QStringLiteral("L_NRAUTOFORN"), {}},
                       {QStringLiteral("L_NRSEQAPURAF"), {}}, {QStringLiteral("P_NRSEQENVIOAFORN"), {}},
                       {QStringLiteral("P_CDFORNECED"), QStringLiteral("x")}};
    form->rpddPadraoBeforeGetQueryParams(params);
    EXPECT_EQ(params.value(QStringLiteral("L_CDFILDEST")).toString(), form->stLFilDest);
    EXPECT_EQ(params.value(QStringLiteral("L_NRAUTOFORN")).toString(), form->stLNrAutoForn);
    EXPECT_EQ(params.value(QStringLiteral("L_NRSEQAPURAF")).toString(), QStringLiteral("T"));
    EXPECT_EQ(params.value(QStringLiteral("P_NRSEQENVIOAFORN")).toString(), QStringLiteral("T"));
    EXPECT_EQ(params.value(QStringLiteral("P_CDFORNECED")).toString(), QString());
    EXPECT_FALSE(params.contains(QStringLiteral("P_NRLOGPLANITEMAF")));
    form->stLNrSeqApurAF = QStringLiteral("_7_9_");
    form->rpddPadraoBeforeGetQueryParams(params);
    EXPECT_EQ(params.value(QStringLiteral("L_NRSEQAPURAF")).toString(), QStringLiteral("_7_9_"));
}

TEST_F(DocumentTest, GenerateWithoutRightOrMarksDoesNothing) {
    const size_t promptsBefore = fw.prompts().size();
    const int calls = serverCalls(QStringLiteral("EnviaAFviaSMTP"));
    {
        FlagGuard noRight(form->boGEAF, false);
        ASSERT_TRUE(act([&] { form->sbtGerarClick(); }));
        ASSERT_TRUE(act([&] { form->Gerar_AF(true, true, 10); }));
    }
    ASSERT_TRUE(act([&] { form->Gerar_AF(false, false, 10); }));
    EXPECT_EQ(fw.prompts().size(), promptsBefore);
    EXPECT_EQ(serverCalls(QStringLiteral("EnviaAFviaSMTP")), calls);
    fw.expectError(QStringLiteral("Não há AF selecionada."));
    EXPECT_FALSE(act([&] { form->sbtGerarClick(); }));
    // Both grids follow their tables again.
    EXPECT_FALSE(form->cdsAprova.ControlsDisabled());
    EXPECT_FALSE(form->cdsItAprovaGeral.ControlsDisabled());
}

TEST_F(DocumentTest, GenerateOnRequestPutsTheDocumentsCopyIntoOK) {
    // Approve an item with a pending change of an AF of the list.
    ClientDataSet& afs = form->cdsAprova;
    for (afs.First(); !afs.Eof(); afs.Next()) {
        const QString n = afs.FieldByName(u"NRAUTOFORN").AsString();
        if (scalar(QStringLiteral("SELECT COUNT(*) FROM ITEMAUTF WHERE NRAUTOFORN = '%1' AND (DTNOVAENTRAF IS NOT NULL"
                                  " OR QTNOVAPROGAF IS NOT NULL)")
                       .arg(n))
                .toInt() > 0)
            break;
    }
    ASSERT_FALSE(afs.Eof());
    form->pgcPadrao->setCurrentWidget(form->tshProdutos);
    ClientDataSet& it = form->cdsItAprovaGeral;
    it.First();
    while (!it.Eof() && it.FieldByName(u"DTNOVAENTRAF").IsNull() && it.FieldByName(u"QTNOVAPROGAF").IsNull()) it.Next();
    ASSERT_FALSE(it.Eof());
    form->dbgItemAF->setSelectedIndex(Consiste::IndiceCol(*form->dbgItemAF, QStringLiteral("IDMARCADO2")));
    ASSERT_TRUE(act([&] { form->dbgItemAFDblClick(); }));
    ASSERT_FALSE(form->cdsAuxItAprovaGeral.IsEmpty());
    const QString nr = form->cdsAprova.FieldByName(u"NRAUTOFORN").AsString();

    fw.expectAsk(QStringLiteral("Deseja gerar relatório de AF?"), mrYes);
    int dialogs = 0;
    fw.onModal(QStringLiteral("frmSalvarRelatorio"), [&](QWidget& w) {
        auto& d = static_cast<Cli_cmp07602::TfrmSalvarRelatorio&>(w);
        ++dialogs;
        EXPECT_EQ(d.edtArquivo->text(), dir());
        d.sbtConfirmaClick();
        return af::mrNone;
    });
    ASSERT_TRUE(act([&] { form->sbtGerarClick(); }));
    EXPECT_EQ(dialogs, 1);
    // Closing steps: the list's filter is off and the marks are dropped on leaving an AF.
    EXPECT_FALSE(form->cdsAprova.Filtered());
    EXPECT_TRUE(form->boDescartaMarcas);

    const QString name = form->cdsForneAprova.FieldByName(u"NMARQUIVO").AsString();
    ASSERT_FALSE(name.isEmpty());
    const QString copy = dir() + QStringLiteral("/OK/") + name;
    ASSERT_TRUE(QFileInfo::exists(copy)) << copy.toStdString();
    EXPECT_EQ(bytesOf(copy), bytesOf(area.filePath(name)));
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {copy, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains(nr));
}

}  // namespace
}  // namespace af::test
