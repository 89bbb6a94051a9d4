#include "approval/Cli_cmp07600.h"

#include "module/Disconnect.h"

namespace Cli_cmp07600 {

TfrmAprovaAF::TfrmAprovaAF(QWidget* parent) : af::TfrmPadraoGrid(parent) {
    setObjectName(QStringLiteral("frmAprovaAF"));
    setCaption(QStringLiteral("Alteração/Aprovação de AF's"));
    lblCodTela->setText(QStringLiteral("CMP07600"));
    netAprova.setObjectName(QStringLiteral("netAprova"));
    netAprova.setServerName(QStringLiteral("CMP07600.rdmAprova"));
    netQRDesign.setObjectName(QStringLiteral("netQRDesign"));
    netQRDesign.setServerName(QStringLiteral("Qrd.rdmQRDesign"));
}

TfrmAprovaAF::~TfrmAprovaAF() {
    if (frmAprovaAF == this) frmAprovaAF = nullptr;
}

void TfrmAprovaAF::FormClose(CloseAction& action) {
    boStCriado = false;
    afmodule::disconnectFully(netAprova);
    af::TfrmPadraoGrid::FormClose(action);
    action = caFree;
}

}  // namespace Cli_cmp07600
