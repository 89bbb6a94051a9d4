#pragma once
// The operator's log-in: server, operator, password and processing branch, checked by the
// server's /login. A refused or failed attempt shows the reason and the dialog stays open
// for another try; the password field is emptied after every attempt.

#include "platform/framework/Framework.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QSpinBox;

namespace afhost {

struct LoginAttempt {
    QString host;
    int port = 0;
    QString operador;
    QString senha;
    QString filial;
};

// Tries a log-in; true with `out` filled, false with *message (shown to the operator).
using LoginFunction = std::function<bool(const LoginAttempt&, af::LoginData& out, QString* message)>;

// The real one: POST /login on attempt.host:attempt.port.
bool loginOnServer(const LoginAttempt& attempt, af::LoginData& out, QString* message, int timeoutMs);

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    LoginDialog(LoginFunction tryLogin, const LoginAttempt& preset, QWidget* parent = nullptr);

    const af::LoginData& loginData() const { return result_; }
    // Shows `message` as the reason of the last failure (also used for a failed
    // unattended log-in before the dialog opens).
    void setMessage(const QString& message);
    QString message() const;

    // The attempt in the fields; public so tests can drive it.
    void tryAccept();

private:
    LoginFunction tryLogin_;
    af::LoginData result_;
    QLineEdit* host_;
    QSpinBox* port_;
    QLineEdit* operador_;
    QLineEdit* senha_;
    QLineEdit* filial_;
    QLabel* message_;
};

}  // namespace afhost
