// PDF and CSV output read back by independent tools: pdftotext, pdfinfo and qpdf for the
// PDF, Python's csv module for the CSV.

#include "ReportTestUtil.h"

#include "platform/report/ReportWriter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace af::report;
using af::reporttest::pdfPages;
using af::reporttest::pdfText;
using af::reporttest::run;

namespace {

// The definition shared by the PDF and CSV tests. The group header uses NMFILIAL, which is not a
// column, so its value has to come from the data row itself.
ReportDefinition definition() {
    const QByteArray json =
        R"js({"format": "af-report/1", "code": "TST01", "title": "Relatório de Ações",
  "query": {"SQL": "SELECT 1"},
  "columns": [{"field": "CDFILDEST", "title": "Filial", "width": 5},
              {"field": "NMPRODUTO", "title": "Descrição", "width": 20},
              {"field": "DTNOVA", "title": "Data Nova", "width": 8, "format": "date"},
              {"field": "QTNOVA", "title": "Qtde Nova", "width": 8, "format": "number", "decimals": 3, "align": "right"}],
  "groups": [{"field": "CDFILDEST", "header": "Filial Destino: {CDFILDEST} - {NMFILIAL}",
              "totalLabel": "Total da filial {CDFILDEST} ({COUNT})", "totals": ["QTNOVA"]}],
  "grandTotal": {"label": "Total geral ({COUNT})", "totals": ["QTNOVA"]}})js";
    ReportDefinition d;
    QString error;
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(parseDefinition(json, QStringLiteral("TST01.QR2"), &d, &error))
        << error.toStdString();
    return d;
}

ReportData rows(int perBranch) {
    ReportData d;
    d.fields = {QStringLiteral("CDFILDEST"), QStringLiteral("NMFILIAL"),
                QStringLiteral("NMPRODUTO"), QStringLiteral("DTNOVA"), QStringLiteral("QTNOVA")};
    for (const char* branch : {"0001", "0002"})
        for (int i = 0; i < perBranch; ++i)
            d.rows.push_back({QString::fromLatin1(branch), QStringLiteral("São João"),
                              QStringLiteral("Açúcar cristal nº %1").arg(i + 1),
                              QStringLiteral("2026-12-%1 00:00:00").arg(10 + i % 9), 1000.5 + i});
    return d;
}

// A fixed time and user, so the "Emitido em" line can be compared literally.
RunInfo info() {
    return {{}, QDateTime(QDate(2026, 12, 18), QTime(9, 5)), QStringLiteral("João Avião")};
}

// Turns runs of spaces and line breaks into one space. pdftotext -layout pads the columns by their
// position on the page, which the expected texts should not depend on.
QString squeeze(QString s) {
    return s.simplified();
}

TEST(ReportPdf, TextTitleRowsGroupsTotalsAndPages) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("r.pdf"));
    const ReportDefinition def = definition();
    const ReportData data = rows(2);
    QString error;
    // Starts as true to show that writePdf sets it to false on success and does not leave it as it
    // was.
    bool cancelled = true;
    ASSERT_TRUE(writePdf(file, def, data, info(), {}, &cancelled, &error)) << error.toStdString();
    EXPECT_FALSE(cancelled);

    const QString text = squeeze(pdfText(file));
    for (const char* expected :
         {"Relatório de Ações", "Emitido em 18/12/2026 09:05 por João Avião",
          "Filial Descrição Data Nova Qtde Nova", "Filial Destino: 0001 - São João",
          "0001 Açúcar cristal nº 1 10/12/2026 1.000,500",
          "0001 Açúcar cristal nº 2 11/12/2026 1.001,500", "Total da filial 0001 (2) 2.002,000",
          "Filial Destino: 0002 - São João", "Total da filial 0002 (2) 2.002,000",
          "Total geral (4) 4.004,000", "TST01", "Página 1 de 1"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                << text.toStdString();
    EXPECT_EQ(pdfPages(file), 1);
    // Reading the text back does not prove that the file's structure is sound, so qpdf checks that
    // separately.
    const auto check = run(QStringLiteral("qpdf"), {QStringLiteral("--check"), file});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
}

TEST(ReportPdf, ManyRowsMakeNumberedPagesAndKeepEveryRow) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("r.pdf"));
    const ReportDefinition def = definition();
    const ReportData data = rows(300);
    // The progress calls, recorded as pairs of page done and total. They must be (1, n), (2, n) up
    // to (n, n): one call per page, with the final total known from the first call on.
    std::vector<std::pair<int, int>> seen;
    bool cancelled = false;
    QString error;
    ASSERT_TRUE(writePdf(
        file, def, data, info(),
        [&](int done, int total) {
            seen.emplace_back(done, total);
            return true;
        },
        &cancelled, &error))
        << error.toStdString();
    const int pages = pdfPages(file);
    ASSERT_GT(pages, 3);
    // The loop below indexes seen by page, so the sizes have to agree before it starts.
    ASSERT_EQ(int(seen.size()), pages);
    for (int i = 0; i < pages; ++i) EXPECT_EQ(seen[size_t(i)], std::make_pair(i + 1, pages));

    // The text is counted as it comes. The space after the number in the search below keeps "nº 1
    // " from also matching "nº 10", and the expected count is 2 because the product numbers repeat
    // in both branches.
    const QString text = pdfText(file);
    EXPECT_TRUE(text.contains(QStringLiteral("Página 1 de %1").arg(pages)));
    // arg() replaces all occurrences of %1, so this looks for the last page, "Página n de n".
    EXPECT_TRUE(text.contains(QStringLiteral("Página %1 de %1").arg(pages)));
    // Every row once, the title on every page.
    for (int i = 1; i <= 300; ++i)
        EXPECT_EQ(text.count(QStringLiteral("Açúcar cristal nº %1 ").arg(i)), 2) << i;
    EXPECT_EQ(text.count(QStringLiteral("Relatório de Ações")), pages);
    // Per branch 300 × 1000.5 + (0 + 1 + … + 299) = 300150 + 44850 = 345000, and twice that is
    // 690000.
    EXPECT_TRUE(squeeze(text).contains(QStringLiteral("Total geral (600) 690.000,000")));
}

TEST(ReportPdf, CancelLeavesNoFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("r.pdf"));
    bool cancelled = false;
    QString error;
    // The callback returns false once page 2 is reported. The same 300 rows per branch make more
    // than three pages in the test above, so the writing is stopped midway and no partial file may
    // remain.
    EXPECT_FALSE(writePdf(
        file, definition(), rows(300), info(), [](int done, int) { return done < 2; }, &cancelled,
        &error));
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(QFile::exists(file));
}

TEST(ReportPdf, DataWithoutAColumnIsRefused) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("r.pdf"));
    ReportData data = rows(1);
    // Renames QTNOVA in the data, so the last column of the definition finds no field to read.
    data.fields[4] = QStringLiteral("OUTRO");
    bool cancelled = false;
    QString error;
    EXPECT_FALSE(writePdf(file, definition(), data, info(), {}, &cancelled, &error));
    // A refusal is told apart from a cancellation: both return false, but only a cancellation sets
    // the flag.
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(error, QStringLiteral(
                         "O relatório 'TST01' usa o campo 'QTNOVA', que a consulta não devolve."));
    EXPECT_FALSE(QFile::exists(file));
}

TEST(ReportPdf, EmptyResultIsOnePageWithHeaders) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("r.pdf"));
    // The data has its field names but no rows, so the field check passes and the report still
    // gets a page, a grand total of zero and a page number.
    ReportData data = rows(0);
    bool cancelled = false;
    QString error;
    ASSERT_TRUE(writePdf(file, definition(), data, info(), {}, &cancelled, &error))
        << error.toStdString();
    EXPECT_EQ(pdfPages(file), 1);
    const QString text = squeeze(pdfText(file));
    EXPECT_TRUE(text.contains(QStringLiteral("Total geral (0) 0,000"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Página 1 de 1")));
}

TEST(ReportCsv, ReadBackByPythonCsv) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("r.csv"));
    ReportData data = rows(1);
    // The separator, quotes and a line break in one value: without quoting, the record would split
    // into extra cells and lines.
    data.rows[0][2] = QStringLiteral("Feijão; \"carioca\"\nnovo");
    QString error;
    ASSERT_TRUE(writeCsv(file, definition(), data, &error)) << error.toStdString();

    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // The mark is checked on the raw bytes because Python's utf-8-sig encoding below removes it,
    // and would read a file without it just as well.
    EXPECT_TRUE(raw.read(3) == QByteArray("\xEF\xBB\xBF"));  // spreadsheets take it as UTF-8

    // newline='' leaves line breaks to the csv module, so the one inside the quoted value comes
    // back unchanged. The rows are printed as JSON, which carries them back without ambiguity.
    const auto r =
        run(QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import csv, json, sys\n"
                            "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                            "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n"),
             file});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray got = QJsonDocument::fromJson(r.out.toUtf8()).array();
    // A header and one record per data row, with no group or total lines, and NMFILIAL left out
    // since it is not a column. Dates and numbers have the same pt_BR texts as in the PDF. The \"
    // and \n are JSON escapes here, so parsing turns them into the real quote and line break.
    const QJsonArray want = QJsonDocument::fromJson(QStringLiteral(R"([
        ["Filial", "Descrição", "Data Nova", "Qtde Nova"],
        ["0001", "Feijão; \"carioca\"\nnovo", "10/12/2026", "1.000,500"],
        ["0002", "Açúcar cristal nº 1", "10/12/2026", "1.000,500"]])")
                                                        .toUtf8())
                                .array();
    EXPECT_EQ(got, want) << r.out.toStdString();
}

}  // namespace
