#pragma once
// Host units Tmsgaler, Lib00700, Lib00210, Orvalis, Geral and Stutmapi.

#include "platform/framework/Framework.h"

#include <QEvent>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

class QWidget;

namespace Tmsgaler {

// Message box with captioned buttons: 10 for the first, 11 for the second, ..., mrCancel when
// closed. The three further integers of the callers (default button, help context, flags)
// are accepted and not used: this host always focuses the first button.
int MsgAlertEx(const QString& text, af::MsgKind kind, const QStringList& captions, int = 1, int = 0,
               int = 0);

}  // namespace Tmsgaler

namespace Lib00700 {

// Asks `user`'s password (caption, prompt) and has the server confirm it.
bool CriaConfSenha(const QString& user, const QString& caption, const QString& prompt);

}  // namespace Lib00700

namespace Lib00210 {

// Product data by tree code CDARVPROD from table PRODUTO: {NMPRODUTO, SGUNIDADE, CDPRODUTO,
// CDARVPROD}, four empty texts when the product does not exist or the database is not
// reachable.
QVariantList Dados_Produto(const QString& cdArvProd);

}  // namespace Lib00210

namespace Orvalis {

QString Operador();
QString FiliProc();
QString NomeOperador();
QString NomeFiliProc();
bool ModuFili();
QString WebURL();
int WebPort();

// The host's form message hook: called by the host for every event of a module form while
// set. Screens clear it with SetMsgEventForm({}).
using MsgEventHook = std::function<void(QWidget* form, QEvent* event)>;
const MsgEventHook& MsgEventForm();
void SetMsgEventForm(MsgEventHook hook);

// Code kinds of DBPict.
enum PictKind : int { pkProduto = 0 };
// Edit mask (QLineEdit input-mask form) of a code kind: kind 0 is the product-tree code,
// setting "masks/produto" or "99.99.999;_" (group, subgroup, item: the demo tree's seven digits).
// Other kinds: setting "masks/<kind>" or "".
QString DBPict(int kind);

}  // namespace Orvalis

namespace Geral {

// Active host module: 4 purchasing, 34 supply.
int ModuloAtiv();

}  // namespace Geral

namespace Stutmapi {

// Option set of SendMail: bits (1 << af::MapiOption).
inline int mapiOptions(std::initializer_list<af::MapiOption> options) {
    int bits = 0;
    for (auto o : options) bits |= 1 << o;
    return bits;
}

// Splits a `separator`-separated address list, trimming blanks and dropping empty items.
QStringList SplitList(const QString& list, const QString& separator);

// Hands a message to the workstation's mail client. Lists are `separator`-separated
// ("Nome<endereco>" or a bare address). 0 when handed over, otherwise the Simple MAPI
// error code (mapiInvalidRecips without any recipient, mapiAttachmentNotFound for a missing
// attachment file; nothing is handed over then).
int SendMail(const QString& subject, const QString& body, const QString& recipients,
             const QString& cc, const QString& bcc, const QString& attachments,
             const QString& separator, int options);

}  // namespace Stutmapi
