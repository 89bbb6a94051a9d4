#pragma once
// Host unit Consiste: messages that end a user action and small text/date utilities.
// CheckResultServ (the server result check) is declared by platform/net and reached here.

#include "platform/packet/Errors.h"

#if __has_include("platform/framework/CheckResultServ.h")
#include "platform/framework/CheckResultServ.h"
#endif

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

class QWidget;

namespace af {
class Field;
class TDBGrid;
}  // namespace af

namespace Consiste {

// Error box with `text`; with `abort` the user action then ends (throws af::EAbort).
void MensErro(const QString& text, bool abort);

// True for a text that is empty or holds only blanks and line breaks.
bool EmptyString(const QString& text);

// A code left-padded with zeros to `length` (blanks trimmed first). Empty stays empty;
// a longer code is returned trimmed, uncut.
QString Ajusta(const QString& text, int length);

// Reads a typed date, completing what is missing from `today`: "dd" takes today's month
// and year, "dd/mm" today's year, a two-digit year the century that puts it within 50
// years of today. Separators are any non-digits; "ddmm", "ddmmyy", "ddmmyyyy" also read.
// nullopt for an impossible date or an unreadable text.
std::optional<QDate> ReadDate(const QString& text, const QDate& today);

// Stores the date typed into `field`, completed as ReadDate does with the framework's
// "now"; a text without digits clears the field; an impossible date is refused with
// "Data inválida." (MensErro with abort) and leaves the field as it was.
void DateSetText(af::Field& field, const QString& text);

// The date edit mask of the workstation (QLineEdit input-mask form).
QString DateMask();

// Index of the grid column showing `fieldName` (case-insensitive); -1 when none.
int IndiceCol(const af::TDBGrid& grid, const QString& fieldName);

// Enables or disables every child widget of `parent` (not `parent` itself).
void SetChildEnabled(QWidget* parent, bool enabled);

// Registration-number mask for a person type: "F" CPF, "J" CNPJ; empty for other types.
QString PictPess(const QString& personType);

// Applies an input mask ("999.999.999-99", '9'/'0' take a digit, other characters are
// literals) to the digits of `value`; extra digits are appended, missing ones left out.
QString FormatMaskText(const QString& mask, const QString& value);

// Portuguese weekday name of `date` ("Segunda-feira", ...); empty for an invalid date.
QString NomeSemana(const QDate& date);

}  // namespace Consiste
