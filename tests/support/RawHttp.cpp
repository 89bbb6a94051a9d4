#include "tests/support/RawHttp.h"

#include <QDeadlineTimer>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

namespace af::test {

RawConnection::~RawConnection() {
    close();
}

RawConnection::RawConnection(RawConnection&& o) noexcept
    : fd_(o.fd_), timeoutMs_(o.timeoutMs_), pending_(std::move(o.pending_)) {
    // Without this the source's destructor would close the descriptor that now belongs to the new
    // object.
    o.fd_ = -1;
}

RawConnection& RawConnection::operator=(RawConnection&& o) noexcept {
    // On self-assignment, close() would drop the very connection being kept.
    if (this != &o) {
        close();
        fd_ = o.fd_;
        timeoutMs_ = o.timeoutMs_;
        pending_ = std::move(o.pending_);
        o.fd_ = -1;
    }
    return *this;
}

bool RawConnection::open(quint16 port, int timeoutMs) {
    close();
    timeoutMs_ = timeoutMs;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    // 1500 ms becomes 1 s and 500000 µs. On Linux this limit bounds connect() as well as send();
    // the readers use poll() instead.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Small pieces go out at once instead of waiting for earlier data to be acknowledged.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close();
        return false;
    }
    return true;
}

void RawConnection::close() {
    if (fd_ >= 0) ::close(fd_);
    // Safe to repeat, since -1 marks a closed connection. Dropping pending_ keeps an old
    // connection's bytes out of the next one's first response.
    fd_ = -1;
    pending_.clear();
}

bool RawConnection::send(const QByteArray& bytes) {
    if (fd_ < 0) return false;
    qsizetype off = 0;
    while (off < bytes.size()) {
        // The kernel may take only part of the data, so off advances by what it took. MSG_NOSIGNAL
        // turns a write to a closed peer into an error rather than a SIGPIPE that would end the
        // process.
        const ssize_t n =
            ::send(fd_, bytes.constData() + off, size_t(bytes.size() - off), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        off += n;
    }
    return true;
}

bool RawConnection::readable(int waitMs) const {
    if (fd_ < 0) return false;
    // Bytes already taken off the socket would be invisible to poll().
    if (!pending_.isEmpty()) return true;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, waitMs) > 0;
}

QByteArray RawConnection::readUntilClose(int timeoutMs, bool* closed) {
    QByteArray out = std::move(pending_);
    pending_.clear();
    *closed = false;
    QDeadlineTimer deadline(timeoutMs);
    char buf[65536];
    while (fd_ >= 0 && !deadline.hasExpired()) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(deadline.remainingTime())) <= 0) break;
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        // A receive error, such as a reset, counts as closed too; running out of time leaves the
        // flag false.
        if (n <= 0) {
            *closed = true;
            break;
        }
        out.append(buf, n);
    }
    return out;
}

RawResponse RawConnection::readResponse(int timeoutMs) {
    RawResponse r;
    QDeadlineTimer deadline(timeoutMs);
    char buf[65536];
    qsizetype headEnd = -1;
    qint64 length = -1;
    for (;;) {
        if (headEnd < 0) {
            headEnd = pending_.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                // Splitting at the line feed leaves a carriage return on each line, which
                // trimmed() removes. "HTTP/1.1 200 OK" gives 200 as its second word.
                const QList<QByteArray> lines = pending_.left(headEnd).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                r.status = first.value(1).toInt();
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype c = lines[i].indexOf(':');
                    if (c > 0)
                        r.headers.insert(lines[i].left(c).trimmed().toLower(),
                                         lines[i].mid(c + 1).trimmed());
                }
                // A head without this field counts as having an empty body.
                length = r.headers.value("content-length", "0").toLongLong();
                // An interim answer (100 Continue) is skipped.
                if (r.status == 100) {
                    // Only the interim head is removed; the loop then searches pending_ again
                    // before receiving, because the final answer may have come in the same read.
                    pending_.remove(0, headEnd + 4);
                    headEnd = -1;
                    r = {};
                    continue;
                }
            }
        }
        // With "HTTP/1.1 200 OK" and "Content-Length: 5" as the whole head, headEnd is 34, so 34 +
        // 4 + 5 = 43 bytes must be there. Anything after them stays for the next call.
        if (headEnd >= 0 && pending_.size() >= headEnd + 4 + length) {
            r.body = pending_.mid(headEnd + 4, length);
            pending_.remove(0, headEnd + 4 + length);
            return r;
        }
        if (fd_ < 0 || deadline.hasExpired()) break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(deadline.remainingTime())) <= 0) break;
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) break;
        pending_.append(buf, n);
    }
    return RawResponse{};
}

QByteArray rawPost(const QByteArray& path, const QByteArray& body,
                   const QList<QByteArray>& headLines, bool withLength) {
    QByteArray out = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const QByteArray& l : headLines) out += l + "\r\n";
    // Counts the body actually given. To send a different length, pass withLength as false and put
    // the field in headLines, whose entries carry no line ends.
    if (withLength) out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "\r\n" + body;
    return out;
}

int countResponses(const QByteArray& stream) {
    int n = 0;
    // A match counts at offset 0 or right after a line break, so the same text in the middle of a
    // line is ignored.
    for (qsizetype i = stream.indexOf("HTTP/1.1 "); i >= 0; i = stream.indexOf("HTTP/1.1 ", i + 1))
        if (i == 0 || stream.mid(i - 2, 2) == "\r\n") ++n;
    return n;
}

qint64 residentKb(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // A line such as "VmRSS:   1234 kB" yields 1234.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

}  // namespace af::test
