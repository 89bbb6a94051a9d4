// The server side of typing one new AF item (its column exits and before-post calls) on a
// product table of 50,000 products and 200,000 quotations: GetPesqProduto (validation form)
// and GetVdItemAutf, each run by the server's handler on the store, against a bare indexed
// SELECT of the same rows on the same file. Both sides alternate in one loop; goal: each
// ratio of the medians <= 2.
//
// The bench builds its own SQLite file: the demo data plus 50,000 products with four
// quotations each, one particularity per 50 products and an AF of 20 items.

#include "platform/packet/DataPacket.h"
#include "platform/packet/Variant.h"
#include "server/methods/AfChangeMethods.h"
#include "server/methods/Auth.h"
#include "server/methods/InclusionMethods.h"
#include "server/store/DemoData.h"
#include "server/store/Migrations.h"
#include "server/store/Store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "bench/Median.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Fills a scratch SQLite file, then times two server handlers against plain SELECTs on it. main()
// calls build(), which creates the schema and rows and leaves the open store in the global g; the
// benchmarks depend on that store, so they run only after build() succeeds. Each benchmark hands a
// handler function and its bare counterpart to interleaved(), which times both for the same
// product number and takes the medians. The medians stay in g_pesq and g_vd, from which main()
// prints the summary.
constexpr int kProducts = 50000;
// fill() gives the quotation with index 3 an expired validity date, so a value below 4 would leave
// the table without expired quotations.
constexpr int kQuotesPerProduct = 4;
const QString kSupplier = QStringLiteral("1001");
const QString kBranch = QStringLiteral("0001");
const QString kAF = QStringLiteral("0000900001");

// Members are destroyed in reverse order, so the store closes its file before dir removes the
// directory holding it.
struct Env {
    QTemporaryDir dir;
    QString file;
    std::unique_ptr<af::store::Store> store;
    QString error;
} g;

// Zero-padded to nine digits, so codes sort as text in numeric order: 7 gives B000000007.
QString productCode(int i) {
    return QStringLiteral("B%1").arg(i, 9, 10, QLatin1Char('0'));
}

void fill(af::store::Store& s) {
    // A group that the demo data already holds, with one of its own subgroups below, so every
    // product carries a pair that exists in GRUPPROD.
    const QVariant group =
        s.scalar(QStringLiteral("SELECT CDGRUPPROD FROM GRUPPROD ORDER BY CDGRUPPROD LIMIT 1"));
    const QVariant sub = s.scalar(QStringLiteral("SELECT CDSUBGRUPPROD FROM GRUPPROD WHERE "
                                                 "CDGRUPPROD = ? ORDER BY CDSUBGRUPPROD LIMIT 1"),
                                  {group});
    // Needs the demo data in place: the quotations pick a supplier modulo the size of this list,
    // which therefore must not be empty.
    QStringList suppliers;
    af::store::Rows f =
        s.exec(QStringLiteral("SELECT CDFORNECED FROM FORNECEDOR ORDER BY CDFORNECED"));
    while (f.next()) suppliers << f.value(0).toString();
    // Prepared once and rebound for each row, so SQLite does not parse the same INSERT again for
    // some 350,000 rows.
    QSqlQuery prod(s.db()), brand(s.db()), quote(s.db()), part(s.db());
    prod.prepare(QStringLiteral(
        "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, CDNVPRODUTO, NMPRODUTO, SGUNIDADE, CDGRUPPROD,"
        " CDSUBGRUPPROD) VALUES (?, ?, '3', ?, 'UN', ?, ?)"));
    brand.prepare(QStringLiteral("INSERT INTO PRODMARCA (CDPRODUTO, CDMARCA) VALUES (?, ?)"));
    quote.prepare(QStringLiteral(
        "INSERT INTO COTACAO (CDFORNECED, CDPRODUTO, CDMARCA, DTCOTACAO, VRPRECUNIITM, DTVALIDADE)"
        " VALUES (?, ?, ?, ?, ?, ?)"));
    part.prepare(
        QStringLiteral("INSERT INTO PARTICULAR (CDPRODUTO, CDFILIAL, PARTICULAR, DSPATICULA) "
                       "VALUES (?, ?, ?, ?)"));
    // Binds by position from 0, so the values must follow the order of the placeholders. QSqlQuery
    // reports failure by its return value; throwing here lets build() stop at the first bad row.
    auto run = [](QSqlQuery& q, const QVariantList& v) {
        for (int k = 0; k < v.size(); ++k) q.bindValue(k, v[k]);
        if (!q.exec()) throw af::store::StoreError(q.lastError().text());
    };
    const QDate today = QDate::currentDate();
    for (int i = 0; i < kProducts; ++i) {
        const QString code = productCode(i);
        run(prod, {code, QStringLiteral("9%1").arg(i, 8, 10, QLatin1Char('0')),
                   QStringLiteral("Produto %1").arg(i), group, sub});
        // Two neighbouring brands out of 00001 to 00015, wrapping at the end: product 14 gets
        // 00015 and 00001.
        for (int b = 0; b < 2; ++b)
            run(brand, {code, QStringLiteral("%1").arg(1 + (i + b) % 15, 5, 10, QLatin1Char('0'))});
        for (int q = 0; q < kQuotesPerProduct; ++q) {
            // q % 2 picks one of the two brands just linked to the product, so no quotation names
            // a brand missing from PRODMARCA.
            const QString b =
                QStringLiteral("%1").arg(1 + (i + q % 2) % 15, 5, 10, QLatin1Char('0'));
            // The minus applies before the %, so dates run from today back to 89 days ago: i =
            // 100, q = 0 gives -100 % 90 = -10, ten days ago. Prices lie between 2.0 and 91.9: i =
            // 100, q = 1 gives 713 % 900 / 10 + 2 = 73.3. Quotation 3 expired yesterday; the
            // others have a null validity.
            run(quote, {suppliers[(i + q) % suppliers.size()], code, b,
                        s.dateParam(today.addDays(-(i + q) % 90).startOfDay()),
                        2.0 + double((i * 7 + q * 13) % 900) / 10.0,
                        q == 3 ? s.dateParam(today.addDays(-1).startOfDay())
                               : QVariant(QMetaType(QMetaType::QString))});
        }
        // The digit cycles through 1 to 9: product 400 gets 1 + 8 = 9 and product 450 gets 1 + 0 =
        // 1.
        if (i % 50 == 0)
            run(part, {code, kBranch, QString::number(1 + i / 50 % 9),
                       QStringLiteral("Particularidade %1").arg(i)});
    }
    s.exec(QStringLiteral("INSERT INTO AUTFORN (CDFILDEST, CDFILLANC, NRAUTOFORN, DTAUTOFORN, "
                          "CDFORNECED, CDOPERADOR)"
                          " VALUES (?, ?, ?, ?, ?, 'COMP01')"),
           {kBranch, kBranch, kAF, s.dateParam(today.startOfDay()), kSupplier});
    // The highest code is 19 * 997 = 18943, within kProducts. The brand is the product's first one
    // and the date equals delivery(), so the lookups of these products by full key find their
    // item.
    for (int j = 0; j < 20; ++j)
        s.exec(QStringLiteral("INSERT INTO ITEMAUTF (CDFILDEST, CDFILLANC, NRAUTOFORN, CDPRODUTO, "
                              "CDMARCA, DTPROGITMAF,"
                              " QTPROGITMAF, VRPREUNIAF) VALUES (?, ?, ?, ?, ?, ?, 1, 1)"),
               {kBranch, kBranch, kAF, productCode(j * 997),
                QStringLiteral("%1").arg(1 + (j * 997) % 15, 5, 10, QLatin1Char('0')),
                s.dateParam(today.addDays(10).startOfDay())});
}

bool build() {
    g.file = g.dir.filePath(QStringLiteral("bench.sqlite"));
    try {
        // libsodium has to be initialised before fillDemoData() hashes passwords through the
        // function it is given.
        if (!af::server::initCrypto())
            throw af::store::StoreError(QStringLiteral("sodium_init failed"));
        auto s = af::store::Store::openSqlite(g.file);
        af::store::migrate(*s);
        // One transaction around all inserts; otherwise SQLite would commit each of them to disk
        // separately.
        af::store::Transaction tx(*s);
        af::store::fillDemoData(*s, &af::server::hashPassword);
        fill(*s);
        tx.commit();
        s.reset();
        g.store = af::store::Store::openSqlite(g.file);
        const int quotes = g.store->scalar(QStringLiteral("SELECT COUNT(*) FROM COTACAO")).toInt();
        // A lower bound, not an equality, because the demo data may bring quotations of its own.
        if (quotes < kProducts * kQuotesPerProduct)
            throw af::store::StoreError(QStringLiteral("too few quotations"));
    } catch (const std::exception& ex) {
        g.error = QString::fromUtf8(ex.what());
        return false;
    }
    return true;
}

// The product of a row being typed: spread over the table.
int nextProduct() {
    static int i = 0;
    // 7919 shares no factor with 50,000, so all products come up before one repeats: 7919, 15838,
    // ..., 47514, then 5433. Keep the step coprime if kProducts changes. The static i carries on
    // from one benchmark into the next.
    i = (i + 7919) % kProducts;
    return i;
}

QVariant ref(const QString& t) {
    return QVariant::fromValue(af::TextRef{t});
}
// Must stay the date fill() gives the AF items, or the item lookups match nothing.
QDateTime delivery() {
    return QDate::currentDate().addDays(10).startOfDay();
}

// The server's handler inside a transaction, as a call runs; the rows it answered.
qsizetype handlerPesqProduto(int i) {
    // The bare functions open a transaction too, so its cost is in both medians.
    af::store::Transaction tx(*g.store);
    af::server::CallContext c{*g.store,
                              QStringLiteral("COMP01"),
                              kBranch,
                              {ref(productCode(i)), QString(), QString(), kBranch, ref(kBranch),
                               kSupplier, delivery(), ref("CMP")},
                              2,
                              {},
                              {}};
    const af::server::MethodResult r = af::server::getPesqProduto(c);
    // -1 marks a failed call, as 0 rows is a valid answer.
    if (!r.ok) return -1;
    const QVariantList l = r.payload.toList();
    return af::packetOf(l[0]).rowCount() + af::packetOf(l[1]).rowCount();
}

qsizetype handlerVdItemAutf(int i) {
    af::store::Transaction tx(*g.store);
    af::server::CallContext c{
        *g.store,
        QStringLiteral("COMP01"),
        kBranch,
        {ref(kBranch), ref(kBranch), ref(kAF), productCode(i),
         QStringLiteral("%1").arg(1 + i % 15, 5, 10, QLatin1Char('0')), delivery(), kSupplier},
        0,
        {},
        {}};
    const af::server::MethodResult r = af::server::getVdItemAutf(c);
    if (!r.ok) return -1;
    const QVariantList l = r.payload.toList();
    return af::packetOf(l[0]).rowCount() + af::packetOf(l[1]).rowCount();
}

// The same rows by bare indexed SELECTs: the product by its key and its best quotation.
qsizetype barePesqProduto(int i) {
    af::store::Transaction tx(*g.store);
    qsizetype n = 0;
    af::store::Rows p = g.store->exec(
        QStringLiteral("SELECT CDPRODUTO, CDARVPROD, CDNVPRODUTO, NMPRODUTO, SGUNIDADE FROM PRODUTO"
                       " WHERE CDPRODUTO = ?"),
        {productCode(i)});
    while (p.next()) ++n;
    // fill() spreads suppliers over the products, so this one may have no quotation for product i;
    // the count is then 1 instead of 2.
    af::store::Rows q = g.store->exec(
        QStringLiteral(
            "SELECT C.CDMARCA, M.NMMARCA, C.VRPRECUNIITM, C.IDMOTIVPRESC FROM COTACAO C"
            " JOIN MARCA M ON M.CDMARCA = C.CDMARCA WHERE C.CDFORNECED = ? AND C.CDPRODUTO = ?"
            " ORDER BY C.VRPRECUNIITM LIMIT 1"),
        {kSupplier, productCode(i)});
    while (q.next()) ++n;
    return n;
}

qsizetype bareVdItemAutf(int i) {
    af::store::Transaction tx(*g.store);
    qsizetype n = 0;
    // The date goes through dateParam() as it did on insertion, so both sides of the comparison
    // have the same form. Only 20 products have an item, so 0 rows is the usual result.
    af::store::Rows it = g.store->exec(
        QStringLiteral("SELECT CDFILDEST FROM ITEMAUTF WHERE CDFILDEST = ? AND CDFILLANC = ?"
                       " AND NRAUTOFORN = ? AND CDPRODUTO = ? AND CDMARCA = ? AND DTPROGITMAF = ?"),
        {kBranch, kBranch, kAF, productCode(i),
         QStringLiteral("%1").arg(1 + i % 15, 5, 10, QLatin1Char('0')),
         g.store->dateParam(delivery())});
    while (it.next()) ++n;
    af::store::Rows p = g.store->exec(
        QStringLiteral(
            "SELECT PARTICULAR, DSPATICULA FROM PARTICULAR WHERE CDFILIAL = ? AND CDPRODUTO = ?"),
        {kBranch, productCode(i)});
    while (p.next()) ++n;
    return n;
}

struct Ratio {
    double handlerUs = 0, bareUs = 0;
};
Ratio g_pesq, g_vd;

// Running both sides back to back on the same product makes slow phases of the machine weigh on
// both. The medians are computed after the loop, outside the timed calls.
template <typename H, typename B>
void interleaved(benchmark::State& state, H handler, B bare, Ratio& out) {
    std::vector<double> h, b;
    for (auto _ : state) {
        const int i = nextProduct();
        QElapsedTimer t;
        t.start();
        const qsizetype a = handler(i);
        h.push_back(double(t.nsecsElapsed()) / 1e3);
        t.restart();
        const qsizetype c = bare(i);
        b.push_back(double(t.nsecsElapsed()) / 1e3);
        // Returning here leaves out at its zeros, which the summary shows as ratio 0.
        if (a < 0 || c < 0) {
            state.SkipWithError("a call failed");
            return;
        }
    }
    out.handlerUs = af::bench::median(h);
    out.bareUs = af::bench::median(b);
    state.counters["handler_us"] = out.handlerUs;
    state.counters["bare_us"] = out.bareUs;
    state.counters["ratio"] = out.bareUs > 0 ? out.handlerUs / out.bareUs : 0;
}

void BM_GetPesqProduto_vs_BareSelect(benchmark::State& state) {
    interleaved(state, handlerPesqProduto, barePesqProduto, g_pesq);
}
// 3000 steps of nextProduct() per benchmark stay far below 50,000, so no product is timed twice.
BENCHMARK(BM_GetPesqProduto_vs_BareSelect)->Iterations(3000);

void BM_GetVdItemAutf_vs_BareSelect(benchmark::State& state) {
    interleaved(state, handlerVdItemAutf, bareVdItemAutf, g_vd);
}
BENCHMARK(BM_GetVdItemAutf_vs_BareSelect)->Iterations(3000);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!g.dir.isValid() || !build()) {
        std::fprintf(stderr, "bench_inclusion: %s\n", qPrintable(g.error));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    std::printf("summary: %d products, %d quotations, interleaved medians (goal <= 2):\n",
                kProducts, g.store->scalar(QStringLiteral("SELECT COUNT(*) FROM COTACAO")).toInt());
    std::printf("  GetPesqProduto handler %.1f us, bare SELECTs %.1f us, ratio %.2f\n",
                g_pesq.handlerUs, g_pesq.bareUs,
                g_pesq.bareUs > 0 ? g_pesq.handlerUs / g_pesq.bareUs : 0);
    std::printf("  GetVdItemAutf handler %.1f us, bare SELECTs %.1f us, ratio %.2f\n",
                g_vd.handlerUs, g_vd.bareUs, g_vd.bareUs > 0 ? g_vd.handlerUs / g_vd.bareUs : 0);
    // g is a global and would outlive app; closing the database here does it while the Qt
    // application object still exists.
    g.store.reset();
    benchmark::Shutdown();
    return 0;
}
