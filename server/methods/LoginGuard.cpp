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

KeyState load(store::Store& s, const QString& key, const LoginPolicy& p, qint64 now) {
    QSqlQuery q = s.exec(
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

void recordFailure(store::Store& s, const QString& key, int freeFailures, const LoginPolicy& p,
                   qint64 now) {
    KeyState k = load(s, key, p, now);
    ++k.failures;
    if (k.failures > freeFailures) {
        const int steps = std::min(k.failures - freeFailures - 1, 30);
        k.lockedUntil = now + std::min(p.maxDelayMs, p.firstDelayMs << steps);
    }
    s.exec(QStringLiteral("DELETE FROM TENTLOGIN WHERE DSCHAVE = ?"), {key});
    s.exec(
        QStringLiteral(
            "INSERT INTO TENTLOGIN (DSCHAVE, NRFALHAS, NRBLOQUEIO, NRULTIMA) VALUES (?, ?, ?, ?)"),
        {key, k.failures, k.lockedUntil, now});
}

QString operatorKey(const QString& operador) {
    return QStringLiteral("op:") + operador.left(64);
}
QString addressKey(const QString& address) {
    return QStringLiteral("ip:") + address.left(64);
}

}  // namespace

qint64 lockedForMs(store::Store& s, const LoginPolicy& policy, const QString& operador,
                   const QString& address) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 until = std::max(load(s, operatorKey(operador), policy, now).lockedUntil,
                                  load(s, addressKey(address), policy, now).lockedUntil);
    return until > now ? until - now : 0;
}

void recordPasswordOutcome(store::Store& s, const LoginPolicy& policy, const QString& operador,
                           const QString& address, bool right) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (right) {
        // The operator's count starts again; the address keeps its own, so one good
        // account does not clear the way for guessing others from the same place.
        s.exec(QStringLiteral("DELETE FROM TENTLOGIN WHERE DSCHAVE = ?"), {operatorKey(operador)});
        return;
    }
    recordFailure(s, operatorKey(operador), policy.operatorFreeFailures, policy, now);
    recordFailure(s, addressKey(address), policy.addressFreeFailures, policy, now);
}

GuardedCheck guardedPasswordCheck(store::Store& s, const LoginPolicy& policy,
                                  const QString& operador, const QString& senha,
                                  const QString& address) {
    if (const qint64 wait = lockedForMs(s, policy, operador, address); wait > 0)
        return {PasswordCheck::Locked, wait};
    const bool right = checkOperatorPassword(s, operador, senha);
    recordPasswordOutcome(s, policy, operador, address, right);
    return {right ? PasswordCheck::Right : PasswordCheck::Wrong, 0};
}

QString lockedMessage(qint64 retryAfterMs) {
    const qint64 seconds = std::max<qint64>(1, (retryAfterMs + 999) / 1000);
    return QStringLiteral(
               "Muitas tentativas de senha sem sucesso. Tente novamente em %1 segundo(s).")
        .arg(seconds);
}

}  // namespace af::server
