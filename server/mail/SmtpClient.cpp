#include "server/mail/SmtpClient.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace af::mail {

namespace {

struct Upload {
    const QByteArray* data;
    qsizetype pos = 0;
};

size_t readBody(char* buffer, size_t size, size_t count, void* userp) {
    auto* u = static_cast<Upload*>(userp);
    const size_t room = size * count;
    const size_t left = size_t(u->data->size() - u->pos);
    const size_t n = left < room ? left : room;
    std::memcpy(buffer, u->data->constData() + u->pos, n);
    u->pos += qsizetype(n);
    return n;
}

struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

// One easy handle per thread, kept between messages: libcurl keeps the connection it holds
// open, so the next message to the same server with the same login skips the connect,
// EHLO, TLS and AUTH round trips, as a relay does. libcurl reuses a connection only for the
// same host, port, TLS settings and credentials, and checks that it is still alive first.
struct ThreadHandle {
    CURL* curl = nullptr;
    ~ThreadHandle() {
        if (curl) curl_easy_cleanup(curl);
    }
    CURL* get() {
        if (!curl) curl = curl_easy_init();
        return curl;
    }
};

// A kept connection unused longer than this is closed rather than reused: servers drop idle
// sessions after a few minutes (RFC 5321 asks for at least five).
constexpr long kMaxIdleSeconds = 60;

bool transportError(CURLcode rc) {
    return rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING;
}

}  // namespace

SmtpResult sendSmtp(const SmtpSettings& s, const QString& from, const QStringList& to,
                    const QByteArray& message) {
    globalInit();
    thread_local ThreadHandle handle;
    CURL* c = handle.get();
    if (!c) return {false, QStringLiteral("libcurl não iniciou")};
    const QString host = s.host.contains(u':') ? u'[' + s.host + u']' : s.host;
    const QByteArray url =
        (QString(s.implicitTls ? QStringLiteral("smtps://") : QStringLiteral("smtp://")) + host +
         u':' + QString::number(s.port))
            .toUtf8();
    const QByteArray mailFrom = "<" + from.toUtf8() + ">";
    const QByteArray login = s.login.toUtf8();
    QByteArray password = s.password.toUtf8();
    const QByteArray ca = s.caFile.toLocal8Bit();
    std::unique_ptr<curl_slist, ListDeleter> rcpt;
    for (const QString& r : to) {
        curl_slist* l = curl_slist_append(rcpt.release(), ("<" + r.toUtf8() + ">").constData());
        if (!l) return {false, QStringLiteral("sem memória")};
        rcpt.reset(l);
    }
    char errbuf[CURL_ERROR_SIZE] = {};
    Upload upload{&message};
    // Options from the last message are cleared; the kept connection is not.
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(s.timeoutSeconds));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(s.timeoutSeconds) * 3);
    if (s.startTls && !s.implicitTls) curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    if (!ca.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    if (!login.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, login.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, mailFrom.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
    curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, kMaxIdleSeconds);
    CURLcode rc = curl_easy_perform(c);
    long connects = 0;
    curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &connects);
    if (rc != CURLE_OK && connects == 0 && transportError(rc)) {
        // The kept connection died under us (the server closed it while idle) before the
        // message was accepted: once more on a new connection.
        upload.pos = 0;
        errbuf[0] = '\0';
        curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
        rc = curl_easy_perform(c);
    }
    // The handle keeps copies of the options until the next message resets them.
    curl_easy_setopt(c, CURLOPT_PASSWORD, "");
    password.fill('\0');
    if (rc == CURLE_OK) return {true, {}};
    QString reason = QString::fromUtf8(errbuf).trimmed();
    if (reason.isEmpty()) reason = QString::fromUtf8(curl_easy_strerror(rc));
    return {false, reason};
}

}  // namespace af::mail
