// The methods of "CMP07600.rdmAprova": their argument signatures, in the order and kinds
// the screens send them, and the handlers built so far.
#include "server/methods/AfChangeMethods.h"
#include "server/methods/AfListMethods.h"
#include "server/methods/ApproveMethods.h"
#include "server/methods/Auth.h"
#include "server/methods/DispatchMethods.h"
#include "server/methods/FilterMethods.h"
#include "server/methods/InclusionMethods.h"
#include "server/methods/LoginGuard.h"
#include "server/methods/MailMethods.h"
#include "server/methods/ManagerConfirm.h"
#include "server/methods/MethodRegistry.h"

#include "contract/ParamPackets.h"
#include "platform/packet/DataPacket.h"
#include "platform/packet/Variant.h"

namespace af::server {

namespace {

constexpr ArgKind T = ArgKind::Text;
constexpr ArgKind R = ArgKind::Ref;
constexpr ArgKind D = ArgKind::DateTime;
constexpr ArgKind N = ArgKind::Double;
constexpr ArgKind B = ArgKind::Boolean;
constexpr ArgKind V = ArgKind::Variant;

MethodResult getParamGeral(CallContext& c) {
    store::Rows q =
        c.store.exec(QStringLiteral("SELECT IDSISDOS, DSDIRARQENVIOAF, HRLIMITEALTERAAF FROM "
                                    "PARAMGERAL WHERE CDPARAMGERAL = 1"));
    if (!q.next())
        return MethodResult::refusal(QStringLiteral("Parâmetros gerais não cadastrados."));
    DataPacket p(contract::paramGeralFields());
    auto textOrNull = [](const QVariant& v) {
        return v.isNull() ? QVariant() : QVariant(v.toString());
    };
    p.appendRow({textOrNull(q.value(0)), textOrNull(q.value(1)), textOrNull(q.value(2))});
    return MethodResult::success(packetVariant(std::move(p)));
}

// The manager-password dialog: is this the operator's password? Never logged. Counted with
// the log-in attempts of that operator and of the caller's address.
MethodResult confereSenha(CallContext& c) {
    static const LoginPolicy defaults;
    const GuardedCheck g = guardedPasswordCheck(c.store, c.loginPolicy ? *c.loginPolicy : defaults,
                                                c.text(0), c.text(1), c.peer);
    if (g.result == PasswordCheck::Locked)
        return MethodResult::refusal(lockedMessage(g.retryAfterMs));
    if (g.result == PasswordCheck::Wrong) c.logOutcome = QStringLiteral("failure: wrong password");
    // A manager's confirmation is kept with this session: the decisions it allows are
    // checked by the server, not only by the screen.
    if (g.result == PasswordCheck::Right)
        recordManagerConfirmation(c.store, c.sessao, c.text(0), c.clock.now());
    return MethodResult::success(g.result == PasswordCheck::Right);
}

}  // namespace

void registerAprovaMethods(MethodRegistry& reg) {
    auto add = [&reg](const char* name, QList<Signature> forms, Handler h = {}) {
        reg.add(
            MethodDef{kServerAprova, QString::fromLatin1(name), std::move(forms), std::move(h)});
    };

    add("GetParamGeral", {{}}, getParamGeral);
    add("ConfereSenha", {{T, T}}, confereSenha);
    add("GetAprovaAF", {{R, R, D, D, D, D, R, R, T, R, R, T, T, R, R, R}}, getAprovaAF);
    add("GetItAprovaGeral", {{R, R, R}}, getItAprovaGeral);
    add("GetGrupProd", {{R, T, T, T}}, getGrupProd);
    add("VdGetFilialEnvio", {{T, T}}, vdGetFilialEnvio);
    add("GetHoraAtual", {{D, T}}, getHoraAtual);
    add("GetDiasBloqAltAF", {{T, T, T}}, getDiasBloqAltAF);
    add("Carrega_PeriForn", {{T, T, D}}, carregaPeriForn);
    // Lookup form (all by value), row change / check form, validation form.
    add("GetPesqProduto",
        {{T, T, T, T, T, T, D, T}, {T, T, T, T, R, T, D, R}, {R, T, T, T, R, T, D, R}},
        getPesqProduto);
    // The calls of the approval run: a request sent again gets the reply it had.
    auto addRemembered = [&reg](const char* name, QList<Signature> forms, Handler h) {
        reg.add(MethodDef{kServerAprova, QString::fromLatin1(name), std::move(forms), std::move(h),
                          true});
    };
    addRemembered("SetProximoLog", {{}}, setProximoLog);
    addRemembered("UpdItm", {{T, T, T, D, N, D, T, T, N, T, T, T, D, T, R, R, T, B, T, T, R, T, T}},
                  updItm);
    // Those given no handler are not built yet: the signatures are checked, then the call
    // is refused.
    // Checking form (delta, delivery date by reference) and closing form (two empty texts).
    // The closing form is idempotent (totals recomputed from the items), so it is not remembered.
    add("VerificaIncons", {{T, T, T, T, T, T, V, R, B}, {T, T, T, T, T, T, T, T, B}},
        verificaIncons);
    // Delivery date spread by reference, or an empty text by value.
    add("SetItemAutF", {{V, R, T, T, T, T}, {V, T, T, T, T, T}}, setItemAutF);
    // A supplier code by value, or the related supplier code by reference.
    add("GetFornecedor", {{T}, {R}}, getFornecedor);
    add("GetParamEcommerce", {{T}}, getParamEcommerce);
    add("GetQtItemAF", {{T, T, T}}, getQtItemAF);
    add("EnviaAFviaSMTP", {{V, V, T, T, T, R, T, T, R, T, B, B}}, enviaAFviaSMTP);
    add("SetEnviaAfAlt", {{T, T, R, R, R, R, R, T, T, R, T, T}}, setEnviaAfAlt);
    add("EnviaEmailOperSMTP", {{T, T, T, R, R, R, R, B}}, enviaEmailOperSMTP);
    add("SetCdOperadorItmAF", {{T, R}}, setCdOperadorItmAF);
    add("GetAgrupFili", {{}}, getAgrupFili);
    add("GetFiliAgrupFili", {{T}}, getFiliAgrupFili);
    // Filter dialog form (fifteen criteria) and report screen form (branch list only).
    add("GetAF", {{R, R, D, D, R, D, D, R, T, R, R, R, T, T, R}, {R}}, getAF);
    add("GetPesqMarca", {{T}}, getPesqMarca);
    add("GetVdItemAutf", {{R, R, R, T, T, D, T}}, getVdItemAutf);
    add("SetIncluItemAF", {{R, R, R, T, T, D, N, T, N, V}}, setIncluItemAF);
    // The filter dialogs' saved options of the session's operator: screen code (and options).
    add("GetOpcaoFiltro", {{T}}, getOpcaoFiltro);
    add("SetOpcaoFiltro", {{T, V}}, setOpcaoFiltro);
}

}  // namespace af::server
