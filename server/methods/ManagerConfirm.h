#pragma once
// Manager password confirmations, kept with the log-in session that asked for them: an AF
// that demands the manager's password is decided only in a session where a manager of the
// AF's buyer confirmed it.

#include "server/store/Store.h"

#include <QDateTime>
#include <QString>

namespace af::server {

// Remembers that `gerente` confirmed the password in session `sessao`, when `gerente`
// manages at least one buyer (any other confirmation is not kept). Drops the records of
// sessions that no longer exist.
void recordManagerConfirmation(store::Store& s, const QString& sessao, const QString& gerente,
                               const QDateTime& now);

// Whether a manager of `comprador` confirmed the password in session `sessao`.
bool managerConfirmed(store::Store& s, const QString& sessao, const QString& comprador);

}  // namespace af::server
