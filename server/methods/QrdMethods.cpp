// The methods of "Qrd.rdmQRDesign" (report definitions).
#include "server/methods/MethodRegistry.h"

namespace af::server {

void registerQrdMethods(MethodRegistry& reg)
{
    // The report list by code prefix; built with the report definitions.
    reg.add(MethodDef{kServerQrd, QStringLiteral("GetReports"), {{ArgKind::Text}}, {}});
}

}  // namespace af::server
