#pragma once
// Unit Cli_cmp07605: the AF item inclusion screen "Inclusão" (CMP07605).
//
// The operator types one row per new item of the approval screen's current AF; lookups help
// with product, brand and justification. Every row passes the inclusion rules while it is
// typed and before it is stored (Cli_cmp07605_rules.cpp); confirming sends all rows in one
// SetIncluItemAF, notifies the operators and re-checks the approval screen's list. Nothing
// is written anywhere else: closing without confirming drops the rows.
//
// Files: Cli_cmp07605.cpp (layout, tables, lookups, commands), Cli_cmp07605_rules.cpp (the
// rules, their order, texts and focus).

#include "module/Units.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/framework/Screens.h"
#include "platform/sql/ADOIBQuery.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

namespace Cli_cmp07600 {
class TfrmAprovaAF;
}

namespace Cli_cmp07605 {

class TfrmAprCmpSoli : public af::TfrmPadraoGrid {
    Q_OBJECT
  public:
    explicit TfrmAprCmpSoli(QWidget* parent = nullptr);
    ~TfrmAprCmpSoli() override;

    // --- tables -------------------------------------------------------------------------------
    af::ClientDataSet cdsAprCmpSoli;     // the new rows (the grid's table)
    af::ClientDataSet cdsAprCmpSoliAux;  // a copy after every post, for the duplicate check
    af::ClientDataSet cdsPesqProduto;    // product lookup
    af::DataSource dtsPesqProduto;
    af::ClientDataSet cdsPesqMarca;  // the product's brands
    af::DataSource dtsPesqMarca;
    af::TADOIBQuery adqJustAlt;    // standard justifications
    af::ClientDataSet cdsJustAlt;  // its rows, for the lookup
    af::DataSource dtsJustAlt;
    af::ClientDataSet cdsVd_PesqProduto;       // the row's product
    af::ClientDataSet cdsMelhorPreco;          // the best quoted price for the AF's supplier
    af::ClientDataSet cdsVd_PesqProduto1;      // an AF item with the row's product, brand and date
    af::ClientDataSet cdsRelParticularidades;  // purchasing particularities
    af::TADOIBQuery qryMarca;                  // the brand register
    af::TADOIBQuery qryVer_ProdNCmp;           // the not-purchasable check

    // --- screen state -------------------------------------------------------------------------
    QString stFilDest;  // the AF the new items belong to (the approval screen's current AF)
    QString stFilLanc;
    QString stNrAutoForn;
    // Supplier periodicity answers: row 0 the dates asked, row 1 the answers; empty until the
    // first question (branch and supplier are fixed for the screen).
    QVariantList vaCachePeriInc;
    bool boPrimAtivacao = false;

    // --- handlers -----------------------------------------------------------------------------
    void FormCreate() override;
    void FormActivate() override;
    // The base close handling, then boStCriado is cleared and the screen released.
    void FormClose(CloseAction& action) override;
    void dtsPadraoStateChange();
    void cdsAprCmpSoliAfterInsert();
    void cdsAprCmpSoliAfterScroll();
    void cdsAprCmpSoliDTPROGENTAFSetText(af::Field& sender, const QString& text);
    void dbgPadraoEditButtonClick();
    void dbgPadraoKeyPress(QChar& key);
    void sbtConfirmarClick() override;
    void sbtExcluirClick() override;
    void sbtCancelarClick() override;

    // --- rules (Cli_cmp07605_rules.cpp) -------------------------------------------------------
    void dbgPadraoColExit();
    void cdsAprCmpSoliBeforePost();
    void cdsAprCmpSoliAfterPost();
    void Vd_DataEntr(bool required);
    void Vd_Produto(bool required);
    void Vd_CdMarca(bool required);
    void Vd_Qtde();
    void Vd_Preco();
    void Vd_JustAlt();

    // The approval screen this one works for (it must exist while this one does).
    Cli_cmp07600::TfrmAprovaAF& aprova() const;
    // IDSISDOS of the approval screen is "3".
    bool modo3() const;
    // Moves the grid to the column of a field; a move of the screen's own, so the column
    // left runs no rule.
    void focusColumn(const QString& field);
    // True while the screen moves the grid's column itself.
    bool movingColumn = false;

  private:
    void defineTables();
    void defineMessages();
    void buildGrid();
    // GetPesqProduto in its row change (form 1) or validation (form 2) form, into
    // cdsVd_PesqProduto and cdsMelhorPreco.
    void loadProduct(bool validation);
    void setColumnButton(const QString& field, bool shown);
};

// The approval screen's texts the inclusion reads from its table, added there when missing.
void addApprovalTexts(af::TMessages& table);

}  // namespace Cli_cmp07605
