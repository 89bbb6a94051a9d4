// GetAprovaAF answering 10,000 AFs end to end (HTTP + CBOR, decoded into a DataPacket on
// the client side) against the same statement run directly on the SQLite file (every
// column of every row read). Goal: ratio <= 2.
//
// The bench builds its own database: the demo reference data plus 10,000 open AFs of three
// items each (a bench-only filler), then starts af-server on it.

#include "platform/packet/DataPacket.h"
#include "platform/packet/Variant.h"
#include "platform/sql/ClientDatabase.h"
#include "server/methods/AfListMethods.h"
#include "server/methods/Auth.h"
#include "server/store/DemoData.h"
#include "server/store/Migrations.h"
#include "server/store/Store.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include "bench/Median.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Serves both as the number of AFs the filler writes and as the row count each benchmark demands,
// so a run over wrong or partial data stops with an error and gives no timing. The messages below
// spell out 10,000 as text and have to follow by hand if this changes.
constexpr int kAfs = 10000;

// State shared by setup and benchmarks: buildDatabase sets file, startServer sets server, port,
// nam and token, and whichever step fails leaves its reason in error for main to print. Members
// are destroyed in reverse order, so the server process goes before dir removes the database it
// has open.
struct Env {
    QTemporaryDir dir;
    QString file;
    std::unique_ptr<QProcess> server;
    quint16 port = 0;
    QString token;
    QString error;
    std::unique_ptr<QNetworkAccessManager> nam;
};

Env& env() {
    static Env e;
    return e;
}

// 10,000 open AFs over the demo branches, suppliers, buyers and products; three items
// each, a third of them with a pending change.
void fillAfs(af::store::Store& s) {
    const QStringList branches{"0001", "0002", "0003", "0004", "0005", "0006"};
    QStringList products;
    // Sorted, so the choice by index below gives the same data on each run. The list must not be
    // empty, since its size is used as a divisor.
    af::store::Rows p = s.exec(
        QStringLiteral("SELECT CDPRODUTO FROM PRODUTO WHERE CDNVPRODUTO = '3' ORDER BY CDPRODUTO"));
    while (p.next()) products << p.value(0).toString();
    // Both statements are prepared once and rebound for each row. They use the store's own
    // connection, so the inserts belong to the transaction the caller opened.
    QSqlQuery af(s.db()), item(s.db());
    af.prepare(
        QStringLiteral("INSERT INTO AUTFORN (CDFILDEST, CDFILLANC, NRAUTOFORN, DTAUTOFORN, "
                       "CDFORNECED, DTPROGENTAF,"
                       " VRTOTALAF, CDOPERADOR, IDTIPOLANCAF, IDCONFFORN, IDPERMALTAF, NRSEQAPURAF)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    item.prepare(QStringLiteral(
        "INSERT INTO ITEMAUTF (CDFILDEST, CDFILLANC, NRAUTOFORN, CDPRODUTO, CDMARCA, DTPROGITMAF,"
        " QTPROGITMAF, VRPREUNIAF, QTNOVAPROGAF, DSJUSTITMAF) VALUES (?, ?, ?, ?, '00001', ?, ?, "
        "?, ?, ?)"));
    const QDate base(2024, 1, 1);
    for (int i = 0; i < kAfs; ++i) {
        const QString dest = branches[i % branches.size()];
        // Ten digits padded with zeros, unique for each AF: i = 0 gives 0000500000 and i = 9999
        // gives 0000509999.
        const QString nr = QStringLiteral("%1").arg(500000 + i, 10, 10, QLatin1Char('0'));
        // Dates cycle through 300 days from 1 January 2024, so i = 299 falls on 26 October and i =
        // 300 starts again. Delivery is ten days after the AF's own date.
        const QVariant when = s.dateParam(base.addDays(i % 300).startOfDay());
        const QVariant delivery = s.dateParam(base.addDays(i % 300 + 10).startOfDay());
        // Values stand in the order of the column list above, because they are bound by position.
        // The total of 300.0 agrees with three items of 10 units at 10.0 each. For example, i = 4
        // gives branch 0005, supplier 1005, buyer COMP02, type A and confirmation S.
        const QVariantList afValues{dest,
                                    dest,
                                    nr,
                                    when,
                                    QString::number(1001 + i % 19),
                                    delivery,
                                    300.0,
                                    QStringLiteral("COMP0%1").arg(1 + i % 3),
                                    QString(i % 3 ? QStringLiteral("A") : QStringLiteral("M")),
                                    QString(i % 4 ? QStringLiteral("N") : QStringLiteral("S")),
                                    QStringLiteral("S"),
                                    QString::number(i)};
        for (int k = 0; k < afValues.size(); ++k) af.bindValue(k, afValues[k]);
        if (!af.exec()) throw af::store::StoreError(af.lastError().text());
        for (int j = 0; j < 3; ++j) {
            // True for exactly one of the three items of each AF: j = 0 when i = 0, j = 2 when i =
            // 1, j = 1 when i = 2.
            const bool changed = (i + j) % 3 == 0;
            // The product index moves on by three for each AF, so i = 1 takes entries 3, 4 and 5
            // before wrapping. An unchanged item binds typed null variants, which are stored as
            // SQL NULL in the new quantity and its reason.
            const QVariantList itemValues{
                dest,
                dest,
                nr,
                products[(i * 3 + j) % products.size()],
                delivery,
                10.0,
                10.0,
                changed ? QVariant(5.0) : QVariant(QMetaType(QMetaType::Double)),
                changed ? QVariant(QStringLiteral("Ajuste"))
                        : QVariant(QMetaType(QMetaType::QString))};
            for (int k = 0; k < itemValues.size(); ++k) item.bindValue(k, itemValues[k]);
            if (!item.exec()) throw af::store::StoreError(item.lastError().text());
        }
    }
}

bool buildDatabase() {
    Env& e = env();
    e.file = e.dir.filePath(QStringLiteral("bench.sqlite"));
    try {
        // libsodium has to be initialised before its other functions are used, and password
        // hashing follows below.
        if (!af::server::initCrypto())
            throw af::store::StoreError(QStringLiteral("sodium_init failed"));
        auto s = af::store::Store::openSqlite(e.file);
        af::store::migrate(*s);
        // One transaction around all the inserts. Without it SQLite would commit each of the
        // 40,000 filler rows separately, which is far slower.
        af::store::Transaction tx(*s);
        af::store::fillDemoData(*s, &af::server::hashPassword);
        // The filler's AFs only: the demo's own 60 are dropped.
        s->exec(QStringLiteral("DELETE FROM ITEMAUTF"));
        // Items were deleted first, so at no point does an item remain without its AF.
        s->exec(QStringLiteral("DELETE FROM AUTFORN"));
        fillAfs(*s);
        // Gives COMP01 a known password. startServer logs in with the same two literals, so they
        // must change together.
        af::server::setOperatorPassword(*s, QStringLiteral("COMP01"), QStringLiteral("bench"));
        tx.commit();
    } catch (const std::exception& ex) {
        // Failures in the steps above arrive as exceptions and end here as text, with false
        // telling main not to start the server.
        e.error = QString::fromUtf8(ex.what());
        return false;
    }
    return true;
}

// Sends a request and blocks until its reply is finished, which gives the benchmarks a synchronous
// call. It does not look at the HTTP status or network errors: callers judge by the body. The
// caller also owns the reply and has to release it.
QNetworkReply* post(const QString& path, const QByteArray& body, const QByteArray& type) {
    Env& e = env();
    QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(e.port).arg(path)));
    req.setHeader(QNetworkRequest::ContentTypeHeader, type);
    // The token is still empty during the log-in itself, so that one request goes out without the
    // header.
    if (!e.token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + e.token.toUtf8());
    QNetworkReply* r = e.nam->post(req, body);
    // A local event loop keeps network events running during the wait. The signal is connected
    // before isFinished is tested, and a reply that is already done skips the loop, which would
    // otherwise never be told to quit.
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!r->isFinished()) loop.exec();
    return r;
}

bool startServer() {
    Env& e = env();
    e.server = std::make_unique<QProcess>();
    // AF_BUILD_DIR is a string literal supplied by the build, so the benchmark runs the af-server
    // of that build tree. Port 0 lets the system pick a free port, which is then read from the
    // server's output.
    e.server->setProgram(QStringLiteral(AF_BUILD_DIR) + QStringLiteral("/bin/af-server"));
    e.server->setArguments({QStringLiteral("--db"), e.file, QStringLiteral("--port"),
                            QStringLiteral("0"), QStringLiteral("--max-body"),
                            QString::number(64 * 1024 * 1024)});
    e.server->setProcessChannelMode(QProcess::SeparateChannels);
    e.server->setStandardErrorFile(QProcess::nullDevice());
    e.server->start();
    static const QRegularExpression listening(QStringLiteral("^listening on [^:]+:(\\d+)"));
    QDeadlineTimer deadline(60000);
    while (e.port == 0 && !deadline.hasExpired()) {
        // Buffered lines are checked first, because waitForReadyRead reports only new data. A wait
        // that ends without data is repeated until the 60-second deadline, unless the process has
        // stopped.
        if (!e.server->canReadLine() && !e.server->waitForReadyRead(1000)) {
            if (e.server->state() == QProcess::NotRunning) break;
            continue;
        }
        while (e.server->canReadLine()) {
            const auto m = listening.match(QString::fromUtf8(e.server->readLine()).trimmed());
            if (m.hasMatch()) e.port = quint16(m.captured(1).toUInt());
        }
    }
    // Reached with port 0 when the program could not be started, exited early or never printed the
    // expected line in time.
    if (e.port == 0) {
        e.error = QStringLiteral("af-server did not start");
        return false;
    }
    e.nam = std::make_unique<QNetworkAccessManager>();
    const QJsonObject login{{QStringLiteral("operador"), QStringLiteral("COMP01")},
                            {QStringLiteral("senha"), QStringLiteral("bench")},
                            {QStringLiteral("filial"), QStringLiteral("0001")}};
    QNetworkReply* r =
        post(QStringLiteral("/login"), QJsonDocument(login).toJson(), "application/json");
    // A reply that is not a JSON object, or has no token in it, turns into an empty string here,
    // so one test below covers every kind of failed log-in.
    e.token =
        QJsonDocument::fromJson(r->readAll()).object().value(QStringLiteral("token")).toString();
    r->deleteLater();
    if (e.token.isEmpty()) e.error = QStringLiteral("log-in failed");
    return !e.token.isEmpty();
}

// Every criterion open, as the dialog sends it.
QVariantList openCriteria() {
    auto ref = [](const char* t) {
        return QVariant::fromValue(af::TextRef{QString::fromLatin1(t)});
    };
    const QVariant zero = QVariant(af::dateTimeZero());
    // The arguments carry no names, so their order and number, sixteen in all, are the contract
    // with the server method.
    return {ref("T"),
            ref("T"),
            zero,
            zero,
            zero,
            zero,
            ref("T"),
            ref("T"),
            QString(),
            ref("A_M"),
            ref("T"),
            QString(),
            QString(20, QLatin1Char('Z')),
            ref("T"),
            ref("T"),
            ref("S")};
}

// Builds a CBOR map with the single key "args" holding the encoded criteria in order.
QByteArray requestBody() {
    QCborArray a;
    for (const QVariant& v : openCriteria()) a.append(af::encodeVariant(v));
    QCborMap m;
    m.insert(QStringLiteral("args"), a);
    return QCborValue(m).toCbor();
}

// One call over HTTP, decoded into a packet; its row count (-1 on failure).
qsizetype httpOnce() {
    // Encoded on the first call and reused, so later iterations do not time the building of the
    // request.
    static const QByteArray body = requestBody();
    QNetworkReply* r =
        post(QStringLiteral("/CMP07600.rdmAprova/GetAprovaAF"), body, "application/cbor");
    const QByteArray bytes = r->readAll();
    r->deleteLater();
    // Decoded as the client's connection does: streamed into the packet.
    const af::ReplyEnvelope reply = af::decodeReplyCbor(bytes);
    // Both a refused reply and a payload that is not a packet give -1, which can never equal kAfs
    // and so stops the benchmark that called.
    if (!reply.ok) return -1;
    return af::isPacket(reply.payload) ? af::packetOf(reply.payload).rowCount() : -1;
}

// The same statement on the file, every column of every row read.
struct Direct {
    QString name = QStringLiteral("bench-direct");
    QSqlDatabase db;
    af::server::Statement st;
};

// Opens the connection and builds the statement once, on first use. It reads env().file, so
// buildDatabase must have run before. The connection has its own name, which keeps it apart from
// Qt's default one, and is read-only because the server has the same file open.
Direct& direct() {
    static Direct d = [] {
        Direct x;
        x.db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), x.name);
        x.db.setDatabaseName(env().file);
        x.db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        x.db.open();
        af::server::AfListCriteria all;
        // All four key lists get the flag set and no keys, the counterpart of the open criteria
        // sent over HTTP.
        all.fornecedores = all.compradores = all.filiais = all.afs = af::server::KeyList{true, {}};
        // Placeholder texts and dates are bound the same way the server binds them.
        auto s = af::store::Store::openSqlite(env().file);
        // The SQL comes from the server's own builder, so the two sides cannot drift apart. The
        // store is needed only for this call; the connection in x.db runs the statement.
        x.st = af::server::afListStatement(*s, all);
        return x;
    }();
    return d;
}

qsizetype directOnce() {
    Direct& d = direct();
    // The query is created and prepared anew on each call, so preparation counts in the direct
    // time too.
    QSqlQuery q(d.db);
    // Forward-only spares Qt from caching rows already passed, which this loop never revisits.
    q.setForwardOnly(true);
    q.prepare(d.st.sql);
    for (const QVariant& p : d.st.params) q.addBindValue(p);
    if (!q.exec()) return -1;
    qsizetype n = 0;
    QVariantList row;
    while (q.next()) {
        row.clear();
        // Copying each value into a variant makes the baseline pay for reading columns as well as
        // stepping through rows. The 26 is the width of the select list and must follow it.
        for (int c = 0; c < 26; ++c) row << q.value(c);
        ++n;
    }
    return n;
}

void BM_GetAprovaAF_Http(benchmark::State& state) {
    for (auto _ : state) {
        const qsizetype n = httpOnce();
        if (n != kAfs) {
            state.SkipWithError("GetAprovaAF did not answer 10,000 AFs");
            return;
        }
    }
}
// Runs for at least two seconds, so the mean rests on more than a few calls.
BENCHMARK(BM_GetAprovaAF_Http)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_GetAprovaAF_DirectSql(benchmark::State& state) {
    for (auto _ : state) {
        const qsizetype n = directOnce();
        if (n != kAfs) {
            state.SkipWithError("the direct query did not answer 10,000 AFs");
            return;
        }
    }
}
BENCHMARK(BM_GetAprovaAF_DirectSql)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Where the HTTP side's time goes, in this process: the statement with the packet built
// from it, the CBOR encoding of the reply, and the client's decoding into a packet.
void BM_Pieces(benchmark::State& state) {
    // Fetched before the loop, so opening the connection stays out of the timings.
    Direct& d = direct();
    double buildMs = 0, encodeMs = 0, decodeMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QSqlQuery q(d.db);
        q.setForwardOnly(true);
        q.prepare(d.st.sql);
        for (const QVariant& p : d.st.params) q.addBindValue(p);
        q.exec();
        // Walks the query's rows into a packet, so this first span covers preparing, running and
        // reading the statement together.
        af::DataPacket p = af::server::afListPacket(q);
        buildMs += double(t.nsecsElapsed()) / 1e6;
        t.restart();
        af::ReplyEnvelope reply;
        reply.ok = true;
        // The packet is moved into the payload, so p must not be used after this. Wrapping it
        // counts as part of the encoding time.
        reply.payload = af::packetVariant(std::move(p));
        const QByteArray bytes = af::encodeReplyCbor(reply);
        encodeMs += double(t.nsecsElapsed()) / 1e6;
        t.restart();
        const QVariant back = af::decodeReplyCbor(bytes).payload;
        decodeMs += double(t.nsecsElapsed()) / 1e6;
        // Checked after the last clock reading, so the check adds nothing to the three spans.
        if (af::packetOf(back).rowCount() != kAfs) {
            state.SkipWithError("round trip lost rows");
            return;
        }
        state.counters["bytes"] = double(bytes.size());
    }
    // The sums become means per iteration. The bytes counter is different: it is overwritten each
    // time and shows the size of the last reply.
    const double n = double(state.iterations());
    state.counters["query_and_packet_ms"] = buildMs / n;
    state.counters["encode_ms"] = encodeMs / n;
    state.counters["decode_ms"] = decodeMs / n;
}
BENCHMARK(BM_Pieces)->Unit(benchmark::kMillisecond)->Iterations(5);

// Carries the medians out to main for the summary line. Both stay 0 if the ratio benchmark is
// filtered out or stops with an error, and main then prints no summary.
struct Ratio {
    double httpMs = 0, directMs = 0;
} g_ratio;

// Both sides alternated in one loop, so drift of the machine weighs on both alike.
void BM_Ratio_Interleaved(benchmark::State& state) {
    std::vector<double> h, d;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const qsizetype a = httpOnce();
        h.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        const qsizetype b = directOnce();
        d.push_back(double(t.nsecsElapsed()) / 1e6);
        if (a != kAfs || b != kAfs) {
            state.SkipWithError("an answer without 10,000 AFs");
            return;
        }
    }
    // Medians keep a single slow call from moving the result. With 50 ms over HTTP and 25 ms
    // direct the ratio is 2.0, just within the goal.
    g_ratio.httpMs = af::bench::median(h);
    g_ratio.directMs = af::bench::median(d);
    state.counters["http_ms"] = g_ratio.httpMs;
    state.counters["direct_ms"] = g_ratio.directMs;
    state.counters["ratio"] = g_ratio.directMs > 0 ? g_ratio.httpMs / g_ratio.directMs : 0;
}
BENCHMARK(BM_Ratio_Interleaved)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
    // The application object comes first, because QProcess and the network classes rely on it for
    // event handling.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The order matters and the first failure ends the chain: the directory must exist for the
    // database, and the database must be complete before the server opens it.
    if (!env().dir.isValid() || !buildDatabase() || !startServer()) {
        std::fprintf(stderr, "bench_server: %s\n", qPrintable(env().error));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    if (g_ratio.directMs > 0)
        std::printf(
            "summary: GetAprovaAF, 10,000 AFs, interleaved medians: HTTP + CBOR + DataPacket %.1f "
            "ms, "
            "direct SQL on the file %.1f ms, ratio %.2f (goal <= 2)\n",
            g_ratio.httpMs, g_ratio.directMs, g_ratio.httpMs / g_ratio.directMs);
    // env() outlives app, so the network manager is released here while the application object
    // still exists.
    env().nam.reset();
    if (env().server) {
        // Asks the server to quit and gives it up to five seconds, so it normally ends before the
        // temporary directory is removed at exit.
        env().server->terminate();
        env().server->waitForFinished(5000);
    }
    benchmark::Shutdown();
    return 0;
}
