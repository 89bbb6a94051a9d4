#pragma once
// The rows a report lays out, and the pt_BR texts of their values.

#include "platform/report/ReportDefinition.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <vector>

class QSqlQuery;

namespace af::report {

struct ReportData {
    QStringList fields;  // result column names, upper case
    std::vector<QVariantList> rows;

    int fieldIndex(const QString& name) const;
    // Every row of an executed query (read forward).
    static ReportData fromQuery(QSqlQuery& query);
};

// pt_BR: "1.234,500", "18/12/2026", "18/12/2026 09:05". Date-times may come as QDateTime,
// QDate or ISO text ("2026-12-18 09:05:00", "2026-12-18T09:05:00"); the platform's
// date-time 0 (1899-12-30) and nulls give "".
class ValueFormatter {
  public:
    ValueFormatter();
    QString text(const QVariant& value, const Column& column) const;
    QString number(double value, int decimals) const;
    static QDateTime dateTimeOf(const QVariant& value);
    // A value as a number (texts in C or pt_BR notation); 0 when it is none.
    static double numberOf(const QVariant& value);

  private:
    QLocale locale_;
};

}  // namespace af::report
