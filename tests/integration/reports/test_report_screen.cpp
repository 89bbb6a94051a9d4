// The approval report screen against a real af-server on its demo data: its checks with
// their messages and focus, its parameters, and report CMP076 run by the host's runner on
// the client's read-only connection, read back with pdftotext and Python's csv.
#include "approval/Cli_cmp07600.h"
#include "host/ReportRunner.h"
#include "reports/Cli_cmp07603.h"
#include "tests/integration/approval/ApprovalFixture.h"
#include "tests/unit/report/ReportTestUtil.h"

#include "contract/FilterPackets.h"
#include "platform/packet/DataPacket.h"
#include "platform/packet/Variant.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace af::test;
using Cli_cmp07603::TfrmRelAprovacao;

namespace {

// Puts the report screen on top of the approval fixture: logged in as COMP01, with all products
// and the last four days chosen. That is a state which passes the screen's checks, so each test
// needs to change only what it is about.
class ReportScreenTest : public ApprovalTest {
  protected:
    void SetUp() override {
        ApprovalTest::SetUp();
        // A skip or failure in the base SetUp returns only from that function. Without this line
        // the steps below would run with no server behind them.
        if (IsSkipped() || HasFatalFailure()) return;
        logIn(QStringLiteral("COMP01"));
        // Read once and kept, so the screen's dates and the SQL of expectedRows() use the same day
        // even when a test runs past midnight.
        today = QDate::currentDate();
        fw.setNow(QDateTime(today, QTime(10, 0)));
        fw.setSetting(QStringLiteral("reports/dir"),
                      QStringLiteral(AF_BUILD_DIR "/bin/reportdefs"));
        runner.quiet = true;
        // The chosen lists are variables outside the screen and outlive it, so one left by an
        // earlier test would carry over into this one.
        Cli_cmp07603::stListaFiliDest.clear();
        screen.reset(af::createForm<TfrmRelAprovacao>());
        screen->show();
        // The lowest and highest product codes make a range that leaves no product out, so the
        // other filters alone decide the row count.
        minProd = scalar(QStringLiteral("SELECT MIN(CDARVPROD) FROM PRODUTO")).toString();
        maxProd = scalar(QStringLiteral("SELECT MAX(CDARVPROD) FROM PRODUTO")).toString();
        setProducts(minProd, maxProd);
        screen->depDataIni->setDate(today.addDays(-3));
        screen->depDataFinal->setDate(today);
    }
    void TearDown() override {
        // The screen is destroyed before the base fixture takes down what it was built on.
        screen.reset();
        ApprovalTest::TearDown();
    }
    void setProducts(const QString& ini, const QString& fin) {
        screen->medProdIni->setText(ini);
        screen->medProdFin->setText(fin);
    }
    // Runs "save as" to a file of the test's directory; its path.
    QString saveAs(bool csv) {
        // The three answers are scripted in the order the screen asks: title, format, directory.
        // In the format question button 1 stands for PDF and button 2 for CSV. The file name is
        // fixed, so a second run in the same test writes to the same path.
        fw.expectInput(QStringLiteral("Informe o título do relatório:"),
                       QStringLiteral("Aprovações de AF's"));
        fw.expectCaptioned(QStringLiteral("Salvar o relatório no formato:"),
                           csv ? af::mrButton2 : af::mrButton1);
        fw.expectDirectory(dir.path());
        EXPECT_TRUE(act([this] { screen->sbtSalvarComoClick(); }));
        return dir.filePath(csv ? QStringLiteral("CMP076.csv") : QStringLiteral("CMP076.pdf"));
    }
    // Pending changes in the date range, with a further condition on I (ITEMAUTF), A (AUTFORN)
    // and P (PRODUTO).
    int expectedRows(const QString& where) {
        // Counts in the database what the report should print, independently of the report's own
        // query. The timestamp is cut to its first ten characters, "2026-03-05 10:00:00" to
        // "2026-03-05", so that text order equals date order and both end days count in full. The
        // three arguments are filled in at one go, so a "%1" inside the condition would stay as it
        // is.
        return scalar(QStringLiteral(
                          "SELECT COUNT(*) FROM ITEMAUTF I JOIN AUTFORN A ON A.CDFILDEST = "
                          "I.CDFILDEST "
                          "AND A.CDFILLANC = I.CDFILLANC AND A.NRAUTOFORN = I.NRAUTOFORN "
                          "JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO "
                          "WHERE (I.DTNOVAENTRAF IS NOT NULL OR I.QTNOVAPROGAF IS NOT NULL) "
                          "AND substr(CAST(I.DTOPERAITAF AS VARCHAR(30)), 1, 10) BETWEEN '%1' AND "
                          "'%2' AND (%3)")
                          .arg(today.addDays(-3).toString(Qt::ISODate), today.toString(Qt::ISODate),
                               where))
            .toInt();
    }

    QDate today;
    QString minProd, maxProd;
    QTemporaryDir dir;
    // Used only by the tests that pass it to setReportRunner(). In the others the scripted
    // framework merely records the runs, which they read through reportRuns().
    afhost::ReportRunner runner;
    std::unique_ptr<TfrmRelAprovacao> screen;
};

TEST_F(ReportScreenTest, PdfOfTheDemoDataHoldsEveryChosenRow) {
    AF_SKIP_WITHOUT_SERVER_DB();
    fw.setReportRunner(&runner);
    // An AF key is destination branch, entry branch and number joined together: 4 + 4 + 10 digits.
    // This takes the lowest key with a changed quantity.
    const QString af1 =
        scalar(QStringLiteral("SELECT CDFILDEST || CDFILLANC || NRAUTOFORN FROM ITEMAUTF "
                              "WHERE QTNOVAPROGAF IS NOT NULL ORDER BY 1 LIMIT 1"))
            .toString();
    // The highest key with a changed delivery date, from the other end of the order, to get a
    // second AF for the list.
    const QString af2 =
        scalar(QStringLiteral("SELECT CDFILDEST || CDFILLANC || NRAUTOFORN FROM ITEMAUTF "
                              "WHERE DTNOVAENTRAF IS NOT NULL ORDER BY 1 DESC LIMIT 1"))
            .toString();
    const QString someProduct =
        scalar(QStringLiteral("SELECT P.CDARVPROD FROM ITEMAUTF I JOIN PRODUTO P ON "
                              "P.CDPRODUTO = I.CDPRODUTO WHERE I.QTNOVAPROGAF IS NOT NULL "
                              "ORDER BY 1 LIMIT 1"))
            .toString();
    // choose sets a filter on the screen and where states the same filter in SQL. The two must be
    // changed together, or the counts no longer match.
    struct Case {
        const char* name;
        std::function<void(TfrmRelAprovacao&)> choose;
        QString where;
    };
    // The lists have the form "_code_code_", with an underscore at both ends as well as between
    // the codes. They are written directly here, in place of the lookup dialogs that normally fill
    // them.
    const Case cases[] = {
        {"all", [](TfrmRelAprovacao&) {}, QStringLiteral("1 = 1")},
        {"buyer list",
         [](TfrmRelAprovacao& s) {
             // The buyer filter looks at the operator of the AF itself, CDOPERADOR in AUTFORN.
             s.rbtLComprador->setChecked(true);
             Cli_cmp07603::stListaComprador = QStringLiteral("_COMP01_");
         },
         QStringLiteral("A.CDOPERADOR = 'COMP01'")},
        {"operator list",
         [](TfrmRelAprovacao& s) {
             // The operator filter looks at who changed the item, CDOPERALTITM in ITEMAUTF, and
             // not at the buyer. Two codes show that a list takes the rows of either one.
             s.rbtLOperador->setChecked(true);
             Cli_cmp07603::stListaOperador = QStringLiteral("_COMP02_COMP03_");
         },
         QStringLiteral("I.CDOPERALTITM IN ('COMP02', 'COMP03')")},
        {"branch list",
         [](TfrmRelAprovacao& s) {
             s.rbtLFiliDest->setChecked(true);
             Cli_cmp07603::stListaFiliDest = QStringLiteral("_0002_");
         },
         QStringLiteral("I.CDFILDEST = '0002'")},
        {"AF list",
         [&](TfrmRelAprovacao& s) {
             // The screen's list holds the full 18-digit keys, but the report filters by number
             // alone. That is why the SQL condition takes only the last ten digits of each key.
             s.rbtLAF->setChecked(true);
             Cli_cmp07603::stListaAF =
                 QLatin1Char('_') + af1 + QLatin1Char('_') + af2 + QLatin1Char('_');
         },
         QStringLiteral("I.NRAUTOFORN IN ('%1', '%2')").arg(af1.right(10), af2.right(10))},
        {"one product", [&](TfrmRelAprovacao&) { setProducts(someProduct, someProduct); },
         QStringLiteral("P.CDARVPROD = '%1'").arg(someProduct)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.choose(*screen);
        const int expected = expectedRows(c.where);
        // With no rows expected, an empty report would pass the count below and prove nothing.
        ASSERT_GT(expected, 0);
        const QString file = saveAs(false);
        const QString text = af::reporttest::pdfText(file);
        // Each printed row carries this word once, so its count is the number of rows.
        EXPECT_EQ(text.count(QStringLiteral("Pendente")), expected);
        EXPECT_TRUE(text.contains(QStringLiteral("Aprovações de AF's")));
        // pdftotext may put several spaces or a line break between label and number; simplified()
        // reduces them to one space before the search.
        EXPECT_TRUE(
            text.simplified().contains(QStringLiteral("Total de alterações: %1").arg(expected)));
        EXPECT_TRUE(text.contains(QStringLiteral("Página 1 de ")));
        // qpdf checks the structure of the file, which the text extraction above could get past
        // even when it is damaged. Exit code 0 means it found no errors.
        EXPECT_EQ(
            af::reporttest::run(QStringLiteral("qpdf"), {QStringLiteral("--check"), file}).exitCode,
            0);
        // Back to "all" for the next case.
        screen->rbtTFiliDest->setChecked(true);
        // The "all" buttons also reset the lists behind them, so no list from this case stays for
        // the next one.
        screen->rbtTAF->setChecked(true);
        screen->rbtTComprador->setChecked(true);
        screen->rbtTOperador->setChecked(true);
        setProducts(minProd, maxProd);
    }
    fw.verifyAllConsumed();
}

TEST_F(ReportScreenTest, CsvRowsAsSpreadsheetsReadThem) {
    AF_SKIP_WITHOUT_SERVER_DB();
    // The comparison query below relies on SQLite: printf() and substr() on dates that are stored
    // as text.
    if (AfServerProcess::usesPostgres()) GTEST_SKIP() << "SQLite counts";
    fw.setReportRunner(&runner);
    const QString file = saveAs(true);
    // The file is read back by another CSV parser so that quoting and separators are tested from
    // outside. utf-8-sig drops a byte order mark, which would otherwise stick to the first
    // heading, and newline='' leaves line breaks inside quoted fields to the parser.
    const auto r = af::reporttest::run(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import csv, json, sys\n"
                        "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                        "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n"),
         file});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(r.out.toUtf8()).array();
    // One row more than the pending changes, for the heading line.
    ASSERT_EQ(rows.size(), expectedRows(QStringLiteral("1 = 1")) + 1);
    EXPECT_EQ(rows[0].toArray().first().toString(), QStringLiteral("Fil. Lanç."));
    // The first row is the first pending change in the report's order.
    const QString first =
        scalar(QStringLiteral(
                   "SELECT I.CDFILLANC || '|' || I.NRAUTOFORN || '|' || P.CDARVPROD || "
                   "'|' || P.NMPRODUTO || '|' || "
                   "substr(I.DTPROGITMAF, 9, 2) || '/' || substr(I.DTPROGITMAF, 6, 2) "
                   "|| '/' || substr(I.DTPROGITMAF, 1, 4) || '|' || "
                   "printf('%.3f', I.QTPROGITMAF) FROM ITEMAUTF I JOIN PRODUTO P ON "
                   "P.CDPRODUTO = I.CDPRODUTO "
                   "WHERE (I.DTNOVAENTRAF IS NOT NULL OR I.QTNOVAPROGAF IS NOT NULL) "
                   "AND substr(CAST(I.DTOPERAITAF AS VARCHAR(30)), 1, 10) BETWEEN '%1' AND '%2' "
                   "ORDER BY I.CDFILDEST, I.CDFILLANC, I.NRAUTOFORN, P.CDARVPROD, "
                   "I.CDMARCA, I.DTPROGITMAF LIMIT 1")
                   .arg(today.addDays(-3).toString(Qt::ISODate), today.toString(Qt::ISODate)))
            .toString();
    // Six parts: entry branch, AF number, product code, product name, date and quantity. The SQL
    // turns the date round by position, so "2026-03-05" becomes "05/03/2026".
    const QStringList want = first.split(u'|');
    const QJsonArray got = rows[1].toArray();
    ASSERT_GE(got.size(), 13);
    // A "|" inside a product name would give more than six parts and shift the comparison; this
    // stops the test before that.
    ASSERT_EQ(want.size(), 6) << first.toStdString();
    // The first four parts stand in the same order as the first four columns. Date and quantity
    // sit further right, in columns 5 and 7 counted from 0.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i].toString(), want[i]) << i;
    EXPECT_EQ(got[5].toString(), want[4]);
    // The file writes a decimal comma, so "12.500" from SQL must read "12,500". The replacement
    // works on a copy because want is constant.
    EXPECT_EQ(got[7].toString(), QString(want[5]).replace(u'.', u','));
    EXPECT_EQ(got[9].toString(), QStringLiteral("Pendente"));
}

// Each check refuses with its message and moves the focus; nothing runs then.
TEST_F(ReportScreenTest, ChecksRefuseInOrderWithTheirFocus) {
    AF_SKIP_WITHOUT_SERVER_DB();
    TfrmRelAprovacao& s = *screen;
    // A stand-alone answer with one grouping, 0000000001, so that the code "77" used below is
    // certain to be unknown.
    af::DataPacket grupos(af::contract::agrupFiliFields());
    grupos.appendRow({QStringLiteral("0000000001"), QStringLiteral("Grupo Sul")});
    // Takes the place of the server for the screen's calls. Any method other than the grouping
    // lookup is reported as a failure, since the checks should need no other call.
    s.serverCall = [grupos](const QString& method, const QList<af::CallArg>&) -> QVariant {
        if (method == QLatin1String("GetAgrupFili")) return af::packetVariant(grupos);
        ADD_FAILURE() << method.toStdString();
        return {};
    };
    struct Case {
        const char* name;
        std::function<void()> set;
        const char* message;
        QWidget* focus;
    };
    // Each case spoils one thing on an otherwise valid screen. "31/02/2026" is no calendar day,
    // and the final date of today - 4 lies one day before the initial date of today - 3.
    const Case cases[] = {
        {"bad date", [&] { s.depDataIni->setText(QStringLiteral("31/02/2026")); }, "Data inválida.",
         s.depDataIni},
        {"unknown grouping", [&] { s.medAgrupFilial->setText(QStringLiteral("77")); },
         "Agrupamento de Filial não cadastrado.", s.medAgrupFilial},
        {"no initial product", [&] { s.medProdIni->clear(); },
         "Produto Inicial deve ser informado.", s.medProdIni},
        {"unknown product", [&] { s.medProdIni->setText(QStringLiteral("9999999999")); },
         "Código não cadastrado.", s.medProdIni},
        {"no final product", [&] { s.medProdFin->clear(); }, "Produto Final deve ser informado.",
         s.medProdFin},
        {"branch list empty", [&] { s.rbtLFiliDest->setChecked(true); },
         "Filial Destino deve ser informada.", s.rbtLFiliDest},
        {"AF list empty", [&] { s.rbtLAF->setChecked(true); }, "AF deve ser informada.", s.rbtLAF},
        {"buyer list empty",
         [&] {
             Cli_cmp07603::stListaComprador.clear();
             s.rbtLComprador->setChecked(true);
         },
         "Comprador deve ser informado.", s.rbtLComprador},
        {"operator list empty",
         [&] {
             Cli_cmp07603::stListaOperador.clear();
             s.rbtLOperador->setChecked(true);
         },
         "Operador deve ser informado.", s.rbtLOperador},
        {"no initial date", [&] { s.depDataIni->Clear(); }, "Data Inicial deve ser informada.",
         s.depDataIni},
        {"no final date", [&] { s.depDataFinal->Clear(); }, "Data Final deve ser informada.",
         s.depDataFinal},
        {"final before initial", [&] { s.depDataFinal->setDate(today.addDays(-4)); },
         "Data Inicial deve ser menor que a Data Final.", s.depDataIni},
        {"products reversed", [&] { setProducts(maxProd, minProd); },
         "Produto inicial deve ser menor que o produto final.", s.medProdIni},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A valid screen, then the one fault.
        s.rbtTFiliDest->setChecked(true);
        s.rbtTAF->setChecked(true);
        s.rbtTComprador->setChecked(true);
        s.rbtTOperador->setChecked(true);
        s.medAgrupFilial->clear();
        setProducts(minProd, maxProd);
        s.depDataIni->setDate(today.addDays(-3));
        s.depDataFinal->setDate(today);
        c.set();
        // The focus starts on a control that no case expects, so finding it on the expected one
        // shows that the check moved it there.
        s.rbtTOperador->setFocus();
        // Scripted before the click, because the error dialog opens while the click is being
        // handled.
        fw.expectError(QString::fromUtf8(c.message));
        s.sbtPreview->click();
        EXPECT_EQ(s.focusWidget(), c.focus)
            << (s.focusWidget() ? s.focusWidget()->objectName().toStdString() : "none");
        // A refused preview must not have started the report, in this case or an earlier one.
        EXPECT_TRUE(fw.reportRuns().empty());
    }
    fw.verifyAllConsumed();
}

TEST_F(ReportScreenTest, ParametersOfTheReport) {
    AF_SKIP_WITHOUT_SERVER_DB();
    TfrmRelAprovacao& s = *screen;
    af::DataPacket grupos(af::contract::agrupFiliFields());
    grupos.appendRow({QStringLiteral("0000000012"), QStringLiteral("Grupo Sul")});
    // Gives the same packet for any method, since this test looks at the parameters and not at the
    // calls.
    s.serverCall = [grupos](const QString&, const QList<af::CallArg>&) {
        return af::packetVariant(grupos);
    };

    // Equal dates and equal product codes pass; the final product is padded with "Z".
    const QString twelve =
        scalar(QStringLiteral(
                   "SELECT CDARVPROD FROM PRODUTO WHERE LENGTH(CDARVPROD) = 2 ORDER BY 1 LIMIT 1"))
            .toString();
    // The length is needed further down, where the padding is computed for a code of exactly two
    // characters.
    ASSERT_EQ(twelve.size(), 2);
    setProducts(twelve, twelve);
    s.depDataIni->setDate(today);
    s.depDataFinal->setDate(today);
    // "Todos" then "Lista" without a lookup: the buyer list holds "T" and passes.
    s.rbtLComprador->setChecked(true);
    s.rbtTComprador->setChecked(true);
    s.rbtLComprador->setChecked(true);
    EXPECT_EQ(Cli_cmp07603::stListaComprador, QStringLiteral("T"));
    s.rbtLAF->setChecked(true);
    Cli_cmp07603::stListaAF = QStringLiteral("_000100020000012345_000300040000067890_");
    s.medAgrupFilial->setText(QStringLiteral("12"));
    s.sbtPreview->click();
    // Fatal, because the lines below read the first recorded run.
    ASSERT_EQ(fw.reportRuns().size(), 1u);
    EXPECT_EQ(s.edtAgrupFilial->text(), QStringLiteral("Grupo Sul"));
    // The typed "12" is filled with leading zeros to the ten digits that the grouping codes have,
    // and only in that form does it match the packet.
    EXPECT_EQ(s.medAgrupFilial->text(), QStringLiteral("0000000012"));
    EXPECT_EQ(fw.reportRuns()[0].request.mode, af::ReportRunner::Mode::Preview);
    EXPECT_TRUE(fw.reportRuns()[0].request.definitionFile.endsWith(QStringLiteral("/CMP076.QR2")));
    // The scripted runner knows no query: ask the screen for every parameter it may fill.
    QVariantMap all;
    for (const char* n : {"L_CDFILDEST", "L_AUTOFORNE", "L_COMPRADOR", "L_OPERADOR", "P_DTINI",
                          "P_DTFIN", "P_PRODINI", "P_PRODFIN", "P_CDAGRUPFILI"})
        all.insert(QLatin1String(n), QVariant());
    // A parameter the screen does not know, with a value of its own, to show that it is left
    // alone.
    all.insert(QStringLiteral("P_OUTRO"), QStringLiteral("intocado"));
    s.rpddPadraoBeforeGetQueryParams(all);
    EXPECT_EQ(all.value(QStringLiteral("L_CDFILDEST")).toString(), QStringLiteral("T"));
    // The first eight digits of each key, the two branches, are dropped: 000100020000012345
    // becomes 0000012345.
    EXPECT_EQ(all.value(QStringLiteral("L_AUTOFORNE")).toString(),
              QStringLiteral("_0000012345_0000067890_"));
    EXPECT_EQ(all.value(QStringLiteral("L_COMPRADOR")).toString(), QStringLiteral("T"));
    EXPECT_EQ(all.value(QStringLiteral("L_OPERADOR")).toString(), QStringLiteral("T"));
    EXPECT_EQ(all.value(QStringLiteral("P_DTINI")).toDateTime(), QDateTime(today, QTime(0, 0)));
    // The final date is passed as the start of that day, just like the initial one. A query that
    // compares it with a timestamp has to allow for the rest of the day.
    EXPECT_EQ(all.value(QStringLiteral("P_DTFIN")).toDateTime(), QDateTime(today, QTime(0, 0)));
    EXPECT_EQ(all.value(QStringLiteral("P_PRODINI")).toString(), twelve);
    // Two characters plus 18 times "Z" make 20. In a text comparison the padded upper bound lies
    // above longer numeric codes that begin with the same two digits, so these fall inside the
    // range too.
    EXPECT_EQ(all.value(QStringLiteral("P_PRODFIN")).toString(), twelve + QString(18, u'Z'));
    EXPECT_EQ(all.value(QStringLiteral("P_CDAGRUPFILI")).toString(), QStringLiteral("0000000012"));
    EXPECT_EQ(all.value(QStringLiteral("P_OUTRO")).toString(), QStringLiteral("intocado"));
    // Only the parameters the query has are set.
    QVariantMap some{{QStringLiteral("P_DTINI"), QVariant()}};
    s.rpddPadraoBeforeGetQueryParams(some);
    // The method fills in existing keys and adds none, since a query may use only some of the
    // parameters.
    EXPECT_EQ(some.size(), 1);

    // Changing the grouping code empties the chosen destination branches.
    Cli_cmp07603::stListaFiliDest = QStringLiteral("_0001_");
    s.medAgrupFilial->setFocus();
    // A real key press, as an operator would make it, changes the code. Branches chosen under the
    // old grouping and its name no longer fit, so both are emptied.
    QTest::keyClick(s.medAgrupFilial, Qt::Key_5);
    EXPECT_TRUE(Cli_cmp07603::stListaFiliDest.isEmpty());
    EXPECT_TRUE(s.edtAgrupFilial->text().isEmpty());
    fw.verifyAllConsumed();
}

TEST_F(ReportScreenTest, OnlyTheProcessingBranchWithModuFili) {
    AF_SKIP_WITHOUT_SERVER_DB();
    fw.loginData().moduFili = true;
    fw.loginData().filiProc = QStringLiteral("0003");
    // The screen is built again because the one from SetUp was created before moduFili and the
    // branch were set.
    screen.reset(af::createForm<TfrmRelAprovacao>());
    TfrmRelAprovacao& s = *screen;
    EXPECT_TRUE(s.rbtLFiliDest->isChecked());
    // The list holds the one branch in the usual form, with an underscore on each side.
    EXPECT_EQ(Cli_cmp07603::stListaFiliDest, QStringLiteral("_0003_"));
    // With the module flag the operator must have no way to another branch, so each control that
    // could change the choice is checked, the grouping included.
    for (QWidget* w :
         {static_cast<QWidget*>(s.rbtTFiliDest), static_cast<QWidget*>(s.rbtLFiliDest),
          static_cast<QWidget*>(s.sbtFiliDest), static_cast<QWidget*>(s.medAgrupFilial),
          static_cast<QWidget*>(s.btnAgrupFilial)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    QVariantMap p{{QStringLiteral("L_CDFILDEST"), QVariant()}};
    s.rpddPadraoBeforeGetQueryParams(p);
    EXPECT_EQ(p.value(QStringLiteral("L_CDFILDEST")).toString(), QStringLiteral("_0003_"));
}

// The lookups on the client's database write their lists; F9 on "Lista" opens them.
TEST_F(ReportScreenTest, LookupsWriteTheLists) {
    AF_SKIP_WITHOUT_SERVER_DB();
    TfrmRelAprovacao& s = *screen;
    s.rbtLComprador->setChecked(true);
    EXPECT_TRUE(s.sbtPesqComprador->isEnabled());
    // The rows to pick are scripted before the key is sent, because the lookup opens and closes
    // within FormKeyDown.
    fw.expectPickRows(QStringLiteral("Comprador"),
                      QStringList{QStringLiteral("COMP01"), QStringLiteral("COMP03")});
    // F9 opens the lookup that belongs to the focused control, so the focus decides which list is
    // written.
    s.rbtLComprador->setFocus();
    int f9 = Qt::Key_F9;
    s.FormKeyDown(f9, Qt::NoModifier);
    // The key is passed by reference and set to 0 once it has been used, which keeps it from being
    // handled again.
    EXPECT_EQ(f9, 0);
    EXPECT_EQ(Cli_cmp07603::stListaComprador, QStringLiteral("_COMP01_COMP03_"));
    // The buyers are the COMPRADOR rows, the operators every OPERADOR row.
    EXPECT_EQ(s.cdsPesqComp.RecordCount(),
              scalar(QStringLiteral("SELECT COUNT(*) FROM COMPRADOR")).toInt());

    s.rbtLOperador->setChecked(true);
    fw.expectPickRows(QStringLiteral("Operador"), QStringList{QStringLiteral("GER01")});
    s.sbtPesqOperador->click();
    EXPECT_EQ(Cli_cmp07603::stListaOperador, QStringLiteral("_GER01_"));
    EXPECT_EQ(s.cdsPesqOperador.RecordCount(),
              scalar(QStringLiteral("SELECT COUNT(*) FROM OPERADOR")).toInt());

    // Destination branches without a grouping: every FILIAL row; "Todas" empties the lists.
    s.rbtLFiliDest->setChecked(true);
    fw.expectPickRows(QStringLiteral("Filial Destino"), QStringList{QStringLiteral("0002")});
    s.sbtFiliDest->click();
    EXPECT_EQ(Cli_cmp07603::stListaFiliDest, QStringLiteral("_0002_"));
    EXPECT_EQ(s.cdsFilial.RecordCount(),
              scalar(QStringLiteral("SELECT COUNT(*) FROM FILIAL")).toInt());
    // An AF key begins with its destination branch, so a list chosen under the old branches must
    // go when the branch choice is reset; the check on stListaAF below relies on this value.
    Cli_cmp07603::stListaAF = QStringLiteral("_000200020000100001_");
    s.rbtTFiliDest->setChecked(true);
    EXPECT_FALSE(s.sbtFiliDest->isEnabled());
    EXPECT_TRUE(Cli_cmp07603::stListaFiliDest.isEmpty());
    EXPECT_TRUE(Cli_cmp07603::stListaAF.isEmpty());
    // "Todos" for buyers gives "T".
    s.rbtTComprador->setChecked(true);
    EXPECT_EQ(Cli_cmp07603::stListaComprador, QStringLiteral("T"));
    EXPECT_FALSE(s.sbtPesqComprador->isEnabled());
    fw.verifyAllConsumed();
}

// The grouping, its branches and the AFs come from the server.
TEST_F(ReportScreenTest, GroupingBranchesAndAFsFromTheServer) {
    AF_SKIP_WITHOUT_SERVER_DB();
    TfrmRelAprovacao& s = *screen;
    // Taken from the table that links groupings and branches, so the grouping is sure to have at
    // least one branch to pick later.
    const QString grupo =
        scalar(QStringLiteral("SELECT MIN(CDGRUPFILI) FROM FILIGRUPFILI")).toString();
    ASSERT_FALSE(grupo.isEmpty());
    const QString nome =
        scalar(QStringLiteral("SELECT NMGRUPFILI FROM GRUPFILI WHERE CDGRUPFILI = '%1'").arg(grupo))
            .toString();
    const QString filial =
        scalar(QStringLiteral("SELECT MIN(CDFILIAL) FROM FILIGRUPFILI WHERE CDGRUPFILI = '%1'")
                   .arg(grupo))
            .toString();

    // Unknown: refused, the focus on the code.
    s.medAgrupFilial->setText(QStringLiteral("987654"));
    fw.expectError(QStringLiteral("Agrupamento de Filial não cadastrado."));
    // Calls the exit handler directly, without moving the focus. The refusal ends the action,
    // which act() reports as false.
    EXPECT_FALSE(act([&] { s.medAgrupFilialExit(); }));
    EXPECT_EQ(s.focusWidget(), s.medAgrupFilial);
    // The busy state must end on the refused path as well, or the screen would stay blocked after
    // the error.
    EXPECT_EQ(fw.busyDepth(), 0);

    s.medAgrupFilial->setText(grupo);
    EXPECT_TRUE(act([&] { s.medAgrupFilialExit(); }));
    EXPECT_EQ(s.edtAgrupFilial->text(), nome);

    // The grouping's branches, then the AFs of the branch chosen.
    s.rbtLFiliDest->setChecked(true);
    fw.expectPickRows(QStringLiteral("Filial Destino"), QStringList{filial});
    s.sbtFiliDest->click();
    // With a grouping set, the lookup fills cdsFiliAgrupFili with that grouping's branches only;
    // without one it fills cdsFilial with all of them.
    EXPECT_EQ(
        s.cdsFiliAgrupFili.RecordCount(),
        scalar(
            QStringLiteral("SELECT COUNT(*) FROM FILIGRUPFILI WHERE CDGRUPFILI = '%1'").arg(grupo))
            .toInt());
    EXPECT_EQ(Cli_cmp07603::stListaFiliDest, QLatin1Char('_') + filial + QLatin1Char('_'));

    s.rbtLAF->setChecked(true);
    QString conc;
    // No value stands for a lookup closed without a choice. The rows it loaded stay in cdsAF and
    // are examined below.
    fw.expectPickRows(QStringLiteral("Autorização de Fornecimento"), std::nullopt);
    s.sbtPesqAF->click();
    // Without rows the loop below would check nothing and still pass.
    ASSERT_GT(s.cdsAF.RecordCount(), 0);
    for (s.cdsAF.First(); !s.cdsAF.Eof(); s.cdsAF.Next())
        EXPECT_EQ(s.cdsAF.FieldByName(u"CDFILDEST").AsString(), filial);
    fw.verifyAllConsumed();
}

// The approval screen's print button opens the report screen modally, with its code.
TEST_F(ReportScreenTest, ThePrintButtonOfTheApprovalScreenOpensIt) {
    AF_SKIP_WITHOUT_SERVER_DB();
    confirmFilterWith({QStringLiteral("T")});
    createScreen();
    // Counts the openings, since the checks inside the handler would go unnoticed if the screen
    // never appeared.
    int shown = 0;
    // The handler runs in place of the modal wait, found by the object name of the window. That
    // name is also what makes the cast to TfrmRelAprovacao valid.
    fw.onModal(QStringLiteral("frmRelAprovacao"), [&](QWidget& w) {
        auto& r = static_cast<TfrmRelAprovacao&>(w);
        ++shown;
        EXPECT_EQ(r.lblCodRel->text(), QStringLiteral("CMP076"));
        EXPECT_EQ(r.Caption(), QStringLiteral("Alteração/Aprovação de AF's"));
        EXPECT_TRUE(r.netAprova.Connected());
        // The hourglass is off while the screen waits for the operator.
        EXPECT_EQ(fw.cursorDepth(), 0);
        return af::mrCancel;
    });
    form->sbtImprimir->click();
    EXPECT_EQ(shown, 1);
    ASSERT_NE(Cli_cmp07603::frmRelAprovacao, nullptr);
    // Checked again after the screen has closed, so a wait cursor set on the way in or out has
    // been taken back.
    EXPECT_EQ(fw.cursorDepth(), 0);
}

// Plain functions without screen or server, so this test does not use the fixture and runs without
// a database.
TEST(ReportScreenUnits, AfNumberListAndWeekdays) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Keys of 18 digits lose their first eight, while "T" and the empty list hold no keys and must
    // come back unchanged.
    const Case cases[] = {
        {"_000100020000012345_000300040000067890_", "_0000012345_0000067890_"},
        {"_000100020000012345_", "_0000012345_"},
        {"T", "T"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cli_cmp07603::ListaNrAutoForn(QLatin1String(c.in)), QLatin1String(c.out)) << c.in;
    // 20 December 2026 is a Sunday, 19 December a Saturday and 22 December a Tuesday. Sunday and
    // Saturday are the two ends of the week, where a numbering that starts on the wrong day would
    // show.
    EXPECT_EQ(Cli_cmp07603::NomeDiaSemana(QDate(2026, 12, 20)), QStringLiteral("Domingo"));
    EXPECT_EQ(Cli_cmp07603::NomeDiaSemana(QDate(2026, 12, 19)), QStringLiteral("Sábado"));
    EXPECT_EQ(Cli_cmp07603::NomeDiaSemana(QDate(2026, 12, 22)), QStringLiteral("Terça"));
    // An invalid date has no weekday and gives an empty text.
    EXPECT_EQ(Cli_cmp07603::NomeDiaSemana(QDate()), QString());
}

}  // namespace
