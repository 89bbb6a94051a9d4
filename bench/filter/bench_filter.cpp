// The filter dialog's pickers and long list arguments.
//
//  - Supplier picker over 20,000 suppliers: opening it (the dialog's supplier query, its
//    dataset and the picker built and shown) against a bare load of the same rows into a
//    dataset. Goal: ratio <= 2 (interleaved medians).
//  - Type-to-search in that picker: one key typed into its table. Goal: <= 5 ms per key.
//  - An 80,000-key supplier list through GetAprovaAF's handler on a database file (parsed,
//    bound as one parameter, answered); and the binding of 20,000 keys as one parameter
//    against 20,000 placeholders.
//
// The bench builds its own database: the demo data plus suppliers up to 20,000.

#include "contract/AprovaPackets.h"
#include "filter/Cli_cmp07601.h"
#include "host/DataSetPickers.h"
#include "host/HostSettings.h"
#include "host/QtFramework.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/packet/Variant.h"
#include "server/methods/AfCommon.h"
#include "server/methods/AfListMethods.h"
#include "server/methods/Auth.h"
#include "server/store/DemoData.h"
#include "server/store/Migrations.h"
#include "server/store/Store.h"

#include "bench/Median.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kSuppliers = 20000;
constexpr int kLongList = 80000;

struct Env {
    QTemporaryDir dir;
    QString file;
    QString error;
    std::unique_ptr<afhost::QtFramework> fw;
    std::unique_ptr<Cli_cmp07601::TfrmFiltroAprovacao> dialog;
    QString realSupplier;
};

Env& env() {
    static Env e;
    return e;
}

bool buildDatabase() {
    Env& e = env();
    e.file = e.dir.filePath(QStringLiteral("bench.sqlite"));
    try {
        if (!af::server::initCrypto())
            throw af::store::StoreError(QStringLiteral("sodium_init failed"));
        auto s = af::store::Store::openSqlite(e.file);
        af::store::migrate(*s);
        af::store::Transaction tx(*s);
        af::store::fillDemoData(*s, &af::server::hashPassword);
        const int have = s->scalar(QStringLiteral("SELECT COUNT(*) FROM FORNECEDOR")).toInt();
        QSqlQuery ins(s->db());
        ins.prepare(
            QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, IDTPIJURFORN, NRINSJURFORN, "
                           "NMRAZSOCFORN, NMFANTFORN)"
                           " VALUES (?, ?, ?, ?, ?)"));
        for (int i = have; i < kSuppliers; ++i) {
            // Registration numbers spread over the whole range, not in code order.
            const qint64 n = (qint64(i) * 7919 * 104729) % 100000000000000LL;
            const bool person = i % 5 == 0;
            const QVariantList v{QString::number(200000 + i),
                                 QString(person ? QStringLiteral("F") : QStringLiteral("J")),
                                 QStringLiteral("%1").arg(person ? n % 100000000000LL : n,
                                                          person ? 11 : 14, 10, QLatin1Char('0')),
                                 QStringLiteral("Fornecedor %1 Ltda.").arg(i),
                                 QStringLiteral("Fornecedor %1").arg(i)};
            for (int k = 0; k < v.size(); ++k) ins.bindValue(k, v[k]);
            if (!ins.exec()) throw af::store::StoreError(ins.lastError().text());
        }
        e.realSupplier =
            s->scalar(QStringLiteral("SELECT MIN(CDFORNECED) FROM AUTFORN")).toString();
        tx.commit();
    } catch (const std::exception& ex) {
        e.error = QString::fromUtf8(ex.what());
        return false;
    }
    return true;
}

// --- supplier picker ---------------------------------------------------------------------------

// The dialog's supplier query into its dataset, as the picker's click does.
int loadSuppliers(af::TADOIBQuery& q, af::ClientDataSet& into) {
    q.Close();
    q.Open();
    into.setData(q.toPacket());
    return into.RecordCount();
}

// The supplier picker over the dialog's suppliers, loaded by their query, shown and painted
// as the supplier button opens it; `rows` gets the suppliers loaded.
std::unique_ptr<afhost::PickerDialog> showSupplierPicker(int* rows = nullptr) {
    Cli_cmp07601::TfrmFiltroAprovacao& d = *env().dialog;
    const int n = loadSuppliers(d.qryPesqForn, d.cdsPesqForn);
    if (rows) *rows = n;
    static QStringList rowKeys;
    auto dlg = afhost::makeListPicker(d.cdsPesqForn, d.cdsPesqForn.fieldIndex(u"CDFORNECED"),
                                      QStringLiteral("Fornecedor"), {}, nullptr, rowKeys);
    dlg->show();
    QApplication::processEvents();
    return dlg;
}

// Query, dataset, picker built and shown (painted), as the supplier button opens it.
int openPicker() {
    int n = 0;
    auto dlg = showSupplierPicker(&n);
    dlg->hide();
    return n == dlg->view()->model()->rowCount() ? n : -1;
}

// The same rows into a plain dataset.
int bareLoad() {
    static af::ClientDataSet plain;
    return loadSuppliers(env().dialog->qryPesqForn, plain);
}

struct Ratio {
    double openMs = 0, bareMs = 0, keyMs = 0, listMs = 0;
} g;

void BM_SupplierPicker_OpenVsBareLoad(benchmark::State& state) {
    std::vector<double> o, b;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const int a = openPicker();
        o.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        const int c = bareLoad();
        b.push_back(double(t.nsecsElapsed()) / 1e6);
        if (a != kSuppliers || c != kSuppliers) {
            state.SkipWithError("not 20,000 suppliers");
            return;
        }
    }
    g.openMs = af::bench::median(o);
    g.bareMs = af::bench::median(b);
    state.counters["open_ms"] = g.openMs;
    state.counters["bare_ms"] = g.bareMs;
    state.counters["ratio"] = g.bareMs > 0 ? g.openMs / g.bareMs : 0;
}
BENCHMARK(BM_SupplierPicker_OpenVsBareLoad)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_SupplierPicker_TypeToSearchPerKey(benchmark::State& state) {
    auto dlg = showSupplierPicker();
    QWidget* view = dlg->view();
    // Three digits typed, then taken back: every step is one key of the look-up.
    const int keys[] = {Qt::Key_4,         Qt::Key_7,         Qt::Key_1,
                        Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace};
    std::vector<double> per;
    int i = 0, moved = 0;
    for (auto _ : state) {
        const int k = keys[i++ % 6];
        const QString text = k == Qt::Key_Backspace ? QString() : QString(QChar(k));
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        const int before = dlg->currentRow();
        QElapsedTimer t;
        t.start();
        QApplication::sendEvent(view, &press);
        QApplication::processEvents();  // the repaint of the moved row
        per.push_back(double(t.nsecsElapsed()) / 1e6);
        if (dlg->currentRow() != before) ++moved;
    }
    if (moved == 0) state.SkipWithError("typing never moved the current row");
    g.keyMs = af::bench::median(per);
    state.counters["per_key_ms"] = g.keyMs;
    dlg->hide();
}
BENCHMARK(BM_SupplierPicker_TypeToSearchPerKey)->Unit(benchmark::kMicrosecond)->Iterations(600);

// The search line: the rows shown narrowed to those where some column holds the text.
void BM_SupplierPicker_SearchLinePerKey(benchmark::State& state) {
    auto dlg = showSupplierPicker();
    const QString texts[] = {QStringLiteral("F"), QStringLiteral("Fo"), QStringLiteral("For"),
                             QStringLiteral("Fornecedor 12"), QString()};
    std::vector<double> per;
    int i = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        dlg->searchEdit()->setText(texts[i++ % 5]);
        QApplication::processEvents();
        per.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    state.counters["per_key_ms"] = af::bench::median(per);
    dlg->hide();
}
BENCHMARK(BM_SupplierPicker_SearchLinePerKey)->Unit(benchmark::kMillisecond)->Iterations(25);

// --- long lists ----------------------------------------------------------------------------------

QString bulkList(int n, const QString& extra) {
    QString l = QStringLiteral("_");
    l.reserve(n * 10 + extra.size() + 2);
    for (int i = 0; i < n - 1; ++i) l += QStringLiteral("X%1_").arg(i, 7, 10, QLatin1Char('0'));
    l += extra + QLatin1Char('_');
    return l;
}

void BM_KeyList_Parse80k(benchmark::State& state) {
    const QString list = bulkList(kLongList, QStringLiteral("1001"));
    for (auto _ : state) {
        auto l = af::server::parseKeyList(list);
        if (!l || l->keys.size() != kLongList) {
            state.SkipWithError("the list was not read whole");
            return;
        }
        benchmark::DoNotOptimize(l);
    }
}
BENCHMARK(BM_KeyList_Parse80k)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// GetAprovaAF's handler in this process, on the database file, with 80,000 suppliers.
void BM_GetAprovaAF_80kSuppliers(benchmark::State& state) {
    auto store = af::store::Store::openSqlite(env().file);
    af::contract::AprovaAfCriteria criteria;
    criteria.suppliers = bulkList(kLongList, env().realSupplier);
    const QVariantList args = criteria.args();
    const int expected =
        store
            ->scalar(
                QStringLiteral(
                    "SELECT COUNT(*) FROM AUTFORN WHERE IDSITUATUAAF = 'A' AND CDFORNECED = ?"),
                {env().realSupplier})
            .toInt();
    std::vector<double> ms;
    for (auto _ : state) {
        af::server::CallContext c{
            *store, QStringLiteral("COMP01"), QStringLiteral("0001"), args, 0, {}, {}, {}};
        QElapsedTimer t;
        t.start();
        const af::server::MethodResult r = af::server::getAprovaAF(c);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!r.ok || af::packetOf(r.payload).rowCount() != expected) {
            state.SkipWithError(qPrintable(QStringLiteral("unexpected answer: ") + r.message));
            return;
        }
    }
    g.listMs = af::bench::median(ms);
    state.counters["median_ms"] = g.listMs;
}
BENCHMARK(BM_GetAprovaAF_80kSuppliers)->Unit(benchmark::kMillisecond)->Iterations(10);

// 20,000 keys: one JSON parameter read by json_each, or one placeholder per key (SQLite's
// limit of host parameters rules the latter out past 32,766 keys).
void BM_Binding20k(benchmark::State& state) {
    const bool oneParameter = state.range(0) == 1;
    auto store = af::store::Store::openSqlite(env().file);
    af::server::KeyList keys{false, {}};
    for (int i = 0; i < 19999; ++i) keys.keys << QStringLiteral("X%1").arg(i);
    keys.keys << env().realSupplier;
    QString sql = QStringLiteral("SELECT COUNT(*) FROM AUTFORN A WHERE 1 = 1");
    QVariantList params;
    if (oneParameter) {
        af::server::keyListCondition(*store, sql, params, QStringLiteral("A.CDFORNECED"), keys);
    } else {
        sql += QStringLiteral(" AND A.CDFORNECED IN (%1)")
                   .arg(af::server::placeholders(keys.keys.size()));
        for (const QString& k : keys.keys) params << k;
    }
    for (auto _ : state) {
        const QVariant n = store->scalar(sql, params);
        if (n.toInt() <= 0) {
            state.SkipWithError("no AF of the real supplier");
            return;
        }
    }
}
BENCHMARK(BM_Binding20k)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("one_parameter")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!env().dir.isValid() || !buildDatabase()) {
        std::fprintf(stderr, "bench_filter: %s\n", qPrintable(env().error));
        return 1;
    }
    afhost::HostSettings settings;
    settings.set(QStringLiteral("database/file"), env().file);
    env().fw = std::make_unique<afhost::QtFramework>(settings);
    af::Framework::install(env().fw.get());
    env().dialog = std::make_unique<Cli_cmp07601::TfrmFiltroAprovacao>();
    benchmark::RunSpecifiedBenchmarks();
    std::printf(
        "summary: supplier picker over %d suppliers: open %.1f ms vs bare load %.1f ms, ratio %.2f "
        "(goal <= 2); "
        "type-to-search %.3f ms per key (goal <= 5); GetAprovaAF with %d suppliers %.1f ms\n",
        kSuppliers, g.openMs, g.bareMs, g.bareMs > 0 ? g.openMs / g.bareMs : 0.0, g.keyMs,
        kLongList, g.listMs);
    env().dialog.reset();
    af::Framework::install(nullptr);
    env().fw.reset();
    benchmark::Shutdown();
    return 0;
}
