#pragma once
// The table of server methods: per method its server object, its accepted argument
// signatures (a method with several forms has several), and its handler. Arguments are
// checked against the signatures before any handler runs.

#include "server/methods/Clock.h"
#include "server/methods/LoginGuard.h"
#include "server/store/Store.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>

namespace af::server {

inline const QString kServerAprova = QStringLiteral("CMP07600.rdmAprova");
inline const QString kServerQrd = QStringLiteral("Qrd.rdmQRDesign");

// Kinds of the arguments as the client sends them.
enum class ArgKind {
    Text,  // text by value
    Ref,   // text by reference: the server may write it back
    DateTime,
    Double,  // an integer is accepted too
    Boolean,
    Variant,  // a data packet or a variant array
};
using Signature = QList<ArgKind>;

QString argKindText(ArgKind k);

// What a handler sees: the store (inside the call's transaction), the caller, the
// arguments of the matched form and the server's clock. Writing into `byref` changes what goes back
// for a Ref.
struct CallContext {
    store::Store& store;
    QString operador;
    QString filial;
    QVariantList args;
    int form = 0;              // index of the matched signature
    QMap<int, QString> byref;  // 0-based argument index -> text sent back
    Clock clock;               // "now" for the methods that tell the time
    QString peer = {};         // the caller's address (password back-off)
    const LoginPolicy* loginPolicy = nullptr;
    // Set by a handler whose successful answer is still a failure for the log (a wrong
    // password in ConfereSenha).
    QString logOutcome = {};
    QString sessao = {};  // the caller's session (Session::chave)

    QString text(int i) const;  // a Text or Ref argument as text
};

struct MethodResult {
    bool ok = true;
    QString message;
    QVariant payload;

    static MethodResult success(QVariant payload) { return {true, {}, std::move(payload)}; }
    static MethodResult refusal(QString message) { return {false, std::move(message), {}}; }
};

using Handler = std::function<MethodResult(CallContext&)>;

struct MethodDef {
    QString server;
    QString name;
    QList<Signature> forms;
    Handler handler;  // empty: not built yet
    // A successful reply is kept under the caller's request id (header X-Request-Id), so a
    // request the client's HTTP stack sends again gets the same reply and changes nothing.
    bool rememberRequest = false;
};

class MethodRegistry {
  public:
    void add(MethodDef def);
    bool hasServer(const QString& server) const;
    const MethodDef* find(const QString& server, const QString& name) const;
    QList<const MethodDef*> all() const;

    // The index of the form the arguments match, or nullopt with *error naming the
    // method and the argument ("GetParamGeral: argumento 2 deve ser texto.").
    static std::optional<int> matchForm(const MethodDef& def, const QVariantList& args,
                                        QString* error);

  private:
    QMap<QString, MethodDef> methods_;  // key "server/name"
};

// The message of a method that a later version builds.
inline const QString kNotYetAvailable = QStringLiteral("Método ainda não disponível no servidor.");

// Registration of each server object's methods.
void registerAprovaMethods(MethodRegistry& registry);
void registerQrdMethods(MethodRegistry& registry);

}  // namespace af::server
