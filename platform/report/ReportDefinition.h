#pragma once
// Report definitions: our own *.QR2 files (JSON) in reportdefs/, read by the host's report
// runner and by the server alike.
//
//   {
//     "format": "af-report/1",
//     "code": "CMP076",
//     "title": "...",
//     "orientation": "portrait" | "landscape",          (optional, portrait)
//     "query": { "SQL": "..." | ["line", ...], "SQL_IB": ..., "SQL_ORACLE": ..., "SQL_MSSQL": ...
//     }, "columns": [ { "field": "QTNOVAPROGAF", "title": "Qtde Nova", "width": 10,
//                    "align": "left" | "right" | "center", "format": "text" | "integer" |
//                    "number" | "date" | "datetime", "decimals": 3 } ],
//     "groups": [ { "field": "CDFILDEST", "header": "Filial Destino: {CDFILDEST}",
//                   "totalLabel": "Total da filial", "totals": ["QTNOVAPROGAF"] } ],
//     "grandTotal": { "label": "Total geral", "totals": ["QTNOVAPROGAF"] }   (optional)
//   }
//
// In a query, @list(L_NAME, TABLE.COLUMN) stands for the match of a selection list
// "_a_b_" ("T" for all) against the column; see listMatchSql. A definition that is not
// valid JSON, names an unknown format or misses what the layout needs is refused with the
// file and the point (line and column, or the member's path).

#include <QList>
#include <QString>
#include <QStringList>

namespace af::report {

enum class Align { Left, Right, Center };
enum class Format { Text, Integer, Number, Date, DateTime };

struct Column {
    QString field;  // upper case
    QString title;
    double width = 10;  // share of the line's width
    Align align = Align::Left;
    Format format = Format::Text;
    int decimals = 2;  // Number
};

struct Group {
    QString field;
    QString header;      // "{FIELD}" is replaced by the field's value of the group's first row
    QString totalLabel;  // "{FIELD}" as in the header, "{COUNT}" the group's rows; empty and
                         // no totals: no total line
    QStringList totals;  // numeric columns summed on the total line
};

struct ReportDefinition {
    QString file;  // where it was read from
    QString code;
    QString title;
    bool landscape = false;
    // One statement text per dialect, @list(...) already expanded.
    QString sql, sqlIb, sqlOracle, sqlMssql;
    QList<Column> columns;
    QList<Group> groups;  // outer first
    bool hasGrandTotal = false;
    QString grandTotalLabel;  // "{COUNT}": the report's rows
    QStringList grandTotals;

    int columnIndex(const QString& field) const;
};

// The match of selection list parameter `param` against `column`:
//   (:L = 'T' OR :L LIKE '%\_' || COL || '\_%' ESCAPE '\')
// `param` must be a parameter name, `column` a (qualified) column name; otherwise empty.
QString listMatchSql(const QString& param, const QString& column);

// Replaces every @list(L_NAME, COLUMN) of `sql`. False with *error on a malformed one.
bool expandListMacros(QString& sql, QString* error);

// Reads a definition from `json` (the file's bytes); `file` names it in the messages.
// False with *error: "Definição de relatório inválida em '<file>', <point>: <what>."
bool parseDefinition(const QByteArray& json, const QString& file, ReportDefinition* out,
                     QString* error);
bool readDefinition(const QString& file, ReportDefinition* out, QString* error);

}  // namespace af::report
