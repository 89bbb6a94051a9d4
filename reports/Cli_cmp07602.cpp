#include "reports/Cli_cmp07602.h"

#include "approval/Cli_cmp07600.h"

namespace Cli_cmp07602 {

TfrmSalvarRelatorio::TfrmSalvarRelatorio(QWidget* parent) : af::TfrmRotiGeral(parent) {
    setObjectName(QStringLiteral("frmSalvarRelatorio"));
    setCaption(QStringLiteral("Salvar Relatório de AF"));
    lblCodTela->setText(QStringLiteral("CMP07602"));
}

TfrmSalvarRelatorio::~TfrmSalvarRelatorio() {
    if (frmSalvarRelatorio == this) frmSalvarRelatorio = nullptr;
}

void TfrmSalvarRelatorio::FormClose(CloseAction& action) {
    action = caHide;
    if (Cli_cmp07600::frmAprovaAF) Cli_cmp07600::frmAprovaAF->netQRDesign.setConnected(false);
}

}  // namespace Cli_cmp07602
