#include "host/MainWindow.h"

#include "host/ModuleLoader.h"
#include "host/QtFramework.h"
#include "host/ModalScript.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/framework/DBGrid.h"
#include "platform/packet/Errors.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>

#include <exception>

namespace afhost {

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
        if (closeAllScreens()) loadModule();
    });
    QAction* quit = compras->addAction(QStringLiteral("Sair"));
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu* janelas = menuBar()->addMenu(QStringLiteral("&Janelas"));
    janelas->addAction(QStringLiteral("Cascata"), mdi_, &QMdiArea::cascadeSubWindows);
    janelas->addAction(QStringLiteral("Lado a lado"), mdi_, &QMdiArea::tileSubWindows);

    fw_.setMainWindow(this, mdi_);
    resize(1200, 860);
    updateStatus();
}

void MainWindow::updateStatus() {
    const af::LoginData& l = fw_.login();
    QString text = QStringLiteral("Operador: %1 %2  |  Filial: %3 %4  |  Servidor: %5:%6")
                       .arg(l.operador, l.nomeOperador, l.filiProc, l.nomeFiliProc, l.webUrl)
                       .arg(l.webPort);
    text += module_.loaded() ? QStringLiteral("  |  Módulo: %1").arg(module_.path())
                             : QStringLiteral("  |  Módulo não carregado");
    statusBar()->showMessage(text);
}

bool MainWindow::loadModule() {
    const QString path = fw_.settings().modulePath();
    const bool ok = module_.load(path);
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
    try {
        module_.iniProc();
        return true;
    } catch (const af::EAbort&) {
        return false;  // its message was already shown
    } catch (const std::exception& e) {
        fw_.showMessage(af::MsgKind::Error,
                        QStringLiteral("Não foi possível abrir a tela \"Alteração/Aprovação de AF's\": %1")
                            .arg(QString::fromLocal8Bit(e.what())));
        return false;
    }
}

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
            out << QStringLiteral("%1\t%2\t%3\t%4")
                       .arg(screenCodeOf(*w), g->objectName(), ds ? ds->objectName() : QString())
                       .arg(ds && ds->Active() ? ds->RecordCount() : 0);
        }
    }
    return out;
}

QStringList MainWindow::screenFrames() const {
    QStringList out;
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

bool MainWindow::runScreenScript(const ModalScript& script, QString* error) {
    for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::CreationOrder))
        if (QWidget* w = sub->widget(); w && !script.runOn(*w, error)) return false;
    return true;
}

bool MainWindow::closeAllScreens() {
    mdi_->closeAllSubWindows();
    // Screens released on close are deleted later; finish that before the module goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return mdi_->subWindowList().isEmpty();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!closeAllScreens()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

}  // namespace afhost
