#pragma once
// "Qrd.rdmQRDesign": where the report definitions are and the report list of GetReports.

#include <QDateTime>
#include <QString>

namespace af::server {

// The directory of the *.QR2 files; set once at start (default: reportdefs/ beside the
// program).
void setReportDefsDirectory(const QString& dir);
QString reportDefsDirectory();

// The location line GetReports answers first.
inline const QString kReportLocation = QStringLiteral("Qrd.rdmQRDesign/reportdefs");

// The report list: the location line, then "code=yyyyMMddHHmmss" + title for each valid
// definition whose file name starts with `prefix` (code: the rest of the name), by code.
// A definition that does not read is left out.
QString reportList(const QString& dir, const QString& prefix);

}  // namespace af::server
