/*
 * Turns a report definition and its rows into pages or CSV. Printing checks the fields, measures
 * fonts and columns on the device, flattens the rows into one list of group headers, rows and
 * totals with their heights, cuts that list into pages, and only then paints, which is why the
 * footer can state the page count. The item list, stored totals and page starts are rebuilt by
 * each print and read by the painting methods. Heights measured first must match what is painted
 * later. The CSV path shares only the field check and the value formatting.
 */
#include "platform/report/ReportWriter.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QStringConverter>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace af::report {

namespace {

const QString kFontFamily = QStringLiteral("DejaVu Sans");

QFont makeFont(double points, bool bold) {
    QFont f(kFontFamily);
    f.setPointSizeF(points);
    f.setBold(bold);
    // Ligatures ("fi") would make the PDF's text unsearchable for the plain letters.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

// Every cell is top aligned, so a one-line cell stays level with the first line of a wrapped
// neighbour.
int alignFlags(Align a) {
    switch (a) {
        case Align::Right:
            return Qt::AlignRight | Qt::AlignTop;
        case Align::Center:
            return Qt::AlignHCenter | Qt::AlignTop;
        case Align::Left:
            break;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

}  // namespace

// Sizes in the device's pixels.
struct ReportLayout::Metrics {
    // The fonts must stay declared ahead of the QFontMetricsF members: members are initialised in
    // declaration order, and the metrics are built from these fonts.
    QFont body = makeFont(7.5, false);
    QFont bold = makeFont(7.5, true);
    QFont titleFont = makeFont(12, true);
    QFontMetricsF bodyFm;
    QFontMetricsF boldFm;
    QFontMetricsF titleFm;
    float width = 0;
    float height = 0;
    float pad = 0;           // inside a cell, each side
    float headerHeight = 0;  // title, info, column titles
    float footerHeight = 0;
    float titlesHeight = 0;  // the column titles' row
    std::vector<float> x;    // left edge of each column, plus the right edge
    QPagedPaintDevice* device = nullptr;

    // Fonts are measured against the device, so all heights and widths share its pixels: at 300
    // dpi, 7.5 points come to 31.25 pixels. The page layout must already be set, because width and
    // height are read once here.
    explicit Metrics(QPagedPaintDevice& d)
        : bodyFm(body, &d), boldFm(bold, &d), titleFm(titleFont, &d), device(&d) {
        width = float(d.width());
        height = float(d.height());
        pad = float(bodyFm.averageCharWidth() / 2);
    }
    // Valid only after print has filled x with one entry more than there are columns, as the right
    // edge is taken from entry c + 1.
    float colWidth(int c) const { return x[size_t(c) + 1] - x[size_t(c)]; }
};

// Keeps references to the definition and the data, so both must outlive the layout. Field names
// are resolved to indices once here, and a negative index is left for check to report.
ReportLayout::ReportLayout(const ReportDefinition& def, const ReportData& data, RunInfo info)
    : def_(def), data_(data), info_(std::move(info)) {
    for (const Column& c : def_.columns) colField_.push_back(data_.fieldIndex(c.field));
    for (const Group& g : def_.groups) groupField_.push_back(data_.fieldIndex(g.field));
}

ReportLayout::~ReportLayout() = default;

// Stops at the first missing field, columns before groups. Fields named only in totals are not
// looked at here.
bool ReportLayout::check(QString* error) const {
    auto missing = [&](const QString& field) {
        if (error)
            *error =
                QStringLiteral("O relatório '%1' usa o campo '%2', que a consulta não devolve.")
                    .arg(def_.code, field);
        return false;
    };
    for (size_t i = 0; i < colField_.size(); ++i)
        if (colField_[i] < 0) return missing(def_.columns.at(int(i)).field);
    for (size_t i = 0; i < groupField_.size(); ++i)
        if (groupField_[i] < 0) return missing(def_.groups.at(int(i)).field);
    return true;
}

void ReportLayout::setupPage(QPagedPaintDevice& device, bool landscape) {
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                     landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
}

QString ReportLayout::title() const {
    return info_.title.isEmpty() ? def_.title : info_.title;
}

// Both rowHeight and paintPage take their text from here, so the text measured is the text
// painted.
QString ReportLayout::cellText(int row, int column) const {
    return fmt_.text(data_.rows[size_t(row)].value(colField_[size_t(column)]),
                     def_.columns.at(column));
}

// Scans the pattern once, left to right; substituted values are not scanned again, so braces
// inside data stay as they are. For example "Filial {CDFILDEST}" with the value 12 in a field that
// is no column gives "Filial 12".
QString ReportLayout::expand(const QString& pattern, int row, qint64 count) const {
    static const QString kCount = QStringLiteral("COUNT");
    const QVariantList* r = row >= 0 ? &data_.rows[size_t(row)] : nullptr;
    QString out;
    out.reserve(pattern.size() + 32);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar ch = pattern.at(i);
        // A brace that is never closed gives -1 and is copied as an ordinary character.
        const qsizetype close = ch == u'{' ? pattern.indexOf(u'}', i) : -1;
        if (close < 0) {
            out += ch;
            continue;
        }
        const QString name = pattern.mid(i + 1, close - i - 1);
        const int f = r ? data_.fieldIndex(name) : -1;
        // COUNT is tested before the data fields, so a field of that name is hidden while a count
        // is given, and reachable when count is negative.
        if (name == kCount && count >= 0) {
            out += fmt_.number(double(count), 0);
        } else if (f < 0) {
            // An unknown name is copied with its braces, which leaves a misspelt placeholder
            // visible in the output.
            out += pattern.mid(i, close - i + 1);
        } else {
            // A field that is also a column takes that column's format, so a header shows the
            // value as the cells do. Other fields fall back to plain text.
            const int c = def_.columnIndex(name);
            out += c >= 0 ? fmt_.text(r->value(f), def_.columns.at(c)) : r->value(f).toString();
        }
        i = close;
    }
    return out;
}

// Without a header pattern the bare group value is shown. The count passed is -1 because the
// group's rows have not been counted when its header is placed.
QString ReportLayout::groupHeader(int level, int row) const {
    const Group& g = def_.groups.at(level);
    if (g.header.isEmpty())
        return data_.rows[size_t(row)].value(groupField_[size_t(level)]).toString();
    return expand(g.header, row, -1);
}

float ReportLayout::rowHeight(const Metrics& m, int row) const {
    const float line = float(m.bodyFm.height());
    float h = line;
    for (int c = 0; c < def_.columns.size(); ++c) {
        const QString t = cellText(row, c);
        const float w = m.colWidth(c) - 2 * m.pad;
        // Most of the measuring cost is avoided here: text that fits on one line without a break
        // cannot raise the height.
        if (t.isEmpty() || (m.bodyFm.horizontalAdvance(t) <= w && !t.contains(u'\n'))) continue;
        // The width and flags must equal those paintPage uses for the cell; otherwise the text
        // would wrap differently and run into the next row. The huge height lets it grow downwards
        // freely.
        const QRectF r = m.bodyFm.boundingRect(
            QRectF(0, 0, w, 1e7), alignFlags(def_.columns.at(c).align) | Qt::TextWordWrap, t);
        h = std::max(h, float(r.height()));
    }
    return h + m.pad;
}

void ReportLayout::buildItems(const Metrics& m) {
    items_.clear();
    totals_.clear();
    const int levels = int(def_.groups.size());
    const float line = float(m.bodyFm.height()) + m.pad;
    const float boldLine = float(m.boldFm.height()) + m.pad;

    // Open sums of each level and of the whole report.
    auto open = std::vector<std::vector<double>>(size_t(levels));
    // One slot more than there are totals: the last one counts rows. The open sums of each group
    // level have the same shape.
    std::vector<double> grand(size_t(def_.grandTotals.size()) + 1, 0.0);
    std::vector<int> groupStart(size_t(levels), 0);
    // Stores a copy of the sums, since the open ones are reset when the next group of that level
    // starts. The group's first row goes along so that the label can show its field values.
    auto closeLevel = [&](int level) {
        const Group& g = def_.groups.at(level);
        if (g.totalLabel.isEmpty() && g.totals.isEmpty()) return;
        totals_.push_back(open[size_t(level)]);
        items_.push_back({Kind::GroupTotal, level, groupStart[size_t(level)],
                          int(totals_.size()) - 1, boldLine});
    };
    // Each total must name one of the columns, because the result of columnIndex is used directly
    // as an index.
    auto add = [](std::vector<double>& sums, const QStringList& fields, const ReportLayout& self,
                  const QVariantList& r) {
        for (int i = 0; i < fields.size(); ++i)
            sums[size_t(i)] += ValueFormatter::numberOf(
                r.value(self.colField_[size_t(self.def_.columnIndex(fields.at(i)))]));
        sums.back() += 1;  // the rows counted
    };

    const int n = int(data_.rows.size());
    for (int row = 0; row < n; ++row) {
        const QVariantList& r = data_.rows[size_t(row)];
        // The outermost level whose value changed; every level inside it changes too.
        int changed = row == 0 ? 0 : levels;
        // Only neighbouring rows are compared, so the query has to order by the group fields; a
        // value that comes back later opens a new group. With two levels and rows (A,1), (A,2),
        // (B,2), the second row gives changed = 1 and the third gives 0, closing the inner group
        // although its value stayed 2.
        if (row > 0)
            for (int l = 0; l < levels; ++l)
                if (r.value(groupField_[size_t(l)]) !=
                    data_.rows[size_t(row - 1)].value(groupField_[size_t(l)])) {
                    changed = l;
                    break;
                }
        // Closes from the inside out, so an inner total stands above the total of the group around
        // it.
        if (row > 0)
            for (int l = levels - 1; l >= changed; --l) closeLevel(l);
        // Opens from the outside in. The first row starts at level 0 and so opens every level.
        for (int l = changed; l < levels; ++l) {
            open[size_t(l)].assign(size_t(def_.groups.at(l).totals.size()) + 1, 0.0);
            groupStart[size_t(l)] = row;
            items_.push_back({Kind::GroupHeader, l, row, -1, boldLine});
        }
        for (int l = 0; l < levels; ++l) add(open[size_t(l)], def_.groups.at(l).totals, *this, r);
        add(grand, def_.grandTotals, *this, r);
        items_.push_back({Kind::Row, 0, row, -1, rowHeight(m, row)});
    }
    // No later row closes the groups of the last row, so they are closed here. Without rows none
    // was opened.
    if (n > 0)
        for (int l = levels - 1; l >= 0; --l) closeLevel(l);
    // Added even when there are no rows, with zero sums. The extra half line leaves room for the
    // rule drawn above it.
    if (def_.hasGrandTotal) {
        totals_.push_back(grand);
        items_.push_back({Kind::GrandTotal, 0, -1, int(totals_.size()) - 1, boldLine + line / 2});
    }
}

void ReportLayout::paintTotals(QPainter& p, const Metrics& m, float y, const QString& pattern,
                               int row, const QStringList& fields,
                               const std::vector<double>& sums) const {
    p.setFont(m.bold);
    const QString label = expand(pattern, row, qint64(sums.back()));
    const float h = float(m.boldFm.height());
    // Starting from the column count gives the label the full width when nothing is summed. With
    // totals in columns 2 and 4 it ends at the left edge of column 2.
    int firstTotal = def_.columns.size();
    for (const QString& f : fields) firstTotal = std::min(firstTotal, def_.columnIndex(f));
    const float labelRight = firstTotal > 0 ? m.x[size_t(firstTotal)] : m.width;
    p.drawText(QRectF(m.x[0] + m.pad, y, labelRight - m.x[0] - 2 * m.pad, h),
               Qt::AlignLeft | Qt::AlignTop, label);
    for (int i = 0; i < fields.size(); ++i) {
        const int c = def_.columnIndex(fields.at(i));
        const Column& col = def_.columns.at(c);
        const QString t =
            fmt_.number(sums[size_t(i)], col.format == Format::Integer ? 0 : col.decimals);
        p.drawText(QRectF(m.x[size_t(c)] + m.pad, y, m.colWidth(c) - 2 * m.pad, h),
                   alignFlags(col.align), t);
    }
}

void ReportLayout::paintPage(QPainter& p, const Metrics& m, int page) const {
    const int pages = int(pageStarts_.size());
    // Header.
    float y = 0;
    p.setFont(m.titleFont);
    p.drawText(QRectF(0, y, m.width, float(m.titleFm.height())), Qt::AlignLeft | Qt::AlignTop,
               title());
    y += float(m.titleFm.height());
    p.setFont(m.body);
    QString info = QStringLiteral("Emitido em %1")
                       .arg(info_.printedAt.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    if (!info_.printedBy.isEmpty()) info += QStringLiteral(" por ") + info_.printedBy;
    p.drawText(QRectF(0, y, m.width, float(m.bodyFm.height())), Qt::AlignLeft | Qt::AlignTop, info);
    y += float(m.bodyFm.height()) + m.pad;
    p.setFont(m.bold);
    for (int c = 0; c < def_.columns.size(); ++c)
        p.drawText(QRectF(m.x[size_t(c)] + m.pad, y, m.colWidth(c) - 2 * m.pad, m.titlesHeight),
                   alignFlags(def_.columns.at(c).align) | Qt::TextWordWrap,
                   def_.columns.at(c).title);
    y += m.titlesHeight;
    p.drawLine(QPointF(0, y), QPointF(m.width, y));
    // headerHeight includes the gap below the rule, so the body starts at the height print
    // reserved for it.
    y = m.headerHeight;

    // Body.
    const int first = pageStarts_[size_t(page)];
    // Exclusive end: a page runs up to the next page's first item, the last page to the end of the
    // list.
    const int last = page + 1 < pages ? pageStarts_[size_t(page) + 1] : int(items_.size());
    const float line = float(m.bodyFm.height());
    for (int i = first; i < last; ++i) {
        const Item& it = items_[size_t(i)];
        switch (it.kind) {
            case Kind::GroupHeader:
                p.setFont(m.bold);
                // Four pads are two average characters, so each inner level is indented by that
                // much.
                p.drawText(QRectF(m.x[0] + m.pad + it.level * 4 * m.pad, y, m.width,
                                  float(m.boldFm.height())),
                           Qt::AlignLeft | Qt::AlignTop, groupHeader(it.level, it.row));
                break;
            case Kind::Row:
                p.setFont(m.body);
                for (int c = 0; c < def_.columns.size(); ++c) {
                    const QString t = cellText(it.row, c);
                    if (t.isEmpty()) continue;
                    p.drawText(
                        QRectF(m.x[size_t(c)] + m.pad, y, m.colWidth(c) - 2 * m.pad, it.height),
                        alignFlags(def_.columns.at(c).align) | Qt::TextWordWrap, t);
                }
                break;
            case Kind::GroupTotal: {
                const Group& g = def_.groups.at(it.level);
                paintTotals(p, m, y, g.totalLabel, it.row, g.totals, totals_[size_t(it.totals)]);
                break;
            }
            case Kind::GrandTotal:
                p.drawLine(QPointF(0, y + line / 4), QPointF(m.width, y + line / 4));
                paintTotals(p, m, y + line / 2, def_.grandTotalLabel, -1, def_.grandTotals,
                            totals_[size_t(it.totals)]);
                break;
        }
        // Advances by the same height the pagination used, which keeps the body above the footer
        // line.
        y += it.height;
    }

    // Footer.
    const float fy = m.height - m.footerHeight;
    p.drawLine(QPointF(0, fy), QPointF(m.width, fy));
    p.setFont(m.body);
    const QRectF foot(0, fy + m.pad, m.width, float(m.bodyFm.height()));
    p.drawText(foot, Qt::AlignLeft | Qt::AlignTop, def_.code);
    p.drawText(foot, Qt::AlignRight | Qt::AlignTop,
               QStringLiteral("Página %1 de %2").arg(page + 1).arg(pages));
}

bool ReportLayout::print(QPagedPaintDevice& device, const Progress& progress, bool* cancelled,
                         QString* error) {
    if (cancelled) *cancelled = false;
    if (!check(error)) return false;
    Metrics m(device);
    double total = 0;
    // Column widths are shares, not units: 10, 30 and 60 on a width of 2000 give the edges 0, 200,
    // 800 and 2000.
    for (const Column& c : def_.columns) total += c.width;
    m.x.push_back(0);
    for (const Column& c : def_.columns)
        m.x.push_back(m.x.back() + float(c.width / total * m.width));
    m.titlesHeight = float(m.boldFm.height());
    // The tallest wrapped title sets the height of the whole title row.
    for (int c = 0; c < def_.columns.size(); ++c)
        m.titlesHeight = std::max(
            m.titlesHeight, float(m.boldFm
                                      .boundingRect(QRectF(0, 0, m.colWidth(c) - 2 * m.pad, 1e7),
                                                    Qt::TextWordWrap, def_.columns.at(c).title)
                                      .height()));
    m.titlesHeight += m.pad;
    m.headerHeight =
        float(m.titleFm.height() + m.bodyFm.height()) + 2 * m.pad + m.titlesHeight + m.pad;
    m.footerHeight = float(m.bodyFm.height()) + 2 * m.pad;
    const float bodyHeight = m.height - m.headerHeight - m.footerHeight;
    if (bodyHeight <= 0) {
        if (error) *error = QStringLiteral("A página é pequena demais para o relatório.");
        return false;
    }

    buildItems(m);
    // Page one exists even when there are no items, so an empty report still prints its header and
    // footer.
    pageStarts_.assign(1, 0);
    float y = 0;
    for (int i = 0; i < int(items_.size()); ++i) {
        const float h = items_[size_t(i)].height;
        // The test for y > 0 keeps an item taller than the body from being pushed on from an
        // already empty page.
        if (y > 0 && y + h > bodyHeight) {
            // A group header is not left alone at the foot of a page.
            int start = i;
            // The bound leaves at least one item on the page being closed, so page starts always
            // increase. If item 12 does not fit and items 10 and 11 are headers, the new page
            // starts at 10.
            while (start > pageStarts_.back() + 1 &&
                   items_[size_t(start) - 1].kind == Kind::GroupHeader)
                --start;
            pageStarts_.push_back(start);
            y = 0;
            // The headers moved along take up room on the new page and must be counted again.
            for (int k = start; k < i; ++k) y += items_[size_t(k)].height;
        }
        y += h;
    }

    QPainter p;
    if (!p.begin(&device)) {
        if (error) *error = QStringLiteral("Não foi possível iniciar a impressão do relatório.");
        return false;
    }
    const int pages = int(pageStarts_.size());
    for (int page = 0; page < pages; ++page) {
        // The painter already begins on the first page, so a new one is requested only from the
        // second on.
        if (page > 0) device.newPage();
        paintPage(p, m, page);
        // Returning false counts as a cancel even after the last page.
        if (progress && !progress(page + 1, pages)) {
            p.end();
            if (cancelled) *cancelled = true;
            return false;
        }
    }
    p.end();
    return true;
}

bool writePdf(const QString& file, const ReportDefinition& def, const ReportData& data,
              const RunInfo& info, const Progress& progress, bool* cancelled, QString* error) {
    if (cancelled) *cancelled = false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Não foi possível gravar o arquivo '%1': %2.")
                         .arg(file, out.errorString());
        return false;
    }
    {
        // The inner block ends the writer's life before commit finishes the file it writes to.
        QPdfWriter pdf(&out);
        pdf.setResolution(300);
        pdf.setTitle(info.title.isEmpty() ? def.title : info.title);
        pdf.setCreator(QStringLiteral("AF"));
        // Must come before print, which reads the page size from the device.
        ReportLayout::setupPage(pdf, def.landscape);
        ReportLayout layout(def, data, info);
        if (!layout.print(pdf, progress, cancelled, error)) {
            out.cancelWriting();
            return false;
        }
    }
    if (!out.commit()) {
        if (error)
            *error = QStringLiteral("Não foi possível gravar o arquivo '%1': %2.")
                         .arg(file, out.errorString());
        return false;
    }
    return true;
}

QString csvField(const QString& text) {
    if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    // Inner quotes are doubled before the outer ones are added; the other order would double those
    // too. The text a"b;c becomes "a""b;c".
    QString q = text;
    q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

bool writeCsv(const QString& file, const ReportDefinition& def, const ReportData& data,
              QString* error) {
    // Built only for its check, done before the file is opened. Group fields must be present too,
    // although the CSV holds no groups.
    ReportLayout probe(def, data, {});
    if (!probe.check(error)) return false;
    std::vector<int> fields;
    for (const Column& c : def.columns) fields.push_back(data.fieldIndex(c.field));
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Não foi possível gravar o arquivo '%1': %2.")
                         .arg(file, out.errorString());
        return false;
    }
    ValueFormatter fmt;
    QTextStream s(&out);
    s.setEncoding(QStringConverter::Utf8);
    // The byte order mark lets spreadsheet programs recognise the text as UTF-8.
    s.setGenerateByteOrderMark(true);
    QStringList line;
    for (const Column& c : def.columns) line << csvField(c.title);
    s << line.join(u';') << "\r\n";
    for (const QVariantList& r : data.rows) {
        line.clear();
        for (int c = 0; c < def.columns.size(); ++c)
            line << csvField(fmt.text(r.value(fields[size_t(c)]), def.columns.at(c)));
        s << line.join(u';') << "\r\n";
    }
    // The stream buffers its text, so it must be flushed before commit. If the stream reports an
    // error, commit is skipped and QSaveFile leaves the existing file untouched.
    s.flush();
    if (s.status() != QTextStream::Ok || !out.commit()) {
        if (error)
            *error = QStringLiteral("Não foi possível gravar o arquivo '%1': %2.")
                         .arg(file, out.errorString());
        return false;
    }
    return true;
}

}  // namespace af::report
