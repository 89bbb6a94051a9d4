// The client's HTTP/1.1 channel against a loopback peer that writes raw bytes: kept-alive
// reuse, the one re-send on a dropped kept-alive connection, replies cut or malformed.

#include "platform/net/HttpChannel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace af;

namespace {

// One request as the peer read it, with the head kept raw so tests can check its exact bytes.
struct SeenRequest {
    int connection = 0;  // which accepted connection carried it, from 1
    QByteArray head;
    QByteArray body;
    // The name must be given in lower case, since only the received name is lowered. The first
    // match wins and an absent header gives an empty array. A request line such as "POST
    // /Srv/Method HTTP/1.1" has no colon and is passed over.
    QByteArray header(const QByteArray& name) const {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// What the peer does with a request: bytes to write, then close or not.
struct PeerAnswer {
    // Empty means nothing is written: with close set the call is dropped, without it the peer
    // stays silent.
    QByteArray bytes;
    bool close = false;
};

// Reads whole requests from each connection, records them in seen and writes back whatever raw
// bytes the handler returns, so a test can send broken replies too. Nothing moves unless the
// thread's event loop runs, which happens while a client call waits. The handler must be set
// before the first request, as it is called unchecked.
class RawPeer {
  public:
    // The index is the request's place in seen, from 0 and across all connections; clearing seen
    // starts it again at 0.
    std::function<PeerAnswer(const SeenRequest&, int index)> handler;
    std::vector<SeenRequest> seen;
    int connections = 0;

    // A plain peer, or a TLS one when given its server.
    explicit RawPeer(std::unique_ptr<QTcpServer> server = std::make_unique<QTcpServer>())
        : server_(std::move(server)) {
        server_->listen(QHostAddress::LocalHost, 0);
        // This signal comes once a connection is in the pending queue. For a TLS server that is
        // after the handshake, so nextPendingConnection has a socket to give.
        QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* s = server_->nextPendingConnection()) {
                // The id is copied into the socket's own handler, so each request can be traced to
                // the connection that carried it.
                const int id = ++connections;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, id] { onData(s, id); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    int port() const { return server_->serverPort(); }

  private:
    void onData(QTcpSocket* s, int id) {
        QByteArray& buf = buffers_[s];
        buf += s->readAll();
        // Goes on while the buffer holds complete requests; a partial one waits for the next
        // readyRead.
        for (;;) {
            const qsizetype end = buf.indexOf("\r\n\r\n");
            if (end < 0) return;
            SeenRequest req;
            req.connection = id;
            req.head = buf.left(end);
            const qsizetype length = req.header("content-length").toLongLong();
            // The body starts 4 bytes past end, after the blank line. A request without a length
            // header counts as having no body.
            if (buf.size() < end + 4 + length) return;
            req.body = buf.mid(end + 4, length);
            buf.remove(0, end + 4 + length);
            seen.push_back(req);
            // The request was just appended, so size minus one is its index: the first gets 0.
            const PeerAnswer a = handler(req, int(seen.size()) - 1);
            if (!a.bytes.isEmpty()) s->write(a.bytes);
            if (a.close) {
                // buf refers to the erased entry, so nothing may use it from here on.
                // disconnectFromHost still sends what was written before it closes, so a reply
                // marked close arrives whole.
                buffers_.erase(s);
                s->disconnectFromHost();
                return;
            }
        }
    }

    std::unique_ptr<QTcpServer> server_;
    std::map<QTcpSocket*, QByteArray> buffers_;
};

// Builds a well-formed 200 reply whose length matches the body. Each extra header must bring its
// own CRLF, because the blank line follows directly: "Connection: close\r\n" is a valid argument.
QByteArray reply(const QByteArray& body, const QByteArray& extraHeaders = {}) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/cbor\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

void ensureApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "af-http-channel-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// Built before the fixture's members, which need the application.
struct WithApp {
    WithApp() { ensureApp(); }
};

// WithApp is a base class because bases are constructed before members. GoogleTest builds a new
// fixture for each test, so connection counts and seen requests start empty.
class HttpChannelTest : public ::testing::Test, private WithApp {
  protected:
    // Sends one request to the fixture's peer and waits for the outcome. The peer lives in the
    // same thread, so it can answer only while this call runs the event loop.
    HttpOutcome post(const QByteArray& body, const QByteArray& id = "id-1", int timeoutMs = 5000) {
        HttpEndpoint to;
        to.host = QStringLiteral("127.0.0.1");
        to.port = peer.port();
        HttpRequest req;
        req.path = "/Srv/Method";
        req.contentType = "application/cbor";
        req.token = "tok";
        req.requestId = id;
        req.body = body;
        return channel.post(to, req, timeoutMs);
    }
    RawPeer peer;
    HttpChannel channel;
};

TEST_F(HttpChannelTest, CallsShareOneKeptAliveConnectionAndSendTheWholeRequest) {
    peer.handler = [](const SeenRequest& r, int) { return PeerAnswer{reply("re:" + r.body)}; };
    for (int i = 0; i < 3; ++i) {
        const HttpOutcome out = post("call" + QByteArray::number(i));
        EXPECT_EQ(out.status, 200) << out.errorText.toStdString();
        EXPECT_EQ(out.body, "re:call" + QByteArray::number(i));
        EXPECT_EQ(out.contentType, "application/cbor");
    }
    // Counted on both sides: the peer accepted one connection and the channel opened one for the
    // three calls.
    EXPECT_EQ(peer.connections, 1);
    EXPECT_EQ(channel.connectionsOpened(), 1);
    ASSERT_EQ(peer.seen.size(), 3u);
    const SeenRequest& r = peer.seen[0];
    EXPECT_TRUE(r.head.startsWith("POST /Srv/Method HTTP/1.1\r\n"));
    EXPECT_EQ(r.header("host"), QByteArray("127.0.0.1:") + QByteArray::number(peer.port()));
    EXPECT_EQ(r.header("authorization"), "Bearer tok");
    EXPECT_EQ(r.header("accept"), "application/cbor");
    EXPECT_EQ(r.header("x-request-id"), "id-1");
}

// The server closed the kept-alive connection on reading the request, before any answer:
// the request goes once more on a new connection, with the same id.
TEST_F(HttpChannelTest, DroppedKeptAliveConnectionResendsOnceWithTheSameId) {
    peer.handler = [](const SeenRequest& r, int index) {
        // Index 0 answers "first" and leaves the connection open; index 1 is "second" arriving on
        // it, closed without a byte; index 2 is the re-send, which is answered.
        if (index == 1) return PeerAnswer{{}, true};
        return PeerAnswer{reply("re:" + r.body)};
    };
    ASSERT_EQ(post("first", "id-a").status, 200);
    const HttpOutcome out = post("second", "id-b");
    EXPECT_EQ(out.status, 200) << out.errorText.toStdString();
    EXPECT_EQ(out.body, "re:second");
    ASSERT_EQ(peer.seen.size(), 3u);
    EXPECT_EQ(peer.seen[1].header("x-request-id"), "id-b");
    EXPECT_EQ(peer.seen[2].header("x-request-id"), "id-b");
    EXPECT_EQ(peer.seen[2].body, "second");
    EXPECT_EQ(peer.seen[1].connection, 1);
    EXPECT_EQ(peer.seen[2].connection, 2);
}

// Only one re-send: a server that drops every call fails it, and a fresh connection is not
// retried at all.
TEST_F(HttpChannelTest, DropsAreResentAtMostOnce) {
    peer.handler = [](const SeenRequest& r, int index) {
        // All requests after the first are dropped, the re-send included.
        if (index >= 1) return PeerAnswer{{}, true};
        return PeerAnswer{reply(r.body)};
    };
    ASSERT_EQ(post("first").status, 200);
    const HttpOutcome out = post("second");
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.fault, HttpOutcome::Fault::Closed);
    EXPECT_EQ(out.errorText, QStringLiteral("o servidor encerrou a conexão"));
    // The three are "first", "second" and the one re-send of "second".
    EXPECT_EQ(peer.seen.size(), 3u);

    // The failed call left no open connection to reuse, so this one starts on a new connection and
    // adds a single request, from 3 to 4.
    const HttpOutcome fresh = post("third");
    EXPECT_EQ(fresh.fault, HttpOutcome::Fault::Closed);
    EXPECT_EQ(peer.seen.size(), 4u) << "a new connection that drops is not tried again";
}

// Replies cut, malformed or framed otherwise; what must come of each.
TEST_F(HttpChannelTest, RepliesByTheirFraming) {
    // A status of 0 marks a call that must fail with the given fault; keptAlive tells whether the
    // following call may use the same connection.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool close;
        int status;
        HttpOutcome::Fault fault;
        QByteArray body;
        bool keptAlive;
    };
    // The chunked row carries 3 bytes "abc", then 2 bytes "de" whose size line has an extension to
    // be skipped, then the closing 0 chunk, giving "abcde". The HTTP/1.0 row has no length, so the
    // close itself ends the body.
    const Case cases[] = {
        {"cut mid-body",
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
         true,
         0,
         HttpOutcome::Fault::Closed,
         {},
         false},
        {"cut mid-head",
         "HTTP/1.1 200 OK\r\nContent-Le",
         true,
         0,
         HttpOutcome::Fault::Closed,
         {},
         false},
        {"not http", "SSH-2.0-x\r\n\r\n", false, 0, HttpOutcome::Fault::Protocol, {}, false},
        {"two lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         false,
         0,
         HttpOutcome::Fault::Protocol,
         {},
         false},
        {"signed length",
         "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
         false,
         0,
         HttpOutcome::Fault::Protocol,
         {},
         false},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x\r\nde\r\n0\r\n\r\n",
         false, 200, HttpOutcome::Fault::None, "abcde", true},
        {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\n" + reply("ok"), false, 200,
         HttpOutcome::Fault::None, "ok", true},
        {"connection close", reply("ok", "Connection: close\r\n"), true, 200,
         HttpOutcome::Fault::None, "ok", false},
        {"http/1.0 until close", "HTTP/1.0 200 OK\r\n\r\nuntil-eof", true, 200,
         HttpOutcome::Fault::None, "until-eof", false},
        {"error status", "HTTP/1.1 503 Busy\r\nContent-Length: 2\r\n\r\nno", false, 503,
         HttpOutcome::Fault::None, "no", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the connection left from the previous row, so that each row begins on a new one
        // and the count below holds.
        channel.reset();
        peer.seen.clear();
        const int before = peer.connections;
        // The probe always gets a good reply, so the second call tests only whether the connection
        // was reused. Capturing c by reference is fine because each row sets its own handler
        // before posting.
        peer.handler = [&c](const SeenRequest& r, int) {
            if (r.body == "probe") return PeerAnswer{reply("probe")};
            return PeerAnswer{c.bytes, c.close};
        };
        const HttpOutcome out = post("x");
        EXPECT_EQ(out.status, c.status) << out.errorText.toStdString();
        EXPECT_EQ(out.fault, c.fault);
        EXPECT_EQ(out.body, c.body);
        if (c.status == 0) {
            EXPECT_FALSE(out.errorText.isEmpty());
        }
        // Read before the probe adds its own request. Even the cut replies must leave 1 here,
        // unlike a drop before the first byte on a reused connection.
        EXPECT_EQ(peer.seen.size(), 1u) << "a reply that began is never asked again";
        // The next call reuses the connection only after a whole, kept-alive reply.
        EXPECT_EQ(post("probe").status, 200);
        // The row's call opens one connection; the probe opens a second unless the first was kept.
        EXPECT_EQ(peer.connections - before, c.keptAlive ? 1 : 2);
    }
}

TEST_F(HttpChannelTest, SilentServerTimesOutAndTheLateReplyIsNotTheNextCallsAnswer) {
    peer.handler = [](const SeenRequest& r, int index) {
        // An empty answer without close leaves the client waiting until its own limit of 200 ms
        // ends the call.
        if (index == 0) return PeerAnswer{};
        return PeerAnswer{reply("re:" + r.body)};
    };
    QElapsedTimer t;
    t.start();
    const HttpOutcome out = post("slow", "id-1", 200);
    EXPECT_TRUE(out.timedOut);
    EXPECT_EQ(out.status, 0);
    // The bound is 20 ms below the limit, to allow for timer inaccuracy.
    EXPECT_GE(t.elapsed(), 180) << "the call waited for its limit";
    const HttpOutcome next = post("next");
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, "re:next");
    // The timed-out connection was given up: a reply arriving on it later could be taken for the
    // answer to "next".
    EXPECT_EQ(peer.connections, 2);
}

TEST_F(HttpChannelTest, ClosedPortIsRefused) {
    QTcpServer closed;  // a port just freed: nothing listens there
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    HttpEndpoint to;
    to.host = QStringLiteral("127.0.0.1");
    // The port must be read before close(), while the server still holds it.
    to.port = closed.serverPort();
    closed.close();
    HttpRequest req;
    req.path = "/ping";
    req.contentType = "application/cbor";
    const HttpOutcome out = channel.post(to, req, 2000);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.fault, HttpOutcome::Fault::Refused);
    EXPECT_EQ(out.errorText, QStringLiteral("conexão recusada"));
}

// https: calls share one TLS connection when the CA file vouches for the server; without
// it the certificate is refused before any request leaves.
TEST(HttpChannelTls, KeptAliveWhenTrustedRefusedWhenNot) {
    // This test does not use the fixture, so it has to create the application itself, before any
    // socket or process.
    ensureApp();
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    // Needs the openssl command on the path; execute returns a negative value when it cannot
    // start, which fails here too. The address is put in subjectAltName because the client
    // connects by IP and the certificate must match that host. The key is written without a pass
    // phrase, so it can be loaded below without one.
    ASSERT_EQ(QProcess::execute(
                  QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert}),
              0);
    QFile keyFile(key);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(QSslCertificate::fromPath(cert).value(0));
    conf.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
    auto tlsServer = std::make_unique<QSslServer>();
    tlsServer->setSslConfiguration(conf);
    // The peer takes ownership of the server, so its TLS configuration is set before the move.
    RawPeer peer(std::move(tlsServer));
    peer.handler = [](const SeenRequest& r, int) { return PeerAnswer{reply("re:" + r.body)}; };

    HttpEndpoint to;
    to.host = QStringLiteral("127.0.0.1");
    to.port = peer.port();
    to.https = true;
    // The certificate is self-signed, so the same file serves as the CA that vouches for it.
    to.caFile = cert;
    HttpRequest req;
    req.path = "/Srv/Method";
    req.contentType = "application/cbor";
    HttpChannel channel;
    for (const QByteArray& body : {QByteArray("one"), QByteArray("two")}) {
        req.body = body;
        const HttpOutcome out = channel.post(to, req, 5000);
        EXPECT_EQ(out.status, 200) << out.errorText.toStdString();
        EXPECT_EQ(out.body, "re:" + body);
    }
    // Both calls ran over one connection, so the second needed no new handshake.
    EXPECT_EQ(peer.connections, 1);

    to.caFile.clear();
    // A new channel has no open TLS connection to reuse, so the certificate must be checked
    // afresh, now without the CA file.
    HttpChannel untrusting;
    const HttpOutcome refused = untrusting.post(to, req, 5000);
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.fault, HttpOutcome::Fault::Tls);
    EXPECT_TRUE(refused.errorText.startsWith(QStringLiteral("falha na negociação TLS")))
        << refused.errorText.toStdString();
    // The two are "one" and "two" from the trusted calls; the refused call adds none.
    EXPECT_EQ(peer.seen.size(), 2u) << "nothing is sent to an untrusted server";
}

}  // namespace
