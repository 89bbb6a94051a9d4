#pragma once
// Unit Cli_cmp07605: the AF item inclusion screen "Inclusão" (CMP07605).

#include "module/Units.h"
#include "platform/framework/Screens.h"

namespace Cli_cmp07605 {

class TfrmAprCmpSoli : public af::TfrmPadraoGrid {
    Q_OBJECT
public:
    explicit TfrmAprCmpSoli(QWidget* parent = nullptr);
    ~TfrmAprCmpSoli() override;

    // The base close handling, then boStCriado is cleared and the screen released.
    void FormClose(CloseAction& action) override;
};

}  // namespace Cli_cmp07605
