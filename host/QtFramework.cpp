/*
 * Provides dialogs, busy and status display, mail, FTP, reports and settings on top of Qt widgets.
 * Modal windows share one path: prepareModal() places the window and records its opener and chosen
 * focus, modalShown() centres it again and sets the focus, modalClosed() writes the closing trace,
 * and modalEnded() reactivates the window beneath. With unattended_ set, messages go to stderr,
 * and questions take a scripted answer or a fallback that commits to nothing. With a trace
 * directory set, the same steps add lines to dialogs.txt and save pictures of the screen.
 */
#include "host/QtFramework.h"

#include "host/BusyWindow.h"
#include "host/CurlFtpClient.h"
#include "host/DialogPlacement.h"
#include "host/MailHandover.h"
#include "host/ReportRunner.h"
#include "platform/framework/Screens.h"
#include "platform/net/NetConnection.h"
#include "platform/net/ServerResult.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>

namespace afhost {

namespace {

// The switch has no default, so a compiler can warn about a kind added later; a value outside the
// enum ends at NoIcon.
QMessageBox::Icon iconOf(af::MsgKind kind) {
    switch (kind) {
        case af::MsgKind::Error:
            return QMessageBox::Critical;
        case af::MsgKind::Warning:
            return QMessageBox::Warning;
        case af::MsgKind::Information:
            return QMessageBox::Information;
        case af::MsgKind::Confirmation:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QString captionOf(af::MsgKind kind, const QString& caption) {
    if (!caption.isEmpty()) return caption;
    switch (kind) {
        case af::MsgKind::Error:
            return QStringLiteral("Erro");
        case af::MsgKind::Warning:
            return QStringLiteral("Atenção");
        case af::MsgKind::Information:
            return QStringLiteral("Informação");
        case af::MsgKind::Confirmation:
            return QStringLiteral("Confirmação");
    }
    return {};
}

// Overwrites a text that held a password before it is released.
void wipe(QString& s) {
    // fill() overwrites the characters in place while this is the sole QString holding them; a
    // shared buffer would be detached first and the copy overwritten instead.
    s.fill(QChar(u'\0'));
    s.clear();
}

}  // namespace

QtFramework::QtFramework(HostSettings settings)
    : settings_(std::move(settings)),
      reports_(std::make_unique<ReportRunner>([this] { return dialogParent(); })) {
    // Read from the member, because the parameter has been moved from by now.
    login_.webUrl = settings_.serverHost();
    login_.webPort = settings_.serverPort();
    login_.moduFili = settings_.flag(QStringLiteral("module/ModuFili"));
    login_.moduloAtiv = settings_.integer(QStringLiteral("module/ModuloAtiv"));
}

// Override cursors are stacked in QApplication, so those pushed here and not popped would outlast
// this object and leave the wait cursor showing.
QtFramework::~QtFramework() {
    while (cursorDepth_ > 0) popWaitCursor();
}

void QtFramework::setMainWindow(QWidget* window, QMdiArea* mdi) {
    mainWindow_ = window;
    mdi_ = mdi;
}

// The active modal window comes first: a message raised from inside a dialog belongs to that
// dialog, not to the main window it blocks.
QWidget* QtFramework::dialogParent() const {
    if (QWidget* active = QApplication::activeModalWidget()) return active;
    return mainWindow_.data();
}

BusyWindow& QtFramework::busyWindow() {
    // Created at first use, with the main window of that moment as its parent; later calls reuse
    // the same indicator.
    if (!busy_) busy_ = std::make_unique<BusyWindow>(mainWindow_.data());
    return *busy_;
}

namespace {

// Lets the window system map and paint `w` before it is looked at; stops early when `w`
// closes or goes away meanwhile (the events processed here may do that).
void settle(QWidget& w) {
    const QPointer<QWidget> guard(&w);
    // A window that is visible but has no handle yet, or is not exposed, is still being waited
    // for; a hidden or deleted one ends the wait.
    const auto waiting = [&] {
        return guard && guard->isVisible() &&
               !(guard->windowHandle() && guard->windowHandle()->isExposed());
    };
    // Bounded for a window that does not get exposed: 100 rounds of up to 20 ms of events plus 10
    // ms of sleep make about 3 seconds.
    for (int i = 0; i < 100 && waiting(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    // Being exposed allows painting but does not mean it has happened; these rounds let queued
    // layout and paint events run.
    for (int i = 0; i < 5 && guard && guard->isVisible(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A message box sizes itself as it is shown: `placed` runs then, before the window system
// maps it, so that it first appears where it stays.
class PlacedBox : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;
    std::function<void()> placed;

  protected:
    // The base class settles the box's size, which the callback needs for centring, so it goes
    // first.
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (placed) placed();
    }
};

QString traceName(const QWidget& form) {
    const QString code = screenCodeOf(form);
    return code.isEmpty() ? form.objectName() : code;
}

}  // namespace

void QtFramework::placeBox(QWidget& box) {
    // A message box settles its size when shown: placed before, and again once it is up.
    // Its name lets tests find it in the trace.
    prepareModal(box);
    box.setObjectName(QStringLiteral("msgBox"));
    // The opener is read when the box is shown, from the property prepareModal() has just stored.
    // Another kind of widget skips this step and is centred by modalShown().
    if (auto* placed = dynamic_cast<PlacedBox*>(&box))
        placed->placed = [placed] {
            placeDialog(*placed,
                        qobject_cast<QWidget*>(placed->property("afOpener").value<QObject*>()));
        };
    QPointer<QWidget> guard(&box);
    // exec() blocks, so this is queued beforehand and fires inside the box's own event loop. With
    // the box as context object, the call lapses if the box is destroyed first.
    QTimer::singleShot(0, &box, [this, guard] {
        if (guard) modalShown(*guard);
    });
}

void QtFramework::modalEnded() {
    // Typing goes back to the window that opened the modal one (without a window manager
    // nobody else would give it the keyboard again).
    if (QApplication::activeModalWidget()) {
        QApplication::activeModalWidget()->activateWindow();
        return;
    }
    if (mainWindow_ && mainWindow_->isVisible()) mainWindow_->activateWindow();
}

void QtFramework::showMessage(af::MsgKind kind, const QString& text, const QString& caption) {
    if (unattended_) {
        std::fprintf(stderr, "af-host: %s: %s\n",
                     captionOf(kind, caption).toLocal8Bit().constData(),
                     text.toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    PlacedBox box(iconOf(kind), captionOf(kind, caption), text, QMessageBox::Ok, dialogParent());
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    placeBox(box);
    box.exec();
    modalClosed(box);
    modalEnded();
}

// Anything but an explicit yes counts as no, including Escape and an unattended run without a
// scripted answer.
bool QtFramework::askYesNo(const QString& text, const QString& caption) {
    return ask(af::MsgKind::Confirmation, text, af::mbYes | af::mbNo, caption) == af::mrYes;
}

int QtFramework::scriptedAnswer(const QString& text, int buttons) const {
    // The captions the dialog below shows, in the order of the results they give.
    static const std::pair<int, const char16_t*> offered[] = {
        {af::mbYes, u"Sim"},         {af::mbNo, u"Não"},       {af::mbOK, u"OK"},
        {af::mbCancel, u"Cancelar"}, {af::mbAbort, u"Anular"}, {af::mbRetry, u"Repetir"},
        {af::mbIgnore, u"Ignorar"}};
    // Runs parallel to the table above: an index into one must mean the same button in the other,
    // so both change together.
    static const int results[] = {af::mrYes,   af::mrNo,    af::mrOk,    af::mrCancel,
                                  af::mrAbort, af::mrRetry, af::mrIgnore};
    // Buttons not offered keep their place as empty captions, so the positions still match. For
    // yes and cancel the list is "Sim", "", "", "Cancelar", "", "", "", and answer 3 gives
    // mrCancel.
    QStringList captions;
    for (const auto& [bit, label] : offered)
        captions << ((buttons & bit) ? QString::fromUtf16(label) : QString());
    const int i = script_.answerFor(text, captions);
    // A negative index or one that hits an empty place counts as no answer.
    return i >= 0 && !captions.at(i).isEmpty() ? results[i] : af::mrNone;
}

int QtFramework::ask(af::MsgKind kind, const QString& text, int buttons, const QString& caption) {
    if (unattended_) {
        // The question is logged before the script is asked, so the output shows it whether or not
        // an answer is found.
        showMessage(kind, text, caption);
        if (const int r = scriptedAnswer(text, buttons); r != af::mrNone) return r;
        return (buttons & af::mbCancel) ? af::mrCancel
               : (buttons & af::mbNo)   ? af::mrNo
                                        : af::mrNone;
    }
    struct Spec {
        int bit;
        QMessageBox::StandardButton sb;
        const char16_t* label;
        int result;
    };
    // Used twice: to add the offered buttons in this order, and after closing to turn the clicked
    // one into its result.
    static const Spec specs[] = {
        {af::mbYes, QMessageBox::Yes, u"Sim", af::mrYes},
        {af::mbNo, QMessageBox::No, u"Não", af::mrNo},
        {af::mbOK, QMessageBox::Ok, u"OK", af::mrOk},
        {af::mbCancel, QMessageBox::Cancel, u"Cancelar", af::mrCancel},
        {af::mbAbort, QMessageBox::Abort, u"Anular", af::mrAbort},
        {af::mbRetry, QMessageBox::Retry, u"Repetir", af::mrRetry},
        {af::mbIgnore, QMessageBox::Ignore, u"Ignorar", af::mrIgnore},
    };
    PlacedBox box(iconOf(kind), captionOf(kind, caption), text, QMessageBox::NoButton,
                  dialogParent());
    for (const Spec& s : specs)
        if (buttons & s.bit) box.addButton(s.sb)->setText(QString::fromUtf16(s.label));
    // A mask without a known bit would leave the box with no button. The OK added here answers
    // mrOk, since the look-up below does not consult the mask.
    if (box.buttons().isEmpty()) box.addButton(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    placeBox(box);
    box.exec();
    modalClosed(box);
    modalEnded();
    // Without a clicked button this is NoButton, which matches no row of the table, so the
    // fallbacks after the loop decide.
    const auto chosen = box.standardButton(box.clickedButton());
    for (const Spec& s : specs)
        if (s.sb == chosen) return s.result;
    // Closed by Escape or the title bar: the least committing answer offered.
    if (buttons & af::mbCancel) return af::mrCancel;
    if (buttons & af::mbNo) return af::mrNo;
    return af::mrNone;
}

// The result is mrButton1 plus the position of the caption, so the third caption gives mrButton1 +
// 2. Scripted and clicked answers are counted the same way.
int QtFramework::askCaptioned(af::MsgKind kind, const QString& text,
                              const QStringList& buttonCaptions, const QString& caption) {
    if (unattended_) {
        showMessage(kind, text, caption);
        const int i = script_.answerFor(text, buttonCaptions);
        return i >= 0 ? af::mrButton1 + i : af::mrCancel;
    }
    PlacedBox box(iconOf(kind), captionOf(kind, caption), text, QMessageBox::NoButton,
                  dialogParent());
    QList<QAbstractButton*> added;
    for (const QString& c : buttonCaptions) added << box.addButton(c, QMessageBox::ActionRole);
    // An empty list still gets a button to close the box with; it answers mrButton1.
    if (added.isEmpty()) added << box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(qobject_cast<QPushButton*>(added.first()));
    // Escape and the title bar's close answer mrCancel, not one of the captioned buttons.
    QAbstractButton* escape = box.addButton(QMessageBox::Cancel);
    // Hidden explicitly before the box is shown, so showing the box does not bring it up; it still
    // serves as the escape button.
    escape->hide();
    box.setEscapeButton(escape);
    placeBox(box);
    box.exec();
    modalClosed(box);
    modalEnded();
    // The hidden cancel button is not in the list, so it gives -1 and with it mrCancel.
    const qsizetype i = added.indexOf(box.clickedButton());
    return i >= 0 ? af::mrButton1 + int(i) : af::mrCancel;
}

bool QtFramework::inputText(const QString& caption, const QString& prompt, QString& value) {
    if (unattended_) return false;
    QInputDialog dlg(dialogParent());
    dlg.setObjectName(QStringLiteral("inputTextDialog"));
    dlg.setWindowTitle(caption);
    dlg.setLabelText(prompt);
    dlg.setTextValue(value);
    dlg.setOkButtonText(QStringLiteral("OK"));
    dlg.setCancelButtonText(QStringLiteral("Cancelar"));
    prepareModal(dlg);
    QTimer::singleShot(0, &dlg, [this, &dlg] { modalShown(dlg); });
    const bool ok = dlg.exec() == QDialog::Accepted;
    modalClosed(dlg);
    modalEnded();
    // The caller's text changes on OK alone; on cancel it keeps what it held.
    if (ok) value = dlg.textValue();
    return ok;
}

// A missing or refused reply gives false with the reason in `message`. A proper reply empties
// `message` and returns the server's verdict, so confirmPassword() reads false with an empty
// message as a wrong password.
bool QtFramework::checkPasswordOnServer(const QString& user, const QString& password,
                                        QString* message) {
    // A connection of its own for this one call, set up from the host, port and token that login_
    // holds now.
    af::TNetConnection conn;
    conn.setServerName(QStringLiteral("CMP07600.rdmAprova"));
    conn.setHost(login_.webUrl);
    conn.setPort(login_.webPort);
    conn.setToken(login_.token);
    const QVariant r = conn.AppServer().call(QStringLiteral("ConfereSenha"), {user, password});
    const af::ServerResult* res = af::serverResultOf(r);
    if (!res || !res->ok) {
        if (message)
            *message = res ? res->message : QStringLiteral("Resposta inválida do servidor.");
        return false;
    }
    if (message) message->clear();
    return res->payload.toBool();
}

bool QtFramework::confirmPassword(const QString& user, const QString& caption,
                                  const QString& prompt) {
    if (unattended_) return false;
    QDialog dlg(dialogParent());
    dlg.setObjectName(QStringLiteral("confirmPasswordDialog"));
    dlg.setWindowTitle(caption);
    auto* label = new QLabel(prompt, &dlg);
    auto* edit = new QLineEdit(&dlg);
    edit->setObjectName(QStringLiteral("edtSenha"));
    edit->setEchoMode(QLineEdit::Password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);

    // One dialog serves all rounds. A wrong password asks again; the loop ends on a match, on
    // cancel, or when the check comes back with an error message.
    for (;;) {
        edit->clear();
        edit->setFocus();
        prepareModal(dlg);
        QTimer::singleShot(0, &dlg, [this, &dlg] { modalShown(dlg); });
        const int answer = dlg.exec();
        modalClosed(dlg);
        modalEnded();
        if (answer != QDialog::Accepted) return false;
        QString password = edit->text();
        edit->clear();
        QString message;
        const bool confirmed = checkPasswordOnServer(user, password, &message);
        // Done before the result is looked at, so success, failure and another round all pass
        // through it.
        wipe(password);
        if (confirmed) return true;
        if (!message.isEmpty()) {
            // The server could not answer: asking again would not help.
            showMessage(af::MsgKind::Error, message);
            return false;
        }
        showMessage(af::MsgKind::Error, QStringLiteral("Senha não confere."), caption);
    }
}

// `dir` is both the folder the dialog starts in and the result; it stays unchanged when nothing is
// chosen.
bool QtFramework::chooseDirectory(QString& dir, const QString& caption, bool allowCreate,
                                  int helpContext) {
    Q_UNUSED(helpContext);
    if (unattended_) return false;
    QFileDialog::Options options = QFileDialog::ShowDirsOnly;
    // ReadOnly is how Qt's own dialog turns off the creation of folders.
    if (!allowCreate) options |= QFileDialog::ReadOnly;
    const QString chosen = QFileDialog::getExistingDirectory(dialogParent(), caption, dir, options);
    if (chosen.isEmpty()) return false;
    dir = chosen;
    return true;
}

void QtFramework::showBusy(QWidget* owner, int kind, const QString& text) {
    Q_UNUSED(owner);  // one indicator for the whole host, centred on the main window
    busyWindow().activate(kind, text);
}

void QtFramework::hideBusy() {
    // Hiding does not create the indicator when nothing has been shown yet.
    if (busy_) busy_->deactivate();
}

void QtFramework::showStatus(const QString& text) {
    // In an unattended run stderr gets the text in addition to the display below, not instead of
    // it.
    if (unattended_) std::fprintf(stderr, "af-host: %s\n", text.toLocal8Bit().constData());
    // The main window's note (beside its session part); its bar's message without one.
    if (statusSink_)
        statusSink_(text);
    else if (auto* w = qobject_cast<QMainWindow*>(mainWindow_.data()))
        w->statusBar()->showMessage(text, 10000);
}

void QtFramework::pushWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++cursorDepth_;
}

void QtFramework::popWaitCursor() {
    // A pop without a matching push is ignored; otherwise it would take away an override cursor
    // set by other code.
    if (cursorDepth_ == 0) return;
    --cursorDepth_;
    QApplication::restoreOverrideCursor();
}

// Meant to be called once: the connection lasts as long as the application and keeps its own copy
// of `dir`, so a second call would add a second recorder beside the first.
void QtFramework::setTraceDir(const QString& dir) {
    traceDir_ = dir;
    // Where typing goes, each time it moves: "focus\t<window>\t<control>".
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [dir](QWidget*, QWidget* now) {
        if (!now) return;
        QFile f(QDir(dir).filePath(QStringLiteral("dialogs.txt")));
        if (!f.open(QIODevice::Append | QIODevice::Text)) return;
        QWidget* window = now->window();
        const QString code = screenCodeOf(*window);
        QTextStream(&f) << "focus\t" << (code.isEmpty() ? window->objectName() : code) << '\t'
                        << now->objectName() << '\n';
    });
}

// The file is opened and closed for each line, so the line has been written out on return and the
// other writers of dialogs.txt can append in turn.
void QtFramework::traceLine(const QString& line) {
    if (traceDir_.isEmpty()) return;
    QFile f(QDir(traceDir_).filePath(QStringLiteral("dialogs.txt")));
    if (f.open(QIODevice::Append | QIODevice::Text)) QTextStream(&f) << line << '\n';
}

void QtFramework::traceGrid(af::TDBGrid& grid) {
    // A view has a selection model once a model is set, so a grid without one is left untraced;
    // call this after the grid has its data.
    if (traceDir_.isEmpty() || !grid.selectionModel()) return;
    const QString dir = traceDir_;
    QObject::connect(grid.selectionModel(), &QItemSelectionModel::currentChanged, &grid,
                     [dir, g = &grid](const QModelIndex& now) {
                         if (!now.isValid()) return;
                         QFile f(QDir(dir).filePath(QStringLiteral("dialogs.txt")));
                         if (!f.open(QIODevice::Append | QIODevice::Text)) return;
                         const QRect cell = g->visualRect(now);
                         const QPoint at = g->viewport()->mapToGlobal(cell.topLeft());
                         const QPoint rowAt = g->viewport()->mapToGlobal(QPoint(0, cell.top()));
                         const QString field = now.column() < g->ColumnCount()
                                                   ? g->Columns(now.column()).FieldName
                                                   : QString();
                         // After the grid, row and field come two rectangles as left, top, width
                         // and height, with the positions in screen coordinates: first the cell,
                         // then its row across the viewport. Both have the same height.
                         QTextStream(&f)
                             << "cell\t" << g->objectName() << '\t' << now.row() << '\t' << field
                             << '\t' << at.x() << '\t' << at.y() << '\t' << cell.width() << '\t'
                             << cell.height() << '\t' << rowAt.x() << '\t' << rowAt.y() << '\t'
                             << g->viewport()->width() << '\t' << cell.height() << '\n';
                     });
}

void QtFramework::prepareModal(QWidget& form) {
    QWidget* over = dialogParent();
    // A form that is itself the active modal window cannot be its own opener; the main window
    // takes that part.
    if (over == &form) over = mainWindow_.data();
    // A widget with a parent would otherwise appear embedded in it rather than as a window of its
    // own.
    if (!form.isWindow()) form.setWindowFlag(Qt::Window, true);
    // A dialog of its opener: the window manager keeps it above and centres it there too.
    if (over && !form.parentWidget()) {
        // Asks for a native window before showing, since without a handle there is nothing to tie
        // to the opener.
        form.setAttribute(Qt::WA_NativeWindow);
        if (QWindow* w = form.windowHandle())
            if (QWindow* owner = over->window()->windowHandle()) w->setTransientParent(owner);
    }
    placeDialog(form, over);
    // Stored on the form because modalShown() runs when the form itself is the active modal
    // window, and dialogParent() would then return the form.
    form.setProperty("afOpener", QVariant::fromValue<QObject*>(over));
    // A control the dialog focused itself before showing is its choice; showing would
    // otherwise leave Qt's first control in the focus.
    QWidget* chosen = form.focusWidget() != &form ? form.focusWidget() : nullptr;
    form.setProperty("afChosenFocus", QVariant::fromValue<QObject*>(chosen));
}

void QtFramework::modalShown(QWidget& form) {
    QPointer<QWidget> guard(&form);
    const QPointer<QWidget> opener =
        qobject_cast<QWidget*>(form.property("afOpener").value<QObject*>());
    // Once mapped its size is final (a message box sets its own when shown): centre again.
    settle(form);
    // settle() runs event handlers that may close or delete the form, so the guard is asked again
    // after it, here and below.
    if (!guard || !guard->isVisible()) return;
    const QPoint before = form.pos();
    placeDialog(form, opener.data());
    // Moved: let what lay under it repaint before anyone looks (the trace's picture).
    if (form.pos() != before && !traceDir_.isEmpty()) {
        traceLine(QStringLiteral("moved\t%1\t%2\t%3\t%4\t%5")
                      .arg(traceName(form))
                      .arg(before.x())
                      .arg(before.y())
                      .arg(form.x())
                      .arg(form.y()));
        settle(form);
    }
    if (!guard || !guard->isVisible()) return;
    const QPointer<QWidget> chosen =
        qobject_cast<QWidget*>(form.property("afChosenFocus").value<QObject*>());
    // The focus is set in any run; what follows it serves the trace.
    QWidget* focused = focusFirstInput(form, chosen.data());
    if (traceDir_.isEmpty()) return;
    QFile f(QDir(traceDir_).filePath(QStringLiteral("dialogs.txt")));
    if (!f.open(QIODevice::Append | QIODevice::Text)) return;
    QTextStream out(&f);
    const QString name = traceName(form);
    // Pictures are numbered in the order of showing, padded to two digits: the third window,
    // traced as msgBox, becomes 03-msgBox.png.
    const QString shot =
        QStringLiteral("%1-%2.png").arg(++traced_, 2, 10, QLatin1Char('0')).arg(name);
    QWidget* main = mainWindow_.data();
    const QWidget* has = QApplication::focusWidget();
    out << "show\t" << name << '\t' << rectText(form) << '\t'
        << (main && main->isVisible() ? rectText(*main) : QStringLiteral("-\t-\t-\t-")) << '\t'
        << (has ? has->objectName() : QStringLiteral("-")) << '\t' << shot << '\n';
    (void)focused;
    // A record is one line, so line breaks in the text become blanks.
    if (const auto* box = qobject_cast<const QMessageBox*>(&form))
        out << "text\t" << name << '\t' << QString(box->text()).replace(u'\n', u' ') << '\n';
    for (const QString& c : clippedCaptions(form)) out << "clipped\t" << name << '\t' << c << '\n';
    // Written out before the picture is taken, so the record that names a picture is in the file
    // before the picture is.
    out.flush();
    // Window 0 means the whole screen, so the picture also shows where the form lies among the
    // other windows.
    if (QScreen* screen = form.screen())
        screen->grabWindow(0).save(QDir(traceDir_).filePath(shot), "PNG");
}

void QtFramework::modalClosed(QWidget& form) {
    if (traceDir_.isEmpty()) return;
    QFile f(QDir(traceDir_).filePath(QStringLiteral("dialogs.txt")));
    if (!f.open(QIODevice::Append | QIODevice::Text)) return;
    QTextStream out(&f);
    // Asks the form for its own last focus, because the application's focus may have moved on by
    // the time it closes.
    const QWidget* has = form.focusWidget();
    out << "close\t" << traceName(form) << '\t' << (has ? has->objectName() : QStringLiteral("-"));
    // Memos only: what was typed there (never a line edit, which may hold a password).
    for (const QPlainTextEdit* m : form.findChildren<QPlainTextEdit*>())
        out << '\t' << m->objectName() << '=' << QString(m->toPlainText()).replace(u'\n', u' ');
    out << '\n';
}

int QtFramework::showModal(QWidget& form) {
    // A screen the script covers is prepared as for an operator, but the script works it and
    // supplies the result.
    if (unattended_ && script_.answers(screenCodeOf(form))) {
        prepareModal(form);
        QString error;
        const int r = script_.run(form, &error);
        if (!error.isEmpty()) {
            // A script error is counted and logged, and the result of the run is still returned to
            // the caller.
            ++scriptFailures_;
            std::fprintf(stderr, "af-host: %s\n", error.toLocal8Bit().constData());
            std::fflush(stderr);
        }
        return r;
    }
    // No script for this screen: the caller gets the same answer as from an operator who cancels.
    if (unattended_) {
        std::fprintf(stderr, "af-host: janela \"%s\" não aberta: execução sem operador.\n",
                     form.windowTitle().toLocal8Bit().constData());
        std::fflush(stderr);
        return af::mrCancel;
    }
    prepareModal(form);
    if (auto* dlg = qobject_cast<QDialog*>(&form)) {
        QPointer<QDialog> guard(dlg);
        QTimer::singleShot(0, dlg, [this, guard] {
            if (guard) modalShown(*guard);
        });
        // Single-shot because the same dialog may be shown again; a connection left from the first
        // showing would write the closing line twice.
        QObject::connect(
            dlg, &QDialog::finished, dlg, [this, dlg] { modalClosed(*dlg); },
            Qt::SingleShotConnection);
        const int r = dlg->exec();
        modalEnded();
        return r;
    }
    // A screen that is not a QDialog: modal window plus a local loop until it is hidden.
    // Its result is taken when it closes, since a screen released on close is gone after.
    QPointer<QWidget> guard(&form);
    int result = af::mrNone;
    bool closed = false;
    QMetaObject::Connection onClosed;
    if (auto* tf = qobject_cast<af::TForm*>(&form))
        onClosed = QObject::connect(tf, &af::TForm::closed, tf, [&, tf](int r) {
            modalClosed(*tf);
            result = r;
            closed = true;
        });
    // Set before show(), since changing the modality of a visible window has no effect until it is
    // hidden and shown again.
    form.setWindowModality(Qt::ApplicationModal);
    form.show();
    // Called directly, as show() does not block. It processes events, so the form may already be
    // closed here, and the loop below then does not start.
    modalShown(form);
    QEventLoop loop;
    // Ends when the form is hidden, deleted or reports its closing. Waiting for events lets the
    // thread sleep between them instead of spinning.
    while (guard && guard->isVisible() && !closed)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    // The handler refers to `result` and `closed` in this stack frame, so it must be gone before
    // they are; a form that outlives the call could still emit the signal.
    QObject::disconnect(onClosed);
    modalEnded();
    if (!guard) return result;
    // Taken back so that the same screen can later be shown without blocking the others.
    guard->setWindowModality(Qt::NonModal);
    if (closed) return result;
    // Hidden without a closing signal: the form's own property gives the result, or mrNone when it
    // has no such property.
    const QVariant r = guard->property("ModalResult");
    return r.isValid() ? r.toInt() : af::mrNone;
}

int QtFramework::sendMail(const af::MailMessage& message) {
    // Qualified, because inside the class the plain name finds this method and not the free
    // function.
    return afhost::sendMail(
        message, setting(QStringLiteral("mail/program"), QStringLiteral("xdg-email")).toString());
}

// The settings are read at each creation, so a client keeps the options of that moment and a later
// change reaches the next one.
std::unique_ptr<af::FtpClient> QtFramework::createFtpClient() {
    CurlFtpClient::Options o;
    o.tls = setting(QStringLiteral("ftp/tls"), false).toBool();
    o.caFile = setting(QStringLiteral("ftp/caFile")).toString();
    return std::make_unique<CurlFtpClient>(o);
}

// The framework keeps ownership; the reference is good for as long as the framework lives.
af::ReportRunner& QtFramework::reportRunner() {
    return *reports_;
}

// Opens no viewer but tells the user through showMessage(), so in an unattended run the notice
// lands on stderr.
void QtFramework::showHelp(const QString& file, int context) {
    showMessage(af::MsgKind::Information,
                QStringLiteral("A ajuda \"%1\" (tópico %2) não está instalada nesta estação.")
                    .arg(file)
                    .arg(context));
}

QVariant QtFramework::setting(const QString& key, const QVariant& def) const {
    return settings_.value(key, def);
}

QDateTime QtFramework::now() const {
    return QDateTime::currentDateTime();
}

}  // namespace afhost
