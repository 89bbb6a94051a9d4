#pragma once
// The methods behind the inclusion of new AF items.

#include "server/methods/MethodRegistry.h"

namespace af::server {

MethodResult getPesqMarca(CallContext& c);
MethodResult getVdItemAutf(CallContext& c);
MethodResult setIncluItemAF(CallContext& c);

}  // namespace af::server
