#include "inclusion/Cli_cmp07605.h"

namespace Cli_cmp07605 {

TfrmAprCmpSoli::TfrmAprCmpSoli(QWidget* parent) : af::TfrmPadraoGrid(parent) {
    setObjectName(QStringLiteral("frmAprCmpSoli"));
    setCaption(QStringLiteral("Inclusão"));
    lblCodTela->setText(QStringLiteral("CMP07605"));
}

TfrmAprCmpSoli::~TfrmAprCmpSoli() {
    if (frmAprCmpSoli == this) frmAprCmpSoli = nullptr;
}

void TfrmAprCmpSoli::FormClose(CloseAction& action) {
    af::TfrmPadraoGrid::FormClose(action);
    boStCriado = false;
    action = caFree;
}

}  // namespace Cli_cmp07605
