#pragma once
// The host's report runner: reads the report definition, fills the query's parameters
// through the screen's BeforeGetQueryParams, runs the query on the client's read-only
// connection and previews (QPrintPreviewDialog), prints (QPrinter) or saves (PDF, CSV) the
// result laid out by the report library. Pages are counted in a progress dialog that can
// cancel the run.

#include "platform/framework/Framework.h"
#include "platform/report/ReportData.h"
#include "platform/report/ReportDefinition.h"

#include <functional>

class QPrintPreviewDialog;
class QWidget;

namespace afhost {

class ReportRunner : public af::ReportRunner {
  public:
    // `parent`: the window dialogs are shown over (may answer nullptr).
    explicit ReportRunner(std::function<QWidget*()> parent = {});

    bool run(const Request& request, QString* message) override;

    // Called with the preview dialog once it is shown (tests and screenshots); empty: none.
    std::function<void(QPrintPreviewDialog&)> onPreviewShown;
    // No progress dialog (unattended runs).
    bool quiet = false;

    // The definition's query, its parameters filled, run on the client's connection. A
    // failing query shows its message and ends the user action (af::EAbort).
    static af::report::ReportData query(const af::report::ReportDefinition& def,
                                        const Request& request);

  private:
    std::function<QWidget*()> parent_;
};

}  // namespace afhost
