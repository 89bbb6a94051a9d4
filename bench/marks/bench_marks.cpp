// Select-all by the AF grid's title over 500 AFs never visited, 20 items each, against a
// local af-server on its own database (the demo data with its AFs replaced by 500 copies of
// one AF, every item with a pending change).
//
// Reported per run: the server calls per AF (goal: exactly one GetItAprovaGeral and one
// GetGrupProd for each AF not visited before) and the client's own share of the time (goal:
// at most 10%). The server's share is measured in the same process right after each run by
// sending the very calls the run made (same methods, same arguments, same connection) and
// timing them; the client's own time is the run's time minus that.

#include "approval/Cli_cmp07600.h"
#include "filter/Cli_cmp07601.h"
#include "platform/framework/Action.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/ModuleContract.h"
#include "platform/net/NetConnection.h"
#include "tests/support/AfServerProcess.h"
#include "tests/support/FilterConfirm.h"
#include "tests/support/ScriptedFramework.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kAFs = 500;
constexpr int kItems = 20;
const QString kAprova = QStringLiteral("CMP07600.rdmAprova");

struct Env {
    QTemporaryDir dir;
    QString dbFile;
    std::unique_ptr<af::test::AfServerProcess> server;
    std::unique_ptr<af::test::ScriptedFramework> fw;
    Cli_cmp07600::TfrmAprovaAF* screen = nullptr;
    QString error;
};

Env& env() {
    static Env e;
    return e;
}

bool exec(QSqlDatabase& db, const QString& sql, const QVariantList& params = {}) {
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& p : params) q.addBindValue(p);
    if (q.exec()) return true;
    env().error = q.lastError().text() + QStringLiteral(" in ") + sql;
    return false;
}

// 500 copies of one demo AF of 20 items; every other AF goes.
bool makeDatabase() {
    Env& e = env();
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-make"));
    db.setDatabaseName(e.dbFile);
    if (!db.open()) {
        e.error = db.lastError().text();
        return false;
    }
    bool ok = true;
    {
        // The block ends before the connection is closed and removed; a QSqlQuery still alive at
        // that point would keep the connection in use.
        QSqlQuery t(db);
        t.exec(QStringLiteral("SELECT CDFILDEST, CDFILLANC, NRAUTOFORN FROM ITEMAUTF GROUP BY 1, "
                              "2, 3 HAVING COUNT(*) >= %1 "
                              "ORDER BY 3 LIMIT 1")
                   .arg(kItems));
        if (!t.next()) {
            e.error = QStringLiteral("no demo AF with %1 items").arg(kItems);
            return false;
        }
        const QString dest = t.value(0).toString(), lanc = t.value(1).toString(),
                      nr = t.value(2).toString();
        t.finish();
        const auto columns = [&](const QString& table) {
            QStringList cols;
            QSqlQuery c(db);
            c.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
            while (c.next()) cols << c.value(1).toString();
            return cols;
        };
        const QStringList afCols = columns(QStringLiteral("AUTFORN"));
        const QStringList itCols = columns(QStringLiteral("ITEMAUTF"));
        // Turns the column list into the SELECT list of the copy, position by position: CDFILDEST,
        // NRAUTOFORN becomes CDFILDEST, ?. The list is taken by value, so afCols and itCols keep
        // the real names for the INSERT side.
        const auto select = [](QStringList cols) {
            for (QString& c : cols)
                if (c == QLatin1String("NRAUTOFORN"))
                    c = QStringLiteral("?");
                else if (c == QLatin1String("IDTIPOLANCAF"))
                    c = QStringLiteral("'A'");
            return cols.join(QStringLiteral(", "));
        };
        // One transaction around the 1,000 inserts; without it SQLite would commit each statement
        // on its own. After a failure commit() is not reached, and closing the connection drops
        // the partial copy.
        ok = ok && db.transaction();
        for (int i = 0; ok && i < kAFs; ++i) {
            // Ten digits with leading zeros: i = 0 gives 0000900001 and i = 499 gives 0000900500.
            // The equal width makes the string comparison in the DELETEs below agree with the
            // numeric order.
            const QString copy = QStringLiteral("%1").arg(900001 + i, 10, 10, QLatin1Char('0'));
            // The copy's number is bound first because its ? stands in the SELECT list, ahead of
            // the three in the WHERE clause. The sorted LIMIT cuts a longer source AF down to
            // exactly kItems items.
            ok = exec(db,
                      QStringLiteral("INSERT INTO AUTFORN (%1) SELECT %2 FROM AUTFORN WHERE "
                                     "CDFILDEST = ? AND CDFILLANC = ? AND NRAUTOFORN = ?")
                          .arg(afCols.join(QStringLiteral(", ")), select(afCols)),
                      {copy, dest, lanc, nr}) &&
                 exec(db,
                      QStringLiteral("INSERT INTO ITEMAUTF (%1) SELECT %2 FROM ITEMAUTF WHERE "
                                     "CDFILDEST = ? AND CDFILLANC = ? AND NRAUTOFORN = ? "
                                     "ORDER BY DTPROGITMAF, CDPRODUTO, CDMARCA LIMIT %3")
                          .arg(itCols.join(QStringLiteral(", ")), select(itCols))
                          .arg(kItems),
                      {copy, dest, lanc, nr});
        }
        // Runs after the copying, since the source AF may be among the rows deleted. The UPDATE
        // touches just the items where QTNOVAPROGAF and DTNOVAENTRAF are both null: a QTPROGITMAF
        // of 50 gives a QTNOVAPROGAF of 60.
        ok = ok &&
             exec(db, QStringLiteral("DELETE FROM ITEMAUTF WHERE NRAUTOFORN < '0000900001'")) &&
             exec(db, QStringLiteral("DELETE FROM AUTFORN WHERE NRAUTOFORN < '0000900001'")) &&
             exec(db,
                  QStringLiteral(
                      "UPDATE ITEMAUTF SET QTNOVAPROGAF = QTPROGITMAF + 10, DSJUSTITMAF = 'Ajuste'"
                      " WHERE QTNOVAPROGAF IS NULL AND DTNOVAENTRAF IS NULL"));
        ok = ok && db.commit();
    }
    db.close();
    // removeDatabase() wants the last handle gone, and db refers to the connection until it is
    // overwritten.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-make"));
    return ok;
}

// The steps build on one another: a first server run creates the database, makeDatabase() rewrites
// it, a second run serves it, the log-in fills the framework's login data, and only then is the
// form created. A failing step leaves its reason in env().error.
bool setUp() {
    Env& e = env();
    if (!e.dir.isValid()) {
        e.error = QStringLiteral("no temporary directory");
        return false;
    }
    e.dbFile = e.dir.filePath(QStringLiteral("bench-marks.sqlite"));
    af::test::AfServerProcess::Options o;
    o.extraArgs = {QStringLiteral("--db"), e.dbFile};  // the last --db counts: our file
    {
        // First run: schema, demo data and its operators' passwords next to the file.
        af::test::AfServerProcess first(o);
        if (!first.start()) {
            e.error = first.error();
            return false;
        }
        // Stopped before makeDatabase() opens the file, so the rewrite does not compete with a
        // running server.
        first.stop();
    }
    if (!makeDatabase()) return false;
    e.server = std::make_unique<af::test::AfServerProcess>(o);
    if (!e.server->start()) {
        e.error = e.server->error();
        return false;
    }
    // Accepts only an operator whose rights read exactly APAF,GEAF; the groups are operator,
    // password and branch.
    static const QRegularExpression re(
        QStringLiteral("^demo operador (\\S+) senha (\\S+) direitos APAF,GEAF filial (\\S+) nome"));
    e.fw = std::make_unique<af::test::ScriptedFramework>();
    // Only the first matching line is tried. The password serves for the log-in alone; what the
    // screen gets is the token.
    for (const QString& line : e.server->demoLines()) {
        const auto m = re.match(line);
        if (!m.hasMatch()) continue;
        af::LoginData& l = e.fw->loginData();
        l.operador = m.captured(1);
        l.filiProc = m.captured(3);
        l.webUrl = e.server->host();
        l.webPort = e.server->port();
        l.token = e.server->login(l.operador, m.captured(2), l.filiProc);
        break;
    }
    if (e.fw->loginData().token.isEmpty()) {
        e.error = QStringLiteral("no manager could log in");
        return false;
    }
    e.fw->setSetting(QStringLiteral("database/file"), e.dbFile);
    e.fw->setNow(QDateTime::currentDateTime());
    af::test::confirmFilterForAllBranches(*e.fw);
    Initialize();
    e.screen = af::createForm<Cli_cmp07600::TfrmAprovaAF>();
    Cli_cmp07600::frmAprovaAF = e.screen;
    Cli_cmp07600::boStCriado = true;
    e.screen->resize(1200, 700);
    e.screen->show();
    e.screen->activateForm();
    // The per-AF counters divide by kAFs, so a list of any other length would falsify them.
    if (e.screen->cdsAprova.RecordCount() != kAFs) {
        e.error = QStringLiteral("the AF list holds %1 AFs").arg(e.screen->cdsAprova.RecordCount());
        return false;
    }
    return true;
}

// Looks for text such as "call CMP07600.rdmAprova.GetGrupProd" followed by a blank; the blank
// keeps out methods whose names merely begin the same way.
int count(const QString& log, const QString& method) {
    return int(log.count(QStringLiteral("call ") + kAprova + QLatin1Char('.') + method +
                         QLatin1Char(' ')));
}

// Every AF unvisited again: no marks, no cache, the list on its first AF (loaded there).
void forget(Cli_cmp07600::TfrmAprovaAF& s) {
    Cli_cmp07600::TfrmAprovaAF::recreateEmpty(s.cdsAuxItAprovaGeral);
    Cli_cmp07600::TfrmAprovaAF::recreateEmpty(s.cdsAuxItAprovaGeral1);
    {
        af::ControlsGuard frozen(s.cdsAprova);
        // Both scroll handlers are taken off, so walking the 500 records does not run them. They
        // come back only after First(), so that move does not run them either; the benchmark calls
        // cdsAprovaAfterScroll() itself afterwards.
        const auto before = std::exchange(s.cdsAprova.BeforeScroll, nullptr);
        const auto after = std::exchange(s.cdsAprova.AfterScroll, nullptr);
        for (s.cdsAprova.First(); !s.cdsAprova.Eof(); s.cdsAprova.Next()) {
            s.cdsAprova.Edit();
            s.cdsAprova.FieldByName(u"IDMARCADO").setAsString(QStringLiteral("N"));
            s.cdsAprova.Post();
        }
        s.cdsAprova.First();
        s.cdsAprova.AfterScroll = after;
        s.cdsAprova.BeforeScroll = before;
    }
    s.vaCacheItens.clear();
    // A module global, not a member of the form, so it needs its own reset between runs.
    Cli_cmp07600::boTodos = false;
}

// The calls the select-all made, sent again on the screen's own connection.
qint64 replayServerCalls(Cli_cmp07600::TfrmAprovaAF& s, int firstSkipped) {
    QList<std::array<QString, 4>> afs;
    {
        af::ControlsGuard frozen(s.cdsAprova);
        // The keys are gathered before the timer starts, so that reading the list is not charged
        // to the server. The handlers are off here too, as a scroll could otherwise send calls of
        // its own.
        const auto after = std::exchange(s.cdsAprova.AfterScroll, nullptr);
        const auto before = std::exchange(s.cdsAprova.BeforeScroll, nullptr);
        for (s.cdsAprova.First(); !s.cdsAprova.Eof(); s.cdsAprova.Next())
            afs.push_back({s.cdsAprova.FieldByName(u"CDFILDEST").AsString(),
                           s.cdsAprova.FieldByName(u"CDFILLANC").AsString(),
                           s.cdsAprova.FieldByName(u"NRAUTOFORN").AsString(),
                           s.cdsAprova.FieldByName(u"CDFORNECED").AsString()});
        s.cdsAprova.Last();
        s.cdsAprova.AfterScroll = after;
        s.cdsAprova.BeforeScroll = before;
    }
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < afs.size(); ++i) {
        const auto& a = afs.at(i);
        QString d = a[0], l = a[1], n = a[2], central = s.stCentCmp;
        // With firstSkipped = 1 the AF at index 0 gets no GetItAprovaGeral, its items having been
        // loaded before the run was timed. That makes 499 of these calls and 500 of GetGrupProd,
        // 999 in all.
        if (i >= firstSkipped)
            Consiste::CheckResultServ(
                s.netAprova.AppServer().call(QStringLiteral("GetItAprovaGeral"),
                                             {af::ByRef(d), af::ByRef(l), af::ByRef(n)}),
                true, 0);
        // The check of the result lies inside the timed stretch, so its cost counts towards the
        // server's share.
        Consiste::CheckResultServ(
            s.netAprova.AppServer().call(QStringLiteral("GetGrupProd"),
                                         {af::ByRef(central), a[0], a[2], a[3]}),
            true, 0);
    }
    return t.nsecsElapsed();
}

void BM_SelectAllByTitle(benchmark::State& state) {
    Env& e = env();
    if (!e.screen) {
        state.SkipWithError(e.error.toStdString().c_str());
        return;
    }
    Cli_cmp07600::TfrmAprovaAF& s = *e.screen;
    const int markCol = Consiste::IndiceCol(*s.dbgPadrao, QStringLiteral("IDMARCADO"));
    double clientNs = 0, totalNs = 0, itCalls = 0, grupCalls = 0, runs = 0;
    bool allMarked = true;
    for (auto _ : state) {
        state.PauseTiming();
        forget(s);
        // The list's first AF is loaded as it is shown (its items fetched then).
        s.cdsAprovaAfterScroll();
        const QString logBefore = e.server->serverLog();
        state.ResumeTiming();

        QElapsedTimer t;
        t.start();
        af::runAction([&] { s.dbgPadraoTitleClick(s.dbgPadrao->Columns(markCol)); });
        const qint64 run = t.nsecsElapsed();

        state.PauseTiming();
        // Read before the replay, which sends the same methods and would otherwise be counted as
        // well.
        const QString log = e.server->serverLog().mid(logBefore.size());
        itCalls += count(log, QStringLiteral("GetItAprovaGeral"));
        grupCalls += count(log, QStringLiteral("GetGrupProd"));
        // All 500 x 20 = 10,000 items must be in the dataset and the list must stand on AF 500.
        // Tested before the replay, which itself moves the list to its last record.
        allMarked = allMarked && s.cdsAuxItAprovaGeral.RecordCount() == kAFs * kItems &&
                    s.cdsAprova.RecNo() == kAFs;
        const qint64 server = replayServerCalls(s, 1);
        totalNs += double(run);
        // A run of 1,000 ms whose calls take 950 ms in the replay leaves 50 ms to the client, a
        // share of 5%.
        clientNs += double(run - server);
        runs += 1;
        state.ResumeTiming();
    }
    if (!allMarked) state.SkipWithError("the select-all did not mark every item of every AF");
    state.counters["AFs"] = kAFs;
    // The first AF was visited beforehand, hence kAFs - 1: with one call per AF, three runs make
    // 1,497 calls, and 1,497 / 3 / 499 = 1.
    state.counters["GetItAprovaGeral_per_unvisited_AF"] = itCalls / runs / (kAFs - 1);
    state.counters["GetGrupProd_per_AF"] = grupCalls / runs / kAFs;
    state.counters["client_share_pct"] = 100.0 * clientNs / totalNs;
    state.counters["run_ms"] = totalNs / runs / 1e6;
    state.counters["client_ms"] = clientNs / runs / 1e6;
}
// Real time, because the run waits for a server in another process and CPU time would leave that
// wait out.
BENCHMARK(BM_SelectAllByTitle)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A failed set-up does not end the program: the benchmark still starts and, if there is no
    // screen, reports the error as its reason for skipping.
    if (!setUp()) std::fprintf(stderr, "bench_marks: %s\n", qPrintable(env().error));
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    // The screen is set right after Initialize(), so Finalize() is called only when that has run.
    // This and the server's stop come before the QApplication is destroyed.
    if (env().screen) Finalize();
    if (env().server) env().server->stop();
    return 0;
}
