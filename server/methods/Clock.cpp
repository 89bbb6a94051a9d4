#include "server/methods/Clock.h"

namespace af::server {

std::optional<Clock> Clock::fixedAt(const QString& text) {
    const QDateTime t = QDateTime::fromString(text, format());
    // fromString is lenient about some fields; only a text that prints back the same is
    // the moment meant (no day 31 of February rolled on, no hour skipped by a clock change).
    if (!t.isValid() || t.toString(format()) != text) return std::nullopt;
    return Clock(t);
}

}  // namespace af::server
