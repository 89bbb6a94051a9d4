#pragma once
// Host unit Showavi: the busy indicator. Prefer af::BusyGuard (platform/framework/Guards.h),
// which hides it again on every path.

#include <QString>

class QWidget;

namespace Showavi {

// Shows the busy indicator of `kind` (0 connecting, 1 server call, 6 list data) over
// `owner` (nullptr: the main window), with `text` or the kind's standard text.
void ActiveShowAvi(QWidget* owner, int kind, const QString& text = {});
void DeactiveShowAvi();

}  // namespace Showavi
