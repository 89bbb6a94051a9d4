// The hostile-peer probe replayed against af-server (demo data, fresh SQLite file), one
// scenario per benchmark, loopback only, bounded in count and time:
//   Unfinished   100 connections announce 8 MB bodies and stop 1 byte short: the server's
//                RSS and a normal call's latency meanwhile (goals: <= 256 MB, <= 50 ms)
//   LongList     a GetAprovaAF with 80,000 keys while 8 clients call GetParamGeral: the big
//                call's time and answer, the others' p99 (goals: <= 1 s, <= 50 ms)
//   Mixed        64 clients x 1,000 calls (GetParamGeral, GetAprovaAF, 4 log-ins each):
//                failures, p99, calls/s (goals: 0, <= 20 ms, >= 3x the baseline)
//   Idle         10,000 idle connections, then new callers (goal: all served)
//   Transport    a small call against /echo of the same body on the same server and against a
//                raw loopback TCP round trip of the same bytes (goals: <= 1.2x, <= 5x)
// With AF_BASELINE_SERVER=/dir/with/bin/af-server the Mixed load also runs against that
// build in the same process (the "today" side of the throughput ratio).

#include "contract/AprovaPackets.h"
#include "platform/packet/Variant.h"
#include "tests/support/AfServerProcess.h"
#include "tests/support/RawHttp.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include "bench/Median.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using af::test::AfServerProcess;
using af::test::RawConnection;
using af::test::rawPost;
using af::test::RawResponse;

namespace {

using Clock = std::chrono::steady_clock;

// Starts af-server as a child process and loads it over raw sockets with HTTP requests prepared as
// bytes. Each benchmark owns its Server, and startServer() has to succeed first, because the token
// it obtains is written into the requests. Most measurements go through timedCall(), which yields
// a latency or -1 and counts bad answers by status in a map shared by the client threads under a
// mutex. Figures leave as counters and summary lines; the goals are printed or documented but not
// enforced.
struct Server {
    std::unique_ptr<AfServerProcess> proc;
    QString op, password, branch, token;
};

// Starts a demo server from `buildDir` (empty: this build).
bool startServer(Server& s, const QString& buildDir, const QStringList& extra = {}) {
    // AfServerProcess is pointed at another build through this environment variable, set before it
    // is constructed and put back after start(), so that later servers come from this build again.
    const QByteArray saved = qgetenv("AF_BUILD_DIR");
    if (!buildDir.isEmpty()) qputenv("AF_BUILD_DIR", buildDir.toUtf8());
    AfServerProcess::Options o;
    o.extraArgs = extra;
    s.proc = std::make_unique<AfServerProcess>(o);
    const bool ok = s.proc->start();
    if (!buildDir.isEmpty()) {
        // An empty saved value is taken as unset, and the variable is removed rather than left
        // empty.
        if (saved.isEmpty())
            qunsetenv("AF_BUILD_DIR");
        else
            qputenv("AF_BUILD_DIR", saved);
    }
    if (!ok) {
        std::fprintf(stderr, "af-server: %s\n", qPrintable(s.proc->error()));
        return false;
    }
    // Captures operator, password and branch; the rights are matched but not kept. The first
    // matching line wins.
    static const QRegularExpression re(
        QStringLiteral("^demo operador (\\S+) senha (\\S+) direitos \\S+ filial (\\S+)"));
    for (const QString& l : s.proc->demoLines())
        if (const auto m = re.match(l); m.hasMatch()) {
            s.op = m.captured(1);
            s.password = m.captured(2);
            s.branch = m.captured(3);
            break;
        }
    s.token = s.proc->login(s.op, s.password, s.branch);
    // A server that runs but refuses the log-in counts as not started, since the calls need a
    // token.
    return !s.token.isEmpty();
}

// Produces the map {"args": [...]}; an empty list still sends the key with an empty array, as the
// GetParamGeral calls do.
QByteArray cborArgs(const QVariantList& args) {
    QCborArray a;
    for (const QVariant& v : args) a.append(af::encodeVariant(v));
    QCborMap m;
    m.insert(QStringLiteral("args"), a);
    return QCborValue(m).toCbor();
}

// The open-AF criteria of the filter dialog; `keys` in the first list.
QVariantList aprovaCriteria(const QString& keys) {
    af::contract::AprovaAfCriteria c;
    c.suppliers = keys;
    return c.args();
}

// Builds the whole request in advance, so the timed part only sends it. The bytes hold one
// server's token and cannot be reused for another server.
QByteArray call(const char* method, const QByteArray& body, const QString& token) {
    return rawPost(QByteArray("/CMP07600.rdmAprova/") + method, body,
                   {"Content-Type: application/cbor", "Authorization: Bearer " + token.toUtf8()});
}

QByteArray loginRequest(const Server& s) {
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("operador"), s.op},
                                                      {QStringLiteral("senha"), s.password},
                                                      {QStringLiteral("filial"), s.branch}})
                                .toJson(QJsonDocument::Compact);
    return rawPost("/login", body, {"Content-Type: application/json"});
}

// Tests that the reply has an "ok" member, not that it is true: a well-formed refusal with status
// 200 still counts as answered. CBOR replies must also hold a boolean there, while the JSON branch
// checks only presence.
bool okReply(const RawResponse& r) {
    if (r.status != 200) return false;
    if (r.headers.value("content-type").startsWith("application/cbor"))
        return QCborValue::fromCbor(r.body).toMap().value(QStringLiteral("ok")).isBool();
    return QJsonDocument::fromJson(r.body).object().contains(QStringLiteral("ok"));
}

// Takes a copy because it sorts. The index is p * size rounded down: 5 values with p = 0.5 give
// index 2, the middle one. The min() keeps p = 1 inside the vector, and an empty vector gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Clock is the steady clock, so a change of the system time cannot distort a latency.
double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Why calls failed: HTTP status (0: no answer) -> count.
std::mutex failureMutex;
// Hold failureMutex for every access while clients run. mixedLoad() prints the map and empties it.
std::map<int, int> failureStatus;

// One call on a kept-alive connection (reopened after a failure); its latency in ms, or -1.
double timedCall(RawConnection& c, quint16 port, const QByteArray& request, bool envelope = true) {
    // The clock starts after this, so connecting is not part of the latency. A failed open or send
    // returns -1 without an entry in failureStatus, so the failures mixedLoad() counts can exceed
    // the sum of the map.
    if (!c.isOpen() && !c.open(port, 20000)) return -1;
    const auto t = Clock::now();
    if (!c.send(request)) {
        c.close();
        return -1;
    }
    const RawResponse r = c.readResponse(20000);
    const double ms = msSince(t);
    // The server announced that it will close; closing here makes the next call open a new
    // connection instead of sending into a dead one.
    if (r.headers.value("connection") == "close") c.close();
    // /echo returns the body it was sent, not a reply envelope, so its callers pass envelope =
    // false and only the status is checked.
    if (envelope ? !okReply(r) : r.status != 200) {
        // After a bad or missing answer, late bytes could be taken for the next reply, so the
        // connection is not reused.
        c.close();
        std::lock_guard<std::mutex> g(failureMutex);
        ++failureStatus[r.status];
        return -1;
    }
    return ms;
}

void BM_Unfinished(benchmark::State& state) {
    Server s;
    if (!startServer(s, {})) return state.SkipWithError("server did not start");
    const qint64 pid = s.proc->pid();
    const qint64 rssStart = af::test::residentKb(pid);
    const QByteArray normal = call("GetParamGeral", cborArgs({}), s.token);
    for (auto _ : state) {
        const QByteArray head =
            "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: "
            "8388608\r\n\r\n";
        // 8,388,607 of the 8,388,608 announced bytes, so the server keeps waiting for the last
        // one.
        const QByteArray almost(8388608 - 1, 'a');
        // Sized before the threads start: each thread uses only its own element, so no lock is
        // needed and nothing moves. The sockets stay open until the iteration ends, which keeps
        // the bodies pending during the measurements.
        std::vector<RawConnection> peers(100);
        std::vector<std::thread> senders;
        for (int i = 0; i < 100; ++i)
            senders.emplace_back([&, i] {
                if (peers[size_t(i)].open(s.proc->port(), 3000) && peers[size_t(i)].send(head))
                    peers[size_t(i)].send(almost);
            });
        // Every peer has sent what it could before the first normal call is timed.
        for (std::thread& t : senders) t.join();
        // The peak is the highest of the samples taken here and after each normal call; a spike
        // between two samples is not seen.
        qint64 rssPeak = af::test::residentKb(pid);
        std::vector<double> lat;
        RawConnection c;
        int failed = 0;
        for (int i = 0; i < 20; ++i) {
            const double ms = timedCall(c, s.proc->port(), normal);
            if (ms < 0)
                ++failed;
            else
                lat.push_back(ms);
            rssPeak = std::max(rssPeak, af::test::residentKb(pid));
        }
        // A peer the server is still waiting for has nothing to read, and readable(0) does not
        // wait for it. Only those with an answer are read, and only a 503 is counted.
        int busy = 0;
        for (RawConnection& p : peers)
            if (p.readable(0) && p.readResponse(500).status == 503) ++busy;
        state.counters["rss_start_MB"] = double(rssStart) / 1024;
        state.counters["rss_peak_MB"] = double(rssPeak) / 1024;
        state.counters["normal_median_ms"] = af::bench::median(lat);
        // -1 tells that no normal call succeeded, which 0 would hide.
        state.counters["normal_max_ms"] =
            lat.empty() ? -1 : *std::max_element(lat.begin(), lat.end());
        state.counters["normal_failed"] = failed;
        state.counters["peers_told_busy"] = busy;
        std::printf(
            "summary: 100 unfinished 8 MB bodies: RSS %.0f MB at start, %.0f MB peak; normal call "
            "median %.2f ms, max %.2f ms, "
            "%d failed; %d peers answered 503\n",
            double(rssStart) / 1024, double(rssPeak) / 1024, af::bench::median(lat),
            lat.empty() ? -1.0 : *std::max_element(lat.begin(), lat.end()), failed, busy);
    }
}

void BM_LongList(benchmark::State& state) {
    Server s;
    if (!startServer(s, {})) return state.SkipWithError("server did not start");
    // The list has the form _00000_00001_ and so on up to 79999_: 80,000 keys of six characters
    // and the leading underscore, 480,001 characters in all.
    QString keys = QStringLiteral("_");
    for (int i = 0; i < 80000; ++i) keys += QStringLiteral("%1_").arg(i, 5, 10, QLatin1Char('0'));
    const QByteArray big = call("GetAprovaAF", cborArgs(aprovaCriteria(keys)), s.token);
    const QByteArray normal = call("GetParamGeral", cborArgs({}), s.token);
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        // One vector per thread, merged after the join, so recording a latency takes no lock.
        std::vector<std::vector<double>> lat(8);
        std::vector<std::thread> others;
        for (int i = 0; i < 8; ++i)
            others.emplace_back([&, i] {
                RawConnection c;
                // The limit of 5000 ends a thread even if stop came late. Failed calls are left
                // out of the latencies, so the p99 covers successful calls only.
                for (int n = 0; n < 5000 && !stop.load(); ++n) {
                    const double ms = timedCall(c, s.proc->port(), normal);
                    if (ms >= 0) lat[size_t(i)].push_back(ms);
                    QThread::usleep(500);
                }
            });
        // Gives the eight clients time to be in full swing before the big call; the pause after it
        // keeps them calling a little longer. Calls from both margins count in the p99 too.
        QThread::msleep(100);
        // A connection of its own, opened before the clock starts, with a longer timeout than the
        // small calls use.
        RawConnection c(s.proc->port(), 60000);
        const auto t = Clock::now();
        c.send(big);
        const RawResponse r = c.readResponse(60000);
        const double bigMs = msSince(t);
        QThread::msleep(100);
        stop = true;
        for (std::thread& th : others) th.join();
        std::vector<double> all;
        for (const auto& v : lat) all.insert(all.end(), v.begin(), v.end());
        // A body that is not a CBOR map gives an empty one here, printed as ok=false with an empty
        // message.
        const QCborMap reply = QCborValue::fromCbor(r.body).toMap();
        state.counters["big_ms"] = bigMs;
        state.counters["big_status"] = r.status;
        state.counters["others_p99_ms"] = percentile(all, 0.99);
        std::printf(
            "summary: GetAprovaAF with 80,000 keys: %.0f ms, HTTP %d, ok=%s, message \"%s\"; "
            "meanwhile %zu other calls, p99 %.2f ms\n",
            bigMs, r.status, reply.value(QStringLiteral("ok")).toBool() ? "true" : "false",
            qPrintable(reply.value(QStringLiteral("message")).toString().left(120)), all.size(),
            percentile(all, 0.99));
    }
}

// Times are in milliseconds and cover successful calls only.
struct MixedResult {
    int failures = 0;
    double p50 = 0, p99 = 0, p99NoLogin = 0, callsPerSecond = 0;
    // p50 and p99 of each kind: log-in, GetParamGeral, GetAprovaAF.
    double kindP50[3] = {}, kindP99[3] = {};
};

MixedResult mixedLoad(const Server& s) {
    constexpr int kClients = 64, kCalls = 1000;
    const QByteArray login = loginRequest(s);
    std::vector<std::vector<double>> lat(kClients), latNoLogin(kClients);
    // Indexed by client, then by kind in the order of kindP50. Each client writes only its own
    // row; the rows are read after the join.
    std::vector<std::array<std::vector<double>, 3>> byKind(kClients);
    std::atomic<int> failures{0};
    const auto start = Clock::now();
    std::vector<std::thread> clients;
    for (int id = 0; id < kClients; ++id)
        clients.emplace_back([&, id] {
            RawConnection c;
            QString token = s.token;
            const QByteArray param = call("GetParamGeral", cborArgs({}), token);
            const QByteArray list =
                call("GetAprovaAF", cborArgs(aprovaCriteria(QStringLiteral("T"))), token);
            for (int i = 0; i < kCalls; ++i) {
                // True for i = 0, 250, 500 and 750. Of the other calls the odd ones are
                // GetParamGeral (500 per client) and the even ones GetAprovaAF (496), so 64
                // clients make 256 log-ins, 32,000 and 31,744 calls.
                const bool isLogin = i % 250 == 0;
                const QByteArray& req = isLogin ? login : (i % 2 ? param : list);
                // The token a log-in returns is not taken over; param and list keep the one from
                // startServer().
                const double ms = timedCall(c, s.proc->port(), req);
                if (ms < 0) {
                    ++failures;
                    continue;
                }
                lat[size_t(id)].push_back(ms);
                if (!isLogin) latNoLogin[size_t(id)].push_back(ms);
                byKind[size_t(id)][isLogin ? 0 : i % 2 ? 1 : 2].push_back(ms);
            }
        });
    for (std::thread& t : clients) t.join();
    // Covers everything from the first thread's start to the last one's end, including the
    // building of each client's requests.
    const double seconds = msSince(start) / 1000;
    std::vector<double> all, noLogin;
    for (int i = 0; i < kClients; ++i) {
        all.insert(all.end(), lat[size_t(i)].begin(), lat[size_t(i)].end());
        noLogin.insert(noLogin.end(), latNoLogin[size_t(i)].begin(), latNoLogin[size_t(i)].end());
    }
    {
        std::lock_guard<std::mutex> g(failureMutex);
        for (const auto& [status, n] : failureStatus)
            std::printf("  failed with HTTP %d: %d\n", status, n);
        // Emptied so that a following load, such as the baseline's, reports only its own failures.
        failureStatus.clear();
    }
    MixedResult r;
    r.failures = failures.load();
    r.p50 = percentile(all, 0.5);
    r.p99 = percentile(all, 0.99);
    r.p99NoLogin = percentile(noLogin, 0.99);
    // Counts all 64,000 attempts, failed ones included: 8 seconds would give 8,000 calls/s.
    r.callsPerSecond = double(kClients * kCalls) / seconds;
    for (int k = 0; k < 3; ++k) {
        std::vector<double> v;
        for (const auto& c : byKind) v.insert(v.end(), c[size_t(k)].begin(), c[size_t(k)].end());
        r.kindP50[k] = percentile(v, 0.5);
        r.kindP99[k] = percentile(v, 0.99);
    }
    return r;
}

void BM_Mixed(benchmark::State& state) {
    Server s;
    if (!startServer(s, {})) return state.SkipWithError("server did not start");
    const QString baselineDir = qEnvironmentVariable("AF_BASELINE_SERVER");
    Server base;
    // Without the variable, or when that server does not start, the benchmark goes on with this
    // build alone.
    const bool withBase = !baselineDir.isEmpty() && startServer(base, baselineDir);
    for (auto _ : state) {
        const MixedResult now = mixedLoad(s);
        int shown = 0;
        // Shows at most three log lines with a 5xx status. shown grows only on matching lines,
        // because && skips the increment for the others.
        for (const QString& l : s.proc->serverLog().split(QLatin1Char('\n')))
            if (l.contains(QStringLiteral("status=5")) && shown++ < 3)
                std::printf("  server: %s\n", qPrintable(l.left(300)));
        state.counters["failures"] = now.failures;
        state.counters["p99_ms"] = now.p99;
        state.counters["p99_no_login_ms"] = now.p99NoLogin;
        state.counters["calls_per_s"] = now.callsPerSecond;
        std::printf(
            "summary: 64 clients x 1,000 mixed calls (4 log-ins each): %d failures, p50 %.2f ms, "
            "p99 %.2f ms "
            "(%.2f ms without the log-ins), %.0f calls/s\n",
            now.failures, now.p50, now.p99, now.p99NoLogin, now.callsPerSecond);
        std::printf(
            "summary: by kind (p50 / p99 ms): log-in %.2f / %.2f, GetParamGeral %.2f / %.2f, "
            "GetAprovaAF %.2f / %.2f\n",
            now.kindP50[0], now.kindP99[0], now.kindP50[1], now.kindP99[1], now.kindP50[2],
            now.kindP99[2]);
        if (withBase) {
            // Runs after the first load has ended, so the two servers are not under load at the
            // same time. A ratio of 2 means twice the baseline's throughput.
            const MixedResult then = mixedLoad(base);
            state.counters["baseline_calls_per_s"] = then.callsPerSecond;
            state.counters["throughput_ratio"] = now.callsPerSecond / then.callsPerSecond;
            std::printf(
                "summary: same load on the baseline server: %d failures, p50 %.2f ms, p99 %.2f ms, "
                "%.0f calls/s; "
                "throughput ratio %.2f\n",
                then.failures, then.p50, then.p99, then.callsPerSecond,
                now.callsPerSecond / then.callsPerSecond);
        }
    }
}

void BM_Idle(benchmark::State& state) {
    Server s;
    if (!startServer(s, {})) return state.SkipWithError("server did not start");
    const QByteArray normal = call("GetParamGeral", cborArgs({}), s.token);
    for (auto _ : state) {
        std::vector<RawConnection> idle;
        // Room for all in advance, so the vector does not move open connections while it grows.
        idle.reserve(10000);
        int opened = 0;
        for (int i = 0; i < 10000; ++i) {
            idle.emplace_back();
            // Each connection takes a file descriptor in this process as well as in the server, so
            // both limits must allow for 10,000. A failed open keeps its element but is not
            // counted.
            if (idle.back().open(s.proc->port(), 5000)) ++opened;
        }
        QThread::msleep(300);
        const qint64 rss = af::test::residentKb(s.proc->pid());
        std::vector<double> lat;
        int failed = 0;
        for (int i = 0; i < 50; ++i) {
            // Declared inside the loop, so every call comes from a new connection. Its latency
            // starts once connected, but still includes any wait until the server accepts it.
            RawConnection c;
            const double ms = timedCall(c, s.proc->port(), normal);
            if (ms < 0)
                ++failed;
            else
                lat.push_back(ms);
        }
        int dropped = 0;
        // Nothing was requested on these connections, so one that has become readable was closed
        // by the server or sent something unasked.
        for (RawConnection& c : idle) dropped += c.readable(0) ? 1 : 0;
        state.counters["idle_open"] = opened;
        state.counters["new_callers_failed"] = failed;
        state.counters["new_caller_median_ms"] = af::bench::median(lat);
        std::printf(
            "summary: %d idle connections (%d closed by the server, RSS %.0f MB): 50 new callers, "
            "%d failed, median %.2f ms, "
            "max %.2f ms\n",
            opened, dropped, double(rss) / 1024, failed, af::bench::median(lat),
            lat.empty() ? -1.0 : *std::max_element(lat.begin(), lat.end()));
    }
}

// A loopback TCP peer that answers each request of `in` bytes with `out` bytes: the floor
// under any HTTP round trip of the same sizes.
class RawEchoPeer {
  public:
    // Once the constructor returns, the socket is listening and port() is valid, so a client can
    // connect even before the thread reaches accept().
    RawEchoPeer(qsizetype in, qsizetype out) : in_(in), reply_(out, 'x') {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so the port is 0 and the kernel picks a free one; getsockname() then reads back
        // which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 4);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            // Serves a single connection; a second client would connect through the backlog but
            // get no answer.
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) return;
            // Without this, Nagle's algorithm could hold back a small segment until an
            // acknowledgement arrives, and the floor would measure that delay.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::vector<char> buf(static_cast<size_t>(in_));
            for (;;) {
                qsizetype got = 0;
                // TCP may deliver a request in pieces, so it is collected up to in_ bytes before
                // the reply. A result of 0 means the client closed, the normal end of this thread.
                while (got < in_) {
                    const ssize_t n = ::recv(fd, buf.data() + got, size_t(in_ - got), 0);
                    if (n <= 0) {
                        ::close(fd);
                        return;
                    }
                    got += n;
                }
                // MSG_NOSIGNAL turns a send to a closed client into an error return instead of a
                // SIGPIPE that would end the process.
                if (::send(fd, reply_.constData(), size_t(reply_.size()), MSG_NOSIGNAL) < 0) break;
            }
            ::close(fd);
        });
    }
    // shutdown() wakes a thread still blocked in accept(). One waiting in recv() ends only when
    // the client closes, so the client's connection has to be destroyed before this object or
    // join() does not return.
    ~RawEchoPeer() {
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        if (thread_.joinable()) thread_.join();
    }
    quint16 port() const { return port_; }

  private:
    qsizetype in_;
    QByteArray reply_;
    int listen_ = -1;
    quint16 port_ = 0;
    // Started last in the constructor, because the thread reads the other members without a lock.
    std::thread thread_;
};

// One round trip of `request` on a raw peer that answers `replySize` bytes.
double rawRoundTrip(RawConnection& c, const QByteArray& request, qsizetype replySize) {
    const auto t = Clock::now();
    // The request must have exactly the size the peer was built with; with fewer bytes the peer
    // would wait for the rest and both sides would block.
    c.send(request);
    qsizetype got = 0;
    char buf[65536];
    while (got < replySize) {
        const ssize_t n = ::recv(c.fd(), buf, sizeof buf, 0);
        if (n <= 0) return -1;
        got += n;
    }
    return msSince(t);
}

// Medians in milliseconds, which BM_Transport multiplies by 1000 for display, and the bytes sent
// and received per call.
struct TransportResult {
    double call = 0, echo = 0, tcp = 0;
    qsizetype in = 0, out = 0;
};

TransportResult transport(const Server& s) {
    const QByteArray body = cborArgs({});
    const QByteArray callReq = call("GetParamGeral", body, s.token);
    const QByteArray echoReq =
        rawPost("/echo", body,
                {"Content-Type: application/cbor", "Authorization: Bearer " + s.token.toUtf8()});
    RawConnection c(s.proc->port(), 20000);
    // The call's reply as the server sends it, head included: the raw peer answers as many bytes.
    c.send(callReq);
    const RawResponse sample = c.readResponse(20000);
    // Rebuilds the size on the wire from the parsed reply. Each header adds 4 for the colon, the
    // space and the line end: "content-length: 120" counts 14 + 3 + 4 = 21.
    qsizetype replyBytes = sample.body.size();
    for (auto it = sample.headers.cbegin(); it != sample.headers.cend(); ++it)
        replyBytes += it.key().size() + it.value().size() + 4;
    // "HTTP/1.1 200 OK" is 15 characters and its line end 2, which makes 17.
    replyBytes += 17 + 2;  // status line and the blank line
    RawEchoPeer peer(callReq.size(), replyBytes);
    // Declared after peer and so destroyed before it, which lets the peer's thread finish when its
    // destructor joins.
    RawConnection raw(peer.port(), 20000);
    std::vector<double> callMs, echoMs, rawMs;
    // One of each per round, so drift of the machine touches all three medians alike. The call and
    // /echo share one kept connection.
    for (int i = 0; i < 2000; ++i) {
        callMs.push_back(timedCall(c, s.proc->port(), callReq));
        echoMs.push_back(timedCall(c, s.proc->port(), echoReq, false));
        rawMs.push_back(rawRoundTrip(raw, callReq, replyBytes));
    }
    return {af::bench::median(callMs), af::bench::median(echoMs), af::bench::median(rawMs),
            callReq.size(), replyBytes};
}

void BM_Transport(benchmark::State& state) {
    Server s;
    if (!startServer(s, {}, {QStringLiteral("--echo")}))
        return state.SkipWithError("server did not start");
    const QString baselineDir = qEnvironmentVariable("AF_BASELINE_SERVER");
    Server base;
    // A baseline on Beast serves /echo only when asked; the older one answers it anyway and
    // knows no --echo.
    const bool withBase =
        !baselineDir.isEmpty() && (startServer(base, baselineDir, {QStringLiteral("--echo")}) ||
                                   startServer(base, baselineDir));
    for (auto _ : state) {
        const TransportResult r = transport(s);
        state.counters["call_us"] = r.call * 1000;
        state.counters["echo_us"] = r.echo * 1000;
        state.counters["raw_tcp_us"] = r.tcp * 1000;
        std::printf(
            "summary: interleaved medians over 2,000 rounds: GetParamGeral %.1f us, /echo of the "
            "same body %.1f us "
            "(ratio %.2f, goal <= 1.2), raw loopback TCP round trip of the same bytes (%lld in, "
            "%lld out) %.1f us "
            "(ratio %.2f, goal <= 5)\n",
            r.call * 1000, r.echo * 1000, r.call / r.echo, static_cast<long long>(r.in),
            static_cast<long long>(r.out), r.tcp * 1000, r.call / r.tcp);
        if (withBase) {
            const TransportResult b = transport(base);
            std::printf(
                "summary: baseline server: GetParamGeral %.1f us, /echo %.1f us (ratio %.2f), raw "
                "TCP %.1f us (ratio %.2f)\n",
                b.call * 1000, b.echo * 1000, b.call / b.echo, b.tcp * 1000, b.call / b.tcp);
        }
    }
}

// One iteration each, as the benchmarks repeat their calls themselves. Real time is used because
// the work happens in other threads and in the server process, which this thread's CPU time does
// not show.
BENCHMARK(BM_Transport)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unfinished)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongList)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixed)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Idle)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    af::test::ensureApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Also returned when a goal is missed or a benchmark was skipped with an error, so results
    // have to be read from the output.
    return 0;
}
