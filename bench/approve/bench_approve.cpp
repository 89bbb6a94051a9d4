// The approval run's server side on a real af-server (SQLite file) with 20 AFs x 20 items,
// every item with a pending change:
//   (a) the calls of a whole run as the screen makes them (SetProximoLog, per approved item
//       the AF check and UpdItm, per AF the closing), with the calls per decision;
//   (b) UpdItm against a bare authenticated call of the same size (the same 23 arguments to
//       a method whose signature refuses them: log-in check, body decoding, no database
//       work), interleaved, medians; the ratio is printed (goal <= 1.5).
#include "platform/packet/DataPacket.h"
#include "platform/packet/Variant.h"
#include "server/methods/Auth.h"
#include "server/store/Store.h"
#include "tests/support/AfServerProcess.h"

#include "bench/Median.h"

#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kAfs = 20;
constexpr int kItems = 20;

struct Env {
    std::unique_ptr<af::test::AfServerProcess> server;
    std::unique_ptr<af::store::Store> store;
    QString token;
    bool ok = false;
};

QString nrOf(int a) {
    return QStringLiteral("77%1").arg(a, 8, 10, QLatin1Char('0'));
}
QString prodOf(int i) {
    return QString::number(30000 + i);
}
QDateTime dayOf(int i) {
    return QDateTime(QDate(2027, 3, 1).addDays(i), QTime(0, 0));
}

void fill(af::store::Store& s) {
    af::store::Transaction tx(s);
    s.exec(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Matriz')"));
    s.exec(
        QStringLiteral("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, CDFILIAL) VALUES ('COMP01', "
                       "'Ana', '0001')"));
    s.exec(
        QStringLiteral("INSERT INTO OPERFILIAL (CDOPERADOR, CDFILIAL) VALUES ('COMP01', '0001')"));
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
    s.exec(QStringLiteral(
        "UPDATE ITEMAUTF SET QTNOVAPROGAF = 8, DSJUSTITMAF = 'x' WHERE NRAUTOFORN LIKE '77%'"));
}

Env& env() {
    static Env e = [] {
        Env out;
        af::test::AfServerProcess::Options o;
        o.demo = false;
        out.server = std::make_unique<af::test::AfServerProcess>(o);
        if (!out.server->start() || !out.server->sqliteFile().size()) {
            std::fprintf(stderr, "af-server: %s\n", qPrintable(out.server->error()));
            return out;
        }
        af::server::initCrypto();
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

QString newLog() {
    const af::test::HttpReply r =
        env().server->post(QStringLiteral("/CMP07600.rdmAprova/SetProximoLog"), body({}),
                           "application/cbor", env().token);
    return af::decodeVariant(QCborValue::fromCbor(r.body).toMap().value(QStringLiteral("payload")))
        .toString();
}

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

// (a) A whole run over the 400 decisions, as the screen sends it.
void BM_WholeRun(benchmark::State& state) {
    if (!env().ok) return state.SkipWithError("no server");
    int calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPending(*env().store);
        const qint64 before =
            env().store->scalar(QStringLiteral("SELECT COUNT(*) FROM HISTITEMAF")).toLongLong();
        state.ResumeTiming();
        calls = 1;
        const QString log = newLog();
        for (int a = 0; a < kAfs; ++a) {
            for (int i = 0; i < kItems; ++i) {
                // The AF check of the approved item (its delta is empty here: the change is
                // stored).
                af::DataPacket delta;
                for (const char* f :
                     {"CDFILDEST", "CDFILLANC", "NRAUTOFORN", "CDPRODUTO", "CDMARCA"})
                    delta.addField(QString::fromLatin1(f), af::FieldType::Text, 10);
                delta.addField(QStringLiteral("DTPROGITMAF"), af::FieldType::DateTime);
                delta.addField(QStringLiteral("DTNOVAENTRAF"), af::FieldType::DateTime);
                delta.addField(QStringLiteral("QTNOVAPROGAF"), af::FieldType::Float);
                const int check =
                    post(QStringLiteral("VerificaIncons"),
                         body({QStringLiteral("0001"), QStringLiteral("0001"), nrOf(a),
                               QStringLiteral("COMP01"), QStringLiteral("0001"),
                               QStringLiteral("N"), af::packetVariant(std::move(delta)),
                               QVariant::fromValue(af::TextRef{QString()}), false}));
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

// (b) UpdItm against the bare authenticated call of the same body, interleaved.
void BM_UpdItmVsBare(benchmark::State& state) {
    if (!env().ok) return state.SkipWithError("no server");
    std::vector<qint64> upd, bare;
    resetPending(*env().store);
    QString log = newLog();
    int a = 0, i = 0;
    for (auto _ : state) {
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
    const double ratio = af::bench::median(upd) / af::bench::median(bare);
    state.counters["updItm_us"] = af::bench::median(upd) / 1000.0;
    state.counters["bare_us"] = af::bench::median(bare) / 1000.0;
    state.counters["ratio"] = ratio;
    std::printf("UpdItm / bare authenticated call (medians): %.2f (goal <= 1.5)\n", ratio);
}
BENCHMARK(BM_UpdItmVsBare)->Unit(benchmark::kMicrosecond)->Iterations(800);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    env().server.reset();
    return 0;
}
