/*
 * Loads a query result into memory and turns its cells into Brazilian Portuguese text. Column
 * names and row cells keep the order of the query, so an index from fieldIndex() addresses the
 * same column in every row built by fromQuery(). ValueFormatter::text() chooses by the column's
 * format and passes the raw value through dateTimeOf() or numberOf() before formatting it.
 */
#include "platform/report/ReportData.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

namespace af::report {

int ReportData::fieldIndex(const QString& name) const {
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Starts at the query's current position, so rows already fetched by the caller are not included,
// and the query is left at its end.
ReportData ReportData::fromQuery(QSqlQuery& query) {
    ReportData d;
    const QSqlRecord rec = query.record();
    for (int i = 0; i < rec.count(); ++i) d.fields << rec.fieldName(i).toUpper();
    while (query.next()) {
        QVariantList row;
        row.reserve(rec.count());
        for (int i = 0; i < rec.count(); ++i) row.append(query.value(i));
        d.rows.push_back(std::move(row));
    }
    return d;
}

ValueFormatter::ValueFormatter() : locale_(QLocale::Portuguese, QLocale::Brazil) {}

QDateTime ValueFormatter::dateTimeOf(const QVariant& value) {
    if (value.isNull()) return {};
    QDateTime dt;
    switch (value.metaType().id()) {
        case QMetaType::QDateTime:
            dt = value.toDateTime();
            break;
        case QMetaType::QDate:
            dt = QDateTime(value.toDate(), QTime(0, 0));
            break;
        default: {
            const QString s = value.toString().trimmed();
            if (s.isEmpty()) return {};
            // The first 19 characters cover date and time to the second; in "2026-12-18
            // 09:05:00.123" the fraction is dropped.
            dt = QDateTime::fromString(s.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (!dt.isValid())
                dt = QDateTime::fromString(s.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
            if (!dt.isValid())
                dt = QDateTime(QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd")),
                               QTime(0, 0));
        }
    }
    if (!dt.isValid() || dt.date() == QDate(1899, 12, 30)) return {};
    return dt;
}

double ValueFormatter::numberOf(const QVariant& value) {
    if (value.isNull()) return 0;
    bool ok = false;
    double d = value.toDouble(&ok);
    if (ok && std::isfinite(d)) return d;
    // Reached when C notation fails or gives no finite number. "1.234,5" fails there and becomes
    // 1234.5 here, but "1.234" has already been taken as 1.234, not as 1234.
    d = QLocale(QLocale::Portuguese, QLocale::Brazil).toDouble(value.toString().trimmed(), &ok);
    return ok && std::isfinite(d) ? d : 0;
}

QString ValueFormatter::number(double value, int decimals) const {
    if (value == 0) value = 0;  // no "-0,000"
    return locale_.toString(value, 'f', decimals);
}

QString ValueFormatter::text(const QVariant& value, const Column& column) const {
    if (value.isNull()) return {};
    switch (column.format) {
        case Format::Text:
            return value.toString();
        case Format::Integer:
            // Halves round away from zero: 2.5 gives "3". A value of -0.4 rounds to -0.0, which
            // number() turns into a plain "0".
            return number(std::round(numberOf(value)), 0);
        case Format::Number:
            return number(numberOf(value), column.decimals);
        case Format::Date: {
            const QDateTime dt = dateTimeOf(value);
            return dt.isValid() ? dt.toString(QStringLiteral("dd/MM/yyyy")) : QString();
        }
        case Format::DateTime: {
            const QDateTime dt = dateTimeOf(value);
            return dt.isValid() ? dt.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString();
        }
    }
    return value.toString();
}

}  // namespace af::report
