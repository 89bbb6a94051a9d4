#pragma once
// Unit Cli_cmp07604: the rejection justification dialog "Justificativa de reprovação".

#include "module/Units.h"
#include "platform/framework/Screens.h"

namespace Cli_cmp07604 {

class TfrmJustReprov : public af::TfrmRotiGeral {
    Q_OBJECT
public:
    explicit TfrmJustReprov(QWidget* parent = nullptr);
    ~TfrmJustReprov() override;
};

}  // namespace Cli_cmp07604
