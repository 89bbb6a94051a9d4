#pragma once
// Unit Cli_cmp07603: the approval report screen "Alteração/Aprovação de AF's" (CMP07603).

#include "module/Units.h"
#include "platform/framework/Screens.h"
#include "platform/net/NetConnection.h"

namespace Cli_cmp07603 {

class TfrmRelAprovacao : public af::TfrmDadosGerRel {
    Q_OBJECT
public:
    explicit TfrmRelAprovacao(QWidget* parent = nullptr);
    ~TfrmRelAprovacao() override;

    af::TNetConnection netAprova;  // its own connection to "CMP07600.rdmAprova"

    // Disconnects netAprova until it reports disconnected, then the base close handling.
    void FormClose(CloseAction& action) override;
};

}  // namespace Cli_cmp07603
