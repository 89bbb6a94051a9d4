#pragma once
// Operator passwords (Argon2id hashes, libsodium) and log-in tokens (random, stored only
// as their hash, with operator, branch and expiry).

#include "server/store/Store.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace af::server {

// Must run once before anything below (sodium_init).
bool initCrypto();

QString hashPassword(const QString& password);
bool verifyPasswordHash(const QString& hash, const QString& password);

// True when `operador` exists and `senha` is its password. Takes about the same time for
// an unknown operator as for a wrong password.
bool checkOperatorPassword(store::Store& s, const QString& operador, const QString& senha);

// Sets (or replaces) an operator's password.
void setOperatorPassword(store::Store& s, const QString& operador, const QString& senha);

struct Session {
    QString operador;
    QString filial;
    QString nomeOperador;
    QString nomeFilial;
    QDateTime expira;
    // The stored hash of the session's token: what records kept with the session refer to.
    QString chave;
};

struct NewToken {
    QString token;
    Session session;
};

// Opens a session for an operator whose password and branch were checked; nullopt when the
// operator or the branch does not exist. `minutes` is the token's lifetime. Runs inside the
// caller's transaction.
std::optional<NewToken> openSession(store::Store& s, const QString& operador, const QString& filial,
                                    int minutes);

// Whether the branch exists, and whether the operator may work in it.
bool branchExists(store::Store& s, const QString& filial);
bool worksInBranch(store::Store& s, const QString& operador, const QString& filial);

// Ends the session of a token; false when there was none. Once the transaction is
// committed, call sessionsRevoked().
bool revokeToken(store::Store& s, const QString& token);
// Tells this process's threads that sessions ended: each checks again before it takes one
// it found earlier.
void sessionsRevoked();

// The session of a token, or nullopt when the token is unknown or expired. A session found
// lately is taken as found, without reading the database, for up to kSessionRecheckMs (so a
// log-out on another instance holds from then on) and never after sessionsRevoked().
std::optional<Session> sessionOf(store::Store& s, const QString& token);
constexpr qint64 kSessionRecheckMs = 1000;

}  // namespace af::server
