#pragma once

// One kept-alive HTTP/1.1 connection to an application server, used by the calling thread
// alone: a request is one write, the reply is read on the same thread while a local event
// loop (user input excluded) waits for the socket, without Qt's network thread.

#include <QByteArray>
#include <QString>

#include <memory>

class QTcpSocket;

namespace af {

struct HttpEndpoint {
    QString host;  // bare name or address, no brackets
    int port = 0;
    bool https = false;
    QString caFile;  // empty: the system's CAs
};

struct HttpRequest {
    QByteArray path;
    QByteArray contentType;  // also sent as Accept
    QByteArray token;        // empty: no Authorization
    QByteArray requestId;    // X-Request-Id, the same on the one re-send
    QByteArray body;
};

struct HttpOutcome {
    enum class Fault {
        None,
        Refused,
        HostNotFound,
        Closed,
        ConnectTimeout,
        Network,
        Tls,
        Protocol
    };
    bool timedOut = false;
    Fault fault = Fault::None;
    QString errorText;  // Portuguese reason for a transport failure
    int status = 0;     // 0: no HTTP reply arrived
    QByteArray contentType;
    QByteArray body;
};

class HttpChannel {
  public:
    HttpChannel();
    ~HttpChannel();
    HttpChannel(const HttpChannel&) = delete;
    HttpChannel& operator=(const HttpChannel&) = delete;

    // Sends the POST and waits at most `timeoutMs` for its whole reply. A kept-alive
    // connection the server dropped before answering is re-opened and the request sent
    // once more, with the same request id.
    HttpOutcome post(const HttpEndpoint& to, const HttpRequest& req, int timeoutMs);
    // Drops the connection (a late reply must not be read as the next call's).
    void reset();
    // Connections opened so far (for tests of the keep-alive).
    int connectionsOpened() const { return opened_; }

  private:
    struct Exchange;
    bool ensureSocket(const HttpEndpoint& to);

    std::unique_ptr<QTcpSocket> socket_;
    QString key_;
    int opened_ = 0;
};

}  // namespace af
