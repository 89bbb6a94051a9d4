// GetArqFTP, Grava_Envio, the report parameters and the generate command of the approval
// screen, on the demo server with an FTP area served by pyftpdlib and fetched by the host's
// libcurl client.
#include "host/CurlFtpClient.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"
#include "platform/framework/HostUnits.h"
#include "reports/Cli_cmp07602.h"
#include "tests/integration/approval/ApprovalFixture.h"
#include "tests/support/FtpServerProcess.h"
#include "tests/support/SmtpSink.h"

#include "filter/Cli_cmp07601.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRadioButton>
#include <QTcpServer>
#include <QTemporaryDir>

namespace af::test {
namespace {

// The log-in is used in three places that must agree: the FTP process, the server's arguments and
// the access text.
const QString kFtpUser = QStringLiteral("leitor");
const QString kFtpPassword = QStringLiteral("ftp-9d1e");

// Gives empty bytes for a file that cannot be opened, the same as for an empty one. Callers that
// compare two files therefore check first that one exists or has content.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Replaces an existing file, and is true when the whole of data was accepted. The file is closed
// as f goes out of scope, before the caller goes on.
bool put(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Brings up the approval screen with a working document path: an FTP area, a server that writes to
// it, a client that reads from it and a chosen directory where copies land.
class DocumentTest : public ApprovalTest {
  protected:
    // The FTP process has to run before ApprovalTest::SetUp, since serverArgs needs its address
    // and password file to start the application server.
    void SetUp() override {
        ASSERT_TRUE(area.isValid() && parent.isValid());
        ASSERT_TRUE(QDir(parent.path()).mkpath(QStringLiteral("escolhido")));
        ftp = std::make_unique<FtpServerProcess>(
            FtpServerProcess::Options{area.path(), kFtpUser, kFtpPassword, false});
        ASSERT_TRUE(ftp->start()) << ftp->error().toStdString();
        ApprovalTest::SetUp();
        // A failed ASSERT or a skip in the base ends the base's SetUp alone. Without this check
        // the steps below would go on with a half-built fixture.
        if (HasFatalFailure() || IsSkipped()) return;
        fw.setFtpFactory([] { return std::make_unique<afhost::CurlFtpClient>(); });
        // The chosen directory is the configured one, as the save dialog takes it.
        execSql({QStringLiteral("UPDATE PARAMGERAL SET DSDIRARQENVIOAF = '%1'").arg(dir())});
        logIn(QStringLiteral("GER01"));
        // Registered before the screen is created and activated, so that the filter dialog finds
        // its answer. The handler takes the option for all items, runs the dialog's own confirm
        // step and returns mrNone rather than a result of its own.
        fw.onModal(QStringLiteral("frmFiltroAprovacao"), [](QWidget& w) {
            auto& f = static_cast<Cli_cmp07601::TfrmFiltroAprovacao&>(w);
            f.rbtTodosItens->setChecked(true);
            f.sbtConfirmaClick();
            return af::mrNone;
        });
        createScreen();
        // The global form pointer has to refer to this screen before it is activated.
        Cli_cmp07600::frmAprovaAF = form;
        activate();
        // The generate tests need this right. Checking it here separates a missing right from a
        // failing command, as the command does nothing without it.
        ASSERT_TRUE(form->boGEAF);
    }
    // Called once ftp is running. The password goes by file and not on the command line, while
    // address and log-in are given directly.
    QStringList serverArgs() const override {
        return {QStringLiteral("--ftp-dir"),           area.path(),
                QStringLiteral("--ftp-address"),       ftp->address(),
                QStringLiteral("--ftp-login"),         kFtpUser,
                QStringLiteral("--ftp-password-file"), ftp->passwordFile()};
    }
    // Has no trailing separator, so callers add one, or "/OK/", themselves.
    QString dir() const { return parent.filePath(QStringLiteral("escolhido")); }
    // Builds the access text that GetArqFTP takes. The password can be replaced to provoke a
    // refused log-in while address and user stay right.
    QString access(const QString& password = kFtpPassword) const {
        return QStringLiteral("Address=%1&Login=%2&Password=%3&Path=/")
            .arg(ftp->address(), kFtpUser, password);
    }

    QTemporaryDir area;    // the server's FTP area
    QTemporaryDir parent;  // holds the chosen directory "escolhido"
    // Declared after area and so destroyed before it: the process object is gone before the
    // directory it serves is removed.
    std::unique_ptr<FtpServerProcess> ftp;
};

// One fetch per case, with the same starting files put back each time. A failing fetch is expected
// to look like a successful one to the caller, so the directory's contents are what tells them
// apart.
TEST_F(DocumentTest, GetArqFTPFetchesOrEndsSilentlyAndWritesOnlyIntoTheDirectory) {
    // The explicit length is needed because the text holds a NUL. The 22 bytes are 10 for the
    // first line, 8 for the word with its two-byte letter, the line feed, 00, ff and the literal's
    // own closing NUL. Line ends and bytes outside ASCII would show up a transfer that converts
    // text.
    const QByteArray doc("%PDF-1.4\r\nbinário\n\x00\xff", 22);
    ASSERT_TRUE(put(area.filePath(QStringLiteral("AF1.PDF")), doc));
    ASSERT_TRUE(put(area.filePath(QStringLiteral("x")), "from the area"));
    // Listening on a port the system picks and closing it again gives a local port with no
    // listener, for the unreachable host.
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
    // Setting up the screen may have prompted already, so the end of the test compares against
    // this count and not against zero.
    const size_t promptsBefore = fw.prompts().size();
    const Case cases[] = {
        {"fetched", access(), QStringLiteral("AF1.PDF"), QStringLiteral("AF1.PDF")},
        {"a server-given path keeps to its base name", access(), QStringLiteral("../x"),
         QStringLiteral("x")},
        {"a Windows path too", access(), QStringLiteral("..\\..\\x"), QStringLiteral("x")},
        {"refused log-in", access(QStringLiteral("errada")), QStringLiteral("AF1.PDF"), {}},
        {"missing remote file", access(), QStringLiteral("NAO.PDF"), {}},
        {"unreachable host",
         QStringLiteral("Address=%1&Login=a&Password=b&Path=/").arg(closed),
         QStringLiteral("AF1.PDF"),
         {}},
        {"no address", QStringLiteral("Login=a&Password=b&Path=/"), QStringLiteral("AF1.PDF"), {}},
        {"not an access text", QStringLiteral("nada disso"), QStringLiteral("AF1.PDF"), {}},
        {"empty name", access(), QString(), {}},
        {"a parent directory as the name", access(), QStringLiteral(".."), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier copy goes in every case; dumps go, a directory named like one stays.
        ASSERT_TRUE(put(d + QStringLiteral("AF1.PDF"), "earlier copy"));
        // mkpath also succeeds when the directory is already there, so Y.DMP can stay from one
        // case to the next while X.DMP is written again.
        ASSERT_TRUE(put(d + QStringLiteral("X.DMP"), "dump"));
        ASSERT_TRUE(QDir(d).mkpath(QStringLiteral("Y.DMP")));
        // The fetch has to end normally even for a refused log-in or an empty name; the assertion
        // covers the failing cases too.
        ASSERT_TRUE(act([&] { form->GetArqFTP(c.access, d, c.file); }));
        EXPECT_FALSE(QFileInfo::exists(d + QStringLiteral("X.DMP")));
        EXPECT_TRUE(QFileInfo(d + QStringLiteral("Y.DMP")).isDir());
        // The earlier copy must be gone even when nothing was fetched. After a refused log-in
        // AF1.PDF has to be missing, so a stale document cannot pass for the requested one.
        if (c.file == u"AF1.PDF") {
            EXPECT_EQ(QFileInfo::exists(d + QStringLiteral("AF1.PDF")), !c.written.isEmpty());
        }
        // Comparing the contents shows that the file is the fetched document and not the earlier
        // copy left in place.
        if (c.written == u"AF1.PDF") {
            EXPECT_EQ(bytesOf(d + c.written), doc);
        }
        if (c.written == u"x") {
            EXPECT_EQ(bytesOf(d + c.written), QByteArray("from the area"));
        }
        // Leaves no fetched file for the next case. Removing a file that is not there just returns
        // false, which is ignored.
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
    // Differs from nr1, the smallest number in the table, and is appended after it, which fixes
    // the order expected in the list.
    const QString nr2 = QStringLiteral("9999999999");
    const QString forn =
        scalar(QStringLiteral("SELECT CDFORNECED FROM AUTFORN WHERE NRAUTOFORN = '%1'").arg(nr1))
            .toString();
    const QString lanc =
        scalar(QStringLiteral("SELECT CDFILLANC FROM AUTFORN WHERE NRAUTOFORN = '%1'").arg(nr1))
            .toString();
    const QString dest =
        scalar(QStringLiteral("SELECT CDFILDEST FROM AUTFORN WHERE NRAUTOFORN = '%1'").arg(nr1))
            .toString();
    // Without an AF in the demo data the keys would be empty and the queries below would check
    // nothing.
    ASSERT_FALSE(forn.isEmpty());
    // Copies the first AF's row under the new number, so both share supplier, issuing branch and
    // destination.
    execSql(
        {QStringLiteral(
             "INSERT INTO AUTFORN (CDFILDEST, CDFILLANC, NRAUTOFORN, DTAUTOFORN, CDFORNECED, "
             "CDOPERADOR)"
             " SELECT CDFILDEST, CDFILLANC, '%1', DTAUTOFORN, CDFORNECED, CDOPERADOR FROM AUTFORN"
             " WHERE NRAUTOFORN = '%2'")
             .arg(nr2, nr1)});
    // With no apuration number on these AFs, the third list is expected to keep just its opening
    // underscore.
    execSql({QStringLiteral("UPDATE AUTFORN SET NRSEQAPURAF = NULL WHERE CDFORNECED = '%1'")
                 .arg(forn)});
    auto& dados = form->cdsDadosAprova;
    auto& forne = form->cdsForneAprova;
    // An open table is closed first, so that CreateDataSet starts it afresh and the lists come
    // from the rows appended here.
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
    // One supplier row covers both AF rows, matching them on supplier and issuing branch.
    forne.Append();
    forne.FieldByName(u"CDFORNECED").setAsString(forn);
    forne.FieldByName(u"CDFILLANC").setAsString(lanc);
    forne.Post();
    // Grava_Envio is given the path as text to record; this test puts no file there.
    const QString path = dir() + QStringLiteral("/OK/AF.pdf");
    ASSERT_TRUE(act([&] { form->Grava_Envio(QStringLiteral("S"), path, QString()); }));
    // The shared destination is listed once and the numbers one after the other. With destination
    // 0001 the first list is "_0001_", not "_0001_0001_".
    EXPECT_EQ(form->stLFilDest, QStringLiteral("_%1_").arg(dest));
    EXPECT_EQ(form->stLNrAutoForn, QStringLiteral("_%1_%2_").arg(nr1, nr2));
    EXPECT_EQ(form->stLNrSeqApurAF, QStringLiteral("_"));
    EXPECT_TRUE(dados.Filtered());
    // The two AFs go into a single ENVIOAF row that carries both numbers, not one row per AF.
    EXPECT_EQ(scalar(QStringLiteral(
                         "SELECT COUNT(*) FROM ENVIOAF WHERE IDENVIADO = 'S' AND DSARQUIVO = '%1'"
                         " AND DSLNRAUTOFORN = '_%2_%3_'")
                         .arg(path, nr1, nr2))
                  .toInt(),
              1);
    // Checked on the second AF, so marking the first one of the list alone would not pass.
    EXPECT_FALSE(
        scalar(
            QStringLiteral(
                "SELECT NRSEQENVIOAFORN FROM AUTFORN WHERE NRAUTOFORN = '%1' AND CDFILDEST = '%2'"
                " AND CDFILLANC = '%3'")
                .arg(nr2, dest, lanc))
            .toString()
            .isEmpty());

    // Report parameters: only those the query declares; no apuration number gives "T".
    QVariantMap params{{QStringLiteral("L_CDFILDEST"), {}},
                       {QStringLiteral("L_NRAUTOFORN"), {}},
                       {QStringLiteral("L_NRSEQAPURAF"), {}},
                       {QStringLiteral("P_NRSEQENVIOAFORN"), {}},
                       {QStringLiteral("P_CDFORNECED"), QStringLiteral("x")}};
    // The map is filled in place. P_CDFORNECED goes in as "x" to show that a declared parameter is
    // overwritten, here with an empty text.
    form->rpddPadraoBeforeGetQueryParams(params);
    EXPECT_EQ(params.value(QStringLiteral("L_CDFILDEST")).toString(), form->stLFilDest);
    EXPECT_EQ(params.value(QStringLiteral("L_NRAUTOFORN")).toString(), form->stLNrAutoForn);
    EXPECT_EQ(params.value(QStringLiteral("L_NRSEQAPURAF")).toString(), QStringLiteral("T"));
    EXPECT_EQ(params.value(QStringLiteral("P_NRSEQENVIOAFORN")).toString(), QStringLiteral("T"));
    EXPECT_EQ(params.value(QStringLiteral("P_CDFORNECED")).toString(), QString());
    EXPECT_FALSE(params.contains(QStringLiteral("P_NRLOGPLANITEMAF")));
    // A list with entries is passed on as it stands, where the bare "_" was turned into "T" above.
    form->stLNrSeqApurAF = QStringLiteral("_7_9_");
    form->rpddPadraoBeforeGetQueryParams(params);
    EXPECT_EQ(params.value(QStringLiteral("L_NRSEQAPURAF")).toString(), QStringLiteral("_7_9_"));
}

TEST_F(DocumentTest, GenerateWithoutRightOrMarksDoesNothing) {
    const size_t promptsBefore = fw.prompts().size();
    // Prompts and dispatch calls are both counted from here, so the three quiet attempts below are
    // judged together.
    const int calls = serverCalls(QStringLiteral("EnviaAFviaSMTP"));
    {
        // The guard takes the right away until the end of this block. The later calls need it
        // back, or they would stop at the right and not at the missing marks.
        FlagGuard noRight(form->boGEAF, false);
        ASSERT_TRUE(act([&] { form->sbtGerarClick(); }));
        // Called directly as well, since the button's own check does not cover callers that go
        // straight to Gerar_AF.
        ASSERT_TRUE(act([&] { form->Gerar_AF(true, true, 10); }));
    }
    // The right is back, but both flags are off, so there is nothing to generate and nothing to
    // report.
    ASSERT_TRUE(act([&] { form->Gerar_AF(false, false, 10); }));
    EXPECT_EQ(fw.prompts().size(), promptsBefore);
    EXPECT_EQ(serverCalls(QStringLiteral("EnviaAFviaSMTP")), calls);
    // With the right but no mark, the button does report. The error must be announced before the
    // click, and act then returns false.
    fw.expectError(QStringLiteral("Não há AF selecionada."));
    EXPECT_FALSE(act([&] { form->sbtGerarClick(); }));
    // Both grids follow their tables again.
    EXPECT_FALSE(form->cdsAprova.ControlsDisabled());
    EXPECT_FALSE(form->cdsItAprovaGeral.ControlsDisabled());
}

TEST_F(DocumentTest, GenerateOnRequestPutsTheDocumentsCopyIntoOK) {
    // Approve an item with a pending change of an AF of the list.
    ClientDataSet& afs = form->cdsAprova;
    // Leaving by break keeps the table on the AF found, and the steps below work on that row.
    // Reaching the end means that no listed AF has a pending date or quantity.
    for (afs.First(); !afs.Eof(); afs.Next()) {
        const QString n = afs.FieldByName(u"NRAUTOFORN").AsString();
        if (scalar(QStringLiteral("SELECT COUNT(*) FROM ITEMAUTF WHERE NRAUTOFORN = '%1' AND "
                                  "(DTNOVAENTRAF IS NOT NULL"
                                  " OR QTNOVAPROGAF IS NOT NULL)")
                       .arg(n))
                .toInt() > 0)
            break;
    }
    ASSERT_FALSE(afs.Eof());
    form->pgcPadrao->setCurrentWidget(form->tshProdutos);
    ClientDataSet& it = form->cdsItAprovaGeral;
    it.First();
    // Stops at the first item with either a new date or a new quantity; one of them is enough to
    // make it approvable here.
    while (!it.Eof() && it.FieldByName(u"DTNOVAENTRAF").IsNull() &&
           it.FieldByName(u"QTNOVAPROGAF").IsNull())
        it.Next();
    ASSERT_FALSE(it.Eof());
    // The double click acts on the selected column, so the mark column is chosen first, by field
    // name rather than by a fixed position.
    form->dbgItemAF->setSelectedIndex(
        Consiste::IndiceCol(*form->dbgItemAF, QStringLiteral("IDMARCADO2")));
    ASSERT_TRUE(act([&] { form->dbgItemAFDblClick(); }));
    // Shows that the double click took effect, before the generate command relies on it.
    ASSERT_FALSE(form->cdsAuxItAprovaGeral.IsEmpty());
    const QString nr = form->cdsAprova.FieldByName(u"NRAUTOFORN").AsString();

    // The answer to the question and the dialog's handler must be in place before the click that
    // brings them up.
    fw.expectAsk(QStringLiteral("Deseja gerar relatório de AF?"), mrYes);
    int dialogs = 0;
    fw.onModal(QStringLiteral("frmSalvarRelatorio"), [&](QWidget& w) {
        auto& d = static_cast<Cli_cmp07602::TfrmSalvarRelatorio&>(w);
        ++dialogs;
        // The dialog has to open on the directory configured in SetUp; the handler confirms it
        // unchanged.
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
    // The copy in OK must match the server's document byte for byte, not just by name.
    EXPECT_EQ(bytesOf(copy), bytesOf(area.filePath(name)));
    QProcess p;
    // The dash sends the extracted text to standard output. Finding the AF's number there shows a
    // readable document about the right AF.
    p.start(QStringLiteral("pdftotext"), {copy, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains(nr));
}

// The dispatch to the supplier: branch 0001 relays through an SMTP sink, every supplier takes
// the document by e-mail at one address.
class DispatchScreenTest : public DocumentTest {
  protected:
    // The sink has to listen before the relay is configured, because its port is part of that
    // configuration.
    void SetUp() override {
        DocumentTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(sink.start()) << sink.error().toStdString();
        QProcess p;
        // Runs the server program a second time, on the database file of the running server, to
        // store the relay of branch 0001.
        p.start(QStringLiteral(AF_BUILD_DIR "/bin/af-server"),
                {QStringLiteral("--db"), server->sqliteFile(), QStringLiteral("--set-smtp"),
                 QStringLiteral("0001"), QStringLiteral("--smtp-host"), QStringLiteral("127.0.0.1"),
                 QStringLiteral("--smtp-port"), QString::number(sink.port()),
                 QStringLiteral("--smtp-login"), QStringLiteral("relay"),
                 QStringLiteral("--smtp-password-stdin")});
        // The password goes through standard input. Closing the channel marks its end, so a reader
        // that waits for the end of input does not hang.
        p.write("relay-pw\n");
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        // Has no WHERE, so the tests do not depend on which supplier the first AF of the list has.
        execSql({QStringLiteral(
            "UPDATE FORNECEDOR SET DSEMAILCOT = 'forn@fornecedor.invalid', DSMAILCOTCOP = NULL,"
            " IDUTILZIPAF = 'N', CDFORNERELAC = NULL, IDTPENVAFNORMAL = 'E', IDTPENVAFFOR = '1'")});
        // The list's first AF is the one the tests work on. Its keys and the supplier's trade name
        // are kept for comparing results after a command has moved the cursor.
        ClientDataSet& afs = form->cdsAprova;
        afs.First();
        nr = afs.FieldByName(u"NRAUTOFORN").AsString();
        dest = afs.FieldByName(u"CDFILDEST").AsString();
        fantasia =
            scalar(QStringLiteral("SELECT NMFANTFORN FROM FORNECEDOR WHERE CDFORNECED = '%1'")
                       .arg(afs.FieldByName(u"CDFORNECED").AsString()))
                .toString();
    }
    // Sets the mark straight in the client table instead of through the grid. Edit and Post act on
    // the current row, so the caller must be on the AF it means.
    void markCurrentAF() {
        form->cdsAprova.Edit();
        form->cdsAprova.FieldByName(u"IDMARCADO").setAsString(QStringLiteral("S"));
        form->cdsAprova.Post();
    }
    // The save dialog confirmed on the configured directory, counted.
    void confirmSaveDialogs() {
        fw.onModal(QStringLiteral("frmSalvarRelatorio"), [this](QWidget& w) {
            ++dialogs;
            static_cast<Cli_cmp07602::TfrmSalvarRelatorio&>(w).sbtConfirmaClick();
            return af::mrNone;
        });
    }
    // Log-in, password and the missing encryption must match the relay settings stored in SetUp,
    // or the server could not deliver.
    SmtpSink sink{{QStringLiteral("relay"), QStringLiteral("relay-pw"), SmtpSink::Tls::None}};
    QString nr, dest, fantasia;
    // Counts from the start of the test; a test with several runs sets it back itself.
    int dialogs = 0;
};

// A resend needs a failure message and no registered dispatch. The two cases break one condition
// each: "falhou" with sequence 12, and no message with no sequence.
TEST_F(DispatchScreenTest, ResendIsRefusedOnceADispatchWasRegistered) {
    struct Case {
        const char* name;
        QString motivo, seq;
    };
    const Case cases[] = {
        {"registered, even with a message", QStringLiteral("falhou"), QStringLiteral("12")},
        {"nothing went wrong", QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both fields are set in the client table, which makes the state of the dispatch without
        // having to cause a real one.
        form->cdsAprova.Edit();
        form->cdsAprova.FieldByName(u"DSMOTIVOENVAFOR").setAsString(c.motivo);
        form->cdsAprova.FieldByName(u"NRSEQENVIOAFORN").setAsString(c.seq);
        form->cdsAprova.Post();
        fw.expectError(QStringLiteral("E-mail não pode ser reenviado ao fornecedor."));
        EXPECT_FALSE(act([&] { form->sbtReenviarEmailClick(); }));
    }
    EXPECT_EQ(sink.count(), 0);
}

// The accepted counterpart of the test above, followed through to the mail, the kept copy and the
// database.
TEST_F(DispatchScreenTest, ResendMailsTheSupplierTheDocumentAndKeepsACopy) {
    form->cdsAprova.Edit();
    form->cdsAprova.FieldByName(u"DSMOTIVOENVAFOR")
        .setAsString(QStringLiteral("Não foi possível enviar"));
    // A message together with an empty sequence is what lets the resend through.
    form->cdsAprova.FieldByName(u"NRSEQENVIOAFORN").setAsString(QString());
    form->cdsAprova.Post();
    fw.expectAsk(QStringLiteral("Confirma o reenvio de e-mail para o fornecedor selecionado?"),
                 mrYes);
    // The first button answers for SMTP, which sends the mail through the server and so into the
    // sink.
    fw.expectCaptioned(QStringLiteral("Deseja utilizar SMTP para envio de e-mail."), mrButton1);
    confirmSaveDialogs();
    ASSERT_TRUE(act([&] { form->sbtReenviarEmailClick(); }));
    EXPECT_EQ(dialogs, 1);
    // Back on the AF the command started from.
    EXPECT_EQ(form->cdsAprova.FieldByName(u"NRAUTOFORN").AsString(), nr);
    EXPECT_EQ(form->dbgPadrao->Columns(form->dbgPadrao->SelectedIndex()).FieldName,
              QStringLiteral("DTAUTOFORN"));

    // The sink is given both passwords to search for; the check on forbidden_found below expects
    // neither in the mail.
    const QJsonArray mails = sink.messages({QStringLiteral("relay-pw"), kFtpPassword});
    ASSERT_EQ(mails.size(), 1);
    const QJsonObject m = mails.at(0).toObject();
    // Counts items that still have a quantity, where a pending new quantity stands before the
    // programmed one. An item of 5 with a pending 0 does not count, and if no item counts the
    // subject says cancellation instead of change.
    const QString items =
        scalar(QStringLiteral(
                   "SELECT COUNT(*) FROM ITEMAUTF WHERE NRAUTOFORN = '%1' AND CDFILDEST = '%2'"
                   " AND COALESCE(QTNOVAPROGAF, QTPROGITMAF) > 0")
                   .arg(nr, dest))
            .toString();
    EXPECT_EQ(m.value(QStringLiteral("subject")).toString(),
              items == u"0" ? QStringLiteral("Autorização de Fornecimento - CANCELAMENTO")
                            : QStringLiteral("Autorização de Fornecimento - ALTERAÇÃO"));
    const QString filial =
        scalar(QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = '%1'").arg(dest))
            .toString();
    // The text is compared literally, including its double space and line breaks; just the blanks
    // at both ends are trimmed. The last line names the AF, its destination and that branch's
    // name.
    EXPECT_EQ(m.value(QStringLiteral("body")).toString().trimmed(),
              QStringLiteral(
                  "Prezado Fornecedor,\r\nComunicamos que geramos uma Autorização de Fornecimento "
                  "(AF) com "
                  "alguns de seus produtos para atendimento às  nossas unidades. \r\nSegue o "
                  "arquivo da AF em "
                  "anexo.\r\nPor gentileza, confirmar o recebimento.\r\nAF: %1 - Filial: %2 - %3.")
                  .arg(nr, dest, filial));
    EXPECT_EQ(m.value(QStringLiteral("to_addr")).toArray().toVariantList(),
              QVariantList{QStringLiteral("forn@fornecedor.invalid")});
    EXPECT_TRUE(m.value(QStringLiteral("forbidden_found")).toArray().isEmpty());
    const QString name = form->cdsForneAprova.FieldByName(u"NMARQUIVO").AsString();
    const QByteArray copy = bytesOf(dir() + QStringLiteral("/OK/") + name);
    ASSERT_FALSE(copy.isEmpty());
    const QJsonArray atts = m.value(QStringLiteral("attachments")).toArray();
    ASSERT_EQ(atts.size(), 1);
    // The hash ties the attachment to the copy kept in OK, so supplier and buyer hold the same
    // document.
    EXPECT_EQ(atts.at(0).toObject().value(QStringLiteral("sha256")).toString().toLatin1(),
              QCryptographicHash::hash(copy, QCryptographicHash::Sha256).toHex());
    EXPECT_FALSE(
        scalar(
            QStringLiteral(
                "SELECT NRSEQENVIOAFORN FROM AUTFORN WHERE NRAUTOFORN = '%1' AND CDFILDEST = '%2'")
                .arg(nr, dest))
            .toString()
            .isEmpty());
}

// The three runs differ in the mail client's answer and in compression. The answer decides where
// the file ends up and what ENVIOAF records; compression changes the attachment alone.
TEST_F(DispatchScreenTest, TheWorkstationsMailClientSendsTheFetchedCopyAndTheDispatchIsRecorded) {
    struct Case {
        const char* name;
        int result;
        bool moved;
        const char* sent;
        bool zip;
    };
    const Case cases[] = {
        {"handed over", mapiSuccess, true, "S", false},
        {"refused by the mail client", mapiFailure, false, "N", false},
        {"compressed for the supplier", mapiSuccess, true, "S", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execSql({QStringLiteral("UPDATE FORNECEDOR SET IDUTILZIPAF = '%1'")
                     .arg(c.zip ? QStringLiteral("S") : QStringLiteral("N"))});
        dialogs = 0;
        markCurrentAF();
        confirmSaveDialogs();
        QString attached;
        bool attachmentThere = false;
        // The attachment is looked up inside the handler, at the moment of sending, since the
        // document may be moved into OK afterwards. A mail without attachments gives an empty name
        // here and fails the checks below.
        fw.expectMail([&](const MailMessage& m) {
            EXPECT_EQ(m.subject, QStringLiteral("Autorização de Fornecimento"));
            EXPECT_EQ(m.to, QStringList{fantasia + QStringLiteral("<forn@fornecedor.invalid>")});
            attached = m.attachments.value(0);
            attachmentThere = QFileInfo::exists(attached);
            return c.result;
        });
        if (c.result != mapiSuccess)
            fw.expect(
                PromptKind::Message,
                [&](const Prompt& p) {
                    // Just the start is compared, up to the opening quote, because what follows it
                    // is not fixed by this test.
                    return p.text.startsWith(
                        QStringLiteral("Não foi possível enviar e-mail para o fornecedor %1.\"")
                            .arg(fantasia));
                },
                QStringLiteral("the dispatch error"), {});
        // Here 11 leads to the workstation's mail client, whereas the body test passes 10 and
        // finds its mail in the sink.
        ASSERT_TRUE(act([&] { form->Gerar_AF(false, true, 11); }));
        // Once for the report file (the supplier takes e-mail), once for the attachment's
        // directory.
        EXPECT_EQ(dialogs, 2);
        EXPECT_TRUE(attachmentThere) << attached.toStdString();
        EXPECT_EQ(attached.endsWith(QLatin1String(".zip")), c.zip) << attached.toStdString();
        EXPECT_EQ(QFileInfo(attached).path(), dir());
        const QString name = form->cdsForneAprova.FieldByName(u"NMARQUIVO").AsString();
        // The document is in exactly one of two places: in OK after a successful sending, or still
        // in the chosen directory after a failed one.
        EXPECT_EQ(QFileInfo::exists(dir() + QStringLiteral("/OK/") + name), c.moved);
        EXPECT_EQ(QFileInfo::exists(dir() + QDir::separator() + name), !c.moved);
        // The recorded path follows the file's final place, so the row of a failed sending is
        // looked up under the chosen directory and must say "N".
        const QString path =
            c.moved ? dir() + QStringLiteral("/OK/") + name : dir() + QDir::separator() + name;
        EXPECT_EQ(
            scalar(QStringLiteral("SELECT IDENVIADO FROM ENVIOAF WHERE DSARQUIVO = '%1'").arg(path))
                .toString(),
            QString::fromLatin1(c.sent));
    }
    // The server mailed nothing itself.
    EXPECT_EQ(sink.count(), 0);
}

// The same AF is sent three times while the portal link and the sending type change. Type 1 gives
// the text about changes, with the portal paragraph added when there is a link; type 2 gives the
// general text even with a link.
TEST_F(DispatchScreenTest, BodyInMode3FollowsThePortalAndTheSendingType) {
    const QString mens1 = QStringLiteral(
        "Prezado Fornecedor,\r\nComunicamos que a unidade realizou alterações na Autorização de "
        "Fornecimento(AF) "
        "identificada pelo n.º %1 .\r\n");
    const QString mens2 = QStringLiteral(
        "\r\nÉ imprescindível que valide as repectivas alterações no portal "
        "https://portal.invalid, porque a unidade "
        "tem permissão para incluir, alterar e cancelar itens de Autorização de Fornecimento(AF).");
    const QString mens = QStringLiteral(
        "Prezado Fornecedor,\r\nComunicamos que geramos uma Autorização de Fornecimento (AF) com "
        "alguns de seus "
        "produtos para atendimento às  nossas unidades. \r\nSegue o arquivo da AF em anexo.\r\nPor "
        "gentileza, "
        "confirmar o recebimento.");
    struct Case {
        const char* name;
        QString link, tipo, body;
    };
    const Case cases[] = {
        {"no portal", QString(), QStringLiteral("1"), mens1.arg(nr)},
        {"portal, changes sent to it", QStringLiteral("https://portal.invalid"),
         QStringLiteral("1"), mens1.arg(nr) + mens2},
        {"portal, another sending type", QStringLiteral("https://portal.invalid"),
         QStringLiteral("2"), mens},
    };
    // Set once for the three cases, in the screen's client table and not in the database.
    form->cdsParamGeral.Edit();
    form->cdsParamGeral.FieldByName(u"IDSISDOS").setAsString(QStringLiteral("3"));
    form->cdsParamGeral.Post();
    // The sink returns the mails of the whole test, so the expected number grows 1, 2, 3 and the
    // last mail belongs to the current case.
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Generating may have left the list elsewhere, so each case returns to the same AF by
        // number and destination before reading or editing.
        form->cdsAprova.Locate(QStringLiteral("NRAUTOFORN;CDFILDEST"), QVariantList{nr, dest});
        const QString central = form->stCentCmp;
        // Removing the row first leaves the case without a portal with no link, and keeps the
        // insert from meeting the row of the case before.
        execSql({QStringLiteral("DELETE FROM PARAMFILIAL WHERE CDFILIAL = '%1'").arg(central)});
        if (!c.link.isEmpty() && !central.isEmpty())
            execSql({QStringLiteral(
                         "INSERT INTO PARAMFILIAL (CDFILIAL, DSLINKECOMMERCE) VALUES ('%1', '%2')")
                         .arg(central, c.link)});
        if (!c.link.isEmpty()) {
            // The link is stored under the central purchasing branch. Without one it was not
            // inserted, and the portal cases would be judged on the wrong text.
            ASSERT_FALSE(central.isEmpty()) << "the AF's branch has no central purchasing branch";
        }
        // The sending type is changed on the AF row itself, in the same edit that marks it for the
        // command.
        form->cdsAprova.Edit();
        form->cdsAprova.FieldByName(u"IDTPENVAFFOR").setAsString(c.tipo);
        form->cdsAprova.FieldByName(u"IDMARCADO").setAsString(QStringLiteral("S"));
        form->cdsAprova.Post();
        confirmSaveDialogs();
        ASSERT_TRUE(act([&] { form->Gerar_AF(false, true, 10); }));
        const QJsonArray mails = sink.messages();
        ASSERT_EQ(mails.size(), ++sent);
        // Compared without trimming, unlike the resend's body, because the line breaks around the
        // portal paragraph are part of what is checked.
        EXPECT_EQ(mails.last().toObject().value(QStringLiteral("body")).toString(), c.body);
    }
}

}  // namespace
}  // namespace af::test
