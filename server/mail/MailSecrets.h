#pragma once
// Mail passwords at rest: libsodium secretbox under a 32-byte key read from a key file that
// the server creates (owner read/write only) on its first start. A stored secret is
// base64(nonce || box). Passwords are never logged and never leave the server.

#include "server/store/Store.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace af::mail {

class SecretKey {
  public:
    // Reads the key file, creating it with a fresh random key (mode 0600) when it does not
    // exist. nullopt with *error when it cannot be read or created or is not a key.
    static std::optional<SecretKey> loadOrCreate(const QString& path, QString* error);
    // A key from its 32 raw bytes (tests, benchmarks).
    static std::optional<SecretKey> fromBytes(const QByteArray& raw);

    QString seal(const QString& secret) const;
    // nullopt when the text was not sealed with this key.
    std::optional<QString> open(const QString& sealed) const;

  private:
    QByteArray key_;
};

// The key the running server uses (set once by main before it serves; none: no mail
// password can be read, so mail that needs one reports it as not registered).
void setServerKey(std::optional<SecretKey> key);
const SecretKey* serverKey();

// Kinds of mail secrets.
inline constexpr char kBranchSecret = 'F';    // a branch's SMTP password
inline constexpr char kOperatorSecret = 'O';  // an operator's own mail password

// Stores (or, with an empty secret, removes) a sealed mail password.
void storeSecret(store::Store& s, const SecretKey& key, char kind, const QString& code,
                 const QString& secret);
// The clear password, or nullopt when none is stored or it cannot be opened.
std::optional<QString> readSecret(store::Store& s, const SecretKey& key, char kind,
                                  const QString& code);
bool hasSecret(store::Store& s, char kind, const QString& code);

}  // namespace af::mail
