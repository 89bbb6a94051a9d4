// Report CMP076 (the approval report) over 10,000 decisions rendered to PDF by the report
// library, against the same rows written by QTextDocument alone (one HTML table printed to
// a QPdfWriter), both in this process, interleaved; the ratio of the medians is printed
// (goal <= 1.5). Peak memory: the growth of the peak resident set over the data already
// held, first for the library's run, then for QTextDocument's (pages are painted one after
// the other, so the library's growth stays small and does not grow with the rows).

#include "bench/Median.h"
#include "platform/report/ReportWriter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <vector>

namespace {

using namespace af::report;

// Times and weighs two ways of turning the same in-memory rows into a PDF. A static Env, built on
// first use, holds the definition, the rows and a temporary directory; both writers read from it,
// so the cost of making the data falls on neither. One benchmark records how far the library
// raises the process peak, the other alternates the two writers and takes their medians. Both
// leave their figures in globals, which main prints after the runs.
constexpr int kRows = 10000;

// On Linux ru_maxrss is in KiB and is a high-water mark: it never falls, so growth shows only
// above what the process has already held.
long peakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The second field of statm is the resident size in pages: 5000 pages of 4096 bytes give 5000 * 4
// = 20000 KiB. An unreadable file gives 0, which loses to the recorded peak in the callers'
// std::max.
long currentRssKb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

struct Env {
    QTemporaryDir dir;
    ReportDefinition def;
    ReportData data;
    RunInfo info{
        {}, QDateTime(QDate(2026, 12, 18), QTime(9, 0)), QStringLiteral("Operador de Teste")};
    // Filled by readDefinition on failure; env() then returns before making any rows.
    QString error;
};

Env& env() {
    // The lambda runs once, on the first call, and every later call gets the same rows.
    static Env e = [] {
        Env x;
        if (!readDefinition(QStringLiteral(AF_SOURCE_DIR "/reportdefs/CMP076.QR2"), &x.def,
                            &x.error))
            return x;
        // Fixes the order of the 15 values in each row below; a field added or moved here must
        // move there too, since columns find their value by index.
        x.data.fields = {QStringLiteral("CDFILDEST"),       QStringLiteral("NMFILIAL"),
                         QStringLiteral("CDFILLANC"),       QStringLiteral("NRAUTOFORN"),
                         QStringLiteral("CDARVPROD"),       QStringLiteral("NMPRODUTO"),
                         QStringLiteral("CDMARCA"),         QStringLiteral("DTPROGITMAF"),
                         QStringLiteral("DTNOVAENTRAF"),    QStringLiteral("QTPROGITMAF"),
                         QStringLiteral("QTNOVAPROGAF"),    QStringLiteral("DSDECISAO"),
                         QStringLiteral("DSJUSTIFICATIVA"), QStringLiteral("CDOPERADOR"),
                         QStringLiteral("DTOPERACAO")};
        const QStringList just = {QStringLiteral("Fornecedor sem estoque até a próxima semana"),
                                  QStringLiteral("Ajuste de quantidade pedido pela filial"),
                                  QStringLiteral("Mudança de calendário de entregas"), QString()};
        for (int i = 0; i < kRows; ++i) {
            // Rows come in blocks of 1000 per branch: 0 to 999 are branch 1, 9000 to 9999 branch
            // 10.
            const int branch = i / 1000 + 1;
            // Values depend on i alone, so each run prints the same data. Row 4 has branch 0001,
            // number 0000100000 (shared by 20 rows), quantity 10 * 5 = 50, no new quantity because
            // 4 is even, and new date 2026-12-15. Days stay between 10 and 27, so they need no
            // zero padding.
            x.data.rows.push_back(
                {QStringLiteral("%1").arg(branch, 4, 10, QLatin1Char('0')),
                 QStringLiteral("Filial São José %1").arg(branch), QStringLiteral("0001"),
                 QStringLiteral("%1").arg(100000 + i / 20, 10, 10, QLatin1Char('0')),
                 QStringLiteral("0101%1").arg(i % 900, 3, 10, QLatin1Char('0')),
                 QStringLiteral("Produto de referência nº %1 embalagem econômica").arg(i % 900),
                 QStringLiteral("0000%1").arg(i % 7),
                 QStringLiteral("2026-12-%1 00:00:00").arg(10 + i % 18),
                 i % 3 ? QVariant(QStringLiteral("2026-12-%1 00:00:00").arg(11 + i % 17))
                       : QVariant(),
                 double(10 * (1 + i % 50)), i % 2 ? QVariant(double(5 * (1 + i % 70))) : QVariant(),
                 i % 5 ? QStringLiteral("Aprovada") : QStringLiteral("Rejeitada"), just[i % 4],
                 QStringLiteral("COMP0%1").arg(1 + i % 3),
                 QStringLiteral("2026-12-17 09:%1:00").arg(i % 60, 2, 10, QLatin1Char('0'))});
        }
        return x;
    }();
    return e;
}

// The library: layout and PDF, page by page.
void libraryPdf() {
    Env& e = env();
    bool cancelled = false;
    QString error;
    if (!writePdf(e.dir.filePath(QStringLiteral("library.pdf")), e.def, e.data, e.info, {},
                  &cancelled, &error))
        std::fprintf(stderr, "library: %s\n", error.toLocal8Bit().constData());
}

// Texts go into markup, where a bare ampersand or less-than sign would be parsed as HTML.
QString escaped(const QString& s) {
    return s.toHtmlEscaped();
}

// QTextDocument alone: the same header, rows and texts as one HTML table, printed.
void textDocumentPdf() {
    Env& e = env();
    const ValueFormatter fmt;
    QString html;
    // Room for 400 characters a row, 4,000,000 in all, so the string seldom has to be moved while
    // it grows.
    html.reserve(kRows * 400);
    // The issue time is written out by hand and matches the one in Env::info; change both
    // together.
    html += QStringLiteral("<h3>%1</h3><p>Emitido em 18/12/2026 09:00 por %2</p>")
                .arg(escaped(e.def.title), escaped(e.info.printedBy));
    // The thead element lets QTextDocument repeat the titles on each page the table spans.
    html += QStringLiteral(
        "<table border=\"0\" cellspacing=\"0\" cellpadding=\"1\" width=\"100%\"><thead><tr>");
    for (const Column& c : e.def.columns)
        html += QStringLiteral("<th>") + escaped(c.title) + QStringLiteral("</th>");
    html += QStringLiteral("</tr></thead>");
    // Field positions are looked up once per column here, not again for each of the 10,000 rows.
    std::vector<int> fields;
    for (const Column& c : e.def.columns) fields.push_back(e.data.fieldIndex(c.field));
    for (const QVariantList& r : e.data.rows) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < e.def.columns.size(); ++c) {
            const Column& col = e.def.columns.at(c);
            html += col.align == Align::Right ? QStringLiteral("<td align=\"right\">")
                                              : QStringLiteral("<td>");
            // Formatted first, then escaped, so characters added by the formatter are covered as
            // well.
            html += escaped(fmt.text(r.value(fields[size_t(c)]), col));
            html += QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    QTextDocument doc;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(7.5);
    doc.setDefaultFont(font);
    doc.setHtml(html);
    QPdfWriter pdf(e.dir.filePath(QStringLiteral("textdocument.pdf")));
    pdf.setResolution(300);
    // A4 landscape less 10 mm on each side leaves 277 x 190 mm. The document has no page size of
    // its own, so print does the paging for this writer.
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                  QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
    doc.print(&pdf);
}

struct Memory {
    long libraryKb = 0;
    long textDocumentKb = 0;
};
// Written by the benchmarks and read by main; a figure whose benchmark was filtered out stays 0.
Memory gMemory;
double gLibraryMs = 0, gTextDocumentMs = 0;

void BM_LibraryPdf_PeakMemory(benchmark::State& state) {
    // This first call to env() also builds the rows, so they are part of the baseline and not of
    // the library's growth.
    if (!env().error.isEmpty()) {
        state.SkipWithError(env().error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        // Taking the larger of peak and current size keeps memory already held out of the
        // difference: 90000 before and 96000 after is a growth of 6000 KiB.
        const long before = std::max(peakRssKb(), currentRssKb());
        libraryPdf();
        gMemory.libraryKb = peakRssKb() - before;
    }
    state.counters["peak_rss_growth_kb"] = double(gMemory.libraryKb);
    state.counters["peak_rss_kb"] = double(peakRssKb());
}

// Both, one after the other, the ratio from the medians.
void BM_InterleavedLibraryVsTextDocument(benchmark::State& state) {
    std::vector<qint64> library, text;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        libraryPdf();
        library.push_back(t.nsecsElapsed());
        // The first QTextDocument run raises the process's peak past the library's.
        const long before = std::max(peakRssKb(), currentRssKb());
        // Restarted after the memory readings, so their cost is not charged to QTextDocument.
        t.restart();
        textDocumentPdf();
        text.push_back(t.nsecsElapsed());
        // Only the first pass counts: later ones start from a peak this one has already raised.
        if (text.size() == 1) gMemory.textDocumentKb = peakRssKb() - before;
    }
    // Samples are nanoseconds; dividing by 1e6 gives milliseconds.
    gLibraryMs = af::bench::median(library) / 1e6;
    gTextDocumentMs = af::bench::median(text) / 1e6;
    state.counters["library_ms"] = gLibraryMs;
    state.counters["textdocument_ms"] = gTextDocumentMs;
    state.counters["ratio"] = gTextDocumentMs > 0 ? gLibraryMs / gTextDocumentMs : 0;
    state.counters["textdocument_peak_rss_growth_kb"] = double(gMemory.textDocumentKb);
}

// The library's peak first, while the process has not yet held a whole document.
BENCHMARK(BM_LibraryPdf_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_InterleavedLibraryVsTextDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QGuiApplication picks its platform plugin; offscreen lets the bench run
    // without a display, and a value set by the user wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stays 0 if the interleaved benchmark did not run, and the ratio > 0 test below then prints
    // NOT met. Medians of 1200 and 1000 ms give 1.20, which is met.
    const double ratio = gTextDocumentMs > 0 ? gLibraryMs / gTextDocumentMs : 0;
    std::printf(
        "\nCMP076 over %d decisions to PDF, interleaved medians: library %.0f ms, QTextDocument "
        "alone "
        "%.0f ms, ratio %.2f (goal <= 1.5: %s)\n",
        kRows, gLibraryMs, gTextDocumentMs, ratio, ratio > 0 && ratio <= 1.5 ? "met" : "NOT met");
    std::printf("Peak resident set growth: library %ld KiB, QTextDocument alone %ld KiB\n",
                gMemory.libraryKb, gMemory.textDocumentKb);
    return 0;
}
