/*
 * Fills a report definition with the rows of its own query, writes them as a PDF, and packs a
 * finished file into a zip. writeAfDocument reads the definition, turns its named placeholders
 * into "?" through positionalSql and binds one value per "?" in the same order. Querying comes
 * before the render lock, so a slow query holds up no other document. zipFile stands apart from
 * this and works on a file already on disk.
 */
#include "server/dispatch/AfDocument.h"

#include "platform/report/ReportData.h"
#include "platform/report/ReportDefinition.h"
#include "platform/report/ReportWriter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <mutex>

namespace af::server {

namespace {

std::mutex renderMutex;

// Keys "12", "34", "12" give "_12_34_": a key is searched with both its delimiters, so "2" is not
// taken for a part of "12". An empty list gives "_".
QString listText(const QStringList& keys) {
    QString out = QStringLiteral("_");
    for (const QString& k : keys) {
        if (!out.contains(u'_' + k + u'_')) out += k + u'_';
    }
    return out;
}

QString dateText(const QVariant& v) {
    const QDateTime dt = report::ValueFormatter::dateTimeOf(v);
    return dt.isValid() ? dt.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

}  // namespace

// Names are appended in upper case, once per occurrence: "A = :x OR B = ':y' OR C = :X" becomes "A
// = ? OR B = ':y' OR C = ?" with X, X. A doubled quote inside a literal closes and reopens it, so
// the text after it still counts as quoted.
QString positionalSql(const QString& sql, QStringList* names) {
    QString out;
    out.reserve(sql.size());
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar ch = sql.at(i);
        if (!quote.isNull()) {
            out += ch;
            if (ch == quote) quote = QChar();
            continue;
        }
        if (ch == u'\'' || ch == u'"') {
            quote = ch;
            out += ch;
            continue;
        }
        if (ch == u':' && i + 1 < sql.size() &&
            (sql.at(i + 1).isLetter() || sql.at(i + 1) == u'_')) {
            qsizetype j = i + 1;
            while (j < sql.size() && (sql.at(j).isLetterOrNumber() || sql.at(j) == u'_')) ++j;
            names->append(sql.mid(i + 1, j - i - 1).toUpper());
            out += u'?';
            // The loop's own step then lands on the first character after the name.
            i = j - 1;
            continue;
        }
        out += ch;
    }
    return out;
}

DocumentOutcome writeAfDocument(store::Store& s, const AfDocumentRequest& r, const QString& pdfFile,
                                QString* error) {
    report::ReportDefinition def;
    if (!report::readDefinition(r.definitionFile, &def, error)) return DocumentOutcome::Failed;
    QStringList names;
    const QString sql = positionalSql(def.sql, &names);
    QVariantList params;
    for (const QString& n : names) {
        if (n == u"L_CDFILDEST")
            params << listText(r.filDest);
        else if (n == u"L_NRAUTOFORN")
            params << listText(r.nrAutoForn);
        else if (n == u"P_CDFORNECED")
            params << r.cdForneced;
        else if (n == u"P_CDFILLANC")
            params << r.cdFilLanc;
        else
            params << QStringLiteral("T");
    }
    store::Rows q = s.exec(sql, params);
    report::ReportData data = report::ReportData::fromQuery(q.query());
    // Leaves before the PDF is touched, so an earlier file of that name stays.
    if (data.rows.empty()) return DocumentOutcome::Empty;
    // Dates of the AF header as texts, for the group header's pattern.
    const int iAf = data.fieldIndex(QStringLiteral("DTAUTOFORN"));
    const int iEnt = data.fieldIndex(QStringLiteral("DTPROGENTAF"));
    // Each row below gets exactly two values, empty when the source column is absent, so rows and
    // field list keep the same length.
    data.fields << QStringLiteral("DSDTAUTOFORN") << QStringLiteral("DSDTPROGENTAF");
    for (QVariantList& row : data.rows) {
        row << (iAf >= 0 ? dateText(row.at(iAf)) : QString())
            << (iEnt >= 0 ? dateText(row.at(iEnt)) : QString());
    }
    report::RunInfo info{r.title, QDateTime::currentDateTime(), r.printedBy};
    std::lock_guard<std::mutex> lock(renderMutex);
    bool cancelled = false;
    if (!report::writePdf(pdfFile, def, data, info, {}, &cancelled, error))
        return DocumentOutcome::Failed;
    return DocumentOutcome::Written;
}

bool zipFile(const QString& file, const QString& zipPath, QString* error) {
    const QString tmp = zipPath + QStringLiteral(".tmp");
    QFile::remove(tmp);
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(tmp).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z) {
        *error = QStringLiteral("zip_open %1").arg(code);
        return false;
    }
    zip_source_t* src = zip_source_file(z, QFile::encodeName(file).constData(), 0, -1);
    const QByteArray inner = QFileInfo(file).fileName().toUtf8();
    if (!src || zip_file_add(z, inner.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
        *error = QString::fromUtf8(zip_strerror(z));
        // The archive owns the source only once zip_file_add has succeeded; until then it must be
        // freed here.
        if (src) zip_source_free(src);
        zip_discard(z);
        QFile::remove(tmp);
        return false;
    }
    // libzip reads the source file and writes the archive only now, so a read or disk error shows
    // up here. A failed close leaves the archive open, hence the discard.
    if (zip_close(z) != 0) {
        *error = QString::fromUtf8(zip_strerror(z));
        zip_discard(z);
        QFile::remove(tmp);
        return false;
    }
    // QFile::rename does not replace an existing file, so the old zip has to go first.
    QFile::remove(zipPath);
    if (!QFile::rename(tmp, zipPath)) {
        *error = QStringLiteral("rename");
        QFile::remove(tmp);
        return false;
    }
    return true;
}

}  // namespace af::server
