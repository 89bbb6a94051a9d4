#pragma once
// The module's exception class: a message text and nothing more. Part of the exported
// interface for other modules; the module itself neither raises nor catches it.

#include <QString>

#include <stdexcept>

namespace Cli_cmp07600 {

class TOrvalisError : public std::runtime_error {
  public:
    explicit TOrvalisError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

  private:
    QString message_;
};

}  // namespace Cli_cmp07600
