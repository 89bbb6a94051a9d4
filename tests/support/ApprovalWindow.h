#pragma once
// The approval screen opened in the test's own process, in a real X window, as the host opens
// it (module initialised, the screen's globals set, shown and activated), for the e2e tests
// that drive the screen directly. Header only: the tests that use it link the module.
#include "approval/Cli_cmp07600.h"
#include "platform/framework/ModuleContract.h"

#include <QTest>

namespace af::test {

// At the screen's top left, 1260 x 600; nullptr when the window never got exposed.
inline Cli_cmp07600::TfrmAprovaAF* openApprovalWindow() {
    Initialize();
    auto* s = af::createForm<Cli_cmp07600::TfrmAprovaAF>();
    Cli_cmp07600::frmAprovaAF = s;
    Cli_cmp07600::boStCriado = true;
    s->resize(1260, 600);
    s->move(0, 0);
    s->show();
    s->activateForm();
    return QTest::qWaitForWindowExposed(s) ? s : nullptr;
}

}  // namespace af::test
