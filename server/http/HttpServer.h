#pragma once
// The HTTP front of af-server, on Boost.Beast:
//   POST /login                      operator log-in, answers a token
//   POST /logout                     revokes the caller's token
//   POST /ping                       a fixed answer without a session (the client's connection
//   check) POST /echo                       the body back unchanged (only with HttpOptions::echo:
//   tests, benchmarks) POST /<ServerName>/<Method>      a method call with {"args": [variants...]}
// Bodies are CBOR or JSON; the reply uses the request's form. Every call runs in one
// database transaction and writes one log line on stderr (never an argument).
//
// Requests are read strictly (one plain decimal Content-Length, or chunked; anything else
// is answered 400 and the connection closed), with limits on connections, head and body
// size and on the bytes all unfinished bodies may hold together, and with timeouts for
// the head (also the idle time between requests), the body and the reply. Each of the
// `workers` threads reads requests and runs ordinary calls itself, with its own database
// connection, so a quick call costs no hand-off between threads. Password checks (log-in,
// ConfereSenha), requests with big bodies, calls that wait on mail or FTP servers and
// methods whose calls took long lately run on pools of their own, so hashing, a long key
// list, a slow peer or a heavy query never holds up the other connections of a reading
// thread.

#include "server/methods/LoginGuard.h"
#include "server/methods/MethodRegistry.h"
#include "server/store/Store.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>

namespace af::server {

struct HttpOptions {
    qint64 maxBody = 8 * 1024 * 1024;
    int tokenMinutes = 480;
    Clock clock;             // handed to every method call; sessions keep to the real clock
    bool echo = false;       // serve /echo
    int workers = 8;         // threads that read requests and run ordinary calls
    int slowWorkers = 4;     // big requests (long key lists), calls to mail and FTP, documents
    int authWorkers = 4;     // password checks
    int maxConnections = 0;  // 0: what the descriptor limit allows
    std::size_t maxHeader = 16 * 1024;
    qint64 maxPending = 128 * 1024 * 1024;  // bytes all unfinished request bodies may hold together
    int headerTimeoutMs = 15000;  // a request's head, counted from the end of the previous reply
    int bodyTimeoutMs = 60000;
    int writeTimeoutMs = 60000;
    QString certFile;  // TLS when both files are given
    QString keyFile;
    QStringList trustedProxies;  // peers whose X-Forwarded-For (last entry) names the caller
    LoginPolicy login;
};

// Opens one database connection; called once in each worker thread.
using StoreFactory = std::function<std::unique_ptr<store::Store>()>;

class HttpServer {
  public:
    HttpServer(StoreFactory openStore, const MethodRegistry& registry, HttpOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Opens the workers' connections and listens on address:port (0 picks a free port).
    // The bound port, or 0 with *error set.
    quint16 start(const QString& address, quint16 port, QString* error);
    // Stops accepting, ends every connection and joins the threads. Idempotent.
    void stop();

    struct Impl;

  private:
    std::unique_ptr<Impl> d_;
};

}  // namespace af::server
