#include "module/MdiHost.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace afmodule {

QMdiArea* hostMdiArea() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* main = qobject_cast<QMainWindow*>(w);
        if (!main) continue;
        if (auto* area = qobject_cast<QMdiArea*>(main->centralWidget())) return area;
    }
    return nullptr;
}

QWidget* frameOf(QWidget& form) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(form.parentWidget())) return sub;
    return &form;
}

void showMdiChild(QWidget& form) {
    QWidget* frame = frameOf(form);
    if (frame == &form) {
        if (QMdiArea* area = hostMdiArea()) {
            QMdiSubWindow* sub = area->addSubWindow(&form);
            // The screen releases itself on close; its frame goes with it.
            QObject::connect(&form, &QObject::destroyed, sub, &QObject::deleteLater);
            frame = sub;
        }
    }
    form.show();
    frame->showNormal();
    frame->raise();
    frame->activateWindow();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frame))
        if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
}

}  // namespace afmodule
