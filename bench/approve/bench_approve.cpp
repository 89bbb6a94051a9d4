// The approval run's server side on a real af-server (SQLite file) with 20 AFs x 20 items,
// every item with a pending change:
//   (a) the calls of a whole run as the screen makes them (SetProximoLog, per approved item
//       the AF check and UpdItm, per AF the closing), with the calls per decision;
//   (b) UpdItm against a bare authenticated call of the same size (the same 23 arguments to
//       a method whose signature refuses them: log-in check, body decoding, no database
//       work), interleaved, medians; the ratio is printed (goal <= 1.5);
//   (c) the same run made by the real screen (offscreen) on a demo af-server: 20 AFs x 20
//       items marked approved, "Aprovar Alteração" clicked; the client's share of the run's
//       time is this process's CPU time over the run's wall time (the server is another
//       process, so everything this process computes is the client's, its HTTP stack
//       included), goal <= 10%; and the share of the run the screen spends outside its
//       server calls (every call runs under the busy indicator, which is timed).
#include "approval/Cli_cmp07600.h"
#include "contract/ApprovePackets.h"
#include "contract/AprovaPackets.h"
#include "filter/Cli_cmp07601.h"
#include "platform/framework/Action.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/ModuleContract.h"
#include "platform/packet/DataPacket.h"
#include "platform/packet/Variant.h"
#include "server/methods/Auth.h"
#include "server/store/Store.h"
#include "tests/support/AfServerProcess.h"
#include "tests/support/ScriptedFramework.h"

#include "bench/Median.h"

#include <QApplication>
#include <QCborArray>
#include <QCborMap>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTabWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// Together 400 decisions per run, the divisor of the per-decision figures and the number of
// history rows a run must add.
constexpr int kAfs = 20;
constexpr int kItems = 20;

// The store is declared after the server, so it is closed first on destruction. The benchmarks
// test ok before they use the rest.
struct Env {
    std::unique_ptr<af::test::AfServerProcess> server;
    std::unique_ptr<af::store::Store> store;
    QString token;
    bool ok = false;
};

// Ten characters, so nrOf(3) is 7700000003. The prefix 77 is what resetPending selects by, so the
// two have to change together.
QString nrOf(int a) {
    return QStringLiteral("77%1").arg(a, 8, 10, QLatin1Char('0'));
}
QString prodOf(int i) {
    return QString::number(30000 + i);
}
// Item i has a date of its own, i days after 1 March 2027. The stored row, the delta and the
// UpdItm arguments all use it, and it has to be the same in all three for a call to name an
// existing item.
QDateTime dayOf(int i) {
    return QDateTime(QDate(2027, 3, 1).addDays(i), QTime(0, 0));
}

void fill(af::store::Store& s) {
    // One transaction spans all the inserts, so SQLite commits once rather than for each of the
    // more than 400 rows. Master rows go in before the rows that refer to them.
    af::store::Transaction tx(s);
    s.exec(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Matriz')"));
    s.exec(
        QStringLiteral("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, CDFILIAL) VALUES ('COMP01', "
                       "'Ana', '0001')"));
    s.exec(
        QStringLiteral("INSERT INTO OPERFILIAL (CDOPERADOR, CDFILIAL) VALUES ('COMP01', '0001')"));
    // Sets the password that env() then logs in with, so the two literals have to match.
    af::server::setOperatorPassword(s, QStringLiteral("COMP01"), QStringLiteral("bench"));
    s.exec(QStringLiteral("INSERT INTO GRUPOPER (CDGRUPOPER, NMGRUPOPER) VALUES ('C', 'Compras')"));
    s.exec(
        QStringLiteral("INSERT INTO OPERGRUPOP (CDGRUPOPER, CDOPERADOR) VALUES ('C', 'COMP01')"));
    s.exec(QStringLiteral("INSERT INTO AUTGRUPOP (CDGRUPOPER, IDAUTGRUPOP) VALUES ('C', 'APAF')"));
    s.exec(QStringLiteral(
        "INSERT INTO FORNECEDOR (CDFORNECED, IDTPIJURFORN, NRINSJURFORN, NMRAZSOCFORN)"
        " VALUES ('1002', 'J', '2', 'Beta')"));
    s.exec(QStringLiteral(
        "INSERT INTO GRUPPROD (CDGRUPPROD, CDSUBGRUPPROD, NMGRUPPROD) VALUES ('01', '01', 'G')"));
    s.exec(QStringLiteral("INSERT INTO MARCA (CDMARCA, NMMARCA) VALUES ('00001', 'Boa')"));
    for (int i = 0; i < kItems; ++i)
        s.exec(QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, CDNVPRODUTO, NMPRODUTO, "
                              "CDGRUPPROD, CDSUBGRUPPROD)"
                              " VALUES (?, ?, '3', ?, '01', '01')"),
               {prodOf(i), QStringLiteral("09%1").arg(i, 5, 10, QLatin1Char('0')),
                QStringLiteral("Produto %1").arg(i)});
    for (int a = 0; a < kAfs; ++a) {
        s.exec(QStringLiteral("INSERT INTO AUTFORN (CDFILDEST, CDFILLANC, NRAUTOFORN, DTAUTOFORN, "
                              "CDFORNECED, CDOPERADOR)"
                              " VALUES ('0001', '0001', ?, ?, '1002', 'COMP01')"),
               {nrOf(a), s.dateParam(dayOf(0))});
        // Each item starts at quantity 10 with no change asked for; resetPending adds the change.
        // updArgs sends this 10 next to the new 8, so these numbers belong together.
        for (int i = 0; i < kItems; ++i)
            s.exec(
                QStringLiteral(
                    "INSERT INTO ITEMAUTF (CDFILDEST, CDFILLANC, NRAUTOFORN, CDPRODUTO, CDMARCA, "
                    "DTPROGITMAF,"
                    " QTPROGITMAF, VRPREUNIAF) VALUES ('0001', '0001', ?, ?, '00001', ?, 10, 1)"),
                {nrOf(a), prodOf(i), s.dateParam(dayOf(i))});
    }
    tx.commit();
}

// Every item asks for a new quantity again.
void resetPending(af::store::Store& s) {
    // Puts the same pending change back on all 400 items, so that each run starts from the same
    // state whatever the one before decided.
    s.exec(QStringLiteral(
        "UPDATE ITEMAUTF SET QTNOVAPROGAF = 8, DSJUSTITMAF = 'x' WHERE NRAUTOFORN LIKE '77%'"));
}

Env& env() {
    // Runs once, on the first call. A failed start is kept too: ok stays false and each benchmark
    // that asks for this environment skips itself without another attempt.
    static Env e = [] {
        Env out;
        af::test::AfServerProcess::Options o;
        // Without the demo data, the database holds just what fill() puts in.
        o.demo = false;
        out.server = std::make_unique<af::test::AfServerProcess>(o);
        if (!out.server->start() || !out.server->sqliteFile().size()) {
            std::fprintf(stderr, "af-server: %s\n", qPrintable(out.server->error()));
            return out;
        }
        // Needed before fill(), because the operator's password is set in this process and not by
        // the server.
        af::server::initCrypto();
        // Opens the very file the server works on, so the benchmarks can reset items and count
        // history rows without making server calls that would show up in the figures.
        out.store = af::store::Store::openSqlite(out.server->sqliteFile());
        fill(*out.store);
        resetPending(*out.store);
        out.token = out.server->login(QStringLiteral("COMP01"), QStringLiteral("bench"),
                                      QStringLiteral("0001"));
        out.ok = !out.token.isEmpty();
        if (!out.ok) std::fprintf(stderr, "log-in refused\n");
        return out;
    }();
    return e;
}

// Builds the request envelope, a CBOR map with the single key "args" holding the encoded values in
// call order, e.g. {"args": []} for SetProximoLog.
QByteArray body(const QVariantList& args) {
    QCborArray a;
    for (const QVariant& v : args) a.append(af::encodeVariant(v));
    QCborMap m;
    m.insert(QStringLiteral("args"), a);
    return QCborValue(m).toCbor();
}

// The HTTP status; 299 for a 200 whose envelope says the call was refused.
int post(const QString& method, const QByteArray& b) {
    const af::test::HttpReply r = env().server->post(
        QStringLiteral("/CMP07600.rdmAprova/") + method, b, "application/cbor", env().token);
    // A refusal can come inside an HTTP 200, so the envelope's ok is checked as well; an envelope
    // without ok counts as refused, since toBool() then gives false. Turning it into 299 lets
    // callers compare with 200 alone.
    if (r.status == 200 &&
        !QCborValue::fromCbor(r.body).toMap().value(QStringLiteral("ok")).toBool()) {
        std::fprintf(
            stderr, "%s refused: %s\n", qPrintable(method),
            qPrintable(
                QCborValue::fromCbor(r.body).toMap().value(QStringLiteral("message")).toString()));
        return 299;
    }
    return r.status;
}

// Fetches the log number that updArgs passes with each decision. One number serves a whole run, so
// it is requested once before the first item.
QString newLog() {
    const af::test::HttpReply r =
        env().server->post(QStringLiteral("/CMP07600.rdmAprova/SetProximoLog"), body({}),
                           "application/cbor", env().token);
    return af::decodeVariant(QCborValue::fromCbor(r.body).toMap().value(QStringLiteral("payload")))
        .toString();
}

// Twenty-three values matched by position alone, so neither their order nor their types may shift.
// Item i of AF a is named by nrOf, prodOf and dayOf, exactly as fill() stored it.
QVariantList updArgs(int a, int i, const QString& log) {
    const QVariant zero = af::dateTimeZero();
    return {QStringLiteral("0001"),
            QStringLiteral("0001"),
            nrOf(a),
            zero,
            8.0,
            dayOf(i),
            prodOf(i),
            QStringLiteral("00001"),
            10.0,
            QString(),
            QStringLiteral("8"),
            QStringLiteral("COMP01"),
            QDateTime::currentDateTime(),
            QStringLiteral("x"),
            QVariant::fromValue(af::TextRef{QStringLiteral("Alt")}),
            QVariant::fromValue(af::TextRef{QStringLiteral("A")}),
            QStringLiteral("N"),
            false,
            QStringLiteral("COMP01"),
            QStringLiteral("AF Manual(Alteração/Aprovação)"),
            QVariant::fromValue(af::TextRef{log}),
            QString(),
            QStringLiteral("N")};
}

// The closing uses the same method as the item check, VerificaIncons, with the same nine
// positions: here the sixth is S and the seventh is empty, where checkBody sends N and the delta.
QVariantList closeArgs(int a) {
    return {QStringLiteral("0001"),
            QStringLiteral("0001"),
            nrOf(a),
            QStringLiteral("COMP01"),
            QStringLiteral("0001"),
            QStringLiteral("S"),
            QString(),
            QString(),
            false};
}

// The delta the screen sends with the check of an approved item: every item of the AF with
// its change, as loaded.
af::DataPacket screenDelta(int a) {
    // The rows have to be as wide as the contract's field list: six key values, then a null, the
    // new quantity and the justification.
    af::DataPacket delta(af::contract::checkDeltaFields());
    for (int j = 0; j < kItems; ++j) {
        const QVariantList key{QStringLiteral("0001"),
                               QStringLiteral("0001"),
                               nrOf(a),
                               prodOf(j),
                               QStringLiteral("00001"),
                               dayOf(j)};
        const QVariantList row = key + QVariantList{QVariant(), 8.0, QStringLiteral("x")};
        // Marked Modified with the same list in both value slots, so the row reports no difference
        // between them.
        delta.rows.push_back({row, af::RowState::Modified, row});
    }
    return delta;
}

// Carries all 20 items of the AF even though one is being decided, so a whole run sends 400 checks
// of 20 rows, 8000 rows in all.
QByteArray checkBody(int a) {
    return body({QStringLiteral("0001"), QStringLiteral("0001"), nrOf(a), QStringLiteral("COMP01"),
                 QStringLiteral("0001"), QStringLiteral("N"), af::packetVariant(screenDelta(a)),
                 QVariant::fromValue(af::TextRef{QString()}), false});
}

// (a) A whole run over the 400 decisions, as the screen sends it.
void BM_WholeRun(benchmark::State& state) {
    if (!env().ok) return state.SkipWithError("no server");
    int calls = 0;
    for (auto _ : state) {
        // Resetting the items and counting the history are kept out of the measured time, here and
        // after the run.
        state.PauseTiming();
        resetPending(*env().store);
        const qint64 before =
            env().store->scalar(QStringLiteral("SELECT COUNT(*) FROM HISTITEMAF")).toLongLong();
        state.ResumeTiming();
        // Starts at 1 for the SetProximoLog call. Each AF then adds 20 x 2 + 1, so a run makes 1 +
        // 20 x 41 = 821 calls, about 2.05 per decision.
        calls = 1;
        const QString log = newLog();
        for (int a = 0; a < kAfs; ++a) {
            for (int i = 0; i < kItems; ++i) {
                // The AF check of the approved item, with the delta the screen sends.
                const int check = post(QStringLiteral("VerificaIncons"), checkBody(a));
                if (check != 200) state.SkipWithError("VerificaIncons");
                if (post(QStringLiteral("UpdItm"), body(updArgs(a, i, log))) != 200)
                    state.SkipWithError("UpdItm");
                calls += 2;
            }
            if (post(QStringLiteral("VerificaIncons"), body(closeArgs(a))) != 200)
                state.SkipWithError("closing");
            ++calls;
        }
        state.PauseTiming();
        // Status 200 alone does not prove that a decision was stored, so the run must also have
        // added exactly 400 history rows.
        if (env().store->scalar(QStringLiteral("SELECT COUNT(*) FROM HISTITEMAF")).toLongLong() -
                before !=
            kAfs * kItems)
            state.SkipWithError("not every decision was recorded");
        state.ResumeTiming();
    }
    state.counters["calls_per_decision"] = double(calls) / (kAfs * kItems);
    state.counters["decisions"] = kAfs * kItems;
}
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond)->Iterations(3);

// (a') The AF check alone (20 items, each with its change), against the bare call of the
// same body, interleaved, medians.
void BM_CheckVsBare(benchmark::State& state) {
    if (!env().ok) return state.SkipWithError("no server");
    resetPending(*env().store);
    std::vector<qint64> check, bare;
    int a = 0;
    for (auto _ : state) {
        // Encoded before the timer starts, and the same bytes go to both methods, so the ratio
        // compares only the server round trips.
        const QByteArray b = checkBody(a);
        // Moves through the AFs in turn and wraps from 19 to 0; 400 iterations check each AF 20
        // times.
        a = (a + 1) % kAfs;
        QElapsedTimer t;
        t.start();
        const int s1 = post(QStringLiteral("VerificaIncons"), b);
        check.push_back(t.nsecsElapsed());
        t.restart();
        const int s2 = post(QStringLiteral("GetParamGeral"), b);
        bare.push_back(t.nsecsElapsed());
        // The bare call has to be refused with 400. Any other status would mean that the baseline
        // is not the refused call it is meant to be.
        if (s1 != 200 || s2 != 400) state.SkipWithError("unexpected status");
    }
    state.counters["check_us"] = af::bench::median(check) / 1000.0;
    state.counters["bare_us"] = af::bench::median(bare) / 1000.0;
    state.counters["ratio"] = af::bench::median(check) / af::bench::median(bare);
}
BENCHMARK(BM_CheckVsBare)->Unit(benchmark::kMicrosecond)->Iterations(400);

// (b) UpdItm against the bare authenticated call of the same body, interleaved.
void BM_UpdItmVsBare(benchmark::State& state) {
    if (!env().ok) return state.SkipWithError("no server");
    std::vector<qint64> upd, bare;
    resetPending(*env().store);
    QString log = newLog();
    int a = 0, i = 0;
    for (auto _ : state) {
        // Each UpdItm takes the next undecided item: i runs through an AF, then a moves on. After
        // 400 items everything is pending again under a new log number, which with 800 iterations
        // happens once.
        if (i == kItems) {
            i = 0;
            if (++a == kAfs) {
                state.PauseTiming();
                a = 0;
                resetPending(*env().store);
                log = newLog();
                state.ResumeTiming();
            }
        }
        // The body is built outside the timed stretch and shared by both calls.
        const QByteArray b = body(updArgs(a, i, log));
        QElapsedTimer t;
        t.start();
        const int s1 = post(QStringLiteral("UpdItm"), b);
        upd.push_back(t.nsecsElapsed());
        t.restart();
        // GetParamGeral takes no arguments: checked after the log-in and the decoding.
        const int s2 = post(QStringLiteral("GetParamGeral"), b);
        bare.push_back(t.nsecsElapsed());
        if (s1 != 200 || s2 != 400) state.SkipWithError("unexpected status");
        ++i;
    }
    // Both medians are in nanoseconds, so they divide directly; only the two counters are
    // converted to microseconds.
    const double ratio = af::bench::median(upd) / af::bench::median(bare);
    state.counters["updItm_us"] = af::bench::median(upd) / 1000.0;
    state.counters["bare_us"] = af::bench::median(bare) / 1000.0;
    state.counters["ratio"] = ratio;
    std::printf("UpdItm / bare authenticated call (medians): %.2f (goal <= 1.5)\n", ratio);
}
BENCHMARK(BM_UpdItmVsBare)->Unit(benchmark::kMicrosecond)->Iterations(800);

// (c) The run as the screen makes it. The demo AF 0000100007 is copied into 20 AFs of 20
// items each, every item asking for a new quantity.
struct ScreenEnv {
    // A second server with its own database file, apart from Env, so the screen's run and the
    // direct calls never touch each other's rows. The store again closes before the server goes.
    std::unique_ptr<af::test::AfServerProcess> server;
    std::unique_ptr<af::store::Store> store;
    QString token;
    QStringList afs;
    bool ok = false;
};

// Prefix 78 instead of 77, again ten characters. screenReset finds the copies by it and so leaves
// the source AF alone.
QString screenNrOf(int a) {
    return QStringLiteral("78%1").arg(a, 8, 10, QLatin1Char('0'));
}

void screenReset(af::store::Store& s) {
    // The new quantity is taken from the item's own, one less (10 becomes 9), because the copied
    // items keep whatever quantities the demo has. It therefore always differs from the programmed
    // one.
    s.exec(
        QStringLiteral("UPDATE ITEMAUTF SET QTNOVAPROGAF = QTPROGITMAF - 1, DSJUSTITMAF = 'x',"
                       " IDTIPOLANITM = 'M', DSINCONSITAF = NULL WHERE NRAUTOFORN LIKE '78%'"));
    // The AF header has to go back as well, since a run ends by closing each AF.
    s.exec(QStringLiteral("UPDATE AUTFORN SET IDSITUATUAAF = 'A' WHERE NRAUTOFORN LIKE '78%'"));
}

// Lets main find out whether the environment exists; asking screenEnv() itself would build it and
// start a server.
bool screenEnvMade = false;

ScreenEnv& screenEnv() {
    static ScreenEnv e = [] {
        screenEnvMade = true;
        ScreenEnv out;
        // Default options, unlike env(): this run needs the demo's AF to copy and the demo's
        // operator to log in with.
        out.server = std::make_unique<af::test::AfServerProcess>();
        if (!out.server->start()) {
            std::fprintf(stderr, "af-server: %s\n", qPrintable(out.server->error()));
            return out;
        }
        out.store = af::store::Store::openSqlite(out.server->sqliteFile());
        af::store::Store& s = *out.store;
        {
            af::store::Transaction tx(s);
            const QString src = QStringLiteral("0000100007");
            // Changed on the source before copying, so that all 20 copies inherit the values. The
            // supplier row below is shared by the copies and needs changing once.
            s.exec(QStringLiteral("UPDATE AUTFORN SET DTLIMENTAF = NULL, IDCONFFORN = 'N', "
                                  "IDAUDALTAF = 'N', IDATUSOLILAF = 'N', IDOBLIBAFMAN = 'N'"
                                  " WHERE NRAUTOFORN = ?"),
                   {src});
            s.exec(QStringLiteral(
                       "UPDATE FORNECEDOR SET VRMINIMOAF = 0, QTLOTEMIN = 0, CDPERIENTR = NULL,"
                       " CDFORNERELAC = NULL, IDGERAFDTENT = 'N' WHERE CDFORNECED ="
                       " (SELECT CDFORNECED FROM AUTFORN WHERE NRAUTOFORN = ?)"),
                   {src});
            for (int a = 0; a < kAfs; ++a) {
                const QString nr = screenNrOf(a);
                // Copying through a temporary table takes over all columns without naming them.
                // The number is changed there, before the insert, so the copy does not repeat the
                // source's number; the table is dropped so that the next round can create it
                // again.
                s.exec(QStringLiteral("CREATE TEMP TABLE BA AS SELECT * FROM AUTFORN WHERE "
                                      "NRAUTOFORN = ?"),
                       {src});
                s.exec(QStringLiteral("UPDATE BA SET NRAUTOFORN = ?"), {nr});
                s.exec(QStringLiteral("INSERT INTO AUTFORN SELECT * FROM BA"));
                s.exec(QStringLiteral("DROP TABLE BA"));
                // Ordering by product gives each copy the same 20 items. The source must have at
                // least that many, or the later check for 400 marks stops the benchmark.
                s.exec(QStringLiteral("CREATE TEMP TABLE BI AS SELECT * FROM ITEMAUTF WHERE "
                                      "NRAUTOFORN = ? ORDER BY CDPRODUTO LIMIT ?"),
                       {src, kItems});
                s.exec(QStringLiteral("UPDATE BI SET NRAUTOFORN = ?"), {nr});
                s.exec(QStringLiteral("INSERT INTO ITEMAUTF SELECT * FROM BI"));
                s.exec(QStringLiteral("DROP TABLE BI"));
                out.afs << nr;
            }
            tx.commit();
        }
        // Comes after the commit and works on the copies; it is also what gives their items the
        // pending change.
        screenReset(s);
        out.token = out.server->login(QStringLiteral("COMP01"),
                                      out.server->demoPassword(QStringLiteral("COMP01")),
                                      QStringLiteral("0001"));
        out.ok = !out.token.isEmpty();
        return out;
    }();
    return e;
}

// CPU time of this process, all its threads (the client's work, network included).
qint64 processCpuNs() {
    // Sums all threads, so with several busy at once it can exceed the wall time. The seconds are
    // widened to 64 bits before the multiplication, which would overflow 32 bits from 3 seconds
    // on.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Counts over the whole log so far, so a caller has to subtract an earlier count. Calls to other
// server modules are not included.
int loggedCalls(af::test::AfServerProcess& server) {
    return int(server.serverLog().count(QStringLiteral("call CMP07600.rdmAprova.")));
}

// The scripted host that also times its busy indicator: every server call of the run is
// made under one, so its time is the time the screen waits for the server.
class TimedFramework : public af::test::ScriptedFramework {
  public:
    void showBusy(QWidget* owner, int kind, const QString& text) override {
        // Only the outermost indicator starts the timer, so nested ones count once: an inner one
        // from 10 to 20 ms within an outer one of 50 ms gives 50, not 60.
        if (busyDepth() == 0) busy_.start();
        ScriptedFramework::showBusy(owner, kind, text);
    }
    void hideBusy() override {
        // The depth has to be read before the base class lowers it; the time is added after, so
        // hiding the outermost indicator is still part of the wait.
        const bool last = busyDepth() == 1;
        ScriptedFramework::hideBusy();
        if (last) busyNs += busy_.nsecsElapsed();
    }
    qint64 busyNs = 0;

  private:
    QElapsedTimer busy_;
};

void BM_ScreenRun(benchmark::State& state) {
    ScreenEnv& e = screenEnv();
    if (!e.ok) return state.SkipWithError("no demo server");
    // Declared before the form is created and alive until the function ends; the form is deleted
    // before that.
    TimedFramework fw;
    af::LoginData& l = fw.loginData();
    l.operador = QStringLiteral("COMP01");
    l.filiProc = QStringLiteral("0001");
    l.webUrl = e.server->host();
    l.webPort = e.server->port();
    l.token = e.token;
    fw.setSetting(QStringLiteral("database/file"), e.server->sqliteFile());
    fw.setNow(QDateTime::currentDateTime());
    // Numbers joined by underscores, with one at each end as well: _7800000000_7800000001_ and so
    // on.
    const QString list = QStringLiteral("_") + e.afs.join(u'_') + QStringLiteral("_");
    Cli_cmp07600::TfrmAprovaAF* form = nullptr;
    // The filter's request for the run's AFs, as the dialog sends it.
    fw.onModal(QStringLiteral("frmFiltroAprovacao"), [&form, list](QWidget&) {
        af::contract::AprovaAfCriteria criteria;
        criteria.productTo.clear();
        criteria.afNumbers = list;
        const QVariant r =
            form->netAprova.AppServer().call(QStringLiteral("GetAprovaAF"), criteria.args());
        const QVariant payload = Consiste::CheckResultServ(r, true, Consiste::rkPacket);
        // Cached items and marks belong to the former list of AFs, so they are emptied before the
        // new list goes in.
        form->vaCacheItens.clear();
        Cli_cmp07600::TfrmAprovaAF::recreateEmpty(form->cdsAuxItAprovaGeral);
        Cli_cmp07600::TfrmAprovaAF::recreateEmpty(form->cdsAuxItAprovaGeral1);
        form->cdsAprova.setData(af::packetOf(payload));
        // The confirmation is reported twice, by this flag and by the mrOk returned.
        Cli_cmp07601::boModalResult = true;
        return af::mrOk;
    });
    Initialize();
    double cpuShare = 0, wallMs = 0, cpuMs = 0, outsideMs = 0, calls = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        screenReset(*e.store);
        // On the first pass the form is null, which delete accepts. A new form for each run keeps
        // marks and cached items from carrying over.
        delete form;
        form = af::createForm<Cli_cmp07600::TfrmAprovaAF>();
        // Both the global pointer and form are set before the activation, since the filter handler
        // works through form.
        Cli_cmp07600::frmAprovaAF = form;
        form->activateForm();
        // Every item of every AF marked approved, as the double click on its mark does.
        int marked = 0;
        form->pgcPadrao->setCurrentWidget(form->tshProdutos);
        const int column = Consiste::IndiceCol(*form->dbgItemAF, QStringLiteral("IDMARCADO2"));
        for (const QString& nr : e.afs) {
            // Moving to the AF is what brings its items into cdsItAprovaGeral. A number that is
            // not found ends the marking, and the count below then reports it.
            if (!form->cdsAprova.Locate(QStringLiteral("NRAUTOFORN"), nr)) break;
            af::ClientDataSet& it = form->cdsItAprovaGeral;
            for (it.First(); !it.Eof(); it.Next()) {
                // The double-click handler takes no argument, so the column it is meant for has to
                // be selected first.
                form->dbgItemAF->setSelectedIndex(column);
                af::runAction([&] { form->dbgItemAFDblClick(); });
            }
        }
        // The table collects the marks of all AFs, not just the current one, so a complete marking
        // gives 20 x 20 = 400 rows.
        marked = form->cdsAuxItAprovaGeral.RecordCount();
        if (marked != kAfs * kItems) {
            state.SkipWithError("not every item was marked");
            break;
        }
        form->cdsAprova.First();
        // Both answers are scripted before the click, in the order of the questions;
        // verifyAllConsumed() later shows whether both were really asked.
        fw.expectAsk(QStringLiteral("Confirma aprovação/reprovação das alterações sobre as AF's."),
                     af::mrYes);
        fw.expectAsk(QStringLiteral("Deseja enviar e-mail para o gestor AF."), af::mrNo);
        const qint64 before =
            e.store->scalar(QStringLiteral("SELECT COUNT(*) FROM HISTITEMAF")).toLongLong();
        const int callsBefore = loggedCalls(*e.server);
        state.ResumeTiming();
        QElapsedTimer wall;
        wall.start();
        const qint64 cpu0 = processCpuNs();
        // Cleared just before the click, because opening the form and marking the items may have
        // added waiting time of their own.
        fw.busyNs = 0;
        const bool done = af::runAction([&] { form->sbtAprovarClick(); });
        const qint64 cpu = processCpuNs() - cpu0;
        const qint64 ns = wall.nsecsElapsed();
        state.PauseTiming();
        // A run counts only if the action completed, both questions came and 400 history rows were
        // added; otherwise its times are dropped.
        if (!done || !fw.verifyAllConsumed() ||
            e.store->scalar(QStringLiteral("SELECT COUNT(*) FROM HISTITEMAF")).toLongLong() -
                    before !=
                kAfs * kItems) {
            state.SkipWithError("the run did not decide every item");
            break;
        }
        wallMs += ns / 1e6;
        // What remains of the wall time after the waits under the busy indicator, in milliseconds.
        outsideMs += (ns - fw.busyNs) / 1e6;
        cpuMs += cpu / 1e6;
        calls += loggedCalls(*e.server) - callsBefore;
        ++runs;
        state.ResumeTiming();
    }
    // Also reached after a break, and has to come before Finalize() and the end of fw.
    delete form;
    form = nullptr;
    Finalize();
    // Without a completed run the divisions below would be by zero.
    if (runs == 0) return;
    // A ratio of sums, so longer runs weigh more: 300 ms of CPU over 6000 ms of runs is 5%.
    cpuShare = cpuMs / wallMs;
    state.counters["run_ms"] = wallMs / runs;
    state.counters["client_cpu_ms"] = cpuMs / runs;
    state.counters["client_share"] = cpuShare;
    state.counters["screen_share"] = outsideMs / wallMs;
    state.counters["calls_per_decision"] = calls / runs / (kAfs * kItems);
    std::printf(
        "screen run: %.0f ms, client CPU %.0f ms, client share %.1f%% (goal <= 10%%), "
        "screen outside its server calls %.1f%%, %.2f server calls per decision (reload "
        "included)\n",
        wallMs / runs, cpuMs / runs, 100 * cpuShare, 100 * outsideMs / wallMs,
        calls / runs / (kAfs * kItems));
}
BENCHMARK(BM_ScreenRun)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // The screen runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The servers are stopped here, while the QApplication still exists; left to the static
    // objects, that would happen only after main has destroyed it.
    env().server.reset();
    if (screenEnvMade) screenEnv().server.reset();
    return 0;
}
