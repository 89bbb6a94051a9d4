// The scale-out shape: two af-server instances started at once on one PostgreSQL database
// (migrations one after the other under an advisory lock) behind nginx, and a bounded load
// through the proxy while one instance is killed: every call either succeeds or fails
// cleanly, and no AF is left half-closed.
#include "tests/support/AfServerProcess.h"
#include "tests/support/RawHttp.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using af::test::AfServerProcess;
using af::test::RawConnection;
using af::test::rawPost;
using af::test::RawResponse;

namespace {

// Runs the whole scale-out shape from one test body. The fixture creates a throwaway database,
// launch() starts the servers without blocking, and waitListening() learns the port that each one
// chose. startNginx() writes those ports into its configuration, so it has to come after
// waitListening(). The test then prepares one item in each of eight AFs, lets client threads post
// through the proxy, kills the second server midway and compares the rows left in the database
// with the totals read before the load. TearDown() stops the processes before it drops the
// database they use.
QString env(const char* n) {
    return qEnvironmentVariable(n);
}

// Lets the kernel choose: the zeroed address asks for port 0, and getsockname() reads back the
// number that bind() assigned. Closing the socket gives the port up again, so the caller should
// use it soon.
quint16 freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A connection to the test cluster; `db` empty: the maintenance database.
QSqlDatabase pgConnection(const QString& name, const QString& db) {
    // Qt keeps connections by name in a global registry, and adding a name again replaces the
    // earlier connection. Every caller therefore passes its own name and removes it when finished.
    // The handle comes back configured but not opened.
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    d.setHostName(env("AF_PG_HOST"));
    d.setPort(env("AF_PG_PORT").toInt());
    d.setUserName(env("AF_PG_USER"));
    d.setPassword(env("AF_PG_PASSWORD"));
    d.setDatabaseName(db.isEmpty() ? QStringLiteral("postgres") : db);
    return d;
}

// Runs one statement outside the test's own database. PostgreSQL cannot drop the database a
// session is connected to, so both the CREATE and the DROP go through the maintenance database. A
// failed open and a failed statement both return false.
bool pgAdmin(const QString& sql) {
    const QString name = QUuid::createUuid().toString();
    bool ok = false;
    {
        // The inner block destroys the query and the handle before removeDatabase() runs; Qt warns
        // about a connection still in use, and breaks its queries, if either is alive at that
        // point.
        QSqlDatabase d = pgConnection(name, {});
        if (d.open()) {
            QSqlQuery q(d);
            ok = q.exec(sql);
            d.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// One started server. A port of 0 means that its listening line has not been read yet, which is
// what waitListening() loops on. The unique_ptr makes the struct movable but not copyable.
struct Instance {
    std::unique_ptr<QProcess> proc;
    quint16 port = 0;
    QStringList demo;
    QString log;
};

QByteArray json(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
// Builds a tagged argument for the JSON calls: text("S") gives {"k":"text","v":"S"}. The boolean
// argument in the load is written out by hand in the same form.
QJsonObject text(const QString& v) {
    return {{QStringLiteral("k"), QStringLiteral("text")}, {QStringLiteral("v"), v}};
}

class ScaleOut : public ::testing::Test {
  protected:
    // googletest runs TearDown() even after a skip or a failed assertion here. The skips come
    // before dbName_ is set, so an empty name tells TearDown() that there is no database to drop.
    void SetUp() override {
        if (!AfServerProcess::usesPostgres() || env("AF_PG_HOST").isEmpty())
            GTEST_SKIP() << "needs the PostgreSQL test cluster (AF_TEST_DB=pg, AF_PG_HOST)";
        if (QStandardPathsNginx().isEmpty()) GTEST_SKIP() << "nginx not installed";
        af::test::ensureApplication();
        // A random 32-bit number in hexadecimal keeps parallel runs apart; 43981 would give
        // af_scale_abcd. The name has to stay lower case: the SQL uses it unquoted, which
        // PostgreSQL folds to lower case, while the connection string takes it literally.
        dbName_ = QStringLiteral("af_scale_%1").arg(QRandomGenerator::system()->generate(), 0, 16);
        ASSERT_TRUE(pgAdmin(QStringLiteral("CREATE DATABASE %1").arg(dbName_)));
        // The password is left out of this string, which ends up on the server's command line;
        // launch() passes it in the PGPASSWORD environment variable instead.
        conninfo_ = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
                        .arg(env("AF_PG_HOST"), env("AF_PG_PORT"), dbName_, env("AF_PG_USER"));
    }
    void TearDown() override {
        for (Instance& i : servers_)
            if (i.proc && i.proc->state() != QProcess::NotRunning) {
                i.proc->kill();
                i.proc->waitForFinished(5000);
            }
        if (nginx_ && nginx_->state() != QProcess::NotRunning) {
            // nginx first gets SIGTERM and five seconds to stop, then SIGKILL. The second wait
            // collects the killed process and returns at once if nginx had already ended.
            nginx_->terminate();
            if (!nginx_->waitForFinished(5000)) nginx_->kill();
            nginx_->waitForFinished(5000);
        }
        if (!dbName_.isEmpty())
            pgAdmin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(dbName_));
    }

    static QString QStandardPathsNginx() {
        for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx"})
            if (QFile::exists(QString::fromLatin1(p))) return QString::fromLatin1(p);
        return {};
    }

    // Starts an instance without waiting for it.
    void launch(bool demo) {
        Instance i;
        i.proc = std::make_unique<QProcess>();
        QStringList args{QStringLiteral("--pg"),
                         conninfo_,
                         QStringLiteral("--port"),
                         QStringLiteral("0"),
                         QStringLiteral("--trusted-proxy"),
                         QStringLiteral("127.0.0.1")};
        if (demo) args << QStringLiteral("--demo");
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        if (!env("AF_PG_PASSWORD").isEmpty())
            e.insert(QStringLiteral("PGPASSWORD"), env("AF_PG_PASSWORD"));
        i.proc->setProcessEnvironment(e);
        // The file number is the size of servers_ before the push_back below, so the first launch
        // writes af-server-0.log and the second af-server-1.log. The test opens the logs by the
        // same index. It also leaves standard output as the one stream that waitListening() has to
        // read.
        i.proc->setStandardErrorFile(
            dir_.filePath(QStringLiteral("af-server-%1.log").arg(servers_.size())));
        i.proc->start(qEnvironmentVariable("AF_BUILD_DIR", QStringLiteral(AF_BUILD_DIR)) +
                          QStringLiteral("/bin/af-server"),
                      args);
        servers_.push_back(std::move(i));
    }

    // Waits for every instance's listening line.
    bool waitListening() {
        static const QRegularExpression re(QStringLiteral("^listening on [^:]+:(\\d+)"));
        // One deadline of 60 seconds covers all instances together, not 60 seconds for each.
        QDeadlineTimer deadline(60000);
        for (Instance& i : servers_) {
            while (i.port == 0 && !deadline.hasExpired()) {
                // canReadLine() is asked first because waitForReadyRead() reports only new data
                // and would sit out its 200 ms on a line already buffered. A process that has
                // exited ends the wait early instead of using up the deadline.
                if (!i.proc->canReadLine() && !i.proc->waitForReadyRead(200)) {
                    if (i.proc->state() == QProcess::NotRunning) return false;
                    continue;
                }
                // Drains every complete line of the batch. Reading stops once the port is known,
                // so the "demo " lines have to arrive before the listening line or in the same
                // batch with it.
                while (i.proc->canReadLine()) {
                    const QString line = QString::fromUtf8(i.proc->readLine()).trimmed();
                    if (line.startsWith(QStringLiteral("demo "))) i.demo << line;
                    const auto m = re.match(line);
                    if (m.hasMatch()) i.port = quint16(m.captured(1).toUInt());
                }
            }
            if (i.port == 0) return false;
        }
        return true;
    }

    bool startNginx(quint16 port) {
        const QString d = dir_.path();
        QString upstream;
        // With max_fails=1 and fail_timeout=60s, one failed attempt makes nginx leave that server
        // out for 60 seconds, so after the kill most calls go straight to the survivor.
        for (const Instance& i : servers_)
            upstream += QStringLiteral("    server 127.0.0.1:%1 max_fails=1 fail_timeout=60s;\n")
                            .arg(i.port);
        // "daemon off" and "master_process off" keep nginx a single foreground process that
        // QProcess can stop, and all its working paths lie in the temporary directory, so no
        // special rights are needed. proxy_next_upstream does not repeat a POST that was already
        // sent to a server, which is why calls in flight at the kill may come back as 502.
        const QString conf =
            QStringLiteral(
                "daemon off;\nmaster_process off;\nworker_processes 1;\nerror_log "
                "%1/error.log;\npid %1/nginx.pid;\n"
                "events { worker_connections 1024; }\n"
                "http {\n  access_log off;\n  client_body_temp_path %1/body;\n  proxy_temp_path "
                "%1/proxy;\n"
                "  fastcgi_temp_path %1/fcgi;\n  uwsgi_temp_path %1/uwsgi;\n  scgi_temp_path "
                "%1/scgi;\n"
                "  client_max_body_size 8m;\n  upstream af {\n%2  }\n"
                "  server {\n    listen 127.0.0.1:%3;\n    location / {\n      proxy_pass "
                "http://af;\n"
                "      proxy_http_version 1.1;\n      proxy_set_header Connection \"\";\n"
                "      proxy_set_header X-Forwarded-For $remote_addr;\n      proxy_next_upstream "
                "error timeout;\n"
                "    }\n  }\n}\n")
                .arg(d, upstream)
                .arg(port);
        QFile f(dir_.filePath(QStringLiteral("nginx.conf")));
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(conf.toUtf8());
        f.close();
        nginx_ = std::make_unique<QProcess>();
        nginx_->setProcessChannelMode(QProcess::MergedChannels);
        // -e sets the error log used before the configuration is read; without it nginx would
        // first try its built-in log path.
        nginx_->start(QStandardPathsNginx(),
                      {QStringLiteral("-p"), d, QStringLiteral("-e"),
                       d + QStringLiteral("/error.log"), QStringLiteral("-c"), f.fileName()});
        if (!nginx_->waitForStarted(10000)) return false;
        // A started process is not yet a listening one, so this polls until a connection is
        // accepted: up to 100 attempts with 50 ms between them.
        for (int i = 0; i < 100; ++i) {
            RawConnection c;
            if (c.open(port, 1000)) return true;
            QThread::msleep(50);
        }
        return false;
    }

    // Declared first so that it is destroyed last: the process objects below are gone before the
    // directory with their logs and configuration is removed.
    QTemporaryDir dir_;
    QString dbName_;
    QString conninfo_;
    std::vector<Instance> servers_;
    std::unique_ptr<QProcess> nginx_;
};

TEST_F(ScaleOut, TwoInstancesBehindNginxSurviveOneBeingKilledMidLoad) {
    // Both start at once on the empty database: one migrates, the other waits and finds
    // every migration recorded.
    launch(true);
    // Only the first instance gets --demo, so servers_[0] is where the demo password is looked
    // for, and servers_[1] is the one killed later.
    launch(false);
    ASSERT_TRUE(waitListening()) << "an instance did not start";
    const QString gerPassword = [&] {
        static const QRegularExpression re(QStringLiteral("^demo operador GER01 senha (\\S+)"));
        for (const QString& l : servers_[0].demo)
            if (const auto m = re.match(l); m.hasMatch()) return m.captured(1);
        return QString();
    }();
    ASSERT_FALSE(gerPassword.isEmpty());

    const QString adminName = QStringLiteral("scale-admin");
    // This connection stays open until the end and is used by the main thread only, as Qt requires
    // of a connection; the client threads speak nothing but HTTP.
    QSqlDatabase db = pgConnection(adminName, dbName_);
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM MIGRACAO")) && q.next());
    const int recorded = q.value(0).toInt();
    // One instance applied every migration, the other none.
    QStringList applied;
    for (size_t i = 0; i < servers_.size(); ++i) {
        QFile f(dir_.filePath(QStringLiteral("af-server-%1.log").arg(i)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        static const QRegularExpression re(QStringLiteral("migrations: (\\d+) applied"));
        const auto m = re.match(QString::fromUtf8(f.readAll()));
        ASSERT_TRUE(m.hasMatch());
        applied << m.captured(1);
    }
    // Either instance may have won the lock, so the counts are sorted before comparing. "0" sorts
    // ahead of any other count: with 7 recorded migrations the logs must give exactly "0" and "7",
    // and a split such as 3 and 4 fails.
    applied.sort();
    EXPECT_EQ(applied, (QStringList{QStringLiteral("0"), QString::number(recorded)}));
    EXPECT_GE(recorded, 5);

    // Eight AFs each get one item of quantity 0: closing such an AF cancels that item and
    // lowers the AF's total in one transaction.
    struct Af {
        QString dest, lanc, nr;
        double total;
    };
    std::vector<Af> afs;
    // At least three items per AF means that others remain after one is cancelled. The limit of 8
    // matches kClients, since each client uses its id as an index into afs.
    ASSERT_TRUE(q.exec(
        QStringLiteral("SELECT A.CDFILDEST, A.CDFILLANC, A.NRAUTOFORN, A.VRTOTALAF FROM AUTFORN A "
                       "WHERE A.IDSITUATUAAF = 'A'"
                       " AND (SELECT COUNT(*) FROM ITEMAUTF I WHERE I.CDFILDEST = A.CDFILDEST AND "
                       "I.CDFILLANC = A.CDFILLANC"
                       " AND I.NRAUTOFORN = A.NRAUTOFORN) >= 3 ORDER BY A.NRAUTOFORN LIMIT 8")));
    while (q.next())
        afs.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                       q.value(3).toDouble()});
    ASSERT_EQ(afs.size(), 8u);
    for (const Af& a : afs) {
        QSqlQuery u(db);
        // MIN(CDPRODUTO) picks one product per AF. The statement leaves VRTOTALAF alone, so the
        // stored total still counts the item: an AF of 200 with a zeroed item worth 50 keeps 200
        // while its items now add up to 150.
        u.prepare(
            QStringLiteral("UPDATE ITEMAUTF SET QTPROGITMAF = 0 WHERE (CDFILDEST, CDFILLANC, "
                           "NRAUTOFORN, CDPRODUTO) IN "
                           "(SELECT CDFILDEST, CDFILLANC, NRAUTOFORN, MIN(CDPRODUTO) FROM ITEMAUTF "
                           "WHERE CDFILDEST = ? AND CDFILLANC = ? "
                           "AND NRAUTOFORN = ? GROUP BY CDFILDEST, CDFILLANC, NRAUTOFORN)"));
        u.addBindValue(a.dest);
        u.addBindValue(a.lanc);
        u.addBindValue(a.nr);
        ASSERT_TRUE(u.exec()) << u.lastError().text().toStdString();
    }

    const quint16 proxy = freePort();
    ASSERT_TRUE(startNginx(proxy)) << "nginx did not start";

    // The load: 8 clients x 150 calls through the proxy (log-ins, reads, AF closings).
    constexpr int kClients = 8, kCalls = 150;
    std::atomic<int> done{0}, ok{0}, clean{0}, garbled{0}, closedAfs{0};
    std::mutex m;
    QStringList oddities;
    // Runs in eight threads at once. The token is each thread's own; the counters are atomic, and
    // oddities is touched only under the mutex.
    auto client = [&](int id) {
        QString token;
        // Replaces the token only on a successful log-in, so after a failed one the client carries
        // on with the token it had. The reply is returned to be counted like that of any other
        // call.
        auto login = [&] {
            RawConnection c(proxy, 15000);
            c.send(rawPost("/login",
                           json({{QStringLiteral("operador"), QStringLiteral("GER01")},
                                 {QStringLiteral("senha"), gerPassword},
                                 {QStringLiteral("filial"), QStringLiteral("0001")}}),
                           {"Content-Type: application/json"}));
            const RawResponse r = c.readResponse(15000);
            const QJsonObject o = QJsonDocument::fromJson(r.body).object();
            if (r.status == 200 && o.value(QStringLiteral("ok")).toBool())
                token = o.value(QStringLiteral("token")).toString();
            return r;
        };
        for (int i = 0; i < kCalls; ++i) {
            RawResponse r;
            // Call 0 of every ten logs in again, call 5 closes an AF and the others read. While
            // there is no token, every call becomes a log-in, whatever its kind.
            const int kind = i % 10;
            if (token.isEmpty() || kind == 0) {
                r = login();
            } else {
                QByteArray path = "/CMP07600.rdmAprova/GetParamGeral";
                QJsonArray args;
                if (kind == 5) {
                    // Each client keeps to its own AF and asks for its closing repeatedly, up to
                    // 15 times in 150 calls. closedAfs therefore counts successful answers, not
                    // distinct AFs.
                    const Af& a = afs[size_t(id)];
                    path = "/CMP07600.rdmAprova/VerificaIncons";
                    args = {text(a.dest),
                            text(a.lanc),
                            text(a.nr),
                            text(QStringLiteral("S")),
                            text(QString()),
                            text(QStringLiteral("S")),
                            text(QString()),
                            text(QString()),
                            QJsonObject{{QStringLiteral("k"), QStringLiteral("boolean")},
                                        {QStringLiteral("v"), false}}};
                }
                // A fresh connection per call, so a connection cut by the kill costs one call and
                // not the rest of the client's run.
                RawConnection c(proxy, 15000);
                c.send(rawPost(
                    path, json({{QStringLiteral("args"), args}}),
                    {"Content-Type: application/json", "Authorization: Bearer " + token.toUtf8()}));
                r = c.readResponse(15000);
                if (kind == 5 && r.status == 200 &&
                    QJsonDocument::fromJson(r.body).object().value(QStringLiteral("ok")).toBool())
                    ++closedAfs;
            }
            // A body that is not JSON parses to an empty object, so a cut-off reply with status
            // 200 has no "ok" and lands in garbled. A complete refusal with "ok" false still
            // counts as answered.
            const QJsonObject o = QJsonDocument::fromJson(r.body).object();
            if (r.status == 200 && o.contains(QStringLiteral("ok"))) {
                ++ok;
            } else if (r.status == 0 || r.status == 401 || r.status == 502 || r.status == 503 ||
                       r.status == 504) {
                // Lost with the killed instance (its session tokens stay valid on the other:
                // a 401 would be a fault, counted below).
                ++clean;
                // A 401 is counted in clean but also noted in oddities, and the check that
                // oddities is empty is what fails the test.
                if (r.status == 401) {
                    std::lock_guard<std::mutex> g(m);
                    oddities << QStringLiteral("401 after the kill: %1")
                                    .arg(QString::fromUtf8(r.body.left(120)));
                }
            } else {
                ++garbled;
                std::lock_guard<std::mutex> g(m);
                oddities << QStringLiteral("status %1: %2")
                                .arg(r.status)
                                .arg(QString::fromUtf8(r.body.left(120)));
            }
            ++done;
        }
    };
    // The threads hold references to locals of this test, so they must be joined before it
    // returns. No ASSERT may stand between here and the join: its early return would destroy
    // joinable threads and terminate the program.
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) threads.emplace_back(client, i);
    // One instance dies a third of the way through.
    QDeadlineTimer wait(60000);
    while (done.load() < kClients * kCalls / 3 && !wait.hasExpired()) QThread::msleep(5);
    ::kill(pid_t(servers_[1].proc->processId()), SIGKILL);
    // SIGKILL gives the server no chance to finish, and PostgreSQL rolls back whatever it had not
    // committed. With atKill at 400, more than 800 of the 1200 calls must be answered, which
    // allows at most 399 clean failures.
    const int atKill = done.load();
    for (std::thread& t : threads) t.join();

    std::printf(
        "calls %d, answered %d, failed cleanly %d, AF closings %d, calls done when killed %d\n",
        done.load(), ok.load(), clean.load(), closedAfs.load(), atKill);
    EXPECT_EQ(done.load(), kClients * kCalls);
    EXPECT_EQ(garbled.load(), 0) << oddities.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(oddities.isEmpty()) << oddities.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(ok.load(), kClients * kCalls - atKill) << "the surviving instance served the rest";
    EXPECT_GT(closedAfs.load(), 0);

    // Nothing half-written: an AF is either closed (its zero item cancelled and its total
    // without that item) or untouched.
    for (const Af& a : afs) {
        SCOPED_TRACE(a.nr.toStdString());
        QSqlQuery c(db);
        // The sum needs no filter on cancelled items, because the item to be cancelled has
        // quantity 0 and adds nothing.
        c.prepare(QStringLiteral(
            "SELECT A.VRTOTALAF,"
            " (SELECT SUM(I.QTPROGITMAF * I.VRPREUNIAF) FROM ITEMAUTF I WHERE I.CDFILDEST = "
            "A.CDFILDEST"
            "  AND I.CDFILLANC = A.CDFILLANC AND I.NRAUTOFORN = A.NRAUTOFORN),"
            " (SELECT COUNT(*) FROM ITEMAUTF I WHERE I.CDFILDEST = A.CDFILDEST AND I.CDFILLANC = "
            "A.CDFILLANC"
            "  AND I.NRAUTOFORN = A.NRAUTOFORN AND I.IDCANCITEM = 'S')"
            " FROM AUTFORN A WHERE A.CDFILDEST = ? AND A.CDFILLANC = ? AND A.NRAUTOFORN = ?"));
        c.addBindValue(a.dest);
        c.addBindValue(a.lanc);
        c.addBindValue(a.nr);
        ASSERT_TRUE(c.exec() && c.next()) << c.lastError().text().toStdString();
        const double total = c.value(0).toDouble(), live = c.value(1).toDouble();
        const int cancelled = c.value(2).toInt();
        // In the example of 200 with a zeroed item of 50, closed means one cancelled item and a
        // total of 150, and untouched means none and still 200. One cancelled item with a total of
        // 200, or none with 150, is a half-closed AF and fails both. The 0.005 margin absorbs
        // floating-point rounding.
        const bool closed = cancelled == 1 && qAbs(total - live) < 0.005;
        const bool untouched = cancelled == 0 && qAbs(total - a.total) < 0.005;
        EXPECT_TRUE(closed || untouched) << "total " << total << " live " << live << " before "
                                         << a.total << " cancelled " << cancelled;
    }
    // The query and then the handle are replaced by empty ones, since removeDatabase() needs every
    // user of the connection gone.
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(adminName);
}

}  // namespace
