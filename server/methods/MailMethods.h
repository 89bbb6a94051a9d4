#pragma once
// The mail methods (EnviaEmailOperSMTP, SetCdOperadorItmAF), the saving of item edits
// (SetItemAutF), and the admin routines that set a branch's SMTP data.

#include "server/mail/MailSecrets.h"
#include "server/mail/MimeMessage.h"
#include "server/methods/MethodRegistry.h"

#include <optional>

namespace af::server {

MethodResult enviaEmailOperSMTP(CallContext& c);
MethodResult setCdOperadorItmAF(CallContext& c);
MethodResult setItemAutF(CallContext& c);

// A branch's SMTP data as an admin sets it. Unset fields keep their stored values.
struct BranchSmtp {
    std::optional<QString> host;
    std::optional<int> port;
    std::optional<bool> implicitTls;
    std::optional<bool> startTls;
    std::optional<bool> authAsOperator;  // authenticate with the sending operator's mail account
    std::optional<QString> login;
    std::optional<QString> password;  // empty: removed
};

// An error text, or empty when stored.
QString setBranchSmtp(store::Store& s, const mail::SecretKey& key, const QString& branch,
                      const BranchSmtp& data);
QString setOperatorMailPassword(store::Store& s, const mail::SecretKey& key,
                                const QString& operador, const QString& password);

// Sends a message over the processing branch's SMTP server from the operator's address (the
// AF document dispatch sends its attachments this way). Empty when sent; otherwise an error
// key of the notifications (ERRO_DADOS_FILIAL_SMTP, ..._LOGIN, ..._SENHA,
// ERRO_DADOS_OPERADOR_LOGIN, ..._SENHA) or a text naming the SMTP server and the reason.
QString sendAsOperator(store::Store& s, const QString& filial, const QString& operador,
                       const QList<mail::Mailbox>& to, const QString& subject, const QString& body,
                       const QList<mail::Attachment>& attachments = {});

// The CA file TLS connections to SMTP servers trust (empty: the system's); set by main.
void setSmtpCaFile(const QString& file);

}  // namespace af::server
