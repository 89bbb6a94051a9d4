#pragma once
// Unit Cli_cmp07601: the filter dialog "Filtro de Alteração/Aprovação de AF's" (CMP07601)
// and its saved-criteria records.
//
// One class, files by task:
//   Cli_cmp07601.cpp           layout, creation, activation, saving and restoring the
//                              criteria, the radio buttons, close
//   Cli_cmp07601_confirma.cpp  validation, product range check, the AF list request,
//                              cancel
//   Cli_cmp07601_pesquisa.cpp  the pickers and lookups, the grouping and product code
//                              checks, the supplier display texts, the saved options

#include "filter/TDateEditPlus.h"
#include "module/Units.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/framework/Screens.h"
#include "platform/net/NetConnection.h"
#include "platform/sql/ADOIBQuery.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace Cli_cmp07601 {

// One selection group: "Lista" checked and the group's list text ("_a_b_").
struct TFornecedor {
    bool boLista = false;
    QString stLista;
};
struct TComprador {
    bool boLista = false;
    QString stLista;
};
struct TFiliDest {
    bool boLista = false;
    QString stLista;
};
struct TAF {
    bool boLista = false;
    QString stLista;
};

// The saved criteria; the all-zero value stands for both AF kinds and all items.
struct TFILTRO {
    TFornecedor Fornecedor;
    TComprador Comprador;
    TFiliDest FiliDest;
    TAF AF;
    QDateTime dtIniAF;
    QDateTime dtFinAF;
    QDateTime dtEntrIni;
    QDateTime dtEntrFim;
    bool boNaoAutomatica = false;
    bool boNaoManual = false;
    bool boNaoTodosItens = false;
    bool boAlterados = false;
};

// The AF-number list and the branch list of a chosen-AF list (keys of 18 characters:
// CDFILDEST 4, CDFILLANC 4, NRAUTOFORN 10), each "_a_b_". Chosen AFs override the
// destination-branch selection; "T" (nothing chosen) gives "T" and `stPesqFiliDest`.
struct AFLists {
    QString nrAutoForn;
    QString filiDest;
};
AFLists afLists(const QString& stPesqAF, const QString& stPesqFiliDest);

// The registration number as the supplier picker shows it: with the mask of the person type
// ("F", "J"; others unformatted).
QString registrationText(const QString& personType, const QString& number);
// The person type as the supplier picker shows it: "Física", "Insc. Jurídica", "Jurídica",
// "Outros" for "F", "I", "J", "O"; empty otherwise.
QString personTypeText(const QString& personType);

// The product "to" bound as sent: padded with "Z" to 20 characters.
QString productToBound(const QString& cdProdFin);

// The value typed into a masked edit: its text without the mask's literal characters and
// blanks (a product tree code "01.02.001" typed into "99.99.999" is "0102001").
QString maskedValue(const QLineEdit& edit);

class TfrmFiltroAprovacao : public af::TfrmFiltroPadrao {
    Q_OBJECT
  public:
    explicit TfrmFiltroAprovacao(QWidget* parent = nullptr);
    ~TfrmFiltroAprovacao() override;

    // --- criteria ------------------------------------------------------------------------
    QGroupBox* grbFornecedor = nullptr;      // "Fornecedor"
    QRadioButton* rbtTodosFornec = nullptr;  // "Todos"
    QRadioButton* rbtListaFornec = nullptr;  // "Lista"
    QToolButton* sbtPesqFornec = nullptr;    // "Pesquisar"
    QGroupBox* grbComprador = nullptr;       // "Comprador"
    QRadioButton* rbtTodosComprador = nullptr;
    QRadioButton* rbtLComprador = nullptr;
    QToolButton* sbtPesqComprador = nullptr;
    QGroupBox* grbDataAF = nullptr;       // "Data da AF"
    TDateEditPlus* depDtIniAF = nullptr;  // "Inicial"
    TDateEditPlus* depDtFinAF = nullptr;  // "Final"
    QGroupBox* grbDataEntrega = nullptr;  // "Data de Entrega"
    TDateEditPlus* depEntrIni = nullptr;
    TDateEditPlus* depEntrFim = nullptr;
    QGroupBox* grbAgrupFilial = nullptr;  // "Agrupamento de Filial"
    QLineEdit* medAgrupFilial = nullptr;  // ten digits
    QToolButton* btnAgrupFilial = nullptr;
    QLineEdit* edtAgrupFilial = nullptr;   // the grouping's name, read-only
    QGroupBox* grbTipoAF = nullptr;        // "Tipo da AF"
    QCheckBox* chbAutomatica = nullptr;    // "Automática"
    QCheckBox* chbManual = nullptr;        // "Manual"
    QGroupBox* grbFiliDest = nullptr;      // "Filial Destino"
    QRadioButton* rbtTFiliDest = nullptr;  // "Todas"
    QRadioButton* rbtLFiliDest = nullptr;  // "Lista"
    QToolButton* sbtFiliDest = nullptr;
    QGroupBox* grbProduto = nullptr;    // "Produto"
    QLineEdit* medCdProdIni = nullptr;  // "Inicial", product code mask
    QToolButton* sbtProdIni = nullptr;
    QLineEdit* edtNmProdIni = nullptr;
    QLineEdit* medCdProdFin = nullptr;  // "Final"
    QToolButton* sbtProdFin = nullptr;
    QLineEdit* edtNmProdFin = nullptr;
    QGroupBox* grbAF = nullptr;      // "AF"
    QRadioButton* rbtTAF = nullptr;  // "Todas"
    QRadioButton* rbtLAF = nullptr;  // "Lista"
    QToolButton* sbtPesqAF = nullptr;
    QWidget* panItens = nullptr;
    QRadioButton* rbtTodosItens = nullptr;  // "Todos os Itens de AF"
    QRadioButton* rbtAlterados = nullptr;   // "Itens de AF Alterados"

    // The product list the product codes are checked against (all rows of PRODUTO).
    af::TADOIBQuery qryProduto;
    af::ClientDataSet cdsProduto;  // its rows
    af::DataSource dtsProduto;

    // --- the pickers' and lookups' data --------------------------------------------------
    af::TADOIBQuery qryPesqForn;  // suppliers, by registration number
    af::ClientDataSet cdsPesqForn;
    af::TADOIBQuery qryPesqComp;  // buyers
    af::ClientDataSet cdsPesqComp;
    af::TADOIBQuery qryFilial;  // one branch (:P_CDFILIAL) or all (:P_TCDFILIAL = 'T')
    af::ClientDataSet cdsFilial;
    af::ClientDataSet cdsGrupFili;       // branch groupings (GetAgrupFili)
    af::ClientDataSet cdsFiliAgrupFili;  // a grouping's branches (GetFiliAgrupFili)
    af::ClientDataSet cdsAF;             // the AFs matching the other criteria (GetAF)

    // --- list texts ("_a_b_"; empty: nothing chosen); the pickers write them ---------------
    QString stPesqFornecedor;  // CDFORNECED
    QString stPesqComprador;   // CDOPERADOR
    QString stPesqFiliDest;    // CDFILIAL
    QString stPesqAF;          // CDFILDEST + CDFILLANC + NRAUTOFORN

    // --- request texts of the last confirmation -------------------------------------------
    QString stTodasDatasAF;     // "T": no AF date range
    QString stTodasEntregas;    // "T": no delivery date range
    QString stTiposAF;          // "A", "_M" or "A_M"
    QString stTodosProdutos;    // "T": no product range
    QString stListaNrAutoForn;  // AF numbers
    QString stListaFiliDest;    // destination branches
    QString stTodosItens;       // "S" all items, "N" only changed ones

    // How a server method is called. Empty: on the approval screen's netAprova. Tests set
    // it to see exactly what would be sent.
    using ServerCall =
        std::function<QVariant(const QString& method, const QList<af::CallArg>& args)>;
    ServerCall serverCall;

    // --- handlers --------------------------------------------------------------------------
    void FormCreate() override;
    void FormShow() override;
    void FormActivate() override;
    // Hidden, not released: the dialog keeps its state for the whole load of the module.
    // Closed without confirming or cancelling (the window's close box): as a cancel.
    void FormClose(CloseAction& action) override;

    // The twelve rules; mode "S" also requires the chosen AFs when "Lista" is checked.
    void Validacoes_FiltroAprovacao(const QString& modo);
    // true: the dialog into FiltroSalvo; false: the dialog from FiltroSalvo.
    void Dados_Filtro(bool salvar);
    // The product range check of one bound; `exigeOutro` requires the other bound.
    void Vd_ProdIni(bool exigeOutro);
    void Vd_ProdFin(bool exigeOutro);

    void sbtConfirmaClick() override;
    void sbtCancelClick() override;

    void depDtIniAFExit();
    void depDtFinAFExit();
    void depEntrIniExit();
    void depEntrFimExit();

    void rbtTodosFornecClick();
    void rbtListaFornecClick();
    void rbtTodosCompradorClick();
    void rbtLCompradorClick();
    void rbtTFiliDestClick();
    void rbtLFiliDestClick();
    void rbtTAFClick();
    void rbtLAFClick();
    void rbtTodosItensClick();
    void rbtAlteradosClick();

    // --- pickers and lookups ---------------------------------------------------------------
    void sbtPesqFornecClick();
    void sbtPesqCompradorClick();
    void sbtFiliDestBeforePesq();
    void sbtFiliDestClick();
    void sbtPesqAFClick();
    void medAgrupFilialChange();
    void medAgrupFilialExit();
    void Vd_AgrupFilial();
    void btnAgrupFilialBeforePesq();
    void btnAgrupFilialAfterPesq();
    void medCdProdIniChange();
    void medCdProdIniExit();
    void medCdProdFinChange();
    void medCdProdFinExit();
    void sbtProdIniBeforePesq();
    void sbtProdIniAfterPesq();
    void sbtProdFinBeforePesq();
    void sbtProdFinAfterPesq();
    void qryPesqFornNRINSJURFORNGetText(af::Field& sender, QString& text, bool displayText);
    void qryPesqFornIDTPIJURFORNGetText(af::Field& sender, QString& text, bool displayText);

    // The four list texts into the saved options, then the base dialog's save; the base
    // dialog's load, then the four back, keeping only codes that still exist (the dropped
    // ones are named in a message).
    void btfSaveOpcClick() override;
    void btfLoadOpcClick() override;

  protected:
    // Leaving a code field runs its check; F9 on a group's "Lista" runs its picker.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildLayout();
    void defineMessages();
    void connectHandlers();
    void clearTexts();
    void setProductMasks();
    void clearDates();
    // Only the processing branch: grouping and destination-branch controls disabled.
    void applyModuFili();
    // Enables and shows page "AF" of the approval screen; boModalResult := false.
    void afterCancel();
    // Checks a product tree code against the product list (an unknown one ends the action).
    void checkProduct(const QString& cdArvProd);
    // The sixteen arguments, sent; the call's result.
    QVariant callGetAprovaAF();
    // A method of the approval screen's server (or `serverCall`), its result not yet checked.
    QVariant callServer(const QString& method, const QList<af::CallArg>& args);
    // A checked server call under the busy indicator, its packet loaded into `into`.
    void loadFromServer(const QString& method, const QList<af::CallArg>& args,
                        af::ClientDataSet& into);
    // The fifteen arguments of GetAF, sent; the call's result.
    QVariant callGetAF();
    void setupLookups();
    // A lookup button: its before step, "nothing registered" on an empty source, the
    // one-row picker, its after step when a row was picked.
    void runLookup(af::ClientDataSet& data, const QString& title, const QString& emptyText,
                   const std::function<void()>& before, const std::function<void()>& after);
    // Opens a query into the dataset that shows it.
    static void openInto(af::TADOIBQuery& query, af::ClientDataSet& data);
    // The keys of `list` that `data` holds in `keyField`; the others into `dropped`.
    QString keepExisting(const QString& list, af::ClientDataSet& data, const QString& keyField,
                         QStringList& dropped);
    // Replaces the approval screen's AF list with the answer's packet, after emptying its
    // item cache and mark tables.
    void loadAFList(const QVariant& payload);

    bool opening_ = false;  // shown and not yet activated
};

}  // namespace Cli_cmp07601
