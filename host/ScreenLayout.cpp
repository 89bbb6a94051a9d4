/*
 * Writes and reads window layouts in an INI file with one group per operator and screen. save and
 * restore share the keys "maximizada", "geometria" and "colunas_" plus the grid's object name, so
 * changing a key in one needs the same change in the other. A form without a screen code has no
 * group: save and restore then do nothing, while reset still lays the screen out.
 */
#include "host/ScreenLayout.h"

#include "host/ModalScript.h"
#include "platform/framework/DBGrid.h"

#include <QDir>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QVariantList>

namespace afhost {

ScreenLayout::ScreenLayout(QString file, QString operador)
    : file_(std::move(file)), operador_(std::move(operador)) {}

QString ScreenLayout::defaultFile() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("af-approval/telas.ini"));
}

// Operator "A/B" on screen "X" gives "A_B.X". Empty means the form has no layout to store.
QString ScreenLayout::group(const QWidget& form) const {
    QString code = screenCodeOf(form);
    QString op = operador_;
    // QSettings groups must not hold slashes.
    code.replace(u'/', u'_');
    op.replace(u'/', u'_');
    return code.isEmpty() ? QString() : op + u'.' + code;
}

void ScreenLayout::save(const QMdiSubWindow& sub) const {
    const QWidget* form = sub.widget();
    if (!form || group(*form).isEmpty()) return;
    QDir().mkpath(QFileInfo(file_).absolutePath());
    QSettings s(file_, QSettings::IniFormat);
    s.beginGroup(group(*form));
    s.setValue(QStringLiteral("maximizada"), sub.isMaximized());
    s.setValue(QStringLiteral("geometria"),
               sub.isMaximized() ? sub.normalGeometry() : sub.geometry());
    for (const af::TDBGrid* g : form->findChildren<af::TDBGrid*>()) {
        QVariantList widths;
        for (int c = 0; c < g->ColumnCount(); ++c) widths << g->columnWidth(c);
        s.setValue(QStringLiteral("colunas_") + g->objectName(), widths);
    }
    s.endGroup();
}

bool ScreenLayout::restore(QMdiSubWindow& sub) const {
    QWidget* form = sub.widget();
    if (!form || group(*form).isEmpty() || !QFileInfo::exists(file_)) return false;
    QSettings s(file_, QSettings::IniFormat);
    s.beginGroup(group(*form));
    // Each save writes this key, so its absence means nothing is stored for this operator and
    // screen.
    if (!s.contains(QStringLiteral("maximizada"))) return false;
    for (af::TDBGrid* g : form->findChildren<af::TDBGrid*>()) {
        const QVariantList widths = s.value(QStringLiteral("colunas_") + g->objectName()).toList();
        // A grid whose columns changed since keeps its designed widths.
        if (widths.size() != g->ColumnCount()) continue;
        // A stored width of 0 is skipped, so a column that is visible now is not shrunk to
        // nothing.
        for (int c = 0; c < g->ColumnCount(); ++c)
            if (!g->isColumnHidden(c) && widths[c].toInt() > 0)
                g->setColumnWidth(c, widths[c].toInt());
    }
    const QRect r = s.value(QStringLiteral("geometria")).toRect();
    if (s.value(QStringLiteral("maximizada")).toBool() || !r.isValid()) {
        sub.showMaximized();
    } else {
        // The maximised state is left first, so the stored frame applies to the normal window.
        sub.showNormal();
        sub.setGeometry(r);
    }
    return true;
}

void ScreenLayout::reset(QMdiSubWindow& sub) const {
    QWidget* form = sub.widget();
    if (!form) return;
    if (!group(*form).isEmpty()) {
        QSettings s(file_, QSettings::IniFormat);
        s.remove(group(*form));
    }
    for (af::TDBGrid* g : form->findChildren<af::TDBGrid*>()) g->refreshColumns();
    sub.showMaximized();
}

}  // namespace afhost
