// GetReports and the report-file save dialog against a real af-server; the titles from a
// real translation database (SQLite file).
#include "approval/Cli_cmp07600.h"
#include "reports/Cli_cmp07602.h"
#include "tests/integration/approval/ApprovalFixture.h"

#include "platform/framework/Action.h"
#include "platform/net/ServerResult.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace af::test;
using Cli_cmp07602::frmSalvarRelatorio;
using Cli_cmp07602::TfrmSalvarRelatorio;

namespace {

// Fixture for a logged-in operator with the approval screen already built. The dialog module
// reaches that screen through the global frmAprovaAF and leaves its own dialog in the global
// frmSalvarRelatorio, which still exists after the modal closes. Tests therefore check widgets
// inside the script passed to open(), and the chosen directory and file name afterwards through
// the global.
class SaveDialogTest : public ApprovalTest {
  protected:
    void SetUp() override {
        ApprovalTest::SetUp();
        // GTest's skip and fatal-failure macros return only from the function they stand in, so
        // the outcome of the base SetUp has to be tested here. Without this line the login would
        // run on a fixture that was never completed.
        if (IsSkipped() || HasFatalFailure()) return;
        logIn(QStringLiteral("COMP01"));
        fw.setNow(QDateTime::currentDateTime());
        confirmFilterWith({QStringLiteral("T")});
        createScreen();
        // As the module's creation procedure leaves it.
        Cli_cmp07600::frmAprovaAF = form;
    }
    void TearDown() override {
        // The dialog module is finalized first, while frmAprovaAF still points to a live screen.
        // The global is then cleared before the base teardown, so it does not outlive the form.
        Cli_cmp07602::Finalization();
        Cli_cmp07600::frmAprovaAF = nullptr;
        ApprovalTest::TearDown();
    }
    // DSDIRARQENVIOAF of the approval screen's parameters.
    void setConfiguredDirectory(const QString& dir) {
        // Works on a closed, empty or already filled dataset: a row that exists is edited, so no
        // second parameter row appears. Call it before open(), because the dialog takes the
        // directory over when it is created.
        af::ClientDataSet& p = form->cdsParametros;
        if (!p.Active()) p.CreateDataSet();
        if (p.IsEmpty())
            p.Append();
        else
            p.Edit();
        p.FieldByName(u"DSDIRARQENVIOAF").setAsString(dir);
        p.Post();
    }
    // Opens the dialog; `script` runs while it is shown and gives the modal result.
    void open(std::function<int(TfrmSalvarRelatorio&)> script) {
        // The handler has to be registered before CriaSalvaRelatorio runs, since the modal is
        // shown inside that call. The scripts click the dialog's own buttons and return mrNone, so
        // the click decides how the dialog ends.
        fw.onModal(QStringLiteral("frmSalvarRelatorio"),
                   [script](QWidget& w) { return script(static_cast<TfrmSalvarRelatorio&>(w)); });
        EXPECT_TRUE(act([] { Cli_cmp07602::CriaSalvaRelatorio(); }));
        ASSERT_NE(frmSalvarRelatorio, nullptr);
    }
    static QStringList items(const QComboBox& c) {
        QStringList out;
        for (int i = 0; i < c.count(); ++i) out << c.itemText(i);
        return out;
    }
};

// In the order of the codes: index 0 belongs to AF01, 1 to AF02 and 2 to AF03. Tests rely on this
// match between combo position and code.
const QStringList kTitles = {QStringLiteral("Autorização de Fornecimento"),
                             QStringLiteral("Autorização de Fornecimento com Preços"),
                             QStringLiteral("Autorização de Fornecimento Resumida")};

TEST_F(SaveDialogTest, GetReportsListsTheDefinitionsOfThePrefix) {
    // A separate connection to the same server, so the raw reply can be checked without the dialog
    // or the screen's netQRDesign.
    af::TNetConnection net;
    net.setServerName(QStringLiteral("Qrd.rdmQRDesign"));
    net.setHost(server->host());
    net.setPort(server->port());
    net.setConnected(true);
    const QVariant rReply =
        net.AppServer().call(QStringLiteral("GetReports"), {QStringLiteral("LIB045")});
    const af::ServerResult* r = af::serverResultOf(rReply);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->ok) << r->message.toStdString();
    const QStringList lines = r->payload.toString().split(u'\n');
    // One location line plus three reports. A trailing newline would add an empty fifth element
    // and fail here.
    ASSERT_EQ(lines.size(), 4) << r->payload.toString().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Qrd.rdmQRDesign/reportdefs"));
    const QString dir = QStringLiteral(AF_BUILD_DIR "/bin/reportdefs/");
    for (int i = 0; i < 3; ++i) {
        const QString code = QStringLiteral("AF0%1").arg(i + 1);
        // The stamp is the definition file's modification time in UTC, always 14 digits, and the
        // title follows it with no separator. LIB045AF01.QR2 saved at noon on 1 January 2024 UTC
        // would give "AF01=20240101120000Autorização de Fornecimento".
        const QString stamp =
            QFileInfo(dir + QStringLiteral("LIB045") + code + QStringLiteral(".QR2"))
                .lastModified()
                .toUTC()
                .toString(QStringLiteral("yyyyMMddHHmmss"));
        EXPECT_EQ(lines[i + 1], code + QLatin1Char('=') + stamp + kTitles[i]);
    }
    // Another prefix, one that lists nothing, and one that is no prefix.
    const QVariant cmpReply =
        net.AppServer().call(QStringLiteral("GetReports"), {QStringLiteral("CMP")});
    const af::ServerResult* cmp = af::serverResultOf(cmpReply);
    ASSERT_TRUE(cmp && cmp->ok);
    // The code is what remains of the file name once prefix and extension are gone, so CMP076.QR2
    // is listed as 076. value(1) yields an empty string when there is no second line, so a short
    // reply fails the check instead of indexing out of range.
    EXPECT_TRUE(cmp->payload.toString().split(u'\n').value(1).startsWith(QStringLiteral("076=")));
    const QVariant noneReply =
        net.AppServer().call(QStringLiteral("GetReports"), {QStringLiteral("ZZZ")});
    const af::ServerResult* none = af::serverResultOf(noneReply);
    ASSERT_TRUE(none && none->ok);
    // A valid prefix with no matches is still a success: the location line alone, with no newline
    // after it.
    EXPECT_EQ(none->payload.toString(), QStringLiteral("Qrd.rdmQRDesign/reportdefs"));
    const QVariant badReply =
        net.AppServer().call(QStringLiteral("GetReports"), {QStringLiteral("../../etc")});
    const af::ServerResult* bad = af::serverResultOf(badReply);
    ASSERT_NE(bad, nullptr);
    // A refused prefix comes back as a normal result with ok false and a message. This one breaks
    // both rules, being nine characters long and containing dots and slashes.
    EXPECT_FALSE(bad->ok);
    EXPECT_EQ(bad->message,
              QStringLiteral("Prefixo de relatório inválido: até 6 letras ou dígitos."));
}

TEST_F(SaveDialogTest, ConfirmChoosesTheReportFileAndTheDirectory) {
    QTemporaryDir dir;
    open([&](TfrmSalvarRelatorio& d) {
        EXPECT_EQ(items(*d.cbbReportNames), kTitles);
        // With no configured directory the first report is preselected and the user may type or
        // browse for a path.
        EXPECT_EQ(d.cbbReportNames->currentIndex(), 0);
        EXPECT_TRUE(d.edtArquivo->isEnabled());
        EXPECT_TRUE(d.ButtonFlat2->isEnabled());
        // The report connection is open while the dialog is shown and closed again once it ends,
        // whether by confirm or by cancel.
        EXPECT_TRUE(form->netQRDesign.Connected());
        d.cbbReportNames->setCurrentIndex(1);
        d.edtArquivo->setText(dir.path());
        d.sbtConfirma->click();
        return af::mrNone;
    });
    EXPECT_EQ(frmSalvarRelatorio->stDiretorio, dir.path());
    // The file name is prefix, code and extension: combo index 1 picks code AF02, giving LIB045 +
    // AF02 + .QR2.
    EXPECT_EQ(frmSalvarRelatorio->stArquivoRel, QStringLiteral("LIB045AF02.QR2"));
    // The same location that heads the GetReports reply is handed to the approval screen.
    EXPECT_EQ(form->rpddPadraoReportDir, QStringLiteral("Qrd.rdmQRDesign/reportdefs"));
    EXPECT_FALSE(form->netQRDesign.Connected());
    // The code list is emptied when the dialog ends, so a caller must use stArquivoRel rather than
    // look the code up again.
    EXPECT_TRUE(frmSalvarRelatorio->slCodigos.isEmpty());
    fw.verifyAllConsumed();
}

TEST_F(SaveDialogTest, CancelLeavesNoChoice) {
    open([](TfrmSalvarRelatorio& d) {
        d.sbtCancel->click();
        return af::mrNone;
    });
    EXPECT_TRUE(frmSalvarRelatorio->stDiretorio.isEmpty());
    EXPECT_TRUE(frmSalvarRelatorio->stArquivoRel.isEmpty());
    EXPECT_FALSE(form->netQRDesign.Connected());
}

TEST_F(SaveDialogTest, DirectoryChecksRefuseWithFocus) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QString text;
        const char* message;
    };
    // Blanks alone count as empty. An existing file gets the same message as a missing path,
    // because the target must be a directory.
    const Case cases[] = {
        {"empty", QStringLiteral("  "), "Diretório deve ser informado."},
        {"missing", dir.filePath(QStringLiteral("nao-existe")), "Diretório não existe."},
        {"a file", QStringLiteral(AF_BUILD_DIR "/bin/reportdefs/CMP076.QR2"),
         "Diretório não existe."},
    };
    open([&](TfrmSalvarRelatorio& d) {
        d.show();
        for (const Case& c : cases) {
            // Announced before the click, since the message appears while the click is being
            // handled.
            fw.expectError(QString::fromUtf8(c.message));
            d.edtArquivo->setText(c.text);
            // Focus is first moved away from the edit, so the check below proves that the refusal
            // brought it back.
            d.cbbReportNames->setFocus();
            d.sbtConfirma->click();
            // focusWidget() reports the child that last received setFocus, so the check does not
            // depend on the window being active.
            EXPECT_EQ(d.focusWidget(), d.edtArquivo) << c.name;
            EXPECT_TRUE(d.stArquivoRel.isEmpty()) << c.name;
        }
        // The chooser opens at the home directory and its choice replaces the text.
        fw.expectDirectory(dir.path());
        d.ButtonFlat2->click();
        EXPECT_EQ(d.edtArquivo->text(), dir.path());
        // The earlier refusals left the dialog usable, and a valid directory now goes through. The
        // combo was never touched, so index 0 still stands and the result is AF01.
        d.sbtConfirma->click();
        return af::mrNone;
    });
    EXPECT_EQ(frmSalvarRelatorio->stArquivoRel, QStringLiteral("LIB045AF01.QR2"));
    fw.verifyAllConsumed();
}

TEST_F(SaveDialogTest, ConfiguredDirectoryIsFixedAndTheThirdReportPreselected) {
    QTemporaryDir dir;
    setConfiguredDirectory(dir.path());
    open([&](TfrmSalvarRelatorio& d) {
        // A configured directory is filled in and locked: both the edit and the chooser button are
        // disabled.
        EXPECT_EQ(d.edtArquivo->text(), dir.path());
        EXPECT_FALSE(d.edtArquivo->isEnabled());
        EXPECT_FALSE(d.ButtonFlat2->isEnabled());
        // Here the preselection is index 2 instead of 0, so confirming at once yields AF03.
        EXPECT_EQ(d.cbbReportNames->currentIndex(), 2);
        d.sbtConfirma->click();
        return af::mrNone;
    });
    EXPECT_EQ(frmSalvarRelatorio->stArquivoRel, QStringLiteral("LIB045AF03.QR2"));
    EXPECT_EQ(frmSalvarRelatorio->stDiretorio, dir.path());
}

// A translation database as the workstation's alias names it: the language is the file's
// name, the first row of the program's component translates only an exact title.
TEST_F(SaveDialogTest, TitlesComeFromTheTranslationDatabase) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("INGLES.GDB"));
    {
        // A named connection keeps Qt's default one untouched. The enclosing block destroys both
        // db and q before removeDatabase, which needs every object using the connection to be
        // gone.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("trad-writer"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral(
            "CREATE TABLE PROPRIED (CDPROGRAMA VARCHAR(20), NMCOMPONENTE VARCHAR(40), "
            "NMPROPRIEDADE VARCHAR(40), NRVALORPROP INTEGER, STAGRVALPROP VARCHAR(200), "
            "STVALORPROP VARCHAR(200))")));
        // CDPROGRAMA is the report's file name without extension. STAGRVALPROP holds the original
        // title to compare with, and STVALORPROP the translation that replaces it.
        const QStringList rows = {
            // Exact: translated.
            QStringLiteral("('LIB045AF01', 'TDesignQuickReport', 'ReportTitle', 1, 'Autorização de "
                           "Fornecimento', 'Supply authorization')"),
            // Case only: not translated.
            QStringLiteral("('LIB045AF02', 'TDesignQuickReport', 'ReportTitle', 1, 'autorização de "
                           "fornecimento com preços', 'Priced')"),
            // Only the first row counts (ordered by property): it does not match.
            QStringLiteral("('LIB045AF03', 'TDesignQuickReport', 'A', 1, 'Outro texto', 'Other')"),
            QStringLiteral("('LIB045AF03', 'TDesignQuickReport', 'B', 1, 'Autorização de "
                           "Fornecimento Resumida', 'Short')"),
            // Another component: ignored.
            QStringLiteral("('LIB045AF02', 'TLabel', 'Caption', 1, 'Autorização de Fornecimento "
                           "com Preços', 'Label')"),
        };
        for (const QString& r : rows)
            ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO PROPRIED VALUES ") + r))
                << q.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("trad-writer"));
    fw.setSetting(QStringLiteral("Tradutor/driver"), QStringLiteral("QSQLITE"));
    fw.setSetting(QStringLiteral("Tradutor/SERVER NAME"), file);
    fw.setSetting(QStringLiteral("Tradutor/USER NAME"), QStringLiteral("tradutor"));
    fw.setSetting(QStringLiteral("Tradutor/PASSWORD"), QStringLiteral("segredo-trad"));
    // The language is the database file's base name, so INGLES.GDB gives INGLES.
    EXPECT_EQ(Cli_cmp07602::RetornaIdioma(), QStringLiteral("INGLES"));
    open([](TfrmSalvarRelatorio& d) {
        // Only AF01 changes. AF02's row differs in case, and the TLabel row does not count. AF03's
        // first row, property A, holds another text, so the matching row B is not considered.
        EXPECT_EQ(items(*d.cbbReportNames),
                  (QStringList{QStringLiteral("Supply authorization"), kTitles[1], kTitles[2]}));
        d.sbtCancel->click();
        return af::mrNone;
    });

    // A missing database leaves the titles as they are, silently.
    fw.setSetting(QStringLiteral("Tradutor/SERVER NAME"),
                  dir.filePath(QStringLiteral("ESPANHOL.GDB")));
    // The settings are read again for each dialog, so a second open in the same test picks up the
    // new path.
    open([](TfrmSalvarRelatorio& d) {
        EXPECT_EQ(items(*d.cbbReportNames), kTitles);
        d.sbtCancel->click();
        return af::mrNone;
    });
    // SQLite normally creates a missing file on open; the lookup must not leave an empty database
    // behind.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("ESPANHOL.GDB"))));
    // The database password must not reach the user in any recorded prompt, including after the
    // failed lookup.
    for (const Prompt& p : fw.prompts())
        EXPECT_FALSE(p.text.contains(QStringLiteral("segredo-trad"))) << p.describe().toStdString();
    fw.verifyAllConsumed();
}

TEST_F(SaveDialogTest, TheShippedDemoTranslationDatabaseTranslatesTheTitles) {
    fw.setSetting(QStringLiteral("Tradutor/SERVER NAME"),
                  QStringLiteral(AF_BUILD_DIR "/bin/tradutor/INGLES.db"));
    open([](TfrmSalvarRelatorio& d) {
        EXPECT_EQ(items(*d.cbbReportNames),
                  (QStringList{QStringLiteral("Supply Authorization"),
                               QStringLiteral("Supply Authorization with Prices"),
                               QStringLiteral("Supply Authorization (Summary)")}));
        d.sbtCancel->click();
        return af::mrNone;
    });
}

// A server of its own on a definitions directory of the test: a malformed definition and
// other files are left out of the list; with two reports and a configured directory the
// dialog preselects none, and confirming then builds no file name.
TEST(SaveDialogOwnDefinitions, MalformedLeftOutAndFewerThanThreeSelectNothing) {
    AF_SKIP_WITHOUT_SERVER_DB();
    QTemporaryDir defs;
    // AF02 is left out on purpose, so position and code no longer run in step: AF03 sits at index
    // 1.
    for (const char* name : {"LIB045AF01.QR2", "LIB045AF03.QR2"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(AF_SOURCE_DIR "/reportdefs/") + QLatin1String(name),
                                defs.filePath(QLatin1String(name))));
    // Each decoy fails differently: JSON cut off in the middle, a name with nothing after the
    // prefix, and a fitting name with the wrong extension.
    for (const auto& [name, text] :
         {std::pair{"LIB045BAD.QR2", "{\"format\": \"af-report/1\", \"code\": "},
          std::pair{"LIB045.QR2", "{}"}, std::pair{"LIB045AF02.txt", "x"}}) {
        QFile f(defs.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    AfServerProcess::Options o;
    o.extraArgs = {QStringLiteral("--reportdefs"), defs.path()};
    AfServerProcess server(o);
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    // Any demo operator may list the reports.
    static const QRegularExpression re(
        QStringLiteral("^demo operador (\\S+) senha (\\S+) direitos \\S+ filial (\\S+)"));
    QRegularExpressionMatch m;
    // Stops at the first demo line that matches, leaving its captures in m: operator, password and
    // branch. If no line matches, m ends without a match and the assertion below stops the test.
    for (const QString& line : server.demoLines())
        if ((m = re.match(line)).hasMatch()) break;
    ASSERT_TRUE(m.hasMatch());
    ScriptedFramework fw;
    fw.loginData().webUrl = server.host();
    fw.loginData().webPort = server.port();
    QString message;
    fw.loginData().token = server.login(m.captured(1), m.captured(2), m.captured(3), &message);
    ASSERT_FALSE(fw.loginData().token.isEmpty()) << message.toStdString();

    // The approval screen as the dialog uses it: its report connection and parameters.
    auto aprova = std::make_unique<Cli_cmp07600::TfrmAprovaAF>();
    // The global only borrows the screen, which the unique_ptr owns, so it is reset at the end
    // before aprova is destroyed.
    Cli_cmp07600::frmAprovaAF = aprova.get();
    QTemporaryDir out;
    af::ClientDataSet& p = aprova->cdsParametros;
    if (!p.Active()) p.CreateDataSet();
    p.Append();
    p.FieldByName(u"DSDIRARQENVIOAF").setAsString(out.path());
    p.Post();
    fw.onModal(QStringLiteral("frmSalvarRelatorio"), [](QWidget& w) {
        auto& d = static_cast<TfrmSalvarRelatorio&>(w);
        EXPECT_EQ(d.slCodigos, (QStringList{QStringLiteral("AF01"), QStringLiteral("AF03")}));
        // A configured directory normally preselects index 2, but two reports offer only 0 and 1,
        // so the combo ends with no selection.
        EXPECT_EQ(d.cbbReportNames->currentIndex(), -1);
        // Confirming without a selection neither closes the dialog nor sets a file name, and the
        // script needs Cancel to end it.
        d.sbtConfirma->click();
        EXPECT_EQ(d.ModalResult(), af::mrNone);  // still open
        EXPECT_TRUE(d.stArquivoRel.isEmpty());
        d.sbtCancel->click();
        return af::mrNone;
    });
    EXPECT_TRUE(af::runAction([] { Cli_cmp07602::CriaSalvaRelatorio(); }));
    ASSERT_NE(frmSalvarRelatorio, nullptr);
    EXPECT_TRUE(frmSalvarRelatorio->stArquivoRel.isEmpty());
    EXPECT_TRUE(frmSalvarRelatorio->stDiretorio.isEmpty());
    // There is no fixture here, so the test repeats its teardown order: finalize the dialog module
    // first, then clear the screen pointer.
    Cli_cmp07602::Finalization();
    Cli_cmp07600::frmAprovaAF = nullptr;
    fw.verifyAllConsumed();
}

TEST(ReportList, LanguageFromTheServerName) {
    ScriptedFramework fw;
    struct Case {
        const char* serverName;
        const char* language;
    };
    // The language is the last path component without its extension, with either slash as
    // separator and its case kept. When nothing follows the last separator, or the name is empty,
    // the default PORTUGUES_PADRAO applies.
    const Case cases[] = {
        {"D:\\DADOS\\INGLES.GDB", "INGLES"},
        {"/srv/trad/espanhol.db", "espanhol"},
        {"SEMEXTENSAO", "SEMEXTENSAO"},
        {"C:\\DADOS\\", "PORTUGUES_PADRAO"},
        {"", "PORTUGUES_PADRAO"},
    };
    for (const Case& c : cases) {
        fw.setSetting(QStringLiteral("Tradutor/SERVER NAME"), QString::fromUtf8(c.serverName));
        EXPECT_EQ(Cli_cmp07602::RetornaIdioma(), QString::fromUtf8(c.language)) << c.serverName;
    }
}

TEST(ReportList, LinesAreSortedAndTimestampsChecked) {
    Cli_cmp07602::ReportList list;
    QString bad;
    // The lines arrive as B2 then A1 and come out sorted by code, and the trailing newline adds no
    // entry. The first 14 characters after the equals sign are the timestamp and the rest is the
    // title, so B2 is stamped 29 February 2024, 23:59:59.
    ASSERT_TRUE(Cli_cmp07602::parseReportList(
        QStringLiteral("loc\nB2=20240229235959Título B\nA1=20240101000000Título A\n"), &list,
        &bad));
    EXPECT_EQ(list.location, QStringLiteral("loc"));
    ASSERT_EQ(list.reports.size(), 2);
    EXPECT_EQ(list.reports[0].code, QStringLiteral("A1"));
    EXPECT_EQ(list.reports[0].title, QStringLiteral("Título A"));
    EXPECT_EQ(list.reports[1].timestamp, QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)));

    // The same list object is reused, so this also shows that a parse drops the reports of the
    // previous one. A location without reports is valid.
    ASSERT_TRUE(Cli_cmp07602::parseReportList(QStringLiteral("only the location"), &list, &bad));
    EXPECT_TRUE(list.reports.isEmpty());

    // In turn: a 29 February in a year that has none, hour 25, only 13 digits before the title, a
    // letter among the digits, and a line without an equals sign.
    for (const char* wrong : {"X=20230229120000T", "X=20240101250000T", "X=2024010112000T",
                              "X=2024a101120000T", "sem igual"}) {
        EXPECT_FALSE(Cli_cmp07602::parseReportList(QStringLiteral("loc\n") + QLatin1String(wrong),
                                                   &list, &bad))
            << wrong;
        // On failure the whole offending line is returned, not just the part that did not parse,
        // so the caller can quote it.
        EXPECT_EQ(bad, QLatin1String(wrong));
    }
}

}  // namespace
