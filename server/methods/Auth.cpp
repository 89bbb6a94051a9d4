/*
 * Hashes and checks operator passwords with libsodium and keeps log-in sessions as SESSAO rows
 * found by the hash of their token. openSession draws the token and stores its hash; sessionOf
 * hashes the token it is given and looks first in this thread's map, then in the table. A log-out
 * takes two steps: revokeToken deletes the row, and after the commit sessionsRevoked makes the
 * remembered entries of all threads stale. initCrypto has to succeed before the rest is used.
 */
#include "server/methods/Auth.h"

#include "server/methods/PasswordHelper.h"

#include <QByteArray>
#include <QHash>

#include <sodium.h>

#include <atomic>
#include <chrono>

namespace af::server {

namespace {

// Unsalted on purpose of lookup: the same token gives the same 64 hex characters each time, so the
// hash can stand in a WHERE clause. The salted password hashes below cannot be searched that way.
QString tokenHash(const QString& token) {
    const QByteArray in = token.toUtf8();
    unsigned char out[32];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(in.constData()),
                       size_t(in.size()), nullptr, 0);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), sizeof out).toHex());
}

// A hash to verify against when the operator is unknown, so both failures cost the same.
const QString& decoyHash() {
    // Built once per process, at the first unknown operator, from random bytes that are not kept.
    static const QString h = [] {
        unsigned char random[16];
        randombytes_buf(random, sizeof random);
        return hashPassword(QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex()));
    }();
    return h;
}

}  // namespace

// sodium_init gives 0 the first time, 1 when already initialised and -1 on failure, so a repeated
// call still counts as success.
bool initCrypto() {
    return sodium_init() >= 0;
}

// The text returned carries its own salt and cost limits: hashing one password twice gives two
// different texts, and verifying needs nothing else stored.
QString hashPassword(const QString& password) {
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.constData(), quint64(pw.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw store::StoreError(QStringLiteral("password hashing failed (out of memory)"));
    return QString::fromLatin1(out);
}

bool verifyPasswordHash(const QString& hash, const QString& password) {
    const QByteArray h = hash.toLatin1();
    QByteArray pw = password.toUtf8();
    // No value means the helper gave no verdict, and the check is then done in this process. A
    // value of false is a verdict and is not tried again.
    std::optional<bool> right = verifyInHelper(h, pw);
    if (!right)
        right = crypto_pwhash_str_verify(h.constData(), pw.constData(), quint64(pw.size())) == 0;
    // Wipes the UTF-8 copy made here; sodium_memzero is used because a plain memset before the end
    // of scope may be optimised away.
    sodium_memzero(pw.data(), size_t(pw.size()));
    return *right;
}

bool checkOperatorPassword(store::Store& s, const QString& operador, const QString& senha) {
    const QVariant hash = s.scalar(
        QStringLiteral("SELECT DSHASHSENHA FROM OPERSENHA WHERE CDOPERADOR = ?"), {operador});
    if (hash.isNull()) {
        verifyPasswordHash(decoyHash(), senha);
        return false;
    }
    return verifyPasswordHash(hash.toString(), senha);
}

void setOperatorPassword(store::Store& s, const QString& operador, const QString& senha) {
    // Hashed before the delete, so a hashing failure throws while the old row is still in place.
    const QString hash = hashPassword(senha);
    s.exec(QStringLiteral("DELETE FROM OPERSENHA WHERE CDOPERADOR = ?"), {operador});
    s.exec(QStringLiteral(
               "INSERT INTO OPERSENHA (CDOPERADOR, DSHASHSENHA, DTALTERACAO) VALUES (?, ?, ?)"),
           {operador, hash, s.dateParam(QDateTime::currentDateTime())});
}

bool branchExists(store::Store& s, const QString& filial) {
    return !s.scalar(QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?"), {filial}).isNull();
}

bool worksInBranch(store::Store& s, const QString& operador, const QString& filial) {
    return !s.scalar(
                 QStringLiteral("SELECT 1 FROM OPERFILIAL WHERE CDOPERADOR = ? AND CDFILIAL = ?"),
                 {operador, filial})
                .isNull();
}

bool revokeToken(store::Store& s, const QString& token) {
    // Tokens made by openSession have 43 characters (32 bytes in unpadded base64url), so the limit
    // only spares hashing and a query for oversized input.
    if (token.isEmpty() || token.size() > 256) return false;
    return s.exec(QStringLiteral("DELETE FROM SESSAO WHERE DSHASHTOKEN = ?"), {tokenHash(token)})
               .numRowsAffected() > 0;
}

std::optional<NewToken> openSession(store::Store& s, const QString& operador, const QString& filial,
                                    int minutes) {
    store::Rows op =
        s.exec(QStringLiteral("SELECT NMOPERADOR FROM OPERADOR WHERE CDOPERADOR = ?"), {operador});
    if (!op.next()) return std::nullopt;
    const QString nomeOperador = op.value(0).toString();
    store::Rows fil =
        s.exec(QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = ?"), {filial});
    if (!fil.next()) return std::nullopt;
    const QString nomeFilial = fil.value(0).toString();

    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    const QString token = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(raw), sizeof raw)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The cast comes before the multiplication: 30 minutes give 1,800,000 ms, while a 32-bit int
    // would overflow from 35,792 minutes on.
    const qint64 expira = now + qint64(minutes) * 60 * 1000;
    // Each log-in also clears out expired rows. The <= agrees with sessionOf, which treats a
    // session as ended at the very millisecond of NREXPIRA.
    s.exec(QStringLiteral("DELETE FROM SESSAO WHERE NREXPIRA <= ?"), {now});
    s.exec(QStringLiteral("INSERT INTO SESSAO (DSHASHTOKEN, CDOPERADOR, CDFILIAL, NRCRIACAO, "
                          "NREXPIRA) VALUES (?, ?, ?, ?, ?)"),
           {tokenHash(token), operador, filial, now, expira});
    // The plain token leaves only through this result; the table and Session.chave hold its hash.
    return NewToken{token, Session{operador, filial, nomeOperador, nomeFilial,
                                   QDateTime::fromMSecsSinceEpoch(expira), tokenHash(token)}};
}

namespace {
// Bumped after every committed log-out of this process.
std::atomic<quint64> revocations{0};

// `expira` is wall-clock time, as in the table, but `checked` is steady time, so setting the
// system clock cannot stretch the recheck interval. `revocations` is the count read before the row
// was.
struct KnownSession {
    Session session;
    qint64 expira = 0;
    std::chrono::steady_clock::time_point checked;
    quint64 revocations = 0;
};
// Per thread, so that finding one takes no lock; bounded, emptied when full.
constexpr qsizetype kKnownSessionsMax = 4096;
thread_local QHash<QString, KnownSession> knownSessions;
}  // namespace

void sessionsRevoked() {
    // One step outdates the entries of all sessions, which costs each a fresh read. Called before
    // the commit, it would let another thread read the old row again and remember it under the new
    // count.
    revocations.fetch_add(1, std::memory_order_acq_rel);
}

std::optional<Session> sessionOf(store::Store& s, const QString& token) {
    if (token.isEmpty() || token.size() > 256) return std::nullopt;
    const QString chave = tokenHash(token);
    const auto now = std::chrono::steady_clock::now();
    // Read before the database: a log-out committed after this read makes the entry stale.
    const quint64 seen = revocations.load(std::memory_order_acquire);
    const auto known = knownSessions.constFind(chave);
    if (known != knownSessions.cend() && known->revocations == seen &&
        now - known->checked < std::chrono::milliseconds(kSessionRecheckMs)) {
        // A remembered session can expire within the recheck interval, so its end is tested here
        // too.
        if (QDateTime::currentMSecsSinceEpoch() < known->expira) return known->session;
        knownSessions.erase(known);
        return std::nullopt;
    }
    store::Rows q = s.exec(
        QStringLiteral("SELECT CDOPERADOR, CDFILIAL, NREXPIRA FROM SESSAO WHERE DSHASHTOKEN = ?"),
        {chave});
    if (!q.next()) {
        knownSessions.remove(chave);
        return std::nullopt;
    }
    const qint64 expira = q.value(2).toLongLong();
    if (QDateTime::currentMSecsSinceEpoch() >= expira) {
        knownSessions.remove(chave);
        return std::nullopt;
    }
    Session session{q.value(0).toString(),
                    q.value(1).toString(),
                    {},
                    {},
                    QDateTime::fromMSecsSinceEpoch(expira),
                    chave};
    // Emptying the map ends no session; each is read from the table again at its next call.
    if (knownSessions.size() >= kKnownSessionsMax) knownSessions.clear();
    // Stored with the time and count taken before the query. If the count was 7 and a log-out made
    // it 8 meanwhile, the entry keeps 7 and the next call goes to the table.
    knownSessions.insert(chave, KnownSession{session, expira, now, seen});
    return session;
}

}  // namespace af::server
