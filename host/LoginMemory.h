#pragma once
// The last successful log-in's server, port, operator and branch, offered in the log-in
// dialog next time. Never the password. A file of its own (setting "login/memoryFile", by
// default "ultimo-login.ini" in the user's configuration directory), so the workstation's
// settings file is never rewritten.

#include "host/LoginDialog.h"

#include <QString>

namespace afhost {

class LoginMemory {
  public:
    explicit LoginMemory(QString file);
    static QString defaultFile();

    // Fills the fields of `preset` that `given` does not mark as chosen already.
    struct Given {
        bool server = false;  // host and port
        bool operador = false;
        bool filial = false;
    };
    void apply(LoginAttempt& preset, const Given& given) const;
    // Remembers the attempt's server, port, operator and branch; false when the file could
    // not be written.
    bool save(const LoginAttempt& attempt) const;

  private:
    QString file_;
};

}  // namespace afhost
