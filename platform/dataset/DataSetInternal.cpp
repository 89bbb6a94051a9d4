/*
 * Converts, compares and hashes the variant values of dataset rows, guided by the field type.
 * Values on their way into a row are first brought to one stored form, by normalizeForField for
 * single writes and normalizeRow for whole rows, which turns empty texts and zero dates into
 * nulls. Comparison, sort keys and hashes then read those values through the same small accessors,
 * so they agree on what is equal. That agreement has to survive changes: values that equalValues
 * calls equal must hash alike, and compareKeys must order as compareValues does.
 */
#include "platform/dataset/DataSetInternal.h"

#include "platform/dataset/Field.h"

#include <QLocale>

#include <cmath>
#include <cstring>

namespace af::dsinternal {

namespace {

// Returns the string inside the variant without a copy, or converts into scratch. The reference
// holds as long as both arguments live and stay unchanged.
inline const QString& textRef(const QVariant& v, QString& scratch) {
    if (variantTypeId(v) == QMetaType::QString) return *static_cast<const QString*>(v.constData());
    scratch = v.toString();
    return scratch;
}

// Reads the stored number directly when the type matches; other types go through Qt's conversion,
// which gives 0 when it fails.
qint64 intOf(const QVariant& v) {
    return variantTypeId(v) == QMetaType::LongLong ? *static_cast<const qint64*>(v.constData())
                                                   : v.toLongLong();
}

double floatOf(const QVariant& v) {
    return variantTypeId(v) == QMetaType::Double ? *static_cast<const double*>(v.constData())
                                                 : v.toDouble();
}

// Reduces a date and time to one integer. Comparing, sort keys and hashing all take it from here,
// so they cannot disagree about two dates.
qint64 wallOf(const QVariant& v) {
    if (variantTypeId(v) == QMetaType::QDateTime)
        return wallClock(*static_cast<const QDateTime*>(v.constData()));
    return wallClock(v.toDateTime());
}

template <typename T>
int cmp3(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

int compareValues(const QVariant& a, const QVariant& b, FieldType type, bool ci) {
    const bool an = isNullVariant(a), bn = isNullVariant(b);
    // Nulls sort before values: null against 5 gives 0 - 1 = -1, and two nulls give 0.
    if (an || bn) return int(!an) - int(!bn);
    switch (type) {
        case FieldType::Text:
        case FieldType::FixedText:
        case FieldType::Memo: {
            QString sa, sb;
            const int c = textRef(a, sa).compare(textRef(b, sb),
                                                 ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
            // compare() promises just a sign, so the result is brought to -1, 0 or 1.
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case FieldType::Integer:
            return cmp3(intOf(a), intOf(b));
        case FieldType::Float:
            return cmp3(floatOf(a), floatOf(b));
        case FieldType::DateTime:
            return cmp3(wallOf(a), wallOf(b));
        case FieldType::Boolean:
            return cmp3(a.toBool(), b.toBool());
    }
    return 0;
}

// Gives the same answer as compareValues() == 0, with a shortcut for two strings that can reject
// on length alone.
bool equalValues(const QVariant& a, const QVariant& b, FieldType type, bool ci) {
    const bool an = isNullVariant(a), bn = isNullVariant(b);
    if (an || bn) return an == bn;
    if ((type == FieldType::Text || type == FieldType::FixedText || type == FieldType::Memo) &&
        variantTypeId(a) == QMetaType::QString && variantTypeId(b) == QMetaType::QString) {
        const QString& x = *static_cast<const QString*>(a.constData());
        const QString& y = *static_cast<const QString*>(b.constData());
        // Case folding keeps a text's length in UTF-16 units; equal texts need no folding.
        if (x.size() != y.size()) return false;
        if (x == y) return true;
        return ci && x.compare(y, Qt::CaseInsensitive) == 0;
    }
    return compareValues(a, b, type, ci) == 0;
}

// Pulls the comparable part of a value out once, so a sort need not unpack variants at each
// comparison. Text goes to s, Float to f, and the other types to n; compareKeys must read the same
// member for each type.
SortKey sortKeyOf(const QVariant& v, FieldType type) {
    SortKey k;
    // The key goes back as constructed, which compareKeys takes as null.
    if (isNullVariant(v)) return k;
    k.null = false;
    switch (type) {
        case FieldType::Text:
        case FieldType::FixedText:
        case FieldType::Memo: {
            QString scratch;
            k.s = textRef(v, scratch);
            break;
        }
        case FieldType::Integer:
            k.n = intOf(v);
            break;
        case FieldType::Float:
            k.f = floatOf(v);
            break;
        case FieldType::DateTime:
            k.n = wallOf(v);
            break;
        case FieldType::Boolean:
            k.n = v.toBool();
            break;
    }
    return k;
}

// Must give the same order as compareValues. rebuildView sorts with these keys, while findPos and
// insertIntoView search the result with less(), which uses compareValues; a difference would make
// them miss rows.
int compareKeys(const SortKey& a, const SortKey& b, FieldType type, bool ci) {
    if (a.null || b.null) return int(!a.null) - int(!b.null);
    switch (type) {
        case FieldType::Text:
        case FieldType::FixedText:
        case FieldType::Memo: {
            const int c = a.s.compare(b.s, ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case FieldType::Float:
            return cmp3(a.f, b.f);
        case FieldType::Integer:
        case FieldType::DateTime:
        case FieldType::Boolean:
            return cmp3(a.n, b.n);
    }
    return 0;
}

// Compares without a field type or case option, so "abc" and "ABC" differ even under a
// case-insensitive order. Post then merely puts the row back in place once more than needed.
bool sameValue(const QVariant& a, const QVariant& b) {
    const bool an = isNullVariant(a), bn = isNullVariant(b);
    if (an || bn) return an == bn;
    return a == b;
}

namespace {

// The case-folded form of the UTF-16 unit at i: a surrogate pair is folded as one code
// point and each unit gives its half of the result, so a text folds unit by unit alike
// however it is cut into words below.
char16_t foldedUnit(const char16_t* p, qsizetype i, qsizetype n) {
    const char16_t c = p[i];
    // ASCII needs no table: 'A' (65) becomes 'a' (97).
    if (c < 0x80) return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    // p and n span the whole text, not one hashed word, so a pair split between two words still
    // finds its other half.
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1]))
        return QChar::highSurrogate(QChar::toCaseFolded(QChar::surrogateToUcs4(c, p[i + 1])));
    if (QChar::isLowSurrogate(c) && i > 0 && QChar::isHighSurrogate(p[i - 1]))
        return QChar::lowSurrogate(QChar::toCaseFolded(QChar::surrogateToUcs4(p[i - 1], c)));
    // Reached by ordinary units and by surrogates without a partner, which are folded alone.
    return QChar::toCaseFolded(c);
}

inline quint64 mixWord(quint64 h, quint64 w) {
    h ^= w;
    h *= 0x9e3779b97f4a7c15ull;
    // Multiplying carries bits upwards only; the shift brings high bits back down, so the low bits
    // of the hash depend on the whole word.
    return h ^ (h >> 29);
}

// Four ASCII units (each below 0x80) with A-Z lowered, all in one word.
inline quint64 foldAscii4(quint64 w) {
    // Bit 7 of each lane serves as a flag. 'A' is 0x41 + 0x3f = 0x80 and sets it, '@' gives 0x7f
    // and does not; '[' is 0x5b + 0x25 = 0x80, 'Z' gives 0x7f. The largest sum, 0x7f + 0x3f =
    // 0xbe, stays within its lane, so nothing carries into the next unit.
    const quint64 lanes = 0x0080008000800080ull;
    const quint64 geA = (w + 0x003f003f003f003full) & lanes;  // unit >= 'A'
    const quint64 gtZ = (w + 0x0025002500250025ull) & lanes;  // unit > 'Z'
    // The flag 0x80 shifted by two is 0x20, a bit that is clear in 'A' to 'Z', so the OR adds it.
    return w | ((geA & ~gtZ) >> 2);                           // + 0x20 where 'A'..'Z'
}

}  // namespace

quint64 hashText(QStringView s, bool ci) {
    // Read through the view: QString::utf16() reallocates literal strings to terminate them.
    const char16_t* p = s.utf16();
    const qsizetype n = s.size();
    // The length is part of the seed because the last word is filled up with zeros: "ab" and "ab"
    // followed by a null unit would otherwise hash alike.
    quint64 h = 0x243f6a8885a308d3ull ^ quint64(n);
    qsizetype i = 0;
    // Four units a word: texts are mostly short ASCII codes, hashed in one or two steps.
    for (; i + 4 <= n; i += 4) {
        quint64 w;
        // Copied rather than cast, since a text need not start on an 8-byte boundary.
        std::memcpy(&w, p + i, sizeof w);
        if (ci) {
            // The mask is zero when each of the four units is below 0x80. Both branches must build
            // the same word for texts equal but for case: the Kelvin sign folds to an ASCII 'k',
            // so it can match a word from the fast branch. The shifts follow the layout memcpy
            // gives on a little-endian machine.
            if ((w & 0xff80ff80ff80ff80ull) == 0)
                w = foldAscii4(w);
            else
                w = quint64(foldedUnit(p, i, n)) | quint64(foldedUnit(p, i + 1, n)) << 16 |
                    quint64(foldedUnit(p, i + 2, n)) << 32 | quint64(foldedUnit(p, i + 3, n)) << 48;
        }
        h = mixWord(h, w);
    }
    if (i < n) {  // the last one to three units, in the low lanes of a word
        quint64 w = 0;
        for (int k = 0; i + k < n; ++k) w |= quint64(p[i + k]) << (16 * k);
        if (ci) {
            // Unused lanes are zero; they pass the ASCII test and come out of foldAscii4
            // unchanged.
            if ((w & 0xff80ff80ff80ff80ull) == 0) {
                w = foldAscii4(w);
            } else {
                // Started again from zero, because folded units cannot be ORed over the raw ones.
                w = 0;
                for (int k = 0; i + k < n; ++k) w |= quint64(foldedUnit(p, i + k, n)) << (16 * k);
            }
        }
        h = mixWord(h, w);
    }
    return h;
}

// Type and ci must be the same as in the equalValues call that checks the match. With ci set "AB"
// and "ab" share a hash; without it they are hashed as they stand.
quint64 hashValue(const QVariant& v, FieldType type, bool ci) {
    // One fixed hash for nulls, as equalValues treats two nulls as equal.
    if (isNullVariant(v)) return 0x51ed270b27f5a2c3ull;
    quint64 h = 1469598103934665603ull;
    auto mix = [&h](quint64 x) {
        h ^= x;
        h *= 1099511628211ull;
    };
    switch (type) {
        case FieldType::Text:
        case FieldType::FixedText:
        case FieldType::Memo: {
            if (variantTypeId(v) == QMetaType::QString)
                return hashText(*static_cast<const QString*>(v.constData()), ci);
            return hashText(v.toString(), ci);
        }
        case FieldType::Integer:
            mix(quint64(intOf(v)));
            return h;
        case FieldType::Float: {
            double d = floatOf(v);
            // The bit pattern is hashed, and the two zeros differ in their sign bit although they
            // compare equal.
            if (d == 0) d = 0;  // -0 and 0 are equal
            quint64 bits;
            std::memcpy(&bits, &d, sizeof bits);
            mix(bits);
            return h;
        }
        case FieldType::DateTime:
            mix(quint64(wallOf(v)));
            return h;
        case FieldType::Boolean:
            mix(v.toBool() ? 1 : 2);
            return h;
    }
    return h;
}

QString trimRight(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace()) --n;
    // Returns the same shared string when there is nothing to cut; a text of blanks alone becomes
    // empty.
    return n == s.size() ? s : s.left(n);
}

// Accepts ISO text first, then day/month/year with an optional time. Text that does not fit gives
// nullopt, and the caller decides whether that is an error.
std::optional<QDateTime> parseDateTimeText(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    if (auto iso = parseIsoDateTime(t)) return iso;
    // dd/MM/yyyy [HH:mm[:ss]]
    const QStringList parts = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() > 2) return std::nullopt;
    // parts[0] exists, since t is trimmed and not empty.
    const QStringList dmy = parts[0].split(QLatin1Char('/'));
    if (dmy.size() != 3) return std::nullopt;
    bool ok1, ok2, ok3;
    const int d = dmy[0].toInt(&ok1), m = dmy[1].toInt(&ok2);
    int y = dmy[2].toInt(&ok3);
    // Years of one, two or four characters pass; "024" is refused as ambiguous.
    if (!ok1 || !ok2 || !ok3 || dmy[2].size() == 3 || dmy[2].size() > 4) return std::nullopt;
    // Short years fall in this century: "24" is 2024 and "99" is 2099.
    if (dmy[2].size() <= 2) y += 2000;
    const QDate date(y, m, d);
    // Refuses days the calendar lacks, such as 31/02.
    if (!date.isValid()) return std::nullopt;
    QTime time(0, 0);
    if (parts.size() == 2) {
        const QStringList hms = parts[1].split(QLatin1Char(':'));
        if (hms.size() < 2 || hms.size() > 3) return std::nullopt;
        // c starts true because the seconds may be left out, and then nothing sets it.
        bool a, b, c = true;
        const int hh = hms[0].toInt(&a), mm = hms[1].toInt(&b);
        const int ss = hms.size() == 3 ? hms[2].toInt(&c) : 0;
        if (!a || !b || !c) return std::nullopt;
        time = QTime(hh, mm, ss);
        if (!time.isValid()) return std::nullopt;
    }
    return QDateTime(date, time);
}

namespace {

[[noreturn]] void badValue(const Field& f, const QVariant& v) {
    // The three-argument arg() replaces in one pass, so a "%2" inside the user's value is not
    // taken for a placeholder.
    throw DataSetError(QStringLiteral("'%1' não é um valor válido para o campo '%2' (%3).")
                           .arg(v.toString(), f.FieldName(), fieldTypeName(f.DataType())));
}

// Tries the default locale before the C locale, and the order matters. With a decimal comma and
// dot grouping "1,5" is 1.5 and "1.500" is 1500; the C locale is asked when the first reading
// fails.
std::optional<double> parseNumberText(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    double d = QLocale().toDouble(t, &ok);
    if (ok) return d;
    d = QLocale::c().toDouble(t, &ok);
    if (ok) return d;
    return std::nullopt;
}

}  // namespace

// The lenient counterpart of normalizeForField, for values to look up: what cannot be converted is
// returned as it came instead of being refused.
QVariant searchValue(FieldType type, const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QVariant();
    const int id = variantTypeId(value);
    if (type == FieldType::DateTime) {
        if (id == QMetaType::QDateTime) return value;
        if (id == QMetaType::QDate) return QDateTime(value.toDate(), QTime(0, 0));
        if (id == QMetaType::QString) {
            if (auto dt = parseDateTimeText(value.toString())) return *dt;
            return value;
        }
    }
    if ((type == FieldType::Float || type == FieldType::Integer) && id == QMetaType::QString) {
        // Text for an Integer field is rounded, so "2.6" in the C locale is searched as 3, where
        // normalizeForField refuses it.
        if (auto d = parseNumberText(value.toString()))
            return type == FieldType::Float ? QVariant(*d) : QVariant(qint64(std::llround(*d)));
        return value;
    }
    if (auto c = coerceValue(type, value)) return *c;
    return value;
}

// Works in two stages: convert to the field's type, then apply its limits. Throws DataSetError for
// a value that does not convert, and returns a null variant for blank input.
QVariant normalizeForField(const Field& f, const QVariant& value) {
    if (isNullVariant(value)) return QVariant();
    const FieldType type = f.DataType();
    const int id = variantTypeId(value);
    if (id == QMetaType::QString && (type == FieldType::Text || type == FieldType::FixedText)) {
        // The usual write, a text that fits as it is, kept without a copy.
        const QString& s = *static_cast<const QString*>(value.constData());
        // A size of 0 or less means no limit. FixedText ending in a space must take the long way
        // to be trimmed.
        if (!s.isEmpty() && (f.Size() <= 0 || s.size() <= f.Size()) &&
            (type == FieldType::Text || !s.back().isSpace()))
            return value;
    }
    QVariant v;
    if (type == FieldType::DateTime && id == QMetaType::QDate) {
        v = QDateTime(value.toDate(), QTime(0, 0));
    } else if (type == FieldType::DateTime && id == QMetaType::QString) {
        // Blank text clears the field and is no error; numbers below follow the same rule.
        if (value.toString().trimmed().isEmpty()) return QVariant();
        auto dt = parseDateTimeText(value.toString());
        if (!dt) badValue(f, value);
        v = *dt;
    } else if ((type == FieldType::Float || type == FieldType::Integer) &&
               id == QMetaType::QString) {
        if (value.toString().trimmed().isEmpty()) return QVariant();
        auto d = parseNumberText(value.toString());
        if (!d) badValue(f, value);
        // Text with a fraction is refused for an Integer field, not rounded.
        if (type == FieldType::Integer && *d != std::floor(*d)) badValue(f, value);
        v = type == FieldType::Float ? QVariant(*d) : QVariant(qint64(*d));
    } else {
        auto c = coerceValue(type, value);
        if (!c) badValue(f, value);
        v = std::move(*c);
    }
    switch (type) {
        case FieldType::Text:
        case FieldType::FixedText:
        case FieldType::Memo: {
            QString s = v.toString();
            // Cut first, trim second: "ab cd" in a FixedText of 3 becomes "ab " and then "ab". The
            // other order would leave the blank.
            if (type != FieldType::Memo && f.Size() > 0 && s.size() > f.Size())
                s.truncate(f.Size());
            if (type == FieldType::FixedText) s = trimRight(s);
            if (s.isEmpty()) return QVariant();
            return s;
        }
        case FieldType::DateTime: {
            const QDateTime dt = v.toDateTime();
            if (!dt.isValid()) badValue(f, value);
            // A zero date stands for no date and is stored as null.
            if (isDateTimeZero(dt)) return QVariant();
            return v;
        }
        default:
            return v;
    }
}

// Applies the limits of normalizeForField to a whole row in place, without conversion. values
// needs at least one entry per definition, in the same order.
void normalizeRow(const std::vector<FieldDef>& defs, QVariantList& values) {
    for (size_t i = 0; i < defs.size(); ++i) {
        // Read through at() so that a shared list is not copied; it detaches on the first value
        // that has to change, and a row already in form stays shared.
        const QVariant& v = values.at(qsizetype(i));
        if (!v.isValid()) continue;  // packet nulls are invalid variants (cheaper than isNull)
        const FieldDef& def = defs[i];
        switch (def.type) {
            case FieldType::Text:
            case FieldType::FixedText: {
                // The variant is read as a QString without a type check, so values must already
                // have the type their definition names. The Memo and DateTime cases rely on this
                // too.
                const QString& s = *static_cast<const QString*>(v.constData());
                const bool cut = def.size > 0 && s.size() > def.size;
                const bool blank =
                    def.type == FieldType::FixedText && !s.isEmpty() && s.back().isSpace();
                if (s.isEmpty())
                    values[qsizetype(i)] = QVariant();
                else if (cut || blank) {
                    // Cut before trimming, as in normalizeForField, and a text of blanks alone
                    // ends as null.
                    QString t = cut ? s.left(def.size) : s;
                    if (def.type == FieldType::FixedText) t = trimRight(t);
                    values[qsizetype(i)] = t.isEmpty() ? QVariant() : QVariant(t);
                }
                break;
            }
            case FieldType::Memo:
                if (static_cast<const QString*>(v.constData())->isEmpty())
                    values[qsizetype(i)] = QVariant();
                break;
            case FieldType::DateTime:
                if (const auto* d = static_cast<const QDateTime*>(v.constData());
                    !d->isValid() || isDateTimeZero(*d))
                    values[qsizetype(i)] = QVariant();
                break;
            default:
                break;
        }
    }
}

}  // namespace af::dsinternal
