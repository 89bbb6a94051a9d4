#pragma once
// The AF document dispatch: the supplier's sending settings (GetFornecedor), the portal
// address (GetParamEcommerce), the items an AF still has (GetQtItemAF), the document
// rendered into the FTP area and mailed to each supplier (EnviaAFviaSMTP), and the record
// of a dispatch the workstation made (SetEnviaAfAlt).

#include "server/methods/MethodRegistry.h"

namespace af::server {

MethodResult getFornecedor(CallContext& c);
MethodResult getParamEcommerce(CallContext& c);
MethodResult getQtItemAF(CallContext& c);
MethodResult enviaAFviaSMTP(CallContext& c);
MethodResult setEnviaAfAlt(CallContext& c);

// The change sheet's definition, used when the request names none.
inline const QString kChangeSheetDefinition = QStringLiteral("AFALTERACAO.QR2");

}  // namespace af::server
