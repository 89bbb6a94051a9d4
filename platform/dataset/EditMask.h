#pragma once
// Edit masks of fields and editors. A mask text takes one of two forms:
//   "picture;blank"              the editor form (QLineEdit input masks: '9' a digit that
//                                must be typed, '0' a digit that may be typed, ...);
//   "picture;saveLiterals;blank"  the form with the literal flag, where '0' is the digit
//                                that must be typed and '9' the one that may be ("99999;0; ").
// A text field's value is kept without the picture's literals unless the flag says "1";
// it is shown with them. The editor of a masked field types into the picture.

#include <QChar>
#include <QString>

namespace af {

struct EditMaskSpec {
    QString picture;            // in the editor form
    bool saveLiterals = false;  // the value holds the literals
    QChar blank = QLatin1Char(' ');

    bool isEmpty() const { return picture.isEmpty(); }
    // The QLineEdit input mask ("picture;blank").
    QString inputMask() const;
    // `value` (without literals) laid out in the picture, literals in place; the value's
    // characters that do not fit are appended. Blanks are not shown for missing characters.
    QString format(const QString& value) const;
    // What was typed into the picture, without its literals and blanks.
    QString strip(const QString& typed) const;
};

EditMaskSpec parseEditMask(const QString& mask);

}  // namespace af
