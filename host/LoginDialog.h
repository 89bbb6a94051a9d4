#pragma once
// The operator's log-in: server, operator, password and processing branch, checked by the
// server's /login. A refused or failed attempt shows the reason, marks the field it names
// and the dialog stays open for another try. The password is emptied only when it was the
// password that failed (a refused branch or an unreachable server keeps it).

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

// Passwords of up to this many characters show whole in the log-in dialog.
constexpr int kPasswordRoom = 24;
// The width a password field needs to show `dots` echo characters whole.
int passwordFieldWidth(const QLineEdit& edit, int dots);

// The field a failed log-in names.
enum class LoginField { None, Server, Operator, Password, Branch };

// What a failure is about: the reply's "campo" when the server names it, else its text
// ("Filial ... não cadastrada.", "... não autorizado a trabalhar na filial ...", "Operador ou
// senha inválidos."); a server that never answered is the server field's.
LoginField failedField(bool reached, const QString& field, const QString& message);

// Tries a log-in; true with `out` filled, false with *message (shown to the operator) and
// *field (which field failed; may be left None).
using LoginFunction = std::function<bool(const LoginAttempt&, af::LoginData& out, QString* message,
                                         LoginField* field)>;

// The real one: POST /login on attempt.host:attempt.port.
bool loginOnServer(const LoginAttempt& attempt, af::LoginData& out, QString* message, int timeoutMs,
                   LoginField* field = nullptr);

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
    // The field the last failure named (None after a success or before any attempt).
    LoginField failed() const { return failed_; }
    // The fields as typed (tests; the password is not given out).
    LoginAttempt fields() const;

  private:
    LoginFunction tryLogin_;
    af::LoginData result_;
    QLineEdit* host_;
    QSpinBox* port_;
    QLineEdit* operador_;
    QLineEdit* senha_;
    QLineEdit* filial_;
    QLabel* message_;
    LoginField failed_ = LoginField::None;

    void markFailed(LoginField field);
};

}  // namespace afhost
