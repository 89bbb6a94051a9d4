#pragma once
// Lays a report out and writes it: pages painted one after the other on a paged device
// (a QPdfWriter, or the QPrinter of a preview or a print), so that memory holds one page at
// a time and not the whole document; and the rows as CSV.
//
// A page: the title, "Emitido em <when> por <who>", the column titles, then group headers,
// rows (cells wrapped to their column's width), group totals and the grand total; at its
// foot the report's code and "Página n de m".

#include "platform/report/ReportData.h"
#include "platform/report/ReportDefinition.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

class QPagedPaintDevice;
class QPainter;

namespace af::report {

struct RunInfo {
    QString title;  // empty: the definition's
    QDateTime printedAt;
    QString printedBy;
};

// Called after each page with the pages done and the total; false cancels.
using Progress = std::function<bool(int done, int total)>;

class ReportLayout {
  public:
    ReportLayout(const ReportDefinition& def, const ReportData& data, RunInfo info);
    ~ReportLayout();
    ReportLayout(const ReportLayout&) = delete;
    ReportLayout& operator=(const ReportLayout&) = delete;

    // The data holds every field the columns and the groups name; false with *error.
    bool check(QString* error) const;

    // Page size A4 and the definition's orientation, margins of 10 mm.
    static void setupPage(QPagedPaintDevice& device, bool landscape);

    // Paginates for `device` and paints every page. False when the painter could not start
    // (*error) or the progress callback cancelled (*cancelled true).
    bool print(QPagedPaintDevice& device, const Progress& progress, bool* cancelled,
               QString* error);
    // Pages of the last print.
    int pageCount() const { return int(pageStarts_.size()); }

  private:
    enum class Kind { GroupHeader, Row, GroupTotal, GrandTotal };
    struct Item {
        Kind kind;
        int level;   // group level (GroupHeader, GroupTotal)
        int row;     // data row (the group's first row for a header and a total)
        int totals;  // index into totals_ (GroupTotal, GrandTotal)
        float height;
    };
    struct Metrics;

    void buildItems(const Metrics& m);
    float rowHeight(const Metrics& m, int row) const;
    void paintPage(QPainter& p, const Metrics& m, int page) const;
    void paintTotals(QPainter& p, const Metrics& m, float y, const QString& pattern, int row,
                     const QStringList& fields, const std::vector<double>& sums) const;
    // "{FIELD}" by the value of `row` (none when row < 0), "{COUNT}" by `count` (when >= 0).
    QString expand(const QString& pattern, int row, qint64 count) const;
    QString groupHeader(int level, int row) const;
    QString cellText(int row, int column) const;
    QString title() const;

    const ReportDefinition& def_;
    const ReportData& data_;
    RunInfo info_;
    ValueFormatter fmt_;
    std::vector<int> colField_;    // data index of each column
    std::vector<int> groupField_;  // data index of each group's field
    std::vector<Item> items_;
    std::vector<std::vector<double>> totals_;
    std::vector<int> pageStarts_;  // first item of each page
};

// The report as a PDF file, written through a temporary file that replaces `file` only when
// complete (a cancelled or failed run leaves no file behind).
bool writePdf(const QString& file, const ReportDefinition& def, const ReportData& data,
              const RunInfo& info, const Progress& progress, bool* cancelled, QString* error);

// The rows as CSV: UTF-8 with a byte order mark, ";" between fields, the column titles on
// the first line, values as the report shows them, fields quoted when they hold ";", '"'
// or a line break.
bool writeCsv(const QString& file, const ReportDefinition& def, const ReportData& data,
              QString* error);
QString csvField(const QString& text);

}  // namespace af::report
