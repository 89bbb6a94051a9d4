// The methods of "CMP07600.rdmAprova": their argument signatures, in the order and kinds
// the screens send them, and the handlers built so far.
#include "server/methods/AfChangeMethods.h"
#include "server/methods/AfListMethods.h"
#include "server/methods/Auth.h"
#include "server/methods/FilterMethods.h"
#include "server/methods/InclusionMethods.h"
#include "server/methods/MailMethods.h"
#include "server/methods/MethodRegistry.h"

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

MethodResult getParamGeral(CallContext& c)
{
    QSqlQuery q = c.store.exec(
        QStringLiteral("SELECT IDSISDOS, DSDIRARQENVIOAF, HRLIMITEALTERAAF FROM PARAMGERAL WHERE CDPARAMGERAL = 1"));
    if (!q.next()) return MethodResult::refusal(QStringLiteral("Parâmetros gerais não cadastrados."));
    DataPacket p;
    p.addField(QStringLiteral("IDSISDOS"), FieldType::Text, 1);
    p.addField(QStringLiteral("DSDIRARQENVIOAF"), FieldType::Text, 250);
    p.addField(QStringLiteral("HRLIMITEALTERAAF"), FieldType::Text, 8);
    auto textOrNull = [](const QVariant& v) { return v.isNull() ? QVariant() : QVariant(v.toString()); };
    p.appendRow({textOrNull(q.value(0)), textOrNull(q.value(1)), textOrNull(q.value(2))});
    return MethodResult::success(packetVariant(std::move(p)));
}

// The manager-password dialog: is this the operator's password? Never logged.
MethodResult confereSenha(CallContext& c)
{
    return MethodResult::success(checkOperatorPassword(c.store, c.text(0), c.text(1)));
}

}  // namespace

void registerAprovaMethods(MethodRegistry& reg)
{
    auto add = [&reg](const char* name, QList<Signature> forms, Handler h = {}) {
        reg.add(MethodDef{kServerAprova, QString::fromLatin1(name), std::move(forms), std::move(h)});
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
    add("GetPesqProduto", {{T, T, T, T, T, T, D, T}, {T, T, T, T, R, T, D, R}, {R, T, T, T, R, T, D, R}},
        getPesqProduto);
    // Those given no handler are not built yet: the signatures are checked, then the call
    // is refused.
    add("SetProximoLog", {{}});
    add("UpdItm", {{T, T, T, D, N, D, T, T, N, T, T, T, D, T, R, R, T, B, T, T, R, T, T}});
    // Checking form (delta, delivery date by reference) and closing form (two empty texts).
    add("VerificaIncons", {{T, T, T, T, T, T, V, R, B}, {T, T, T, T, T, T, T, T, B}}, verificaIncons);
    // Delivery date spread by reference, or an empty text by value.
    add("SetItemAutF", {{V, R, T, T, T, T}, {V, T, T, T, T, T}}, setItemAutF);
    // A supplier code by value, or the related supplier code by reference.
    add("GetFornecedor", {{T}, {R}});
    add("GetParamEcommerce", {{T}});
    add("GetQtItemAF", {{T, T, T}});
    add("EnviaAFviaSMTP", {{V, V, T, T, T, R, T, T, R, T, B, B}});
    add("SetEnviaAfAlt", {{T, T, R, R, R, R, R, T, T, R, T, T}});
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
