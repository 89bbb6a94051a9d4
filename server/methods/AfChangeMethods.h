#pragma once
// The methods behind an item change: server time and deadline hour, blocking days, the
// supplier's delivery periodicity, the product look-ups, and the whole-AF check with its
// closing form.

#include "server/methods/MethodRegistry.h"

namespace af::server {

MethodResult getHoraAtual(CallContext& c);
MethodResult getDiasBloqAltAF(CallContext& c);
MethodResult carregaPeriForn(CallContext& c);
MethodResult getPesqProduto(CallContext& c);
MethodResult verificaIncons(CallContext& c);

// Whether the branch may buy the product of tree code `cdArvProd` (not-purchasable entries
// against purchasable-for-branch entries, the more specific winning).
bool purchasableForBranch(store::Store& s, const QString& branch, const QString& cdArvProd);

}  // namespace af::server
