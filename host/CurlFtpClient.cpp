/*
 * Runs FTP log-in, download and directory listing over one libcurl easy handle that lives from
 * connectTo to disconnect. Each operation builds a URL with url() and hands it to perform(), which
 * sets all options afresh and sends the data to a file, a buffer or nowhere. Failures return false
 * and leave their text in error_. connected_ records a successful log-in and is not updated when a
 * later transfer fails, so get and list can still fail after their check of it.
 */
#include "host/CurlFtpClient.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <curl/curl.h>

namespace afhost {

namespace {

size_t writeToFile(char* data, size_t size, size_t n, void* user) {
    auto* f = static_cast<QSaveFile*>(user);
    // libcurl aborts the transfer when the returned count differs from what it passed, so a short
    // write, or the -1 of a failed one, ends the download with an error.
    return size_t(f->write(data, qint64(size * n)));
}

size_t writeToBuffer(char* data, size_t size, size_t n, void* user) {
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * n));
    return size * n;
}

size_t discard(char*, size_t size, size_t n, void*) {
    return size * n;
}

// Overwrites the bytes before letting the buffer go; clear() alone would not zero them.
void wipe(QByteArray& b) {
    b.fill('\0');
    b.clear();
}

}  // namespace

CurlFtpClient::CurlFtpClient() : CurlFtpClient(Options{}) {}

CurlFtpClient::CurlFtpClient(Options options) : options_(std::move(options)) {
    // A function-local static runs the global initialisation once per process, however many
    // clients are created.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

CurlFtpClient::~CurlFtpClient() {
    disconnect();
}

QByteArray CurlFtpClient::url(const QString& path) const {
    QByteArray u = "ftp://";
    // A colon in the host means an IPv6 address, which needs brackets so that its colons are not
    // taken for the port separator.
    const bool v6 = host_.contains(u':');
    u += v6 ? "[" + host_.toUtf8() + "]" : QUrl::toPercentEncoding(host_, ".-");
    u += ":" + QByteArray::number(port_) + "/";
    // "%2F" makes the path start at the server's root rather than the log-in directory.
    QString p = path;
    if (p.startsWith(u'/')) u += "%2F";
    // Empty parts are dropped, so doubled slashes collapse into one; each segment is encoded by
    // itself to keep the separators intact.
    const QStringList parts = p.split(u'/', Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0) u += "/";
        u += QUrl::toPercentEncoding(parts.at(i));
    }
    // The final slash is kept because it tells libcurl that the path is a directory.
    if (path.endsWith(u'/') && !parts.isEmpty()) u += "/";
    return u;
}

// dirList also decides the type behind sink: a QByteArray when true, a QSaveFile when false.
// Nothing checks this, since the pointer is void, so callers must pass the matching pair. A null
// sink transfers no body.
bool CurlFtpClient::perform(const QByteArray& target, void* sink, bool dirList) {
    CURL* c = static_cast<CURL*>(curl_);
    // The reset clears the options but keeps the open connection, so the log-in is reused while no
    // setting of the previous call, such as NOBODY or DIRLISTONLY, leaks into this one.
    curl_easy_reset(c);
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_URL, target.constData());
    curl_easy_setopt(c, CURLOPT_USERNAME, user_.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password_.constData());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options_.connectTimeoutS);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, options_.transferTimeoutS);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, type_ == TransferType::Ascii ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    if (options_.tls) {
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        const QByteArray ca = QFile::encodeName(options_.caFile);
        // With no file named, the option stays unset and libcurl uses its default certificates.
        if (!ca.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    }
    if (dirList) curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 1L);
    if (sink) {
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, dirList ? writeToBuffer : writeToFile);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, sink);
    } else {
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    }
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        // The buffer starts empty, so the generic text for the code is used when libcurl wrote no
        // detail.
        error_ = QStringLiteral("FTP: %1").arg(
            QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc)));
        return false;
    }
    return true;
}

bool CurlFtpClient::connectTo(const QString& host, int port, const QString& user,
                              const QString& password) {
    // The old session ends before the arguments are checked, so a refused call also leaves the
    // client disconnected.
    disconnect();
    if (host.trimmed().isEmpty() || port <= 0 || port > 65535) {
        error_ = QStringLiteral("FTP: servidor ou porta inválidos.");
        return false;
    }
    curl_ = curl_easy_init();
    if (!curl_) {
        error_ = QStringLiteral("FTP: libcurl indisponível.");
        return false;
    }
    host_ = host.trimmed();
    port_ = port;
    user_ = user.toUtf8();
    password_ = password.toUtf8();
    // Log in once, without a data connection, so a refused log-in shows here.
    if (!perform(url(QString()), nullptr, false)) {
        // disconnect() frees the handle and wipes the credentials but leaves error_ alone, so the
        // log-in failure can still be read.
        disconnect();
        return false;
    }
    connected_ = true;
    return true;
}

bool CurlFtpClient::get(const QString& remote, const QString& localFile, bool overwrite) {
    if (!connected_) {
        error_ = QStringLiteral("FTP: não conectado.");
        return false;
    }
    if (!overwrite && QFileInfo::exists(localFile)) {
        error_ = QStringLiteral("FTP: o arquivo local já existe.");
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // download leaves an existing local file as it was.
    QSaveFile out(localFile);
    if (!out.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("FTP: não foi possível gravar %1.").arg(localFile);
        return false;
    }
    if (!perform(url(remote), &out, false)) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        error_ = QStringLiteral("FTP: não foi possível gravar %1.").arg(localFile);
        return false;
    }
    return true;
}

bool CurlFtpClient::put(const QString&, const QString&) {
    error_ = QStringLiteral("FTP: envio de arquivos não é usado pelo módulo.");
    return false;
}

bool CurlFtpClient::list(const QString& remoteDir, QStringList& names) {
    if (!connected_) {
        error_ = QStringLiteral("FTP: não conectado.");
        return false;
    }
    QString dir = remoteDir;
    // The slash makes libcurl list the directory rather than fetch a file of that name.
    if (!dir.endsWith(u'/')) dir += u'/';
    QByteArray buf;
    if (!perform(url(dir), &buf, true)) return false;
    // Cleared only after success, so a failed listing leaves the caller's names untouched.
    names.clear();
    for (const QByteArray& line : buf.split('\n')) {
        // Trimming removes the carriage return of CRLF line ends, and the empty piece after the
        // last line break is skipped.
        const QString n = QString::fromUtf8(line).trimmed();
        if (!n.isEmpty()) names << n;
    }
    return true;
}

// Can be called repeatedly and without a session: connectTo uses it both to start clean and to
// undo a failed log-in.
void CurlFtpClient::disconnect() {
    if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
    curl_ = nullptr;
    connected_ = false;
    wipe(user_);
    wipe(password_);
}

}  // namespace afhost
