#pragma once
// The host's MDI main window: the module's screens open in its MDI area from the menu.

#include "host/ModalScript.h"

#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QStringList>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

namespace afhost {

class ModuleLoader;
class ScreenLayout;
class QtFramework;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    MainWindow(QtFramework& fw, ModuleLoader& module, QWidget* parent = nullptr);
    ~MainWindow() override;

    QMdiArea* mdiArea() const { return mdi_; }
    QAction* approvalAction() const { return actAprovaAF_; }

    // Opens "Alteração/Aprovação de AF's" through the module's IniProc; false when the
    // module is not loaded or the screen could not be created (the reason was shown).
    bool openApproval();
    // Loads the module named by the settings; false with the reason shown.
    bool loadModule();
    // "<title>\t<screen code>" of every open MDI child, in creation order.
    QStringList openScreens() const;
    // "<screen code>\t<grid>\t<dataset>\t<rows>" of every data grid of every open screen.
    QStringList gridRows() const;
    // "<screen code>\t<x>\t<y>\t<width>\t<height>\t<area width>\t<area height>": the frame
    // of every open screen in the MDI area's viewport, and that viewport's size.
    QStringList screenFrames() const;
    // Makes the page captioned `page` (without its "&") current on the first open screen
    // that has it; false with *error when none has it enabled.
    bool showPage(const QString& page, QString* error);
    // Runs the script's steps of each open screen on it (unattended test runs), once the
    // screen is laid out (maximising re-shows it, which would end a cell edit under way);
    // false with *error when a step cannot be done.
    bool runScreenScript(const ModalScript& script, QString* error);
    // Closes every MDI child; false when one refused to close.
    bool closeAllScreens();

    // The active screen's page control moves `step` pages (wrapping, skipping disabled
    // pages) and its grid on the new page takes the focus. False without pages.
    bool switchPage(int step);
    // The active screen's command menu, shown in the menu bar while it is active.
    QMenu* screenMenu() const { return screenMenu_; }
    // A short note in the status bar (rights refused, ...), kept until the next one.
    void showNote(const QString& text);
    QString sessionText() const;
    // The keys of the host and of the active screen's commands, for the help window.
    QString keyboardHelp() const;

    // The active screen's designed layout back (maximised, designed column widths); its
    // stored layout is forgotten.
    void restoreDefaultLayout();
    // The question asked before a screen with pending work closes; true to close.
    bool confirmDiscard(QWidget& form);

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void updateStatus();
    void screenActivated(QMdiSubWindow* sub);
    void firstShown(QMdiSubWindow* sub);
    ScreenLayout layout() const;

    QtFramework& fw_;
    ModuleLoader& module_;
    QMdiArea* mdi_;
    QAction* actAprovaAF_;
    QMenu* janelas_ = nullptr;
    QMenu* ajuda_ = nullptr;
    QAction* help_ = nullptr;
    QPointer<QMenu> screenMenu_;
    QLabel* session_ = nullptr;
    QLabel* note_ = nullptr;
    QSet<QMdiSubWindow*> seen_;
    QSet<QMdiSubWindow*> laidOut_;  // maximised or restored after their first showing
};

}  // namespace afhost
