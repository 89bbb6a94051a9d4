/*
 * Runs the main window: an MDI area for the module's screens, the menus around it, a status bar,
 * and functions that list or drive the open screens. A screen comes in through screenActivated(),
 * which on its first activation puts eventFilter() on it and schedules firstShown() to lay it out
 * and connect its grids. It leaves through eventFilter(), which asks about unfinished work and
 * saves the layout. Closing the window and reloading the module both go through closeAllScreens(),
 * so one screen that refuses to close stops either of them.
 */
#include "host/MainWindow.h"

#include "host/ModalScript.h"
#include "host/ModuleLoader.h"
#include "host/QtFramework.h"
#include "host/ScreenLayout.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/framework/DBGrid.h"
#include "platform/framework/Screens.h"
#include "platform/packet/Errors.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

#include <exception>

namespace afhost {

// fw_ and module_ are used throughout the window's life and also in its destructor or status
// texts, so both objects must outlive it.
MainWindow::MainWindow(QtFramework& fw, ModuleLoader& module, QWidget* parent)
    : QMainWindow(parent), fw_(fw), module_(module), mdi_(new QMdiArea(this)) {
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(QStringLiteral("AF - Compras"));
    mdi_->setObjectName(QStringLiteral("mdiArea"));
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);

    QMenu* compras = menuBar()->addMenu(QStringLiteral("&Compras"));
    actAprovaAF_ = compras->addAction(QStringLiteral("Alteração/Aprovação de AF's"));
    actAprovaAF_->setObjectName(QStringLiteral("actAprovaAF"));
    connect(actAprovaAF_, &QAction::triggered, this, [this] { openApproval(); });
    compras->addSeparator();
    QAction* reload = compras->addAction(QStringLiteral("Carregar o módulo novamente"));
    reload->setObjectName(QStringLiteral("actRecarregar"));
    connect(reload, &QAction::triggered, this, [this] {
        // The module is loaded again only when no screen is left, because open screens come from
        // the module that is about to be replaced.
        if (closeAllScreens()) loadModule();
    });
    QAction* quit = compras->addAction(QStringLiteral("Sair"));
    quit->setObjectName(QStringLiteral("actSair"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &QWidget::close);

    janelas_ = menuBar()->addMenu(QStringLiteral("&Janelas"));
    janelas_->addAction(QStringLiteral("Cascata"), mdi_, &QMdiArea::cascadeSubWindows);
    janelas_->addAction(QStringLiteral("Lado a lado"), mdi_, &QMdiArea::tileSubWindows);
    QAction* defaults = janelas_->addAction(QStringLiteral("Restaurar disposição padrão"), this,
                                            [this] { restoreDefaultLayout(); });
    defaults->setObjectName(QStringLiteral("actDisposicaoPadrao"));
    janelas_->addSeparator();
    QAction* next =
        janelas_->addAction(QStringLiteral("Próxima página"), this, [this] { switchPage(1); });
    next->setObjectName(QStringLiteral("actProximaPagina"));
    next->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), QKeySequence(Qt::CTRL | Qt::Key_Tab)});
    QAction* prev =
        janelas_->addAction(QStringLiteral("Página anterior"), this, [this] { switchPage(-1); });
    prev->setObjectName(QStringLiteral("actPaginaAnterior"));
    // Qt reports Shift+Tab as Backtab, so the same key press is listed in more than one form.
    prev->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_PageUp),
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                        QKeySequence(Qt::CTRL | Qt::Key_Backtab)});

    ajuda_ = menuBar()->addMenu(QStringLiteral("A&juda"));
    QAction* help = ajuda_->addAction(QStringLiteral("Teclas de atalho"), this, [this] {
        fw_.showMessage(af::MsgKind::Information, keyboardHelp(), QStringLiteral("Ajuda"));
    });
    help->setObjectName(QStringLiteral("actAjuda"));
    // F1 opens this while no screen with a help command of its own is active (two
    // commands on one key would leave the key dead).
    help->setShortcut(QKeySequence(Qt::Key_F1));
    // Kept as a member because screenActivated() takes F1 away from this action and gives it back.
    help_ = help;

    session_ = new QLabel(this);
    session_->setObjectName(QStringLiteral("lblSessao"));
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("lblNota"));
    statusBar()->addWidget(note_, 1);
    statusBar()->addPermanentWidget(session_);
    connect(mdi_, &QMdiArea::subWindowActivated, this, &MainWindow::screenActivated);

    fw_.setMainWindow(this, mdi_);
    fw_.setStatusSink([this](const QString& text) { showNote(text); });
    // 1200 x 860 where the screen has room, less on a small (or highly scaled) one.
    QSize size(1200, 860);
    // Each side is limited on its own: an available area of 1366 x 768 gives 1298 x 730 at 95 %,
    // so the window becomes 1200 x 730.
    if (QScreen* s = QGuiApplication::primaryScreen())
        size = size.boundedTo(s->availableGeometry().size() * 0.95);
    resize(size);
    updateStatus();
}

// The sink holds a pointer to this window and the framework lives on, so it is replaced by an
// empty one before the labels go.
MainWindow::~MainWindow() {
    fw_.setStatusSink({});
}

QString MainWindow::sessionText() const {
    const af::LoginData& l = fw_.login();
    QString text = QStringLiteral("Operador: %1 %2  |  Filial: %3 %4  |  Servidor: %5:%6")
                       .arg(l.operador, l.nomeOperador, l.filiProc, l.nomeFiliProc, l.webUrl)
                       .arg(l.webPort);
    text += module_.loaded() ? QStringLiteral("  |  Módulo: Compras - Aprovação de AF")
                             : QStringLiteral("  |  Módulo não carregado");
    return text;
}

// The label is a snapshot, so this has to be called again after the log-in data or the state of
// the module changes. With no module loaded the tool tip gives the loader's error instead of the
// path.
void MainWindow::updateStatus() {
    // A permanent part: messages of the status bar and tool tips never wipe it.
    session_->setText(sessionText());
    // Where the module came from, for support, without filling the bar with a path.
    session_->setToolTip(module_.loaded() ? module_.path() : module_.error());
}

void MainWindow::showNote(const QString& text) {
    note_->setText(text);
    fw_.traceLine(QStringLiteral("status\t") + text);
}

// Called on every change of the active screen, with a null `sub` when none is active; the screen's
// menu is then taken off the bar and F1 goes back to the general help.
void MainWindow::screenActivated(QMdiSubWindow* sub) {
    QWidget* form = sub ? sub->widget() : nullptr;
    if (form)
        fw_.traceLine(
            QStringLiteral("statusbar\t%1\t%2\t%3")
                .arg(screenCodeOf(*form), session_->isVisible() ? u"1" : u"0", session_->text()));
    auto* menu = form ? form->findChild<QMenu*>(QStringLiteral("mnuManutencao")) : nullptr;
    if (menu != screenMenu_) {
        // Only the entry on the bar is removed. The menu itself is a child of its screen and is
        // put back when that screen becomes active again.
        if (screenMenu_) menuBar()->removeAction(screenMenu_->menuAction());
        screenMenu_ = menu;
        if (menu) menuBar()->insertMenu(janelas_->menuAction(), menu);
    }
    const auto* screenHelp = form ? form->findChild<QAction*>(QStringLiteral("mnuAjuda")) : nullptr;
    const bool screenTakesF1 = screenHelp && screenHelp->shortcut() == QKeySequence(Qt::Key_F1);
    help_->setShortcut(screenTakesF1 ? QKeySequence() : QKeySequence(Qt::Key_F1));
    // Activation comes again and again, so seen_ makes sure that the filter, the connection and
    // the first layout are set up once per window.
    if (sub && !seen_.contains(sub)) {
        seen_.insert(sub);
        if (form) form->installEventFilter(this);
        // By the time destroyed() arrives the sub window is no more than an address, so it is used
        // only as a key here. It has to leave both sets, since a later window may get the same
        // address.
        connect(sub, &QObject::destroyed, this, [this, sub] {
            seen_.remove(sub);
            laidOut_.remove(sub);
            // With no active screen left, the menu pointer must be dropped as well, as
            // keyboardHelp() reads through it.
            if (!mdi_->activeSubWindow()) {
                if (screenMenu_) menuBar()->removeAction(screenMenu_->menuAction());
                screenMenu_ = nullptr;
                help_->setShortcut(QKeySequence(Qt::Key_F1));
            }
        });
        // The screen's own showing restores it to its normal state; maximise after that.
        QTimer::singleShot(0, sub, [this, sub] { firstShown(sub); });
    }
}

void MainWindow::firstShown(QMdiSubWindow* sub) {
    // A first activation that opens a modal dialog (the filter) returns to the screen's
    // showing, which restores the normal state: wait until the dialog is gone.
    if (QApplication::activeModalWidget()) {
        // Tries again every 50 ms for as long as some modal dialog is open.
        QTimer::singleShot(50, sub, [this, sub] { firstShown(sub); });
        return;
    }
    // As the operator left it, or maximised the first time.
    // Unattended runs always get the designed layout, so that they repeat.
    if (fw_.unattended() || !layout().restore(*sub)) sub->showMaximized();
    // runScreenScript() waits for this entry before it drives the screen, so it is made only after
    // the size has been set.
    laidOut_.insert(sub);
    QWidget* form = sub->widget();
    if (!form) return;
    for (af::TDBGrid* g : form->findChildren<af::TDBGrid*>()) fw_.traceGrid(*g);
    // A screen without a help topic of its own answers F1 with the keys.
    auto* screen = qobject_cast<af::TForm*>(form);
    if (QAction* help = form->findChild<QAction*>(QStringLiteral("mnuAjuda"));
        help && screen && screen->HelpContext == 0)
        connect(help, &QAction::triggered, this, [this] {
            fw_.showMessage(af::MsgKind::Information, keyboardHelp(), QStringLiteral("Ajuda"));
        });
    if (fw_.tracing())
        for (QAction* a : form->findChildren<QAction*>())
            connect(a, &QAction::triggered, this,
                    [this, a] { fw_.traceLine(QStringLiteral("action\t") + a->objectName()); });
    // The grids offer the screen's commands on the right button too.
    if (auto* menu = form->findChild<QMenu*>(QStringLiteral("mnuManutencao"))) {
        for (af::TDBGrid* g : form->findChildren<af::TDBGrid*>()) {
            // A grid whose context menu policy was already changed keeps its own behaviour.
            if (g->contextMenuPolicy() != Qt::DefaultContextMenu) continue;
            g->setContextMenuPolicy(Qt::CustomContextMenu);
            // The menu is the context object, so the connection ends with it and the lambda never
            // runs on a deleted menu.
            connect(g, &QWidget::customContextMenuRequested, menu,
                    [this, g, menu](const QPoint& at) {
                        fw_.traceLine(QStringLiteral("menu\t") + g->objectName());
                        // A scroll area gives this position relative to its viewport, not its
                        // outer frame, so the viewport has to do the mapping; otherwise the menu
                        // would open shifted by headers and frame.
                        menu->popup(g->viewport()->mapToGlobal(at));
                    });
        }
    }
}

// Goes `step` pages on from the current one, wraps round at the ends and passes over disabled
// pages. Returns false when there is no active screen, fewer than two pages, no other enabled page
// or a refused change.
bool MainWindow::switchPage(int step) {
    QMdiSubWindow* sub = mdi_->activeSubWindow();
    QWidget* form = sub ? sub->widget() : nullptr;
    QTabWidget* tabs = form ? form->findChild<QTabWidget*>() : nullptr;
    if (!tabs || tabs->count() < 2) return false;
    const int n = tabs->count();
    for (int i = 1; i < n; ++i) {
        // In C++ the remainder of a negative number is negative, hence the second + n. With 4
        // pages, page 0 and step -1 the inner part gives -1, and (-1 + 4) % 4 is 3, the last page.
        const int to = ((tabs->currentIndex() + step * i) % n + n) % n;
        if (!tabs->isTabEnabled(to)) continue;
        tabs->setCurrentIndex(to);
        if (tabs->currentIndex() != to) return false;  // the screen refused the change
        QWidget* page = tabs->widget(to);
        const auto grids = page->findChildren<af::TDBGrid*>();
        // Moves the focus to the first usable grid, so that the keyboard works on the new page at
        // once. Without such a grid the focus is left alone.
        for (af::TDBGrid* g : grids)
            if (g->isVisible() && g->isEnabled()) {
                g->setFocus(Qt::OtherFocusReason);
                break;
            }
        return true;
    }
    return false;
}

QString MainWindow::keyboardHelp() const {
    QStringList lines;
    lines << QStringLiteral("Ctrl+PgDn / Ctrl+Tab: próxima página")
          << QStringLiteral("Ctrl+PgUp / Ctrl+Shift+Tab: página anterior")
          << QStringLiteral("Espaço: marca ou desmarca a célula de marcação")
          << QStringLiteral("Esc: cancela o diálogo; Ctrl+Enter: confirma");
    // screenMenu_ belongs to the active screen, so the list changes with it; without a screen only
    // the general keys are shown.
    if (screenMenu_) {
        lines << QString();
        // Only the menu's own entries are listed, not those inside submenus, and entries without a
        // shortcut are left out.
        for (QAction* a : screenMenu_->actions()) {
            if (a->isSeparator() || a->shortcut().isEmpty()) continue;
            lines << QStringLiteral("%1: %2").arg(a->shortcut().toString(QKeySequence::NativeText),
                                                  QString(a->text()).remove(u'&'));
        }
    }
    lines << QString()
          << QStringLiteral(
                 "Cores dos itens: verde aprovado, vermelho reprovado; "
                 "AF em negrito: tem decisões marcadas.");
    return lines.join(u'\n');
}

bool MainWindow::loadModule() {
    const QString path = fw_.settings().modulePath();
    const bool ok = module_.load(path);
    // Done before the message, so that the status bar already shows the outcome while the error is
    // on display.
    updateStatus();
    if (!ok) fw_.showMessage(af::MsgKind::Error, module_.error());
    return ok;
}

bool MainWindow::openApproval() {
    if (!module_.loaded()) {
        fw_.showMessage(af::MsgKind::Error,
                        QStringLiteral("A tela não pode ser aberta: módulo não carregado.\n%1")
                            .arg(module_.error()));
        return false;
    }
    // The call comes from a menu signal, and Qt does not support exceptions passing through its
    // signal delivery, so they end here. EAbort is caught ahead of the general handler to avoid a
    // second message.
    try {
        module_.iniProc();
        return true;
    } catch (const af::EAbort&) {
        return false;  // its message was already shown
    } catch (const std::exception& e) {
        fw_.showMessage(
            af::MsgKind::Error,
            QStringLiteral("Não foi possível abrir a tela \"Alteração/Aprovação de AF's\": %1")
                .arg(QString::fromLocal8Bit(e.what())));
        return false;
    }
}

// Creation order keeps the list steady, whichever screen happens to be active.
QStringList MainWindow::openScreens() const {
    QStringList out;
    for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::CreationOrder)) {
        QWidget* w = sub->widget();
        if (!w) continue;
        out << QStringLiteral("%1\t%2").arg(w->windowTitle(), screenCodeOf(*w));
    }
    return out;
}

QStringList MainWindow::gridRows() const {
    QStringList out;
    for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::CreationOrder)) {
        QWidget* w = sub->widget();
        if (!w) continue;
        for (const af::TDBGrid* g : w->findChildren<af::TDBGrid*>()) {
            const af::ClientDataSet* ds = g->dataSet();
            // A grid without a data set, or with a closed one, reports 0 rows, so 0 alone does not
            // mean an empty result.
            out << QStringLiteral("%1\t%2\t%3\t%4")
                       .arg(screenCodeOf(*w), g->objectName(), ds ? ds->objectName() : QString())
                       .arg(ds && ds->Active() ? ds->RecordCount() : 0);
        }
    }
    return out;
}

QStringList MainWindow::screenFrames() const {
    QStringList out;
    // Sub window positions are relative to this viewport, so its size on each line lets a reader
    // tell whether a frame lies inside it.
    const QSize area = mdi_->viewport()->size();
    for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::CreationOrder)) {
        if (!sub->widget()) continue;
        const QRect r = sub->geometry();
        out << QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7")
                   .arg(screenCodeOf(*sub->widget()))
                   .arg(r.x())
                   .arg(r.y())
                   .arg(r.width())
                   .arg(r.height())
                   .arg(area.width())
                   .arg(area.height());
    }
    return out;
}

// Searches the screens in creation order and switches to the first enabled page with that title.
// Titles are compared without their '&' marks, and a disabled match does not end the search.
// `error` must not be null; it is written only when nothing was found.
bool MainWindow::showPage(const QString& page, QString* error) {
    for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::CreationOrder)) {
        QWidget* w = sub->widget();
        if (!w) continue;
        for (QTabWidget* tabs : w->findChildren<QTabWidget*>()) {
            for (int i = 0; i < tabs->count(); ++i) {
                if (QString(tabs->tabText(i)).remove(u'&') != page) continue;
                if (!tabs->isTabEnabled(i)) continue;
                tabs->setCurrentIndex(i);
                return true;
            }
        }
    }
    *error = QStringLiteral("nenhuma tela aberta tem a página \"%1\" habilitada").arg(page);
    return false;
}

// Runs the script on each open screen whose code it answers and stops at the first failure. With
// no such screen nothing is run and the result is true.
bool MainWindow::runScreenScript(const ModalScript& script, QString* error) {
    for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::CreationOrder)) {
        QWidget* w = sub->widget();
        if (!w || !script.answers(screenCodeOf(*w))) continue;
        QElapsedTimer waited;
        waited.start();
        // The layout is set from a timer, which fires only while events are processed. After 10
        // seconds the script runs even if the screen has not been laid out.
        while (!laidOut_.contains(sub) && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!script.runOn(*w, error)) return false;
    }
    return true;
}

bool MainWindow::closeAllScreens() {
    // Closing a sub window closes the form inside it, and that is the event eventFilter() catches
    // to ask about unfinished work.
    mdi_->closeAllSubWindows();
    // Screens released on close are deleted later; finish that before the module goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A screen that refused to close is still in the list and makes this false; callers must then
    // leave the module and the window alone.
    return mdi_->subWindowList().isEmpty();
}

// True means that the form may close. A form that is not a TForm, or has no pending work, closes
// without a question.
bool MainWindow::confirmDiscard(QWidget& form) {
    auto* screen = qobject_cast<af::TForm*>(&form);
    const QString pending = screen ? screen->PendingWork() : QString();
    // Unattended runs have no one to ask; their screens close as before.
    if (pending.isEmpty() || fw_.unattended()) return true;
    const QString text = QStringLiteral("A tela \"%1\" tem %2.\n\nFechar a tela e descartar?")
                             .arg(form.windowTitle(), pending);
    // No (also Escape and the title bar's close) keeps the work.
    return fw_.ask(af::MsgKind::Confirmation, text, af::mbYes | af::mbNo,
                   QStringLiteral("Fechar a tela")) == af::mrYes;
}

// Built anew on each call, so that it follows the current operator and the current "layout/file"
// setting.
ScreenLayout MainWindow::layout() const {
    const QString file = fw_.settings().text(QStringLiteral("layout/file"));
    return ScreenLayout(file.isEmpty() ? ScreenLayout::defaultFile() : file, fw_.login().operador);
}

void MainWindow::restoreDefaultLayout() {
    if (QMdiSubWindow* sub = mdi_->activeSubWindow()) layout().reset(*sub);
}

// Watches the forms inside the sub windows, as installed by screenActivated(), not the sub windows
// themselves.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && watched->isWidgetType()) {
        auto* form = static_cast<QWidget*>(watched);
        if (!confirmDiscard(*form)) {
            // Both steps are needed: ignoring the event makes close() report a refusal, which
            // keeps the sub window open, and returning true keeps the form from handling the
            // event.
            event->ignore();
            return true;
        }
        // Remembered as left, for the next opening.
        auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget());
        // Saved while the sub window still has the geometry the operator gave it. Unattended runs
        // save nothing, so they leave the operator's layout unchanged.
        if (sub && !fw_.unattended()) layout().save(*sub);
    }
    return QMainWindow::eventFilter(watched, event);
}

// Quitting by menu, shortcut or title bar ends up here, so one screen kept open by the operator
// keeps the whole window open.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (!closeAllScreens()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

}  // namespace afhost
