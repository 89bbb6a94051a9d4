/*
 * Draws the application icon in code, one pixmap per size, and sets up the theme for pictures
 * looked up by name. useIconTheme adds to the search paths without dropping existing ones, and
 * replaces the theme only when it is unset or just the hicolor fallback. Pixmaps need a running
 * QGuiApplication, so applicationIcon must be called after that exists.
 */
#include "host/AppIcon.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QStringList>

namespace afhost {

void useIconTheme() {
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& dir :
         {QStringLiteral("/usr/local/share/icons"), QStringLiteral("/usr/share/icons")})
        if (!paths.contains(dir)) paths << dir;
    QIcon::setThemeSearchPaths(paths);
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == u"hicolor")
        QIcon::setThemeName(QStringLiteral("breeze"));
}

QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 22, 32, 48, 64, 128, 256}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0.5, 0.5, size - 1.0, size - 1.0);
        // The border grows with the icon: 16 / 32 + 0.5 gives 1 pixel at size 16, and 2.5 pixels
        // at 64.
        p.setPen(QPen(QColor(20, 70, 40), size / 32.0 + 0.5));
        p.setBrush(QColor(40, 140, 80));  // the green of an approved item
        p.drawRoundedRect(box, size / 6.0, size / 6.0);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setBold(true);
        f.setPixelSize(int(size * 0.5));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, QStringLiteral("AF"));
        // Painting ends before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace afhost
