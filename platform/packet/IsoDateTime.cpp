/*
 * Converts date-times to and from ISO 8601 text and defines the platform's day zero.
 * formatIsoDateTime returns a string, while isoChars writes the same layout into the caller's
 * buffer for years 0 to 9999. Parsing splits the text into parts first and then builds the
 * date-time from them.
 */
#include "platform/packet/IsoDateTime.h"

namespace af {

using namespace iso;

namespace {
// The platform's day 0.
constexpr int kZeroYear = 1899, kZeroMonth = 12, kZeroDay = 30;
}  // namespace

QDateTime dateTimeZero() {
    return QDateTime(QDate(kZeroYear, kZeroMonth, kZeroDay), QTime(0, 0));
}

// Compares date and time separately, so the zone plays no part.
bool isDateTimeZero(const QDateTime& dt) {
    return dt.date() == QDate(kZeroYear, kZeroMonth, kZeroDay) && dt.time() == QTime(0, 0);
}

QString formatIsoDateTime(const QDateTime& dt) {
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString out = QStringLiteral("%1-%2-%3T%4:%5:%6")
                      .arg(d.year(), 4, 10, QLatin1Char('0'))
                      .arg(d.month(), 2, 10, QLatin1Char('0'))
                      .arg(d.day(), 2, 10, QLatin1Char('0'))
                      .arg(t.hour(), 2, 10, QLatin1Char('0'))
                      .arg(t.minute(), 2, 10, QLatin1Char('0'))
                      .arg(t.second(), 2, 10, QLatin1Char('0'));
    // Whole seconds carry no fraction; 40 ms is padded to ".040".
    if (t.msec() != 0) out += QStringLiteral(".%1").arg(t.msec(), 3, 10, QLatin1Char('0'));
    return out;
}

std::optional<QDateTime> parseIsoDateTime(QStringView s) {
    // Hand-written: QDateTime::fromString is far too slow for 100,000-row packets.
    const auto parts = parseIsoParts(s.utf16(), s.size());
    if (!parts) return std::nullopt;
    return dateTimeOfParts(*parts);
}

namespace iso {

// Returns the length written, 19 characters or 23 with milliseconds, so `out` needs room for 23.
// No terminator is added. A year outside four digits gives -1 with nothing written.
int isoChars(const QDateTime& dt, char* out) {
    const QDate d = dt.date();
    const QTime t = dt.time();
    auto put = [&out](int v, int width) {
        // Digits are filled from the right, which pads with zeros: put(7, 2) writes "07".
        for (int i = width - 1; i >= 0; --i) {
            out[i] = char('0' + v % 10);
            v /= 10;
        }
        out += width;
    };
    char* const start = out;
    const int y = d.year();
    if (y < 0 || y > 9999) return -1;
    put(y, 4);
    *out++ = '-';
    put(d.month(), 2);
    *out++ = '-';
    put(d.day(), 2);
    *out++ = 'T';
    put(t.hour(), 2);
    *out++ = ':';
    put(t.minute(), 2);
    *out++ = ':';
    put(t.second(), 2);
    if (t.msec() != 0) {
        *out++ = '.';
        put(t.msec(), 3);
    }
    return int(out - start);
}

}  // namespace iso

}  // namespace af
