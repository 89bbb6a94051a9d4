#include "filter/Cli_cmp07601.h"

namespace Cli_cmp07601 {

TfrmFiltroAprovacao::TfrmFiltroAprovacao(QWidget* parent) : af::TfrmFiltroPadrao(parent) {
    setObjectName(QStringLiteral("frmFiltroAprovacao"));
    setCaption(QStringLiteral("Filtro de Alteração/Aprovação de AF's"));
    lblCodTela->setText(QStringLiteral("CMP07601"));
}

TfrmFiltroAprovacao::~TfrmFiltroAprovacao() {
    if (frmFiltroAprovacao == this) frmFiltroAprovacao = nullptr;
}

void TfrmFiltroAprovacao::FormClose(CloseAction& action) {
    af::TfrmFiltroPadrao::FormClose(action);
    action = caHide;
    boFilCriado = false;
}

}  // namespace Cli_cmp07601
