#pragma once
// Hands a message to the desktop's mail client through xdg-email and answers with the
// Simple MAPI send result code the module reads (0 handed over, otherwise an error).

#include "platform/framework/Framework.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace afhost {

// "Fornecedor X<x@y.com>" -> "x@y.com"; a plain address stays as it is.
QString addressOf(const QString& recipient);

// The xdg-email argument list for `m` (no shell is involved).
QStringList xdgEmailArguments(const af::MailMessage& m);

// Maps an xdg-email run onto a MAPI code: `started` false means the program could not
// be run at all (no mail tool on the workstation).
int mapiResultOf(bool started, QProcess::ExitStatus status, int exitCode);

// Checks the message, runs `program` (default xdg-email) and waits for it.
int sendMail(const af::MailMessage& m, const QString& program = QStringLiteral("xdg-email"));

}  // namespace afhost
