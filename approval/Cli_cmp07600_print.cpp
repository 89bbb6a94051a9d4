// The approval screen's print button: the approval report screen.
#include "approval/Cli_cmp07600.h"

namespace Cli_cmp07600 {

void TfrmAprovaAF::sbtImprimirClick() {
    Cli_cmp07603::CriaRelAprova();
}

}  // namespace Cli_cmp07600
