#pragma once
// The end of a test that loaded the module's screens: Finalize releases them, their deferred
// deletes run, and the scripted host must be left clean (no busy indicator, no wait cursor,
// no expected prompt left). Header-only: it needs the module, which aftestsupport does not link.

#include "platform/framework/ModuleContract.h"
#include "tests/support/ScriptedFramework.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

namespace af::test {

inline void finalizeModule(ScriptedFramework& fw) {
    Finalize();
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(fw.busyDepth(), 0) << "busy indicator left on";
    EXPECT_EQ(fw.cursorDepth(), 0) << "wait cursor left on";
    fw.verifyAllConsumed();
}

}  // namespace af::test
