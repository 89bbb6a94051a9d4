#pragma once
// Decisions a user can see in a grid: a row's background tinted by what was decided on it,
// and texts too long for their cell shown whole in a tool tip.
//
// The tint is a mix of the grid's own background (the palette's) with green or red, so the
// text keeps the palette's text colour and stays readable on light and dark palettes.

#include <QColor>
#include <QString>

class QPalette;

namespace af {

enum class RowTint { None, Approved, Rejected };

// `base` mixed with the tint's colour (a third of it); `base` for None.
QColor tintedBackground(const QColor& base, RowTint tint);
// "Aprovado", "Reprovado", empty for None.
QString tintLegend(RowTint tint);
// Contrast ratio (WCAG) of two colours: 1 for equal, 21 for black on white.
double contrastRatio(const QColor& a, const QColor& b);

}  // namespace af
