#pragma once
// Unit Cli_cmp07600: the approval screen "Alteração/Aprovação de AF's" (CMP07600).

#include "module/Units.h"
#include "platform/framework/Screens.h"
#include "platform/net/NetConnection.h"

namespace Cli_cmp07600 {

class TfrmAprovaAF : public af::TfrmPadraoGrid {
    Q_OBJECT
public:
    explicit TfrmAprovaAF(QWidget* parent = nullptr);
    ~TfrmAprovaAF() override;

    af::TNetConnection netAprova;    // "CMP07600.rdmAprova"
    af::TNetConnection netQRDesign;  // "Qrd.rdmQRDesign"

    // Clears boStCriado, disconnects netAprova until it reports disconnected, runs the base
    // close handling and releases the screen.
    void FormClose(CloseAction& action) override;
};

}  // namespace Cli_cmp07600
