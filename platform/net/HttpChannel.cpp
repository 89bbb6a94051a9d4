/*
 * Sends one POST at a time over a TCP or TLS socket that stays open between calls, and turns
 * whatever comes back into an HttpOutcome. `post` gets a socket from `ensureSocket`, writes the
 * whole request and runs a local event loop whose handlers feed arriving bytes to a ReplyParser
 * until it has a verdict, the socket fails or the time is up. The socket is kept for the next call
 * only after a complete reply that allows it; other endings go through `reset`. A reused socket
 * that dies before answering earns one more attempt under the same deadline.
 */
#include "platform/net/HttpChannel.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace af {

namespace {

// A reply head larger than this is no reply of ours.
constexpr qsizetype kMaxHead = 64 * 1024;

// More asks for further bytes. Truncated means the connection ended inside a reply, which `post`
// may answer with a second attempt, while Bad is malformed text and is not retried.
enum class Parse { More, Done, Bad, Truncated };

// Reads one HTTP/1.1 reply from bytes as they arrive.
struct ReplyParser {
    // Holds only bytes not yet consumed: the head and each finished chunk are cut off its front,
    // so every `feed` resumes where the last one stopped.
    QByteArray buf;
    bool headDone = false;
    int status = 0;
    qint64 length = -1;  // -1: until the connection closes (or chunked)
    bool chunked = false;
    bool close = false;
    QByteArray contentType;
    QByteArray body;

    // Called after each append to `buf`. With `eof` set it never returns More, so the wait in
    // `post` is sure to end once the connection closes.
    Parse feed(bool eof) {
        while (!headDone) {
            const qsizetype end = buf.indexOf("\r\n\r\n");
            if (end < 0) {
                if (buf.size() > kMaxHead) return Parse::Bad;
                return eof ? Parse::Truncated : Parse::More;
            }
            if (!parseHead(buf.left(end))) return Parse::Bad;
            buf.remove(0, end + 4);
            if (status >= 100 && status < 200) {  // an interim answer: the real one follows
                // parseHead writes these fields only when their headers are present, so values
                // from the interim head would otherwise leak into the real one. Both heads may sit
                // in the same buffer, hence the loop.
                status = 0;
                length = -1;
                chunked = close = false;
                contentType.clear();
                continue;
            }
            headDone = true;
            // These statuses carry no body. Without a length of 0 the parser would wait for the
            // connection to close.
            if (status == 204 || status == 304) length = 0;
        }
        if (chunked) return feedChunks(eof);
        if (length >= 0) {
            // With a length of 10 and 7 bytes here, the reply is unfinished. With 12, the first 10
            // become the body and the socket is given up, as the 2 extra bytes would be read as
            // the start of the next reply.
            if (buf.size() < length) return eof ? Parse::Truncated : Parse::More;
            if (buf.size() > length) close = true;  // bytes nobody asked for
            body = buf.left(length);
            return Parse::Done;
        }
        // With neither a length nor chunks, only the end of the connection marks the end of the
        // body, so such a socket cannot be used again.
        if (!eof) return Parse::More;
        body = buf;
        close = true;
        return Parse::Done;
    }

    // Takes the head without its final blank line. Splitting at '\n' leaves a '\r' on each line,
    // which the trimming removes. Any false result makes the whole reply Bad.
    bool parseHead(const QByteArray& head) {
        const QList<QByteArray> lines = head.split('\n');
        const QByteArray first = lines.value(0).trimmed();
        // "HTTP/1.x NNN reason"
        if (!first.startsWith("HTTP/1.") || first.size() < 12 || first.at(8) != ' ') return false;
        bool ok = false;
        // In "HTTP/1.1 200 OK" index 7 is the minor version, index 8 the space and 9 to 11 the
        // status. The minimum size of 12 keeps these reads in range.
        status = first.mid(9, 3).toInt(&ok);
        if (!ok || status < 100 || status > 999) return false;
        // HTTP/1.0 closes by default and later 1.x versions stay open; a Connection header can
        // override either.
        bool keepAlive = first.at(7) != '0';
        bool haveLength = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray& line = lines.at(i);
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) return false;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                // The digit check is needed because toLongLong also takes a sign, as in "+5". A
                // repeated header is accepted when the numbers agree: 5 and 5 pass, 5 and 6 fail.
                bool isNumber = !value.isEmpty();
                for (char c : value) isNumber = isNumber && c >= '0' && c <= '9';
                const qint64 n = value.toLongLong(&ok);
                if (!isNumber || !ok || (haveLength && n != length)) return false;
                length = n;
                haveLength = true;
            } else if (name == "transfer-encoding") {
                chunked = value.toLower().contains("chunked");
            } else if (name == "connection") {
                const QByteArray v = value.toLower();
                if (v.contains("close")) keepAlive = false;
                if (v.contains("keep-alive")) keepAlive = true;
            } else if (name == "content-type") {
                contentType = value;
            }
        }
        // Chunked framing wins over a stated length, whichever header came first.
        if (chunked) length = -1;
        close = !keepAlive;
        return true;
    }

    // Starts at a chunk boundary on every call, since only whole chunks leave `buf`. For
    // "5\r\nhello\r\n", `eol` is 1, so 1 + 2 + 5 + 2 = 10 bytes are needed; 5 are copied from
    // offset 3 and all 10 removed.
    Parse feedChunks(bool eof) {
        for (;;) {
            const qsizetype eol = buf.indexOf("\r\n");
            if (eol < 0) return eof ? Parse::Truncated : Parse::More;
            QByteArray sizeText = buf.left(eol);
            const qsizetype semi = sizeText.indexOf(';');
            // Drops a chunk extension: "1A;x=1" becomes "1A", which is 26 in hexadecimal.
            if (semi >= 0) sizeText.truncate(semi);
            bool ok = false;
            const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) return Parse::Bad;
            // The search below starts at `eol`, so the line end of the size itself counts as the
            // first half of the empty line and a plain "0\r\n\r\n" is complete.
            if (size == 0) {
                // Trailers, if any, end with an empty line.
                if (buf.indexOf("\r\n\r\n", eol) >= 0) return Parse::Done;
                return eof ? Parse::Truncated : Parse::More;
            }
            if (buf.size() < eol + 2 + size + 2) return eof ? Parse::Truncated : Parse::More;
            body.append(buf.constData() + eol + 2, size);
            buf.remove(0, eol + 2 + size + 2);
        }
    }
};

// Sets `fault` on every path and returns the matching text; `detail` is used for TLS alone. The
// default case, Network, is the one fault reported here that `post` may retry.
QString reasonText(QAbstractSocket::SocketError e, HttpOutcome::Fault* fault,
                   const QString& detail) {
    switch (e) {
        case QAbstractSocket::ConnectionRefusedError:
            *fault = HttpOutcome::Fault::Refused;
            return QStringLiteral("conexão recusada");
        case QAbstractSocket::RemoteHostClosedError:
            *fault = HttpOutcome::Fault::Closed;
            return QStringLiteral("o servidor encerrou a conexão");
        case QAbstractSocket::HostNotFoundError:
            *fault = HttpOutcome::Fault::HostNotFound;
            return QStringLiteral("servidor não encontrado");
        case QAbstractSocket::SocketTimeoutError:
            *fault = HttpOutcome::Fault::ConnectTimeout;
            return QStringLiteral("tempo de conexão esgotado");
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
            *fault = HttpOutcome::Fault::Tls;
            return QStringLiteral("falha na negociação TLS (%1)").arg(detail);
        default:
            *fault = HttpOutcome::Fault::Network;
            return QStringLiteral("falha de rede");
    }
}

// Identifies what a socket was opened for, such as "srv|8080|0|". A change in any of the four
// parts, the CA file included, forces a new connection.
QString keyOf(const HttpEndpoint& to) {
    return QStringLiteral("%1|%2|%3|%4")
        .arg(to.host)
        .arg(to.port)
        .arg(int(to.https))
        .arg(to.caFile);
}

}  // namespace

HttpChannel::HttpChannel() = default;
HttpChannel::~HttpChannel() = default;

void HttpChannel::reset() {
    // Aborting drops the connection at once without flushing unsent data. Pointers to the socket
    // are dead after this call.
    if (socket_) socket_->abort();
    socket_.reset();
    key_.clear();
}

// True when a kept-alive socket is reused; otherwise a new one is connecting.
bool HttpChannel::ensureSocket(const HttpEndpoint& to) {
    const QString key = keyOf(to);
    // Unread bytes rule out reuse too: they belong to no request and would be taken for the next
    // answer.
    if (socket_ && key_ == key && socket_->state() == QAbstractSocket::ConnectedState &&
        socket_->bytesAvailable() == 0)
        return true;
    reset();
    // Counts attempts, so a connection that then fails is included.
    ++opened_;
    key_ = key;
    if (to.https) {
        auto tls = std::make_unique<QSslSocket>();
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setProtocol(QSsl::TlsV1_2OrLater);
        conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
        // Replaces the default CAs instead of adding to them.
        if (!to.caFile.isEmpty()) conf.setCaCertificates(QSslCertificate::fromPath(to.caFile));
        tls->setSslConfiguration(conf);
        // Returns before the connection exists; success or failure shows up in the event loop of
        // `post`.
        tls->connectToHostEncrypted(to.host, quint16(to.port));
        socket_ = std::move(tls);
    } else {
        socket_ = std::make_unique<QTcpSocket>();
        socket_->connectToHost(to.host, quint16(to.port));
    }
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return false;
}

HttpOutcome HttpChannel::post(const HttpEndpoint& to, const HttpRequest& req, int timeoutMs) {
    // Spans connecting, the TLS handshake and both attempts. If the first attempt uses 200 of
    // 30000 ms, the second has 29800 left.
    const QDeadlineTimer deadline(timeoutMs);
    const QByteArray hostHeader =
        (to.host.contains(QLatin1Char(':')) ? "[" + to.host.toUtf8() + "]" : to.host.toUtf8()) +
        ':' + QByteArray::number(to.port);
    QByteArray wire;
    wire.reserve(256 + req.body.size());
    wire += "POST " + req.path + " HTTP/1.1\r\nHost: " + hostHeader;
    wire += "\r\nContent-Type: " + req.contentType + "\r\nAccept: " + req.contentType;
    if (!req.token.isEmpty()) wire += "\r\nAuthorization: Bearer " + req.token;
    if (!req.requestId.isEmpty()) wire += "\r\nX-Request-Id: " + req.requestId;
    wire += "\r\nContent-Length: " + QByteArray::number(req.body.size()) + "\r\n\r\n";
    wire += req.body;

    // Runs at most twice, as both `continue` paths require `attempt` to be 0. Parser and outcome
    // are created anew each round, so nothing of the failed try remains.
    for (int attempt = 0;; ++attempt) {
        const bool reused = ensureSocket(to);
        QTcpSocket* s = socket_.get();
        HttpOutcome out;
        ReplyParser parser;
        Parse parsed = Parse::More;
        bool gotBytes = false;
        bool done = false;
        QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
        bool failed = false;

        QEventLoop loop;
        {
            QObject ctx;  // its end disconnects the handlers below
            auto finish = [&] {
                done = true;
                loop.quit();
            };
            // A close can arrive both as an error and as `disconnected`; `done` lets the first one
            // count. Remaining bytes are read before parsing, since the end of the connection may
            // complete the reply.
            auto onEof = [&] {
                if (done) return;
                parser.buf += s->readAll();
                parsed = parser.feed(true);
                finish();
            };
            QObject::connect(s, &QIODevice::readyRead, &ctx, [&] {
                if (done) return;
                const QByteArray chunk = s->readAll();
                if (chunk.isEmpty()) return;
                gotBytes = true;
                parser.buf += chunk;
                parsed = parser.feed(false);
                if (parsed != Parse::More) finish();
            });
            QObject::connect(s, &QAbstractSocket::disconnected, &ctx, onEof);
            QObject::connect(s, &QAbstractSocket::errorOccurred, &ctx,
                             [&](QAbstractSocket::SocketError e) {
                                 if (e == QAbstractSocket::RemoteHostClosedError) return onEof();
                                 if (done) return;
                                 failed = true;
                                 error = e;
                                 finish();
                             });
            QTimer timer;
            timer.setSingleShot(true);
            timer.setTimerType(Qt::PreciseTimer);  // the limit is the setting, not 5% less
            QObject::connect(&timer, &QTimer::timeout, &ctx, [&] {
                if (done) return;
                out.timedOut = true;
                finish();
            });
            // While the socket is still connecting, Qt buffers this data and sends it once the
            // connection is ready.
            s->write(wire);
            timer.start(std::max<qint64>(0, deadline.remainingTime()));
            // A handler may already have run, and a quit() before exec() has no effect, so
            // entering the loop then would wait for nothing.
            if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
        }

        if (out.timedOut) {
            reset();
            return out;
        }
        if (failed) {
            // Must come before reset(), which destroys the socket holding the error text. It also
            // fills `out.fault`, tested next.
            out.errorText = reasonText(error, &out.fault, s->errorString());
            // A kept-alive connection that broke before any answer: the request goes once more.
            if (reused && !gotBytes && attempt == 0 && out.fault == HttpOutcome::Fault::Network) {
                reset();
                continue;
            }
            reset();
            return out;
        }
        if (parsed == Parse::Truncated) {
            // `onEof` reads bytes without setting `gotBytes`, so the buffer is checked as well: a
            // partial answer shows the server handled the request, and it is not sent again.
            if (reused && !gotBytes && parser.buf.isEmpty() && attempt == 0) {
                reset();
                continue;
            }
            out.fault = HttpOutcome::Fault::Closed;
            out.errorText = QStringLiteral("o servidor encerrou a conexão");
            reset();
            return out;
        }
        if (parsed == Parse::Bad) {
            out.fault = HttpOutcome::Fault::Protocol;
            out.errorText = QStringLiteral("resposta HTTP malformada");
            reset();
            return out;
        }
        // Set only for a complete reply. The failure returns above leave `status` at 0, which
        // callers use to tell transport failures from HTTP answers.
        out.status = parser.status;
        out.contentType = std::move(parser.contentType);
        out.body = std::move(parser.body);
        if (parser.close || s->state() != QAbstractSocket::ConnectedState) reset();
        return out;
    }
}

}  // namespace af
