#pragma once
// The two exceptions that end a user action. Only the dispatcher (runAction) catches them.

#include <QString>

#include <exception>
#include <stdexcept>

namespace af {

// Ends the current user action silently; the message, if any, was already shown.
class EAbort : public std::exception {
  public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// A server call failed; its message was already shown to the user.
class EServerError : public EAbort {
  public:
    explicit EServerError(QString message) : message_(std::move(message)) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return "Server call failed"; }

  private:
    QString message_;
};

// Throws EAbort: the Pascal-style Abort() a before-event or a handler calls.
[[noreturn]] inline void Abort() {
    throw EAbort();
}

}  // namespace af
