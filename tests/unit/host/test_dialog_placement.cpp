// Where modal windows open, how big, and where typing goes (offscreen platform: geometry and
// focus are Qt's own, with no window manager moving anything).
#include "host/DialogPlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// QRect's bottom() is top + height - 1, the last row inside, which is why the cases below add 1
// before subtracting a dialog's height.
QRect availableScreen() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

TEST(DialogPlacement, CentredOverItsOpenerAndKeptInsideTheScreen) {
    const QRect avail = availableScreen();
    struct Case {
        const char* name;
        QRect opener;  // the opening window's frame
        QSize dialog;
        QPoint expectedTopLeft;
    };
    // The first opener has its centre at (500, 350), so a 200 x 100 dialog starts at (400, 300).
    // In the second, centring would put the top at avail.bottom() - 200 and a height of 400 would
    // overrun the edge by about 200. In the third, only x is moved: y stays at 100 + 200 - 50 =
    // 250.
    const Case cases[] = {
        {"centred over a window", QRect(100, 50, 800, 600), QSize(200, 100), QPoint(400, 300)},
        // A window near the bottom edge: the dialog would run off; it is moved up.
        {"pushed up from the bottom edge", QRect(0, avail.bottom() - 100, 400, 200),
         QSize(300, 400), QPoint(50, avail.bottom() + 1 - 400)},
        {"pushed right from the left edge", QRect(avail.left() - 300, 100, 400, 400),
         QSize(500, 100), QPoint(avail.left(), 250)},
    };
    for (const Case& c : cases) {
        QWidget opener;
        // The opener is never shown, so it has no frame margins and its geometry is also its
        // frame.
        opener.setGeometry(c.opener);
        QWidget dialog;
        // An empty widget has no size hint, so the minimum states the size that placing must keep.
        dialog.setMinimumSize(c.dialog);
        dialog.resize(c.dialog);
        afhost::placeDialog(dialog, &opener);
        EXPECT_EQ(dialog.size(), c.dialog) << c.name;
        EXPECT_EQ(dialog.pos(), c.expectedTopLeft) << c.name;
        EXPECT_TRUE(avail.contains(dialog.frameGeometry())) << c.name;
    }
}

TEST(DialogPlacement, AFixedSizeThatClipsItsButtonsGivesWay) {
    // The rejection dialog's old shape: a 447 x 227 window whose 55-pixel panel cut
    // "Confirmar" and "Cancelar".
    QWidget dialog;
    auto* row = new QHBoxLayout(&dialog);
    auto* memo = new QPlainTextEdit(&dialog);
    auto* panel = new QWidget(&dialog);
    auto* buttons = new QVBoxLayout(panel);
    auto* confirm = new QToolButton(panel);
    confirm->setText(QStringLiteral("Confirmar"));
    auto* cancel = new QToolButton(panel);
    cancel->setText(QStringLiteral("Cancelar"));
    buttons->addWidget(confirm);
    buttons->addWidget(cancel);
    row->addWidget(memo, 1);
    row->addWidget(panel);
    // setFixedSize sets both the minimum and the maximum, so the window can grow only if
    // placeDialog lifts that limit.
    dialog.setFixedSize(120, 60);
    dialog.show();
    EXPECT_FALSE(afhost::clippedCaptions(dialog).isEmpty())
        << "the fixture must clip to start with";

    afhost::placeDialog(dialog, nullptr);
    // The layout passes the new size on to the buttons through events, which have to run before
    // the captions are measured.
    QCoreApplication::processEvents();
    EXPECT_TRUE(afhost::clippedCaptions(dialog).isEmpty())
        << afhost::clippedCaptions(dialog).join(u'\n').toStdString();
    EXPECT_GE(dialog.width(), 120);
    // Without an opener it is centred on the screen.
    EXPECT_LE(std::abs(dialog.frameGeometry().center().x() - availableScreen().center().x()), 1);
}

TEST(DialogPlacement, FocusGoesToTheDialogsChoiceElseTheFirstInputControl) {
    struct Case {
        const char* name;
        bool withCheckBox;  // a check box between the button and the edit
        bool readOnlyFirstEdit;
        const char* chosen;  // the control the dialog focused before showing, if any
        const char* expected;
    };
    // The controls follow each other as button, optional check box, edit, memo. With no choice
    // made, the first one that takes input wins: the edit, the memo when the edit is read-only, or
    // the check box when there is one. A control the dialog chose comes before this search, even
    // if it is a button.
    const Case cases[] = {
        {"a button is passed over", false, false, nullptr, "edtPrimeiro"},
        {"a read-only edit is passed over", false, true, nullptr, "memObserv"},
        {"a choice is an input control", true, false, nullptr, "chbMarcar"},
        {"a typing control the dialog chose", true, false, "memObserv", "memObserv"},
        {"a button the dialog chose", false, false, "btnOk", "btnOk"},
    };
    for (const Case& c : cases) {
        QWidget dialog;
        auto* l = new QVBoxLayout(&dialog);
        auto* button = new QPushButton(QStringLiteral("OK"), &dialog);
        button->setObjectName(QStringLiteral("btnOk"));
        l->addWidget(button);
        if (c.withCheckBox) {
            auto* check = new QCheckBox(QStringLiteral("Marcar"), &dialog);
            check->setObjectName(QStringLiteral("chbMarcar"));
            l->addWidget(check);
        }
        auto* edit = new QLineEdit(&dialog);
        edit->setObjectName(QStringLiteral("edtPrimeiro"));
        edit->setReadOnly(c.readOnlyFirstEdit);
        auto* memo = new QPlainTextEdit(&dialog);
        memo->setObjectName(QStringLiteral("memObserv"));
        l->addWidget(edit);
        l->addWidget(memo);
        // A null choice stands for a dialog that focused nothing itself and leads to the search
        // for the first input control.
        QWidget* chosen = c.chosen ? dialog.findChild<QWidget*>(QLatin1String(c.chosen)) : nullptr;
        dialog.show();
        // No window manager activates the dialog here, so it is made active by hand for the focus
        // to take effect.
        QApplication::setActiveWindow(&dialog);
        // Showing put Qt's first control (the button) in the focus.
        QWidget* got = afhost::focusFirstInput(dialog, chosen);
        ASSERT_NE(got, nullptr) << c.name;
        EXPECT_EQ(got->objectName().toStdString(), c.expected) << c.name;
        // The returned widget must be the one that really holds the dialog's focus, not just the
        // one picked.
        EXPECT_EQ(dialog.focusWidget(), got) << c.name;
    }
}

// Three widgets cover the outcomes: a caption that fits, one that is cut, and one that is never
// drawn.
TEST(DialogPlacement, ClippedCaptionsNameTheWidgetAndItsText) {
    QWidget root;
    auto* l = new QVBoxLayout(&root);
    auto* fits = new QLabel(QStringLiteral("Ok"), &root);
    fits->setObjectName(QStringLiteral("lblCabe"));
    auto* cut = new QPushButton(QStringLiteral("Justificativa de reprovação"), &root);
    cut->setObjectName(QStringLiteral("btnCortado"));
    auto* iconOnly = new QToolButton(&root);
    iconOnly->setText(QStringLiteral("Um texto comprido que não aparece"));
    iconOnly->setIcon(QIcon(QPixmap(16, 16)));
    // An icon-only button does not draw its text, so a text wider than the button must not be
    // reported.
    iconOnly->setToolButtonStyle(Qt::ToolButtonIconOnly);
    l->addWidget(fits);
    l->addWidget(cut);
    l->addWidget(iconOnly);
    // At 60 pixels "Ok" fits and the long caption cannot; fixing the size keeps the layout from
    // widening the window to suit it.
    root.setFixedSize(60, 120);
    root.show();
    QCoreApplication::processEvents();
    const QStringList clipped = afhost::clippedCaptions(root);
    ASSERT_EQ(clipped.size(), 1) << clipped.join(u'\n').toStdString();
    // An entry starts with the object name, a tab, the caption and another tab; what follows is
    // left out of the comparison.
    EXPECT_TRUE(
        clipped.front().startsWith(QStringLiteral("btnCortado\tJustificativa de reprovação\t")));
}

}  // namespace
