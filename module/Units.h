#pragma once
// The module variables and creation procedures of the six screen units, in namespaces
// named like the units. All flags are false and all texts empty once Initialize ran.
// The screens themselves are declared in approval/, filter/, reports/ and inclusion/.

#include "module/TOrvalisError.h"

#include <QString>

#include <functional>

class QWidget;

namespace Cli_cmp07600 {
class TfrmAprovaAF;

extern bool boStCriado;           // the approval screen exists
extern bool boTodos;              // select-all toggle of the grids' title clicks
extern bool boEnter;              // an item's new delivery date was edited
extern bool boData;               // the edited new date differs from the original
extern QString stAlterAF;         // description of an item's change sent to the server
extern QString stImpSenhaOK;      // "N" until the manager's password was confirmed
extern QString stEntrega;         // new delivery date (text) of the last changed item
extern QString stJustificaTodos;  // justification of that item

extern TfrmAprovaAF* frmAprovaAF;  // set while the approval screen exists

// Creates the approval screen once and shows it as a non-modal MDI child in normal state.
void CriaAprovaAlteracao();

// How the approval screen is made; another host (or a test) may wrap it. The default
// constructs a TfrmAprovaAF. A throwing factory leaves boStCriado false, frmAprovaAF unset.
using AprovaAFFactory = std::function<TfrmAprovaAF*(QWidget* parent)>;
void setAprovaAFFactory(AprovaAFFactory factory);  // empty: the default

void Initialization();
void Finalization();
}  // namespace Cli_cmp07600

namespace Cli_cmp07601 {
class TfrmFiltroAprovacao;
struct TFILTRO;

extern bool boModalResult;   // the filter was confirmed and the AF list loaded
extern bool boFilCriado;     // the filter dialog is open
extern TFILTRO FiltroSalvo;  // the last confirmed criteria; outlives the dialog

extern TfrmFiltroAprovacao* frmFiltroAprovacao;  // created once per load of the module

// Opens the filter dialog modally (creating it on first use) unless it is open already.
void CriaFiltroAprovacao();

void Initialization();
void Finalization();
}  // namespace Cli_cmp07601

namespace Cli_cmp07602 {
class TfrmSalvarRelatorio;
extern TfrmSalvarRelatorio* frmSalvarRelatorio;  // the last one opened (read after it closed)
void CriaSalvaRelatorio();
void Finalization();
}  // namespace Cli_cmp07602

namespace Cli_cmp07603 {
class TfrmRelAprovacao;
// Selection lists shared by every instance of the report screen.
extern QString stListaFiliDest;
extern QString stListaAF;
extern QString stListaComprador;
extern QString stListaOperador;
extern TfrmRelAprovacao* frmRelAprovacao;
void CriaRelAprova();
void Finalization();
}  // namespace Cli_cmp07603

namespace Cli_cmp07604 {
class TfrmJustReprov;
extern TfrmJustReprov* frmJustReprov;  // the last one opened (its text is read after it closed)
void CriaJustReprov();
void Finalization();
}  // namespace Cli_cmp07604

namespace Cli_cmp07605 {
class TfrmAprCmpSoli;
extern bool boStCriado;  // the item inclusion screen exists
extern TfrmAprCmpSoli* frmAprCmpSoli;
void CriaAprCmpSoli();
void Initialization();
void Finalization();
}  // namespace Cli_cmp07605
