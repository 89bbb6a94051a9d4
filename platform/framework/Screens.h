#pragma once
// The base screens the module's screens derive from. Components are public members named as
// the screens name them; handlers are public virtual methods, connected to their widgets
// through runAction, so a derived screen replaces a handler and may call the base's.
//
// Life: af::createForm<T>(args...) constructs the screen and runs its FormCreate (a failure
// propagates and the screen is released). The host shows it (Framework::showModal for a
// modal one); showing runs FormShow, activation runs FormActivate, closing runs FormClose.

#include "platform/dataset/DataSource.h"
#include "platform/framework/DBGrid.h"
#include "platform/framework/Framework.h"
#include "platform/framework/Messages.h"

#include <QLabel>
#include <QMenu>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <utility>

class QAbstractButton;
class QAction;
class QFrame;
class QGroupBox;
class QTabWidget;
class QToolButton;

namespace af {

class TForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int ModalResult READ ModalResult WRITE setModalResult)
  public:
    enum CloseAction { caNone, caHide, caFree, caMinimize };

    explicit TForm(QWidget* parent = nullptr);

    QString Caption() const { return windowTitle(); }
    void setCaption(const QString& caption) { setWindowTitle(caption); }
    // A result other than mrNone closes the form (a modal form returns it).
    int ModalResult() const { return modalResult_; }
    void setModalResult(int result);

    QString HelpFile;
    int HelpContext = 0;

    virtual void FormCreate() {}
    virtual void FormShow() {}
    virtual void FormActivate() {}
    // Default action caHide.
    virtual void FormClose(CloseAction& action) { Q_UNUSED(action); }
    // Work that closing the screen would throw away (typed edits, marks not confirmed),
    // in a few words for the host's question; empty when there is none.
    virtual QString PendingWork() const { return {}; }
    // Keys of the whole form, before the focused control; key 0 / QChar() swallow them.
    virtual void FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
        Q_UNUSED(key);
        Q_UNUSED(shift);
    }
    virtual void FormKeyPress(QChar& key) { Q_UNUSED(key); }

    // Runs FormShow and FormActivate as showing would (hosts and tests without a window).
    void activateForm();
    // Runs FormActivate alone: an MDI child is activated by its area, not by focus changes
    // of the main window (see changeEvent).
    void runFormActivate();

  signals:
    // The form was closed with this ModalResult.
    void closed(int modalResult);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

  private:
    int modalResult_ = mrNone;
    bool closing_ = false;
};

// Constructs a screen and runs its creation handler.
template <typename T, typename... Args>
T* createForm(Args&&... args) {
    auto form = std::make_unique<T>(std::forward<Args>(args)...);
    form->FormCreate();
    return form.release();
}

// A flat tool button with a hint.
QToolButton* makeToolButton(QWidget* parent, const char* name, const QString& text,
                            const QString& hint);

// --- TfrmRotiGeral: a dialog with a data area and a confirm / cancel panel ------------------
class TfrmRotiGeral : public TForm {
    Q_OBJECT
  public:
    explicit TfrmRotiGeral(QWidget* parent = nullptr);

    QFrame* panMenu = nullptr;    // tool panel (right)
    QFrame* panBotoes = nullptr;  // its buttons
    QToolButton* sbtConfirma = nullptr;
    QToolButton* sbtCancel = nullptr;
    QLabel* lblCodTela = nullptr;      // screen code
    QGroupBox* grbDadosRel = nullptr;  // the data area
    TMessages msgPadrao;

    // Confirm: the base sets ModalResult mrOk.
    virtual void sbtConfirmaClick();
    // Cancel: the base sets ModalResult mrCancel (closing the dialog).
    virtual void sbtCancelClick();
    // Escape cancels, F1 shows help.
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
};

// --- TfrmPadraoGrid: a maintenance screen over a grid --------------------------------------
class TfrmPadraoGrid : public TForm {
    Q_OBJECT
  public:
    explicit TfrmPadraoGrid(QWidget* parent = nullptr);

    QFrame* panMenu = nullptr;  // tool bar
    QToolButton* sbtIncluir = nullptr;
    QToolButton* sbtAlterar = nullptr;
    QToolButton* sbtExcluir = nullptr;
    QToolButton* sbtConfirmar = nullptr;
    QToolButton* sbtCancelar = nullptr;
    QToolButton* sbtProcurar = nullptr;
    QToolButton* sbtVerificar = nullptr;
    QToolButton* sbtImprimir = nullptr;
    QToolButton* sbtAjuda = nullptr;
    QToolButton* sbtFechar = nullptr;
    QMenu* mnuManutencao = nullptr;
    QAction* mnuIncluir = nullptr;
    QAction* mnuAlterar = nullptr;
    QAction* mnuExcluir = nullptr;
    QAction* mnuConfirmar = nullptr;
    QAction* mnuCancelar = nullptr;
    QAction* mnuProcurar = nullptr;
    QAction* mnuVerificar = nullptr;
    QAction* mnuImprimir = nullptr;
    QAction* mnuAjuda = nullptr;
    QAction* mnuFechar = nullptr;
    QTabWidget* pgcPadrao = nullptr;
    QWidget* tshPadrao = nullptr;
    DataSource dtsPadrao;
    TDBGrid* dbgPadrao = nullptr;
    QFrame* panNavigator = nullptr;
    QLabel* dbtNome = nullptr;
    TDBNavigator* dbnPadrao = nullptr;
    QLabel* lblCodTela = nullptr;
    TMessages msgPadrao;
    TMessages msgMensagensPadroes;  // the framework's standard texts ("Canc", ...)

    // Down on the last row of the editable grid appends a row (posting the pending one).
    // Base handlers: include / change put the grid's dataset in insert / edit, delete asks
    // and deletes, confirm posts, cancel asks "Canc" and cancels, search runs
    // Procurar::Procura, print and re-check do nothing, help shows HelpContext, close closes.
    virtual void sbtIncluirClick();
    virtual void sbtAlterarClick();
    virtual void sbtExcluirClick();
    virtual void sbtConfirmarClick();
    virtual void sbtCancelarClick();
    virtual void sbtProcurarClick();
    virtual void sbtVerificarClick();
    virtual void sbtImprimirClick();
    virtual void sbtAjudaClick();
    virtual void sbtFecharClick();

    // Each menu item's enabled state passed to its button.
    void syncButtonsToMenu();
};

// --- TfrmFiltroPadrao: a dialog with saved options ------------------------------------------
class TfrmFiltroPadrao : public TfrmRotiGeral {
    Q_OBJECT
  public:
    explicit TfrmFiltroPadrao(QWidget* parent = nullptr);

    QToolButton* btfSaveOpc = nullptr;
    QToolButton* btfLoadOpc = nullptr;
    // Name/value pairs saved and loaded; derived dialogs add their values before saving and
    // read them after loading. The states of the dialog's radio buttons and check boxes are
    // saved too (under their object names, "S" or "N") and restored by the load first.
    QVariantMap Opcoes;

    // Saves Opcoes for this screen (lblCodTela) and the operator on the application server
    // (so the operator finds them on any workstation); loads them back. Each says so in the
    // host's status line; a failed call shows the server's message and ends the action.
    virtual void btfSaveOpcClick();
    virtual void btfLoadOpcClick();

    // The screen code the options are kept under.
    QString optionsScreen() const;

    // The texts of the status line.
    static QString savedText() { return QStringLiteral("Opções salvas."); }
    static QString loadedText() { return QStringLiteral("Opções carregadas."); }
    static QString noneSavedText() {
        return QStringLiteral("Não há opções salvas para esta tela.");
    }

  protected:
    // False when the last load found nothing saved.
    bool optionsFound_ = false;

  private:
    QList<QAbstractButton*> optionControls() const;
};

// --- TfrmDadosGerRel: report parameters and the report run ---------------------------------
class TfrmDadosGerRel : public TfrmRotiGeral {
    Q_OBJECT
  public:
    explicit TfrmDadosGerRel(QWidget* parent = nullptr);

    QLabel* lblCodRel = nullptr;  // the report's code
    QToolButton* sbtPreview = nullptr;
    QToolButton* sbtPrint = nullptr;
    QToolButton* sbtSalvarComo = nullptr;

    // Runs the report named by lblCodRel in the mode of the command. "Save as" asks the
    // title (NovoCaption / NovoPrompt of msgPadrao), PDF or CSV, and the directory of the
    // file <code>.pdf / <code>.csv. A missing definition shows
    // Arq_Rel_Err with the code and directory and ends the action.
    virtual void sbtPreviewClick();
    virtual void sbtPrintClick();
    virtual void sbtSalvarComoClick();
    // The report's query parameters, before the query runs.
    virtual void BeforeGetQueryParams(QVariantMap& params) { Q_UNUSED(params); }

    // Directory of the report definitions: setting "reports/dir", or reportdefs/ of the source.
    static QString reportDir();

  protected:
    void runReport(ReportRunner::Mode mode, const QString& title, const QString& outputFile);
};

}  // namespace af
