#pragma once
// The filter dialog's scripted answer most screen tests start from: every destination branch,
// confirmed. Header-only: its users link the module.

#include "filter/Cli_cmp07601.h"
#include "platform/framework/Action.h"
#include "tests/support/ScriptedFramework.h"

#include <QRadioButton>

namespace af::test {

inline void confirmFilterForAllBranches(ScriptedFramework& fw) {
    fw.onModal(QStringLiteral("frmFiltroAprovacao"), [](QWidget& form) {
        auto& d = static_cast<Cli_cmp07601::TfrmFiltroAprovacao&>(form);
        d.show();
        d.activateForm();
        d.rbtTFiliDest->setChecked(true);
        af::runAction([&] { d.sbtConfirmaClick(); });
        return af::mrNone;
    });
}

}  // namespace af::test
