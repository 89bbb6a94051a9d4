/*
 * Small helpers for screens: error messages that can end the running action, reading of typed
 * dates, and padding or masking of codes. A typed date goes from DateSetText() through ReadDate()
 * and expandYear(), which take "today" as an argument, so only DateSetText() asks the framework
 * for the clock.
 */
#include "platform/framework/Consiste.h"

#include "platform/dataset/Field.h"
#include "platform/framework/Framework.h"

#include <QRegularExpression>
#include <QWidget>

namespace Consiste {

void MensErro(const QString& text, bool abort) {
    af::Framework::instance().showMessage(af::MsgKind::Error, text);
    if (abort) af::Abort();
}

bool EmptyString(const QString& text) {
    return text.trimmed().isEmpty();
}

QString Ajusta(const QString& text, int length) {
    const QString code = text.trimmed();
    // Padding works on the trimmed text: " 7 " with length 3 gives "007".
    if (code.isEmpty() || code.size() >= length) return code;
    return code.rightJustified(length, QLatin1Char('0'));
}

namespace {

// The year of a two-digit `yy` that lies within 50 years of `today`.
int expandYear(int yy, const QDate& today) {
    // The result lies between today's year - 50 and + 49. In 2024, 80 first gives 2080, beyond
    // 2073, and becomes 1980; in 2060, 05 gives 2005, before 2010, and becomes 2105.
    const int century = today.year() / 100 * 100;
    int year = century + yy;
    if (year > today.year() + 49)
        year -= 100;
    else if (year < today.year() - 50)
        year += 100;
    return year;
}

}  // namespace

std::optional<QDate> ReadDate(const QString& text, const QDate& today) {
    static const QRegularExpression groups(QStringLiteral("\\d+"));
    QStringList parts;
    for (auto it = groups.globalMatch(text); it.hasNext();) parts << it.next().captured();
    // An unbroken run of digits is cut by its length, "010524" into 01, 05 and 24; one or two
    // digits stay as the day alone, and other lengths are unreadable.
    if (parts.size() == 1) {
        // Digits only: dd, ddmm, ddmmyy, ddmmyyyy.
        const QString d = parts.front();
        switch (d.size()) {
            case 1:
            case 2:
                break;
            case 4:
                parts = {d.left(2), d.mid(2, 2)};
                break;
            case 6:
                parts = {d.left(2), d.mid(2, 2), d.mid(4, 2)};
                break;
            case 8:
                parts = {d.left(2), d.mid(2, 2), d.mid(4, 4)};
                break;
            default:
                return std::nullopt;
        }
    }
    if (parts.isEmpty() || parts.size() > 3) return std::nullopt;
    const int day = parts[0].toInt();
    const int month = parts.size() > 1 ? parts[1].toInt() : today.month();
    int year = today.year();
    if (parts.size() > 2) {
        const QString y = parts[2];
        if (y.size() <= 2)
            year = expandYear(y.toInt(), today);
        else if (y.size() == 4)
            year = y.toInt();
        else
            return std::nullopt;
    }
    // Day and month take two digits at most, so a text that starts with the year, such as
    // "2024-05-01", is refused here.
    if (parts[0].size() > 2 || (parts.size() > 1 && parts[1].size() > 2)) return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid()) return std::nullopt;
    return date;
}

void DateSetText(af::Field& field, const QString& text) {
    static const QRegularExpression digit(QStringLiteral("\\d"));
    if (!text.contains(digit)) {
        field.Clear();
        return;
    }
    const auto date = ReadDate(text, af::Framework::instance().now().date());
    // With abort set MensErro() throws, so *date below is reached only when it holds a value.
    if (!date) MensErro(QStringLiteral("Data inválida."), true);
    field.setAsDateTime(QDateTime(*date, QTime(0, 0)));
}

QString DateMask() {
    return QStringLiteral("00/00/0000;_");
}

void SetChildEnabled(QWidget* parent, bool enabled) {
    if (!parent) return;
    // Direct children are enough, because Qt disables what lies inside a disabled widget along
    // with it.
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setEnabled(enabled);
}

QString PictPess(const QString& personType) {
    if (personType == QLatin1String("F")) return QStringLiteral("999.999.999-99");
    if (personType == QLatin1String("J")) return QStringLiteral("99.999.999/9999-99");
    return {};
}

QString FormatMaskText(const QString& mask, const QString& value) {
    QString m = mask.section(QLatin1Char(';'), 0, 0);
    if (m.isEmpty()) return value;
    QString digits;
    for (QChar c : value)
        if (c.isLetterOrNumber()) digits += c;
    QString out;
    int next = 0;
    // The loop ends when the characters run out, so no literal trails behind: "1234" in
    // "999.999.999-99" gives "123.4", and "123" stays "123".
    for (int i = 0; i < m.size() && next < digits.size(); ++i) {
        const QChar c = m[i];
        if (c == QLatin1Char('\\') && i + 1 < m.size()) {
            out += m[++i];
        } else if (QStringLiteral("90Dd#AaNnXx").contains(c)) {
            out += digits[next++];
        } else if (QStringLiteral("!<>").contains(c)) {
            // case and direction markers take no position
        } else {
            out += c;
        }
    }
    out += digits.mid(next);
    return out;
}

QString NomeSemana(const QDate& date) {
    static const char* const names[] = {"Segunda-feira", "Terça-feira", "Quarta-feira",
                                        "Quinta-feira",  "Sexta-feira", "Sábado",
                                        "Domingo"};
    if (!date.isValid()) return {};
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday and is 0 for an invalid date, which would
    // index before the array without the test above.
    return QString::fromUtf8(names[date.dayOfWeek() - 1]);
}

}  // namespace Consiste
