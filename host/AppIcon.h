#pragma once
// The host's own picture for its windows and the desktop (instead of the toolkit's logo).

#include <QIcon>

namespace afhost {

// A rounded badge with "AF" on it, drawn at the usual icon sizes.
QIcon applicationIcon();

// Pictures by freedesktop name: the desktop's theme, or breeze (which the package list
// ships) where the session names none; the system's icon directories are searched.
void useIconTheme();

}  // namespace afhost
