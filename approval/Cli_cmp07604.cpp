/*
 * Asks for the justification of a rejected item in a small memo dialog and hands the text to the
 * approval screen. FormCreate fills the memo from the approval screen's current item, limitMemo
 * then holds every edit to the maximum length, and sbtConfirmaClick stores the result in that
 * screen's stJustReprov. The keyboard handlers lead to the same confirm and cancel methods as the
 * buttons. The item's own dataset is only read here, so the caller must take the new text from
 * stJustReprov.
 */
#include "approval/Cli_cmp07604.h"

#include "approval/Cli_cmp07600.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/HostUnits.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

namespace Cli_cmp07604 {

namespace {

// Builds a frame with a margin-free vertical layout, so that callers can nest panels through
// layout() without gaps. A Plain shadow also drops the border; other shadows keep a panel edge.
QFrame* panel(QWidget* parent, const char* name, QFrame::Shadow shadow) {
    auto* p = new QFrame(parent);
    p->setObjectName(QLatin1String(name));
    p->setFrameShape(shadow == QFrame::Plain ? QFrame::NoFrame : QFrame::Panel);
    p->setFrameShadow(shadow);
    auto* l = new QVBoxLayout(p);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return p;
}

}  // namespace

TfrmJustReprov::TfrmJustReprov(QWidget* parent) : af::TfrmRotiGeral(parent) {
    setObjectName(QStringLiteral("frmJustReprov"));
    setCaption(QStringLiteral("Justificativa de reprovação"));
    lblCodTela->setText(QStringLiteral("CMP03109"));
    HelpFile = QStringLiteral("Cmphelp.hlp");
    HelpContext = 10403109;

    // The memo takes the place of the base dialog's data area: a lowered panel on the
    // left, the tool panel on the right from x = 392 of a 447 x 227 client area.
    grbDadosRel->hide();
    // The cast is unchecked: the base dialog's layout must be a QHBoxLayout, since the memo panel
    // is inserted at index 0, left of the tool panel.
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    panObservProd = panel(this, "panObservProd", QFrame::Sunken);
    panObserv = panel(panObservProd, "panObserv", QFrame::Plain);
    panMemo = panel(panObserv, "panMemo", QFrame::Plain);
    scbObserv = new QScrollArea(panMemo);
    scbObserv->setObjectName(QStringLiteral("scbObserv"));
    scbObserv->setFrameShape(QFrame::NoFrame);
    scbObserv->setWidgetResizable(true);
    memObserv = new QPlainTextEdit(scbObserv);
    memObserv->setObjectName(QStringLiteral("memObserv"));
    memObserv->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next control instead of entering a tab character in the justification.
    memObserv->setTabChangesFocus(true);
    scbObserv->setWidget(memObserv);
    panMemo->layout()->addWidget(scbObserv);
    panObserv->layout()->addWidget(panMemo);
    panObservProd->layout()->addWidget(panObserv);
    layout->insertWidget(0, panObservProd, 1);
    // The designed size is the least; the tool panel grows to its captions.
    panObservProd->setMinimumWidth(392);
    // 447 - 392 leaves the tool panel at least 55 pixels.
    panMenu->setMinimumWidth(447 - 392);
    setMinimumSize(447, 227);
    resize(447, 227);
    connect(memObserv, &QPlainTextEdit::textChanged, this, [this] { limitMemo(); });

    cdsObservacao.setObjectName(QStringLiteral("cdsObservacao"));
    cdsObservacao.addField(QStringLiteral("DSJUSTITMAFRPV"), af::FieldType::Text, 100);

    msgPadrao.Add(QStringLiteral("Just_reprov_NVazia"),
                  QStringLiteral("Justificativa de alteração deve ser informada.\r\n"));
}

TfrmJustReprov::~TfrmJustReprov() {
    // Clears the global pointer only if it still refers to this dialog, so destroying an older
    // instance does not lose a newer one.
    if (frmJustReprov == this) frmJustReprov = nullptr;
}

// Cuts from the end: typing in the middle of a full memo keeps the new characters and drops the
// last ones.
void TfrmJustReprov::limitMemo() {
    const QString text = memObserv->toPlainText();
    if (text.size() <= kMaxLength) return;
    // setPlainText sends the cursor back to the start, so its position is saved first, capped at
    // the limit because the text beyond it is gone.
    const int position = std::min(memObserv->textCursor().position(), int(kMaxLength));
    // Without the block, setPlainText would emit textChanged and enter this method again.
    const QSignalBlocker block(memObserv);
    memObserv->setPlainText(text.left(kMaxLength));
    QTextCursor cursor = memObserv->textCursor();
    cursor.setPosition(position);
    memObserv->setTextCursor(cursor);
}

void TfrmJustReprov::FormCreate() {
    Orvalis::SetMsgEventForm({});
    af::TfrmRotiGeral::FormCreate();
    // Closing first lets the dataset be created afresh if it is still open from an earlier run.
    if (cdsObservacao.Active()) cdsObservacao.Close();
    cdsObservacao.CreateDataSet();
    cdsObservacao.Insert();
    // The item's present rejection justification; the field keeps its first 100 characters.
    af::Field& just = cdsObservacao.FieldByName(u"DSJUSTITMAFRPV");
    const Cli_cmp07600::TfrmAprovaAF* aprova = Cli_cmp07600::frmAprovaAF;
    const af::Field* item =
        aprova && aprova->cdsItAprovaGeral.Active() && !aprova->cdsItAprovaGeral.IsEmpty()
            ? aprova->cdsItAprovaGeral.FindField(u"DSJUSTITMAFRPV")
            : nullptr;
    // Without an approval screen, an open dataset, a row or the field, the memo starts empty.
    just.setAsString(item ? item->AsString() : QString());
    memObserv->setPlainText(just.AsString());
    memObserv->moveCursor(QTextCursor::End);
}

void TfrmJustReprov::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (shift & Qt::ControlModifier)) {
        // Handled before the base class sees the key; zeroing it marks it as used.
        key = 0;
        sbtConfirmaClick();
        return;
    }
    af::TfrmRotiGeral::FormKeyDown(key, shift);
}

void TfrmJustReprov::FormKeyPress(QChar& key) {
    af::TfrmRotiGeral::FormKeyPress(key);
    // Tested after the base handler, which takes the key by reference and may have changed it.
    if (key == QChar(u'\r')) {
        key = QChar();
        sbtConfirmaClick();
    } else if (key == QChar(27)) {
        key = QChar();
        sbtCancelClick();
    }
}

void TfrmJustReprov::sbtConfirmaClick() {
    const QString text = memObserv->toPlainText();
    // Only a wholly empty memo is refused; spaces count as text. The refusal must leave the method
    // here, or the empty text would be stored below.
    if (text.isEmpty())
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("Just_reprov_NVazia")), true);
    // Stored before the base confirmation runs, so the text is already in place when that acts on
    // the dialog.
    if (Cli_cmp07600::frmAprovaAF) Cli_cmp07600::frmAprovaAF->stJustReprov = text;
    af::TfrmRotiGeral::sbtConfirmaClick();
}

void TfrmJustReprov::FormClose(CloseAction& action) {
    af::TfrmRotiGeral::FormClose(action);
}

}  // namespace Cli_cmp07604
