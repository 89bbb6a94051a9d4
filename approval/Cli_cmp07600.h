#pragma once
// Unit Cli_cmp07600: the approval screen "Alteração/Aprovação de AF's" (CMP07600).
//
// One class, several files by task (each connects its own handlers to their widgets and
// dataset events in the constructor):
//   Cli_cmp07600.cpp             layout, datasets and their field rules, close handling
//   Cli_cmp07600_loading.cpp     creation, activation, filter command, AF loading, item cache,
//                                situation texts, leaving an AF, include / change / search
//   Cli_cmp07600_marks.cpp       AF list and item marks, command state, justification copy
//   Cli_cmp07600_validation.cpp  item change rules
//   Cli_cmp07600_check.cpp       whole-AF check (Valida_Itens)
//   Cli_cmp07600_email.cpp       e-mail notifications
//   Cli_cmp07600_confirm.cpp     edit confirmation, cancel and re-check
//   Cli_cmp07600_print.cpp       the print button (approval report screen)
// A task still to come adds its file here and declares its handlers with their bodies.

#include "module/Units.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/framework/DBGrid.h"
#include "platform/framework/Screens.h"
#include "platform/net/NetConnection.h"
#include "platform/packet/DataPacket.h"
#include "platform/sql/ADOIBQuery.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

class QAction;
class QLabel;
class QListWidget;
class QSplitter;
class QToolButton;

namespace Cli_cmp07600 {

// The items already fetched for the current AF list: one column per AF, in the order
// fetched, each holding the AF's three keys and the items' packet as the server sent it.
// A column exists only together with its packet, so a failed fetch leaves no empty column.
// Looking an AF up is a hash on its three keys (the same answer as scanning the columns
// from the first, since a key appears once).
class TItemCache {
  public:
    struct Column {
        QString cdFilDest;
        QString cdFilLanc;
        QString nrAutoForn;
        af::DataPacket itens;
    };

    bool isEmpty() const { return columns_.empty(); }
    int columnCount() const { return int(columns_.size()); }
    const Column& column(int index) const { return columns_.at(size_t(index)); }
    // The column of the AF, or -1.
    int find(const QString& cdFilDest, const QString& cdFilLanc, const QString& nrAutoForn) const;
    // Adds the AF's column at the end and returns its index.
    int add(const QString& cdFilDest, const QString& cdFilLanc, const QString& nrAutoForn,
            af::DataPacket itens);
    // Empties the cache (a new AF list was loaded).
    void clear();

  private:
    static QString key(const QString& a, const QString& b, const QString& c);
    std::vector<Column> columns_;
    QHash<QString, int> index_;
};

class TfrmAprovaAF : public af::TfrmPadraoGrid {
    Q_OBJECT
  public:
    explicit TfrmAprovaAF(QWidget* parent = nullptr);
    ~TfrmAprovaAF() override;
    // Room for the AF list's columns; the host's MDI area bounds it on a smaller desktop.
    QSize sizeHint() const override;

    // --- tool bar (besides the base buttons) ------------------------------------------
    QToolButton* sbtFiltro = nullptr;         // "Filtrar"
    QToolButton* sbtCopy = nullptr;           // "Copiar Justificativa"
    QToolButton* sbtAprovar = nullptr;        // "Aprovar Alteração"
    QToolButton* sbtGerar = nullptr;          // "Salvar Relatório de AF"
    QToolButton* sbtReenviarEmail = nullptr;  // "Reenviar E-mail"
    QLabel* imgChecked = nullptr;             // hidden 16 x 16 check-box pictures
    QLabel* imgUnChecked = nullptr;

    // --- menu (in mnuManutencao) ------------------------------------------------------
    QAction* mnuFiltrar = nullptr;        // "Filtrar", Ctrl+L
    QAction* mnuAprovar = nullptr;        // "A&provar"
    QAction* mnuGerar = nullptr;          // "&Gerar Relatório de AF"
    QAction* mnuReenviarEmail = nullptr;  // "&Reenviar E-mail"
    QAction* mnuCopy = nullptr;           // "Copiar Justificativa"

    // --- pages --------------------------------------------------------------------------
    // tshPadrao "AF": dbgPadrao on dtsPadrao (cdsAprova), then lsbInconsAF under a splitter.
    QSplitter* splAF = nullptr;
    QLabel* lblInconsAF = nullptr;  // "Situação/Limite de AF e Item de AF"
    QListWidget* lsbInconsAF = nullptr;
    // tshProdutos "Produtos": dbgItemAF on dtsItAprovaGeral, then lsbInconsItAF.
    QWidget* tshProdutos = nullptr;
    QSplitter* splItAF = nullptr;
    af::DataSource dtsItAprovaGeral;
    af::TDBGrid* dbgItemAF = nullptr;
    QLabel* lblInconsItAF = nullptr;  // "Situação/Limite de AF e Item de AF"
    QListWidget* lsbInconsItAF = nullptr;

    // --- status line (panNavigator; dbtNome shows CONCNOME) -------------------------------
    QLabel* lblPeriodicidade = nullptr;  // "Periodicidade:", hidden until a supplier has one
    QLabel* dbtCDPERIENTR = nullptr;     // cdsPerForne, bold
    QLabel* dbtNMPERIENTR = nullptr;
    QLabel* lblDtAlteracao = nullptr;  // "Data da Alteração:", page "Produtos" only
    QLabel* dbtDtAltercao = nullptr;   // DTOPERAITAF of the current item

    // --- server connections ---------------------------------------------------------------
    af::TNetConnection netAprova;    // "CMP07600.rdmAprova"
    af::TNetConnection netQRDesign;  // "Qrd.rdmQRDesign"
    // The report designer's report location (the first line of GetReports, at most 255).
    QString rpddPadraoReportDir;

    // --- tables -----------------------------------------------------------------------------
    af::ClientDataSet cdsAprova;             // the AF list
    af::ClientDataSet cdsItAprovaGeral;      // items of the current AF; orders PADRAO, ALTERACAO
    af::ClientDataSet cdsAuxItAprovaGeral;   // keys of the items marked approved
    af::ClientDataSet cdsAuxItAprovaGeral1;  // keys of the items marked rejected, with the text
    af::ClientDataSet cdsAlterou;            // AFs with unsaved item edits
    af::ClientDataSet cdsParamGeral;         // IDSISDOS
    af::ClientDataSet cdsEnviaEmail;         // operators to notify about the AF
    af::ClientDataSet cdsParametros;         // DSDIRARQENVIOAF
    af::ClientDataSet cdsGrupProd;
    af::ClientDataSet cdsIntegraAF;
    af::ClientDataSet cdsPerForne;
    af::ClientDataSet cdsParamForneAF;
    af::ClientDataSet cdsItemIncons;  // answer of VerificaIncons
    af::ClientDataSet cdsHoraAtual;   // fields come with the packet
    af::ClientDataSet cdsHoraLimite;
    af::ClientDataSet cdsDiasBloqAltAF;
    af::ClientDataSet cdsVd_PesqProduto;
    af::ClientDataSet cdsVdFilialEnvio;
    af::ClientDataSet cdsDadosAprova;
    af::ClientDataSet cdsForneAprova;
    af::ClientDataSet cdsFornecedorRelac;
    af::ClientDataSet cdsParamEcommerce;
    af::ClientDataSet cdsDadosEmailOper;

    // --- direct SQL ---------------------------------------------------------------------------
    af::TADOIBQuery qryAutGrupOp;       // rights "APAF" / "GEAF" of :P_CDOPERADOR
    af::TADOIBQuery qryCentCmp;         // central purchasing branch of :P_CDFILIAL
    af::TADOIBQuery qryPesqJustSoli;    // standard change justifications
    af::ClientDataSet cdsPesqJustSoli;  // its rows, for the picker
    af::DataSource dtsPesqJustSoli;
    af::TADOIBQuery qryGerente;    // managers of :P_CDOPERCOMP
    af::ClientDataSet cdsGerente;  // its rows, for the pick list
    af::DataSource dtsGerente;
    af::TADOIBQuery qryOperador;  // operator :P_CDOPERADOR
    af::TADOIBQuery qryFilial;    // branch :P_CDFILIAL
    af::TADOIBQuery qryEscopoAF;  // rights, branches and managed buyer of :P_CDOPERADOR

    // --- screen state ---------------------------------------------------------------------------
    bool boPrimAtivacao = false;    // first activation still pending
    bool boAPAF = false;            // right "APAF"
    bool boGEAF = false;            // right "GEAF"
    TItemCache vaCacheItens;        // items fetched since the AF list was loaded
    QString stNrLogPlanItemAF;      // report parameter P_NRLOGPLANITEMAF; "T" at creation
    bool boRecarregaItens = false;  // reload the current AF's items after a re-check
    bool boDescartaMarcas = false;  // leaving an AF drops the marks (mode 3)
    bool boSemValidacao = false;    // posting an item skips the change rules
    QString stJustReprov;           // text handed back by the rejection justification dialog
    QVariantList vaCachePeriForn;   // periodicity answers: {CDFILDEST, CDFORNECED, date, answer}
    int nrItAprovados = 0;          // items sent as approved by the approval run
    int nrItReprovados = 0;         // items sent as rejected
    QString stErroEnvioAF;          // error of the last workstation-mail dispatch
    QString stLFilDest;             // dispatch lists ("_a_b_")
    QString stLNrAutoForn;
    QString stLNrSeqApurAF;

    // Central purchasing branch found by the last qryCentCmp of the AF loading (empty when
    // the query found no row).
    QString stCentCmp;

    // --- creation, activation, loading (Cli_cmp07600_loading.cpp) ---------------------------
    void FormCreate() override;
    void FormActivate() override;
    void FormClose(CloseAction& action) override;
    void netAprovaBeforeConnect(af::TNetConnection& connection);
    void sbtFiltroClick();
    void mnuFiltrarClick();
    void cdsAprovaAfterScroll();
    void cdsAprovaBeforeScroll();
    void GetItem(const QString& cdFilDest, const QString& cdFilLanc, const QString& nrAutoForn,
                 const QString& cdForneced);
    void sbtIncluirClick() override;
    void sbtAlterarClick() override;
    void sbtProcurarClick() override;

    // The marks of the mark tables put back on the current AF's items (part of the AF loading).
    void restoreMarks();
    // GetItem and restoreMarks with the item grid refreshed once, at the end.
    void loadItems(const QString& cdFilDest, const QString& cdFilLanc, const QString& nrAutoForn,
                   const QString& cdForneced);
    // Whether the AF list's current AF is in mode 3 ("IDSISDOS" = "3").
    bool modo3() const;
    // Closes a mark table when open and creates it again empty.
    static void recreateEmpty(af::ClientDataSet& table);

    // --- AF list and item marks, command state (Cli_cmp07600_marks.cpp) ---------------------
    void dbgPadraoDblClick();
    void dbgPadraoKeyDown(int& key, Qt::KeyboardModifiers shift);
    void dbgPadraoTitleClick(af::TColumn& column);
    void dbgPadraoDrawColumnCell(af::GridCell& cell);
    void dtsPadraoStateChange();
    void dtsItAprovaGeralStateChange();
    void pgcPadraoChange();
    void Habilita_Copy();
    void dbgItemAFDblClick();
    void dbgItemAFTitleClick(af::TColumn& column);
    void dbgItemAFKeyDown(int& key, Qt::KeyboardModifiers shift);
    void dbgItemAFKeyPress(QChar& key);
    void dbgItemAFDrawColumnCell(af::GridCell& cell);
    void dbgItemAFEditButtonClick();
    void sbtCopyClick();
    void mnuCopyClick();
    void cdsItAprovaGeralBeforeInsert();
    void cdsItAprovaGeralDSJUSTITMAFGetText(af::Field& sender, QString& text, bool displayText);

    // --- item change rules (Cli_cmp07600_validation.cpp) -------------------------------------
    void dbgItemAFColExit();
    void cdsItAprovaGeralDTNOVAENTRAFSetText(af::Field& sender, const QString& text);
    void cdsItAprovaGeralBeforePost();
    void Vd_DataEntr();
    void Valida_Data();
    void Vd_Qtde();
    void Vd_Data();
    void Vd_DiasBloqAltAF();
    // Supplier confirmation rule (before post; also Valida_Itens for a changed item).
    void Vd_ConfFornecedor();
    // The operator may change the current AF as SetItemAutF will judge it (right "APAF", an
    // open AF, one of the operator's branches, the operator's own AF or one of a buyer the
    // operator manages or holds "GEAF" for): refused before an edit starts, so nothing typed is
    // lost to the server's refusal, which stays the authority.
    void Vd_PermiteAlteracao();
    // Its refusal text for the current AF, or empty (kept per AF and operator).
    QString recusaAlteracao();
    // Adds the rules' messages and connects column exit, the date's set-text and before post.
    void connectValidation();

    // --- whole-AF check (Cli_cmp07600_check.cpp) ----------------------------------------------
    void Valida_Itens(bool reposiciona);

    // --- approval run (Cli_cmp07600_approve.cpp) ----------------------------------------------
    void sbtAprovarClick();
    void Vd_ItemAprov();
    void Vd_Justifictiva();
    void Vd_SenhaGer();
    void defineApproveMessages();
    // The approve button and menu item to the run.
    void connectApprove();
    // The requisition question of the run (false unless answered or taken as yes).
    bool perguntaRequisicao();
    // One selected item of the current AF sent (its checks, the password, UpdItm).
    void enviaItem(bool atuSol);
    // The current AF verified and closed on the server.
    void fechaAF(bool atuSol);
    // The run's hand-over to the AF document and its dispatch.
    void documentoAposAprovacao(int modoEnvio);

    // --- AF document and dispatch (Cli_cmp07600_document.cpp) ---------------------------------
    void Gerar_AF(bool gerar, bool enviar, int modoEnvio);
    void sbtGerarClick();
    void sbtReenviarEmailClick();
    void netQRDesignBeforeConnect(af::TNetConnection& connection);
    void GetArqFTP(const QString& acessoFTP, const QString& diretorio, const QString& arquivo);
    void Grava_Envio(const QString& enviado, const QString& arquivo, const QString& erro);
    void rpddPadraoBeforeGetQueryParams(QVariantMap& params);
    void defineDocumentMessages();
    void connectDocument();
    // GetFornecedor for the supplier, and again for its related supplier when it has one.
    void loadFornecedor(const QString& cdForneced);
    // The loaded supplier takes the document by e-mail (IDTPENVAFNORMAL "E", IDTPENVAFFOR "1").
    bool fornecedorPorEmail() const;
    // Gerar_AF's steps before its closing steps.
    void gerarAFPassos(bool gerar, bool enviar, int modoEnvio);

    // --- print (Cli_cmp07600_print.cpp)
    // ----------------------------------------------------------- The tool bar's print button opens
    // the approval report screen.
    void sbtImprimirClick() override;

    // --- e-mail (Cli_cmp07600_email.cpp) ---------------------------------------------------------
    void Envia_Email_Geral();
    void Envia_Email_Gestor();
    void Envia_Email(const QString& destinatario, const QString& assunto, const QString& corpo,
                     const QString& email, int modoEnvio);
    void CriaMensagemEmail(const QString& erro, const QString& nome);
    // The texts of the notifications, their error keys and the mail client's results.
    void defineEmailMessages();
    // The sending mode of a notification run (10 SMTP, 11 mail client; nothing asked in
    // mode 3); false when the operator declined `pergunta`.
    bool modoEnvioEmail(const QString& pergunta, int& modo);
    // NMOPERADOR of qryOperador reopened for the operator; qryFilial reopened for the branch.
    QString nomeOperador(const QString& cdOperador);
    void abreFilial(const QString& cdFilial);
    // A text of the message table with its line breaks as a mail carries them (CR LF).
    QString textoEmail(const QString& key) const;

    // --- edit confirmation, cancel and re-check (Cli_cmp07600_confirm.cpp) --------------------
    void sbtConfirmarClick() override;
    void sbtCancelarClick() override;
    void sbtVerificarClick() override;
    // The item table's change log saved by SetItemAutF (with the spread date by reference
    // when `comEntrega`).
    void SetItemAutF(bool comEntrega);
    // The mark tables put back as they were kept (rows of AFs the AF list still holds) and
    // those AFs marked in the list.
    void restoreMarkTables(const af::DataPacket& aprovados, const af::DataPacket& reprovados);
    void defineConfirmMessages();

    // Typed item edits or marks not yet confirmed (the host asks before closing).
    QString PendingWork() const override;

  private:
    void buildLayout();
    void defineTables();
    void defineQueries();
    void defineMessages();
    void connectHandlers();
    // Approved items tinted green, rejected red, AFs holding decisions in bold.
    void decorateDecisions();

    // The marking handlers to their widgets and events, and their texts (Cli_cmp07600_marks.cpp).
    void connectMarks();
    // The editing switch of a grid for its current column.
    void applyAFGridEditing();
    void applyItemGridEditing();
    QString concNomeText() const;
    void showConcNome();
    void showItemStatus();
    void showPeriodicidade();
    // The situation texts of the current AF and its items into both list boxes.
    void loadSituationTexts();
    // The four packets of GetGrupProd for the current AF.
    void loadGrupProd(const QString& cdFilDest, const QString& nrAutoForn,
                      const QString& cdForneced);
    void updateResendState();
    // Enables or disables a page of pgcPadrao; the current page stays current (disabling it
    // must not switch pages nor run the page change).
    void enablePage(QWidget* page, bool on);

    bool activating_ = false;  // FormActivate is running (a modal dialog may re-activate)
    // recusaAlteracao's last answer and the AF, buyer and operator it was given for.
    QString escopoChave_;
    QString escopoRecusa_;
};

// A list box's text as a text: every line followed by CR LF.
QString listText(const QListWidget& list);
// Replaces a list box's lines with those of `text` (splitListText).
void setListText(QListWidget& list, const QString& text);

// The text a list box shows for a situation text: split at every LF and every CR, a CR LF
// pair counting as one break.
QStringList splitListText(const QString& text);
// The items' lines for the situation list: prefix "CDARVPROD  NMPRODUTO", the text without
// its closing LF CR, every inner LF CR followed by the prefix and " - ".
QString itemSituationLines(const QString& cdArvProd, const QString& nmProduto,
                           const QString& dsIncons);

}  // namespace Cli_cmp07600
