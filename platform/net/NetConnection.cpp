/*
 * Calls methods of an application server over HTTP, with arguments and replies encoded as CBOR or
 * JSON. A proxy call ends in `TNetConnection::invoke`, which pings the server first if not
 * connected, posts the arguments to "/<server>/<method>", decodes the reply and writes
 * by-reference texts back. Each connection keeps its channel until Close, which a transport
 * failure during a call also triggers, so the following call pings again. Login and logout are
 * free functions with a channel of their own. TLS settings come from one process-wide environment.
 */
#include "platform/net/NetConnection.h"

#include "platform/net/HttpChannel.h"

#include "platform/packet/CborWriter.h"
#include "platform/packet/Errors.h"
#include "platform/packet/MessageBody.h"
#include "platform/packet/Variant.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace af {

// The result points into `v`, so it is valid only while `v` lives unchanged. Null means the
// variant holds some other type.
const ServerResult* serverResultOf(const QVariant& v) {
    if (v.metaType() != QMetaType::fromType<ServerResult>()) return nullptr;
    return static_cast<const ServerResult*>(v.constData());
}

CallArg::CallArg(const DataPacket& p) : value_(packetVariant(p)) {}

// Besides the value to send, the address of the caller's text is kept so that `invoke` can store
// the server's answer there. The text must outlive the call.
CallArg::CallArg(ByRef ref)
    : value_(QVariant::fromValue(TextRef{ref.target()})), ref_(&ref.target()) {}

namespace {

constexpr int kDefaultTimeoutMs = NetEnvironment::kDefaultTimeoutMs;

// A static inside a function is built on first use, so it is ready even when another static object
// asks for it during startup.
NetEnvironment& defaultEnvironment() {
    static NetEnvironment env;
    return env;
}

const QString kCannotConnect =
    QStringLiteral("Não foi possível conectar ao servidor de aplicação %1: %2.");
const QString kInterrupted = QStringLiteral(
    "A conexão com o servidor de aplicação %1 foi interrompida durante a chamada de %2: %3.");
// Filled in two steps: arg(address, method) replaces %1 and %2 in a single pass, so a percent sign
// in either text is not taken for a placeholder, and arg(number) then fills %3.
const QString kTimedOut = QStringLiteral(
    "O servidor de aplicação %1 não respondeu à chamada de %2 dentro do tempo limite (%3 ms).");
const QString kBadReply =
    QStringLiteral("Resposta inválida do servidor de aplicação %1 à chamada de %2: %3.");
const QString kRefused =
    QStringLiteral("O servidor de aplicação %1 recusou a chamada de %2 (HTTP %3).");

// True for failures where the request cannot have reached a server at all.
bool neverConnected(const HttpOutcome& r) {
    // The remaining faults, a connect timeout and a TLS failure among them, count as possibly
    // sent, and callers that make this distinction word them as an interrupted call.
    return r.fault == HttpOutcome::Fault::Refused || r.fault == HttpOutcome::Fault::HostNotFound;
}

QByteArray mimeOf(WireFormat f) {
    return f == WireFormat::Json ? QByteArrayLiteral("application/json")
                                 : QByteArrayLiteral("application/cbor");
}

QByteArray serialize(const QCborMap& m, WireFormat f) {
    if (f == WireFormat::Json)
        return QJsonDocument(m.toJsonObject()).toJson(QJsonDocument::Compact);
    return QCborValue(m).toCbor();
}

// Parses a reply body by its content type; an invalid value when it is not a map.
QCborMap parseMap(const QByteArray& body, const QByteArray& contentType, QString* why) {
    // Any content type without "json", an empty one included, is read as CBOR. Callers must check
    // `why` and not the map, because an empty map is also a valid body.
    const BodyForm form = contentType.contains("json") ? BodyForm::Json : BodyForm::Cbor;
    BodyFault fault;
    if (auto map = parseBodyMap(body, form, &fault)) return *std::move(map);
    *why = form == BodyForm::Json ? QStringLiteral("o corpo não é um objeto JSON")
                                  : QStringLiteral("o corpo não é um mapa CBOR");
    return {};
}

// TLS as the environment says (the framework reads "server/https" and "server/caFile"):
// https checks the server's certificate against the system's CAs or those of the CA file.
struct Transport {
    bool https = false;
    QString caFile;
};

Transport transport() {
    // Read again for each POST, so a changed setting applies to the next request; the channel then
    // sees a different endpoint and reconnects. Unset callbacks mean plain HTTP and the system's
    // CAs.
    const NetEnvironment& env = defaultEnvironment();
    Transport t;
    t.https = env.https && env.https();
    if (env.caFile) t.caFile = env.caFile();
    return t;
}

// One synchronous POST on `channel`, the environment's TLS settings applied.
HttpOutcome post(HttpChannel& channel, const QString& host, int port, const QString& path,
                 const QByteArray& body, const QByteArray& contentType, const QString& token,
                 int timeoutMs) {
    const Transport tls = transport();
    HttpEndpoint to;
    to.host = host;
    to.port = port;
    to.https = tls.https;
    to.caFile = tls.caFile;
    HttpRequest req;
    req.path = path.toUtf8();
    req.contentType = contentType;
    // Ping and login pass no token, which leaves out the Authorization header.
    if (!token.isEmpty()) req.token = token.toUtf8();
    // One id per request: when a kept-alive connection dropped before the reply and the
    // same POST goes again, the server knows it and answers as before.
    req.requestId = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    req.body = body;
    return channel.post(to, req, timeoutMs);
}

// {"args": [...]}: CBOR written straight from the arguments, packets row by row.
QByteArray requestBody(const QList<CallArg>& args, WireFormat f) {
    if (f == WireFormat::Cbor) {
        CborWriter w;
        w.startMap(1);
        w.appendText(QLatin1StringView("args"));
        // The array announces its length up front, so exactly one value per argument has to
        // follow. Their order matters too: the reply's "byref" keys are positions in this list.
        w.startArray(quint64(args.size()));
        for (const CallArg& a : args) writeVariant(w, a.value());
        return w.take();
    }
    QCborArray encoded;
    for (const CallArg& a : args) encoded.append(encodeVariant(a.value()));
    QCborMap body;
    body.insert(QStringLiteral("args"), encoded);
    return serialize(body, f);
}

// Sets the message alone; the other fields keep their defaults.
ServerResult failure(QString message) {
    ServerResult r;
    r.message = std::move(message);
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------

QVariant AppServerProxy::call(const QString& method, std::initializer_list<CallArg> args) const {
    // The ServerResult travels inside a QVariant, and serverResultOf gets it back out. Failures
    // that `invoke` reports arrive the same way, so callers must look at the result.
    return QVariant::fromValue(conn_->invoke(method, QList<CallArg>(args)));
}

QVariant AppServerProxy::call(const QString& method, const QVariantList& args) const {
    QList<CallArg> list;
    list.reserve(args.size());
    for (const QVariant& a : args) list.append(CallArg(a));
    return QVariant::fromValue(conn_->invoke(method, list));
}

TNetConnection::TNetConnection(QObject* parent) : QObject(parent), env_(defaultEnvironment()) {}

void TNetConnection::setDefaultEnvironment(NetEnvironment env) {
    defaultEnvironment() = std::move(env);
}

TNetConnection::~TNetConnection() = default;

QString TNetConnection::Token() const {
    // A token set on this connection wins; the environment is asked only when there is none.
    if (!token_.isEmpty() || !env_.token) return token_;
    return env_.token();
}

QString TNetConnection::address() const {
    return QStringLiteral("%1:%2").arg(host_).arg(port_);
}

int TNetConnection::timeoutMs() const {
    // An unset callback, zero or a negative number all give the default, so a request never starts
    // with an expired limit.
    const int ms = env_.timeoutMs ? env_.timeoutMs() : 0;
    return ms > 0 ? ms : kDefaultTimeoutMs;
}

HttpChannel& TNetConnection::channel() {
    // Created on demand, since Close destroys the channel and the next request needs a fresh one.
    if (!channel_) channel_ = std::make_unique<HttpChannel>();
    return *channel_;
}

void TNetConnection::setConnected(bool on) {
    if (on)
        Open();
    else
        Close();
}

// The explicit way to connect: a failure is shown, if the environment can show it, and then
// thrown. `invoke` uses connectQuietly instead and returns the message in its result.
void TNetConnection::Open() {
    QString message;
    if (connectQuietly(&message)) return;
    if (env_.showError) env_.showError(message);
    throw EServerError(message);
}

void TNetConnection::Close() {
    // Clearing the flag makes the next `invoke` ping again, and run BeforeConnect again, before it
    // sends its call.
    connected_ = false;
    channel_.reset();  // drops the kept-alive socket
}

bool TNetConnection::connectQuietly(QString* message) {
    if (connected_) return true;
    // Runs before host and port are examined, so a handler can still set them. It may also throw
    // to stop the attempt, which `invoke` turns into a failed result.
    if (BeforeConnect) BeforeConnect(*this);
    // The upper bound matters because the channel narrows the port to 16 bits: 65537 would become
    // 1.
    if (host_.isEmpty() || port_ <= 0 || port_ > 65535) {
        *message = kCannotConnect.arg(address(), QStringLiteral("endereço ou porta inválidos"));
        return false;
    }
    // The ping route answers without a session: proof that a server listens there.
    QCborMap ping;
    ping.insert(QStringLiteral("ping"), true);
    const HttpOutcome r = post(channel(), host_, port_, QStringLiteral("/ping"),
                               serialize(ping, format_), mimeOf(format_), {}, timeoutMs());
    if (r.timedOut) {
        *message = kCannotConnect.arg(address(), QStringLiteral("o servidor não respondeu"));
        return false;
    }
    // Covers a malformed HTTP reply as well as a failed connection; `errorText` says which.
    if (r.status == 0) {
        *message = kCannotConnect.arg(address(), r.errorText);
        return false;
    }
    if (r.status != 200) {
        *message = kCannotConnect.arg(address(), QStringLiteral("resposta HTTP %1").arg(r.status));
        return false;
    }
    connected_ = true;
    return true;
}

// Works in a fixed order: connect, send, sort out transport failures, decode, check "ok", validate
// "byref", and only then touch the caller's texts. An early return therefore leaves those texts as
// they were.
ServerResult TNetConnection::invoke(const QString& method, const QList<CallArg>& args) {
    if (serverName_.isEmpty())
        return failure(
            kBadReply.arg(address(), method, QStringLiteral("objeto do servidor não informado")));
    if (!connected_) {
        QString message;
        // BeforeConnect is foreign code and may throw. An EServerError keeps its own message;
        // other standard exceptions are reported as a cancelled connection.
        try {
            if (!connectQuietly(&message)) return failure(message);
        } catch (const EServerError& e) {
            return failure(e.message());
        } catch (const std::exception&) {
            return failure(kCannotConnect.arg(address(), QStringLiteral("conexão cancelada")));
        }
    }

    const QByteArray body = requestBody(args, format_);

    // Kept in a variable so the timeout message names the same limit the request used.
    const int limit = timeoutMs();
    const HttpOutcome r =
        post(channel(), host_, port_, QStringLiteral("/%1/%2").arg(serverName_, method), body,
             mimeOf(format_), Token(), limit);
    if (r.timedOut) {
        // The socket may still carry the late reply; start afresh next time.
        Close();
        return failure(kTimedOut.arg(address(), method).arg(limit));
    }
    if (r.status == 0) {
        Close();
        // The wording tells the user whether the call may have run: "could not connect" when it
        // cannot have reached a server, "interrupted" when that is unknown.
        if (neverConnected(r)) return failure(kCannotConnect.arg(address(), r.errorText));
        return failure(kInterrupted.arg(address(), method, r.errorText));
    }

    // Decoded in up to two passes. A CBOR reply is first streamed into the envelope; if that
    // throws, the body is parsed again as a tree to obtain a precise message, and is used if that
    // succeeds. JSON goes straight to the tree.
    ReplyEnvelope envelope;
    QString why;
    bool decoded = false;
    if (!r.contentType.contains("json")) {
        // The fast path: the reply streamed straight into its packets.
        try {
            envelope = decodeReplyCbor(r.body);
            decoded = true;
        } catch (const PacketError&) {
            // Told apart below on the tree form, which names what is wrong.
        }
    }
    if (!decoded) {
        const QCborMap map = parseMap(r.body, r.contentType, &why);
        try {
            // When the body is no map the envelope stays untouched, and the `hasOk` check below
            // reports the reason in `why`.
            if (why.isEmpty()) envelope = replyFromMap(map);
        } catch (const PacketError& e) {
            return failure(kBadReply.arg(address(), method, e.message()));
        }
    }
    if (!envelope.hasOk) {
        if (why.isEmpty()) why = QStringLiteral("falta o campo \"ok\"");
        return failure(kBadReply.arg(address(), method,
                                     QStringLiteral("%1 (HTTP %2)").arg(why).arg(r.status)));
    }
    ServerResult result;
    // Both the envelope and the HTTP status must agree. An "ok" of true with HTTP 500 is a
    // refusal, and gets the standard text if the server sent no message.
    result.ok = envelope.ok && r.status == 200;
    result.message = envelope.message;
    if (!result.ok) {
        if (result.message.isEmpty())
            result.message = kRefused.arg(address(), method).arg(r.status);
        return result;
    }
    result.payload = envelope.payload;
    // A first pass that only checks, so one bad entry cannot leave some texts updated and others
    // not. With 3 arguments the keys "0" to "2" are valid, while "3", "-1" or "x" reject the whole
    // reply, as does a value that is not a string. The second pass skips arguments that were not
    // passed by reference.
    for (const auto& [key, value] : envelope.byref) {
        bool isIndex = false;
        const qsizetype index = key.toLongLong(&isIndex);
        if (!isIndex || index < 0 || index >= args.size() ||
            value.metaType().id() != QMetaType::QString) {
            return failure(kBadReply.arg(
                address(), method, QStringLiteral("valor por referência inválido em \"byref\"")));
        }
    }
    // Only a complete, valid reply is written back: a failure leaves the caller's texts.
    for (const auto& [key, value] : envelope.byref)
        if (QString* target = args.at(key.toLongLong()).refTarget()) *target = value.toString();
    return result;
}

// ---------------------------------------------------------------------------------------

bool logoutFromServer(const QString& host, int port, const QString& token, QString* message,
                      int timeoutMs) {
    // Needs no TNetConnection: the channel below lives for this one request and closes its socket
    // on return. `message` may be null and is left alone on success.
    const QString address = QStringLiteral("%1:%2").arg(host).arg(port);
    HttpChannel channel;
    const HttpOutcome r = post(channel, host, port, QStringLiteral("/logout"),
                               serialize(QCborMap(), WireFormat::Cbor), mimeOf(WireFormat::Cbor),
                               token, timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs);
    if (r.timedOut) {
        if (message) *message = kTimedOut.arg(address, QStringLiteral("logout")).arg(timeoutMs);
        return false;
    }
    if (r.status == 0) {
        if (message) *message = kCannotConnect.arg(address, r.errorText);
        return false;
    }
    // A server without sessions to end (no /logout) has nothing to revoke.
    if (r.status == 404) return true;
    if (r.status != 200) {
        if (message) *message = kRefused.arg(address, QStringLiteral("logout")).arg(r.status);
        return false;
    }
    return true;
}

LoginResult loginToServer(const QString& host, int port, const QString& operador,
                          const QString& senha, const QString& filial, int timeoutMs) {
    // Has three kinds of outcome. With `reached` false no usable answer came; with `reached` true
    // and `ok` false the server refused or sent no token; with both true the token and names are
    // filled in.
    LoginResult out;
    const QString address = QStringLiteral("%1:%2").arg(host).arg(port);
    QCborMap body;
    body.insert(QStringLiteral("operador"), operador);
    body.insert(QStringLiteral("senha"), senha);
    body.insert(QStringLiteral("filial"), filial);
    // Applies the default to zero and negative values, as `timeoutMs()` does for a connection.
    const int limit = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
    HttpChannel channel;
    const HttpOutcome r =
        post(channel, host, port, QStringLiteral("/login"), serialize(body, WireFormat::Cbor),
             mimeOf(WireFormat::Cbor), {}, limit);
    if (r.timedOut) {
        out.message = kTimedOut.arg(address, QStringLiteral("login")).arg(limit);
        return out;
    }
    if (r.status == 0) {
        out.message = neverConnected(r)
                          ? kCannotConnect.arg(address, r.errorText)
                          : kInterrupted.arg(address, QStringLiteral("login"), r.errorText);
        return out;
    }
    QString why;
    const QCborMap reply = parseMap(r.body, r.contentType, &why);
    // If parsing failed, `reply` is empty and this value is undefined, so the one check below
    // handles an unreadable body as well as a missing or non-boolean "ok".
    const QCborValue ok = reply.value(QStringLiteral("ok"));
    if (!ok.isBool()) {
        if (why.isEmpty()) why = QStringLiteral("falta o campo \"ok\"");
        out.message = kBadReply.arg(address, QStringLiteral("login"),
                                    QStringLiteral("%1 (HTTP %2)").arg(why).arg(r.status));
        return out;
    }
    out.reached = true;
    // Read before success is decided, because a refusal carries its message and the field it
    // concerns.
    out.message = reply.value(QStringLiteral("message")).toString();
    out.field = reply.value(QStringLiteral("campo")).toString();
    out.ok = ok.toBool() && r.status == 200;
    if (!out.ok) {
        if (out.message.isEmpty())
            out.message = kRefused.arg(address, QStringLiteral("login")).arg(r.status);
        return out;
    }
    out.token = reply.value(QStringLiteral("token")).toString();
    out.nomeOperador = reply.value(QStringLiteral("nomeOperador")).toString();
    out.nomeFilial = reply.value(QStringLiteral("nomeFilial")).toString();
    // A missing or unreadable date does not fail the login; `expira` then keeps its default.
    if (const auto dt = parseIsoDateTime(reply.value(QStringLiteral("expira")).toString()))
        out.expira = *dt;
    // A success without a token is turned into a failure, since the caller would have no session
    // to present in later calls. `reached` stays true because the server did answer.
    if (out.token.isEmpty()) {
        out.ok = false;
        out.message = kBadReply.arg(address, QStringLiteral("login"),
                                    QStringLiteral("falta o campo \"token\""));
    }
    return out;
}

}  // namespace af
