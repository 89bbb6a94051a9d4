#pragma once
// Unit Cli_cmp07603: the approval report screen "Alteração/Aprovação de AF's" (CMP07603):
// the parameters of report CMP076, checked and handed to the base screen's report run.

#include "filter/TDateEditPlus.h"
#include "module/Units.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/framework/Screens.h"
#include "platform/net/NetConnection.h"
#include "platform/sql/ADOIBQuery.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

class QGroupBox;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace Cli_cmp07603 {

// The AF numbers of an AF list ("_" + CDFILDEST(4) + CDFILLANC(4) + NRAUTOFORN(10) ... "_"):
// "_" + each NRAUTOFORN + "_"; an empty list or "T" is returned as it is.
QString ListaNrAutoForn(const QString& stListaAF);

// The weekday name a date field shows beside it ("Domingo", "Segunda", ...); "" for none.
QString NomeDiaSemana(const QDate& date);

class TfrmRelAprovacao : public af::TfrmDadosGerRel {
    Q_OBJECT
  public:
    explicit TfrmRelAprovacao(QWidget* parent = nullptr);
    ~TfrmRelAprovacao() override;

    af::TNetConnection netAprova;  // its own connection to "CMP07600.rdmAprova"

    // --- layout (inside grbDadosRel) ---------------------------------------------------------
    QGroupBox* grbAgrupFili = nullptr;  // "Agrupamento de Filial"
    QLineEdit* medAgrupFilial = nullptr;
    QToolButton* btnAgrupFilial = nullptr;
    QLineEdit* edtAgrupFilial = nullptr;
    QGroupBox* grbFiliDest = nullptr;  // "Filial "
    QRadioButton* rbtTFiliDest = nullptr;
    QRadioButton* rbtLFiliDest = nullptr;
    QToolButton* sbtFiliDest = nullptr;
    QGroupBox* grbAF = nullptr;  // "AF's"
    QRadioButton* rbtTAF = nullptr;
    QRadioButton* rbtLAF = nullptr;
    QToolButton* sbtPesqAF = nullptr;
    QGroupBox* grbComprador = nullptr;  // "Comprador"
    QRadioButton* rbtTComprador = nullptr;
    QRadioButton* rbtLComprador = nullptr;
    QToolButton* sbtPesqComprador = nullptr;
    QGroupBox* GroupBox1 = nullptr;  // "Operador"
    QRadioButton* rbtTOperador = nullptr;
    QRadioButton* rbtLOperador = nullptr;
    QToolButton* sbtPesqOperador = nullptr;
    QGroupBox* grbData = nullptr;  // "Data"
    Cli_cmp07601::TDateEditPlus* depDataIni = nullptr;
    QLineEdit* edtDataIni = nullptr;
    Cli_cmp07601::TDateEditPlus* depDataFinal = nullptr;
    QLineEdit* edtDataFinal = nullptr;
    QGroupBox* GroupBox2 = nullptr;  // "Produto"
    QLineEdit* medProdIni = nullptr;
    QToolButton* btpProdIni = nullptr;
    QLineEdit* edtProdIni = nullptr;
    QLineEdit* medProdFin = nullptr;
    QToolButton* btpProdFin = nullptr;
    QLineEdit* edtProdFin = nullptr;

    // --- tables and queries -------------------------------------------------------------------
    af::ClientDataSet cdsGrupFili;
    af::ClientDataSet cdsFiliAgrupFili;
    af::ClientDataSet cdsAF;
    af::TADOIBQuery qryFilial;
    af::ClientDataSet cdsFilial;  // qryFilial's rows
    af::TADOIBQuery qryProduto;
    af::ClientDataSet cdsProduto;  // qryProduto's rows
    af::DataSource dtsProduto;
    af::TADOIBQuery qryPesqComp;
    af::ClientDataSet cdsPesqComp;
    af::TADOIBQuery qryPesqOperador;
    af::ClientDataSet cdsPesqOperador;

    // How a server method is called. Empty: on netAprova. Tests may set it.
    using ServerCall =
        std::function<QVariant(const QString& method, const QList<af::CallArg>& args)>;
    ServerCall serverCall;

    // --- handlers -------------------------------------------------------------------------------
    void FormCreate() override;
    void FormActivate() override;
    // Disconnects netAprova until it reports disconnected, then the base close handling.
    void FormClose(CloseAction& action) override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

    void rbtTFiliDestClick();
    void rbtLFiliDestClick();
    void rbtTAFClick();
    void rbtLAFClick();
    void rbtTCompradorClick();
    void rbtLCompradorClick();
    void rbtTOperadorClick();
    void rbtLOperadorClick();

    void btnAgrupFilialClick();
    void medAgrupFilialChange();
    void medAgrupFilialExit();
    void sbtFiliDestClick();
    void sbtPesqAFClick();
    void sbtPesqCompradorClick();
    void sbtPesqOperadorClick();
    void btpProdIniClick();
    void btpProdFinClick();
    void medProdIniChange();
    void medProdFinChange();
    void medProdIniExit();
    void medProdFinExit();
    void depDataIniChange();
    void depDataFinalChange();
    void depDataIniExit();
    void depDataFinalExit();

    // The checks before a report command, in their order; a failure ends the command.
    void Vd_Parametros();
    void sbtPreviewClick() override;
    void sbtPrintClick() override;
    void sbtSalvarComoClick() override;
    // The report's query parameters (each only when the query has it).
    void rpddPadraoBeforeGetQueryParams(QVariantMap& params);
    void BeforeGetQueryParams(QVariantMap& params) override {
        rpddPadraoBeforeGetQueryParams(params);
    }

  private:
    void buildLayout();
    void defineTables();
    void defineMessages();
    void connectHandlers();
    QVariant callServer(const QString& method, std::initializer_list<af::CallArg> args);
    void loadGrupFili();
    // The grouping check (leaving the field, and before a report).
    void Vd_AgrupFilial();
    // A product code checked against qryProduto; its name into `name`.
    void Vd_Produto(QLineEdit* code, QLineEdit* name, const char* emptyKey, bool required);
    void openProdutos();
};

}  // namespace Cli_cmp07603
