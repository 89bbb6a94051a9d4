/*
 * Turns a report request into a CSV or PDF file, a print job or an on-screen preview. Control
 * enters through run, which reads the definition, has query fetch the rows and then branches on
 * the requested mode. query copies the whole result into memory, so layout and output work from
 * that copy after the query object is gone. PDF and print runs report their pages to a progress
 * dialog, whose Cancel button reaches the writer as the callback's answer.
 */
#include "host/ReportRunner.h"

#include "platform/framework/Guards.h"
#include "platform/report/ReportWriter.h"
#include "platform/sql/ADOIBQuery.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QShortcut>
#include <QTimer>

#include <memory>

namespace afhost {

namespace {

using af::report::Progress;

// Pages counted in a dialog with a cancel button, shown once a run takes a moment.
class PageProgress {
  public:
    // A quiet run creates no dialog, and callback() then answers true for each page. The 0 to 0
    // range shows a busy bar until the first page brings the real total.
    PageProgress(QWidget* parent, bool quiet, const QString& what) {
        if (quiet) return;
        dialog_ = std::make_unique<QProgressDialog>(what, QStringLiteral("Cancelar"), 0, 0, parent);
        dialog_->setWindowTitle(QStringLiteral("Relatório"));
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setMinimumDuration(400);
        // Without these two the dialog would reset and hide itself as soon as the value reached
        // the maximum, for example at page 5 of 5. It stays until this object is destroyed.
        dialog_->setAutoReset(false);
        dialog_->setAutoClose(false);
    }
    // The answer tells the writer whether to go on. The lambda holds `this`, so the PageProgress
    // must outlive the run that uses it.
    Progress callback() {
        return [this](int done, int total) {
            if (!dialog_) return true;
            dialog_->setMaximum(total);
            dialog_->setLabelText(QStringLiteral("Página %1 de %2").arg(done).arg(total));
            dialog_->setValue(done);
            // Delivers pending clicks and repaints, so a press on Cancel is seen by the check that
            // follows.
            QApplication::processEvents();
            return !dialog_->wasCanceled();
        };
    }

  private:
    std::unique_ptr<QProgressDialog> dialog_;
};

const QString kCancelled = QStringLiteral("Emissão do relatório cancelada.");

}  // namespace

ReportRunner::ReportRunner(std::function<QWidget*()> parent) : parent_(std::move(parent)) {}

af::report::ReportData ReportRunner::query(const af::report::ReportDefinition& def,
                                           const Request& request) {
    af::TADOIBQuery q;
    // An empty text becomes an empty list, not a list holding one blank line.
    auto lines = [](const QString& text) {
        return text.isEmpty() ? QStringList() : QStringList{text};
    };
    q.SQL = lines(def.sql);
    q.SQL_IB = lines(def.sqlIb);
    q.SQL_ORACLE = lines(def.sqlOracle);
    q.SQL_MSSQL = lines(def.sqlMssql);

    // The screen sees the parameters the query declares, with what the request brought.
    const QStringList declared = q.ParamNames();
    // If the query declares A and B and the request brings A=1 and C=2, the map starts as A=1 and
    // B=null, and C is left out.
    QVariantMap params;
    for (const QString& name : declared) params.insert(name, request.params.value(name));
    if (request.beforeGetQueryParams) request.beforeGetQueryParams(params);
    // Only what the query declares is bound; anything else a screen adds is not the query's.
    for (const QString& name : declared) q.ParamByName(name).setValue(params.value(name));
    {
        // The inner block limits the guard to Open: it is destroyed whether Open returns or
        // throws, before the rows are copied.
        af::BusyGuard busy(nullptr, af::bkListData,
                           QStringLiteral("Lendo os dados do relatório..."));
        q.Open();
    }
    af::report::ReportData data;
    // Value i of a row belongs to fields[i]; the names are stored in upper case.
    for (int i = 0; i < q.FieldCount(); ++i) data.fields << q.Fields(i).FieldName().toUpper();
    data.rows.reserve(size_t(q.RecordCount()));
    for (q.First(); !q.Eof(); q.Next()) {
        QVariantList row;
        row.reserve(q.FieldCount());
        for (int i = 0; i < q.FieldCount(); ++i) row.append(q.Fields(i).Value());
        data.rows.push_back(std::move(row));
    }
    return data;
}

// The query runs before any output dialog opens, and an exception from it passes straight through
// to the caller. `message` may be null where this method writes it.
bool ReportRunner::run(const Request& request, QString* message) {
    using namespace af::report;
    ReportDefinition def;
    if (!readDefinition(request.definitionFile, &def, message)) return false;
    const ReportData data = query(def, request);

    af::Framework& fw = af::Framework::instance();
    RunInfo info;
    info.title = request.title;
    info.printedAt = fw.now();
    info.printedBy =
        fw.login().nomeOperador.isEmpty() ? fw.login().operador : fw.login().nomeOperador;
    QWidget* parent = parent_ ? parent_() : nullptr;

    switch (request.mode) {
        case Mode::Csv:
            return writeCsv(request.outputFile, def, data, message);
        case Mode::Pdf: {
            PageProgress progress(parent, quiet, QStringLiteral("Gerando o relatório..."));
            bool cancelled = false;
            if (writePdf(request.outputFile, def, data, info, progress.callback(), &cancelled,
                         message))
                return true;
            // Only a cancelled run gets this text; after any other failure the message stays as
            // writePdf left it.
            if (cancelled && message) *message = kCancelled;
            return false;
        }
        case Mode::Print: {
            QPrinter printer(QPrinter::HighResolution);
            ReportLayout::setupPage(printer, def.landscape);
            printer.setDocName(info.title.isEmpty() ? def.title : info.title);
            QPrintDialog dialog(&printer, parent);
            if (dialog.exec() != QDialog::Accepted) return true;  // the operator chose not to print
            // Laid out only after the dialog is accepted, so a declined print costs no layout.
            ReportLayout layout(def, data, info);
            PageProgress progress(parent, quiet, QStringLiteral("Imprimindo o relatório..."));
            bool cancelled = false;
            if (layout.print(printer, progress.callback(), &cancelled, message)) return true;
            if (cancelled && message) *message = kCancelled;
            return false;
        }
        case Mode::Preview: {
            QPrinter printer(QPrinter::HighResolution);
            ReportLayout::setupPage(printer, def.landscape);
            ReportLayout layout(def, data, info);
            QString error;
            // Checked before the dialog opens because the paint handler below discards its errors;
            // here a problem can still reach the caller.
            if (!layout.check(&error)) {
                if (message) *message = error;
                return false;
            }
            QPrintPreviewDialog dialog(&printer, parent);
            dialog.setWindowTitle(info.title.isEmpty() ? def.title : info.title);
            // The preview may ask for its pages more than once. The handler uses `layout` by
            // reference, which holds because exec() keeps this scope alive until the dialog
            // closes.
            QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                             [&](QPrinter* p) {
                                 bool cancelled = false;
                                 QString ignored;
                                 layout.print(*p, {}, &cancelled, &ignored);
                             });
            // Closed from the keyboard as any window: Escape, or Ctrl+W as a document's.
            for (const QKeySequence& k :
                 {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
                QObject::connect(new QShortcut(k, &dialog), &QShortcut::activated, &dialog,
                                 &QDialog::reject);
            // exec() blocks, so the zero timer is what runs code once its event loop has started.
            QTimer::singleShot(0, &dialog, [this, &dialog] {
                // The keyboard goes to the preview (no window manager may hand it over).
                dialog.activateWindow();
                if (onPreviewShown) onPreviewShown(dialog);
            });
            dialog.exec();
            return true;
        }
    }
    return false;
}

}  // namespace afhost
