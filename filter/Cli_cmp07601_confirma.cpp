// The filter dialog: validation, product range check, the AF list request and cancel.
#include "filter/Cli_cmp07601.h"

#include "approval/Cli_cmp07600.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"
#include "platform/framework/HostUnits.h"
#include "platform/framework/Pesquisa.h"
#include "platform/framework/ServerReply.h"
#include "platform/packet/Variant.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include <exception>
#include <stdexcept>

namespace Cli_cmp07601 {

namespace {

// Turns the state of the filter dialog into one GetAprovaAF request and puts the reply into the
// approval screen's list. Confirming runs in a fixed order: check the controls, derive the request
// texts held in the st... members, check the product range, call the server, load the packet, and
// only then close with mrOk. The checks return no result, so a refusal has to end the action from
// inside the message call. In the request texts "T" stands for no restriction. Cancelling sends
// nothing and brings the approval screen back to its tshPadrao page.
const QString kTodos = QStringLiteral("T");

// Nothing chosen: empty, or the "T" a confirmation left in the list text.
bool nothingChosen(const QString& list) {
    return list.isEmpty() || list == kTodos;
}

// An empty date field is sent as the platform's date-time 0.
QDateTime dateArg(const TDateEditPlus& edit) {
    const QDate d = edit.Date();
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : af::dateTimeZero();
}

// Throws when the approval screen does not exist, so callers use the reference without a null
// test. afterCancel reads the pointer itself because cancelling must also work without that
// screen.
Cli_cmp07600::TfrmAprovaAF& approvalScreen() {
    if (!Cli_cmp07600::frmAprovaAF)
        throw std::logic_error("the filter dialog needs the approval screen");
    return *Cli_cmp07600::frmAprovaAF;
}

}  // namespace

// --- validation ----------------------------------------------------------------------------

void TfrmFiltroAprovacao::Validacoes_FiltroAprovacao(const QString& modo) {
    // Focus moves before the message, since the code after a refusal counts on not being reached.
    auto refuse = [this](QWidget* focus, const char* key) {
        focus->setFocus(Qt::OtherFocusReason);
        Consiste::MensErro(msgPadrao.Msg(QLatin1String(key)), true);
    };

    for (TDateEditPlus* d : {depDtIniAF, depDtFinAF, depEntrIni, depEntrFim}) d->CheckDate();

    // A reload by the approval screen runs with the dialog hidden and never stops on a list.
    if (boFilCriado) {
        // A "Lista" button without a list would otherwise be sent as "T", that is, as no
        // restriction at all.
        if (rbtListaFornec->isChecked() && nothingChosen(stPesqFornecedor))
            refuse(rbtListaFornec, "Fornec_Inf");
        if (rbtLComprador->isChecked() && nothingChosen(stPesqComprador))
            refuse(rbtLComprador, "Comprador_Inf");
        if (rbtLFiliDest->isChecked() && nothingChosen(stPesqFiliDest))
            refuse(rbtLFiliDest, "FiliDest_Inf");
        // Only a confirmation ("S") needs the AF list. The AF picker validates with "N" because
        // its own click is what fills that list.
        if (modo == QLatin1String("S") && rbtLAF->isChecked() && nothingChosen(stPesqAF))
            refuse(rbtLAF, "AF_Inf");
    }

    // A period is given whole or not at all, and the end may equal the start: 10 to 10 March
    // passes, 10 to 9 March is refused. Later code relies on this when it tests the start date
    // alone.
    auto range = [&](TDateEditPlus* ini, TDateEditPlus* fim, const char* iniKey, const char* fimKey,
                     const char* orderKey) {
        if (ini->isEmpty() && !fim->isEmpty()) refuse(ini, iniKey);
        if (fim->isEmpty() && !ini->isEmpty()) refuse(fim, fimKey);
        if (!ini->isEmpty() && !fim->isEmpty() && fim->Date() < ini->Date()) refuse(ini, orderKey);
    };
    range(depDtIniAF, depDtFinAF, "DtIniAF_Inf", "DtFinAF_Inf", "DtIniFinAF_Inv");
    range(depEntrIni, depEntrFim, "DtIniEntr_Inf", "DtFinEntr_Inf", "DtIniFinEntr_Inv");

    if (!chbAutomatica->isChecked() && !chbManual->isChecked()) refuse(chbAutomatica, "Tipo_Inf");
}

void TfrmFiltroAprovacao::depDtIniAFExit() {
    depDtIniAF->CheckDate();
}
void TfrmFiltroAprovacao::depDtFinAFExit() {
    depDtFinAF->CheckDate();
}
void TfrmFiltroAprovacao::depEntrIniExit() {
    depEntrIni->CheckDate();
}
void TfrmFiltroAprovacao::depEntrFimExit() {
    depEntrFim->CheckDate();
}

// --- product range -------------------------------------------------------------------------

void TfrmFiltroAprovacao::Vd_ProdIni(bool exigeOutro) {
    const auto focus = af::focusOnFailure(medCdProdFin);
    const QString ini = maskedValue(*medCdProdIni);
    const QString fin = maskedValue(*medCdProdFin);
    // exigeOutro is false when the user merely leaves the field, so the first code can be typed
    // before the second. Confirming and the AF picker pass true.
    if (!ini.isEmpty() && fin.isEmpty() && exigeOutro)
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("ProdFin_inf")), true);
    // An empty start ends the check here. A range with only an end code is caught by Vd_ProdFin,
    // so callers need both methods.
    if (ini.isEmpty()) return;
    checkProduct(ini);
    edtNmProdIni->setText(Lib00210::Dados_Produto(ini).value(0).toString());
    // The codes are compared as text, character by character: "10" comes before "9", and equal
    // codes are accepted.
    if (!fin.isEmpty() && ini.compare(fin) > 0)
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("Prod_Me")), true);
}

void TfrmFiltroAprovacao::Vd_ProdFin(bool exigeOutro) {
    const auto focus = af::focusOnFailure(medCdProdIni);
    const QString ini = maskedValue(*medCdProdIni);
    const QString fin = maskedValue(*medCdProdFin);
    if (!fin.isEmpty() && ini.isEmpty() && exigeOutro)
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("ProdIni_Inf")), true);
    if (fin.isEmpty()) return;
    checkProduct(fin);
    // The name is written only after checkProduct has accepted the code.
    edtNmProdFin->setText(Lib00210::Dados_Produto(fin).value(0).toString());
    if (!ini.isEmpty() && ini.compare(fin) > 0)
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("Prod_Me")), true);
}

void TfrmFiltroAprovacao::checkProduct(const QString& cdArvProd) {
    // Read afresh: a product registered since the last check is found.
    qryProduto.Close();
    qryProduto.Open();
    cdsProduto.setData(qryProduto.toPacket());
    QString code = cdArvProd;
    // Reports an unknown code itself and ends the action.
    Tabvalid::ValidEx(dtsProduto, Tabvalid::ckProduto, code, 0, QString(), true);
}

// --- confirmation --------------------------------------------------------------------------

void TfrmFiltroAprovacao::sbtConfirmaClick() {
    Validacoes_FiltroAprovacao(QStringLiteral("S"));

    Dados_Filtro(true);
    // In this mode the branch is fixed by FiliProc, so it replaces whatever was picked. The
    // underscores on both sides put it in list form, for example "_0001_".
    if (Orvalis::ModuFili())
        stPesqFiliDest = QLatin1Char('_') + Orvalis::FiliProc() + QLatin1Char('_');

    // The "T" stays in the members after this click, even if a later step fails, which is why
    // nothingChosen treats it like an empty text.
    for (QString* list : {&stPesqFornecedor, &stPesqComprador, &stPesqFiliDest, &stPesqAF})
        if (list->isEmpty()) *list = kTodos;
    // Testing the start date is enough, because validation has already refused a half-filled
    // period.
    stTodasDatasAF = depDtIniAF->isEmpty() ? kTodos : QString();
    stTodasEntregas = depEntrIni->isEmpty() ? kTodos : QString();
    stTodosProdutos = maskedValue(*medCdProdIni).isEmpty() && maskedValue(*medCdProdFin).isEmpty()
                          ? kTodos
                          : QString();

    Vd_ProdIni(true);
    Vd_ProdFin(true);

    const AFLists lists = afLists(stPesqAF, stPesqFiliDest);
    stListaNrAutoForn = lists.nrAutoForn;
    stListaFiliDest = lists.filiDest;
    // Gives "A", "_M" or "A_M". Validation guarantees that at least one box is checked, so the
    // text is not empty here.
    stTiposAF = QString(chbAutomatica->isChecked() ? QStringLiteral("A") : QString()) +
                (chbManual->isChecked() ? QStringLiteral("_M") : QString());
    stTodosItens = rbtTodosItens->isChecked() ? QStringLiteral("S") : QStringLiteral("N");

    Cli_cmp07600::TfrmAprovaAF& aprova = approvalScreen();
    {
        af::BusyGuard busy(&aprova, af::bkListData,
                           aprova.msgPadrao.Msg(QStringLiteral("Get_Data")));
        const QVariant payload =
            Consiste::CheckResultServ(callGetAprovaAF(), true, Consiste::rkPacket);
        loadAFList(payload);
    }
    // Set last, so a failed request or load does not reach mrOk.
    boModalResult = true;
    setModalResult(af::mrOk);
}

QVariant TfrmFiltroAprovacao::callGetAprovaAF() {
    // Texts by reference travel as copies: what the server writes back is not read.
    QString fornecedores = stPesqFornecedor;
    QString compradores = stPesqComprador;
    QString todasDatasAF = stTodasDatasAF;
    QString todasEntregas = stTodasEntregas;
    QString tiposAF = stTiposAF;
    QString filiais = stListaFiliDest;
    QString nrAutoForn = stListaNrAutoForn;
    QString todosProdutos = stTodosProdutos;
    QString todosItens = stTodosItens;
    // The server reads these by position. Here both "all dates" flags follow the four dates, while
    // GetAF wants each flag right after its own pair, so the two lists cannot be exchanged. The
    // local texts must outlive the call because ByRef refers to them.
    const std::initializer_list<af::CallArg> args{
        af::ByRef(fornecedores),
        af::ByRef(compradores),
        dateArg(*depDtIniAF),
        dateArg(*depDtFinAF),
        dateArg(*depEntrIni),
        dateArg(*depEntrFim),
        af::ByRef(todasDatasAF),
        af::ByRef(todasEntregas),
        maskedValue(*medAgrupFilial),
        af::ByRef(tiposAF),
        af::ByRef(filiais),
        maskedValue(*medCdProdIni),
        productToBound(maskedValue(*medCdProdFin)),
        af::ByRef(nrAutoForn),
        af::ByRef(todosProdutos),
        af::ByRef(todosItens),
    };
    const QString method = QStringLiteral("GetAprovaAF");
    // When serverCall is set it takes the place of the remote call, and the approval screen's
    // connection is not used.
    if (serverCall) return serverCall(method, QList<af::CallArg>(args));
    return approvalScreen().netAprova.AppServer().call(method, args);
}

void TfrmFiltroAprovacao::loadAFList(const QVariant& payload) {
    af::DataPacket packet = af::replyPacket(payload, QStringLiteral("GetAprovaAF"));
    {
        // A packet the list cannot take ends here, before anything of the screen changed.
        af::ClientDataSet probe;
        // The probe gets a copy, because the packet itself is still needed for the real list
        // below.
        probe.setData(packet);
    }
    Cli_cmp07600::TfrmAprovaAF& aprova = approvalScreen();
    // Emptied before the load: loading moves the list onto its first AF, whose items and
    // marks must not come from the previous list.
    aprova.vaCacheItens = Cli_cmp07600::TItemCache{};
    // A set that is closed or already empty is skipped.
    for (af::ClientDataSet* marks : {&aprova.cdsAuxItAprovaGeral, &aprova.cdsAuxItAprovaGeral1})
        if (marks->Active() && !marks->IsEmpty()) marks->EmptyDataSet();
    aprova.cdsAprova.setData(std::move(packet));
}

// --- cancel --------------------------------------------------------------------------------

void TfrmFiltroAprovacao::sbtCancelClick() {
    af::TfrmFiltroPadrao::sbtCancelClick();
    afterCancel();
}

void TfrmFiltroAprovacao::afterCancel() {
    boModalResult = false;
    Cli_cmp07600::TfrmAprovaAF* aprova = Cli_cmp07600::frmAprovaAF;
    // Without an approval screen there is no page to return to, and the cancel is already
    // complete.
    if (!aprova) return;
    const int page = aprova->pgcPadrao->indexOf(aprova->tshPadrao);
    aprova->pgcPadrao->setTabEnabled(page, true);
    aprova->pgcPadrao->setCurrentIndex(page);
}

}  // namespace Cli_cmp07601
