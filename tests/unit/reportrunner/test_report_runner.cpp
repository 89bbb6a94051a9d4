// The host's report runner: parameters, query, progress with cancel, print through QPrinter
// (to a PDF file, read back by pdftotext).
#include "host/ReportRunner.h"
#include "tests/support/ScriptedFramework.h"
#include "tests/unit/report/ReportTestUtil.h"

#include "platform/framework/Action.h"

#include <QApplication>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary folder holding a report definition and an SQLite file with 3000
// rows, and the scripted framework is pointed at that database. Tests may overwrite the definition
// before running. The requests they build set P_N, which caps the number of rows, so expected
// output can be counted exactly.
class RunnerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        definition = dir.filePath(QStringLiteral("T01.QR2"));
        QFile def(definition);
        ASSERT_TRUE(def.open(QIODevice::WriteOnly));
        def.write(R"js({"format": "af-report/1", "code": "T01", "title": "Relatório do Executor",
  "query": {"SQL": "SELECT CD, NM FROM T WHERE N <= :P_N AND @list(L_CD, T.CD) ORDER BY N"},
  "columns": [{"field": "CD", "title": "Código", "width": 8}, {"field": "NM", "title": "Nome", "width": 30}]})js");
        def.close();
        const QString db = dir.filePath(QStringLiteral("t.sqlite"));
        {
            // The inner block destroys the query and the connection handle before removeDatabase
            // is called. Qt warns that the connection is still in use if either is alive at that
            // point.
            QSqlDatabase w = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                       QStringLiteral("runner-writer"));
            w.setDatabaseName(db);
            ASSERT_TRUE(w.open());
            QSqlQuery q(w);
            ASSERT_TRUE(q.exec(
                QStringLiteral("CREATE TABLE T (N INTEGER, CD VARCHAR(10), NM VARCHAR(50))")));
            // One transaction covers all the inserts; otherwise SQLite would commit to disk 3000
            // times for each test.
            ASSERT_TRUE(q.exec(QStringLiteral("BEGIN")));
            // N runs from 1 without gaps, so the query's N <= :P_N yields P_N rows: with 5 it
            // returns C1 to C5.
            for (int i = 1; i <= 3000; ++i)
                ASSERT_TRUE(q.exec(
                    QStringLiteral("INSERT INTO T VALUES (%1, 'C%1', 'Preço nº %1')").arg(i)));
            ASSERT_TRUE(q.exec(QStringLiteral("COMMIT")));
            w.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("runner-writer"));
        fw.setSetting(QStringLiteral("database/file"), db);
        fw.setNow(QDateTime(QDate(2026, 12, 18), QTime(9, 0)));
    }
    // The callback captures this and writes to the fixture, so a request must not outlive the
    // test. It holds rows by value, since the argument is gone by the time the runner calls back.
    af::ReportRunner::Request request(af::ReportRunner::Mode mode, const QString& out, int rows) {
        af::ReportRunner::Request r;
        r.definitionFile = definition;
        r.mode = mode;
        r.outputFile = out;
        r.beforeGetQueryParams = [rows, this](QVariantMap& p) {
            // Copied before the values are filled in, so seen shows what the runner offered and
            // not what the test added.
            seen = p;
            p[QStringLiteral("P_N")] = rows;
            p[QStringLiteral("L_CD")] = QStringLiteral("T");
        };
        return r;
    }

    af::test::ScriptedFramework fw;
    QTemporaryDir dir;
    QString definition;
    QVariantMap seen;
};

TEST_F(RunnerTest, TheScreenFillsTheParametersTheQueryDeclares) {
    afhost::ReportRunner runner;
    runner.quiet = true;
    const QString out = dir.filePath(QStringLiteral("t.csv"));
    QString message;
    ASSERT_TRUE(runner.run(request(af::ReportRunner::Mode::Csv, out, 5), &message))
        << message.toStdString();
    // QVariantMap keeps its keys sorted, so L_CD comes first although the SQL names P_N first.
    EXPECT_EQ(seen.keys(), (QStringList{QStringLiteral("L_CD"), QStringLiteral("P_N")}));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().count("\r\n"), 6);  // titles and five rows
}

TEST_F(RunnerTest, AnInvalidDefinitionIsRefusedWithItsFile) {
    // WriteOnly truncates the valid definition from SetUp. The replacement lacks its closing brace
    // and has a single line, hence "linha 1" in the expected message.
    QFile def(definition);
    ASSERT_TRUE(def.open(QIODevice::WriteOnly));
    def.write("{\"format\": \"af-report/1\"");
    def.close();
    afhost::ReportRunner runner;
    QString message;
    EXPECT_FALSE(runner.run(
        request(af::ReportRunner::Mode::Pdf, dir.filePath(QStringLiteral("x.pdf")), 5), &message));
    EXPECT_TRUE(message.startsWith(
        QStringLiteral("Definição de relatório inválida em '%1', linha 1").arg(definition)))
        << message.toStdString();
}

TEST_F(RunnerTest, ProgressCountsPagesAndCancelStopsWithoutAFile) {
    // The quiet flag is left unset because the watcher needs a progress dialog to find.
    afhost::ReportRunner runner;
    const QString out = dir.filePath(QStringLiteral("t.pdf"));
    QStringList labels;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<QProgressDialog*>(w)) {
                labels << p->labelText();
                // The label is recorded before cancelling, and waiting for value 3 lets page
                // labels appear first. The 3000 rows keep the run going long enough to get there.
                if (p->value() >= 3) p->cancel();
            }
    });
    // A zero interval fires whenever the event loop is idle. The run blocks this thread, so the
    // watcher gets its turn only while the run processes events.
    watcher.start(0);
    QString message;
    EXPECT_FALSE(runner.run(request(af::ReportRunner::Mode::Pdf, out, 3000), &message));
    EXPECT_EQ(message, QStringLiteral("Emissão do relatório cancelada."));
    EXPECT_FALSE(QFile::exists(out));
    // Fatal on purpose: last() on an empty list is invalid.
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_TRUE(labels.last().startsWith(QStringLiteral("Página "))) << labels.last().toStdString();
    EXPECT_TRUE(labels.last().contains(QStringLiteral(" de "))) << labels.last().toStdString();
}

TEST_F(RunnerTest, PrintsThroughTheChosenPrinter) {
    afhost::ReportRunner runner;
    runner.quiet = true;
    const QString out = dir.filePath(QStringLiteral("printed.pdf"));
    // The print dialog is answered as an operator would: a PDF printer, confirmed.
    QTimer::singleShot(0, [&] {
        // Queued before the run, this fires inside the event loop that runs while the dialog is
        // open. It fires once, so the dialog must already be up by then.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QPrintDialog*>(w)) {
                // Format and file name are set before done() closes the dialog, so the printer is
                // ready when printing starts. The request itself carries no output file.
                d->printer()->setOutputFormat(QPrinter::PdfFormat);
                d->printer()->setOutputFileName(out);
                d->done(QDialog::Accepted);
            }
    });
    QString message;
    ASSERT_TRUE(runner.run(request(af::ReportRunner::Mode::Print, {}, 40), &message))
        << message.toStdString();
    const QString text = af::reporttest::pdfText(out);
    EXPECT_TRUE(text.contains(QStringLiteral("Relatório do Executor")));
    EXPECT_TRUE(text.contains(QStringLiteral("Preço nº 40")));
    // Row 40 present and row 41 absent shows that the P_N limit reached the printed pages.
    EXPECT_FALSE(text.contains(QStringLiteral("Preço nº 41")));

    // A closed print dialog prints nothing and is no failure.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QPrintDialog*>(w)) d->reject();
    });
    // The first run's file is removed so that the final check speaks only for the dismissed
    // dialog.
    QFile::remove(out);
    EXPECT_TRUE(runner.run(request(af::ReportRunner::Mode::Print, {}, 40), &message));
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(RunnerTest, AFailingQueryEndsTheActionWithItsMessage) {
    QFile def(definition);
    ASSERT_TRUE(def.open(QIODevice::WriteOnly));
    // SetUp creates only table T, so selecting from NADA fails in the database.
    def.write(
        R"js({"format": "af-report/1", "code": "T01", "title": "t", "query": {"SQL": "SELECT X FROM NADA"},
  "columns": [{"field": "X", "title": "X"}]})js");
    def.close();
    afhost::ReportRunner runner;
    runner.quiet = true;
    // The expected prompt is registered before the action runs, and verifyAllConsumed later
    // confirms that it was shown.
    fw.expect(
        af::test::PromptKind::Message,
        [](const af::test::Prompt& p) {
            return p.text.startsWith(QStringLiteral("Erro na consulta ao banco de dados"));
        },
        QStringLiteral("query error"));
    QString message;
    // The result of run is ignored here; the failure is judged by what runAction returns. The busy
    // depth must be back at 0 even though the query failed midway.
    EXPECT_FALSE(af::runAction([&] {
        runner.run(request(af::ReportRunner::Mode::Pdf, dir.filePath(QStringLiteral("n.pdf")), 1),
                   &message);
    }));
    EXPECT_EQ(fw.busyDepth(), 0);
    fw.verifyAllConsumed();
}

}  // namespace
