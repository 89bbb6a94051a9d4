#pragma once
// Unit Cli_cmp07602: the report-file save dialog "Salvar Relatório de AF" (CMP07602).
//
// One class, files by task:
//   Cli_cmp07602.cpp            layout, creation, the report list, directory, confirm, close
//   Cli_cmp07602_translate.cpp  report titles from the translation database

#include "module/Units.h"
#include "platform/framework/Screens.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace Cli_cmp07602 {

// One report line of GetReports: "code=yyyyMMddHHmmss" + title.
struct ReportLine {
    QString code;
    QDateTime timestamp;
    QString title;
};
// The report list as GetReports answers it: the location line, then the report lines,
// sorted by their text. nullopt-like failure: false with *badLine set to the first line
// whose timestamp is not a real date and time (or that has no "=").
struct ReportList {
    QString location;
    QList<ReportLine> reports;
};
bool parseReportList(const QString& text, ReportList* out, QString* badLine);

// The workstation's language: "PORTUGUES_PADRAO", or the file name without its extension
// of the "SERVER NAME" of the "Tradutor" settings section when it has one.
QString RetornaIdioma();

class TfrmSalvarRelatorio : public af::TfrmRotiGeral {
    Q_OBJECT
  public:
    explicit TfrmSalvarRelatorio(QWidget* parent = nullptr);
    ~TfrmSalvarRelatorio() override;

    QGroupBox* grbFilial = nullptr;  // bold, no caption
    QLabel* lblRelat = nullptr;      // "Relatório"
    QComboBox* cbbReportNames = nullptr;
    QGroupBox* grbDiretorio = nullptr;  // "Salvar em"
    QLineEdit* edtArquivo = nullptr;
    QToolButton* ButtonFlat2 = nullptr;  // "...": directory chooser

    QString stPrefixo;      // the report code prefix, "LIB045"
    QStringList slCodigos;  // the code of each line of cbbReportNames
    QString stDiretorio;    // chosen on confirm
    QString stArquivoRel;   // prefix + code + ".QR2", chosen on confirm

    void FormCreate() override;
    // Hidden, the code list freed and the approval screen's report-designer connection
    // disconnected.
    void FormClose(CloseAction& action) override;
    void sbtConfirmaClick() override;

    // GetReports with the prefix, into the report designer's location and cbbReportNames.
    void LoadReportFiles();
    // The title in the workstation's language (the translation database), or `titulo`.
    QString LoadReportTitleMTS(const QString& programa, const QString& titulo);
    void ButtonFlat2Click();
    // The directory check; ends the action with its message.
    void Vd_Diretorio();

  private:
    QString configuredDirectory() const;
};

}  // namespace Cli_cmp07602
