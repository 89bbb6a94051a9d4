#include "server/mail/SmtpClient.h"

#include <QCryptographicHash>

#include <curl/curl.h>

#include <algorithm>
#include <vector>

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

// Easy handles kept per thread between messages, one for each set of settings: libcurl keeps
// the connection a handle made open, so the next message to the same server with the same
// login skips the connect, EHLO, TLS and AUTH round trips, as a relay does. A handle only
// ever serves one host, port, TLS requirement, CA file and credentials, so a connection is
// never reused under other settings (libcurl's own matching has let a plain connection serve
// a transfer that requires STARTTLS).
class ThreadHandles {
  public:
    ~ThreadHandles() {
        for (const Kept& k : kept_) curl_easy_cleanup(k.curl);
    }
    CURL* forKey(const QByteArray& key) {
        ++tick_;
        for (Kept& k : kept_)
            if (k.key == key) {
                k.lastUse = tick_;
                return k.curl;
            }
        if (kept_.size() >= kMaxKept) {
            auto oldest = std::min_element(
                kept_.begin(), kept_.end(),
                [](const Kept& a, const Kept& b) { return a.lastUse < b.lastUse; });
            curl_easy_cleanup(oldest->curl);
            kept_.erase(oldest);
        }
        CURL* c = curl_easy_init();
        if (c) kept_.push_back({key, c, tick_});
        return c;
    }

  private:
    static constexpr size_t kMaxKept = 4;
    struct Kept {
        QByteArray key;
        CURL* curl;
        quint64 lastUse;
    };
    std::vector<Kept> kept_;
    quint64 tick_ = 0;
};

// What a kept connection is bound to; the password only as a digest.
QByteArray settingsKey(const QByteArray& url, const SmtpSettings& s) {
    QByteArray key = url;
    for (const QString& part : {QString(s.startTls ? u'S' : u'-'), s.caFile, s.login})
        key += '\n' + part.toUtf8();
    return key + '\n' +
           QCryptographicHash::hash(s.password.toUtf8(), QCryptographicHash::Sha256).toHex();
}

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
    const QString host = s.host.contains(u':') ? u'[' + s.host + u']' : s.host;
    const QByteArray url =
        (QString(s.implicitTls ? QStringLiteral("smtps://") : QStringLiteral("smtp://")) + host +
         u':' + QString::number(s.port))
            .toUtf8();
    thread_local ThreadHandles handles;
    CURL* c = handles.forKey(settingsKey(url, s));
    if (!c) return {false, QStringLiteral("libcurl não iniciou")};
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
