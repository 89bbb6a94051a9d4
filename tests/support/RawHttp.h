#pragma once
// Byte-exact HTTP/1.1 over a plain loopback socket, for the tests and benchmarks that must
// send what no well-behaved client library would (bad lengths, unfinished bodies, idle
// connections). Every wait is bounded.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace af::test {

struct RawResponse {
    int status = 0;                        // 0: no complete response
    QMap<QByteArray, QByteArray> headers;  // lower-case names
    QByteArray body;
};

class RawConnection {
  public:
    RawConnection() = default;
    explicit RawConnection(quint16 port, int timeoutMs = 10000) { open(port, timeoutMs); }
    ~RawConnection();
    RawConnection(RawConnection&& o) noexcept;
    RawConnection& operator=(RawConnection&& o) noexcept;
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool open(quint16 port, int timeoutMs = 10000);
    bool isOpen() const { return fd_ >= 0; }
    void close();
    int fd() const { return fd_; }

    // Sends everything (or as much as the peer takes within the timeout); false on error.
    bool send(const QByteArray& bytes);
    // Reads one response (head and a Content-Length body) within timeoutMs.
    RawResponse readResponse(int timeoutMs = 10000);
    // Reads until the peer closes or timeoutMs passes; *closed tells which.
    QByteArray readUntilClose(int timeoutMs, bool* closed);
    // Whether bytes (or the peer's close) are waiting right now.
    bool readable(int waitMs = 0) const;

  private:
    int fd_ = -1;
    int timeoutMs_ = 10000;
    QByteArray pending_;
};

// "POST <path> HTTP/1.1" with the given extra head lines and body (Content-Length added
// unless `withLength` is false).
QByteArray rawPost(const QByteArray& path, const QByteArray& body,
                   const QList<QByteArray>& headLines = {}, bool withLength = true);

// How many times "HTTP/1.1 " starts a status line in a stream of responses.
int countResponses(const QByteArray& stream);

// Resident memory of a process in kB (VmRSS), or -1.
qint64 residentKb(qint64 pid);

}  // namespace af::test
