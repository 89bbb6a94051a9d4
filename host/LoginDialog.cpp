/*
 * Shows the log-in form and runs attempts until one succeeds or the operator leaves. The Ok button
 * leads to tryAccept(), which collects the fields, refuses empty ones itself and passes the rest
 * to the log-in function given to the constructor; loginOnServer() can serve as that function once
 * a timeout is bound to it. On failure setMessage() shows the reason and markFailed() frames and
 * focuses the field concerned, which failedField() works out when the function did not name it. On
 * success the result is stored before the dialog closes, so loginData() is meant to be read after
 * acceptance.
 */
#include "host/LoginDialog.h"

#include "platform/net/NetConnection.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace afhost {

// Measures the echo character of the widget's own style and font, since its width differs between
// them. With a default frame width of 2 the frame comes to 2 * 2 + 4 = 8 pixels, and 2 more are
// added at the end.
int passwordFieldWidth(const QLineEdit& edit, int dots) {
    const QChar dot(edit.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, &edit));
    const QMargins m = edit.textMargins();
    // The frame and the line edit's inner margin (2 pixels each side in Qt's styles).
    const int frame =
        2 * edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &edit) + 4;
    return edit.fontMetrics().horizontalAdvance(QString(dots, dot)) + m.left() + m.right() + frame +
           2;
}

// The tests run from the surest sign to the weakest: no answer at all, then the field named by the
// reply, then the wording of its message. The last step depends on the exact Portuguese texts, so
// a changed wording falls through to None.
LoginField failedField(bool reached, const QString& field, const QString& message) {
    if (!reached) return LoginField::Server;
    const QString f = field.trimmed().toLower();
    if (f == u"filial") return LoginField::Branch;
    if (f == u"operador") return LoginField::Operator;
    if (f == u"senha") return LoginField::Password;
    // Tested before the operator text, because a message about an operator who may not work "na
    // filial" is about the branch, whatever it starts with.
    if (message.startsWith(QStringLiteral("Filial ")) ||
        message.contains(QStringLiteral("na filial")))
        return LoginField::Branch;
    if (message.startsWith(QStringLiteral("Operador ou senha"))) return LoginField::Password;
    return LoginField::None;
}

// On failure `out` is left untouched, and message and field may each be null. On success the
// operator, branch and server address come from the attempt; only the names and the token come
// from the reply.
bool loginOnServer(const LoginAttempt& a, af::LoginData& out, QString* message, int timeoutMs,
                   LoginField* field) {
    const af::LoginResult r =
        af::loginToServer(a.host, a.port, a.operador, a.senha, a.filial, timeoutMs);
    if (!r.ok) {
        if (message) *message = r.message;
        if (field) *field = failedField(r.reached, r.field, r.message);
        return false;
    }
    out.operador = a.operador;
    out.filiProc = a.filial;
    out.nomeOperador = r.nomeOperador;
    out.nomeFiliProc = r.nomeFilial;
    out.webUrl = a.host;
    out.webPort = a.port;
    out.token = r.token;
    return true;
}

LoginDialog::LoginDialog(LoginFunction tryLogin, const LoginAttempt& preset, QWidget* parent)
    : QDialog(parent),
      tryLogin_(std::move(tryLogin)),
      host_(new QLineEdit(preset.host, this)),
      port_(new QSpinBox(this)),
      operador_(new QLineEdit(preset.operador, this)),
      senha_(new QLineEdit(this)),
      filial_(new QLineEdit(preset.filial, this)),
      message_(new QLabel(this)) {
    setObjectName(QStringLiteral("loginDialog"));
    setWindowTitle(QStringLiteral("Entrada no sistema"));
    host_->setObjectName(QStringLiteral("edtServidor"));
    port_->setObjectName(QStringLiteral("edtPorta"));
    // The range has to come before the value: a new spin box only goes up to 99 and would cut 8080
    // down to that.
    port_->setRange(1, 65535);
    port_->setValue(preset.port > 0 ? preset.port : 8080);
    operador_->setObjectName(QStringLiteral("edtOperador"));
    senha_->setObjectName(QStringLiteral("edtSenha"));
    senha_->setEchoMode(QLineEdit::Password);
    filial_->setObjectName(QStringLiteral("edtFilial"));
    // A branch code is four digits; a password typed here by a slip of Tab would otherwise show
    // in clear, and again in the server's "Filial … não cadastrada.".
    filial_->setMaxLength(4);
    // The pattern also accepts fewer than four digits, so an empty branch is still possible and
    // tryAccept() has to test for it.
    filial_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), filial_));
    message_->setObjectName(QStringLiteral("lblMensagem"));
    message_->setWordWrap(true);
    message_->setStyleSheet(QStringLiteral("color: #b00000"));
    message_->hide();
    // The field a failure names gets a red frame.
    setStyleSheet(
        QStringLiteral("QLineEdit[falhou=\"true\"], QSpinBox[falhou=\"true\"] "
                       "{ border: 2px solid #b00000; }"));
    // Dots of the password whole: a field as high as the font's line and wide enough for
    // kPasswordRoom of them, so a usual password never scrolls half a dot out of sight.
    senha_->setMinimumHeight(senha_->fontMetrics().height() + 8);
    // Measured after the echo mode and style sheet are set, so that the width fits the field as it
    // will be drawn.
    senha_->setMinimumWidth(passwordFieldWidth(*senha_, kPasswordRoom));
    host_->setMinimumWidth(senha_->minimumWidth());

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Servidor:"), host_);
    form->addRow(QStringLiteral("Porta:"), port_);
    form->addRow(QStringLiteral("Operador:"), operador_);
    form->addRow(QStringLiteral("Senha:"), senha_);
    form->addRow(QStringLiteral("Filial de processamento:"), filial_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Entrar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Sair"));
    // Goes to tryAccept() and not straight to accept(), so that the dialog closes with success
    // only after the log-in function has agreed.
    connect(buttons, &QDialogButtonBox::accepted, this, &LoginDialog::tryAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(message_);
    layout->addWidget(buttons);
    (operador_->text().isEmpty() ? operador_ : senha_)->setFocus();
}

// An empty text hides the label, so that it takes no room in the layout.
void LoginDialog::setMessage(const QString& message) {
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
}

QString LoginDialog::message() const {
    return message_->text();
}

// Needs a callable tryLogin_, since calling an empty std::function throws.
void LoginDialog::tryAccept() {
    LoginAttempt a;
    a.host = host_->text().trimmed();
    a.port = port_->value();
    a.operador = operador_->text().trimmed();
    // Taken as typed, because blanks at the ends may belong to the password; the other texts are
    // trimmed.
    a.senha = senha_->text();
    a.filial = filial_->text().trimmed();
    // The order decides which field gets marked: with the password and the branch both empty, the
    // password is. The server is not in the list, so an empty host goes on to the attempt.
    const std::pair<QLineEdit*, LoginField> required[] = {{operador_, LoginField::Operator},
                                                          {senha_, LoginField::Password},
                                                          {filial_, LoginField::Branch}};
    for (auto [edit, field] : required)
        if (edit->text().trimmed().isEmpty()) {
            setMessage(QStringLiteral("Informe o operador, a senha e a filial de processamento."));
            markFailed(field);
            a.senha.fill(QChar(u'\0'));
            return;
        }
    QString why;
    af::LoginData data;
    LoginField field = LoginField::None;
    const bool ok = tryLogin_(a, data, &why, &field);
    a.senha.fill(QChar(u'\0'));
    if (!ok) {
        // The function may report a failure without naming a field. `reached` is passed as true
        // because false would blame the server whatever the text says.
        if (field == LoginField::None) field = failedField(true, {}, why);
        setMessage(why);
        markFailed(field);
        return;
    }
    senha_->clear();
    failed_ = LoginField::None;
    // Must be stored before accept(), which ends a running exec() and lets the caller read
    // loginData().
    result_ = data;
    accept();
}

void LoginDialog::markFailed(LoginField field) {
    failed_ = field;
    // Old marks are cleared first, so that only the latest failure is framed.
    for (QWidget* w : {static_cast<QWidget*>(host_), static_cast<QWidget*>(port_),
                       static_cast<QWidget*>(operador_), static_cast<QWidget*>(senha_),
                       static_cast<QWidget*>(filial_)})
        w->setProperty("falhou", false);
    // Also the place for None: the focus goes to the password, but without a frame.
    QWidget* at = senha_;
    switch (field) {
        case LoginField::Server:
            at = host_;
            break;
        case LoginField::Operator:
            at = operador_;
            break;
        case LoginField::Branch:
            at = filial_;
            break;
        case LoginField::Password:
        case LoginField::None:
            break;
    }
    // Only a refused password is typed again; anything else keeps it.
    if (field == LoginField::Password) senha_->clear();
    if (field != LoginField::None) {
        at->setProperty("falhou", true);
        if (field == LoginField::Server) port_->setProperty("falhou", true);
    }
    // Qt does not apply a style sheet's property selectors again when a dynamic property changes,
    // so each child is polished anew; without this the frames would neither appear nor vanish.
    for (QWidget* w : findChildren<QWidget*>()) {
        w->style()->unpolish(w);
        w->style()->polish(w);
    }
    at->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(at)) e->selectAll();
}

// Unlike in tryAccept(), the texts are not trimmed here, and senha stays empty.
LoginAttempt LoginDialog::fields() const {
    LoginAttempt a;
    a.host = host_->text();
    a.port = port_->value();
    a.operador = operador_->text();
    a.filial = filial_->text();
    return a;
}

}  // namespace afhost
