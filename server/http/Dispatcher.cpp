/*
 * Answers one HTTP request with one reply and one log line. handle times and logs what dispatch
 * returns; dispatch sorts the path into ping, echo, login, logout or a method call and refuses the
 * rest before any session is looked at. login counts the attempt in the store around the password
 * check and then opens a session, whose token call and logout read back from the Authorization
 * header. call decodes the arguments, picks the matching form and runs the handler in a
 * transaction that is committed only on success. The methods here are const, and what must outlast
 * a request is kept in the store.
 */
#include "server/http/Dispatcher.h"

#include "platform/packet/DataPacket.h"
#include "platform/packet/MessageBody.h"
#include "platform/packet/Variant.h"
#include "server/http/HttpServer.h"
#include "server/methods/Auth.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include <cstdio>
#include <exception>
#include <optional>

namespace af::server {

namespace {
// How long the reply of a remembered request is kept for a client that sends it again.
constexpr qint64 kRequestMemoryMs = 24LL * 60 * 60 * 1000;
// How long a log-in waits for other checks of the same operator or address to end.
constexpr qint64 kAttemptWaitMs = 3000;
}  // namespace

namespace {

const QString kSessionInvalid = QStringLiteral("Sessão inválida ou expirada. Entre novamente.");
// Sent both for a wrong password and for a session that could not be opened; only the log can tell
// them apart.
const QString kLoginInvalid = QStringLiteral("Operador ou senha inválidos.");
const QString kUnexpected =
    QStringLiteral("Falha inesperada no servidor; a operação foi desfeita.");

// The body as a map through the parser the client shares; nullopt with *error on malformed
// input, trailing bytes, integers past 64 bits or nesting too deep.
std::optional<QCborMap> parseBody(const QByteArray& body, bool cbor, QString* error) {
    const BodyForm form = cbor ? BodyForm::Cbor : BodyForm::Json;
    BodyFault fault;
    std::optional<QCborMap> map = parseBodyMap(body, form, &fault);
    if (!map) *error = bodyFaultText(fault, form);
    return map;
}

// The short outcome for the log. A status without a name of its own, such as 500, becomes
// "status-500", which the callers here replace with the error text.
QString statusOutcome(int status) {
    switch (status) {
        case 400:
            return QStringLiteral("bad-request");
        case 401:
            return QStringLiteral("unauthorized");
        case 403:
            return QStringLiteral("forbidden");
        case 404:
            return QStringLiteral("not-found");
        case 405:
            return QStringLiteral("bad-verb");
        case 413:
            return QStringLiteral("too-large");
        case 429:
            return QStringLiteral("locked");
        default:
            return QStringLiteral("status-%1").arg(status);
    }
}

// Both forms carry the same map; outcome, what and operador are left for the caller to fill.
HttpReply envelope(int status, bool cbor, const QCborMap& map) {
    HttpReply r;
    r.status = status;
    if (cbor) {
        r.contentType = "application/cbor";
        r.body = QCborValue(map).toCbor();
    } else {
        r.contentType = "application/json";
        r.body = QJsonDocument(map.toJsonObject()).toJson(QJsonDocument::Compact);
    }
    return r;
}

// The scheme is matched with its exact case and one space. Anything else yields an empty token,
// the same as no header.
QString bearer(const HttpRequest& r) {
    if (!r.authorization.startsWith("Bearer ")) return {};
    return QString::fromLatin1(r.authorization.mid(7).trimmed());
}

}  // namespace

// Makes client text fit for one log field: "a b" followed by a line feed becomes "a\x20b\x0a", so
// it can neither start a new line nor pass for another field. The backslash is escaped as well,
// which keeps a typed "\x20" distinct from a real space. The limit counts input characters, so the
// result can be longer than max; "..." marks a cut, and an empty text shows as "-".
QString logSafe(const QString& s, int max) {
    QString out;
    const qsizetype n = std::min<qsizetype>(s.size(), max);
    out.reserve(n + 8);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s.at(i);
        if (c.isPrint() && c != QLatin1Char(' ') && c != QLatin1Char('\\'))
            out += c;
        else
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    }
    if (s.size() > max) out += QStringLiteral("...");
    return out.isEmpty() ? QStringLiteral("-") : out;
}

Dispatcher::Dispatcher(const MethodRegistry& registry, const HttpOptions& options)
    : registry_(registry), options_(options) {}

// Judged from the target text alone, without a look at the registry or the session.
bool Dispatcher::isPasswordWork(const QByteArray& target) {
    return target == "/login" || target.endsWith("/ConfereSenha");
}

bool Dispatcher::mayWaitLong(const QByteArray& target) {
    return target.endsWith("SMTP") || target.startsWith("/Qrd.");
}

// A line reads like "login operador=7 ms=12 status=200 outcome=ok". Only the outcome, which stands
// last, gets its escaped spaces back.
void Dispatcher::log(const HttpReply& r, qint64 ms) {
    // `what` and `operador` are built from client text through logSafe; the outcome may
    // carry a refusal message that names client text, so it is escaped and capped too.
    const QByteArray line =
        QStringLiteral("%1 operador=%2 ms=%3 status=%4 outcome=%5\n")
            .arg(r.what, logSafe(r.operador))
            .arg(ms)
            .arg(r.status)
            .arg(logSafe(r.outcome, 200).replace(QStringLiteral("\\x20"), QStringLiteral(" ")))
            .toUtf8();
    // Written in one call, so that lines of requests served at the same time do not mix.
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

// The outcome set here is a default taken from the status, for example "locked" for 429; callers
// that know more overwrite it.
HttpReply Dispatcher::failure(int status, bool cbor, const QString& message) {
    QCborMap m;
    m.insert(QStringLiteral("ok"), false);
    m.insert(QStringLiteral("message"), message);
    HttpReply r = envelope(status, cbor, m);
    r.outcome = statusOutcome(status);
    return r;
}

HttpReply Dispatcher::handle(store::Store& store, const HttpRequest& request) const {
    QElapsedTimer timer;
    timer.start();
    HttpReply r;
    try {
        r = dispatch(store, request);
    } catch (const std::exception& e) {
        // dispatch() answers every known failure itself; this is a last resort.
        r = failure(500, false, kUnexpected);
        // The path and operator are not known at this point, so a fixed name is logged. The
        // exception text goes to the log only; the client gets the general message.
        r.what = QStringLiteral("request");
        r.outcome = QStringLiteral("error: ") + QString::fromUtf8(e.what());
    }
    log(r, timer.elapsed());
    return r;
}

// The order of the checks decides the answer: an unknown path or method is 404 even for a GET,
// then come the verb (405), the size (413) and, for log-in, log-out and calls, the content type
// (400).
HttpReply Dispatcher::dispatch(store::Store& store, const HttpRequest& request) const {
    // QUrl separates a query string from the path, so "/Srv/Metodo?x=1" still splits into "",
    // "Srv" and "Metodo".
    const QString path = QUrl(QString::fromUtf8(request.target)).path();
    const QStringList parts = path.split(QLatin1Char('/'));  // "", a[, b]
    const bool post = request.verb == "POST";
    const QByteArray& contentType = request.contentType;
    // A prefix test, so parameters after the type, as in "application/json; charset=utf-8", are
    // accepted.
    const bool cbor = contentType.startsWith("application/cbor");

    auto fail = [&](int status, const QString& what, const QString& message) {
        HttpReply r = failure(status, cbor, message);
        r.what = what;
        return r;
    };

    const bool isLogin = path == QLatin1String("/login");
    const bool isLogout = path == QLatin1String("/logout");
    // With the option off, "/echo" is an ordinary unknown path and gets 404, because a call needs
    // two path segments.
    const bool isEcho = options_.echo && path == QLatin1String("/echo");
    const bool isPing = path == QLatin1String("/ping");
    const bool isCall = parts.size() == 3 && !parts[1].isEmpty() && !parts[2].isEmpty() && !isEcho;
    const QString what =
        isLogin    ? QStringLiteral("login")
        : isLogout ? QStringLiteral("logout")
        : isPing   ? QStringLiteral("ping")
        : isEcho   ? QStringLiteral("echo")
        : isCall   ? QStringLiteral("call %1.%2").arg(logSafe(parts[1]), logSafe(parts[2]))
                   : QStringLiteral("path %1").arg(logSafe(path));

    if (!isLogin && !isLogout && !isEcho && !isPing && !isCall)
        return fail(404, what, QStringLiteral("Recurso não encontrado."));
    if (isCall && !registry_.hasServer(parts[1]))
        return fail(
            404, what,
            QStringLiteral("Servidor de aplicação desconhecido: %1.").arg(logSafe(parts[1], 80)));
    // Past the next check def is non-null for every call; the dereference at the end of this
    // method relies on it.
    const MethodDef* def = isCall ? registry_.find(parts[1], parts[2]) : nullptr;
    if (isCall && !def)
        return fail(404, what,
                    QStringLiteral("Método desconhecido: %1.").arg(logSafe(parts[2], 80)));
    if (!post) return fail(405, what, QStringLiteral("Use o método POST."));
    // Applies to ping and echo too and comes before any parsing. A body of exactly maxBody bytes
    // still passes.
    if (qint64(request.body.size()) > options_.maxBody)
        return fail(
            413, what,
            QStringLiteral("Requisição maior que o limite de %1 bytes.").arg(options_.maxBody));

    if (isPing) {
        // A fixed answer without a session: the client's check that a server listens.
        QCborMap m;
        m.insert(QStringLiteral("ok"), true);
        m.insert(QStringLiteral("message"), QString());
        HttpReply r = envelope(200, cbor, m);
        r.what = what;
        r.outcome = QStringLiteral("ok");
        return r;
    }
    if (isEcho) {
        HttpReply r;
        // Only the two forms of the wire contract are reflected; anything else is bytes.
        r.contentType = cbor || contentType.startsWith("application/json")
                            ? contentType
                            : QByteArray("application/octet-stream");
        // A deep copy, so the reply does not depend on the request's buffer.
        r.body = QByteArray(request.body.data(), qsizetype(request.body.size()));
        r.what = what;
        r.outcome = QStringLiteral("ok");
        return r;
    }
    // Ping and echo have been answered by now, so they work with any content type.
    if (!cbor && !contentType.startsWith("application/json"))
        return fail(
            400, what,
            QStringLiteral(
                "Tipo de conteúdo não suportado: use application/cbor ou application/json."));
    if (isLogin) return login(store, request, cbor);
    if (isLogout) return logout(store, request, cbor);
    return call(store, request, cbor, *def, what);
}

// Goes through separate transactions: reading operator and branch, admitting the attempt,
// recording its outcome, opening the session. None of them is open here while the password is
// checked, and an exception from any step ends in the 500 at the bottom.
HttpReply Dispatcher::login(store::Store& store, const HttpRequest& request, bool cbor) const {
    QString error;
    // Borrows the request's bytes without copying them, so it must not outlive the request.
    const QByteArray raw =
        QByteArray::fromRawData(request.body.data(), qsizetype(request.body.size()));
    const std::optional<QCborMap> body = parseBody(raw, cbor, &error);
    auto fail = [&](int status, const QString& message, const QString& operador = {}) {
        HttpReply r = failure(status, cbor, message);
        r.what = QStringLiteral("login");
        r.operador = operador;
        return r;
    };
    if (!body) return fail(400, error);
    const QCborValue op = body->value(QStringLiteral("operador"));
    const QCborValue pw = body->value(QStringLiteral("senha"));
    const QCborValue fi = body->value(QStringLiteral("filial"));
    // A missing field is not a string either, so it gets the same refusal.
    if (!op.isString() || !pw.isString() || !fi.isString())
        return fail(400, QStringLiteral("Log-in: informe operador, senha e filial como textos."));
    const QString operador = op.toString();
    const QString filial = fi.toString();
    // The operator field is logged only when it names a known operator: a password typed
    // into it by mistake must not reach the log.
    QString logged;

    try {
        // Reads first, without a write lock: the password hash takes a while and must not
        // hold up other log-ins.
        {
            // Never committed, since it only reads; it ends with this block, before the password
            // work starts.
            store::Transaction read(store);
            const bool known =
                !store
                     .scalar(QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = ?"),
                             {operador})
                     .isNull();
            // For an unknown operator this stays empty and the log line shows "-".
            if (known) logged = operador;
            // The branch first, so a refusal for the branch says nothing about the password.
            if (!branchExists(store, filial))
                return fail(401,
                            QStringLiteral("Filial %1 não cadastrada.").arg(logSafe(filial, 10)),
                            logged);
            // An unknown operator goes on to the (decoy) password check and its usual refusal.
            if (known && !worksInBranch(store, operador, filial))
                return fail(401,
                            QStringLiteral("Operador %1 não autorizado a trabalhar na filial %2.")
                                .arg(logSafe(operador, 12), logSafe(filial, 10)),
                            logged);
        }
        // The attempt is admitted (or refused) before the password is checked, in a short
        // transaction of its own, so guesses sent at the same time to any instance are
        // counted as if sent one after the other. When enough checks of the same operator
        // or address are under way, this one waits for them a moment.
        PasswordAttempt attempt;
        QElapsedTimer waited;
        waited.start();
        // busy counts the lost races for the write lock over the whole wait. Four of them are
        // retried at once; the fifth is thrown on and ends in a 500.
        for (int busy = 0;;) {
            try {
                store::Transaction tx(store, store::Transaction::Write);
                attempt = beginPasswordAttempt(store, options_.login, operador, request.peer);
                // Committed whatever the answer was, full or locked included.
                tx.commit();
            } catch (const store::StoreError& e) {
                if (!e.busy() || ++busy > 4) throw;
                continue;
            }
            // Tested after an attempt, so at least one is made however short the limit. With a
            // full answer a new try follows about every 20 ms until more than 3000 ms have passed.
            if (!attempt.full || waited.elapsed() > kAttemptWaitMs) break;
            // The transaction has ended by now. Sleeping inside it would hold the write lock that
            // the checks under way need to record their outcome.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Both refusals leave before the password is looked at and before finishPasswordAttempt,
        // which belongs to an admitted attempt only. One that is still full after the wait is
        // reported as a lock of 1000 ms.
        if (attempt.lockedMs > 0) return fail(429, lockedMessage(attempt.lockedMs), logged);
        if (attempt.full) return fail(429, lockedMessage(1000), logged);
        const bool right = checkOperatorPassword(store, operador, pw.toString());
        {
            // The outcome counts (and the check is no longer under way) whatever comes next.
            store::Transaction tx(store, store::Transaction::Write);
            finishPasswordAttempt(store, options_.login, operador, request.peer, right);
            tx.commit();
        }
        if (!right) {
            HttpReply r = fail(401, kLoginInvalid, logged);
            // The client sees only the general refusal; the cause is for the log.
            r.outcome = QStringLiteral("failure: wrong password");
            return r;
        }

        store::Transaction tx(store, store::Transaction::Write);
        const auto t = openSession(store, operador, filial, options_.tokenMinutes);
        // Leaves without a commit, so nothing of the unopened session is kept.
        if (!t) return fail(401, kLoginInvalid, logged);
        // Before the reply is built, so a token reaches the client only once it is stored.
        tx.commit();
        QCborMap m;
        m.insert(QStringLiteral("ok"), true);
        m.insert(QStringLiteral("message"), QString());
        m.insert(QStringLiteral("token"), t->token);
        m.insert(QStringLiteral("nomeOperador"), t->session.nomeOperador);
        m.insert(QStringLiteral("nomeFilial"), t->session.nomeFilial);
        m.insert(QStringLiteral("expira"), formatIsoDateTime(t->session.expira));
        HttpReply r = envelope(200, cbor, m);
        r.what = QStringLiteral("login");
        r.operador = operador;
        r.outcome = QStringLiteral("ok");
        return r;
    } catch (const std::exception& e) {
        // Uses logged, not operador, so the rule about mistyped passwords holds for failures as
        // well.
        HttpReply r = fail(500, kUnexpected, logged);
        r.outcome = QStringLiteral("error: ") + QString::fromUtf8(e.what());
        return r;
    }
}

HttpReply Dispatcher::logout(store::Store& store, const HttpRequest& request, bool cbor) const {
    HttpReply r;
    try {
        store::Transaction tx(store, store::Transaction::Write);
        const QString token = bearer(request);
        const std::optional<Session> session = sessionOf(store, token);
        if (!session) {
            r = failure(401, cbor, kSessionInvalid);
        } else {
            revokeToken(store, token);
            tx.commit();
            // Only after the commit: until then other connections would still find the token in
            // the store.
            sessionsRevoked();
            QCborMap m;
            m.insert(QStringLiteral("ok"), true);
            m.insert(QStringLiteral("message"), QString());
            r = envelope(200, cbor, m);
            r.operador = session->operador;
            r.outcome = QStringLiteral("ok");
        }
    } catch (const std::exception& e) {
        r = failure(500, cbor, kUnexpected);
        r.outcome = QStringLiteral("error: ") + QString::fromUtf8(e.what());
    }
    // Set once here for success, refusal and failure alike, since each of them replaces r.
    r.what = QStringLiteral("logout");
    return r;
}

// A refusal by the method is still status 200, with ok false and its message; other statuses are
// for requests that never got a result. Reference arguments go back under their zero-based index
// as text, so the third argument returns as "2". For a remembered request this runs twice on the
// same result, once for the copy to keep and once for the reply.
HttpReply Dispatcher::encodeResult(bool cbor, const MethodResult& result, const CallContext& ctx) {
    ReplyEnvelope env;
    env.ok = result.ok;
    env.message = result.message;
    env.payload = result.payload;
    for (auto it = ctx.byref.cbegin(); it != ctx.byref.cend(); ++it)
        env.byref.append({QString::number(it.key()), it.value()});
    HttpReply r;
    r.status = 200;
    {
        if (cbor) {
            // Streamed: a large packet is written row by row, never as a CBOR tree.
            r.contentType = "application/cbor";
            r.body = encodeReplyCbor(env);
        } else {
            // The JSON form is built as a whole tree with the same four keys.
            QCborMap m;
            m.insert(QStringLiteral("ok"), env.ok);
            m.insert(QStringLiteral("message"), env.message);
            m.insert(QStringLiteral("payload"), encodeVariant(env.payload));
            QCborMap byref;
            for (const auto& [index, value] : env.byref) byref.insert(index, value.toString());
            m.insert(QStringLiteral("byref"), byref);
            r = envelope(200, false, m);
        }
    }
    // Comes last because both forms read env.payload first, and the JSON branch replaces r
    // entirely.
    r.payload = std::move(env.payload);
    return r;
}

HttpReply Dispatcher::call(store::Store& store, const HttpRequest& request, bool cbor,
                           const MethodDef& def, const QString& what) const {
    const QString& method = def.name;
    // Empty until the session is found. The lambdas below read it by reference, so refusals after
    // that point are logged with the operator.
    QString operador;
    auto fail = [&](int status, const QString& message) {
        HttpReply r = failure(status, cbor, message);
        r.what = what;
        r.operador = operador;
        return r;
    };
    auto unexpected = [&](const char* detail) {
        HttpReply r = fail(500, kUnexpected);
        r.outcome = QStringLiteral("error: ") + QString::fromUtf8(detail);
        return r;
    };

    // The caller.
    const QString token = bearer(request);
    // Without a token the store is not asked at all; the message is the same as for an unknown or
    // expired session.
    if (token.isEmpty()) return fail(401, kSessionInvalid);
    std::optional<Session> session;
    try {
        session = sessionOf(store, token);
    } catch (const std::exception& e) {
        return unexpected(e.what());
    }
    if (!session) return fail(401, kSessionInvalid);
    operador = session->operador;

    // The arguments.
    QString error;
    const QByteArray raw =
        QByteArray::fromRawData(request.body.data(), qsizetype(request.body.size()));
    const std::optional<QCborMap> body = parseBody(raw, cbor, &error);
    if (!body) return fail(400, QStringLiteral("%1: %2").arg(method, error));
    const QCborValue argsValue = body->value(QStringLiteral("args"));
    // A body without "args" ends up here too. An empty list passes, and matchForm decides whether
    // the method takes it.
    if (!argsValue.isArray())
        return fail(400, QStringLiteral("%1: o corpo deve ter a lista \"args\".").arg(method));
    const QCborArray argsArray = argsValue.toArray();
    QVariantList args;
    try {
        // The position counted from 1 is handed along, so that an error can name the argument as
        // "argumento 1".
        for (qsizetype i = 0; i < argsArray.size(); ++i)
            args << decodeVariant(argsArray.at(i), QStringLiteral("argumento %1").arg(i + 1));
    } catch (const PacketError& e) {
        return fail(400, QStringLiteral("%1: %2").arg(method, e.message()));
    }
    // The index chooses one of the method's forms; the handler sees it through ctx, and the
    // signature used below is taken from it.
    const std::optional<int> formIndex = MethodRegistry::matchForm(def, args, &error);
    if (!formIndex) return fail(400, error);

    // A request id: letters, digits, "-" and "_", at most 64.
    const QByteArray& requestId = request.requestId;
    // The id is optional, but a malformed one is refused even for methods that do not remember
    // requests. isalnum needs the cast to uchar, because a negative char is undefined for it.
    if (!requestId.isEmpty() &&
        (requestId.size() > 64 || std::any_of(requestId.begin(), requestId.end(), [](char ch) {
             return !(std::isalnum(uchar(ch)) || ch == '-' || ch == '_');
         })))
        return fail(400, QStringLiteral("%1: identificador de requisição inválido.").arg(method));
    // Without an id, or for a method that does not ask for it, a repeated request simply runs
    // again.
    const bool remember = def.rememberRequest && !requestId.isEmpty();

    CallContext ctx{store,          session->operador, session->filial, args, *formIndex, {},
                    options_.clock, request.peer,      &options_.login, {}};
    ctx.sessao = session->chave;
    const Signature& sig = def.forms[*formIndex];
    // Each reference argument starts with the text it came in with, so one the handler leaves
    // alone goes back unchanged.
    for (int i = 0; i < sig.size(); ++i)
        if (sig[i] == ArgKind::Ref) ctx.byref.insert(i, ctx.text(i));

    MethodResult result;
    // A method that is registered without a handler answers with a normal refusal and opens no
    // transaction.
    if (!def.handler) {
        result = MethodResult::refusal(kNotYetAvailable);
    } else {
        // A call that lost a race for the SQLite write lock changed nothing: run it again.
        for (int attempt = 0;; ++attempt) {
            try {
                // A remembered request starts as a writer, so the search for an earlier reply, the
                // handler's work and the storing of the new reply belong to one transaction.
                store::Transaction tx(
                    store, remember ? store::Transaction::Write : store::Transaction::Read);
                if (remember) {
                    // Looked up by operator and id together, so two operators may use the same id
                    // without getting each other's reply.
                    store::Rows seen = store.exec(
                        QStringLiteral("SELECT DSRESPOSTA, DSTIPORESPOSTA FROM REQUISICAO"
                                       " WHERE CDOPERADOR = ? AND IDREQUISICAO = ?"),
                        {operador, QString::fromLatin1(requestId)});
                    if (seen.next()) {
                        // The same request again: the reply it had, nothing done twice.
                        HttpReply r;
                        r.status = 200;
                        // The bytes go back as first encoded, together with their stored content
                        // type, whichever form the repeat was sent in. The handler does not run.
                        r.body = QByteArray::fromBase64(seen.value(0).toString().toLatin1());
                        r.contentType = seen.value(1).toString().toLatin1();
                        r.what = what;
                        r.operador = operador;
                        r.outcome = QStringLiteral("repeated request");
                        return r;
                    }
                }
                result = def.handler(ctx);
                // Refusals are not kept, so sending the same id again after one runs the handler
                // afresh.
                if (result.ok && remember) {
                    // Kept in the call's own transaction: the effect and its reply together.
                    const HttpReply kept = encodeResult(cbor, result, ctx);
                    const qint64 now = QDateTime::currentMSecsSinceEpoch();
                    // Old replies are cleared only when a new one is stored, and for all operators
                    // at once: rows made more than 86,400,000 ms before now go.
                    store.exec(QStringLiteral("DELETE FROM REQUISICAO WHERE NRCRIACAO < ?"),
                               {now - kRequestMemoryMs});
                    // Base64 lets the binary CBOR body pass through a text value unchanged; the
                    // repeat branch above decodes it.
                    store.exec(
                        QStringLiteral("INSERT INTO REQUISICAO (CDOPERADOR, IDREQUISICAO, "
                                       "DSMETODO, DSRESPOSTA,"
                                       " DSTIPORESPOSTA, NRCRIACAO) VALUES (?, ?, ?, ?, ?, ?)"),
                        {operador, QString::fromLatin1(requestId), method,
                         QString::fromLatin1(kept.body.toBase64()),
                         QString::fromLatin1(kept.contentType), now});
                }
                // A refusal changes nothing: only a successful call commits.
                if (result.ok) tx.commit();
                break;
            } catch (const store::StoreError& e) {
                // Five runs at most: attempts 0 to 3 go round again when the store is busy, and
                // attempt 4 gives up with a 500. Other store errors are not retried.
                if (!e.busy() || attempt >= 4) return unexpected(e.what());
                // The failed run may have changed the reference values and the log text, so both
                // return to their starting state; result is overwritten by the next run.
                ctx.byref.clear();
                for (int i = 0; i < sig.size(); ++i)
                    if (sig[i] == ArgKind::Ref) ctx.byref.insert(i, ctx.text(i));
                ctx.logOutcome.clear();
            } catch (const std::exception& e) {
                return unexpected(e.what());
            }
        }
    }

    HttpReply r;
    try {
        r = encodeResult(cbor, result, ctx);
    } catch (const std::exception& e) {
        return unexpected(e.what());
    }
    r.what = what;
    r.operador = operador;
    // A text set by the handler wins over "ok" and over the refusal message. log escapes it and
    // cuts it at 200 characters.
    r.outcome = !ctx.logOutcome.isEmpty() ? ctx.logOutcome
                : result.ok               ? QStringLiteral("ok")
                                          : QStringLiteral("refused: ") + result.message;
    return r;
}

}  // namespace af::server
