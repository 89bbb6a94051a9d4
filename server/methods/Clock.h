#pragma once
// The server's idea of "now" for the methods that tell the time. The real clock by default;
// a fixed moment (af-server --clock, for tests and demos) answers the same instant on every
// call, so a time-of-day rule can be checked at an exact second.

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>

namespace af::server {

class Clock {
  public:
    Clock() = default;  // the real clock

    // A fixed clock from "yyyy-MM-ddTHH:mm:ss" (local time); nullopt for any other text.
    static std::optional<Clock> fixedAt(const QString& text);
    static QString format() { return QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"); }

    bool isFixed() const { return fixed_.isValid(); }
    QDateTime now() const { return isFixed() ? fixed_ : QDateTime::currentDateTime(); }
    QDate today() const { return now().date(); }

  private:
    explicit Clock(QDateTime fixed) : fixed_(std::move(fixed)) {}
    QDateTime fixed_;
};

}  // namespace af::server
