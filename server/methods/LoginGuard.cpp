#include "server/methods/LoginGuard.h"

#include "server/methods/Auth.h"

#include <QDateTime>

#include <algorithm>

namespace af::server {

namespace {

struct KeyState {
    int failures = 0;
    qint64 lockedUntil = 0;
    qint64 last = 0;
};

// Locks the key's row for the rest of the transaction (creating it when missing) and reads
// it. On PostgreSQL the no-op UPDATE takes the row lock, so a second transaction on the
// same key waits here until the first ends and then reads its outcome; on SQLite the
// caller's write transaction holds the database's write lock already.
KeyState lockAndLoad(store::Store& s, const QString& key, const LoginPolicy& p, qint64 now) {
    s.exec(QStringLiteral("INSERT INTO TENTLOGIN (DSCHAVE, NRFALHAS, NRBLOQUEIO, NRULTIMA)"
                          " VALUES (?, 0, 0, ?) ON CONFLICT (DSCHAVE) DO NOTHING"),
           {key, now});
    s.exec(QStringLiteral("UPDATE TENTLOGIN SET NRFALHAS = NRFALHAS WHERE DSCHAVE = ?"), {key});
    store::Rows q = s.exec(
        QStringLiteral("SELECT NRFALHAS, NRBLOQUEIO, NRULTIMA FROM TENTLOGIN WHERE DSCHAVE = ?"),
        {key});
    KeyState k;
    if (!q.next()) return k;
    k.failures = q.value(0).toInt();
    k.lockedUntil = q.value(1).toLongLong();
    k.last = q.value(2).toLongLong();
    if (now - k.last > p.forgetAfterMs) k = {};
    return k;
}

void save(store::Store& s, const QString& key, const KeyState& k) {
    s.exec(QStringLiteral(
               "UPDATE TENTLOGIN SET NRFALHAS = ?, NRBLOQUEIO = ?, NRULTIMA = ? WHERE DSCHAVE = ?"),
           {k.failures, k.lockedUntil, k.last, key});
}

// One more failure on a key: past the free ones it locks the key for a time that doubles.
KeyState counted(KeyState k, int freeFailures, const LoginPolicy& p, qint64 now) {
    ++k.failures;
    k.last = now;
    if (k.failures > freeFailures) {
        const int steps = std::min(k.failures - freeFailures - 1, 30);
        k.lockedUntil = now + std::min(p.maxDelayMs, p.firstDelayMs << steps);
    }
    return k;
}

QString operatorKey(const QString& operador) {
    return QStringLiteral("op:") + operador.left(64);
}
QString addressKey(const QString& address) {
    return QStringLiteral("ip:") + address.left(64);
}
// The row that counts a key's checks under way (in NRFALHAS).
QString runningKey(const QString& key) {
    return QStringLiteral("run:") + key;
}

// A check never takes this long: a count left by an instance that died during one is
// forgotten after it.
constexpr qint64 kRunningForgetMs = 60 * 1000;

struct Keys {
    QString op, ip;
    KeyState opState, ipState, opRunning, ipRunning;
};

// The four rows of an attempt, locked and read, always in the same order so that two
// attempts never wait on each other's rows.
Keys lockKeys(store::Store& s, const LoginPolicy& policy, const QString& operador,
              const QString& address, qint64 now) {
    Keys k{operatorKey(operador), addressKey(address), {}, {}, {}, {}};
    k.opState = lockAndLoad(s, k.op, policy, now);
    k.ipState = lockAndLoad(s, k.ip, policy, now);
    LoginPolicy running = policy;
    running.forgetAfterMs = kRunningForgetMs;
    k.opRunning = lockAndLoad(s, runningKey(k.op), running, now);
    k.ipRunning = lockAndLoad(s, runningKey(k.ip), running, now);
    return k;
}

}  // namespace

PasswordAttempt beginPasswordAttempt(store::Store& s, const LoginPolicy& policy,
                                     const QString& operador, const QString& address) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    Keys k = lockKeys(s, policy, operador, address, now);
    PasswordAttempt a;
    const qint64 until = std::max(k.opState.lockedUntil, k.ipState.lockedUntil);
    if (until > now) {
        a.lockedMs = until - now;
        return a;
    }
    // Each check under way may turn out a failure: no more run than the failures the key
    // has left before its lock, plus the one that locks it.
    const int opRoom = std::max(1, policy.operatorFreeFailures - k.opState.failures + 1);
    const int ipRoom = std::max(1, policy.addressFreeFailures - k.ipState.failures + 1);
    if (k.opRunning.failures >= opRoom || k.ipRunning.failures >= ipRoom) {
        a.full = true;
        return a;
    }
    ++k.opRunning.failures;
    ++k.ipRunning.failures;
    k.opRunning.last = k.ipRunning.last = now;
    save(s, runningKey(k.op), k.opRunning);
    save(s, runningKey(k.ip), k.ipRunning);
    return a;
}

void finishPasswordAttempt(store::Store& s, const LoginPolicy& policy, const QString& operador,
                           const QString& address, bool right) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    Keys k = lockKeys(s, policy, operador, address, now);
    k.opRunning.failures = std::max(0, k.opRunning.failures - 1);
    k.ipRunning.failures = std::max(0, k.ipRunning.failures - 1);
    save(s, runningKey(k.op), k.opRunning);
    save(s, runningKey(k.ip), k.ipRunning);
    if (right) {
        // The operator's count starts again; the address keeps its own, so one good
        // account does not clear the way for guessing others from the same place.
        s.exec(QStringLiteral("DELETE FROM TENTLOGIN WHERE DSCHAVE = ?"), {k.op});
        return;
    }
    save(s, k.op, counted(k.opState, policy.operatorFreeFailures, policy, now));
    save(s, k.ip, counted(k.ipState, policy.addressFreeFailures, policy, now));
}

GuardedCheck guardedPasswordCheck(store::Store& s, const LoginPolicy& policy,
                                  const QString& operador, const QString& senha,
                                  const QString& address) {
    const PasswordAttempt a = beginPasswordAttempt(s, policy, operador, address);
    if (a.lockedMs > 0) return {PasswordCheck::Locked, a.lockedMs};
    // The rows stay locked to the end of this transaction: waiting here for the checks
    // under way elsewhere would hold them up in turn.
    if (a.full) return {PasswordCheck::Locked, 1000};
    const bool right = checkOperatorPassword(s, operador, senha);
    finishPasswordAttempt(s, policy, operador, address, right);
    return {right ? PasswordCheck::Right : PasswordCheck::Wrong, 0};
}

QString lockedMessage(qint64 retryAfterMs) {
    const qint64 seconds = std::max<qint64>(1, (retryAfterMs + 999) / 1000);
    return QStringLiteral(
               "Muitas tentativas de senha sem sucesso. Tente novamente em %1 segundo(s).")
        .arg(seconds);
}

}  // namespace af::server
