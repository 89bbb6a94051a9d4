#pragma once
// Date-times on the wire: ISO 8601 text without zone, and the platform's date-time 0.

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace af {

// The platform's "date-time 0", sent for an empty date: 1899-12-30T00:00:00.
QDateTime dateTimeZero();
bool isDateTimeZero(const QDateTime& dt);

// ISO 8601 without zone: "yyyy-MM-ddTHH:mm:ss" with ".zzz" when the milliseconds are not 0.
QString formatIsoDateTime(const QDateTime& dt);
// Accepts "yyyy-MM-dd", "yyyy-MM-ddTHH:mm", "...:ss" and "...:ss.zzz" (a space may stand
// for the T); nullopt for anything else or an impossible date.
std::optional<QDateTime> parseIsoDateTime(QStringView text);

namespace iso {

struct IsoParts {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // One number per wall-clock value, for caches.
    quint64 key() const {
        return ((((quint64(y) * 100 + quint64(mo)) * 100 + quint64(d)) * 100 + quint64(h)) * 100 +
                quint64(mi)) *
                   100000 +
               quint64(s) * 1000 + quint64(ms);
    }
};

// The ISO forms we accept, on UTF-16 or on UTF-8 bytes alike; the values are not range-checked.
template <typename Ch>
std::optional<IsoParts> parseIsoParts(const Ch* p, qsizetype n) {
    auto dig = [p, n](qsizetype pos, int count) {
        int v = 0;
        for (int i = 0; i < count; ++i) {
            if (pos + i >= n) return -1;
            const auto c = p[pos + i];
            if (c < Ch('0') || c > Ch('9')) return -1;
            v = v * 10 + int(c - Ch('0'));
        }
        return v;
    };
    if (n < 10 || p[4] != Ch('-') || p[7] != Ch('-')) return std::nullopt;
    IsoParts r;
    r.y = dig(0, 4);
    r.mo = dig(5, 2);
    r.d = dig(8, 2);
    if (r.y < 0 || r.mo < 0 || r.d < 0) return std::nullopt;
    if (n > 10) {
        if ((p[10] != Ch('T') && p[10] != Ch(' ')) || n < 16 || p[13] != Ch(':'))
            return std::nullopt;
        r.h = dig(11, 2);
        r.mi = dig(14, 2);
        qsizetype end = 16;
        if (n > 16) {
            if (p[16] != Ch(':') || n < 19) return std::nullopt;
            r.s = dig(17, 2);
            end = 19;
            if (n > 19) {
                if (p[19] != Ch('.') || n != 23) return std::nullopt;
                r.ms = dig(20, 3);
                end = 23;
            }
        }
        if (end != n || r.h < 0 || r.mi < 0 || r.s < 0 || r.ms < 0) return std::nullopt;
    }
    return r;
}

inline std::optional<QDateTime> dateTimeOfParts(const IsoParts& r) {
    const QDate date(r.y, r.mo, r.d);
    const QTime time(r.h, r.mi, r.s, r.ms);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time);
}

// "yyyy-MM-ddTHH:mm:ss[.zzz]" into `out` (24 bytes at least); returns the length, or -1
// for a year outside 0..9999.
int isoChars(const QDateTime& dt, char* out);

}  // namespace iso

}  // namespace af
