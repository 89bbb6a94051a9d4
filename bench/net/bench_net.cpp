// Server connection benchmarks against a real af-server (demo data, fresh SQLite file):
//   (a) one GetParamGeral call through TNetConnection against a bare HTTP POST to /echo of
//       the same server, same run (goal: ratio <= 1.5); also against a bare POST of the same
//       call, which isolates the client layer (the rest is the server's work for the method);
//   (b) 32 concurrent clients x 500 GetParamGeral calls: calls per second, 99th-percentile
//       latency, and no failed call.

#include "platform/net/NetConnection.h"
#include "platform/packet/Variant.h"
#include "tests/support/AfServerProcess.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include "bench/Median.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// Filled once by startServer() before the first benchmark and only read afterwards, also by the 32
// client threads, which is why it has no lock.
struct Env {
    std::unique_ptr<af::test::AfServerProcess> server;
    QString token;
    QString error;
};

Env& env() {
    static Env e;
    return e;
}

const QString kAprova = QStringLiteral("CMP07600.rdmAprova");

bool startServer() {
    Env& e = env();
    af::test::AfServerProcess::Options o;
    o.echo = true;
    e.server = std::make_unique<af::test::AfServerProcess>(o);
    if (!e.server->start()) {
        e.error = e.server->error();
        return false;
    }
    // Any rights will do here. The first demo line that matches decides: if its log-in is refused,
    // the server's message becomes the error and no further operator is tried.
    static const QRegularExpression re(
        QStringLiteral("^demo operador (\\S+) senha (\\S+) direitos \\S+ filial (\\S+)"));
    for (const QString& line : e.server->demoLines()) {
        const auto m = re.match(line);
        if (!m.hasMatch()) continue;
        const af::LoginResult r = af::loginToServer(e.server->host(), e.server->port(),
                                                    m.captured(1), m.captured(2), m.captured(3));
        if (r.ok) {
            e.token = r.token;
            return true;
        }
        e.error = r.message;
        return false;
    }
    e.error = QStringLiteral("no demo operator");
    return false;
}

// Each caller gets a connection of its own but no log-in of its own; the token obtained by
// startServer() is shared, so log-in time stays out of the figures.
std::unique_ptr<af::TNetConnection> connection() {
    auto c = std::make_unique<af::TNetConnection>();
    c->setServerName(kAprova);
    c->setHost(env().server->host());
    c->setPort(env().server->port());
    c->setToken(env().token);
    return c;
}

// False both when the value holds no server result at all and when the result says it is not ok,
// so callers need only count.
bool callOk(af::TNetConnection& c) {
    const QVariant v = c.AppServer().call(QStringLiteral("GetParamGeral"), {});
    const af::ServerResult* r = af::serverResultOf(v);
    return r && r->ok;
}

// The body TNetConnection sends for a call without arguments.
QByteArray emptyCallBody() {
    // One map entry, "args", with an empty array: seven bytes of CBOR, one for the map, five for
    // the key and one for the array. The /echo posts send the same bytes, which keeps both sides
    // of the ratio alike.
    QCborMap m;
    m.insert(QStringLiteral("args"), QCborArray());
    return QCborValue(m).toCbor();
}

// A bare POST in the same style as the connection: local event loop, 30 s guard.
bool barePost(QNetworkAccessManager& nam, const QUrl& url, const QByteArray& body,
              const QByteArray& token, QByteArray* answerOut = nullptr) {
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/cbor"));
    // The /echo benchmarks pass an empty token and so send no Authorization header.
    if (!token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + token);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    std::unique_ptr<QNetworkReply> reply(nam.post(req, body));
    // A reply that is already finished will not emit finished() again, so waiting for it would
    // last until the guard fires.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Whichever comes first ends the loop. If it was the guard, the reply is still unfinished
        // and the post counts as failed; the unique_ptr then disposes of it.
        guard.start(30000);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!reply->isFinished()) return false;
    const QByteArray answer = reply->readAll();
    if (answerOut) *answerOut = answer;
    // Only the HTTP status and a non-empty body are looked at. The envelope is not decoded, so
    // that work stays out of the bare figures and shows up in the comparison with TNetConnection.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 &&
           !answer.isEmpty();
}

QUrl routeUrl(const QString& path) {
    return QUrl(env().server->baseUrl() + path);
}

void BM_CallGetParamGeral(benchmark::State& state) {
    auto c = connection();
    // A first call outside the loop proves that the method answers and keeps first-call costs,
    // such as connecting, out of the measured iterations.
    if (!callOk(*c)) {
        state.SkipWithError("GetParamGeral failed");
        return;
    }
    int64_t failures = 0;
    for (auto _ : state) failures += callOk(*c) ? 0 : 1;
    state.counters["failures"] = double(failures);
}

void BM_BarePostEcho(benchmark::State& state) {
    QNetworkAccessManager nam;
    const QUrl url = routeUrl(QStringLiteral("/echo"));
    const QByteArray body = emptyCallBody();
    int64_t failures = 0;
    // Warm-up whose result is not needed: the network manager can then reuse the connection in the
    // loop.
    barePost(nam, url, body, {});
    for (auto _ : state) failures += barePost(nam, url, body, {}) ? 0 : 1;
    state.counters["failures"] = double(failures);
}

void BM_BarePostGetParamGeral(benchmark::State& state) {
    QNetworkAccessManager nam;
    const QUrl url = routeUrl(QStringLiteral("/%1/GetParamGeral").arg(kAprova));
    const QByteArray body = emptyCallBody();
    const QByteArray token = env().token.toUtf8();
    int64_t failures = 0;
    barePost(nam, url, body, token);
    for (auto _ : state) failures += barePost(nam, url, body, token) ? 0 : 1;
    state.counters["failures"] = double(failures);
}

// Both sides of (a) alternating call by call, so that the load of a shared machine falls
// on both alike; medians of the per-call times.
struct RatioFigures {
    // Medians in microseconds. They stay 0 when the interleaved benchmark is filtered out, and
    // main prints its lines only for values above 0.
    double callUs = 0, echoUs = 0, bareUs = 0;
};
RatioFigures g_ratio;

void BM_InterleavedCallVsEcho(benchmark::State& state) {
    auto c = connection();
    QNetworkAccessManager nam;
    const QUrl url = routeUrl(QStringLiteral("/echo"));
    const QUrl same = routeUrl(QStringLiteral("/%1/GetParamGeral").arg(kAprova));
    const QByteArray body = emptyCallBody();
    const QByteArray token = env().token.toUtf8();
    // Warms up both the connection and the network manager, so neither side of the ratio pays for
    // its first call.
    callOk(*c);
    barePost(nam, url, body, {});
    std::vector<qint64> call, echo, bare;
    int64_t failures = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        // The timer is restarted before each of the three calls and read before push_back() stores
        // the value, so growing a vector never enters a sample.
        t.start();
        failures += callOk(*c) ? 0 : 1;
        call.push_back(t.nsecsElapsed());
        t.start();
        failures += barePost(nam, url, body, {}) ? 0 : 1;
        echo.push_back(t.nsecsElapsed());
        t.start();
        failures += barePost(nam, same, body, token) ? 0 : 1;
        bare.push_back(t.nsecsElapsed());
    }
    // Nanoseconds to microseconds: a median of 250,000 becomes 250.0. The library may run this
    // function several times while it looks for an iteration count; the last run overwrites the
    // earlier ones.
    g_ratio = {af::bench::median(call) / 1e3, af::bench::median(echo) / 1e3,
               af::bench::median(bare) / 1e3};
    state.counters["bare_call_us"] = g_ratio.bareUs;
    state.counters["call_us"] = g_ratio.callUs;
    state.counters["echo_us"] = g_ratio.echoUs;
    state.counters["ratio"] = g_ratio.echoUs > 0 ? g_ratio.callUs / g_ratio.echoUs : 0;
    state.counters["failures"] = double(failures);
}

// The client layer alone on a recorded reply: envelope and packet decoding.
void BM_DecodeGetParamGeralReply(benchmark::State& state) {
    QNetworkAccessManager nam;
    QByteArray reply;
    // One real reply is fetched before the loop; from there on only these bytes are decoded and
    // the network plays no part.
    if (!barePost(nam, routeUrl(QStringLiteral("/%1/GetParamGeral").arg(kAprova)), emptyCallBody(),
                  env().token.toUtf8(), &reply)) {
        state.SkipWithError("GetParamGeral failed");
        return;
    }
    for (auto _ : state) {
        const QCborMap m = QCborValue::fromCbor(reply).toMap();
        // Without DoNotOptimize the compiler could drop a decoding whose result is not used.
        benchmark::DoNotOptimize(af::decodeVariant(m.value(QStringLiteral("payload"))));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * reply.size());
}

struct ConcurrentFigures {
    double callsPerSecond = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    int64_t failures = 0;
    int64_t calls = 0;
};
ConcurrentFigures g_concurrent;

void BM_Concurrent32x500(benchmark::State& state) {
    constexpr int kClients = 32;
    constexpr int kCalls = 500;
    for (auto _ : state) {
        // One vector per client, all created before the first thread starts. Each thread writes
        // only to its own, so the latencies need no lock; just the failure counter is shared and
        // therefore atomic.
        std::vector<std::vector<qint64>> latencies(kClients);
        std::atomic<int64_t> failures{0};
        std::vector<std::unique_ptr<QThread>> threads;
        QElapsedTimer wall;
        wall.start();
        for (int i = 0; i < kClients; ++i) {
            // i is captured by value because the loop goes on changing it. The rest is captured by
            // reference, which holds because the threads are waited for before the iteration ends.
            threads.emplace_back(QThread::create([&, i] {
                // Created inside the thread that uses it, as Qt's network objects must stay on one
                // thread.
                auto c = connection();
                std::vector<qint64>& mine = latencies[size_t(i)];
                mine.reserve(kCalls);
                QElapsedTimer t;
                for (int k = 0; k < kCalls; ++k) {
                    t.start();
                    // A failed call still adds its latency, so the total is 32 x 500 = 16,000
                    // calls with or without failures.
                    if (!callOk(*c)) failures.fetch_add(1);
                    mine.push_back(t.nsecsElapsed());
                }
            }));
            threads.back()->start();
        }
        // The main thread keeps its event loop running meanwhile: the launcher reads the
        // server's call log there, and a full pipe would stall the server.
        QEventLoop loop;
        // Looks every 5 ms whether all threads are done, so the wall time can exceed the last
        // call's end by about that much.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (std::all_of(threads.begin(), threads.end(),
                            [](const auto& t) { return t->isFinished(); }))
                loop.quit();
        });
        poll.start(5);
        loop.exec();
        for (auto& t : threads) t->wait();
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        std::vector<qint64> all;
        for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
        std::sort(all.begin(), all.end());
        // Takes the lower neighbour in the sorted list: with 16,000 values p99 is index 0.99 x
        // 15,999 = 15,839. The division turns nanoseconds into milliseconds.
        auto pct = [&](double p) {
            return all.empty() ? 0.0 : double(all[size_t(p * double(all.size() - 1))]) / 1e6;
        };
        g_concurrent = {double(all.size()) / seconds, pct(0.50), pct(0.99), failures.load(),
                        int64_t(all.size())};
        // Required by UseManualTime() below: the reported time is this wall time, not what the
        // library measured.
        state.SetIterationTime(seconds);
    }
    state.counters["calls_per_s"] = g_concurrent.callsPerSecond;
    state.counters["p50_ms"] = g_concurrent.p50Ms;
    state.counters["p99_ms"] = g_concurrent.p99Ms;
    state.counters["failures"] = double(g_concurrent.failures);
    if (g_concurrent.failures > 0) state.SkipWithError("some calls failed");
}

BENCHMARK(BM_CallGetParamGeral)->MinTime(2.0);
BENCHMARK(BM_BarePostEcho)->MinTime(2.0);
BENCHMARK(BM_BarePostGetParamGeral)->MinTime(2.0);
BENCHMARK(BM_InterleavedCallVsEcho)->MinTime(3.0);
BENCHMARK(BM_DecodeGetParamGeralReply);
BENCHMARK(BM_Concurrent32x500)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the closing summary.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> ns;
    // Aggregates and failed runs are left out. The time comes in the run's own unit and is brought
    // to nanoseconds, so 2.5 us is kept as 2,500. The base class still prints its usual table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                ns[r.run_name.function_name] =
                    r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond   ? 1e6
                                               : r.time_unit == benchmark::kMicrosecond ? 1e3
                                                                                        : 1.0);
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    af::test::ensureApplication();
    benchmark::Initialize(&argc, argv);
    if (!startServer()) {
        std::fprintf(stderr, "bench_net: cannot start af-server: %s\n", qPrintable(env().error));
        return 1;
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each summary is printed only if its benchmark ran, since a filter on the command line can
    // leave some out.
    if (g_ratio.echoUs > 0)
        std::printf(
            "summary: interleaved medians: TNetConnection GetParamGeral %.1f us, bare POST /echo "
            "%.1f us, ratio %.2f (goal <= 1.5)\n",
            g_ratio.callUs, g_ratio.echoUs, g_ratio.callUs / g_ratio.echoUs);
    if (g_ratio.bareUs > 0)
        std::printf(
            "summary: interleaved medians: client layer: TNetConnection %.1f us vs bare POST of "
            "the same call %.1f us, ratio %.2f\n",
            g_ratio.callUs, g_ratio.bareUs, g_ratio.callUs / g_ratio.bareUs);
    // Looked up with find(), as operator[] would add a zero entry for a benchmark that did not run
    // and spoil the test below.
    const auto call = reporter.ns.find("BM_CallGetParamGeral");
    const auto echo = reporter.ns.find("BM_BarePostEcho");
    const auto bare = reporter.ns.find("BM_BarePostGetParamGeral");
    if (call != reporter.ns.end() && echo != reporter.ns.end() && bare != reporter.ns.end())
        std::printf(
            "summary: separate runs (means): TNetConnection %.1f us, bare POST /echo %.1f us "
            "(ratio %.2f), bare POST of the same call %.1f us (ratio %.2f)\n",
            call->second / 1e3, echo->second / 1e3, call->second / echo->second, bare->second / 1e3,
            call->second / bare->second);
    if (g_concurrent.calls > 0)
        std::printf(
            "summary: 32 clients x 500 GetParamGeral: %lld calls, %lld failed, %.0f calls/s, "
            "p50 %.2f ms, p99 %.2f ms\n",
            static_cast<long long>(g_concurrent.calls),
            static_cast<long long>(g_concurrent.failures), g_concurrent.callsPerSecond,
            g_concurrent.p50Ms, g_concurrent.p99Ms);
    env().server->stop();
    benchmark::Shutdown();
    // 1 means that the server did not start, 2 that calls failed under the concurrent load; the
    // ratio goals do not affect the exit code.
    return g_concurrent.failures > 0 ? 2 : 0;
}
