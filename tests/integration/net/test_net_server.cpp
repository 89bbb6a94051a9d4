// The client side of the server contract against a real af-server process: log-in,
// calls through TNetConnection, refusals, sessions, a server lost mid-call, and direct SQL
// on the server's database through the read-only client connection.

#include "tests/support/AfServerProcess.h"
#include "tests/unit/net/NetTestHost.h"

#include "platform/framework/CheckResultServ.h"
#include "platform/net/NetConnection.h"
#include "platform/packet/Errors.h"
#include "platform/packet/Variant.h"
#include "platform/sql/ADOIBQuery.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/types.h>
#include <csignal>

using namespace af;
using af::nettest::errorsShown;
using af::nettest::expectAnyError;
using af::test::AfServerProcess;

namespace {

// The server name that connection() gives to its TNetConnection; the methods the tests call, such
// as GetParamGeral and ConfereSenha, go out under it.
const QString kAprova = QStringLiteral("CMP07600.rdmAprova");
// One refusal text covers a missing token, a made-up one and an expired one, and the tests compare
// it in full. A change to the wording on the server breaks them here.
const QString kSessao = QStringLiteral("Sessão inválida ou expirada. Entre novamente.");

// What a test needs to log in, plus the name the server should answer with. All four fields are
// empty when no demo line matched, which startServer detects by the empty code.
struct DemoOperator {
    QString code, password, branch, name;
};

// The first demo operator of the server's "demo ..." lines.
DemoOperator firstOperator(const AfServerProcess& s) {
    // The rights are matched but not captured, and the name runs to the end of the line so that it
    // may hold spaces. "demo operador X1 senha abc direitos R filial 0001 nome Ana Maria" gives
    // X1, abc, 0001 and "Ana Maria".
    static const QRegularExpression re(QStringLiteral(
        "^demo operador (\\S+) senha (\\S+) direitos \\S+ filial (\\S+) nome (.+)$"));
    for (const QString& line : s.demoLines()) {
        const auto m = re.match(line);
        if (m.hasMatch()) return {m.captured(1), m.captured(2), m.captured(3), m.captured(4)};
    }
    // No line matched: the caller must check for an empty code before it uses the rest.
    return {};
}

// Stops a process and waits until every one of its threads is stopped (a signal reaches a
// multi-threaded server's threads one by one); false after 5 s.
bool stopProcess(pid_t pid) {
    // The signal could not be sent, for instance because the process has already ended; waiting
    // would then be pointless.
    if (::kill(pid, SIGSTOP) != 0) return false;
    // 500 rounds with a 10 ms sleep each make up the 5 s limit.
    for (int attempt = 0; attempt < 500; ++attempt) {
        bool all = true;
        // The thread list is read again in each round, because threads can start or end between
        // two looks.
        const QStringList tasks = QDir(QStringLiteral("/proc/%1/task").arg(pid))
                                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& t : tasks) {
            QFile f(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(t));
            // A thread that ended after the listing has no stat file any more; it is passed over
            // and does not count as running.
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QByteArray stat = f.readAll();
            // The state letter follows the thread name, which stands in parentheses and may itself
            // hold spaces or a ")". Hence the search for the last one: in "42 (af-server) T 1" it
            // is at index 13 and the state at 15.
            const qsizetype close = stat.lastIndexOf(')');
            if (close < 0 || stat.mid(close + 2, 1) != "T") all = false;
        }
        // An empty list means the process is gone, which must not pass for stopped.
        if (all && !tasks.isEmpty()) return true;
        QThread::msleep(10);
    }
    return false;
}

// The pid of the af-server this test started, found by its unique database argument.
pid_t serverPid(const AfServerProcess& s) {
    // The connection text or file name is passed to the server on its command line, so it tells
    // this test's server from others running at the same time.
    const QString db = AfServerProcess::usesPostgres() ? s.pgConnInfo() : s.sqliteFile();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& p : pids) {
        bool isPid = false;
        const pid_t pid = pid_t(p.toInt(&isPid));
        // /proc also holds entries such as "self" and "meminfo"; only the numeric names are
        // processes.
        if (!isPid) continue;
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(p));
        if (!f.open(QIODevice::ReadOnly)) continue;
        // The kernel separates the arguments with NUL bytes, so an argument with spaces, such as a
        // PostgreSQL connection text, stays in one piece and can be compared whole.
        const QList<QByteArray> args = f.readAll().split('\0');
        // The program name is checked too, so that another process carrying the same database
        // argument is not taken for the server.
        if (args.isEmpty() || !args.first().endsWith("af-server")) continue;
        if (args.contains(db.toUtf8())) return pid;
    }
    // Callers must check for 0 before they signal: kill() with pid 0 would hit the test's own
    // process group.
    return 0;
}

// Gives each test its own server process, demo operator and log-in data. SetUp starts the server
// but does not log in; a test that needs a session calls logIn() first, and one that needs other
// server options calls startServer() again.
class NetServerTest : public ::testing::Test {
  protected:
    void SetUp() override { startServer({}); }

    // Starts a server and points the log-in data at it. On a second call the earlier process
    // object is destroyed before the new one starts, and operator, host and port are read anew, so
    // a token or connection from before the call must not be used after it.
    void startServer(AfServerProcess::Options options) {
        AF_SKIP_WITHOUT_SERVER_DB();
        server = std::make_unique<AfServerProcess>(std::move(options));
        ASSERT_TRUE(server->start()) << server->error().toStdString();
        // The demo lines can be read only once start() has succeeded, so the order of these steps
        // matters.
        op = firstOperator(*server);
        ASSERT_FALSE(op.code.isEmpty()) << "no demo operator line";
        fw.loginData().webUrl = server->host();
        fw.loginData().webPort = server->port();
        fw.loginData().operador = op.code;
        fw.loginData().filiProc = op.branch;
    }

    // Logs the demo operator in and keeps the token in the log-in data.
    void logIn() {
        // Logs in by host and port, without a TNetConnection. A failed assertion leaves only this
        // helper, and the test then goes on without a token.
        const LoginResult r =
            loginToServer(server->host(), server->port(), op.code, op.password, op.branch);
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        fw.loginData().token = r.token;
    }

    // A connection set up the way a screen does it: host and port from the log-in data.
    std::unique_ptr<TNetConnection> connection() {
        auto c = std::make_unique<TNetConnection>();
        c->setServerName(kAprova);
        // The hook reads the address when the connection is about to be made, not when the object
        // is built. startServer must have filled the log-in data by then.
        c->BeforeConnect = [](TNetConnection& n) {
            n.setHost(Framework::instance().login().webUrl);
            n.setPort(Framework::instance().login().webPort);
        };
        return c;
    }

    // Makes one call and unpacks the answer. An answer that is no ServerResult is recorded as a
    // failure and replaced by a default one, so the test can go on without a null pointer. The
    // result is returned by value because v ends with this function.
    ServerResult call(TNetConnection& c, const QString& method,
                      std::initializer_list<CallArg> args) {
        const QVariant v = c.AppServer().call(method, args);
        const ServerResult* r = serverResultOf(v);
        EXPECT_NE(r, nullptr);
        return r ? *r : ServerResult{};
    }

    // Needs a valid token in the log-in data. It uses a connection of its own, so the outcome
    // speaks for the server and not for the state of the connection under test.
    void expectServerStillAnswers() {
        auto c = connection();
        const ServerResult r = call(*c, QStringLiteral("GetParamGeral"), {});
        EXPECT_TRUE(r.ok) << "server no longer answers: " << r.message.toStdString();
    }

    // Declared before the server and so destroyed after it. It scripts the answers to dialogs and
    // records the prompts that were shown.
    af::test::ScriptedFramework fw;
    std::unique_ptr<AfServerProcess> server;
    DemoOperator op;
};

}  // namespace

// The three refused log-ins must give the same message, so that the answer does not reveal whether
// the operator code or the password was wrong.
TEST_F(NetServerTest, LogInGivesATokenOnlyForTheRightPassword) {
    const LoginResult good =
        loginToServer(server->host(), server->port(), op.code, op.password, op.branch);
    ASSERT_TRUE(good.ok) << good.message.toStdString();
    EXPECT_FALSE(good.token.isEmpty());
    EXPECT_EQ(good.nomeOperador, op.name);
    EXPECT_TRUE(good.expira.isValid());

    struct Case {
        const char* name;
        QString operador, senha;
    };
    // Each case alters one part of the good log-in above and keeps the rest, for example the right
    // password with an "x" added. The refusal can then come only from that part.
    const Case bad[] = {
        {"wrong password", op.code, op.password + QStringLiteral("x")},
        {"unknown operator", QStringLiteral("NINGUEM"), op.password},
        {"empty password", op.code, QString()},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        const LoginResult r =
            loginToServer(server->host(), server->port(), c.operador, c.senha, op.branch);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.token.isEmpty());
        EXPECT_EQ(r.message, QStringLiteral("Operador ou senha inválidos."));
    }
}

// Runs the same call once per wire format and expects the same packet, so the two encodings cannot
// drift apart unnoticed.
TEST_F(NetServerTest, GetParamGeralThroughTheConnectionInBothWireForms) {
    logIn();
    for (const WireFormat f : {WireFormat::Cbor, WireFormat::Json}) {
        SCOPED_TRACE(f == WireFormat::Cbor ? "cbor" : "json");
        auto c = connection();
        c->setFormat(f);
        c->Open();
        EXPECT_TRUE(c->Connected());
        const QVariant result = c->AppServer().call(QStringLiteral("GetParamGeral"), {});
        // CheckResultServ turns the raw answer into its payload, and on a refusal it shows an
        // error and throws. The empty prompt list at the end of the test shows that it stayed
        // silent in both rounds.
        const QVariant payload = Consiste::CheckResultServ(result, true, Consiste::rkPacket);
        ASSERT_TRUE(isPacket(payload)) << variantKindName(variantKind(payload)).toStdString();
        const DataPacket& p = packetOf(payload);
        // Field and row count are checked with fatal assertions first, since the read of row 0
        // below depends on both.
        ASSERT_GE(p.fieldIndex(u"IDSISDOS"), 0);
        ASSERT_EQ(p.rowCount(), 1);
        EXPECT_FALSE(p.value(0, u"IDSISDOS").toString().isEmpty());
        c->Close();
        EXPECT_FALSE(c->Connected());
    }
    EXPECT_TRUE(fw.prompts().empty());
}

TEST_F(NetServerTest, WrongArgumentsReachTheCallerWithTheServersMessage) {
    logIn();
    auto c = connection();
    struct Case {
        const char* name;
        QString method;
        QList<CallArg> args;
        QString message;
    };
    // The cases cover too many arguments, a wrong type and too few. The message counts arguments
    // from 1: in {op.code, 12.5} the number is argument 2.
    const Case cases[] = {
        {"too many",
         QStringLiteral("GetParamGeral"),
         {QStringLiteral("a")},
         QStringLiteral("GetParamGeral: número de argumentos inválido")},
        {"text expected",
         QStringLiteral("ConfereSenha"),
         {op.code, 12.5},
         QStringLiteral("ConfereSenha: argumento 2 deve ser texto.")},
        {"too few",
         QStringLiteral("ConfereSenha"),
         {op.code},
         QStringLiteral("ConfereSenha: número de argumentos inválido")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The table holds CallArg values while this form of call() takes a QVariantList, so the
        // list is built on the spot. The fixture's call() takes an initializer list and cannot be
        // fed from a table.
        const QVariant v = c->AppServer().call(k.method, QVariantList([&] {
                                                   QVariantList l;
                                                   for (const CallArg& a : k.args) l << a.value();
                                                   return l;
                                               }()));
        const ServerResult* r = serverResultOf(v);
        ASSERT_NE(r, nullptr);
        EXPECT_FALSE(r->ok);
        // Only the start is compared, so the server may add details after the fixed text.
        EXPECT_TRUE(r->message.startsWith(k.message)) << r->message.toStdString();
        // Asked after each refusal, not once at the end, so that a server lost to one bad call is
        // pinned to that case.
        expectServerStillAnswers();
    }
}

TEST_F(NetServerTest, RefusedCallLeavesTheTextByReferenceAsItWas) {
    logIn();
    auto c = connection();
    // A dispatch record in another operator's name is refused; the lists stay as sent.
    QString filDest = QStringLiteral("_0001_"), nrs = QStringLiteral("_0000100001_"),
            seqs = QStringLiteral("_"), flag = QStringLiteral("S"), path = QStringLiteral("AF.pdf"),
            erro;
    // The session belongs to the demo operator while the call names "OUTRO". The ByRef arguments
    // are bound to the local strings, which is how an answer could change them.
    const ServerResult r =
        call(*c, QStringLiteral("SetEnviaAfAlt"),
             {QStringLiteral("000123"), QStringLiteral("0001"), ByRef(filDest), ByRef(nrs),
              ByRef(seqs), ByRef(flag), ByRef(path), QStringLiteral("OUTRO"),
              QStringLiteral("000123"), ByRef(erro), QString(), QString()});
    EXPECT_FALSE(r.ok);
    // The exact text shows that the operator check refused the call, and not the check on argument
    // count or types that the previous test covers.
    EXPECT_EQ(r.message, QStringLiteral("SetEnviaAfAlt: o operador informado não é o da sessão."));
    EXPECT_EQ(filDest, QStringLiteral("_0001_"));
    EXPECT_EQ(nrs, QStringLiteral("_0000100001_"));
}

TEST_F(NetServerTest, ConfereSenhaAnswersTrueOnlyForThePassword) {
    logIn();
    auto c = connection();
    const ServerResult right = call(*c, QStringLiteral("ConfereSenha"), {op.code, op.password});
    ASSERT_TRUE(right.ok) << right.message.toStdString();
    EXPECT_EQ(right.payload, QVariant(true));
    const ServerResult wrong =
        call(*c, QStringLiteral("ConfereSenha"), {op.code, QStringLiteral("errada")});
    // A wrong password is an answer and not an error: ok stays true and only the payload turns
    // false. Callers must look at both.
    ASSERT_TRUE(wrong.ok) << wrong.message.toStdString();
    EXPECT_EQ(wrong.payload, QVariant(false));
}

TEST_F(NetServerTest, CallsWithoutAValidSessionAreRefused) {
    struct Case {
        const char* name;
        QString token;
    };
    const Case cases[] = {
        {"no token", QString()},
        {"made-up token", QStringLiteral("0123456789abcdef")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The token is set by hand in place of logIn(), so the server gets a call whose session it
        // never issued.
        fw.loginData().token = k.token;
        auto c = connection();
        c->Open();  // the echo route needs no session
        const ServerResult r = call(*c, QStringLiteral("GetParamGeral"), {});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, kSessao);
    }
}

TEST_F(NetServerTest, ExpiredSessionIsRefusedAndCheckResultServAborts) {
    AfServerProcess::Options o;
    o.tokenMinutes = 0;  // every token is expired at once
    // Replaces the server that SetUp started, which would issue tokens that last. It must come
    // before logIn(), whose token belongs to the new process.
    startServer(o);
    // The log-in itself still succeeds and returns a token; only the call made with it is refused.
    logIn();
    auto c = connection();
    const QVariant result = c->AppServer().call(QStringLiteral("GetParamGeral"), {});
    // The error must be scripted before CheckResultServ runs, because that shows the dialog first
    // and throws afterwards.
    fw.expectError(kSessao);
    try {
        Consiste::CheckResultServ(result, true, Consiste::rkPacket);
        ADD_FAILURE() << "CheckResultServ must throw";
    } catch (const EServerError& e) {
        EXPECT_EQ(e.message(), kSessao);
    }
    // Exactly one dialog: the error must not be shown a second time on its way up.
    EXPECT_EQ(errorsShown(fw), QStringList{kSessao});
    EXPECT_TRUE(fw.verifyAllConsumed());
}

TEST_F(NetServerTest, ServerKilledMidCallFailsTheCallClearly) {
    logIn();
    auto c = connection();
    // Opened while the server still runs, so that the failure falls in the call and not in Open().
    c->Open();
    const pid_t pid = serverPid(*server);
    ASSERT_GT(pid, 0);
    // Frozen, the server accepts nothing more of the call; killed while the call waits.
    ASSERT_TRUE(stopProcess(pid));
    // 60 s is far more than the 300 ms until the kill, so the timeout cannot be what ends the
    // call.
    fw.setSetting(QStringLiteral("server/timeoutMs"), 60000);
    // The timer belongs to this thread and fires while the call waits for its answer, which needs
    // a running event loop. SIGKILL also ends a process that is stopped, so no SIGCONT is needed
    // first.
    QTimer::singleShot(300, [pid] { ::kill(pid, SIGKILL); });
    const ServerResult r = call(*c, QStringLiteral("GetParamGeral"), {});
    EXPECT_FALSE(r.ok);
    const QString addr = QStringLiteral("127.0.0.1:%1").arg(server->port());
    // Lost connection, not the timeout: the call ended when the server died.
    EXPECT_TRUE(
        r.message.startsWith(
            QStringLiteral("A conexão com o servidor de aplicação %1 foi interrompida")
                .arg(addr)) ||
        r.message.startsWith(
            QStringLiteral("Não foi possível conectar ao servidor de aplicação %1").arg(addr)))
        << r.message.toStdString();
    EXPECT_FALSE(c->Connected());

    // And the next call finds no server at all.
    const ServerResult again = call(*c, QStringLiteral("GetParamGeral"), {});
    EXPECT_FALSE(again.ok);
    // Here the whole text is compared, down to the refused connection, because with the process
    // gone nothing listens on the port any more.
    EXPECT_EQ(
        again.message,
        QStringLiteral("Não foi possível conectar ao servidor de aplicação %1: conexão recusada.")
            .arg(addr));
}

TEST_F(NetServerTest, FrozenServerEndsTheCallAtTheTimeout) {
    logIn();
    auto c = connection();
    c->Open();
    const pid_t pid = serverPid(*server);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(stopProcess(pid));
    // Set only after the log-in, so the short limit applies to the call on the frozen server and
    // not to the steps before it.
    fw.setSetting(QStringLiteral("server/timeoutMs"), 500);
    const ServerResult r = call(*c, QStringLiteral("GetParamGeral"), {});
    ::kill(pid, SIGCONT);
    EXPECT_FALSE(r.ok);
    // The message must name the address, the method and the limit; the 500 ms in it is the value
    // set above.
    EXPECT_EQ(r.message,
              QStringLiteral("O servidor de aplicação 127.0.0.1:%1 não respondeu à chamada de "
                             "GetParamGeral dentro do tempo limite (500 ms).")
                  .arg(server->port()));
    // Thawed, the server serves the next call on a fresh connection.
    fw.setSetting(QStringLiteral("server/timeoutMs"), 30000);
    const ServerResult next = call(*c, QStringLiteral("GetParamGeral"), {});
    EXPECT_TRUE(next.ok) << next.message.toStdString();
}

TEST_F(NetServerTest, DirectSqlReadsTheServersDatabaseReadOnly) {
    if (AfServerProcess::usesPostgres()) {
        // host=.. port=.. dbname=.. user=.. [password=..]
        QMap<QString, QString> info;
        // Only the first "=" separates key from value, so "password=a=b" gives "a=b". The text is
        // cut at spaces, so a value must not contain one.
        for (const QString& kv : server->pgConnInfo().split(u' ', Qt::SkipEmptyParts))
            info.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
        fw.setSetting(QStringLiteral("database/driver"), QStringLiteral("QPSQL"));
        fw.setSetting(QStringLiteral("database/host"), info.value(QStringLiteral("host")));
        fw.setSetting(QStringLiteral("database/port"), info.value(QStringLiteral("port")).toInt());
        fw.setSetting(QStringLiteral("database/name"), info.value(QStringLiteral("dbname")));
        fw.setSetting(QStringLiteral("database/user"), info.value(QStringLiteral("user")));
        fw.setSetting(QStringLiteral("database/password"), info.value(QStringLiteral("password")));
    } else {
        fw.setSetting(QStringLiteral("database/file"), server->sqliteFile());
    }
    TADOIBQuery q;
    // The operator has a name, so NVLSTR must return that name and not 'x'. Both columns are
    // therefore compared with the same value.
    q.SQL << QStringLiteral("SELECT NMOPERADOR, NVLSTR(NMOPERADOR, 'x') AS NOME FROM OPERADOR")
          << QStringLiteral(" WHERE CDOPERADOR = :P_CDOPERADOR");
    q.ParamByName(QStringLiteral("P_CDOPERADOR")).setValue(op.code);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("NMOPERADOR")).AsString(), op.name);
    EXPECT_EQ(q.FieldByName(QStringLiteral("NOME")).AsString(), op.name);

    TADOIBQuery write;
    write.SQL << QStringLiteral(
        "UPDATE OPERADOR SET NMOPERADOR = :P_NOME WHERE CDOPERADOR = :P_CD");
    write.ParamByName(QStringLiteral("P_NOME")).setValue(QStringLiteral("Invasor"));
    write.ParamByName(QStringLiteral("P_CD")).setValue(op.code);
    // Counts the prompts so far, so that errorsShown() below looks only at those the write attempt
    // adds.
    const std::size_t before = fw.prompts().size();
    // Any error text is accepted here because the part after the fixed prefix comes from the
    // database and differs between SQLite and PostgreSQL.
    expectAnyError(fw);
    EXPECT_THROW(write.Open(), EAbort);
    EXPECT_TRUE(fw.verifyAllConsumed());
    const QStringList errors = errorsShown(fw, before);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Erro na consulta ao banco de dados: ")))
        << errors[0].toStdString();
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("NMOPERADOR")).AsString(), op.name);
    // The server keeps serving while the client reads its database.
    logIn();
    expectServerStillAnswers();
}

// The client's https setting against a server with a certificate: calls go through when
// the CA file names the server's certificate, and fail with the connection message when
// the certificate is not trusted.
TEST_F(NetServerTest, HttpsSettingTalksToATlsServerThatTheCaFileVouchesFor) {
    // Holds the certificate and key for this test and removes them at its end, so it must outlive
    // the server's start and the client's calls.
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    ASSERT_EQ(QProcess::execute(
                  QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert}),
              0);
    AfServerProcess::Options o;
    o.extraArgs = {QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key};
    startServer(o);
    // Both settings must be in place before logIn(), which already talks to the TLS server.
    fw.setSetting(QStringLiteral("server/https"), true);
    fw.setSetting(QStringLiteral("server/caFile"), cert);
    logIn();
    auto c = connection();
    const ServerResult r = call(*c, QStringLiteral("GetParamGeral"), {});
    EXPECT_TRUE(r.ok) << r.message.toStdString();

    fw.clearSetting(QStringLiteral("server/caFile"));
    // https stays on and only the CA file is gone. A new connection is used so that one set up
    // while the certificate was trusted does not hide the refusal.
    auto untrusted = connection();
    const ServerResult refused = call(*untrusted, QStringLiteral("GetParamGeral"), {});
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.message.startsWith(
        QStringLiteral("Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1")
            .arg(server->port())))
        << refused.message.toStdString();
}

// What the host does when it quits: the token is revoked, and calls with it are refused.
TEST_F(NetServerTest, LogoutRevokesTheSessionOfTheLogInData) {
    logIn();
    auto c = connection();
    // Shows that the token works before the logout, so the later refusal can be put down to the
    // logout.
    EXPECT_TRUE(call(*c, QStringLiteral("GetParamGeral"), {}).ok);
    QString why;
    EXPECT_TRUE(logoutFromServer(server->host(), server->port(), fw.loginData().token, &why))
        << why.toStdString();
    // The log-in data still holds the old token, so this call carries it and the server must
    // refuse it.
    const ServerResult after = call(*c, QStringLiteral("GetParamGeral"), {});
    EXPECT_FALSE(after.ok);
    EXPECT_EQ(after.message, QStringLiteral("Sessão inválida ou expirada. Entre novamente."));
    EXPECT_FALSE(logoutFromServer(server->host(), server->port(), fw.loginData().token, &why))
        << "already revoked";
}
