#pragma once
// The HTTP front of af-server:
//   POST /login                      operator log-in, answers a token
//   POST /echo                       the body back unchanged (transport benchmark)
//   POST /<ServerName>/<Method>      a method call with {"args": [variants...]}
// Bodies are CBOR or JSON; the reply uses the request's form. Every call runs in one
// database transaction and writes one log line on stderr (never an argument).

#include "server/methods/MethodRegistry.h"
#include "server/store/Store.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QCborMap>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace af::server {

struct HttpOptions {
    qint64 maxBody = 8 * 1024 * 1024;
    int tokenMinutes = 480;
    Clock clock;   // handed to every method call; sessions keep to the real clock
};

// Counts what a connection receives between two replies and drops it when that grows far
// past the body limit, so an endless body cannot fill the memory before the limit check.
class CountingSocket : public QTcpSocket {
    Q_OBJECT
public:
    CountingSocket(qint64 cap, QObject* parent = nullptr);

protected:
    qint64 writeData(const char* data, qint64 len) override;

private:
    void countIncoming();
    qint64 cap_;
    qint64 received_ = 0;
};

class LimitedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    LimitedTcpServer(qint64 cap, QObject* parent = nullptr) : QTcpServer(parent), cap_(cap) {}

protected:
    void incomingConnection(qintptr handle) override;

private:
    qint64 cap_;
};

class HttpServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    HttpServer(store::Store& store, const MethodRegistry& registry, HttpOptions options, QObject* parent = nullptr);

    // Listens on address:port (0 picks a free port); the port, or 0 on failure.
    quint16 start(const QHostAddress& address, quint16 port);

    struct Reply {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
        // The method's result, freed only once the body is on its way (freeing a large
        // packet takes a while the client need not wait for).
        QVariant payload;
        // For the log line.
        QString what;
        QString operador;
        QString outcome;
    };

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    enum class Form { Json, Cbor };
    Reply dispatch(const QHttpServerRequest& request);
    Reply login(const QHttpServerRequest& request, Form form);
    Reply call(const QHttpServerRequest& request, Form form, const QString& server, const QString& method);
    static Reply envelope(int status, Form form, const QCborMap& map);
    // The reply of a method's result (throws on an encoding failure).
    static Reply encodeResult(Form form, const MethodResult& result, const CallContext& ctx);
    static Reply failure(int status, Form form, const QString& message);

    store::Store& store_;
    const MethodRegistry& registry_;
    HttpOptions options_;
    LimitedTcpServer* tcp_ = nullptr;
};

}  // namespace af::server
