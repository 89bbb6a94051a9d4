#pragma once
// The approval run's server side: log numbers (SetProximoLog) and the recorded decision of
// one pending item change (UpdItm).

#include "server/methods/MethodRegistry.h"

namespace af::server {

MethodResult setProximoLog(CallContext& c);
MethodResult updItm(CallContext& c);

}  // namespace af::server
