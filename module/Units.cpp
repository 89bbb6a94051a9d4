// Module variables, unit start-up / shut-down and the screens' creation procedures.
#include "module/Units.h"
#include "platform/packet/ScopeGuard.h"

#include "approval/Cli_cmp07600.h"
#include "approval/Cli_cmp07604.h"
#include "filter/Cli_cmp07601.h"
#include "inclusion/Cli_cmp07605.h"
#include "module/MdiHost.h"
#include "platform/framework/Guards.h"
#include "reports/Cli_cmp07602.h"
#include "reports/Cli_cmp07603.h"

namespace {

// Deletes a kept dialog now (the module may be unloaded right after).
template <typename T>
void release(T*& form) {
    T* f = form;
    form = nullptr;
    delete f;
}

// A modal dialog created anew for each call: the previous instance (kept so its data can
// be read after it closed) is released first.
template <typename T>
T& renew(T*& form) {
    release(form);
    form = af::createForm<T>();
    return *form;
}

}  // namespace

// --- Cli_cmp07600 ------------------------------------------------------------------------
namespace Cli_cmp07600 {

bool boStCriado = false;
bool boTodos = false;
bool boEnter = false;
bool boData = false;
QString stAlterAF;
QString stImpSenhaOK;
QString stEntrega;
QString stJustificaTodos;
TfrmAprovaAF* frmAprovaAF = nullptr;

namespace {
AprovaAFFactory& factory() {
    static AprovaAFFactory f;
    return f;
}
}  // namespace

void setAprovaAFFactory(AprovaAFFactory f) {
    factory() = std::move(f);
}

void CriaAprovaAlteracao() {
    if (!boStCriado) {
        // Only while the screen is made (see CriaRelAprova): showing it activates it, and the
        // first activation opens the filter dialog, which waits for the operator.
        af::CursorGuard cursor;
        // The flag and the instance are set only once the screen exists: a failed
        // creation leaves both as they were, so the next call tries again.
        TfrmAprovaAF* form = factory() ? factory()(nullptr) : af::createForm<TfrmAprovaAF>();
        frmAprovaAF = form;
        boStCriado = true;
    }
    afmodule::showMdiChild(*frmAprovaAF);
}

void Initialization() {
    boStCriado = false;
    boTodos = false;
    boEnter = false;
    boData = false;
    stAlterAF.clear();
    stImpSenhaOK.clear();
    stEntrega.clear();
    stJustificaTodos.clear();
}

void Finalization() {
    stAlterAF.clear();
    stImpSenhaOK.clear();
    stEntrega.clear();
    stJustificaTodos.clear();
    // A host that left the screen open: it must not outlive the module's code.
    release(frmAprovaAF);
    boStCriado = false;
}

}  // namespace Cli_cmp07600

// --- Cli_cmp07601 ------------------------------------------------------------------------
namespace Cli_cmp07601 {

bool boModalResult = false;
bool boFilCriado = false;
TFILTRO FiltroSalvo;
TfrmFiltroAprovacao* frmFiltroAprovacao = nullptr;

void CriaFiltroAprovacao() {
    if (boFilCriado) return;  // open already
    if (!frmFiltroAprovacao) frmFiltroAprovacao = af::createForm<TfrmFiltroAprovacao>();
    boFilCriado = true;
    // Cleared by the dialog's close; also when the dialog was never really shown.
    const auto closed = af::onExit([] { boFilCriado = false; });
    af::Framework::instance().showModal(*frmFiltroAprovacao);
}

void Initialization() {
    boModalResult = false;
    boFilCriado = false;
    FiltroSalvo = TFILTRO{};
}

void Finalization() {
    FiltroSalvo = TFILTRO{};
    release(frmFiltroAprovacao);
    boFilCriado = false;
}

}  // namespace Cli_cmp07601

// --- Cli_cmp07602 ------------------------------------------------------------------------
namespace Cli_cmp07602 {

TfrmSalvarRelatorio* frmSalvarRelatorio = nullptr;

void CriaSalvaRelatorio() {
    af::Framework::instance().showModal(renew(frmSalvarRelatorio));
}

void Finalization() {
    release(frmSalvarRelatorio);
}

}  // namespace Cli_cmp07602

// --- Cli_cmp07603 ------------------------------------------------------------------------
namespace Cli_cmp07603 {

QString stListaFiliDest;
QString stListaAF;
QString stListaComprador;
QString stListaOperador;
TfrmRelAprovacao* frmRelAprovacao = nullptr;

void CriaRelAprova() {
    TfrmRelAprovacao* form = nullptr;
    {
        // Only while the screen is made: an hourglass over an open dialog would hide
        // that it waits for the operator.
        af::CursorGuard cursor;
        form = &renew(frmRelAprovacao);
    }
    af::Framework::instance().showModal(*form);
}

void Finalization() {
    stListaFiliDest.clear();
    stListaAF.clear();
    stListaComprador.clear();
    stListaOperador.clear();
    release(frmRelAprovacao);
}

}  // namespace Cli_cmp07603

// --- Cli_cmp07604 ------------------------------------------------------------------------
namespace Cli_cmp07604 {

TfrmJustReprov* frmJustReprov = nullptr;

void CriaJustReprov() {
    af::Framework::instance().showModal(renew(frmJustReprov));
}

void Finalization() {
    release(frmJustReprov);
}

}  // namespace Cli_cmp07604

// --- Cli_cmp07605 ------------------------------------------------------------------------
namespace Cli_cmp07605 {

bool boStCriado = false;
TfrmAprCmpSoli* frmAprCmpSoli = nullptr;

void CriaAprCmpSoli() {
    {
        af::CursorGuard cursor;  // see CriaRelAprova
        if (!boStCriado) {
            frmAprCmpSoli = af::createForm<TfrmAprCmpSoli>();
            boStCriado = true;
        }
        frmAprCmpSoli->repaint();
    }
    af::Framework::instance().showModal(*frmAprCmpSoli);
}

void Initialization() {
    boStCriado = false;
}

void Finalization() {
    release(frmAprCmpSoli);
    boStCriado = false;
}

}  // namespace Cli_cmp07605
