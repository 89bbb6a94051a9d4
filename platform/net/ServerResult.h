#pragma once
// The one variant every server call returns: whether the method ran and accepted the call,
// the server's (or the transport's) message, and the method's result.

#include <QMetaType>
#include <QString>
#include <QVariant>

namespace af {

struct ServerResult {
    bool ok = false;
    QString message;   // Portuguese; empty when ok
    QVariant payload;  // a decoded variant (text, number, packet, variant array, ...)
};

// A ServerResult held by a variant; nullptr when the variant holds something else.
const ServerResult* serverResultOf(const QVariant& v);

}  // namespace af

Q_DECLARE_METATYPE(af::ServerResult)
