/*
 * Computes row background tints by blending a base colour with green or red, names them for the
 * user, and measures the contrast of two colours from their luminance.
 */
#include "platform/framework/GridTints.h"

#include <algorithm>
#include <cmath>

namespace af {

namespace {

// Blends each channel linearly: share 0 gives a, 1 gives b. White with a third of (0, 170, 0)
// becomes (170, 227, 170). Alpha is not carried over.
QColor mix(const QColor& a, const QColor& b, double share) {
    const auto m = [share](int x, int y) { return int(std::lround(x * (1 - share) + y * share)); };
    return QColor(m(a.red(), b.red()), m(a.green(), b.green()), m(a.blue(), b.blue()));
}

double luminance(const QColor& c) {
    const auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.red()) + 0.7152 * lin(c.green()) + 0.0722 * lin(c.blue());
}

}  // namespace

QColor tintedBackground(const QColor& base, RowTint tint) {
    switch (tint) {
        case RowTint::None:
            return base;
        case RowTint::Approved:
            return mix(base, QColor(0, 170, 0), 1.0 / 3);
        case RowTint::Rejected:
            return mix(base, QColor(220, 0, 0), 1.0 / 3);
    }
    return base;
}

QString tintLegend(RowTint tint) {
    switch (tint) {
        case RowTint::None:
            return {};
        case RowTint::Approved:
            return QStringLiteral("Aprovado");
        case RowTint::Rejected:
            return QStringLiteral("Reprovado");
    }
    return {};
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // Ordering by max and min makes the arguments interchangeable; 0.05 keeps the divisor above
    // zero, so white against black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace af
