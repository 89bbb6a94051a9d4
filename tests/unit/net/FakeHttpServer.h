/*
 * Accepts loopback connections, cuts each socket's bytes into requests and answers them through a
 * callback the test sets. Bytes gather in a buffer per socket until a head and its declared body
 * are there; the request is then recorded, handed to the callback, and its reply written or
 * withheld.
 */
#pragma once
// A tiny HTTP/1.1 peer on loopback for transport tests. It runs in the test's thread: the
// client's local event loop drives it. Each request goes to `handler`, which decides to
// answer, to drop the connection without a reply (a server dying mid-call) or to keep
// silent (a server that never answers).

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace af::nettest {

struct FakeRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers;  // lower-case names
    QByteArray body;
};

struct FakeReply {
    enum Action { Answer, Drop, Silent } action = Answer;
    int status = 200;
    QByteArray contentType = "application/cbor";
    QByteArray body;
};

class FakeHttpServer {
  public:
    std::function<FakeReply(const FakeRequest&)> handler;
    QList<FakeRequest> requests;

    FakeHttpServer() {
        // Port 0 lets the system choose a free port, which port() then reports; listening() tells
        // whether the bind worked.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { onData(s); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    int port() const { return server_.serverPort(); }
    bool listening() const { return server_.isListening(); }

  private:
    void onData(QTcpSocket* s) {
        QByteArray& buf = buffers_[s];
        buf += s->readAll();
        // One read may bring part of a request or several at once: an incomplete one stays
        // buffered for the next read, complete ones are served in order.
        for (;;) {
            const qsizetype end = buf.indexOf("\r\n\r\n");
            if (end < 0) return;
            FakeRequest req;
            const QList<QByteArray> lines = buf.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            req.method = first.value(0);
            req.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    req.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
            }
            const qsizetype length = req.headers.value("content-length").toLongLong();
            // The 4 is the blank line's CRLFCRLF: with the head ending at 40 and a length of 5, 49
            // bytes are needed. Without a length header the value reads as 0 and the body is
            // empty.
            if (buf.size() < end + 4 + length) return;
            req.body = buf.mid(end + 4, length);
            buf.remove(0, end + 4 + length);
            requests.append(req);
            const FakeReply r = handler ? handler(req) : FakeReply{};
            if (r.action == FakeReply::Drop) {
                // This ends the life of what buf refers to, so the loop must return and not touch
                // it again.
                buffers_.remove(s);
                s->abort();
                return;
            }
            if (r.action == FakeReply::Silent) continue;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\n";
            out += "Content-Type: " + r.contentType + "\r\n";
            out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n\r\n";
            out += r.body;
            s->write(out);
        }
    }

    QTcpServer server_;
    QMap<QTcpSocket*, QByteArray> buffers_;
};

}  // namespace af::nettest
