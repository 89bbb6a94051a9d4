#include "reports/Cli_cmp07603.h"

#include "module/Disconnect.h"

namespace Cli_cmp07603 {

TfrmRelAprovacao::TfrmRelAprovacao(QWidget* parent) : af::TfrmDadosGerRel(parent) {
    setObjectName(QStringLiteral("frmRelAprovacao"));
    setCaption(QStringLiteral("Alteração/Aprovação de AF's"));
    lblCodTela->setText(QStringLiteral("CMP07603"));
    netAprova.setObjectName(QStringLiteral("netAprova"));
    netAprova.setServerName(QStringLiteral("CMP07600.rdmAprova"));
}

TfrmRelAprovacao::~TfrmRelAprovacao() {
    if (frmRelAprovacao == this) frmRelAprovacao = nullptr;
}

void TfrmRelAprovacao::FormClose(CloseAction& action) {
    afmodule::disconnectFully(netAprova);
    af::TfrmDadosGerRel::FormClose(action);
}

}  // namespace Cli_cmp07603
