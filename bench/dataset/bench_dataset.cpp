// Client dataset against SQLite :memory:, both sides in one run:
//   (a) Locate on the six-field item key, case-insensitive, among 100,000 rows
//       vs an indexed SELECT (index COLLATE NOCASE on the same key);
//   (b) loading a 100,000-row, 25-field packet from CBOR vs inserting the same rows in one
//       transaction with a prepared statement;
//   (c) 10,000 edits and posts, then Delta and MergeChangeLog: time and memory.
// The ratios (ours / SQLite) are printed after the runs.

#include "contract/AprovaPackets.h"
#include "platform/dataset/ClientDataSet.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

using namespace af;

namespace {

// Generates 100,000 order-item rows once and runs the client dataset and an in-memory SQLite table
// over them, so that each pair of timings rests on equal data. sharedPacket holds the rows,
// sharedCbor their serialised form, and sqliteRows a copy whose date-times are text. The Locate
// pair also shares the probe keys from probes. RatioReporter stores the time of each successful
// run in gTimes under the benchmark's function name, and main looks those names up after all runs,
// so the strings given to ratio must match the functions exactly.
constexpr int kRows = 100'000;
// The order here is also the order in which probes() lists its values and BM_Locate_SQLite binds
// them; a change in one needs the same change in the others.
const QString kKey = "CDFILDEST;CDFILLANC;NRAUTOFORN;CDPRODUTO;CDMARCA;DTPROGITMAF";

// The zeros fill what the prefix leaves of the width: code("P", 42, 10) gives "P000000042". A
// number too long for the space is not cut, so the text then grows past the width.
QString code(const char* prefix, int n, int width) {
    return QString::fromLatin1(prefix) +
           QString::number(n).rightJustified(width - int(strlen(prefix)), u'0');
}

// 25 fields: GetItAprovaGeral's items as the approval screen holds them, and three more.
DataPacket itemPacket(int rows) {
    DataPacket p(contract::itemFields());
    // These three bring the packet to 25 fields, a count that insertAll has written out in its
    // loops.
    p.addField("VRUNITARIO", FieldType::Float)
        .addField("NRSEQITEM", FieldType::Integer)
        .addField("NRLOTE", FieldType::Integer);
    p.rows.reserve(size_t(rows));
    const QDateTime base(QDate(2024, 1, 1), QTime(0, 0));
    for (int i = 0; i < rows; ++i) {
        // Row 45 belongs to af 2 and gets dest "0003" and nr "0000000002". Within one af the 20
        // consecutive products all differ, so no two rows share the six-field key and a lookup has
        // exactly one match.
        const int af = i / 20;  // 20 items per AF
        const QString dest = code("", 1 + af % 50, 4), lanc = code("", 1 + af % 7, 4);
        const QString nr = code("", af, 10), prod = code("P", i % 5000, 10),
                      brand = code("m", i % 13, 10);
        const std::pair<const char*, QVariant> given[] = {
            {"CDFILDEST", dest},
            {"CDFILLANC", lanc},
            {"NRAUTOFORN", nr},
            {"CDPRODUTO", prod},
            {"CDMARCA", brand},
            {"DTPROGITMAF", base.addDays(i % 365)},
            {"IDMARCADO2", "N"},
            {"IDMARCADO3", "N"},
            {"CDARVPROD", code("1.", i % 5000, 20)},
            {"NMPRODUTO", QStringLiteral("Produto número %1 de teste").arg(i % 5000)},
            {"SGUNIDADE", "UN"},
            {"NMMARCA", QStringLiteral("Marca %1").arg(i % 13)},
            {"QTORIG", double(i % 1000) + 0.5},
            {"IDTIPOLANITM", "N"},
            {"DTPROGENTAF", base.addDays(30)},
            {"CONCITEM", dest + lanc + nr + prod.left(10)},
            {"DTOPERAITAF", "2024-01-01 10:00:00"},
            {"VRUNITARIO", 12.75 + i % 100},
            {"NRSEQITEM", qint64(i)},
            {"NRLOTE", qint64(af)},
        };
        // Sized to the whole field list, so fields not named above keep an invalid QVariant; the
        // edit benchmark later fills three of those. Each index is used as returned, so every name
        // above must be a field of the packet.
        QVariantList values(p.fields.size());
        for (const auto& [name, value] : given)
            values[p.fieldIndex(QString::fromLatin1(name))] = value;
        // Rows start as Unmodified so that the 10,000 rows expected in the delta come from the
        // edits alone.
        p.rows.push_back(PacketRow{std::move(values), RowState::Unmodified, {}});
    }
    return p;
}

// The first call pays for generating the rows. The benchmarks make it before their loop or while
// timing is paused, so it stays out of the figures.
const DataPacket& sharedPacket() {
    static const DataPacket p = itemPacket(kRows);
    return p;
}

const QByteArray& sharedCbor() {
    static const QByteArray b = sharedPacket().toCbor();
    return b;
}

// Keys of existing rows with their texts in other case, as a user would type them.
std::vector<QVariantList> probes() {
    std::vector<QVariantList> out;
    // The fixed seed gives both Locate benchmarks the same keys in the same order, on every run.
    std::mt19937 rng(7);
    const DataPacket& p = sharedPacket();
    // The count is a power of two because the benchmarks wrap their index with & 4095: the 4,097th
    // lookup, at i = 4096, uses key 0 again.
    for (int i = 0; i < 4096; ++i) {
        const auto& v = p.rows[rng() % p.rows.size()].values;
        auto at = [&](const char* name) { return v[p.fieldIndex(QString::fromLatin1(name))]; };
        // Only product and brand hold letters, so only they change: "P000000042" becomes
        // "p000000042" and "m000000003" becomes "M000000003". An exact comparison would miss these
        // rows.
        out.push_back({at("CDFILDEST"), at("CDFILLANC"), at("NRAUTOFORN"),
                       at("CDPRODUTO").toString().toLower(), at("CDMARCA").toString().toUpper(),
                       at("DTPROGITMAF")});
    }
    return out;
}

std::map<std::string, double> gTimes;  // ns per iteration by benchmark name

// ---- (a) Locate --------------------------------------------------------------------------
void BM_Locate_Dataset(benchmark::State& state) {
    ClientDataSet ds;
    ds.setData(sharedPacket());
    const auto keys = probes();
    ds.Locate(kKey, keys[0], {loCaseInsensitive});  // builds the index once
    size_t i = 0, found = 0;
    for (auto _ : state) {
        found += ds.Locate(kKey, keys[i++ & 4095], {loCaseInsensitive});
        benchmark::DoNotOptimize(ds.RecNo());
    }
    // Each successful Locate adds one, so the sums agree only if all lookups hit. A run with
    // misses would time something else and is reported as an error.
    if (found != i) state.SkipWithError("a key was not found");
}

// Each connection name gets its own private database, which lasts as long as the connection is
// open. Callers must let go of all handles and queries before removing the name.
QSqlDatabase openMemoryDb(const QString& name) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(":memory:");
    if (!db.open()) std::fprintf(stderr, "sqlite: %s\n", qPrintable(db.lastError().text()));
    return db;
}

// Columns follow the packet's field order because insertAll binds by position and names no
// columns. Float and Integer get their own types; all else, date-times included, is TEXT.
QString columnsDdl() {
    QStringList cols;
    for (const FieldDef& f : sharedPacket().fields) {
        const char* t = f.type == FieldType::Float     ? "REAL"
                        : f.type == FieldType::Integer ? "INTEGER"
                                                       : "TEXT";
        cols << f.name + " " + t;
    }
    return cols.join(", ");
}

// SQLite takes the date-times as ISO text, prepared outside the timed part.
std::vector<QVariantList> sqliteRows() {
    std::vector<QVariantList> out;
    out.reserve(sharedPacket().rows.size());
    for (const auto& r : sharedPacket().rows) {
        // Works on a copy, since the shared packet must keep its real QDateTime values for the
        // dataset side.
        QVariantList v = r.values;
        for (auto& x : v)
            if (x.metaType().id() == QMetaType::QDateTime) x = formatIsoDateTime(x.toDateTime());
        out.push_back(std::move(v));
    }
    return out;
}

// Needs an items table whose columns are in packet order. The statement is prepared once and bound
// again for each row, so SQLite parses it a single time.
void insertAll(QSqlDatabase& db, const std::vector<QVariantList>& rows) {
    QStringList marks;
    for (int i = 0; i < 25; ++i) marks << "?";
    // Without the surrounding transaction SQLite would commit after each row, and the load would
    // mostly measure commits.
    db.transaction();
    QSqlQuery q(db);
    q.prepare("INSERT INTO items VALUES (" + marks.join(",") + ")");
    for (const auto& r : rows) {
        for (int i = 0; i < 25; ++i) q.bindValue(i, r[i]);
        // A failed row is printed and the loop goes on; BM_Load_SQLite notices the gap when it
        // counts the rows.
        if (!q.exec()) std::fprintf(stderr, "insert: %s\n", qPrintable(q.lastError().text()));
    }
    db.commit();
}

void BM_Locate_SQLite(benchmark::State& state) {
    {
        // The handle and the queries live in this inner block so that they are gone before
        // removeDatabase, which otherwise warns that the connection is still in use.
        QSqlDatabase db = openMemoryDb("locate");
        QSqlQuery(db).exec("CREATE TABLE items (" + columnsDdl() + ")");
        insertAll(db, sqliteRows());
        // The collation of each column must equal the one in the query below, or SQLite cannot use
        // that column of the index for the search. The date stays on the default collation in
        // both.
        QSqlQuery(db).exec(
            "CREATE INDEX ix_key ON items (CDFILDEST COLLATE NOCASE, CDFILLANC COLLATE NOCASE, "
            "NRAUTOFORN COLLATE NOCASE, CDPRODUTO COLLATE NOCASE, CDMARCA COLLATE NOCASE, "
            "DTPROGITMAF)");
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(
            "SELECT rowid FROM items WHERE CDFILDEST = ? COLLATE NOCASE AND CDFILLANC = ? COLLATE "
            "NOCASE "
            "AND NRAUTOFORN = ? COLLATE NOCASE AND CDPRODUTO = ? COLLATE NOCASE "
            "AND CDMARCA = ? COLLATE NOCASE AND DTPROGITMAF = ? LIMIT 1");
        std::vector<QVariantList> keys = probes();
        // The date, sixth in the key, goes through the same formatter as the stored rows, because
        // SQLite compares the two as text.
        for (auto& k : keys) k[5] = formatIsoDateTime(k[5].toDateTime());
        size_t i = 0, found = 0;
        for (auto _ : state) {
            const QVariantList& k = keys[i++ & 4095];
            for (int f = 0; f < 6; ++f) q.bindValue(f, k[f]);
            q.exec();
            if (q.next()) {
                ++found;
                benchmark::DoNotOptimize(q.value(0).toLongLong());
            }
        }
        if (found != i) state.SkipWithError("a key was not found");
    }
    QSqlDatabase::removeDatabase("locate");
}

// ---- (b) load ----------------------------------------------------------------------------
void BM_Load_Dataset(benchmark::State& state) {
    // Fetched before the loop so that building the packet and encoding it are not timed.
    const QByteArray& cbor = sharedCbor();
    for (auto _ : state) {
        ClientDataSet ds;
        ds.setData(DataPacket::fromCbor(cbor));
        benchmark::DoNotOptimize(ds.RecordCount());
        state.PauseTiming();  // freeing the table is not part of loading
        ds.Close();
        state.ResumeTiming();
    }
    // Decimal megabytes, unlike the heap and peak figures of the edit benchmark, which divide by
    // powers of 1024.
    state.counters["cbor_MB"] = double(cbor.size()) / 1e6;
}

void BM_Load_SQLite(benchmark::State& state) {
    const std::vector<QVariantList> rows = sqliteRows();
    {
        QSqlDatabase db = openMemoryDb("load");
        for (auto _ : state) {
            state.PauseTiming();
            // Each pass must start with an empty table, or rows would pile up and the final count
            // would fail. Dropping and creating it are left out of the time.
            QSqlQuery(db).exec("DROP TABLE IF EXISTS items");
            QSqlQuery(db).exec("CREATE TABLE items (" + columnsDdl() + ")");
            state.ResumeTiming();
            insertAll(db, rows);
        }
        QSqlQuery count(db);
        count.exec("SELECT count(*) FROM items");
        if (!count.next() || count.value(0).toInt() != kRows) state.SkipWithError("rows missing");
    }
    QSqlDatabase::removeDatabase("load");
}

// ---- (c) edits, delta, merge ----------------------------------------------------------------
double heapMB() {
    // Bytes in allocated blocks as glibc reports them. The difference of two readings is the
    // memory held by what was built in between.
    return double(mallinfo2().uordblks) / 1048576.0;
}
double peakRssMB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Linux gives ru_maxrss in KiB, so 512,000 becomes 500 MiB. It is a high-water mark of the
    // process and does not fall when memory is freed.
    return double(ru.ru_maxrss) / 1024.0;
}

void BM_EditsDeltaMerge_Dataset(benchmark::State& state) {
    double tableMB = 0, logMB = 0, deltaMB = 0;
    qsizetype deltaRows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double h0 = heapMB();
        auto ds = std::make_unique<ClientDataSet>();
        ds->setData(sharedPacket());
        // None of the fields edited below is part of this sort key, so posting does not reorder
        // the rows and setRecNo reaches 10,000 different ones.
        ds->AddIndex("PADRAO", "DTPROGITMAF;CDARVPROD");
        ds->setIndexName("PADRAO");
        ds->Locate(kKey, probes()[0], {loCaseInsensitive});  // a live hash index to keep current
        // The fields are looked up once here, so the timed loop does not pay for finding them by
        // name.
        Field& qt = ds->FieldByName(u"QTNOVAPROGAF");
        Field& just = ds->FieldByName(u"DSJUSTITMAF");
        Field& date = ds->FieldByName(u"DTNOVAENTRAF");
        const QDateTime newDate(QDate(2024, 7, 1), QTime(0, 0));
        const double h1 = heapMB();
        state.ResumeTiming();

        for (int i = 0; i < 10'000; ++i) {
            // Record numbers start at 1: the first edit hits row 1 and the last, i = 9999, row
            // 99,991, spreading the edits over the whole table.
            ds->setRecNo(1 + i * 10);
            ds->Edit();
            qt.setAsFloat(i + 0.25);
            just.setAsString(QStringLiteral("ajuste de entrega"));
            date.setAsDateTime(newDate);
            ds->Post();
        }
        state.PauseTiming();
        const double h2 = heapMB();
        state.ResumeTiming();
        // Taken before the merge, while the change log still holds the edits.
        DataPacket delta = ds->Delta();
        state.PauseTiming();
        const double h3 = heapMB();
        deltaRows = delta.rowCount();
        state.ResumeTiming();
        ds->MergeChangeLog();
        benchmark::DoNotOptimize(delta.rowCount());

        state.PauseTiming();
        // Overwritten on every pass, so the counters show the last iteration and not an average.
        tableMB = h1 - h0;
        logMB = h2 - h1;
        deltaMB = h3 - h2;
        // The delta and the dataset are released while timing is paused; left to the end of the
        // scope, their release would be timed.
        delta = DataPacket();
        ds.reset();
        state.ResumeTiming();
    }
    if (deltaRows != 10'000) state.SkipWithError("delta does not hold 10,000 rows");
    state.counters["table_MB"] = tableMB;
    state.counters["log_MB"] = logMB;
    state.counters["delta_MB"] = deltaMB;
    state.counters["peak_rss_MB"] = peakRssMB();
}

// (c) first, so the process peak is its own.
BENCHMARK(BM_EditsDeltaMerge_Dataset)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Locate_Dataset)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Locate_SQLite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load_Dataset)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Load_SQLite)->Unit(benchmark::kMillisecond)->Iterations(5);

// Console output plus the per-iteration times kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0)
                gTimes[r.run_name.function_name] =
                    r.real_accumulated_time / double(r.iterations) * 1e9;
    }
};

void ratio(const char* what, const char* ours, const char* theirs, double goal) {
    const auto a = gTimes.find(ours), b = gTimes.find(theirs);
    // A benchmark filtered out on the command line or ended with an error has no entry, and the
    // line then says so instead of dividing by a missing time.
    if (a == gTimes.end() || b == gTimes.end()) {
        std::printf("%-40s not measured\n", what);
        return;
    }
    const double r = a->second / b->second;
    std::printf("%-40s ours %12.1f ns  SQLite %12.1f ns  ratio %.3f  (goal <= %.1f: %s)\n", what,
                a->second, b->second, r, goal, r <= goal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    ratio("(a) Locate, 6-field key, 100k rows", "BM_Locate_Dataset", "BM_Locate_SQLite", 1.0);
    ratio("(b) load 100k x 25 from CBOR", "BM_Load_Dataset", "BM_Load_SQLite", 0.5);
    // This one has no SQLite counterpart, so only its own time is printed, turned from ns to ms.
    const auto c = gTimes.find("BM_EditsDeltaMerge_Dataset");
    if (c != gTimes.end())
        std::printf(
            "%-40s %.1f ms (memory: see table_MB / log_MB / delta_MB / peak_rss_MB above)\n",
            "(c) 10k edits+posts, Delta, Merge", c->second / 1e6);
    benchmark::Shutdown();
    return 0;
}
