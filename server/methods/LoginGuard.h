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
// the outcome, all inside the caller's transaction (which must be committed for a failure
// to count). The key rows stay locked until that transaction ends, so a check made at the
// same time by another connection or server instance waits for this one's outcome; one
// that finds too many checks of the key under way elsewhere is refused as Locked.
GuardedCheck guardedPasswordCheck(store::Store& s, const LoginPolicy& policy,
                                  const QString& operador, const QString& senha,
                                  const QString& address);

// The same in steps, so that the slow password check runs outside a write transaction.
// Checks under way are counted per key with the lock check, in one step (rows locked,
// inside the caller's write transaction): no more checks of a key run at once, on all
// connections and instances together, than it has failures left before its lock, plus
// one. So guesses sent at the same time get no further than guesses sent one after the
// other, while as many right log-ins as that may run side by side.
struct PasswordAttempt {
    qint64 lockedMs = 0;  // > 0: refused without a check
    bool full = false;    // enough checks of the key are under way: try again shortly
    bool admitted() const { return lockedMs == 0 && !full; }
};
PasswordAttempt beginPasswordAttempt(store::Store& s, const LoginPolicy& policy,
                                     const QString& operador, const QString& address);
// The outcome of an admitted attempt, in a later write transaction: a wrong password is
// counted (and may lock the keys), a right one clears the operator's count.
void finishPasswordAttempt(store::Store& s, const LoginPolicy& policy, const QString& operador,
                           const QString& address, bool right);

// The refusal text for a locked key.
QString lockedMessage(qint64 retryAfterMs);

}  // namespace af::server
