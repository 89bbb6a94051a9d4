// af-server against hostile peers on loopback: malformed and smuggling-shaped requests,
// unfinished bodies, idle and flooding connections, password guessing, forged log lines,
// calls outside the caller's scope, the client's view of the secrets, and the server's
// start-up refusals. Every loop is bounded in count and every wait in time.
#include "platform/packet/DataPacket.h"
#include "platform/packet/IsoDateTime.h"
#include "platform/packet/Variant.h"
#include "platform/sql/ClientDatabase.h"
#include "tests/support/AfServerProcess.h"
#include "tests/support/RawHttp.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <memory>
#include <vector>

using af::test::AfServerProcess;
using af::test::HttpReply;
using af::test::RawConnection;
using af::test::rawPost;
using af::test::RawResponse;

namespace {

const QString kAprova = QStringLiteral("/CMP07600.rdmAprova/");
const QString kLoginInvalid = QStringLiteral("Operador ou senha inválidos.");
const QString kSessionInvalid = QStringLiteral("Sessão inválida ou expirada. Entre novamente.");

QJsonObject jsonOf(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object();
}
QByteArray jsonArgs(const QJsonArray& args) {
    return QJsonDocument(QJsonObject{{QStringLiteral("args"), args}})
        .toJson(QJsonDocument::Compact);
}
QJsonObject text(const QString& v) {
    return {{QStringLiteral("k"), QStringLiteral("text")}, {QStringLiteral("v"), v}};
}
QByteArray loginBody(const QString& op, const QString& pw, const QString& fi) {
    return QJsonDocument(QJsonObject{{QStringLiteral("operador"), op},
                                     {QStringLiteral("senha"), pw},
                                     {QStringLiteral("filial"), fi}})
        .toJson(QJsonDocument::Compact);
}
QByteArray bearer(const QString& token) {
    return "Authorization: Bearer " + token.toUtf8();
}

std::unique_ptr<AfServerProcess> startServer(const QStringList& extra = {}, bool echo = false) {
    AfServerProcess::Options o;
    o.extraArgs = extra;
    o.echo = echo;
    auto s = std::make_unique<AfServerProcess>(o);
    if (!s->start()) ADD_FAILURE() << s->error().toStdString();
    return s;
}

// A normal call on a fresh raw connection.
RawResponse getParamGeral(quint16 port, const QString& token) {
    RawConnection c(port);
    c.send(rawPost((kAprova + QStringLiteral("GetParamGeral")).toUtf8(), jsonArgs({}),
                   {"Content-Type: application/json", bearer(token)}));
    return c.readResponse(10000);
}

class HostileTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!AfServerProcess::skipReason().isEmpty()) return;
        server_ = startServer().release();
        if (server_->running())
            token_ = server_->login(QStringLiteral("COMP01"),
                                    server_->demoPassword(QStringLiteral("COMP01")),
                                    QStringLiteral("0001"));
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        AF_SKIP_WITHOUT_SERVER_DB();
        ASSERT_TRUE(server_ && server_->running());
        ASSERT_FALSE(token_.isEmpty());
    }
    static quint16 port() { return server_->port(); }
    static void expectStillServing() {
        const RawResponse r = getParamGeral(port(), token_);
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
    }
    static AfServerProcess* server_;
    static QString token_;
};
AfServerProcess* HostileTest::server_ = nullptr;
QString HostileTest::token_;

// --- strict HTTP ------------------------------------------------------------------------

TEST_F(HostileTest, AmbiguousLengthsGetOne400AndTheConnectionClosed) {
    // Each would let a second request hide in the body (two replies to one request).
    const QByteArray inner = rawPost("/ping", "{}", {"Content-Type: application/json"});
    struct Case {
        const char* name;
        QList<QByteArray> head;
    };
    const Case cases[] = {
        {"letters", {"Content-Length: abc"}},
        {"negative", {"Content-Length: -1"}},
        {"hex with a blank", {"Content-Length:  0x10"}},
        {"list of two", {"Content-Length: 10, 20"}},
        {"list of the same twice", {"Content-Length: 5, 5"}},
        {"plus sign", {"Content-Length: +5"}},
        {"two different fields", {"Content-Length: 5", "Content-Length: 6"}},
        {"two equal fields", {"Content-Length: 2", "Content-Length: 2"}},
        {"coding other than chunked", {"Transfer-Encoding: gzip"}},
        {"chunked not last", {"Transfer-Encoding: chunked, gzip"}},
        {"chunked and a length", {"Transfer-Encoding: chunked", "Content-Length: 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection conn(port());
        QList<QByteArray> head = c.head;
        head << "Content-Type: application/json";
        ASSERT_TRUE(conn.send(rawPost(kAprova.toUtf8() + "GetParamGeral", inner, head, false)));
        bool closed = false;
        const QByteArray got = conn.readUntilClose(5000, &closed);
        EXPECT_TRUE(closed);
        EXPECT_EQ(af::test::countResponses(got), 1) << got.toStdString();
        EXPECT_TRUE(got.startsWith("HTTP/1.1 400")) << got.left(200).toStdString();
    }
    expectStillServing();
}

TEST_F(HostileTest, AHeadPastTheLimitIs431AndClosed) {
    RawConnection conn(port());
    ASSERT_TRUE(conn.send(rawPost(
        "/ping", "{}", {"Content-Type: application/json", "X-Filler: " + QByteArray(40000, 'a')})));
    bool closed = false;
    const QByteArray got = conn.readUntilClose(5000, &closed);
    EXPECT_TRUE(got.startsWith("HTTP/1.1 431")) << got.left(100).toStdString();
    EXPECT_TRUE(closed);
    expectStillServing();
}

TEST_F(HostileTest, KeptAliveConnectionsServeRequestsInOrderAndAChunkedBodyIsRead) {
    RawConnection conn(port());
    const QByteArray call = rawPost(kAprova.toUtf8() + "GetParamGeral", jsonArgs({}),
                                    {"Content-Type: application/json", bearer(token_)});
    QByteArray chunked =
        "POST /CMP07600.rdmAprova/GetParamGeral HTTP/1.1\r\nHost: x\r\nContent-Type: "
        "application/json\r\n" +
        bearer(token_) + "\r\nTransfer-Encoding: chunked\r\n\r\n";
    const QByteArray body = jsonArgs({});
    chunked += QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
    ASSERT_TRUE(conn.send(call + chunked + call));
    for (int i = 0; i < 3; ++i) {
        const RawResponse r = conn.readResponse(5000);
        EXPECT_EQ(r.status, 200) << i;
        EXPECT_TRUE(jsonOf(r.body).value(QStringLiteral("ok")).toBool()) << i;
    }
}

TEST_F(HostileTest, TrailingBytesAfterACborBodyAreRefused) {
    QCborMap m;
    m.insert(QStringLiteral("args"), QCborArray());
    const QByteArray one = QCborValue(m).toCbor();
    struct Case {
        const char* name;
        QByteArray body;
        int status;
    };
    const Case cases[] = {
        {"exact", one, 200},
        {"one stray byte", one + QByteArray(1, '\x00'), 400},
        {"a second map", one + one, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply r = server_->post(kAprova + QStringLiteral("GetParamGeral"), c.body,
                                          "application/cbor", token_);
        EXPECT_EQ(r.status, c.status);
    }
}

TEST_F(HostileTest, EchoIsNotServedWithoutTheTestOptionAndPingReflectsNothing) {
    const HttpReply echo = server_->post(QStringLiteral("/echo"), "<script>", "text/html");
    EXPECT_EQ(echo.status, 404);
    EXPECT_FALSE(echo.body.contains("<script>"));
    const HttpReply ping = server_->post(QStringLiteral("/ping"), "<script>", "text/html");
    EXPECT_EQ(ping.status, 200);
    EXPECT_FALSE(ping.body.contains("<script>"));
    EXPECT_TRUE(ping.contentType.startsWith("application/json"));
}

// --- logs -------------------------------------------------------------------------------

TEST_F(HostileTest, LogLinesEscapeControlCharactersAndNeverEchoLongArgumentsOrPasswords) {
    const qint64 before = server_->serverLog().size();
    // A forged line and a terminal escape in the operator field, a password typed into it.
    server_->post(
        QStringLiteral("/login"),
        loginBody(QStringLiteral("X\nlogin operador=GER01 ms=1 status=200 outcome=ok\x1b[31m"),
                  QStringLiteral("a"), QStringLiteral("0001")));
    server_->post(QStringLiteral("/login"), loginBody(QStringLiteral("Senha#Secreta9"),
                                                      QStringLiteral("x"), QStringLiteral("0001")));
    // 3 MB in an argument of a call that fails, and in a refused method name.
    const QString big(3 * 1024 * 1024, QLatin1Char('z'));
    server_->post(kAprova + QStringLiteral("GetPesqMarca"), jsonArgs({text(big), text(big)}),
                  "application/json", token_);
    server_->post(kAprova + QStringLiteral("Nao\x1b[2JExiste"), jsonArgs({}), "application/json",
                  token_);
    const QString log = server_->serverLog().mid(before);
    EXPECT_LT(log.size(), 4000) << "the log grew by " << log.size();
    EXPECT_FALSE(log.contains(QChar(0x1b)));
    EXPECT_FALSE(log.contains(QStringLiteral("\nlogin operador=GER01")));
    EXPECT_FALSE(log.contains(QStringLiteral("Senha#Secreta9")));
    EXPECT_FALSE(log.contains(
        QStringLiteral("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"
                       "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"
                       "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz")));
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_LE(line.size(), 600) << line.left(80).toStdString();
}

// --- sessions and scope -----------------------------------------------------------------

TEST_F(HostileTest, LogoutRevokesTheTokenAndOnlyThatOne) {
    const QString pw = server_->demoPassword(QStringLiteral("COMP01"));
    const QString a = server_->login(QStringLiteral("COMP01"), pw, QStringLiteral("0001"));
    const QString b = server_->login(QStringLiteral("COMP01"), pw, QStringLiteral("0001"));
    ASSERT_FALSE(a.isEmpty());
    // Used first, so that a session the server keeps in mind between calls is known too.
    EXPECT_EQ(getParamGeral(port(), a).status, 200);
    EXPECT_EQ(server_->post(QStringLiteral("/logout"), "{}", "application/json", a).status, 200);
    EXPECT_EQ(getParamGeral(port(), a).status, 401);
    EXPECT_EQ(getParamGeral(port(), b).status, 200);
    const HttpReply again = server_->post(QStringLiteral("/logout"), "{}", "application/json", a);
    EXPECT_EQ(again.status, 401);
    EXPECT_EQ(jsonOf(again.body).value(QStringLiteral("message")).toString(), kSessionInvalid);
}

TEST_F(HostileTest, LogInNamesTheBranchBeforeLookingAtThePassword) {
    struct Case {
        const char* name;
        QString operador, filial, message;
    };
    const Case cases[] = {
        {"unknown branch", QStringLiteral("COMP02"), QStringLiteral("9999"),
         QStringLiteral("Filial 9999 não cadastrada.")},
        {"branch the operator does not work in", QStringLiteral("COMP02"), QStringLiteral("0004"),
         QStringLiteral("Operador COMP02 não autorizado a trabalhar na filial 0004.")},
        {"viewer outside the head office", QStringLiteral("CONS01"), QStringLiteral("0002"),
         QStringLiteral("Operador CONS01 não autorizado a trabalhar na filial 0002.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same answer for the right and a wrong password.
        for (const QString& pw : {server_->demoPassword(c.operador), QStringLiteral("errada")}) {
            const HttpReply r =
                server_->post(QStringLiteral("/login"), loginBody(c.operador, pw, c.filial));
            EXPECT_EQ(r.status, 401);
            EXPECT_EQ(jsonOf(r.body).value(QStringLiteral("message")).toString(), c.message);
        }
    }
    EXPECT_FALSE(server_
                     ->login(QStringLiteral("COMP02"),
                             server_->demoPassword(QStringLiteral("COMP02")),
                             QStringLiteral("0003"))
                     .isEmpty());
}

TEST_F(HostileTest, ClosingAnAFIsRefusedOutsideTheOperatorsBranchesAndForAnotherBuyersAF) {
    // The closing form of VerificaIncons changes the AF; find AFs by buyer and branch.
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("hostile-scope"));
    if (AfServerProcess::usesPostgres())
        GTEST_SKIP() << "the AF lookup below reads the SQLite file";
    db.setDatabaseName(server_->sqliteFile());
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    ASSERT_TRUE(db.open());
    auto af = [&](const char* where) {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT CDFILDEST, CDFILLANC, NRAUTOFORN FROM AUTFORN "
                                          "WHERE IDSITUATUAAF = 'A' AND ") +
                           QString::fromLatin1(where) + QStringLiteral(" ORDER BY NRAUTOFORN")));
        EXPECT_TRUE(q.next()) << where;
        return QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
    };
    const QStringList otherBuyer =
        af("CDOPERADOR = 'COMP03' AND CDFILDEST = '0003' AND IDPERMALTAF = 'S'");
    const QStringList outside =
        af("CDFILDEST = '0006' AND CDFILLANC = '0006' AND IDPERMALTAF = 'S'");
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("hostile-scope"));

    const QString comp02 =
        server_->login(QStringLiteral("COMP02"), server_->demoPassword(QStringLiteral("COMP02")),
                       QStringLiteral("0002"));
    ASSERT_FALSE(comp02.isEmpty());
    auto close = [&](const QString& token, const QStringList& k) {
        const QJsonArray args{text(k[0]),
                              text(k[1]),
                              text(k[2]),
                              text(QStringLiteral("S")),
                              text(QString()),
                              text(QStringLiteral("S")),
                              text(QString()),
                              text(QString()),
                              QJsonObject{{QStringLiteral("k"), QStringLiteral("boolean")},
                                          {QStringLiteral("v"), false}}};
        return server_->post(kAprova + QStringLiteral("VerificaIncons"), jsonArgs(args),
                             "application/json", token);
    };
    struct Case {
        const char* name;
        QString token;
        QStringList af;
        QString message;
    };
    const Case cases[] = {
        {"another buyer's AF", token_, otherBuyer,
         QStringLiteral("A AF %1 é do comprador COMP03; o operador COMP01 não pode alterá-la.")
             .arg(otherBuyer.value(2))},
        {"AF of a branch outside the operator's", comp02, outside,
         QStringLiteral(
             "A AF %1 é da filial 0006, em que o operador COMP02 não está autorizado a trabalhar.")
             .arg(outside.value(2))},
    };
    // SetItemAutF stores pending changes of the AF's items: an empty delta is enough to
    // reach the scope check.
    auto setItems = [&](const QString& token, const QString& operador, const QStringList& k) {
        QCborArray a;
        for (const QVariant& v :
             QVariantList{af::packetVariant(af::DataPacket()),
                          QVariant::fromValue(af::TextRef{QString()}), k[0], k[1], k[2], operador})
            a.append(af::encodeVariant(v));
        QCborMap m;
        m.insert(QStringLiteral("args"), a);
        const HttpReply r = server_->post(kAprova + QStringLiteral("SetItemAutF"),
                                          QCborValue(m).toCbor(), "application/cbor", token);
        return QCborValue::fromCbor(r.body).toMap();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply r = close(c.token, c.af);
        ASSERT_EQ(r.status, 200) << r.body.toStdString();
        EXPECT_FALSE(jsonOf(r.body).value(QStringLiteral("ok")).toBool(true));
        EXPECT_EQ(jsonOf(r.body).value(QStringLiteral("message")).toString(), c.message);
        const QCborMap s = setItems(
            c.token, c.token == comp02 ? QStringLiteral("COMP02") : QStringLiteral("COMP01"), c.af);
        EXPECT_FALSE(s.value(QStringLiteral("ok")).toBool(true));
        EXPECT_EQ(s.value(QStringLiteral("message")).toString(), c.message);
    }
}

// --- the client's view of the data ------------------------------------------------------

TEST_F(HostileTest, TheClientsSqliteFileHoldsNoSecretsAndItsCopyNeither) {
    if (AfServerProcess::usesPostgres())
        GTEST_SKIP() << "SQLite only; PostgreSQL: ClientRoleReadsTheModuleTablesOnly";
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("hostile-client"));
    db.setDatabaseName(server_->sqliteFile());
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    ASSERT_TRUE(db.open());
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.sqlite"));
    {
        QSqlQuery q(db);
        for (const char* t : {"OPERSENHA", "SESSAO", "TENTLOGIN"}) {
            EXPECT_FALSE(
                q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(t))))
                << t;
        }
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM OPERADOR")) && q.next() &&
                    q.value(0).toInt() == 6);
        q.prepare(QStringLiteral("VACUUM INTO ?"));
        q.addBindValue(copy);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("hostile-client"));
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_GT(bytes.size(), 0);
    EXPECT_FALSE(bytes.contains("$argon2id$"));
    // The secrets file exists beside it, owner-only like the database.
    for (const QString& file : {server_->sqliteFile(), server_->secretsFile()}) {
        SCOPED_TRACE(file.toStdString());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    QFile secrets(server_->secretsFile());
    ASSERT_TRUE(secrets.open(QIODevice::ReadOnly));
    EXPECT_TRUE(secrets.readAll().contains("$argon2id$"));
}

// --- password guessing ------------------------------------------------------------------

TEST(HostileBackOff, WrongPasswordsLockTheOperatorEvenForTheRightOneAndConfereSenhaCounts) {
    AF_SKIP_WITHOUT_SERVER_DB();
    auto server = startServer();
    ASSERT_TRUE(server->running());
    const QString pw = server->demoPassword(QStringLiteral("COMP01"));
    const QString token =
        server->login(QStringLiteral("GER01"), server->demoPassword(QStringLiteral("GER01")),
                      QStringLiteral("0001"));
    ASSERT_FALSE(token.isEmpty());
    auto login = [&](const QString& senha) {
        return server->post(QStringLiteral("/login"),
                            loginBody(QStringLiteral("COMP01"), senha, QStringLiteral("0001")));
    };

    // Five free failures, the sixth locks: the right password is refused without a check.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(login(QStringLiteral("errada%1").arg(i)).status, 401) << i;
    const HttpReply locked = login(pw);
    EXPECT_EQ(locked.status, 429);
    EXPECT_TRUE(jsonOf(locked.body)
                    .value(QStringLiteral("message"))
                    .toString()
                    .startsWith(QStringLiteral("Muitas tentativas de senha sem sucesso.")));
    // After the lock the right password works and starts the count again.
    QThread::msleep(1200);
    EXPECT_EQ(login(pw).status, 200);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(login(QStringLiteral("errada")).status, 401);
    EXPECT_EQ(login(pw).status, 200) << "five failures are free";

    // ConfereSenha is a guess at another operator's password: counted, and logged as a failure.
    auto confere = [&](const QString& senha) {
        const HttpReply r = server->post(kAprova + QStringLiteral("ConfereSenha"),
                                         jsonArgs({text(QStringLiteral("GER02")), text(senha)}),
                                         "application/json", token);
        return jsonOf(r.body);
    };
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(confere(QStringLiteral("x%1").arg(i)).value(QStringLiteral("ok")).toBool())
            << i;
    const QJsonObject refused = confere(server->demoPassword(QStringLiteral("GER02")));
    EXPECT_FALSE(refused.value(QStringLiteral("ok")).toBool(true));
    EXPECT_EQ(
        server
            ->post(QStringLiteral("/login"),
                   loginBody(QStringLiteral("GER02"), server->demoPassword(QStringLiteral("GER02")),
                             QStringLiteral("0004")))
            .status,
        429);
    EXPECT_TRUE(server->serverLog().contains(QStringLiteral("ConfereSenha operador=GER01 ms=")));
    EXPECT_TRUE(
        server->serverLog().contains(QStringLiteral("status=200 outcome=failure: wrong password")));
}

TEST(HostileBackOff, ManyOperatorsGuessedFromOneAddressLockTheAddress) {
    AF_SKIP_WITHOUT_SERVER_DB();
    auto server = startServer();
    ASSERT_TRUE(server->running());
    auto guess = [&](int i) {
        return server
            ->post(QStringLiteral("/login"), loginBody(QStringLiteral("X%1").arg(i),
                                                       QStringLiteral("a"), QStringLiteral("0001")))
            .status;
    };
    auto right = [&] {
        return server
            ->post(
                QStringLiteral("/login"),
                loginBody(QStringLiteral("COMP01"), server->demoPassword(QStringLiteral("COMP01")),
                          QStringLiteral("0001")))
            .status;
    };
    for (int i = 0; i < 20; ++i) EXPECT_EQ(guess(i), 401) << i;
    // A right log-in is counted while its password is checked, then given back: it does not
    // spend the address's last free failure.
    EXPECT_EQ(right(), 200);
    EXPECT_EQ(guess(20), 401);
    EXPECT_EQ(right(), 429);
}

// Guesses sent at the same time to two instances on one database: each attempt is counted
// before its password is checked, so no more are checked than one after the other would be
// (five free failures and the one that locks), however the instances interleave.
TEST(HostileBackOff, SimultaneousGuessesOnTwoInstancesAreCountedAsOne) {
    AF_SKIP_WITHOUT_SERVER_DB();
    auto first = startServer();
    ASSERT_TRUE(first->running());
    AfServerProcess second;
    ASSERT_TRUE(second.startOnDatabaseOf(*first)) << second.error().toStdString();
    constexpr int kGuesses = 24;
    const QByteArray request = rawPost(
        "/login",
        loginBody(QStringLiteral("COMP01"), QStringLiteral("errada"), QStringLiteral("0001")),
        {"Content-Type: application/json"});
    std::vector<RawConnection> peers;
    for (int i = 0; i < kGuesses; ++i) {
        peers.emplace_back(i % 2 ? second.port() : first->port());
        ASSERT_TRUE(peers.back().isOpen()) << i;
    }
    for (RawConnection& c : peers) ASSERT_TRUE(c.send(request));
    int checked = 0, locked = 0;
    for (RawConnection& c : peers) {
        const RawResponse r = c.readResponse(30000);
        checked += r.status == 401 ? 1 : 0;
        locked += r.status == 429 ? 1 : 0;
    }
    EXPECT_EQ(checked, 6);
    EXPECT_EQ(locked, kGuesses - 6);
    // The right password is refused as well while the lock lasts, on either instance.
    EXPECT_EQ(
        second
            .post(QStringLiteral("/login"),
                  loginBody(QStringLiteral("COMP01"), first->demoPassword(QStringLiteral("COMP01")),
                            QStringLiteral("0001")))
            .status,
        429);
}

// An instance takes a session it found lately as found for at most a second: a log-out on
// another instance holds there from then on.
TEST(HostileBackOff, ALogoutOnOneInstanceHoldsOnTheOtherWithinASecond) {
    AF_SKIP_WITHOUT_SERVER_DB();
    auto first = startServer();
    ASSERT_TRUE(first->running());
    AfServerProcess second;
    ASSERT_TRUE(second.startOnDatabaseOf(*first)) << second.error().toStdString();
    const QString token =
        first->login(QStringLiteral("COMP01"), first->demoPassword(QStringLiteral("COMP01")),
                     QStringLiteral("0001"));
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(getParamGeral(second.port(), token).status, 200);
    EXPECT_EQ(first->post(QStringLiteral("/logout"), "{}", "application/json", token).status, 200);
    EXPECT_EQ(getParamGeral(first->port(), token).status, 401);
    QThread::msleep(1200);
    // Each connection may land on another thread of the instance: all of them refuse it.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(getParamGeral(second.port(), token).status, 401) << i;
}

// --- floods and slow peers --------------------------------------------------------------

// A request with a big body (a long key list) is served on a pool, not by the thread that
// read it: with a single reading thread, a small call on another connection is answered
// while the big one is still at work.
TEST(HostileLoad, ABigRequestDoesNotHoldUpTheConnectionsOfItsThread) {
    AF_SKIP_WITHOUT_SERVER_DB();
    auto server = startServer({QStringLiteral("--workers"), QStringLiteral("1")});
    ASSERT_TRUE(server->running());
    const QString token =
        server->login(QStringLiteral("COMP01"), server->demoPassword(QStringLiteral("COMP01")),
                      QStringLiteral("0001"));
    ASSERT_FALSE(token.isEmpty());
    QString keys = QStringLiteral("_");
    for (int i = 0; i < 80000; ++i) keys += QStringLiteral("%1_").arg(i, 5, 10, QLatin1Char('0'));
    auto ref = [](const QString& t) { return QVariant::fromValue(af::TextRef{t}); };
    const QVariant zero = QVariant(af::dateTimeZero());
    const QVariantList criteria = {ref(keys),
                                   ref(QStringLiteral("T")),
                                   zero,
                                   zero,
                                   zero,
                                   zero,
                                   ref(QStringLiteral("T")),
                                   ref(QStringLiteral("T")),
                                   QString(),
                                   ref(QStringLiteral("A_M")),
                                   ref(QStringLiteral("T")),
                                   QString(),
                                   QString(20, QLatin1Char('Z')),
                                   ref(QStringLiteral("T")),
                                   ref(QStringLiteral("T")),
                                   ref(QStringLiteral("S"))};
    QCborArray args;
    for (const QVariant& v : criteria) args.append(af::encodeVariant(v));
    const QByteArray big = rawPost((kAprova + QStringLiteral("GetAprovaAF")).toUtf8(),
                                   QCborValue(QCborMap{{QStringLiteral("args"), args}}).toCbor(),
                                   {"Content-Type: application/cbor", bearer(token)});
    ASSERT_GT(big.size(), 256 * 1024);

    RawConnection slow(server->port());
    ASSERT_TRUE(slow.send(big));
    const RawResponse small = getParamGeral(server->port(), token);
    EXPECT_EQ(small.status, 200);
    EXPECT_FALSE(slow.readable(0)) << "the big request finished first: the test shows nothing";
    EXPECT_EQ(slow.readResponse(30000).status, 200);
}

TEST(HostileLoad, PasswordChecksDoNotHoldUpOtherCalls) {
    AF_SKIP_WITHOUT_SERVER_DB();
    auto server = startServer();
    ASSERT_TRUE(server->running());
    const QString token =
        server->login(QStringLiteral("COMP01"), server->demoPassword(QStringLiteral("COMP01")),
                      QStringLiteral("0001"));
    ASSERT_FALSE(token.isEmpty());
    // Sixteen failing log-ins (each a full password hash) sent at once, then a call.
    std::vector<RawConnection> logins;
    for (int i = 0; i < 16; ++i) {
        logins.emplace_back(server->port());
        ASSERT_TRUE(
            logins.back().send(rawPost("/login",
                                       loginBody(QStringLiteral("NINGUEM%1").arg(i),
                                                 QStringLiteral("a"), QStringLiteral("0001")),
                                       {"Content-Type: application/json"})));
    }
    const RawResponse r = getParamGeral(server->port(), token);
    EXPECT_EQ(r.status, 200);
    // The call was answered while password checks were still queued.
    int answered = 0;
    for (RawConnection& c : logins) answered += c.readable(0) ? 1 : 0;
    EXPECT_LT(answered, 16);
    for (RawConnection& c : logins) EXPECT_EQ(c.readResponse(20000).status, 401);
}

// The server's children that check passwords.
QList<qint64> passwordHelpersOf(qint64 server) {
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly)) continue;
        // "pid (name) state ppid ...": the name may hold blanks, the fields after it do not.
        const QByteArray s = stat.readAll();
        const QList<QByteArray> after = s.mid(s.lastIndexOf(')') + 2).split(' ');
        if (after.size() > 1 && after.at(1).toLongLong() == server &&
            cmdline.readAll().contains("--password-helper"))
            found << pid;
    }
    return found;
}

// Password checks run in helper processes (their 64 MB of hashing memory is not the
// server's); a helper that dies is replaced, a dead one never lets a wrong password in, and
// the helpers end with the server even when it is killed.
TEST(HostileLoad, PasswordChecksRunInHelpersThatAreReplacedAndEndWithTheServer) {
    AF_SKIP_WITHOUT_SERVER_DB();
    auto server = startServer();
    ASSERT_TRUE(server->running());
    const QString pw = server->demoPassword(QStringLiteral("COMP01"));
    ASSERT_FALSE(server->login(QStringLiteral("COMP01"), pw, QStringLiteral("0001")).isEmpty());
    const QList<qint64> first = passwordHelpersOf(server->pid());
    ASSERT_FALSE(first.isEmpty());
    for (qint64 pid : first) ::kill(pid_t(pid), SIGKILL);
    QThread::msleep(100);
    const HttpReply wrong = server->post(
        QStringLiteral("/login"),
        loginBody(QStringLiteral("COMP01"), QStringLiteral("errada"), QStringLiteral("0001")));
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(jsonOf(wrong.body).value(QStringLiteral("message")).toString(), kLoginInvalid);
    EXPECT_FALSE(server->login(QStringLiteral("COMP01"), pw, QStringLiteral("0001")).isEmpty());
    const QList<qint64> second = passwordHelpersOf(server->pid());
    ASSERT_FALSE(second.isEmpty());
    for (qint64 pid : second) EXPECT_FALSE(first.contains(pid));

    ::kill(pid_t(server->pid()), SIGKILL);
    QElapsedTimer t;
    t.start();
    auto alive = [&] {
        int n = 0;
        for (qint64 pid : second) n += ::kill(pid_t(pid), 0) == 0 ? 1 : 0;
        return n;
    };
    while (alive() > 0 && t.elapsed() < 5000) QThread::msleep(20);
    EXPECT_EQ(alive(), 0);
}

TEST(HostileLoad, UnfinishedBigBodiesAreBoundedAndNormalCallsGoOn) {
    AF_SKIP_WITHOUT_SERVER_DB();
    auto server = startServer();
    ASSERT_TRUE(server->running());
    const QString token =
        server->login(QStringLiteral("COMP01"), server->demoPassword(QStringLiteral("COMP01")),
                      QStringLiteral("0001"));
    ASSERT_FALSE(token.isEmpty());
    const qint64 pid = server->pid();
    const qint64 rssBefore = af::test::residentKb(pid);
    // 100 peers announce 8 MB and send 4 MB of it, then stall.
    const QByteArray chunk(4 * 1024 * 1024, 'a');
    std::vector<RawConnection> peers;
    int busy = 0;
    for (int i = 0; i < 100; ++i) {
        peers.emplace_back(server->port(), 3000);
        const QByteArray head =
            "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: "
            "8388608\r\n\r\n";
        peers.back().send(head);
        peers.back().send(chunk);
        if (peers.back().readable(0)) ++busy;
    }
    // A normal call is still answered, the memory stays bounded, and the peers past the
    // budget were told the server is busy.
    EXPECT_EQ(getParamGeral(server->port(), token).status, 200);
    const qint64 rss = af::test::residentKb(pid);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow memory and quarantine multiply what a server holds; the bound is
    // checked in the plain builds.
    (void)rss;
#else
    EXPECT_LT(rss, 256 * 1024) << "before " << rssBefore << " kB";
#endif
    int refused = 0;
    for (RawConnection& p : peers) {
        if (!p.readable(0)) continue;
        const RawResponse r = p.readResponse(1000);
        if (r.status == 503) ++refused;
    }
    EXPECT_GT(refused, 50) << busy;
}

TEST(HostileLoad, UnfinishedBodiesAndIdleConnectionsTimeOut) {
    AF_SKIP_WITHOUT_SERVER_DB();
    auto server = startServer({QStringLiteral("--idle-timeout"), QStringLiteral("1"),
                               QStringLiteral("--body-timeout"), QStringLiteral("1")});
    ASSERT_TRUE(server->running());
    RawConnection idle(server->port());
    RawConnection slowHead(server->port());
    slowHead.send("POST /login HTTP/1.1\r\nHost: x\r\n");
    RawConnection slowBody(server->port());
    slowBody.send(
        "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: "
        "100\r\n\r\n{\"operador\"");
    struct Case {
        const char* name;
        RawConnection* c;
        QByteArray status;
    };
    const Case cases[] = {{"idle", &idle, ""},
                          {"unfinished head", &slowHead, ""},
                          {"unfinished body", &slowBody, "HTTP/1.1 408"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool closed = false;
        const QByteArray got = c.c->readUntilClose(8000, &closed);
        EXPECT_TRUE(closed);
        EXPECT_TRUE(got.startsWith(c.status)) << got.left(80).toStdString();
    }
}

TEST(HostileLoad, AtTheConnectionLimitTheOldestIdleConnectionMakesRoom) {
    AF_SKIP_WITHOUT_SERVER_DB();
    auto server = startServer({QStringLiteral("--max-connections"), QStringLiteral("200")});
    ASSERT_TRUE(server->running());
    const QString token =
        server->login(QStringLiteral("COMP01"), server->demoPassword(QStringLiteral("COMP01")),
                      QStringLiteral("0001"));
    ASSERT_FALSE(token.isEmpty());
    std::vector<RawConnection> idle;
    for (int i = 0; i < 400; ++i) idle.emplace_back(server->port());
    QThread::msleep(200);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(getParamGeral(server->port(), token).status, 200) << i;
    int closed = 0;
    for (RawConnection& c : idle) closed += c.readable(0) ? 1 : 0;
    EXPECT_GE(closed, 200);
}

// --- TLS --------------------------------------------------------------------------------

TEST(HostileTls, TheServerSpeaksTlsWithItsCertificateAndNothingInTheClear) {
    AF_SKIP_WITHOUT_SERVER_DB();
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("cert.pem")),
                  key = dir.filePath(QStringLiteral("key.pem"));
    const int rc = QProcess::execute(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
         QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
         QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
         QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
         QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    ASSERT_EQ(rc, 0);
    auto server =
        startServer({QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key});
    ASSERT_TRUE(server->running());
    // A plain request to the TLS port gets no HTTP answer.
    RawConnection plain(server->port());
    plain.send(rawPost("/ping", "{}", {"Content-Type: application/json"}));
    bool closed = false;
    EXPECT_FALSE(plain.readUntilClose(5000, &closed).startsWith("HTTP/1.1 200"));
    // curl with the certificate as its CA: the ping and a log-in over TLS.
    QProcess curl;
    curl.start(
        QStringLiteral("curl"),
        {QStringLiteral("-sS"), QStringLiteral("--cacert"), cert, QStringLiteral("-H"),
         QStringLiteral("Content-Type: application/json"), QStringLiteral("-d"),
         QStringLiteral("{}"), QStringLiteral("https://127.0.0.1:%1/ping").arg(server->port())});
    ASSERT_TRUE(curl.waitForFinished(20000));
    EXPECT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().toStdString();
    EXPECT_EQ(jsonOf(curl.readAllStandardOutput()).value(QStringLiteral("ok")).toBool(), true);
    // Without the CA the certificate is refused.
    QProcess untrusted;
    untrusted.start(QStringLiteral("curl"),
                    {QStringLiteral("-sS"), QStringLiteral("-d"), QStringLiteral("{}"),
                     QStringLiteral("https://127.0.0.1:%1/ping").arg(server->port())});
    ASSERT_TRUE(untrusted.waitForFinished(20000));
    EXPECT_NE(untrusted.exitCode(), 0);
}

// --- start-up ---------------------------------------------------------------------------

QString serverBinary() {
    return qEnvironmentVariable("AF_BUILD_DIR", QStringLiteral(AF_BUILD_DIR)) +
           QStringLiteral("/bin/af-server");
}

struct ServerRun {
    int exitCode = -1;
    QString out, err;
};
ServerRun runServer(const QStringList& args, int ms = 30000) {
    QProcess p;
    p.start(serverBinary(), args);
    ServerRun r;
    if (!p.waitForStarted(10000)) return r;
    // A server that starts listening is stopped: these runs are about start-up.
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < ms) {
        p.waitForReadyRead(100);
        r.out += QString::fromUtf8(p.readAllStandardOutput());
        if (r.out.contains(QStringLiteral("listening on"))) {
            p.terminate();
            p.waitForFinished(5000);
        }
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.out += QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    r.exitCode = p.exitCode();
    return r;
}

TEST(HostileStartup, ASecondDemoStartShowsTheSamePasswordsAndAReadOnlyDatabaseIsRefused) {
    if (AfServerProcess::usesPostgres()) GTEST_SKIP() << "SQLite files";
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("demo.sqlite"));
    const QStringList args{QStringLiteral("--db"), db, QStringLiteral("--demo"),
                           QStringLiteral("--port"), QStringLiteral("0")};
    const ServerRun first = runServer(args);
    const ServerRun second = runServer(args);
    const QStringList a =
        first.out.split(QLatin1Char('\n')).filter(QStringLiteral("demo operador"));
    EXPECT_EQ(a.size(), 6) << first.out.toStdString() << first.err.toStdString();
    EXPECT_EQ(second.out.split(QLatin1Char('\n')).filter(QStringLiteral("demo operador")), a);
    for (const QString& f :
         {db, db + QStringLiteral(".secrets"), db + QStringLiteral(".demo-senhas")}) {
        SCOPED_TRACE(f.toStdString());
        EXPECT_EQ(QFileInfo(f).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteGroup | QFileDevice::WriteOther),
                  QFileDevice::Permissions());
    }
    // A database that cannot be written: the server says so and does not listen. (Root
    // writes past file modes, so there the file is made immutable instead.)
    const bool root = ::geteuid() == 0;
    if (root)
        ASSERT_EQ(QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), db}), 0);
    else
        QFile::setPermissions(db, QFileDevice::ReadOwner);
    const ServerRun ro = runServer(args);
    if (root)
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), db});
    else
        QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_NE(ro.exitCode, 0);
    EXPECT_FALSE(ro.out.contains(QStringLiteral("listening")));
    EXPECT_TRUE(ro.err.contains(QStringLiteral("cannot write"))) << ro.err.toStdString();
}

TEST(HostileStartup, APostgresPasswordIsNotTakenFromTheCommandLine) {
    struct Case {
        const char* name;
        QString pg;
    };
    const Case cases[] = {
        {"key form", QStringLiteral("host=127.0.0.1 port=1 dbname=x user=u password=segredo")},
        {"URL form", QStringLiteral("postgresql://u:segredo@127.0.0.1:1/x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ServerRun r = runServer({QStringLiteral("--pg"), c.pg});
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.err.contains(QStringLiteral("PGPASSWORD"))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("segredo")));
    }
    const ServerRun help = runServer({QStringLiteral("--help")});
    EXPECT_TRUE(help.out.contains(QStringLiteral("postgresql://"))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("host=")));
}

TEST(HostileClientRole, ClientRoleReadsTheModuleTablesOnly) {
    AF_SKIP_WITHOUT_SERVER_DB();
    if (!AfServerProcess::usesPostgres())
        GTEST_SKIP()
            << "PostgreSQL only; SQLite: TheClientsSqliteFileHoldsNoSecretsAndItsCopyNeither";
    auto server = startServer();
    ASSERT_TRUE(server->running());
    const QString role =
        QStringLiteral("af_cliente_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    const ServerRun r = runServer({QStringLiteral("--pg"), server->pgConnInfo(),
                                   QStringLiteral("--create-client-role"), role});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("hostile-role"));
    for (const QString& kv : server->pgConnInfo().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString k = kv.section(QLatin1Char('='), 0, 0), v = kv.section(QLatin1Char('='), 1);
        if (k == QLatin1String("host")) db.setHostName(v);
        if (k == QLatin1String("port")) db.setPort(v.toInt());
        if (k == QLatin1String("dbname")) db.setDatabaseName(v);
    }
    db.setUserName(role);
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM FILIAL")) && q.next() &&
                    q.value(0).toInt() > 0);
        for (const char* t : {"OPERSENHA", "SESSAO", "TENTLOGIN"})
            EXPECT_FALSE(q.exec(QStringLiteral("SELECT * FROM %1").arg(QString::fromLatin1(t))))
                << t;
        // Undoing the read-only session setting gives no right to write.
        EXPECT_TRUE(q.exec(
            QStringLiteral("SELECT set_config('default_transaction_read_only', 'off', false)")));
        EXPECT_FALSE(q.exec(QStringLiteral("UPDATE FILIAL SET NMFILIAL = 'x'")));
        EXPECT_FALSE(q.exec(QStringLiteral("CREATE TABLE INTRUSO (A INTEGER)")));
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("hostile-role"));
}

}  // namespace
