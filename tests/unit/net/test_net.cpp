// TNetConnection and CheckResultServ against a loopback peer of the test's own.

#include "FakeHttpServer.h"
#include "NetTestHost.h"

#include "contract/ParamPackets.h"
#include "platform/framework/CheckResultServ.h"
#include "platform/net/NetConnection.h"
#include "platform/packet/Errors.h"
#include "platform/packet/Variant.h"

#include <QCborArray>
#include <QCborMap>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace af;
using namespace af::nettest;

namespace {

// The peer sees this name as the first segment of a method's path: with the method "Metodo" the
// request goes to "/CMP07600.rdmAprova/Metodo".
const QString kServer = QStringLiteral("CMP07600.rdmAprova");

// Builds the reply map field by field, so that a test can leave parts out. A default payload is
// undefined and then gives no "payload" key at all; an empty `byref` gives no "byref" key either.
// A test that wants the key present with a null in it passes encodeVariant(QVariant()).
QByteArray envelope(bool ok, const QString& message, const QCborValue& payload = {},
                    const QCborMap& byref = {}) {
    QCborMap m;
    m.insert(QStringLiteral("ok"), ok);
    m.insert(QStringLiteral("message"), message);
    if (!payload.isUndefined()) m.insert(QStringLiteral("payload"), payload);
    if (!byref.isEmpty()) m.insert(QStringLiteral("byref"), byref);
    return QCborValue(m).toCbor();
}

// The defaults describe a successful CBOR reply, so a test spells out the status or the content
// type only where its case departs from that.
FakeReply answer(QByteArray body, int status = 200, QByteArray type = "application/cbor") {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(type);
    return r;
}

// The ping route answers; every other request goes to `method`.
std::function<FakeReply(const FakeRequest&)> serverWith(
    std::function<FakeReply(const FakeRequest&)> method) {
    // `method` is captured by copy because the returned function is kept in peer.handler after
    // this call ends. Whatever a test's own lambda captures by reference must still live while the
    // peer can be asked.
    return [method](const FakeRequest& req) {
        // Opening a connection needs this echo of body and content type. Since the ping is
        // answered here, a `seen` filled in by `method` holds the method call and never the ping.
        if (req.path == "/ping") return answer(req.body, 200, req.headers.value("content-type"));
        return method(req);
    };
}

// GetParamGeral's answer.
DataPacket paramPacket() {
    DataPacket p(contract::paramGeralFields());
    // One text and two nulls, so a comparison of packets also covers nulls that have travelled
    // through the encoding.
    p.appendRow({QStringLiteral("3"), QVariant(), QVariant()});
    return p;
}

// Reads CBOR bodies only. A missing "args", or one that is no array, comes out as an empty list,
// so callers check the size before they index.
QVariantList decodedArgs(const FakeRequest& req) {
    const QCborMap m = QCborValue::fromCbor(req.body).toMap();
    QVariantList out;
    for (const QCborValue& a : m.value(QStringLiteral("args")).toArray()) out << decodeVariant(a);
    return out;
}

ServerResult resultOf(const QVariant& v) {
    // The pointer is null when the variant holds no ServerResult. EXPECT is used because ASSERT
    // cannot return from a function with a result; the default result below then keeps a failed
    // check from dereferencing null.
    const ServerResult* r = serverResultOf(v);
    EXPECT_NE(r, nullptr) << "call() must return a ServerResult";
    return r ? *r : ServerResult{};
}

// Each test gets a framework, a peer and a connection of its own. The connection starts closed:
// tests either open it themselves or let the first call do it.
class NetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without a listening peer there is no port to give out; a fatal failure here keeps the
        // test body from running.
        ASSERT_TRUE(peer.listening());
        fw.loginData().token = QStringLiteral("tok-123");
        fw.loginData().webPort = peer.port();
        conn.setServerName(kServer);
        // The address is read from the log-in data when the connection opens, not now. A test can
        // therefore change webPort after SetUp and have the next opening use it. The counter tells
        // how many times an opening was attempted.
        conn.BeforeConnect = [this](TNetConnection& c) {
            ++beforeConnectRuns;
            c.setHost(fw.login().webUrl);
            c.setPort(fw.login().webPort);
        };
    }
    // Same host:port form that the connection's messages contain, for building the expected texts.
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(peer.port()); }

    // Members are destroyed in reverse order, so `conn` goes first, while the peer and the
    // framework that its hook reads still exist.
    af::test::ScriptedFramework fw;
    FakeHttpServer peer;
    TNetConnection conn;
    int beforeConnectRuns = 0;
};

}  // namespace

// Sends nine arguments of different kinds in one call and checks both directions. Nothing opens
// the connection beforehand: the call does it, which is why the hook has run once afterwards.
TEST_F(NetTest, CallPostsEveryArgumentKindWithTokenAsCbor) {
    FakeRequest seen;
    peer.handler = serverWith([&](const FakeRequest& req) {
        seen = req;
        // The reply carries a payload but no "byref", so the by-reference text below has to keep
        // its value.
        return answer(envelope(true, {}, encodeVariant(packetVariant(paramPacket()))));
    });
    QString ref = QStringLiteral("antes");
    const QDateTime when(QDate(2026, 3, 14), QTime(10, 30));
    // ByRef ties the argument to the variable `ref`, while the others go by value. 12.5 and 7
    // stand side by side to show that a floating number and an integer keep separate kinds on the
    // wire.
    const QVariant r = conn.AppServer().call(
        QStringLiteral("Metodo"),
        {QStringLiteral("0001"), ByRef(ref), when, 12.5, 7, true, paramPacket(),
         QVariantList{QStringLiteral("a"), qint64(2)}, QVariant()});

    const ServerResult res = resultOf(r);
    ASSERT_TRUE(res.ok) << res.message.toStdString();
    EXPECT_EQ(packetOf(res.payload), paramPacket());
    EXPECT_EQ(beforeConnectRuns, 1);
    EXPECT_TRUE(conn.Connected());

    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/CMP07600.rdmAprova/Metodo");
    EXPECT_EQ(seen.headers.value("authorization"), "Bearer tok-123");
    EXPECT_EQ(seen.headers.value("content-type"), "application/cbor");
    // The received body is decoded rather than compared as bytes, so the order of the map's keys
    // does not matter here.
    const QVariantList args = decodedArgs(seen);
    // Fatal, because the lines below index up to args[8].
    ASSERT_EQ(args.size(), 9);
    EXPECT_EQ(args[0], QVariant(QStringLiteral("0001")));
    EXPECT_EQ(args[1].value<TextRef>().text, QStringLiteral("antes"));
    // The kind is checked apart from the text: a by-value text would show the same characters, but
    // the server could not tell that it may answer with a new one.
    EXPECT_EQ(variantKind(args[1]), VariantKind::Ref);
    EXPECT_EQ(args[2].toDateTime(), when);
    EXPECT_EQ(variantKind(args[3]), VariantKind::Double);
    EXPECT_EQ(args[3].toDouble(), 12.5);
    EXPECT_EQ(variantKind(args[4]), VariantKind::Integer);
    EXPECT_EQ(args[4].toLongLong(), 7);
    EXPECT_EQ(variantKind(args[5]), VariantKind::Boolean);
    EXPECT_EQ(packetOf(args[6]), paramPacket());
    ASSERT_EQ(args[7].toList().size(), 2);
    EXPECT_EQ(args[7].toList()[1].toLongLong(), 2);
    // A null has no value to compare; only its kind proves that the last argument was sent and not
    // dropped.
    EXPECT_EQ(variantKind(args[8]), VariantKind::Null);
    EXPECT_EQ(ref, QStringLiteral("antes"));  // the reply wrote nothing back
}

TEST_F(NetTest, JsonFormatSendsAndReadsJson) {
    FakeRequest seen;
    peer.handler = serverWith([&](const FakeRequest& req) {
        seen = req;
        // `envelope` yields CBOR bytes, so the map is put together here and turned into JSON at
        // the end. encodeVariant gives the payload the same structure in both formats.
        QCborMap m;
        m.insert(QStringLiteral("ok"), true);
        m.insert(QStringLiteral("message"), QString());
        m.insert(QStringLiteral("payload"), encodeVariant(qint64(41)));
        return answer(QJsonDocument(m.toJsonObject()).toJson(), 200, "application/json");
    });
    // Set before the call, since the request's body and content type depend on it.
    conn.setFormat(WireFormat::Json);
    const ServerResult res =
        resultOf(conn.AppServer().call(QStringLiteral("M"), {QStringLiteral("x")}));
    ASSERT_TRUE(res.ok) << res.message.toStdString();
    EXPECT_EQ(res.payload.toLongLong(), 41);
    EXPECT_EQ(seen.headers.value("content-type"), "application/json");
    const QJsonObject body = QJsonDocument::fromJson(seen.body).object();
    // An argument travels as an object with its value under "v", not as a bare JSON text; for "x"
    // the path is args[0].v.
    EXPECT_EQ(body.value("args").toArray().at(0).toObject().value("v").toString(), QString("x"));
}

// `ok` is what the server claims and `expectOk` what the caller gets. They differ when a reply
// says ok:true but its "byref" cannot be applied: the whole call then fails and no text changes.
TEST_F(NetTest, ByRefIsWrittenBackOnlyFromASuccessfulValidReply) {
    struct Case {
        const char* name;
        bool ok;
        int status;
        QCborMap byref;
        bool expectOk;
        QString expectRef;
    };
    QCborMap good;
    // The keys are argument positions as text, counted from 0. "1" is thus the second argument of
    // the call below, ByRef(ref).
    good.insert(QStringLiteral("1"), QStringLiteral("0000000042"));
    QCborMap outOfRange;
    // The call has two arguments, positions 0 and 1, so 5 points at nothing.
    outOfRange.insert(QStringLiteral("5"), QStringLiteral("x"));
    QCborMap notText;
    // The position is right but the value is a number, which cannot be stored in a text argument.
    notText.insert(QStringLiteral("1"), 3);
    QCborMap byValueIndex;  // index 0 is a text by value: nothing to write back
    byValueIndex.insert(QStringLiteral("0"), QStringLiteral("ignorado"));
    // Only the first case changes `ref`. The last one succeeds without writing: an entry for a
    // by-value argument is passed over, not treated as an error.
    const Case cases[] = {
        {"written back", true, 200, good, true, QStringLiteral("0000000042")},
        {"refused call keeps the text", false, 200, good, false, QStringLiteral("antes")},
        {"index past the arguments", true, 200, outOfRange, false, QStringLiteral("antes")},
        {"value that is not a text", true, 200, notText, false, QStringLiteral("antes")},
        {"by-value argument untouched", true, 200, byValueIndex, true, QStringLiteral("antes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.handler = serverWith([&](const FakeRequest&) {
            // The payload is an encoded null, which is valid, so the outcome of a case depends on
            // `ok` and `byref` alone.
            return answer(envelope(c.ok, c.ok ? QString() : QStringLiteral("Recusado."),
                                   encodeVariant(QVariant()), c.byref),
                          c.status);
        });
        // Both texts are made anew for each case, so a value written in one cannot pass for the
        // result of the next.
        QString byValue = QStringLiteral("valor");
        QString ref = QStringLiteral("antes");
        const ServerResult res =
            resultOf(conn.AppServer().call(QStringLiteral("SetProximoLog"), {byValue, ByRef(ref)}));
        EXPECT_EQ(res.ok, c.expectOk) << res.message.toStdString();
        EXPECT_EQ(ref, c.expectRef);
        EXPECT_EQ(byValue, QStringLiteral("valor"));
        // The wording is left open here; a failed call must only bring some text that can be shown
        // to the user.
        if (!c.expectOk) {
            EXPECT_FALSE(res.message.isEmpty());
        }
    }
}

// Runs replies of many shapes through one open connection. A well-formed refusal keeps the
// server's own message, whatever its HTTP status; for a reply that cannot be used the client makes
// up a text with the address, the method and the cause.
TEST_F(NetTest, RepliesBecomeResultsWithTheServersOrAClearMessage) {
    struct Case {
        const char* name;
        FakeReply reply;
        bool ok;
        QString message;  // exact, or a fragment when `fragment`
        bool fragment;
    };
    QCborMap noOk;
    // A map with a message but no verdict: the absence of "ok" must not be taken for either
    // outcome.
    noOk.insert(QStringLiteral("message"), QStringLiteral("x"));
    QCborMap badPayload;
    badPayload.insert(QStringLiteral("ok"), true);
    // A bare text where an encoded variant is due. The accented letters have no part in the
    // failure; the missing structure has.
    badPayload.insert(QStringLiteral("payload"), QStringLiteral("não é variante"));
    const QString addr = address();
    // The status counts even against the body: ok:true with HTTP 500 is a failure. The content
    // type picks the reader, so the HTML page is reported as no CBOR map and the cut-off JSON as
    // no JSON object. In the last case the number is below the lowest 64-bit signed integer,
    // -2^63, and the reply is refused whole instead of being rounded or wrapped.
    const Case cases[] = {
        {"business refusal",
         answer(envelope(false, QStringLiteral("Método ainda não disponível no servidor."))), false,
         QStringLiteral("Método ainda não disponível no servidor."), false},
        {"argument check",
         answer(envelope(false, QStringLiteral("GetParamGeral: argumento 2 deve ser texto.")), 400),
         false, QStringLiteral("GetParamGeral: argumento 2 deve ser texto."), false},
        {"expired session",
         answer(envelope(false, QStringLiteral("Sessão inválida ou expirada. Entre novamente.")),
                401),
         false, QStringLiteral("Sessão inválida ou expirada. Entre novamente."), false},
        {"ok:true with an error status", answer(envelope(true, {}), 500), false,
         QStringLiteral("O servidor de aplicação %1 recusou a chamada de M (HTTP 500).").arg(addr),
         false},
        {"html error page", answer("<html>Bad gateway</html>", 502, "text/html"), false,
         QStringLiteral("Resposta inválida do servidor de aplicação %1 à chamada de M: o corpo não "
                        "é um mapa CBOR (HTTP 502).")
             .arg(addr),
         false},
        {"broken json", answer("{\"ok\": tru", 200, "application/json"), false,
         QStringLiteral("Resposta inválida do servidor de aplicação %1 à chamada de M: o corpo não "
                        "é um objeto JSON (HTTP 200).")
             .arg(addr),
         false},
        {"map without ok", answer(QCborValue(noOk).toCbor()), false,
         QStringLiteral("falta o campo \"ok\""), true},
        {"payload that is no variant", answer(QCborValue(badPayload).toCbor()), false,
         QStringLiteral("Resposta inválida do servidor de aplicação %1 à chamada de M: Variante "
                        "inválida em payload")
             .arg(addr),
         true},
        {"ok without payload", answer(envelope(true, {})), true, QString(), false},
        // Refused by the streamed reading and by the tree form alike.
        {"bytes after the reply", answer(envelope(true, {}) + QByteArray(1, '\0')), false,
         QStringLiteral("Resposta inválida do servidor de aplicação %1 à chamada de M: o corpo não "
                        "é um mapa CBOR (HTTP 200).")
             .arg(addr),
         false},
        {"-2^64 in the payload",
         answer(QByteArray::fromHex(
             "a2626f6bf5677061796c6f6164a2616b67696e746567657261763bffffffffffffffff")),
         false,
         QStringLiteral("Resposta inválida do servidor de aplicação %1 à chamada de M: o corpo não "
                        "é um mapa CBOR (HTTP 200).")
             .arg(addr),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler refers to the case of this round and is replaced in the next one before
        // another call is made.
        peer.handler = serverWith([&](const FakeRequest&) { return c.reply; });
        const ServerResult res = resultOf(conn.AppServer().call(QStringLiteral("M"), {}));
        EXPECT_EQ(res.ok, c.ok);
        // Fragments serve for the cases where the client adds details after the pinned part or
        // where only the cause matters.
        if (c.fragment)
            EXPECT_TRUE(res.message.contains(c.message)) << res.message.toStdString();
        else
            EXPECT_EQ(res.message, c.message);
        EXPECT_TRUE(conn.Connected());  // an answer, even a bad one, is not a lost server
    }
    // All the cases shared the opening made by the first call; a bad reply that closed the
    // connection would have raised this count.
    EXPECT_EQ(beforeConnectRuns, 1);
}

TEST_F(NetTest, ServerDroppingTheCallFailsClearlyAndTheNextCallReconnects) {
    // Captured by reference, so the test changes the peer's behaviour between two calls without
    // replacing the handler.
    bool drop = true;
    // The ping is still answered while `drop` is true. The connection therefore opens normally and
    // is lost during the method call, not while connecting.
    peer.handler = serverWith([&](const FakeRequest&) {
        if (drop) {
            FakeReply r;
            r.action = FakeReply::Drop;
            return r;
        }
        return answer(envelope(true, {}, encodeVariant(QStringLiteral("ok"))));
    });
    ServerResult res = resultOf(conn.AppServer().call(QStringLiteral("GetParamGeral"), {}));
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(res.message,
              QStringLiteral("A conexão com o servidor de aplicação %1 foi interrompida durante a "
                             "chamada de GetParamGeral: o servidor encerrou a conexão.")
                  .arg(address()));
    // Losing the server closes the connection, unlike an unusable reply, after which it stays
    // open.
    EXPECT_FALSE(conn.Connected());

    drop = false;
    // There is no Open() in between: the call finds the connection closed and opens it again.
    res = resultOf(conn.AppServer().call(QStringLiteral("GetParamGeral"), {}));
    EXPECT_TRUE(res.ok) << res.message.toStdString();
    EXPECT_EQ(res.payload.toString(), QStringLiteral("ok"));
    // One opening for each call, because the dropped one left nothing to reuse.
    EXPECT_EQ(beforeConnectRuns, 2);
}

TEST_F(NetTest, SilentServerEndsTheCallAtTheConfiguredTimeout) {
    // Short enough to keep the test quick, against the default of 30000 ms.
    fw.setSetting(QStringLiteral("server/timeoutMs"), 300);
    // The ping still gets its answer, so the waiting takes place in the method call.
    peer.handler = serverWith([](const FakeRequest&) {
        FakeReply r;
        r.action = FakeReply::Silent;
        return r;
    });
    // The connection existed before the setting was changed, so the value is looked up when asked
    // for and not fixed at construction.
    EXPECT_EQ(conn.timeoutMs(), 300);
    const ServerResult res = resultOf(conn.AppServer().call(QStringLiteral("GetParamGeral"), {}));
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(res.message, QStringLiteral("O servidor de aplicação %1 não respondeu à chamada de "
                                          "GetParamGeral dentro do tempo limite (300 ms).")
                               .arg(address()));
    // After a timeout the connection is given up as well, just as when the server drops it.
    EXPECT_FALSE(conn.Connected());
}

// The connection is not handed the framework, yet follows its settings, so `fw` is created first
// and outlives it.
TEST(NetTimeout, SettingFallsBackToThirtySeconds) {
    af::test::ScriptedFramework fw;
    TNetConnection c;
    EXPECT_EQ(c.timeoutMs(), 30000);
    // A text that is no number, zero and a negative number are all unusable as a wait and give the
    // default instead of an error.
    for (const QVariant& bad : {QVariant(QStringLiteral("abc")), QVariant(0), QVariant(-5)}) {
        fw.setSetting(QStringLiteral("server/timeoutMs"), bad);
        EXPECT_EQ(c.timeoutMs(), 30000) << bad.toString().toStdString();
    }
    // A number stored as text is accepted: "1500" gives 1500.
    fw.setSetting(QStringLiteral("server/timeoutMs"), QStringLiteral("1500"));
    EXPECT_EQ(c.timeoutMs(), 1500);
}

TEST_F(NetTest, OpenChecksTheServerAnswersAndShowsWhyNot) {
    // A port where nothing listens: take a free one and release it.
    int deadPort = 0;
    {
        QTcpServer probe;
        // Port 0 asks the system for any free port. The probe's socket closes at the end of this
        // block, which leaves the number without a listener.
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        deadPort = probe.serverPort();
    }
    struct Case {
        const char* name;
        int port;
        std::function<FakeReply(const FakeRequest&)> handler;
        QString reason;
    };
    // The second case sets its handler without serverWith, so the ping itself gets the 404. The
    // other two never reach the peer, hence no handler.
    const Case cases[] = {
        {"nothing listening", deadPort, nullptr, QStringLiteral("conexão recusada")},
        {"no echo route", peer.port(),
         [](const FakeRequest&) { return answer("{}", 404, "application/json"); },
         QStringLiteral("resposta HTTP 404")},
        {"port not set", 0, nullptr, QStringLiteral("endereço ou porta inválidos")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list of prompts grows through the loop; this mark lets the last check look only at
        // those of the current case.
        const std::size_t before = fw.prompts().size();
        // The new port is read only on the next opening, so a connection that were still open
        // would hide it.
        conn.Close();
        fw.loginData().webPort = c.port;
        peer.handler = c.handler;
        const QString expected = QStringLiteral(
                                     "Não foi possível conectar ao servidor de aplicação "
                                     "127.0.0.1:%1: %2.")
                                     .arg(c.port)
                                     .arg(c.reason);
        // The error has to be announced to the scripted framework before Open() shows it.
        fw.expectError(expected);
        // Open() does two things on failure: it shows the text and throws an error with the same
        // text, which ends the caller's action.
        try {
            conn.Open();
            ADD_FAILURE() << "Open() must throw";
        } catch (const EServerError& e) {
            EXPECT_EQ(e.message(), expected);
        }
        EXPECT_TRUE(fw.verifyAllConsumed());
        EXPECT_FALSE(conn.Connected());
        // A call on the dead connection fails with the same text and shows nothing itself.
        const ServerResult res = resultOf(conn.AppServer().call(QStringLiteral("M"), {}));
        EXPECT_FALSE(res.ok);
        EXPECT_EQ(res.message, expected);
        // Still one message, the one from Open(). The later call added none, since showing its
        // failure is left to whoever reads the result.
        EXPECT_EQ(errorsShown(fw, before), QStringList{expected});
    }
}

TEST_F(NetTest, ConnectedPropertyOpensOnceAndCloses) {
    peer.handler = serverWith([](const FakeRequest&) { return answer(envelope(true, {})); });
    conn.setConnected(true);
    EXPECT_TRUE(conn.Connected());
    conn.setConnected(true);  // already open: BeforeConnect does not run again
    EXPECT_EQ(beforeConnectRuns, 1);
    // One request for two settings of the property: the second neither pings nor reconnects.
    ASSERT_EQ(peer.requests.size(), 1);
    EXPECT_EQ(peer.requests[0].path, "/ping");
    EXPECT_FALSE(peer.requests[0].headers.contains("authorization"));  // ping needs no session
    conn.setConnected(false);
    EXPECT_FALSE(conn.Connected());
    // Both are reached by name through Qt's meta-object system, so a renamed or undeclared
    // property would fail here though the C++ accessors still compile.
    EXPECT_TRUE(conn.property("Connected").isValid());
    EXPECT_EQ(conn.property("ServerName").toString(), kServer);
}

TEST_F(NetTest, ExplicitTokenWinsOverTheLogInData) {
    peer.handler = serverWith([](const FakeRequest&) { return answer(envelope(true, {})); });
    // With no token of its own the connection reports the one from the log-in data.
    EXPECT_EQ(conn.Token(), QStringLiteral("tok-123"));
    conn.setToken(QStringLiteral("outro"));
    ASSERT_TRUE(resultOf(conn.AppServer().call(QStringLiteral("M"), {})).ok);
    // The last request is looked at because the first is the ping, which carries no authorization
    // header.
    EXPECT_EQ(peer.requests.last().headers.value("authorization"), "Bearer outro");
}

// A list given as the argument list itself is spread out: three elements arrive as three
// arguments, not as one argument holding a list.
TEST_F(NetTest, VariantListFormSendsEachElement) {
    peer.handler = serverWith([](const FakeRequest&) { return answer(envelope(true, {})); });
    // A TextRef put into the list by hand is sent as a by-reference text, although there is no
    // variable to write an answer into.
    const QVariantList args{QStringLiteral("a"), 2.5,
                            QVariant::fromValue(TextRef{QStringLiteral("r")})};
    ASSERT_TRUE(resultOf(conn.AppServer().call(QStringLiteral("M"), args)).ok);
    const QVariantList sent = decodedArgs(peer.requests.last());
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].toString(), QStringLiteral("a"));
    EXPECT_EQ(sent[1].toDouble(), 2.5);
    EXPECT_EQ(variantKind(sent[2]), VariantKind::Ref);
}

TEST_F(NetTest, BeforeConnectThatAbortsBecomesAFailedCall) {
    // Replaces the fixture's hook, so no host or port is set. The exception stops the opening, and
    // the call turns it into a failed result with the same message.
    conn.BeforeConnect = [](TNetConnection&) {
        throw EServerError(QStringLiteral("Sem servidor."));
    };
    const ServerResult res = resultOf(conn.AppServer().call(QStringLiteral("M"), {}));
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(res.message, QStringLiteral("Sem servidor."));
    // Not even the ping was sent: the hook runs before anything goes to the server.
    EXPECT_TRUE(peer.requests.isEmpty());
}

// ---------------------------------------------------------------------------------------

TEST(CheckResultServ, OkResultsGiveThePayloadByKind) {
    // The framework records prompts, which lets the end of the test prove that successful results
    // show nothing.
    af::test::ScriptedFramework fw;
    const DataPacket p = paramPacket();
    // One row with one integer field, the shape from which a single value can be read as text: 17
    // becomes "17".
    DataPacket logPacket;
    logPacket.addField(QStringLiteral("NRLOG"), FieldType::Integer);
    logPacket.appendRow({qint64(17)});
    struct Case {
        const char* name;
        QVariant result;
        int kind;
        QVariant expected;
    };
    // With kind 0 the payload comes out as it is; with kind 10 it comes out as text, so 42 gives
    // "42" and "0000000042" keeps its zeros. A variant that holds no ServerResult counts as a
    // successful payload and follows the same two rules.
    const Case cases[] = {
        {"packet, kind 0", QVariant::fromValue(ServerResult{true, {}, packetVariant(p)}), 0,
         packetVariant(p)},
        {"array of packets, kind 0",
         QVariant::fromValue(
             ServerResult{true, {}, QVariantList{packetVariant(p), packetVariant(p)}}),
         0, QVariantList{packetVariant(p), packetVariant(p)}},
        {"integer read as text", QVariant::fromValue(ServerResult{true, {}, qint64(42)}), 10,
         QVariant(QStringLiteral("42"))},
        {"text as text", QVariant::fromValue(ServerResult{true, {}, QStringLiteral("0000000042")}),
         10, QVariant(QStringLiteral("0000000042"))},
        {"one-cell packet as text",
         QVariant::fromValue(ServerResult{true, {}, packetVariant(logPacket)}), 10,
         QVariant(QStringLiteral("17"))},
        {"plain variant is ok", QVariant(QStringLiteral("x")), 0, QVariant(QStringLiteral("x"))},
        {"plain variant as text", QVariant(3.5), 10, QVariant(QStringLiteral("3.5"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariant out = Consiste::CheckResultServ(c.result, true, c.kind);
        // Packets are unwrapped and compared by content, lists by size and their second packet,
        // and the rest as texts.
        if (isPacket(c.expected))
            EXPECT_EQ(packetOf(out), packetOf(c.expected));
        else if (c.expected.metaType().id() == QMetaType::QVariantList) {
            ASSERT_EQ(out.toList().size(), 2);
            EXPECT_EQ(packetOf(out.toList()[1]), p);
        } else {
            // The type is checked first, so that a number left unconverted cannot count as the
            // text asked for.
            EXPECT_EQ(out.metaType().id(), QMetaType::QString);
            EXPECT_EQ(out, c.expected);
        }
    }
    EXPECT_TRUE(fw.prompts().empty());
}

TEST(CheckResultServ, FailureShowsTheMessageAndAbortsOrReturnsNothing) {
    af::test::ScriptedFramework fw;
    const QString msg = QStringLiteral("Sessão inválida ou expirada. Entre novamente.");
    const QVariant failed =
        QVariant::fromValue(ServerResult{false, msg, QStringLiteral("ignored")});
    // Announced twice, once for each of the two calls below.
    fw.expectError(msg);
    fw.expectError(msg);
    try {
        // The second argument decides how a failure ends: true throws after showing the message,
        // false shows it and returns an invalid variant.
        Consiste::CheckResultServ(failed, true, 0);
        ADD_FAILURE() << "must throw";
    } catch (const EServerError& e) {
        EXPECT_EQ(e.message(), msg);
    }
    EXPECT_EQ(errorsShown(fw), QStringList{msg});
    const QVariant none = Consiste::CheckResultServ(failed, false, 10);
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(errorsShown(fw), (QStringList{msg, msg}));
    EXPECT_TRUE(fw.verifyAllConsumed());
}

// ---------------------------------------------------------------------------------------

TEST(LoginToServer, TokenOrTheServersMessage) {
    af::test::ScriptedFramework fw;
    FakeHttpServer peer;
    FakeRequest seen;
    // Set without serverWith, because the test expects the log-in to be a request of its own to
    // "/login". The handler answers by password alone: "certa" is accepted, anything else gets a
    // 401.
    peer.handler = [&](const FakeRequest& req) {
        seen = req;
        const QCborMap in = QCborValue::fromCbor(req.body).toMap();
        QCborMap out;
        if (in.value(QStringLiteral("senha")).toString() == u"certa") {
            out.insert(QStringLiteral("ok"), true);
            out.insert(QStringLiteral("message"), QString());
            out.insert(QStringLiteral("token"), QStringLiteral("t-1"));
            out.insert(QStringLiteral("nomeOperador"), QStringLiteral("Ana"));
            out.insert(QStringLiteral("nomeFilial"), QStringLiteral("Matriz"));
            // ISO text on the wire; the client must deliver it as a QDateTime, which is compared
            // below.
            out.insert(QStringLiteral("expira"), QStringLiteral("2030-01-02T03:04:05"));
            return answer(QCborValue(out).toCbor());
        }
        out.insert(QStringLiteral("ok"), false);
        out.insert(QStringLiteral("message"), QStringLiteral("Operador ou senha inválidos."));
        return answer(QCborValue(out).toCbor(), 401);
    };
    LoginResult r = loginToServer(QStringLiteral("127.0.0.1"), peer.port(), "1001", "certa", "1");
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(seen.path, "/login");
    EXPECT_EQ(r.token, QStringLiteral("t-1"));
    EXPECT_EQ(r.nomeOperador, QStringLiteral("Ana"));
    EXPECT_EQ(r.expira, QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)));
    // The names of the fields belong to the exchange with the server, so they are checked on the
    // body the peer received.
    const QCborMap sent = QCborValue::fromCbor(seen.body).toMap();
    EXPECT_EQ(sent.value(QStringLiteral("operador")).toString(), QStringLiteral("1001"));
    EXPECT_EQ(sent.value(QStringLiteral("filial")).toString(), QStringLiteral("1"));

    // The same variable is assigned again, so the empty token below also shows that nothing of the
    // first log-in remains.
    r = loginToServer(QStringLiteral("127.0.0.1"), peer.port(), "1001", "errada", "1");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.token.isEmpty());
    EXPECT_EQ(r.message, QStringLiteral("Operador ou senha inválidos."));
}
