#include "approval/Cli_cmp07604.h"

namespace Cli_cmp07604 {

TfrmJustReprov::TfrmJustReprov(QWidget* parent) : af::TfrmRotiGeral(parent) {
    setObjectName(QStringLiteral("frmJustReprov"));
    setCaption(QStringLiteral("Justificativa de reprovação"));
    lblCodTela->setText(QStringLiteral("CMP03109"));
}

TfrmJustReprov::~TfrmJustReprov() {
    if (frmJustReprov == this) frmJustReprov = nullptr;
}

}  // namespace Cli_cmp07604
