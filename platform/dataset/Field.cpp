/*
 * Gives typed and textual access to one column of a dataset's active record. Reads fetch the value
 * from the dataset by field index; writes are brought into the stored form and handed back to it
 * through assign. Display and edit texts add formats, the edit mask and the OnGetText and
 * OnSetText callbacks on top of that. A field detached from its dataset throws DataSetError on
 * access. The functions at the end turn numbers and date-times into text and do not depend on any
 * field.
 */
#include "platform/dataset/Field.h"

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSetInternal.h"

#include <QLocale>

#include <cmath>
#include <type_traits>

namespace af {

using namespace dsinternal;

DataSetError::DataSetError(const QString& message) : std::runtime_error(message.toStdString()) {}

Field::Field(ClientDataSet* ds, const FieldDef& def, int index)
    : ds_(ds),
      name_(def.name),
      type_(def.type),
      size_(def.size),
      required_(def.required),
      index_(index) {}

// A width set explicitly wins. Otherwise a text of size 40 is 40 wide, and a number, or a text
// without a size, gets 10.
int Field::DisplayWidth() const {
    if (displayWidth_ > 0) return displayWidth_;
    return isTextType(type_) && size_ > 0 ? size_ : 10;
}

FieldAlignment Field::Alignment() const {
    if (alignmentSet_) return alignment_;
    return type_ == FieldType::Integer || type_ == FieldType::Float ? FieldAlignment::Right
                                                                    : FieldAlignment::Left;
}

namespace {

[[noreturn]] void detached(const QString& name) {
    throw DataSetError(
        QStringLiteral("o campo '%1' não pertence mais ao conjunto de dados.").arg(name));
}

[[noreturn]] void notConvertible(const Field& f, const char* kind) {
    throw DataSetError(QStringLiteral("o valor do campo '%1' não pode ser lido como %2.")
                           .arg(f.FieldName(), QString::fromLatin1(kind)));
}

// A field's value as a number: AsFloat (double) and AsInteger (qint64). Null is 0; a float
// rounds to the nearest integer; a boolean is an integer (1 or 0) but no float; a date is
// neither; a text is read as the number it shows.
template <typename T>
T numberOf(const Field& f, const QVariant& v, FieldType type) {
    constexpr bool integral = std::is_integral_v<T>;
    const char* const what = integral ? "inteiro" : "número";
    if (v.isNull()) return 0;
    switch (type) {
        case FieldType::Integer:
            return T(v.toLongLong());
        case FieldType::Float:
            // llround takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
            return integral ? T(std::llround(v.toDouble())) : T(v.toDouble());
        case FieldType::Boolean:
            if (!integral) notConvertible(f, what);
            return v.toBool() ? 1 : 0;
        case FieldType::DateTime:
            notConvertible(f, what);
        default: {
            // searchValue hands back its input unchanged when it cannot convert it, so the kind of
            // the result tells success: "abc" is still a QString here and is refused.
            const QVariant n =
                searchValue(integral ? FieldType::Integer : FieldType::Float, v.toString());
            if (n.metaType().id() != (integral ? QMetaType::LongLong : QMetaType::Double))
                notConvertible(f, what);
            return integral ? T(n.toLongLong()) : T(n.toDouble());
        }
    }
}

// Fifteen significant digits hide binary noise, so 0.1 + 0.2 shows as 0.3 with the locale's
// decimal sign. Group separators are left out to give a plain number for editing.
QString plainNumber(double d) {
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return loc.toString(d, 'g', 15);
}

}  // namespace

// --- value --------------------------------------------------------------------------------
bool Field::IsNull() const {
    return isNullVariant(stored());
}

// Reads of the current value pass here, so a Field kept after its column has gone throws instead
// of reading another column through an outdated index_.
const QVariant& Field::stored() const {
    if (!attached_) detached(name_);
    return ds_->activeValue(index_);
}

QVariant Field::AsVariant() const {
    return stored();
}

// Stores the value without normalising it, so callers must pass it in stored form. setAsVariant
// sees to that, and Clear passes a null.
void Field::assign(QVariant v) {
    if (!attached_) detached(name_);
    ds_->setActiveValue(*this, std::move(v));
}

void Field::Clear() {
    assign(QVariant());
}
void Field::setAsVariant(const QVariant& value) {
    // Normalisation runs first, so a value that does not fit throws before the dataset is touched.
    assign(normalizeForField(*this, value));
}

// The plain text of the value, without display format, mask or OnGetText. Null gives an empty
// text, and a boolean gives a word that setAsString reads back.
QString Field::AsString() const {
    const QVariant& v = stored();
    if (v.isNull()) return QString();
    switch (type_) {
        case FieldType::Text:
        case FieldType::FixedText:
        case FieldType::Memo:
            return v.toString();
        case FieldType::Integer:
            return QString::number(v.toLongLong());
        case FieldType::Float:
            return plainNumber(v.toDouble());
        case FieldType::DateTime:
            return formatDateTime(QString(), v.toDateTime());
        case FieldType::Boolean:
            return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    }
    return QString();
}

void Field::setAsString(const QString& value) {
    if (isTextType(type_)) {
        setAsVariant(value);
        return;
    }
    // Blank text clears the field. The words true and false are accepted in any case, but S and N
    // only as capitals, so "s" throws.
    if (type_ == FieldType::Boolean) {
        const QString t = value.trimmed();
        if (t.isEmpty()) {
            Clear();
            return;
        }
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("S") ||
            t == QLatin1String("1")) {
            setAsBoolean(true);
            return;
        }
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 ||
            t == QLatin1String("N") || t == QLatin1String("0")) {
            setAsBoolean(false);
            return;
        }
        throw DataSetError(QStringLiteral("'%1' não é um valor válido para o campo '%2' (%3).")
                               .arg(value, name_, fieldTypeName(type_)));
    }
    setAsVariant(value);  // locale number or date text
}

double Field::AsFloat() const {
    return numberOf<double>(*this, stored(), type_);
}

void Field::setAsFloat(double value) {
    setAsVariant(value);
}

qint64 Field::AsInteger() const {
    return numberOf<qint64>(*this, stored(), type_);
}

void Field::setAsInteger(qint64 value) {
    setAsVariant(value);
}

// Null gives an invalid QDateTime. A text is parsed, and one that does not parse ends in the same
// error as a number or a boolean.
QDateTime Field::AsDateTime() const {
    const QVariant& v = stored();
    if (v.isNull()) return QDateTime();
    if (type_ == FieldType::DateTime) return v.toDateTime();
    if (isTextType(type_)) {
        if (auto dt = parseDateTimeText(v.toString())) return *dt;
    }
    notConvertible(*this, "data");
}

void Field::setAsDateTime(const QDateTime& value) {
    // An invalid date-time is stored as null, which mirrors what AsDateTime returns for null.
    setAsVariant(value.isValid() ? QVariant(value) : QVariant());
}

// Null reads as false for every type, before the type is checked. In a text only S, or true in any
// case, counts as true; other texts read false without an error. Floats, date-times and memos
// throw.
bool Field::AsBoolean() const {
    const QVariant& v = stored();
    if (v.isNull()) return false;
    switch (type_) {
        case FieldType::Boolean:
            return v.toBool();
        case FieldType::Integer:
            return v.toLongLong() != 0;
        case FieldType::Text:
        case FieldType::FixedText: {
            const QString s = v.toString();
            return s == QLatin1String("S") ||
                   s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        }
        default:
            notConvertible(*this, "lógico");
    }
}

void Field::setAsBoolean(bool value) {
    // Text fields hold the flag as S or N, the form AsBoolean reads back.
    if (type_ == FieldType::Text || type_ == FieldType::FixedText)
        setAsVariant(value ? QStringLiteral("S") : QStringLiteral("N"));
    else
        setAsVariant(value);
}

QVariant Field::OldValue() const {
    if (!attached_) detached(name_);
    return ds_->oldValue(index_);
}

// --- texts --------------------------------------------------------------------------------
QString Field::formatValue(const QVariant& v, bool displayText) const {
    // Shared by Text and DisplayText; displayText chooses between the two sets of formats. Null
    // gives an empty text whatever the format.
    if (v.isNull()) return QString();
    switch (type_) {
        case FieldType::Text:
        case FieldType::FixedText:
        case FieldType::Memo:
            return v.toString();
        case FieldType::Integer:
        case FieldType::Float: {
            // Editing falls back to the display format when no edit format is set, whereas display
            // never looks at the edit format.
            const QString& fmt =
                displayText || editFormat_.isEmpty() ? displayFormat_ : editFormat_;
            if (fmt.isEmpty())
                return type_ == FieldType::Integer ? QString::number(v.toLongLong())
                                                   : plainNumber(v.toDouble());
            return formatFloat(fmt, v.toDouble(), QLocale());
        }
        case FieldType::DateTime:
            // The display format of a date-time is not used for editing, which gets the default
            // day/month/year form.
            return formatDateTime(displayText ? displayFormat_ : QString(), v.toDateTime());
        case FieldType::Boolean: {
            // A format of exactly two parts names the two values: with "Sim;Não" true shows as
            // Sim. Any other format gives True or False. setText accepts the same pair.
            const QStringList parts = displayFormat_.split(QLatin1Char(';'));
            if (parts.size() == 2) return v.toBool() ? parts[0] : parts[1];
            return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        }
    }
    return QString();
}

QString Field::Text() const {
    QString text = formatValue(stored(), false);
    // The callback runs last and may replace the text; the flag tells it whether the text is for
    // display. The cast is needed because it takes a non-const Field.
    if (OnGetText) OnGetText(const_cast<Field&>(*this), text, false);
    return text;
}

void Field::setEditMask(const QString& mask) {
    editMask_ = mask;
    // Parsed once here, since DisplayText and setText consult the result on every call.
    editMaskSpec_ = parseEditMask(mask);
}

QString Field::DisplayText() const {
    QString text = formatValue(stored(), true);
    // Literals are added only when the value is stored without them: with the picture "99999-999",
    // 12345678 shows as 12345-678. When they are part of the value it is shown as it is.
    if (!editMaskSpec_.isEmpty() && !editMaskSpec_.saveLiterals &&
        (type_ == FieldType::Text || type_ == FieldType::FixedText))
        text = editMaskSpec_.format(text);
    if (OnGetText) OnGetText(const_cast<Field&>(*this), text, true);
    return text;
}

void Field::setText(const QString& text) {
    // A handler replaces the whole default path, so it must store the value itself.
    if (OnSetText) {
        OnSetText(*this, text);
        return;
    }
    // The reverse of DisplayText: "12345-678" is stored as 12345678.
    if (!editMaskSpec_.isEmpty() && !editMaskSpec_.saveLiterals &&
        (type_ == FieldType::Text || type_ == FieldType::FixedText))
        return setAsString(editMaskSpec_.strip(text));
    if (type_ == FieldType::Boolean) {
        const QStringList parts = displayFormat_.split(QLatin1Char(';'));
        // Blank text, or text matching neither part, falls through to setAsString, so it clears
        // the field or is read as true, false, S, N, 1 or 0.
        if (parts.size() == 2 && !text.trimmed().isEmpty()) {
            if (text.trimmed().compare(parts[0], Qt::CaseInsensitive) == 0)
                return setAsBoolean(true);
            if (text.trimmed().compare(parts[1], Qt::CaseInsensitive) == 0)
                return setAsBoolean(false);
        }
    }
    setAsString(text);
}

// --- formats ------------------------------------------------------------------------------
namespace {

// Splits "a;b;c" at semicolons outside quotes.
QStringList sections(const QString& format) {
    // Quote marks stay in the pieces because formatSection still needs them to tell literals from
    // placeholders. For example, 0";";-0 splits into 0";" and -0.
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            cur += c;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
            cur += c;
        } else if (c == u';') {
            out.append(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.append(cur);
    return out;
}

// Drops the quote marks and keeps what they enclose. Only the mark that opened a quote closes it,
// so an apostrophe inside double quotes survives.
QString unquote(const QString& s) {
    QString out;
    QChar quote;
    for (QChar c : s) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out += c;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else {
            out += c;
        }
    }
    return out;
}

// Lays out the absolute value by one section; the sign is left to formatFloat. With #,##0.00, the
// value 1234.5 needs one integer digit and two decimals, becomes 1234.50 and then 1,234.50 in a
// locale with those separators.
QString formatSection(const QString& section, double value, const QLocale& locale) {
    // placeholders region: from the first to the last of 0 # . , outside quotes
    qsizetype first = -1, last = -1;
    QChar quote;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            continue;
        }
        if (c == u'0' || c == u'#' || c == u'.' || c == u',') {
            if (first < 0) first = i;
            last = i;
        }
    }
    // A section without placeholders is plain text, so a zero section of "-" shows just a dash.
    if (first < 0) return unquote(section);
    const QString prefix = unquote(section.left(first));
    const QString suffix = unquote(section.mid(last + 1));
    const QString core = section.mid(first, last - first + 1);
    const qsizetype dot = core.indexOf(u'.');
    const QString intPart = dot < 0 ? core : core.left(dot);
    const QString fracPart = dot < 0 ? QString() : core.mid(dot + 1);
    const bool thousands = intPart.contains(u',');
    const int minInt = int(intPart.count(u'0'));
    const int minFrac = int(fracPart.count(u'0'));
    // Zeros in the fraction are digits that must show, # digits that may. With 0.0## the value 1.5
    // is first written as 1.500, then loses trailing zeros down to one decimal and gives 1.5.
    const int maxFrac = minFrac + int(fracPart.count(u'#'));

    QString digits = QString::number(std::fabs(value), 'f', maxFrac);
    QString ip = digits, fp;
    if (const qsizetype p = digits.indexOf(u'.'); p >= 0) {
        ip = digits.left(p);
        fp = digits.mid(p + 1);
    }
    while (fp.size() > minFrac && fp.endsWith(u'0')) fp.chop(1);
    // Without a 0 before the point, a zero integer part disappears: #.00 shows 0.5 as .50, and a
    // lone # shows zero as nothing.
    if (ip == QLatin1String("0") && minInt == 0) ip.clear();
    while (ip.size() < minInt) ip.prepend(u'0');
    if (thousands && ip.size() > 3) {
        QString grouped;
        const QString sep = locale.groupSeparator();
        const qsizetype n = ip.size();
        for (qsizetype i = 0; i < n; ++i) {
            // A separator goes where the digits left are a multiple of three: 1234567 gets one
            // before index 1 and one before index 4, giving 1,234,567.
            if (i > 0 && (n - i) % 3 == 0) grouped += sep;
            grouped += ip[i];
        }
        ip = grouped;
    }
    QString out = ip;
    if (!fp.isEmpty()) out += locale.decimalPoint() + fp;
    return prefix + out + suffix;
}

}  // namespace

// The sections stand for positive, negative and zero values, and an empty or absent one falls back
// to the first. Without a format the number is written plainly with up to 15 significant digits.
QString formatFloat(const QString& format, double value, const QLocale& locale) {
    if (format.isEmpty()) {
        QLocale loc = locale;
        loc.setNumberOptions(QLocale::OmitGroupSeparator);
        return loc.toString(value, 'g', 15);
    }
    const QStringList secs = sections(format);
    // Only an exact zero takes this section; 0.001 goes through the first one even when it shows
    // as 0.00.
    if (value == 0 && secs.size() >= 3 && !secs[2].isEmpty())
        return formatSection(secs[2], 0, locale);
    // The section receives the value without its sign and must show the sign itself: 0.00;(0.00)
    // turns -5 into (5.00).
    if (value < 0 && secs.size() >= 2 && !secs[1].isEmpty())
        return formatSection(secs[1], -value, locale);
    QString out = formatSection(secs[0], value, locale);
    if (value < 0) {
        // no minus sign when the shown value rounds to zero
        bool allZero = true;
        for (QChar c : out)
            if (c.isDigit() && c != u'0') allZero = false;
        // The sign goes before the prefix, so "$ "0.00 shows -5 as -$ 5.00, while -0.001 comes out
        // as $ 0.00.
        if (!allZero) out.prepend(locale.negativeSign());
    }
    return out;
}

QString formatDateTime(const QString& format, const QDateTime& value) {
    if (!value.isValid()) return QString();
    if (!format.isEmpty()) return value.toString(format);
    // Without a format, a time of exactly midnight is taken to mean a date alone and is left out.
    // One millisecond later the time is shown, as 00:00:00.
    const QTime t = value.time();
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0 && t.msec() == 0)
        return value.toString(QStringLiteral("dd/MM/yyyy"));
    return value.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

}  // namespace af
