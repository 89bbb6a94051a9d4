#include "platform/dataset/DataSetInternal.h"

#include "platform/dataset/Field.h"

#include <QLocale>

#include <cmath>
#include <cstring>

namespace af::dsinternal {

namespace {

const QString& textRef(const QVariant& v, QString& scratch) {
    if (v.metaType().id() == QMetaType::QString) return *static_cast<const QString*>(v.constData());
    scratch = v.toString();
    return scratch;
}

qint64 intOf(const QVariant& v) {
    return v.metaType().id() == QMetaType::LongLong ? *static_cast<const qint64*>(v.constData())
                                                     : v.toLongLong();
}

double floatOf(const QVariant& v) {
    return v.metaType().id() == QMetaType::Double ? *static_cast<const double*>(v.constData())
                                                   : v.toDouble();
}

qint64 wallOf(const QVariant& v) {
    if (v.metaType().id() == QMetaType::QDateTime)
        return wallClock(*static_cast<const QDateTime*>(v.constData()));
    return wallClock(v.toDateTime());
}

template <typename T>
int cmp3(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

int compareValues(const QVariant& a, const QVariant& b, FieldType type, bool ci) {
    const bool an = a.isNull(), bn = b.isNull();
    if (an || bn) return int(!an) - int(!bn);
    switch (type) {
        case FieldType::Text:
        case FieldType::FixedText:
        case FieldType::Memo: {
            QString sa, sb;
            const int c = textRef(a, sa).compare(textRef(b, sb), ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case FieldType::Integer: return cmp3(intOf(a), intOf(b));
        case FieldType::Float: return cmp3(floatOf(a), floatOf(b));
        case FieldType::DateTime: return cmp3(wallOf(a), wallOf(b));
        case FieldType::Boolean: return cmp3(a.toBool(), b.toBool());
    }
    return 0;
}

SortKey sortKeyOf(const QVariant& v, FieldType type) {
    SortKey k;
    if (v.isNull()) return k;
    k.null = false;
    switch (type) {
        case FieldType::Text:
        case FieldType::FixedText:
        case FieldType::Memo: {
            QString scratch;
            k.s = textRef(v, scratch);
            break;
        }
        case FieldType::Integer: k.n = intOf(v); break;
        case FieldType::Float: k.f = floatOf(v); break;
        case FieldType::DateTime: k.n = wallOf(v); break;
        case FieldType::Boolean: k.n = v.toBool(); break;
    }
    return k;
}

int compareKeys(const SortKey& a, const SortKey& b, FieldType type, bool ci) {
    if (a.null || b.null) return int(!a.null) - int(!b.null);
    switch (type) {
        case FieldType::Text:
        case FieldType::FixedText:
        case FieldType::Memo: {
            const int c = a.s.compare(b.s, ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case FieldType::Float: return cmp3(a.f, b.f);
        case FieldType::Integer:
        case FieldType::DateTime:
        case FieldType::Boolean: return cmp3(a.n, b.n);
    }
    return 0;
}

bool sameValue(const QVariant& a, const QVariant& b) {
    const bool an = a.isNull(), bn = b.isNull();
    if (an || bn) return an == bn;
    return a == b;
}

quint64 hashText(QStringView s, bool ci) {
    quint64 h = 1469598103934665603ull;
    auto mix = [&h](quint64 x) {
        h ^= x;
        h *= 1099511628211ull;
    };
    // Read through the view: QString::utf16() reallocates literal strings to terminate them.
    const char16_t* p = s.utf16();
    const qsizetype n = s.size();
    if (!ci) {
        for (qsizetype i = 0; i < n; ++i) mix(p[i]);
        return h;
    }
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i];
        if (c < 0x80) {  // ASCII fast path: fold A-Z
            if (c >= 'A' && c <= 'Z') c += 32;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            c = QChar::toCaseFolded(QChar::surrogateToUcs4(char16_t(c), p[i + 1]));
            ++i;
        } else {
            c = QChar::toCaseFolded(c);
        }
        mix(c);
    }
    return h;
}

quint64 hashValue(const QVariant& v, FieldType type, bool ci) {
    if (v.isNull()) return 0x51ed270b27f5a2c3ull;
    quint64 h = 1469598103934665603ull;
    auto mix = [&h](quint64 x) {
        h ^= x;
        h *= 1099511628211ull;
    };
    switch (type) {
        case FieldType::Text:
        case FieldType::FixedText:
        case FieldType::Memo: {
            QString scratch;
            return hashText(textRef(v, scratch), ci);
        }
        case FieldType::Integer: mix(quint64(intOf(v))); return h;
        case FieldType::Float: {
            double d = floatOf(v);
            if (d == 0) d = 0;  // -0 and 0 are equal
            quint64 bits;
            std::memcpy(&bits, &d, sizeof bits);
            mix(bits);
            return h;
        }
        case FieldType::DateTime: mix(quint64(wallOf(v))); return h;
        case FieldType::Boolean: mix(v.toBool() ? 1 : 2); return h;
    }
    return h;
}

QString trimRight(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace()) --n;
    return n == s.size() ? s : s.left(n);
}

std::optional<QDateTime> parseDateTimeText(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    if (auto iso = parseIsoDateTime(t)) return iso;
    // dd/MM/yyyy [HH:mm[:ss]]
    const QStringList parts = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() > 2) return std::nullopt;
    const QStringList dmy = parts[0].split(QLatin1Char('/'));
    if (dmy.size() != 3) return std::nullopt;
    bool ok1, ok2, ok3;
    const int d = dmy[0].toInt(&ok1), m = dmy[1].toInt(&ok2);
    int y = dmy[2].toInt(&ok3);
    if (!ok1 || !ok2 || !ok3 || dmy[2].size() == 3 || dmy[2].size() > 4) return std::nullopt;
    if (dmy[2].size() <= 2) y += 2000;
    const QDate date(y, m, d);
    if (!date.isValid()) return std::nullopt;
    QTime time(0, 0);
    if (parts.size() == 2) {
        const QStringList hms = parts[1].split(QLatin1Char(':'));
        if (hms.size() < 2 || hms.size() > 3) return std::nullopt;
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
    throw DataSetError(QStringLiteral("'%1' não é um valor válido para o campo '%2' (%3).")
                           .arg(v.toString(), f.FieldName(), fieldTypeName(f.DataType())));
}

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

QVariant searchValue(FieldType type, const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QVariant();
    const int id = value.metaType().id();
    if (type == FieldType::DateTime) {
        if (id == QMetaType::QDateTime) return value;
        if (id == QMetaType::QDate) return QDateTime(value.toDate(), QTime(0, 0));
        if (id == QMetaType::QString) {
            if (auto dt = parseDateTimeText(value.toString())) return *dt;
            return value;
        }
    }
    if ((type == FieldType::Float || type == FieldType::Integer) && id == QMetaType::QString) {
        if (auto d = parseNumberText(value.toString()))
            return type == FieldType::Float ? QVariant(*d) : QVariant(qint64(std::llround(*d)));
        return value;
    }
    if (auto c = coerceValue(type, value)) return *c;
    return value;
}

QVariant normalizeForField(const Field& f, const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QVariant();
    const FieldType type = f.DataType();
    const int id = value.metaType().id();
    QVariant v;
    if (type == FieldType::DateTime && id == QMetaType::QDate) {
        v = QDateTime(value.toDate(), QTime(0, 0));
    } else if (type == FieldType::DateTime && id == QMetaType::QString) {
        if (value.toString().trimmed().isEmpty()) return QVariant();
        auto dt = parseDateTimeText(value.toString());
        if (!dt) badValue(f, value);
        v = *dt;
    } else if ((type == FieldType::Float || type == FieldType::Integer) && id == QMetaType::QString) {
        if (value.toString().trimmed().isEmpty()) return QVariant();
        auto d = parseNumberText(value.toString());
        if (!d) badValue(f, value);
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
            if (type != FieldType::Memo && f.Size() > 0 && s.size() > f.Size()) s.truncate(f.Size());
            if (type == FieldType::FixedText) s = trimRight(s);
            if (s.isEmpty()) return QVariant();
            return s;
        }
        case FieldType::DateTime: {
            const QDateTime dt = v.toDateTime();
            if (!dt.isValid()) badValue(f, value);
            if (isDateTimeZero(dt)) return QVariant();
            return v;
        }
        default: return v;
    }
}

void normalizeRow(const std::vector<FieldDef>& defs, QVariantList& values) {
    for (size_t i = 0; i < defs.size(); ++i) {
        const QVariant& v = values.at(qsizetype(i));
        if (!v.isValid()) continue;  // packet nulls are invalid variants (cheaper than isNull)
        const FieldDef& def = defs[i];
        switch (def.type) {
            case FieldType::Text:
            case FieldType::FixedText: {
                const QString& s = *static_cast<const QString*>(v.constData());
                const bool cut = def.size > 0 && s.size() > def.size;
                const bool blank = def.type == FieldType::FixedText && !s.isEmpty() && s.back().isSpace();
                if (s.isEmpty())
                    values[qsizetype(i)] = QVariant();
                else if (cut || blank) {
                    QString t = cut ? s.left(def.size) : s;
                    if (def.type == FieldType::FixedText) t = trimRight(t);
                    values[qsizetype(i)] = t.isEmpty() ? QVariant() : QVariant(t);
                }
                break;
            }
            case FieldType::Memo:
                if (static_cast<const QString*>(v.constData())->isEmpty()) values[qsizetype(i)] = QVariant();
                break;
            case FieldType::DateTime:
                if (const auto* d = static_cast<const QDateTime*>(v.constData()); !d->isValid() || isDateTimeZero(*d))
                    values[qsizetype(i)] = QVariant();
                break;
            default: break;
        }
    }
}

}  // namespace af::dsinternal
