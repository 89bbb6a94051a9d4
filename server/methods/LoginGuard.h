#pragma once
// Password checks with back-off: failed checks are counted per operator and per caller
// address (in the database, so every server instance sees them); past a few free failures
// each further one locks the key for a time that doubles up to a cap. While a key is
// locked no password is checked at all, so the right one does not get through either.
// Log-in and ConfereSenha both go through here.

#include "server/store/Store.h"

#include <QString>

namespace af::server {

struct LoginPolicy {
    int operatorFreeFailures = 5;
    int addressFreeFailures = 20;
    qint64 firstDelayMs = 1000;
    qint64 maxDelayMs = 15 * 60 * 1000;
    // A key's failures are forgotten after this long without a new one.
    qint64 forgetAfterMs = 60 * 60 * 1000;
};

enum class PasswordCheck { Right, Wrong, Locked };

struct GuardedCheck {
    PasswordCheck result = PasswordCheck::Wrong;
    qint64 retryAfterMs = 0;  // when Locked
};

// Checks `senha` for `operador` unless the operator or the address is locked, and records
// the outcome. Runs inside the caller's transaction, which must be committed for a failure
// to count.
GuardedCheck guardedPasswordCheck(store::Store& s, const LoginPolicy& policy,
                                  const QString& operador, const QString& senha,
                                  const QString& address);

// The same in two steps, so that the slow password check can run outside a write
// transaction: how long the operator or address is still locked (0: not), and the outcome
// of a check to record (inside the caller's write transaction).
qint64 lockedForMs(store::Store& s, const LoginPolicy& policy, const QString& operador,
                   const QString& address);
void recordPasswordOutcome(store::Store& s, const LoginPolicy& policy, const QString& operador,
                           const QString& address, bool right);

// The refusal text for a locked key.
QString lockedMessage(qint64 retryAfterMs);

}  // namespace af::server
