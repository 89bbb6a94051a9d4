/*
 * Counts how often an MDI child form receives its activation call: one call when the area makes it
 * the active subwindow, none when the main window loses and regains focus. Each step pumps the
 * event loop before a count is read, so queued activation work has run by then.
 */
#include "module/MdiHost.h"
#include "platform/framework/Screens.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <gtest/gtest.h>

namespace {

class CountingForm : public af::TForm {
  public:
    int activations = 0;
    void FormActivate() override { ++activations; }
};

// Sends the main window the activation round trip a switch to another application makes.
void leaveAndComeBack(QMainWindow& main) {
    QApplication::setActiveWindow(nullptr);
    QApplication::processEvents();
    QApplication::setActiveWindow(&main);
    QApplication::processEvents();
    // A fatal assertion needs a void function and ends only this helper; the caller runs on after
    // a failure.
    ASSERT_TRUE(main.isActiveWindow());
}

}  // namespace

TEST(MdiActivation, AChildIsActivatedWhenTheAreaMakesItActiveNotByMainWindowFocus) {
    QMainWindow main;
    auto* area = new QMdiArea;
    main.setCentralWidget(area);
    main.show();
    auto* a = new CountingForm;
    auto* b = new CountingForm;
    afmodule::showMdiChild(*a);
    QApplication::processEvents();
    EXPECT_EQ(a->activations, 1);
    afmodule::showMdiChild(*b);
    QApplication::processEvents();
    EXPECT_EQ(b->activations, 1);
    EXPECT_EQ(a->activations, 1);

    leaveAndComeBack(main);
    EXPECT_EQ(a->activations, 1) << "the inactive child was activated by the main window";
    EXPECT_EQ(b->activations, 1) << "the active child was activated again by the main window";

    // The area activates subwindows, not forms, so the form's parent is passed.
    area->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(a->parentWidget()));
    QApplication::processEvents();
    EXPECT_EQ(a->activations, 2);
    EXPECT_EQ(b->activations, 1);
}
