// EnviaAFviaSMTP for 20 suppliers x 1 AF of 50 items, run in this process on a SQLite store:
// per supplier the change sheet rendered to PDF into the FTP area, read back and mailed with
// the PDF attached over SMTP to a local aiosmtpd sink, the dispatch recorded. Against it: the
// same 20 PDFs rendered alone from the same definition and data. Goal: the time per document
// of the whole call <= 1.5 x the rendering alone.

#include "contract/DispatchPackets.h"
#include "platform/packet/DataPacket.h"
#include "platform/packet/Variant.h"
#include "server/dispatch/AfDocument.h"
#include "server/dispatch/FtpArea.h"
#include "server/mail/MailSecrets.h"
#include "server/methods/Auth.h"
#include "server/methods/DispatchMethods.h"
#include "server/methods/MailMethods.h"
#include "server/methods/QrdMethods.h"
#include "server/store/Migrations.h"
#include "server/store/Store.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "bench/Median.h"
#include "bench/support/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Times the server's mailing method against bare PDF rendering, both in this process and on one
// temporary store. setUp has to succeed first: it starts the mail sink, configures the server,
// fills the database and builds the two argument packets, all kept in the Env that env() hands
// out. dispatchAll and renderAll then work on that Env and return false on failure, which the
// benchmarks see as a negative time from batchMs. The first two benchmarks time each side
// separately, while the last alternates them to get the ratio.
constexpr int kSuppliers = 20;
constexpr int kItems = 50;
// The sink is started with this login and password, and setUp stores the same pair as the branch's
// SMTP account, so the two must stay equal.
const QString kUser = QStringLiteral("bench-relay");
const QString kPassword = QStringLiteral("bench-relay-senha");

// State shared by set-up and benchmarks. The directory is declared first and so destroyed last,
// after the store and the sink that use files in it.
struct Env {
    QTemporaryDir dir;
    af::bench::SmtpSinkProcess sink;
    std::unique_ptr<af::store::Store> store;
    QString error;
    af::DataPacket dados, forne;
};

Env& env() {
    static Env e;
    return e;
}

// Zero-padded to four digits: supplier(7) is "F0007".
QString supplier(int i) {
    return QStringLiteral("F%1").arg(i, 4, 10, QLatin1Char('0'));
}
// Counts from one, so afNumber(0) is "0000000001". Supplier f owns AF number f + 1 throughout, in
// the inserted rows, the dispatch packets and the render requests.
QString afNumber(int i) {
    return QStringLiteral("%1").arg(i + 1, 10, 10, QLatin1Char('0'));
}

bool setUp() {
    Env& e = env();
    // start returns an error text, empty on success; the same convention applies to setBranchSmtp
    // below.
    e.error = e.sink.start(e.dir.path(), kUser, kPassword);
    if (!e.error.isEmpty()) return false;
    const quint16 sinkPort = e.sink.port();
    // The area is a plain directory here and no FTP server is started; address, login and password
    // only complete the configuration.
    QDir(e.dir.path()).mkpath(QStringLiteral("area"));
    af::server::FtpArea area;
    area.directory = e.dir.filePath(QStringLiteral("area"));
    area.address = QStringLiteral("127.0.0.1:2121");
    area.login = QStringLiteral("leitor");
    area.password = QStringLiteral("x");
    af::server::setFtpArea(area);
    af::server::setReportDefsDirectory(QStringLiteral(AF_SOURCE_DIR "/reportdefs"));
    try {
        // Failures in this block are thrown as StoreError, so that the one catch below turns them
        // into e.error for main to print.
        if (!af::server::initCrypto())
            throw af::store::StoreError(QStringLiteral("sodium_init failed"));
        QString keyError;
        auto key =
            af::mail::SecretKey::loadOrCreate(e.dir.filePath(QStringLiteral("k.key")), &keyError);
        if (!key) throw af::store::StoreError(keyError);
        // The server gets the same key that setBranchSmtp receives further down, so that the
        // account stored for the branch can be read again when mailing.
        af::mail::setServerKey(*key);
        e.store = af::store::Store::openSqlite(e.dir.filePath(QStringLiteral("bench.sqlite")));
        af::store::Store& s = *e.store;
        // The tables must exist before the inserts that follow.
        af::store::migrate(s);
        // One transaction spans all inserts, among them 20 x 50 = 1,000 item rows, which spares a
        // commit per statement.
        af::store::Transaction tx(s);
        s.exec(QStringLiteral(
            "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Matriz São Paulo')"));
        s.exec(
            QStringLiteral("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSEMAILOPER, CDFILIAL)"
                           " VALUES ('GER01', 'Marcos Prado', 'ger01@demo.invalid', '0001')"));
        // The dispatching operator works in the AFs' branch.
        s.exec(QStringLiteral(
            "INSERT INTO OPERFILIAL (CDOPERADOR, CDFILIAL) VALUES ('GER01', '0001')"));
        // The operator gets the GEAF entry indirectly: OPERGRUPOP puts GER01 into group G, and
        // AUTGRUPOP gives that group the entry.
        s.exec(QStringLiteral(
            "INSERT INTO GRUPOPER (CDGRUPOPER, NMGRUPOPER) VALUES ('G', 'Gerência')"));
        s.exec(QStringLiteral(
            "INSERT INTO OPERGRUPOP (CDGRUPOPER, CDOPERADOR) VALUES ('G', 'GER01')"));
        s.exec(
            QStringLiteral("INSERT INTO AUTGRUPOP (CDGRUPOPER, IDAUTGRUPOP) VALUES ('G', 'GEAF')"));
        s.exec(QStringLiteral("INSERT INTO MARCA (CDMARCA, NMMARCA) VALUES ('00001', 'Boa')"));
        // Products run from 30000 to 30049 with CDARVPROD "0100000" to "0100049". The item rows
        // below build their product codes by the same formula.
        for (int p = 0; p < kItems; ++p)
            s.exec(
                QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, CDNVPRODUTO, NMPRODUTO) "
                               "VALUES (?, ?, '3', ?)"),
                {QString::number(30000 + p), QStringLiteral("01%1").arg(p, 5, 10, QLatin1Char('0')),
                 QStringLiteral("Produto de exposição nº %1 açúcar").arg(p)});
        // Each supplier gets one AF holding all 50 products. The mail addresses end in .invalid, a
        // domain reserved so that it never resolves.
        for (int f = 0; f < kSuppliers; ++f) {
            s.exec(QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, IDTPIJURFORN, NRINSJURFORN, "
                                  "NMRAZSOCFORN, NMFANTFORN,"
                                  " DSEMAILCOT) VALUES (?, 'J', ?, ?, ?, ?)"),
                   {supplier(f), QString::number(f), QStringLiteral("Fornecedor %1 Ltda.").arg(f),
                    QStringLiteral("Forn %1").arg(f),
                    QStringLiteral("f%1@fornecedor.invalid").arg(f)});
            s.exec(QStringLiteral(
                       "INSERT INTO AUTFORN (CDFILDEST, CDFILLANC, NRAUTOFORN, DTAUTOFORN, "
                       "CDFORNECED, CDOPERADOR,"
                       " DTPROGENTAF) VALUES ('0001', '0001', ?, '2027-03-01 00:00:00', ?, 'GER01',"
                       " '2027-03-10 00:00:00')"),
                   {afNumber(f), supplier(f)});
            // Each item carries a new date and quantity that differ from the first ones, so the
            // change sheet has changes to show: for p = 3, QTPROGITMAF is 13 and QTNOVAPROGAF is
            // 8.
            for (int p = 0; p < kItems; ++p)
                s.exec(QStringLiteral(
                           "INSERT INTO ITEMAUTF (CDFILDEST, CDFILLANC, NRAUTOFORN, CDPRODUTO, "
                           "CDMARCA, DTPROGITMAF,"
                           " QTPROGITMAF, VRPREUNIAF, DTNOVAENTRAF, QTNOVAPROGAF) VALUES ('0001', "
                           "'0001', ?, ?,"
                           " '00001', '2027-03-10 00:00:00', ?, 9.5, '2027-03-17 00:00:00', ?)"),
                       {afNumber(f), QString::number(30000 + p), 10.0 + p, 5.0 + p});
        }
        af::server::BranchSmtp smtp;
        smtp.host = QStringLiteral("127.0.0.1");
        smtp.port = sinkPort;
        smtp.login = kUser;
        smtp.password = kPassword;
        const QString err = af::server::setBranchSmtp(s, *key, QStringLiteral("0001"), smtp);
        if (!err.isEmpty()) throw af::store::StoreError(err);
        // Committed before any benchmark runs, as dispatchAll opens its own transaction on this
        // same store.
        tx.commit();
    } catch (const std::exception& ex) {
        e.error = QString::fromUtf8(ex.what());
        return false;
    }
    // The packets are built once, outside the timed code, and reused by each dispatch. Both hold
    // one row per supplier, matched by CDFORNECED.
    e.dados = af::DataPacket(af::contract::dispatchAfFields());
    e.forne = af::DataPacket(af::contract::dispatchSupplierFields());
    for (int f = 0; f < kSuppliers; ++f) {
        e.dados.appendRow(
            af::contract::rowOf(e.dados.fields, {{"CDFORNECED", supplier(f)},
                                                 {"CDFILDEST", QStringLiteral("0001")},
                                                 {"CDFILLANC", QStringLiteral("0001")},
                                                 {"NRAUTOFORN", afNumber(f)}}));
        e.forne.appendRow(
            af::contract::rowOf(e.forne.fields, {{"CDFORNECED", supplier(f)},
                                                 {"CDFILLANC", QStringLiteral("0001")},
                                                 {"IDTPENVAFFOR", QStringLiteral("1")}}));
    }
    return true;
}

// The whole call for the 20 suppliers; false unless every supplier was mailed.
bool dispatchAll() {
    Env& e = env();
    auto ref = [](const QString& t) { return QVariant::fromValue(af::TextRef{t}); };
    // The sink's count keeps growing across runs, so only the difference tells what this call
    // delivered: a third run would go from 40 to 60.
    const int before = e.sink.stored();
    af::store::Transaction tx(*e.store);
    af::server::CallContext c{*e.store, QStringLiteral("GER01"), QStringLiteral("0001"), {}, 0, {},
                              {}};
    // The arguments go by position, so their order must stay as the method reads them. Texts
    // wrapped by ref travel as TextRef, the others as plain strings.
    c.args = {af::packetVariant(e.dados),
              af::packetVariant(e.forne),
              QStringLiteral("GER01"),
              QStringLiteral("0001"),
              QStringLiteral("0001"),
              ref(QString()),
              QStringLiteral("Planilha de Alteracao"),
              QStringLiteral("Autorização de Fornecimento - ALTERAÇÃO"),
              ref(QStringLiteral("Prezado Fornecedor,")),
              QStringLiteral("POR"),
              false,
              true};
    const af::server::MethodResult r = af::server::enviaAFviaSMTP(c);
    // Part of the timed call, so the cost of making the dispatch records permanent counts towards
    // the dispatch side.
    tx.commit();
    if (!r.ok) {
        e.error = r.message;
        return false;
    }
    // The first payload element is a packet with a row per supplier. An empty DSERROR means that
    // supplier was mailed; the first text found there fails the whole run.
    const af::DataPacket& p = af::packetOf(r.payload.toList().value(0));
    const int err = p.fieldIndex(u"DSERROR");
    for (const auto& row : p.rows)
        if (!row.values[err].toString().isEmpty()) {
            env().error = row.values[err].toString();
            return false;
        }
    if (p.rowCount() != kSuppliers) return false;
    // Each supplier's message really reached the sink.
    if (e.sink.stored() - before != kSuppliers) {
        e.error = QStringLiteral("the sink did not store every message");
        return false;
    }
    return true;
}

// The same 20 documents rendered alone.
bool renderAll() {
    // Uses the supplier, AF number and title that dispatchAll uses, but touches neither the area
    // nor the sink. All 20 documents overwrite one alone.pdf, so repeated runs leave no pile of
    // files.
    Env& e = env();
    for (int f = 0; f < kSuppliers; ++f) {
        af::server::AfDocumentRequest req;
        req.definitionFile = QStringLiteral(AF_SOURCE_DIR "/reportdefs/AFALTERACAO.QR2");
        req.title = QStringLiteral("Planilha de Alteracao");
        req.cdForneced = supplier(f);
        req.cdFilLanc = QStringLiteral("0001");
        req.filDest = {QStringLiteral("0001")};
        req.nrAutoForn = {afNumber(f)};
        req.printedBy = QStringLiteral("GER01");
        QString error;
        if (af::server::writeAfDocument(*e.store, req, e.dir.filePath(QStringLiteral("alone.pdf")),
                                        &error) != af::server::DocumentOutcome::Written)
            return false;
    }
    return true;
}

// A negative result stands for a run that returned false, and callers must check for it before
// using the time.
double batchMs(bool (*run)()) {
    return af::bench::timedMs(run);
}

void BM_EnviaAFviaSMTP_20Suppliers(benchmark::State& state) {
    for (auto _ : state)
        if (batchMs(dispatchAll) < 0)
            return state.SkipWithError(
                ("a supplier was not mailed: " + env().error).toUtf8().constData());
}
BENCHMARK(BM_EnviaAFviaSMTP_20Suppliers)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RenderAlone_20Documents(benchmark::State& state) {
    for (auto _ : state)
        if (batchMs(renderAll) < 0) return state.SkipWithError("a document was not rendered");
}
BENCHMARK(BM_RenderAlone_20Documents)->Unit(benchmark::kMillisecond)->Iterations(3);

// Both sides alternated, medians per document.
void BM_Ratio_Interleaved(benchmark::State& state) {
    std::vector<double> whole, alone;
    for (auto _ : state) {
        // Running both sides in each pass lets a slow spell of the machine touch both, where two
        // separate blocks could shift the ratio.
        const double a = batchMs(dispatchAll);
        const double b = batchMs(renderAll);
        // Leaves before anything is stored, so a failed run yields no medians or counters.
        if (a < 0 || b < 0) return state.SkipWithError("a run failed");
        // A batch of 3,000 ms becomes 150 ms per document; against 100 ms for rendering alone the
        // ratio is 1.5, just within the goal.
        whole.push_back(a / kSuppliers);
        alone.push_back(b / kSuppliers);
    }
    // With nine passes the median is the fifth value in order, so a single slow pass does not move
    // the result much.
    const double w = af::bench::median(whole), r = af::bench::median(alone);
    state.counters["dispatch_ms_per_document"] = w;
    state.counters["render_ms_per_document"] = r;
    state.counters["ratio"] = w / r;
    state.counters["goal_ratio"] = 1.5;
    // Goes to stderr, which keeps it apart from the benchmark report on stdout.
    std::fprintf(
        stderr,
        "per document: EnviaAFviaSMTP %.2f ms, rendering alone %.2f ms, ratio %.3f (goal <= 1.5)\n",
        w, r, w / r);
}
BENCHMARK(BM_Ratio_Interleaved)->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this variable when the application object is built, so it must be set before that.
    // The offscreen platform needs no display, and a value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A GUI application, though no window is shown, because Qt's fonts and text painting depend on
    // one.
    QGuiApplication app(argc, argv);
    if (!setUp()) {
        std::fprintf(stderr, "bench_document: %s\n", qPrintable(env().error));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stopped here while the application object still exists; the static Env is destroyed only
    // after main has returned.
    env().sink.stop();
    return 0;
}
