/*
 * Keeps mail passwords encrypted in the MAILSENHA table. loadOrCreate turns the key file into a
 * SecretKey, setServerKey holds one for the whole process and serverKey hands out a pointer to it.
 * storeSecret and readSecret take the key as an argument and pass the password through seal and
 * open, so the table receives just the base64 text.
 */
#include "server/mail/MailSecrets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace af::mail {

namespace {

std::optional<SecretKey> g_key;

QString kindText(char kind) {
    return QString(QLatin1Char(kind));
}

}  // namespace

// The size check matters because seal and open pass key_ as a bare pointer, and libsodium reads 32
// bytes from it whatever its size.
std::optional<SecretKey> SecretKey::fromBytes(const QByteArray& raw) {
    if (raw.size() != crypto_secretbox_KEYBYTES) return std::nullopt;
    SecretKey k;
    k.key_ = raw;
    return k;
}

std::optional<SecretKey> SecretKey::loadOrCreate(const QString& path, QString* error) {
    const QByteArray file = QFile::encodeName(path);
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // O_EXCL: two servers starting at once never both write a key.
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
        // A failure with EEXIST is no error: the file appeared after the exists check, and control
        // goes on to the read below.
        if (fd >= 0) {
            unsigned char raw[crypto_secretbox_KEYBYTES];
            crypto_secretbox_keygen(raw);
            const ssize_t n = ::write(fd, raw, sizeof raw);
            // Flushed before first use: passwords sealed under a key that a crash then lost could
            // not be opened again.
            const bool synced = ::fsync(fd) == 0;
            ::close(fd);
            sodium_memzero(raw, sizeof raw);
            if (n != ssize_t(sizeof raw) || !synced) {
                *error = QStringLiteral("cannot write the key file %1").arg(path);
                // A short file left behind would pass the exists check at the next start and then
                // be refused as not a key.
                QFile::remove(path);
                return std::nullopt;
            }
        } else if (errno != EEXIST) {
            *error = QStringLiteral("cannot create the key file %1").arg(path);
            return std::nullopt;
        }
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the key file %1").arg(path);
        return std::nullopt;
    }
    // Asks for one byte more than a key, so an oversized file yields 33 bytes and is refused
    // instead of cut to 32.
    const QByteArray raw = f.read(crypto_secretbox_KEYBYTES + 1);
    auto key = fromBytes(raw);
    if (!key) *error = QStringLiteral("the key file %1 does not hold a key").arg(path);
    return key;
}

QString SecretKey::seal(const QString& secret) const {
    const QByteArray plain = secret.toUtf8();
    // Room for a 24-byte nonce, a 16-byte tag and the text: a 3-byte password gives 43 bytes, 60
    // characters in base64.
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                   Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          quint64(plain.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key_.constData()));
    return QString::fromLatin1(out.toBase64());
}

std::optional<QString> SecretKey::open(const QString& sealed) const {
    const QByteArray box = QByteArray::fromBase64(sealed.toLatin1());
    const qsizetype head = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Under 40 bytes there is no whole nonce and tag, and the size below would go negative.
    if (box.size() < head) return std::nullopt;
    QByteArray plain(box.size() - head, Qt::Uninitialized);
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   quint64(box.size() - crypto_secretbox_NONCEBYTES), nonce,
                                   reinterpret_cast<const unsigned char*>(key_.constData())) != 0)
        return std::nullopt;
    return QString::fromUtf8(plain);
}

void setServerKey(std::optional<SecretKey> key) {
    g_key = std::move(key);
}

const SecretKey* serverKey() {
    return g_key ? &*g_key : nullptr;
}

void storeSecret(store::Store& s, const SecretKey& key, char kind, const QString& code,
                 const QString& secret) {
    // Deleting first lets the same call add or replace a password, and an empty secret stops after
    // this step.
    s.exec(QStringLiteral("DELETE FROM MAILSENHA WHERE IDTIPO = ? AND CDCHAVE = ?"),
           {kindText(kind), code});
    if (secret.isEmpty()) return;
    s.exec(
        QStringLiteral("INSERT INTO MAILSENHA (IDTIPO, CDCHAVE, DSSENHACIFRADA) VALUES (?, ?, ?)"),
        {kindText(kind), code, key.seal(secret)});
}

std::optional<QString> readSecret(store::Store& s, const SecretKey& key, char kind,
                                  const QString& code) {
    const QVariant v = s.scalar(
        QStringLiteral("SELECT DSSENHACIFRADA FROM MAILSENHA WHERE IDTIPO = ? AND CDCHAVE = ?"),
        {kindText(kind), code});
    if (v.isNull()) return std::nullopt;
    return key.open(v.toString());
}

// Needs no key, so it is also true for a row that readSecret cannot open.
bool hasSecret(store::Store& s, char kind, const QString& code) {
    return !s.scalar(QStringLiteral("SELECT 1 FROM MAILSENHA WHERE IDTIPO = ? AND CDCHAVE = ?"),
                     {kindText(kind), code})
                .isNull();
}

}  // namespace af::mail
