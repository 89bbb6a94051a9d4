#pragma once
// Unit Cli_cmp07602: the report-file save dialog "Salvar Relatório de AF" (CMP07602).

#include "module/Units.h"
#include "platform/framework/Screens.h"

namespace Cli_cmp07602 {

class TfrmSalvarRelatorio : public af::TfrmRotiGeral {
    Q_OBJECT
public:
    explicit TfrmSalvarRelatorio(QWidget* parent = nullptr);
    ~TfrmSalvarRelatorio() override;

    // Hidden, and the approval screen's report-designer connection is disconnected.
    void FormClose(CloseAction& action) override;
};

}  // namespace Cli_cmp07602
