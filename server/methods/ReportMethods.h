#pragma once
// Methods of "CMP07600.rdmAprova" that the approval report screen calls.

#include "server/methods/MethodRegistry.h"

namespace af::server {

// GetAF in the report screen's form (one text by reference: the destination branches,
// "_a_b_" or "T"): every AF of those branches, as the filter's form answers them.
MethodResult getAFByBranches(CallContext& c);

}  // namespace af::server
