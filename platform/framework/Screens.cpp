/*
 * Base screens: a form with its show, key and close events, a confirm/cancel dialog, a grid
 * maintenance screen, a dialog with saved options and a report dialog. Widget events and form
 * events go through runAction or connectAction to virtual handlers, so a derived screen changes
 * behaviour by overriding them. Keys pass the form's event filter before the focused control, and
 * closing goes through FormClose, which may refuse it. The grid screen works on the one dataset
 * behind dtsPadrao, the options dialog exchanges Opcoes with the application server, and the
 * report dialog ends in runReport.
 */
#include "platform/framework/Screens.h"

#include "contract/FilterPackets.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/framework/Action.h"
#include "platform/framework/CheckResultServ.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"
#include "platform/framework/Pesquisa.h"
#include "platform/net/NetConnection.h"
#include "platform/packet/Variant.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace af {

// --- TForm -----------------------------------------------------------------------------------

TForm::TForm(QWidget* parent) : QWidget(parent) {
    // The form filters its own events as well, so a key sent to the form itself also reaches
    // FormKeyDown.
    installEventFilter(this);
}

// While closeEvent runs FormClose, closing_ is true, so a result set by that handler is only
// stored. Without the test close() would be entered again from inside itself. The stored value is
// the one that closed() then reports.
void TForm::setModalResult(int result) {
    modalResult_ = result;
    if (result != mrNone && !closing_) close();
}

void TForm::activateForm() {
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
    runAction([this] { FormShow(); });
    runAction([this] { FormActivate(); });
}

void TForm::showEvent(QShowEvent* event) {
    // Catches the widgets nested at any depth by the time of showing. Installing the same filter
    // again is harmless: Qt moves the existing entry, so a key is not delivered twice.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored, and must not run FormShow again.
    if (!event->spontaneous()) runAction([this] { FormShow(); });
    QWidget::showEvent(event);
}

void TForm::runFormActivate() {
    runAction([this] { FormActivate(); });
}

void TForm::changeEvent(QEvent* event) {
    // Every MDI child sees the main window's activation; the MDI area tells which child
    // became active (the host wires subWindowActivated to runFormActivate).
    if (event->type() == QEvent::ActivationChange && isActiveWindow() &&
        !qobject_cast<QMdiSubWindow*>(parentWidget()))
        runFormActivate();
    QWidget::changeEvent(event);
}

// Qt reports direct children only here; deeper widgets get the filter from the findChildren pass
// in showEvent or activateForm.
void TForm::childEvent(QChildEvent* event) {
    if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
    QWidget::childEvent(event);
}

// FormClose picks the outcome. A failed handler, caNone or caMinimize ignores the event and the
// form stays open; caHide and caFree accept it. The closed signal is sent only for an accepted
// close.
void TForm::closeEvent(QCloseEvent* event) {
    CloseAction action = caHide;
    closing_ = true;
    const bool ok = runAction([&] { FormClose(action); });
    closing_ = false;
    if (!ok || action == caNone || action == caMinimize) {
        if (ok && action == caMinimize) showMinimized();
        event->ignore();
        return;
    }
    event->accept();
    emit closed(modalResult_);
    // Deletion waits for the event loop, because this object is still inside its own event handler
    // and slots of closed() may still use it.
    if (action == caFree) deleteLater();
}

// The handlers get the key by reference, but only 0 or a null QChar has an effect: the event is
// then swallowed. Changing the key to another value does not alter what the control receives.
bool TForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        int key = ke->key();
        runAction([&] { FormKeyDown(key, ke->modifiers()); });
        if (key == 0) return true;
        // A key that brings no single character, such as Shift alone, goes through FormKeyDown but
        // not FormKeyPress.
        if (ke->text().size() == 1) {
            QChar ch = ke->text().front();
            runAction([&] { FormKeyPress(ch); });
            if (ch.isNull()) return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QToolButton* makeToolButton(QWidget* parent, const char* name, const QString& text,
                            const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

// --- TfrmRotiGeral ---------------------------------------------------------------------------

TfrmRotiGeral::TfrmRotiGeral(QWidget* parent) : TForm(parent) {
    auto* layout = new QHBoxLayout(this);
    grbDadosRel = new QGroupBox(this);
    grbDadosRel->setObjectName(QStringLiteral("grbDadosRel"));
    panMenu = new QFrame(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    auto* menuLayout = new QVBoxLayout(panMenu);
    panBotoes = new QFrame(panMenu);
    panBotoes->setObjectName(QStringLiteral("panBotoes"));
    auto* buttons = new QVBoxLayout(panBotoes);
    sbtConfirma = makeToolButton(panBotoes, "sbtConfirma", QStringLiteral("Confirmar"),
                                 QStringLiteral("Confirmar"));
    sbtCancel = makeToolButton(panBotoes, "sbtCancel", QStringLiteral("Cancelar"),
                               QStringLiteral("Cancelar"));
    // Pictures by freedesktop name with the caption beside them.
    for (auto [b, icon] :
         {std::pair{sbtConfirma, "dialog-ok-apply"}, std::pair{sbtCancel, "dialog-cancel"}}) {
        b->setIcon(QIcon::fromTheme(QLatin1String(icon)));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    // These replace the plain hints given to makeToolButton and name the keys that FormKeyDown
    // handles, so the two must be changed together.
    sbtConfirma->setToolTip(QStringLiteral("Confirmar (Ctrl+Enter)"));
    sbtCancel->setToolTip(QStringLiteral("Cancelar (Esc)"));
    buttons->addWidget(sbtConfirma);
    buttons->addWidget(sbtCancel);
    lblCodTela = new QLabel(panMenu);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    menuLayout->addWidget(panBotoes);
    menuLayout->addStretch();
    menuLayout->addWidget(lblCodTela);
    // Stretch 1 gives the spare width to the data area; the menu panel keeps its own width.
    layout->addWidget(grbDadosRel, 1);
    layout->addWidget(panMenu);
    // The lambda calls the handler through this, so the override of a derived dialog runs although
    // the connection is made in the base constructor.
    connectAction(sbtConfirma, &QToolButton::clicked, this, [this] { sbtConfirmaClick(); });
    connectAction(sbtCancel, &QToolButton::clicked, this, [this] { sbtCancelClick(); });
}

void TfrmRotiGeral::sbtConfirmaClick() {
    setModalResult(mrOk);
}

void TfrmRotiGeral::sbtCancelClick() {
    setModalResult(mrCancel);
}

// Taken keys are set to 0 before the handler is called, so they count as swallowed even when it
// ends the action early. Ctrl is tested as a mask because the keypad's Enter also carries
// KeypadModifier. The handler is called directly, not through the button, hence the check that the
// button is visible and enabled. F1 without a HelpContext is left to the focused control.
void TfrmRotiGeral::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    if (key == Qt::Key_Escape && shift == Qt::NoModifier) {
        key = 0;
        sbtCancelClick();
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (shift & Qt::ControlModifier) &&
               sbtConfirma->isVisible() && sbtConfirma->isEnabled()) {
        // The keyboard's way to the confirm button, wherever the focus is.
        key = 0;
        sbtConfirmaClick();
    } else if (key == Qt::Key_F1 && HelpContext != 0) {
        key = 0;
        Framework::instance().showHelp(HelpFile, HelpContext);
    }
}

// --- TfrmPadraoGrid --------------------------------------------------------------------------

TfrmPadraoGrid::TfrmPadraoGrid(QWidget* parent) : TForm(parent) {
    auto* layout = new QVBoxLayout(this);
    panMenu = new QFrame(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    auto* bar = new QHBoxLayout(panMenu);
    mnuManutencao = new QMenu(QStringLiteral("&Manutenção"), this);
    mnuManutencao->setObjectName(QStringLiteral("mnuManutencao"));

    // One row per command: the names, texts and shortcut, the members that receive the created
    // button and action, and the handler. The handler is a pointer to a virtual method, so calling
    // it through this reaches a derived screen's override.
    struct Command {
        const char* button;
        const char* menu;
        QString text;
        QString hint;
        QKeySequence shortcut;
        QToolButton** sbt;
        QAction** mnu;
        void (TfrmPadraoGrid::*handler)();
    };
    const Command commands[] = {
        {"sbtIncluir", "mnuIncluir", QStringLiteral("&Incluir"), QStringLiteral("Incluir"),
         QKeySequence(Qt::CTRL | Qt::Key_Insert), &sbtIncluir, &mnuIncluir,
         &TfrmPadraoGrid::sbtIncluirClick},
        {"sbtAlterar", "mnuAlterar", QStringLiteral("&Alterar"), QStringLiteral("Alterar"),
         QKeySequence(Qt::CTRL | Qt::Key_E), &sbtAlterar, &mnuAlterar,
         &TfrmPadraoGrid::sbtAlterarClick},
        {"sbtExcluir", "mnuExcluir", QStringLiteral("E&xcluir"), QStringLiteral("Excluir"),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete), &sbtExcluir, &mnuExcluir,
         &TfrmPadraoGrid::sbtExcluirClick},
        {"sbtConfirmar", "mnuConfirmar", QStringLiteral("&Confirmar"), QStringLiteral("Confirmar"),
         QKeySequence(Qt::CTRL | Qt::Key_S), &sbtConfirmar, &mnuConfirmar,
         &TfrmPadraoGrid::sbtConfirmarClick},
        {"sbtCancelar", "mnuCancelar", QStringLiteral("Ca&ncelar"), QStringLiteral("Cancelar"),
         QKeySequence(Qt::CTRL | Qt::Key_Z), &sbtCancelar, &mnuCancelar,
         &TfrmPadraoGrid::sbtCancelarClick},
        {"sbtProcurar", "mnuProcurar", QStringLiteral("&Procurar"), QStringLiteral("Procurar"),
         QKeySequence(Qt::CTRL | Qt::Key_F), &sbtProcurar, &mnuProcurar,
         &TfrmPadraoGrid::sbtProcurarClick},
        {"sbtVerificar", "mnuVerificar", QStringLiteral("&Verificar"), QStringLiteral("Verificar"),
         QKeySequence(Qt::Key_F5), &sbtVerificar, &mnuVerificar,
         &TfrmPadraoGrid::sbtVerificarClick},
        {"sbtImprimir", "mnuImprimir", QStringLiteral("Imp&rimir"), QStringLiteral("Imprimir"),
         QKeySequence(Qt::CTRL | Qt::Key_P), &sbtImprimir, &mnuImprimir,
         &TfrmPadraoGrid::sbtImprimirClick},
        {"sbtAjuda", "mnuAjuda", QStringLiteral("A&juda"), QStringLiteral("Ajuda"),
         QKeySequence(Qt::Key_F1), &sbtAjuda, &mnuAjuda, &TfrmPadraoGrid::sbtAjudaClick},
        {"sbtFechar", "mnuFechar", QStringLiteral("&Fechar"), QStringLiteral("Fechar"),
         QKeySequence(Qt::CTRL | Qt::Key_F4), &sbtFechar, &mnuFechar,
         &TfrmPadraoGrid::sbtFecharClick},
    };
    for (const Command& c : commands) {
        // The button takes the hint as its text, so the '&' mnemonic stays with the menu item.
        QToolButton* b = makeToolButton(panMenu, c.button, c.hint, c.hint);
        QAction* a = mnuManutencao->addAction(c.text);
        a->setObjectName(QLatin1String(c.menu));
        a->setShortcut(c.shortcut);
        // The shortcut works only while the focus is inside this screen, so several open screens
        // can use the same keys without making them ambiguous. That context is measured from the
        // widgets holding the action, which is why the action is also added to the form and not
        // just to the menu.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
        bar->addWidget(b);
        // Copied out of the row because the table is local to the constructor, while the lambdas
        // outlive it.
        auto handler = c.handler;
        connectAction(b, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
        connectAction(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        // The menu item decides; its button follows.
        connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
        *c.sbt = b;
        *c.mnu = a;
    }
    bar->addStretch();

    pgcPadrao = new QTabWidget(this);
    pgcPadrao->setObjectName(QStringLiteral("pgcPadrao"));
    tshPadrao = new QWidget(pgcPadrao);
    tshPadrao->setObjectName(QStringLiteral("tshPadrao"));
    auto* page = new QVBoxLayout(tshPadrao);
    dtsPadrao.setObjectName(QStringLiteral("dtsPadrao"));
    dbgPadrao = new TDBGrid(tshPadrao);
    dbgPadrao->setObjectName(QStringLiteral("dbgPadrao"));
    dbgPadrao->setDataSource(&dtsPadrao);
    // Down on the last row of an editable grid appends a row, posting the pending one first
    // (a refused post keeps it); a screen with keys of its own replaces this.
    dbgPadrao->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) {
        // Rows count from 0, so with 5 displayed rows only row 4 gets past this test. On the early
        // returns the key stays as it is and Down keeps its usual meaning. Otherwise it is cleared
        // before Append, so it stays taken even if the pending row is refused.
        ClientDataSet* ds = dtsPadrao.DataSet();
        if (key != Qt::Key_Down || shift != Qt::NoModifier || !ds || !ds->Active() ||
            !dbgPadrao->Editing() || dbgPadrao->ReadOnly() ||
            ds->DisplayCurrentRow() != ds->DisplayRowCount() - 1)
            return;
        if (ds->State() == dsInsert && !ds->Modified())
            return;  // an untouched new row stays the last
        key = 0;
        ds->Append();
    };
    page->addWidget(dbgPadrao);
    pgcPadrao->addTab(tshPadrao, QString());

    panNavigator = new QFrame(this);
    panNavigator->setObjectName(QStringLiteral("panNavigator"));
    auto* nav = new QHBoxLayout(panNavigator);
    dbtNome = new QLabel(panNavigator);
    dbtNome->setObjectName(QStringLiteral("dbtNome"));
    dbnPadrao = new TDBNavigator(panNavigator);
    dbnPadrao->setObjectName(QStringLiteral("dbnPadrao"));
    // The navigator and the grid share dtsPadrao, so they move and show the same current row.
    dbnPadrao->setDataSource(&dtsPadrao);
    lblCodTela = new QLabel(panNavigator);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    nav->addWidget(dbtNome, 1);
    nav->addWidget(dbnPadrao);
    nav->addWidget(lblCodTela);

    layout->addWidget(panMenu);
    layout->addWidget(pgcPadrao, 1);
    layout->addWidget(panNavigator);

    // sbtCancelarClick and sbtExcluirClick pass these keys to ShowMsg, so a key renamed here must
    // be renamed there too.
    msgMensagensPadroes.Add(QStringLiteral("Canc"),
                            QStringLiteral("Deseja cancelar as alterações?"));
    msgMensagensPadroes.Add(QStringLiteral("Excl"),
                            QStringLiteral("Confirma a exclusão do registro?"));
}

// The constructor's connection reacts only when an action changes. A button enabled or disabled
// directly gives no such signal, and this pass brings it back in line with its menu item.
void TfrmPadraoGrid::syncButtonsToMenu() {
    const std::pair<QAction*, QToolButton*> pairs[] = {
        {mnuIncluir, sbtIncluir},     {mnuAlterar, sbtAlterar},   {mnuExcluir, sbtExcluir},
        {mnuConfirmar, sbtConfirmar}, {mnuCancelar, sbtCancelar}, {mnuProcurar, sbtProcurar},
        {mnuVerificar, sbtVerificar}, {mnuImprimir, sbtImprimir}, {mnuAjuda, sbtAjuda},
        {mnuFechar, sbtFechar}};
    for (auto [a, b] : pairs) b->setEnabled(a->isEnabled());
}

// The focus moves to the grid so that the user can type into the new row at once; without a
// dataset only the focus moves.
void TfrmPadraoGrid::sbtIncluirClick() {
    if (ClientDataSet* ds = dtsPadrao.DataSet()) ds->Append();
    dbgPadrao->setFocus();
}

void TfrmPadraoGrid::sbtAlterarClick() {
    if (ClientDataSet* ds = dtsPadrao.DataSet()) ds->Edit();
    dbgPadrao->setFocus();
}

void TfrmPadraoGrid::sbtExcluirClick() {
    ClientDataSet* ds = dtsPadrao.DataSet();
    // Checked before the question, so the user is not asked to confirm deleting nothing.
    if (!ds || !ds->Active() || ds->IsEmpty()) return;
    if (msgMensagensPadroes.ShowMsg(QStringLiteral("Excl"), MsgKind::Confirmation, mbYes | mbNo) ==
        mrYes)
        ds->Delete();
}

void TfrmPadraoGrid::sbtConfirmarClick() {
    ClientDataSet* ds = dtsPadrao.DataSet();
    // Post is called only with an edit or insert pending; in other states the command does
    // nothing.
    if (ds && (ds->State() == dsEdit || ds->State() == dsInsert)) ds->Post();
}

void TfrmPadraoGrid::sbtCancelarClick() {
    ClientDataSet* ds = dtsPadrao.DataSet();
    // With no edit or insert pending there is nothing to lose, so the question is skipped.
    if (!ds || (ds->State() != dsEdit && ds->State() != dsInsert)) return;
    if (msgMensagensPadroes.ShowMsg(QStringLiteral("Canc"), MsgKind::Confirmation, mbYes | mbNo) ==
        mrYes)
        ds->Cancel();
}

void TfrmPadraoGrid::sbtProcurarClick() {
    // The result is not needed: a found row is already the dataset's current one.
    if (ClientDataSet* ds = dtsPadrao.DataSet()) Procurar::Procura(*ds);
}

// Does nothing in the base, but the button, the menu item and F5 are already wired to it, so a
// derived screen only needs the override.
void TfrmPadraoGrid::sbtVerificarClick() {}

void TfrmPadraoGrid::sbtImprimirClick() {}

void TfrmPadraoGrid::sbtAjudaClick() {
    if (HelpContext != 0) Framework::instance().showHelp(HelpFile, HelpContext);
}

void TfrmPadraoGrid::sbtFecharClick() {
    // Goes through closeEvent, so FormClose can still refuse.
    close();
}

// --- TfrmFiltroPadrao ------------------------------------------------------------------------

TfrmFiltroPadrao::TfrmFiltroPadrao(QWidget* parent) : TfrmRotiGeral(parent) {
    btfSaveOpc = makeToolButton(panBotoes, "btfSaveOpc", QStringLiteral("Salvar"),
                                QStringLiteral("Salvar Opções"));
    btfLoadOpc = makeToolButton(panBotoes, "btfLoadOpc", QStringLiteral("Carregar"),
                                QStringLiteral("Carregar Opções"));
    // Appended to the layout the base constructor made, so both buttons stand below Confirmar and
    // Cancelar.
    panBotoes->layout()->addWidget(btfSaveOpc);
    panBotoes->layout()->addWidget(btfLoadOpc);
    connectAction(btfSaveOpc, &QToolButton::clicked, this, [this] { btfSaveOpcClick(); });
    connectAction(btfLoadOpc, &QToolButton::clicked, this, [this] { btfLoadOpcClick(); });
}

// Saving and loading both use this code, so the label must read the same at both times for the
// saved options to be found. A blank label falls back to the object name.
QString TfrmFiltroPadrao::optionsScreen() const {
    return lblCodTela->text().isEmpty() ? objectName() : lblCodTela->text();
}

namespace {

const QString kOptionsServer = QStringLiteral("CMP07600.rdmAprova");

// A call on the application server of the log-in; the result checked as the screens do.
QVariant optionsCall(const QString& method, const QVariantList& args) {
    // A connection is made for each call, with the host and port read from the log-in at that
    // moment.
    TNetConnection net;
    net.setServerName(kOptionsServer);
    const LoginData& login = Framework::instance().login();
    net.setHost(login.webUrl);
    net.setPort(login.webPort);
    // Lives until the function returns, so it covers both the server call and the check of its
    // result.
    BusyGuard busy(nullptr, bkServerCall);
    return Consiste::CheckResultServ(net.AppServer().call(method, args), true, Consiste::rkPacket);
}

}  // namespace

// The dialog's radio buttons and check boxes, saved and restored with its options by name.
QList<QAbstractButton*> TfrmFiltroPadrao::optionControls() const {
    // The casts leave out the tool buttons, which are QAbstractButton too. A control without an
    // object name is skipped because it would have no key in Opcoes.
    QList<QAbstractButton*> out;
    for (QAbstractButton* b : findChildren<QAbstractButton*>())
        if ((qobject_cast<QRadioButton*>(b) || qobject_cast<QCheckBox*>(b)) &&
            !b->objectName().isEmpty())
            out << b;
    return out;
}

// The control states are written into Opcoes first and replace an entry of the same name. Each
// pair then becomes one packet row of name and text, so a number 7 put in by a derived dialog
// comes back from a load as the text "7".
void TfrmFiltroPadrao::btfSaveOpcClick() {
    for (QAbstractButton* b : optionControls())
        Opcoes[b->objectName()] = b->isChecked() ? QStringLiteral("S") : QStringLiteral("N");
    DataPacket p(contract::opcaoFiltroFields());
    for (auto it = Opcoes.cbegin(); it != Opcoes.cend(); ++it)
        p.appendRow({it.key(), it.value().toString()});
    optionsCall(QStringLiteral("SetOpcaoFiltro"), {optionsScreen(), packetVariant(std::move(p))});
    Framework::instance().showStatus(savedText());
}

void TfrmFiltroPadrao::btfLoadOpcClick() {
    const QVariant payload = optionsCall(QStringLiteral("GetOpcaoFiltro"), {optionsScreen()});
    // The packet is a reference obtained from payload, so payload is kept as a named local while
    // the rows are read.
    const DataPacket& p = packetOf(payload);
    // Cleared only after the call has succeeded, so a failed load leaves the present options
    // alone. A successful one replaces them all, including names that were not saved.
    Opcoes.clear();
    const int name = p.fieldIndex(u"NMOPCAO"), value = p.fieldIndex(u"DSVALOR");
    for (const PacketRow& r : p.rows)
        Opcoes.insert(r.values.value(name).toString(), r.values.value(value).toString());
    optionsFound_ = !p.rows.empty();
    // The saved choices come back, by a check as the user's (its handler runs); a control the
    // dialog has disabled or hidden keeps the state the dialog gave it.
    for (QAbstractButton* b : optionControls()) {
        const auto saved = Opcoes.constFind(b->objectName());
        if (saved == Opcoes.cend() || !b->isEnabled() || b->isHidden()) continue;
        const bool checked = saved->toString() == QLatin1String("S");
        // In an exclusive group with A saved as "N" and B as "S", A is skipped here and checking B
        // clears it. Unchecking A itself would have no effect, since Qt keeps the checked button
        // of such a group checked.
        if (qobject_cast<QRadioButton*>(b) && !checked) continue;  // its partner is checked
        b->setChecked(checked);
    }
    Framework::instance().showStatus(optionsFound_ ? loadedText() : noneSavedText());
}

// --- TfrmDadosGerRel -------------------------------------------------------------------------

TfrmDadosGerRel::TfrmDadosGerRel(QWidget* parent) : TfrmRotiGeral(parent) {
    // Hiding it also turns off Ctrl+Enter, because FormKeyDown requires a visible confirm button.
    sbtConfirma->hide();
    sbtPreview = makeToolButton(panBotoes, "sbtPreview", QStringLiteral("Visualizar"),
                                QStringLiteral("Visualizar"));
    sbtPrint = makeToolButton(panBotoes, "sbtPrint", QStringLiteral("Imprimir"),
                              QStringLiteral("Imprimir"));
    sbtSalvarComo = makeToolButton(panBotoes, "sbtSalvarComo", QStringLiteral("Salvar Como"),
                                   QStringLiteral("Salvar Como"));
    // The cast relies on TfrmRotiGeral giving panBotoes a QVBoxLayout. Each button is inserted at
    // position 0, so the calls run in reverse to give Visualizar, Imprimir, Salvar Como from the
    // top.
    auto* buttons = static_cast<QVBoxLayout*>(panBotoes->layout());
    buttons->insertWidget(0, sbtSalvarComo);
    buttons->insertWidget(0, sbtPrint);
    buttons->insertWidget(0, sbtPreview);
    lblCodRel = new QLabel(panMenu);
    lblCodRel->setObjectName(QStringLiteral("lblCodRel"));
    panMenu->layout()->addWidget(lblCodRel);
    connectAction(sbtPreview, &QToolButton::clicked, this, [this] { sbtPreviewClick(); });
    connectAction(sbtPrint, &QToolButton::clicked, this, [this] { sbtPrintClick(); });
    connectAction(sbtSalvarComo, &QToolButton::clicked, this, [this] { sbtSalvarComoClick(); });
}

// Without the setting, the definitions are looked for in reportdefs beside the executable,
// whatever the working directory is.
QString TfrmDadosGerRel::reportDir() {
    const QString configured =
        Framework::instance().setting(QStringLiteral("reports/dir")).toString();
    if (!configured.isEmpty()) return configured;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/reportdefs");
}

void TfrmDadosGerRel::runReport(ReportRunner::Mode mode, const QString& title,
                                const QString& outputFile) {
    // Code "ABC" leads to the file ABC.QR2 in the report directory. The same trimmed code names
    // the output file in sbtSalvarComoClick.
    const QString code = lblCodRel->text().trimmed();
    const QString dir = reportDir();
    const QString file = QDir(dir).filePath(code + QStringLiteral(".QR2"));
    // A blank code is tested on its own, as it would otherwise look for a file named just ".QR2".
    if (code.isEmpty() || !QFileInfo(file).isFile()) {
        // A screen can supply its own text under this key. The code fills the first %s and the
        // directory the second, so a replacement text must keep that order.
        QString text = msgPadrao.Msg(QStringLiteral("Arq_Rel_Err"));
        if (text.isEmpty())
            text = QStringLiteral(
                "O arquivo contendo a definição do relatório de código '%s' não foi encontrado no "
                "diretório '%s'.");
        // Ends the action, so the report is not started without its definition file.
        Consiste::MensErro(formatMsg(text, {code, dir}), true);
    }
    ReportRunner::Request request;
    request.definitionFile = file;
    request.title = title;
    request.mode = mode;
    request.outputFile = outputFile;
    // Hands the parameters to the virtual hook, where a derived screen fills in its values. The
    // callback holds this, so the form must stay alive while the report runs.
    request.beforeGetQueryParams = [this](QVariantMap& params) { BeforeGetQueryParams(params); };
    QString message;
    if (!Framework::instance().reportRunner().run(request, &message))
        Consiste::MensErro(message, true);
}

void TfrmDadosGerRel::sbtPreviewClick() {
    // Title and output file stay empty; only Salvar Como asks for them.
    runReport(ReportRunner::Mode::Preview, {}, {});
}

void TfrmDadosGerRel::sbtPrintClick() {
    runReport(ReportRunner::Mode::Print, {}, {});
}

void TfrmDadosGerRel::sbtSalvarComoClick() {
    Framework& fw = Framework::instance();
    // The form's caption is the proposed title, and inputText edits it in place. Leaving any of
    // the three questions below returns before anything is written.
    QString title = Caption();
    QString caption = msgPadrao.Msg(QStringLiteral("NovoCaption"));
    QString prompt = msgPadrao.Msg(QStringLiteral("NovoPrompt"));
    if (caption.isEmpty()) caption = QStringLiteral("Título do relatório");
    if (prompt.isEmpty()) prompt = QStringLiteral("Informe o título do relatório:");
    if (!fw.inputText(caption, prompt, title)) return;
    // PDF for the laid-out report, CSV for the rows (spreadsheets).
    const int format = fw.askCaptioned(
        MsgKind::Confirmation, QStringLiteral("Salvar o relatório no formato:"),
        {QStringLiteral("PDF"), QStringLiteral("CSV")}, QStringLiteral("Salvar Como"));
    // The first button is PDF and the second CSV, in the order of the list above; any other
    // answer, such as a dismissed question, ends the command.
    if (format != mrButton1 && format != mrButton2) return;
    const bool csv = format == mrButton2;
    // The home directory is the starting point, and the chosen directory comes back in the same
    // variable.
    QString dir = QDir::homePath();
    if (!fw.chooseDirectory(dir, QStringLiteral("Salvar Como"), true, HelpContext)) return;
    // Code "ABC" saved as CSV becomes ABC.csv in the chosen directory.
    runReport(csv ? ReportRunner::Mode::Csv : ReportRunner::Mode::Pdf, title,
              QDir(dir).filePath(lblCodRel->text().trimmed() +
                                 (csv ? QStringLiteral(".csv") : QStringLiteral(".pdf"))));
}

}  // namespace af
