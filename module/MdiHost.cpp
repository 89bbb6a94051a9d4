#include "module/MdiHost.h"

#include "platform/framework/Screens.h"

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

void showMdiChild(af::TForm& form) {
    QWidget* frame = frameOf(form);
    if (frame == &form) {
        if (QMdiArea* area = hostMdiArea()) {
            QMdiSubWindow* sub = area->addSubWindow(&form);
            // The screen releases itself on close; its frame goes with it.
            QObject::connect(&form, &QObject::destroyed, sub, &QObject::deleteLater);
            // Activation of an MDI child: when the area makes it the active child, not at
            // every focus change of the main window. The area re-announces the same child
            // when the main window comes back; that is not a new activation.
            QObject::connect(area, &QMdiArea::subWindowActivated, &form,
                             [sub, form = &form, last = static_cast<QMdiSubWindow*>(nullptr)](
                                 QMdiSubWindow* active) mutable {
                                 if (!active) return;
                                 const bool again = active == last;
                                 last = active;
                                 if (active == sub && !again) form->runFormActivate();
                             });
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
