#include "server/http/HttpServer.h"

#include "platform/packet/DataPacket.h"
#include "platform/packet/MessageBody.h"
#include "platform/packet/Variant.h"
#include "server/methods/Auth.h"

#include <QCborArray>
#include <QCborParserError>
#include <QCborValue>
#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

#include <cstdio>
#include <exception>
#include <optional>

namespace af::server {

namespace {

using Status = QHttpServerResponder::StatusCode;

const QString kSessionInvalid = QStringLiteral("Sessão inválida ou expirada. Entre novamente.");
const QString kLoginInvalid = QStringLiteral("Operador ou senha inválidos.");
const QString kUnexpected = QStringLiteral("Falha inesperada no servidor; a operação foi desfeita.");

QByteArray header(const QHttpServerRequest& r, QByteArrayView name)
{
    const auto headers = r.headers();
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second.trimmed();
    return {};
}

// Keeps log lines one line and short, whatever a client put in a field.
QString logSafe(const QString& s)
{
    QString out;
    for (QChar c : s.left(40)) out += (c.isPrint() && c != QLatin1Char(' ')) ? c : QLatin1Char('?');
    return out.isEmpty() ? QStringLiteral("-") : out;
}

void logLine(const HttpServer::Reply& r, qint64 ms)
{
    const QByteArray line = QStringLiteral("%1 operador=%2 ms=%3 status=%4 outcome=%5\n")
                                .arg(r.what, logSafe(r.operador))
                                .arg(ms)
                                .arg(r.status)
                                .arg(r.outcome)
                                .toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

// The body as a map; nullopt with *error on malformed input. The parser the client shares.
std::optional<QCborMap> parseBody(const QByteArray& body, bool cbor, QString* error)
{
    const BodyForm form = cbor ? BodyForm::Cbor : BodyForm::Json;
    BodyFault fault;
    std::optional<QCborMap> map = parseBodyMap(body, form, &fault);
    if (!map) *error = bodyFaultText(fault, form);
    return map;
}

QString statusOutcome(int status)
{
    switch (status) {
        case 400: return QStringLiteral("bad-request");
        case 401: return QStringLiteral("unauthorized");
        case 404: return QStringLiteral("not-found");
        case 405: return QStringLiteral("bad-verb");
        case 413: return QStringLiteral("too-large");
        default: return QStringLiteral("status-%1").arg(status);
    }
}

}  // namespace

CountingSocket::CountingSocket(qint64 cap, QObject* parent) : QTcpSocket(parent), cap_(cap)
{
    // Connected before the HTTP server's own handler, so it sees each chunk first.
    connect(this, &QTcpSocket::readyRead, this, &CountingSocket::countIncoming);
}

void CountingSocket::countIncoming()
{
    received_ += bytesAvailable();
    if (received_ > cap_) {
        received_ = 0;
        std::fprintf(stderr, "connection dropped: request over %lld bytes\n", static_cast<long long>(cap_));
        std::fflush(stderr);
        QMetaObject::invokeMethod(this, &QTcpSocket::abort, Qt::QueuedConnection);
    }
}

qint64 CountingSocket::writeData(const char* data, qint64 len)
{
    received_ = 0;
    return QTcpSocket::writeData(data, len);
}

void LimitedTcpServer::incomingConnection(qintptr handle)
{
    auto* socket = new CountingSocket(cap_, this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    addPendingConnection(socket);
}

HttpServer::HttpServer(store::Store& store, const MethodRegistry& registry, HttpOptions options, QObject* parent)
    : QAbstractHttpServer(parent), store_(store), registry_(registry), options_(options)
{
}

quint16 HttpServer::start(const QHostAddress& address, quint16 port)
{
    // Bodies up to the limit are read whole and answered 413; far beyond it, dropped.
    tcp_ = new LimitedTcpServer(2 * options_.maxBody + 1024 * 1024, this);
    if (!tcp_->listen(address, port)) return 0;
    bind(tcp_);
    return tcp_->serverPort();
}

void HttpServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    auto responder = makeResponder(request, socket);
    const Reply r = failure(404, Form::Json, QStringLiteral("Recurso não encontrado."));
    responder.write(r.body, r.contentType, Status(r.status));
}

bool HttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    QElapsedTimer timer;
    timer.start();
    Reply r;
    try {
        r = dispatch(request);
    } catch (const std::exception& e) {
        // dispatch() answers every known failure itself; this is a last resort.
        r = failure(500, Form::Json, kUnexpected);
        r.what = QStringLiteral("request");
        r.outcome = QStringLiteral("error: ") + QString::fromUtf8(e.what()).left(300);
    }
    auto responder = makeResponder(request, socket);
    responder.write(r.body, r.contentType, Status(r.status));
    socket->flush();
    logLine(r, timer.elapsed());
    return true;
}

HttpServer::Reply HttpServer::dispatch(const QHttpServerRequest& request)
{
    const QString path = request.url().path();
    const QStringList parts = path.split(QLatin1Char('/'));  // "", a[, b]
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    const QByteArray contentType = header(request, "content-type");
    const bool cbor = contentType.startsWith("application/cbor");
    const Form form = cbor ? Form::Cbor : Form::Json;

    auto fail = [&](int status, const QString& what, const QString& message) {
        Reply r = failure(status, form, message);
        r.what = what;
        r.outcome = statusOutcome(status);
        return r;
    };

    const bool isLogin = path == QLatin1String("/login");
    const bool isEcho = path == QLatin1String("/echo");
    const bool isCall = parts.size() == 3 && !parts[1].isEmpty() && !parts[2].isEmpty();
    const QString what = isLogin ? QStringLiteral("login")
                         : isEcho ? QStringLiteral("echo")
                         : isCall ? QStringLiteral("call %1.%2").arg(logSafe(parts[1]), logSafe(parts[2]))
                                  : QStringLiteral("path %1").arg(logSafe(path));

    if (!isLogin && !isEcho && !isCall) return fail(404, what, QStringLiteral("Recurso não encontrado."));
    if (isCall && !registry_.hasServer(parts[1]))
        return fail(404, what, QStringLiteral("Servidor de aplicação desconhecido: %1.").arg(parts[1].left(80)));
    if (isCall && !registry_.find(parts[1], parts[2]))
        return fail(404, what, QStringLiteral("Método desconhecido: %1.").arg(parts[2].left(80)));
    if (!post) return fail(405, what, QStringLiteral("Use o método POST."));
    if (request.body().size() > options_.maxBody)
        return fail(413, what, QStringLiteral("Requisição maior que o limite de %1 bytes.").arg(options_.maxBody));

    if (isEcho) {
        Reply r;
        r.contentType = contentType.isEmpty() ? QByteArray("application/octet-stream") : contentType;
        r.body = request.body();
        r.what = what;
        r.outcome = QStringLiteral("ok");
        return r;
    }
    if (!cbor && !contentType.startsWith("application/json"))
        return fail(400, what, QStringLiteral("Tipo de conteúdo não suportado: use application/cbor ou application/json."));
    if (isLogin) return login(request, form);
    return call(request, form, parts[1], parts[2]);
}

HttpServer::Reply HttpServer::login(const QHttpServerRequest& request, Form form)
{
    QString error;
    const std::optional<QCborMap> body = parseBody(request.body(), form == Form::Cbor, &error);
    auto fail = [&](int status, const QString& message, const QString& operador = {}) {
        Reply r = failure(status, form, message);
        r.what = QStringLiteral("login");
        r.operador = operador;
        r.outcome = statusOutcome(status);
        return r;
    };
    if (!body) return fail(400, error);
    const QCborValue op = body->value(QStringLiteral("operador"));
    const QCborValue pw = body->value(QStringLiteral("senha"));
    const QCborValue fi = body->value(QStringLiteral("filial"));
    if (!op.isString() || !pw.isString() || !fi.isString())
        return fail(400, QStringLiteral("Log-in: informe operador, senha e filial como textos."));
    const QString operador = op.toString();

    try {
        store::Transaction tx(store_);
        const auto t = logIn(store_, operador, pw.toString(), fi.toString(), options_.tokenMinutes);
        if (!t) return fail(401, kLoginInvalid, operador);
        tx.commit();
        QCborMap m;
        m.insert(QStringLiteral("ok"), true);
        m.insert(QStringLiteral("message"), QString());
        m.insert(QStringLiteral("token"), t->token);
        m.insert(QStringLiteral("nomeOperador"), t->session.nomeOperador);
        m.insert(QStringLiteral("nomeFilial"), t->session.nomeFilial);
        m.insert(QStringLiteral("expira"), formatIsoDateTime(t->session.expira));
        Reply r = envelope(200, form, m);
        r.what = QStringLiteral("login");
        r.operador = operador;
        r.outcome = QStringLiteral("ok");
        return r;
    } catch (const std::exception& e) {
        Reply r = fail(500, kUnexpected, operador);
        r.outcome = QStringLiteral("error: ") + QString::fromUtf8(e.what()).left(300);
        return r;
    }
}

HttpServer::Reply HttpServer::call(const QHttpServerRequest& request, Form form, const QString& server,
                                   const QString& method)
{
    const MethodDef& def = *registry_.find(server, method);
    const QString what = QStringLiteral("call %1.%2").arg(server, method);
    QString operador;
    auto fail = [&](int status, const QString& message) {
        Reply r = failure(status, form, message);
        r.what = what;
        r.operador = operador;
        r.outcome = statusOutcome(status);
        return r;
    };
    auto unexpected = [&](const char* detail) {
        Reply r = fail(500, kUnexpected);
        r.outcome = QStringLiteral("error: ") + QString::fromUtf8(detail).left(300);
        return r;
    };

    // The caller.
    const QByteArray auth = header(request, "authorization");
    if (!auth.startsWith("Bearer ")) return fail(401, kSessionInvalid);
    std::optional<Session> session;
    try {
        session = sessionOf(store_, QString::fromLatin1(auth.mid(7).trimmed()));
    } catch (const std::exception& e) {
        return unexpected(e.what());
    }
    if (!session) return fail(401, kSessionInvalid);
    operador = session->operador;

    // The arguments.
    QString error;
    const std::optional<QCborMap> body = parseBody(request.body(), form == Form::Cbor, &error);
    if (!body) return fail(400, QStringLiteral("%1: %2").arg(method, error));
    const QCborValue argsValue = body->value(QStringLiteral("args"));
    if (!argsValue.isArray()) return fail(400, QStringLiteral("%1: o corpo deve ter a lista \"args\".").arg(method));
    const QCborArray argsArray = argsValue.toArray();
    QVariantList args;
    try {
        for (qsizetype i = 0; i < argsArray.size(); ++i)
            args << decodeVariant(argsArray.at(i), QStringLiteral("argumento %1").arg(i + 1));
    } catch (const PacketError& e) {
        return fail(400, QStringLiteral("%1: %2").arg(method, e.message()));
    }
    const std::optional<int> formIndex = MethodRegistry::matchForm(def, args, &error);
    if (!formIndex) return fail(400, error);

    CallContext ctx{store_, session->operador, session->filial, args, *formIndex, {}, options_.clock};
    const Signature& sig = def.forms[*formIndex];
    for (int i = 0; i < sig.size(); ++i)
        if (sig[i] == ArgKind::Ref) ctx.byref.insert(i, ctx.text(i));

    MethodResult result;
    if (!def.handler) {
        result = MethodResult::refusal(kNotYetAvailable);
    } else {
        try {
            store::Transaction tx(store_);
            result = def.handler(ctx);
            // A refusal changes nothing: only a successful call commits.
            if (result.ok) tx.commit();
        } catch (const PacketError& e) {
            return unexpected(e.what());
        } catch (const std::exception& e) {
            return unexpected(e.what());
        }
    }

    ReplyEnvelope env;
    env.ok = result.ok;
    env.message = result.message;
    env.payload = result.payload;
    for (auto it = ctx.byref.cbegin(); it != ctx.byref.cend(); ++it)
        env.byref.append({QString::number(it.key()), it.value()});
    Reply r;
    r.status = 200;
    try {
        if (form == Form::Cbor) {
            // Streamed: a large packet is written row by row, never as a CBOR tree.
            r.contentType = "application/cbor";
            r.body = encodeReplyCbor(env);
        } else {
            QCborMap m;
            m.insert(QStringLiteral("ok"), env.ok);
            m.insert(QStringLiteral("message"), env.message);
            m.insert(QStringLiteral("payload"), encodeVariant(env.payload));
            QCborMap byref;
            for (const auto& [index, value] : env.byref) byref.insert(index, value.toString());
            m.insert(QStringLiteral("byref"), byref);
            r = envelope(200, form, m);
        }
    } catch (const std::exception& e) {
        return unexpected(e.what());
    }
    r.what = what;
    r.operador = operador;
    r.outcome = result.ok ? QStringLiteral("ok") : QStringLiteral("refused: ") + result.message;
    r.payload = std::move(env.payload);
    return r;
}

HttpServer::Reply HttpServer::envelope(int status, Form form, const QCborMap& map)
{
    Reply r;
    r.status = status;
    if (form == Form::Cbor) {
        r.contentType = "application/cbor";
        r.body = QCborValue(map).toCbor();
    } else {
        r.contentType = "application/json";
        r.body = QJsonDocument(map.toJsonObject()).toJson(QJsonDocument::Compact);
    }
    return r;
}

HttpServer::Reply HttpServer::failure(int status, Form form, const QString& message)
{
    QCborMap m;
    m.insert(QStringLiteral("ok"), false);
    m.insert(QStringLiteral("message"), message);
    return envelope(status, form, m);
}

}  // namespace af::server
