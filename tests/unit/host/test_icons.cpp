// The pictures come from the icon theme the package list ships (breeze-icon-theme, SVG
// through libqt6svg6): every name the screens ask for is there and renders.
#include "host/AppIcon.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

TEST(Icons, EveryCommandPictureIsInTheShippedTheme) {
    const QString before = QIcon::themeName();
    QIcon::setThemeName(QString());  // as on a session without a desktop
    afhost::useIconTheme();
    // Tool bar and menu of the approval screen, confirm/cancel of the dialogs.
    const char* names[] = {"list-add",      "document-edit",   "edit-delete",  "dialog-ok-apply",
                           "dialog-cancel", "edit-find",       "view-refresh", "document-print",
                           "help-contents", "window-close",    "view-filter",  "edit-copy",
                           "checkmark",     "document-export", "mail-send"};
    for (const char* n : names) {
        const QString name = QLatin1String(n);
        EXPECT_TRUE(QIcon::hasThemeIcon(name)) << n;
        const QImage img = QIcon::fromTheme(name).pixmap(24, 24).toImage();
        ASSERT_FALSE(img.isNull()) << n;
        int drawn = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) drawn += qAlpha(img.pixel(x, y)) > 0;
        EXPECT_GT(drawn, 20) << n << " renders empty";
    }
    QIcon::setThemeName(before);
}

TEST(Icons, TheApplicationHasItsOwnPictureAtEverySize) {
    const QIcon icon = afhost::applicationIcon();
    for (int size : {16, 32, 48, 128}) {
        const QImage img = icon.pixmap(size, size).toImage();
        ASSERT_EQ(img.width(), size);
        // The badge's green above its text, inside the rounded frame.
        const QColor c = img.pixelColor(size / 2, size / 8 + 1);
        EXPECT_GT(c.green(), c.red() + 40) << size;
    }
}

}  // namespace
