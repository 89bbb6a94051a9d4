// (a) Loading an AF of 200 items from the item cache, with its marks put back from mark
// tables of 50,000 rows each, against loading the same packet into a bare dataset.
// The ratio (screen / bare, interleaved medians) is printed after the runs; goal <= 5.
#include "approval/Cli_cmp07600.h"
#include "tests/support/ScriptedFramework.h"

#include <QApplication>
#include <QElapsedTimer>

#include "bench/Median.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>

namespace {

// Because the dates wrap after 60 days, 200 items put four on each of days 0 to 19 and three on
// each of days 20 to 59.
constexpr int kItems = 200;
constexpr int kMarkRows = 50000;
// One key for the cached packet, its item rows, this AF's marks and the loadItems calls; they have
// to agree for a load to find its packet and its marks.
const QString kDest = QStringLiteral("0001"), kLanc = QStringLiteral("0002"),
              kNr = QStringLiteral("0000012345");

// Items and their marks both take the date from here, so item i and its mark carry the same one.
// The offset wraps: day(61) is 2 January 2027, like day(1).
QDateTime day(int n) {
    return QDateTime(QDate(2027, 1, 1).addDays(n % 60), QTime(0, 0));
}

// Item numbers in the order GetItAprovaGeral sends them: by delivery date, then product
// tree (CDARVPROD grows with the item number).
std::vector<int> serverOrder() {
    std::vector<int> order(kItems);
    std::iota(order.begin(), order.end(), 0);
    // The sort has to be stable: within one day the item numbers stay ascending, and CDARVPROD
    // with them. The order begins 0, 60, 120, 180, 1, 61.
    std::stable_sort(order.begin(), order.end(), [](int a, int b) { return a % 60 < b % 60; });
    return order;
}

// The items' packet as GetItAprovaGeral sends it.
af::DataPacket itemsPacket(const Cli_cmp07600::TfrmAprovaAF& form) {
    // The columns come from the form's own dataset. Each field then gets exactly one value in that
    // order, a null where no branch matches, so a row is as wide as the packet.
    af::DataPacket p(form.cdsItAprovaGeral.FieldDefs());
    for (int i : serverOrder()) {
        QVariantList v;
        for (const af::FieldDef& f : p.fields) {
            const QString& n = f.name;
            // Both marks start as N, so an S seen after a load was put there by the load.
            if (n == QLatin1String("IDMARCADO2") || n == QLatin1String("IDMARCADO3"))
                v << QStringLiteral("N");
            else if (n == QLatin1String("CDFILDEST"))
                v << kDest;
            else if (n == QLatin1String("CDFILLANC"))
                v << kLanc;
            else if (n == QLatin1String("NRAUTOFORN"))
                v << kNr;
            else if (n == QLatin1String("CDPRODUTO"))
                v << QString::number(20000 + i);
            else if (n == QLatin1String("CDARVPROD"))
                v << QStringLiteral("01%1").arg(i, 5, 10, QLatin1Char('0'));
            else if (n == QLatin1String("CDMARCA"))
                v << QStringLiteral("%1").arg(i % 17, 5, 10, QLatin1Char('0'));
            else if (n == QLatin1String("DTPROGITMAF") || n == QLatin1String("DTPROGENTAF"))
                v << day(i);
            else if (n == QLatin1String("NMPRODUTO"))
                v << QStringLiteral("Produto %1").arg(i);
            else if (n == QLatin1String("QTORIG"))
                v << double(10 + i);
            else if (n == QLatin1String("QTNOVAPROGAF") && i % 3 == 0)
                v << double(5 + i);
            else if (n == QLatin1String("DSINCONSITAF") && i % 5 == 0)
                v << QStringLiteral("Nova quantidade abaixo do lote.\n\r");
            else
                v << QVariant();
        }
        p.appendRow(v);
    }
    return p;
}

// Mark tables of kMarkRows rows: every third item of the AF approved, every seventh
// rejected, the rest of the rows marks of other AFs.
void fillMarks(Cli_cmp07600::TfrmAprovaAF& form) {
    for (af::ClientDataSet* t : {&form.cdsAuxItAprovaGeral, &form.cdsAuxItAprovaGeral1}) {
        t->CreateDataSet();
        const bool rejected = t == &form.cdsAuxItAprovaGeral1;
        int rows = 0;
        for (int i = 0; i < kItems; ++i) {
            // Gives 67 approved rows (items 0, 3, ... 198) or 29 rejected ones (items 0, 7, ...
            // 196).
            if (i % (rejected ? 7 : 3) != 0) continue;
            // The values go in by position, so their order has to be that of the mark table's
            // fields; the rejected table takes one more, the justification.
            QVariantList v{day(i),
                           QString::number(20000 + i),
                           QStringLiteral("%1").arg(i % 17, 5, 10, QLatin1Char('0')),
                           kNr,
                           kLanc,
                           kDest};
            if (rejected) v << QStringLiteral("Preço acima do combinado");
            t->AppendRecord(v);
            ++rows;
        }
        // The filler tops the table up to kMarkRows, 40 rows to an AF number from 0000100000 on,
        // so it never reaches kNr. Its first 200 rows equal the items in date, product and brand,
        // and only the AF number tells them apart.
        for (int r = 0; rows < kMarkRows; ++r, ++rows) {
            QVariantList v{day(r),
                           QString::number(20000 + r % 400),
                           QStringLiteral("%1").arg(r % 17, 5, 10, QLatin1Char('0')),
                           QStringLiteral("%1").arg(100000 + r / 40, 10, 10, QLatin1Char('0')),
                           kLanc,
                           kDest};
            if (rejected) v << QStringLiteral("x");
            t->AppendRecord(v);
        }
    }
}

// Members are built in declaration order: the scripted framework exists before the form and
// outlives it, and the form exists before its field definitions are read for the packet.
struct Setup {
    af::test::ScriptedFramework fw;
    Cli_cmp07600::TfrmAprovaAF
        form;  // constructed only: no server is needed to load from the cache
    af::DataPacket packet;
    Setup() {
        packet = itemsPacket(form);
        form.vaCacheItens.add(kDest, kLanc, kNr, packet);
        fillMarks(form);
    }
};

Setup& setup() {
    // Built on the first call, which comes from a running benchmark and so after main has made the
    // QApplication that widgets need.
    static Setup s;
    return s;
}

void BM_LoadFromCacheWithMarks(benchmark::State& state) {
    Setup& s = setup();
    int marked = 0;
    for (auto _ : state) {
        s.form.loadItems(kDest, kLanc, kNr, QStringLiteral("1001"));
        benchmark::DoNotOptimize(s.form.cdsItAprovaGeral.RecordCount());
    }
    // Counted after the timed loop, on the rows the last load left. Read the count against the 67
    // items that have a row in the approved table.
    for (s.form.cdsItAprovaGeral.First(); !s.form.cdsItAprovaGeral.Eof();
         s.form.cdsItAprovaGeral.Next())
        marked +=
            s.form.cdsItAprovaGeral.FieldByName(u"IDMARCADO2").AsString() == QLatin1String("S");
    state.counters["items"] = s.form.cdsItAprovaGeral.RecordCount();
    state.counters["approved_restored"] = marked;
    state.counters["mark_rows"] = s.form.cdsAuxItAprovaGeral.RecordCount();
}

void BM_LoadBareDataset(benchmark::State& state) {
    Setup& s = setup();
    af::ClientDataSet bare;
    for (auto _ : state) {
        // The same packet as the screen's load, with no cache lookup and no marks: the floor the
        // ratio is measured from.
        bare.setData(s.packet);
        benchmark::DoNotOptimize(bare.RecordCount());
    }
    state.counters["items"] = bare.RecordCount();
}

// Both sides alternating load by load, so that the load of a shared machine falls on both
// alike; the ratio is taken from the medians of the single loads.
struct RatioFigures {
    // Stays zero when the interleaved benchmark was filtered out, which main uses to leave out the
    // summary.
    double screenUs = 0, bareUs = 0;
};
RatioFigures gRatio;

void BM_InterleavedScreenVsBare(benchmark::State& state) {
    Setup& s = setup();
    af::ClientDataSet bare;
    std::vector<qint64> screen, plain;
    QElapsedTimer t;
    for (auto _ : state) {
        t.start();
        s.form.loadItems(kDest, kLanc, kNr, QStringLiteral("1001"));
        benchmark::DoNotOptimize(s.form.cdsItAprovaGeral.RecordCount());
        screen.push_back(t.nsecsElapsed());
        // Restarted after the push_back, so growing the vector is charged to neither side.
        t.start();
        bare.setData(s.packet);
        benchmark::DoNotOptimize(bare.RecordCount());
        plain.push_back(t.nsecsElapsed());
    }
    // Nanoseconds to microseconds; with 3000 samples the median is the sorted element 1500.
    gRatio = {af::bench::median(screen) / 1e3, af::bench::median(plain) / 1e3};
    state.counters["screen_us"] = gRatio.screenUs;
    state.counters["bare_us"] = gRatio.bareUs;
    state.counters["ratio"] = gRatio.bareUs > 0 ? gRatio.screenUs / gRatio.bareUs : 0;
}

BENCHMARK(BM_LoadFromCacheWithMarks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadBareDataset)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InterleavedScreenVsBare)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the QApplication, which picks its platform plugin when constructed; a
    // value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // A missed goal changes only the printed word; the exit code stays 0.
    if (gRatio.bareUs > 0) {
        const double r = gRatio.screenUs / gRatio.bareUs;
        std::printf(
            "\n(a) AF of %d items from the cache, marks from %d-row tables, interleaved medians: "
            "screen %.1f us, bare dataset %.1f us, ratio %.2f (goal <= 5: %s)\n",
            kItems, kMarkRows, gRatio.screenUs, gRatio.bareUs, r, r <= 5.0 ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}
