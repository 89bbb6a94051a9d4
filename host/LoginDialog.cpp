#include "host/LoginDialog.h"

#include "platform/net/NetConnection.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace afhost {

bool loginOnServer(const LoginAttempt& a, af::LoginData& out, QString* message, int timeoutMs) {
    const af::LoginResult r = af::loginToServer(a.host, a.port, a.operador, a.senha, a.filial, timeoutMs);
    if (!r.ok) {
        if (message) *message = r.message;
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
    port_->setRange(1, 65535);
    port_->setValue(preset.port > 0 ? preset.port : 8080);
    operador_->setObjectName(QStringLiteral("edtOperador"));
    senha_->setObjectName(QStringLiteral("edtSenha"));
    senha_->setEchoMode(QLineEdit::Password);
    filial_->setObjectName(QStringLiteral("edtFilial"));
    message_->setObjectName(QStringLiteral("lblMensagem"));
    message_->setWordWrap(true);
    message_->setStyleSheet(QStringLiteral("color: #b00000"));
    message_->hide();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Servidor:"), host_);
    form->addRow(QStringLiteral("Porta:"), port_);
    form->addRow(QStringLiteral("Operador:"), operador_);
    form->addRow(QStringLiteral("Senha:"), senha_);
    form->addRow(QStringLiteral("Filial de processamento:"), filial_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Entrar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Sair"));
    connect(buttons, &QDialogButtonBox::accepted, this, &LoginDialog::tryAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(message_);
    layout->addWidget(buttons);
    (operador_->text().isEmpty() ? operador_ : senha_)->setFocus();
}

void LoginDialog::setMessage(const QString& message) {
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
}

QString LoginDialog::message() const { return message_->text(); }

void LoginDialog::tryAccept() {
    LoginAttempt a;
    a.host = host_->text().trimmed();
    a.port = port_->value();
    a.operador = operador_->text().trimmed();
    a.senha = senha_->text();
    a.filial = filial_->text().trimmed();
    senha_->clear();
    if (a.operador.isEmpty() || a.senha.isEmpty() || a.filial.isEmpty()) {
        setMessage(QStringLiteral("Informe o operador, a senha e a filial de processamento."));
        return;
    }
    QString why;
    af::LoginData data;
    const bool ok = tryLogin_(a, data, &why);
    a.senha.fill(QChar(u'\0'));
    if (!ok) {
        setMessage(why);
        senha_->setFocus();
        return;
    }
    result_ = data;
    accept();
}

}  // namespace afhost
