#pragma once
// From one complete HTTP request to its reply: routing, the caller's session, the body,
// the method call in one transaction, the envelope, the log line. No sockets here; the
// transport (HttpServer) hands in requests read and checked by its parser.

#include "server/methods/LoginGuard.h"
#include "server/methods/MethodRegistry.h"
#include "server/store/Store.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <string>

namespace af::server {

struct HttpOptions;

struct HttpRequest {
    QByteArray verb;    // "POST", ...
    QByteArray target;  // path and query as sent
    QByteArray contentType;
    QByteArray authorization;
    QByteArray requestId;  // X-Request-Id: the same id again is the same request sent again
    std::string body;
    QString peer;  // caller's address (after a trusted proxy's X-Forwarded-For)
};

struct HttpReply {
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

class Dispatcher {
  public:
    Dispatcher(const MethodRegistry& registry, const HttpOptions& options);

    // Which pool a request goes to: password checks apart from everything else.
    static bool isPasswordWork(const QByteArray& target);
    // Calls that wait on other servers (mail, FTP) or build documents: run on a pool, so
    // they never hold up the other connections of a reading thread.
    static bool mayWaitLong(const QByteArray& target);

    HttpReply handle(store::Store& store, const HttpRequest& request) const;

    // An error envelope in JSON or CBOR, for the transport's own refusals too.
    static HttpReply failure(int status, bool cbor, const QString& message);
    // One line on stderr: what, operator, duration, status, outcome (escaped and capped).
    static void log(const HttpReply& r, qint64 ms);

  private:
    HttpReply dispatch(store::Store& store, const HttpRequest& request) const;
    HttpReply login(store::Store& store, const HttpRequest& request, bool cbor) const;
    HttpReply logout(store::Store& store, const HttpRequest& request, bool cbor) const;
    // The reply of a method's result (throws on an encoding failure).
    static HttpReply encodeResult(bool cbor, const MethodResult& result, const CallContext& ctx);
    // `what`: the log line's name of the call.
    HttpReply call(store::Store& store, const HttpRequest& request, bool cbor, const MethodDef& def,
                   const QString& what) const;

    const MethodRegistry& registry_;
    const HttpOptions& options_;
};

// Log text of something a client sent: control characters and blanks escaped, at most
// `max` characters kept.
QString logSafe(const QString& s, int max = 40);

}  // namespace af::server
