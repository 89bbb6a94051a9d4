#include "platform/framework/Guards.h"

#include "platform/framework/Framework.h"
#include "platform/framework/Showavi.h"

namespace af {

BusyGuard::BusyGuard(QWidget* owner, int kind, const QString& text) {
    Showavi::ActiveShowAvi(owner, kind, text);
}

BusyGuard::~BusyGuard() { Showavi::DeactiveShowAvi(); }

CursorGuard::CursorGuard() { Framework::instance().pushWaitCursor(); }

CursorGuard::~CursorGuard() { Framework::instance().popWaitCursor(); }

}  // namespace af
