#pragma once
// The filter dialog's lookups: branch groupings, a grouping's branches, the AFs matching
// the criteria (the same criteria as the AF list); and the saved filter options of an
// operator per screen.

#include "contract/FilterPackets.h"
#include "server/methods/MethodRegistry.h"

namespace af::server {

MethodResult getAgrupFili(CallContext& c);
MethodResult getFiliAgrupFili(CallContext& c);
MethodResult getAF(CallContext& c);
// The AF picker's answer to both forms of GetAF: the AFs of AUTFORN A under `where`.
MethodResult afPickReply(CallContext& c, const QString& where, const QVariantList& params);

// GetOpcaoFiltro(screen): the caller's saved options of that screen (NMOPCAO, DSVALOR).
// SetOpcaoFiltro(screen, packet NMOPCAO/DSVALOR): replaces them.
MethodResult getOpcaoFiltro(CallContext& c);
MethodResult setOpcaoFiltro(CallContext& c);

// Bounds of one screen's saved options.
inline constexpr int kMaxOptions = 200;
inline constexpr int kMaxOptionName = contract::kOptionNameSize;
inline constexpr int kMaxOptionValue = 4 * 1024 * 1024;
inline constexpr int kMaxScreenCode = 20;

}  // namespace af::server
