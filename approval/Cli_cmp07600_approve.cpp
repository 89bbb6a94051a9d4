// The approval run: the operator's decisions on the marked AFs' items recorded on the server
// under one log number, each approved item checked again first, the manager's password where
// the AF demands it, the AFs with an approved item closed, then the managers' diagnostic, the
// AF document, and the list loaded again on the AF the run started from.
//
// Closing with several AFs: an AF is closed when at least one of its own items was sent as
// approved in this run (rejections sent for other AFs do not weigh on it).
//
// A run that stops part-way keeps what was sent; the marks, the decision sets and the
// restricted list stay, so the operator can mend the cause and run again (a new log number;
// the server answers a decision it already recorded with ok and changes nothing).
#include "approval/Cli_cmp07600.h"

#include "filter/Cli_cmp07601.h"
#include "platform/framework/Action.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"
#include "platform/framework/HostUnits.h"
#include "platform/framework/Pesquisa.h"

#include <QAction>
#include <QListWidget>
#include <QTabWidget>
#include <QToolButton>

#include <exception>

namespace Cli_cmp07600 {

namespace {

// The "yes" value of the mark fields and AF flags; enviaItem also sends it as UpdItm's last
// argument to tell a rejection from an approval.
const QString kS = QStringLiteral("S");

// A closed or empty table reads as an empty text, so a flag test such as `== kS` simply comes out
// false when there is no current row.
QString fieldText(const af::ClientDataSet& ds, const char16_t* name) {
    if (!ds.Active() || ds.IsEmpty()) return {};
    return ds.FieldByName(QStringView(name)).AsString();
}

// Like fieldText, but takes the field's Text() instead of AsString(), so callers compare values in
// their shown form.
QString fieldShown(const af::ClientDataSet& ds, const char16_t* name) {
    if (!ds.Active() || ds.IsEmpty()) return {};
    return ds.FieldByName(QStringView(name)).Text();
}

bool hasRows(const af::ClientDataSet& ds) {
    return ds.Active() && !ds.IsEmpty();
}

// The run's log number is "T" again on every way out of the run.
class LogNoFim {
  public:
    explicit LogNoFim(QString& log) : log_(log) {}
    // Being a destructor, this also runs when the operator declines the confirmation and when an
    // exception ends the run. The referenced string must outlive the guard.
    ~LogNoFim() { log_ = QStringLiteral("T"); }
    LogNoFim(const LogNoFim&) = delete;
    LogNoFim& operator=(const LogNoFim&) = delete;

  private:
    QString& log_;
};

// Both situation lists emptied when the scope ends by a failure.
class ListasNaFalha {
  public:
    // The number of exceptions already in flight is kept at construction. A higher number at
    // destruction means one started inside the scope: built at 0 and left by a throw gives 1 > 0,
    // a normal exit gives 0 > 0 and does nothing.
    ListasNaFalha(QListWidget& af, QListWidget& item)
        : af_(af), item_(item), pending_(std::uncaught_exceptions()) {}
    ~ListasNaFalha() {
        if (std::uncaught_exceptions() <= pending_) return;
        af_.clear();
        item_.clear();
    }
    ListasNaFalha(const ListasNaFalha&) = delete;
    ListasNaFalha& operator=(const ListasNaFalha&) = delete;

  private:
    QListWidget& af_;
    QListWidget& item_;
    int pending_;
};

// A refusal or end inside the manager-password step leaves page "Produtos" on the new date.
class SenhaNaFalha {
  public:
    explicit SenhaNaFalha(TfrmAprovaAF& s) : s_(s), pending_(std::uncaught_exceptions()) {}
    ~SenhaNaFalha() {
        // Only an exception newer than the guard moves the focus; a normal return leaves page and
        // column as they are.
        if (std::uncaught_exceptions() <= pending_) return;
        s_.pgcPadrao->setCurrentWidget(s_.tshProdutos);
        const int column = Consiste::IndiceCol(*s_.dbgItemAF, QStringLiteral("DTNOVAENTRAF"));
        if (column >= 0) s_.dbgItemAF->setSelectedIndex(column);
    }
    SenhaNaFalha(const SenhaNaFalha&) = delete;
    SenhaNaFalha& operator=(const SenhaNaFalha&) = delete;

  private:
    TfrmAprovaAF& s_;
    int pending_;
};

// Algorithm of the item selection: marked, with a change, and not a change back to what it was.
bool selecionado(const af::ClientDataSet& it) {
    // Either mark will do here; enviaItem tells approval from rejection later.
    if (fieldText(it, u"IDMARCADO2") != kS && fieldText(it, u"IDMARCADO3") != kS) return false;
    const QString dtNova = fieldShown(it, u"DTNOVAENTRAF"),
                  qtNova = fieldShown(it, u"QTNOVAPROGAF");
    if (dtNova.isEmpty() && qtNova.isEmpty()) return false;
    // Both values must match the old ones for the item to be dropped. New date 10/05 and quantity
    // 100 against 10/05 and 100 is skipped; 10/05 and 80 against 10/05 and 100 is sent.
    return !(dtNova == fieldShown(it, u"DTPROGITMAF") && qtNova == fieldShown(it, u"QTORIG"));
}

// An empty date goes as the platform's date-time 0.
QDateTime dateArg(const af::Field& f) {
    return f.IsNull() ? af::dateTimeZero() : f.AsDateTime();
}
// A null quantity becomes 0.0, the same number as a typed 0. UpdItm tells them apart because
// enviaItem sends the quantity's text as well.
double numberArg(const af::Field& f) {
    return f.IsNull() ? 0.0 : f.AsFloat();
}

}  // namespace

// Registers the run's texts under the keys that the methods below look up, so a key renamed here
// must be renamed there too. The %s of Data_N_Sele is filled with the common date by Vd_ItemAprov.
void TfrmAprovaAF::defineApproveMessages() {
    // clang-format off
    const std::pair<const char*, const char*> texts[] = {
        {"Conf_Aprov", "Confirma aprovação/reprovação das alterações sobre as AF's."},
        {"N_AF_selec", "Não há AF selecionada."},
        {"Just_Reprov", "Justificativa de reprovação deve ser informada."},
        {"Data_N_Sele", "Devido ao parâmetro do fornecedor \"Gerar AF por Data de Entrega\"  todos os itens devem ser aprovados com a data de entrega %s."},
        {"Atu_Sol", "Deseja atualizar as solicitações de compras?"},
        {"GerComp_N_Cad", "Operação bloqueada! Esta operação só pode ser efetuada mediante senha da gerência e este comprador não está vinculado a nenhum gerente."},
        {"Conf_senh_Ger", "Confere Senha"},
        {"stLbl_Ger", "Gerente"},
        {"Gerente", "Gerente"},
        {"Enviar_email_Forn", "Deseja enviar e-mail para o fornecedor."},
        {"Alter_Data", "Alteração Data de: "},
        {"Alter_Qtde", "Alteração Quantidade de: "},
        {"para", " para "},
        {"AFManual", "AF Manual(Alteração/Aprovação)"},
    };
    // clang-format on
    for (const auto& [key, text] : texts)
        msgPadrao.Add(QString::fromUtf8(key), QString::fromUtf8(text));
}

void TfrmAprovaAF::connectApprove() {
    af::connectAction(sbtAprovar, &QToolButton::clicked, this, [this] { sbtAprovarClick(); });
    af::connectAction(mnuAprovar, &QAction::triggered, this, [this] { sbtAprovarClick(); });
}

// Checks the one-delivery-date rule on the loaded items, for an AF whose IDGERAFDTENT is "S". A
// first pass finds the common date and counts the decisions that weigh; a second counts the items
// whose resulting date would differ from it. Any difference refuses the run.
void TfrmAprovaAF::Vd_ItemAprov() {
    if (fieldText(cdsAprova, u"IDGERAFDTENT") != kS) return;
    af::ClientDataSet& it = cdsItAprovaGeral;
    if (!hasRows(it)) return;
    // Both passes move the cursor, so the operator's row is remembered and restored before the
    // message appears.
    const af::Bookmark entrada = it.GetBookmark();
    QDateTime comum;
    bool temComum = false;
    int aprovados = 0, reprovados = 0, quebras = 0;
    {
        af::ControlsGuard frozen(it);
        const af::Field& dtNova = it.FieldByName(u"DTNOVAENTRAF");
        const af::Field& qtNova = it.FieldByName(u"QTNOVAPROGAF");
        const af::Field& dtProg = it.FieldByName(u"DTPROGITMAF");
        const af::Field& qtOrig = it.FieldByName(u"QTORIG");
        auto aprovado = [&] { return it.FieldByName(u"IDMARCADO2").AsString() == kS; };
        auto reprovado = [&] { return it.FieldByName(u"IDMARCADO3").AsString() == kS; };
        for (it.First(); !it.Eof(); it.Next()) {
            const bool comData = !dtNova.Text().isEmpty();
            // The first marked item with a new date sets the date all others are measured against,
            // whether it is approved or rejected.
            if (!temComum && (aprovado() || reprovado()) && comData) {
                comum = dtNova.AsDateTime();
                temComum = true;
            }
            // An empty new quantity is not exactly 0.
            if (aprovado() && comData && (qtNova.IsNull() || qtNova.AsFloat() != 0)) ++aprovados;
            // A rejected item weighs only if it had a quantity to begin with and a new date was
            // asked for.
            if (reprovado() && qtOrig.AsFloat() > 0 && comData) ++reprovados;
        }
        // Without a marked item carrying a new date there is nothing to compare, and the check
        // passes.
        if (temComum) {
            for (it.First(); !it.Eof(); it.Next()) {
                const bool comData = !dtNova.Text().isEmpty();
                if (!aprovado() && !reprovado()) {
                    // An unmarked item keeps its programmed date, so that is the date compared.
                    // With a common date of 10/05, an unmarked item programmed for 12/05 counts as
                    // one break.
                    if ((aprovados > 0 || reprovados > 0) && dtProg.AsDateTime() != comum)
                        ++quebras;
                } else if (aprovado()) {
                    // An approved item moves to its new date; one without a new date is not
                    // compared.
                    if (comData && dtNova.AsDateTime() != comum) ++quebras;
                } else if (aprovados > 0 && comData && dtProg.AsDateTime() != comum) {
                    // A rejected item stays on its programmed date, which matters only if some
                    // approved item moves to the common date.
                    ++quebras;
                }
            }
        }
        if (it.BookmarkValid(entrada)) it.GotoBookmark(entrada);
    }
    // Reported once, after the scan, however many items differ. `comum` is set by then, since
    // breaks are counted only when a common date was found.
    if (quebras > 0)
        Consiste::MensErro(af::formatMsg(msgPadrao.Msg(QStringLiteral("Data_N_Sele")),
                                         {comum.toString(QStringLiteral("dd/MM/yyyy"))}),
                           true);
}

// Walks the rejected keys and looks each one up among the loaded items; keys not found there are
// passed over. The first item found without a justification becomes the current row, with the
// justification column selected, before the refusal is shown.
void TfrmAprovaAF::Vd_Justifictiva() {
    af::ClientDataSet& rej = cdsAuxItAprovaGeral1;
    if (!hasRows(rej)) return;
    for (rej.First(); !rej.Eof(); rej.Next()) {
        // The values must stay in the order of the field list given to Locate. The last one, "S"
        // for IDMARCADO3, makes sure the item is still marked as rejected.
        const QVariantList chave{rej.FieldByName(u"CDFILDEST").AsString(),
                                 rej.FieldByName(u"CDFILLANC").AsString(),
                                 rej.FieldByName(u"NRAUTOFORN").AsString(),
                                 rej.FieldByName(u"CDPRODUTO").AsString(),
                                 rej.FieldByName(u"CDMARCA").AsString(),
                                 rej.FieldByName(u"DTPROGITMAF").AsVariant(),
                                 QVariant(kS)};
        // The item is unique by its key; an empty justification is a null or a blank text.
        if (cdsItAprovaGeral.Locate(
                QStringLiteral(
                    "CDFILDEST;CDFILLANC;NRAUTOFORN;CDPRODUTO;CDMARCA;DTPROGITMAF;IDMARCADO3"),
                chave, af::loCaseInsensitive) &&
            cdsItAprovaGeral.FieldByName(u"DSJUSTITMAFRPV").AsString().isEmpty()) {
            const int column = Consiste::IndiceCol(*dbgItemAF, QStringLiteral("DSJUSTITMAFRPV"));
            if (column >= 0) dbgItemAF->setSelectedIndex(column);
            Consiste::MensErro(msgPadrao.Msg(QStringLiteral("Just_Reprov")), true);
        }
    }
}

// Asks for the password of a manager of the AF's buyer (CDOPERADOR of the AF, not the logged-in
// operator). The buyer must have a manager even if the password was already accepted, because that
// test comes first.
void TfrmAprovaAF::Vd_SenhaGer() {
    // Declared before anything can fail, so that each refusal below brings the operator back to
    // the item page.
    SenhaNaFalha foco(*this);
    qryGerente.Close();
    qryGerente.ParamByName(QStringLiteral("P_CDOPERCOMP"))
        .setValue(fieldText(cdsAprova, u"CDOPERADOR"));
    qryGerente.Open();
    if (qryGerente.IsEmpty())
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("GerComp_N_Cad")), true);
    // Once a password has been accepted the state is "S", and later items that reach this step are
    // not asked again.
    if (stImpSenhaOK != QLatin1String("N")) return;
    cdsGerente.setData(qryGerente.toPacket());
    cdsGerente.First();
    // The picker opens only when there is a choice; a single manager is taken directly from the
    // first row.
    if (cdsGerente.RecordCount() > 1)
        Pesquisa::Pesquisar(dtsGerente, msgPadrao.Msg(QStringLiteral("Gerente")), false, true);
    const QString gerente = fieldText(cdsGerente, u"CDOPERGERE");
    // No manager chosen ends the step without a further message.
    if (gerente.isEmpty()) af::Abort();
    if (Lib00700::CriaConfSenha(gerente, msgPadrao.Msg(QStringLiteral("Conf_senh_Ger")),
                                msgPadrao.Msg(QStringLiteral("stLbl_Ger")))) {
        stImpSenhaOK = kS;
    } else {
        // Left at "N" so that the next attempt asks for the password again.
        stImpSenhaOK = QStringLiteral("N");
        af::Abort();
    }
}

// The first approved item with a new quantity decides the result, and the loop never goes past it.
// The cursor is left where the search stopped, so the caller moves back to the first item
// afterwards.
bool TfrmAprovaAF::perguntaRequisicao() {
    af::ClientDataSet& it = cdsItAprovaGeral;
    if (!hasRows(it)) return false;
    for (it.First(); !it.Eof(); it.Next()) {
        if (fieldShown(it, u"QTNOVAPROGAF").isEmpty() || fieldText(it, u"IDMARCADO2") != kS)
            continue;
        if (fieldText(cdsAprova, u"IDATUSOLILAF") != kS) return false;
        // Mode 3 takes the answer as yes without a dialog.
        if (modo3()) return true;
        return msgPadrao.ShowMsg(QStringLiteral("Atu_Sol"), af::MsgKind::Confirmation,
                                 af::mbYes | af::mbNo) == af::mrYes;
    }
    return false;
}

// Sends the current item in a fixed order: checks, password, change text, then UpdItm. A check or
// password step that ends by an exception leaves the item unsent and uncounted.
void TfrmAprovaAF::enviaItem(bool atuSol) {
    af::ClientDataSet& it = cdsItAprovaGeral;
    const bool aprovado = fieldText(it, u"IDMARCADO2") == kS;
    const bool reprovado = fieldText(it, u"IDMARCADO3") == kS;
    // A rejection changes nothing on the item, so the date rule and the whole-AF check apply to
    // approvals alone.
    if (aprovado) {
        Vd_DataEntr();
        // Everything below reads the current row, so the check has to leave the cursor on this
        // same item.
        Valida_Itens(true);
    }
    // Both conditions are needed, and approvals and rejections alike go through the password.
    if (fieldText(cdsAprova, u"IDOBLIBAFMAN") == kS &&
        fieldText(cdsAprova, u"IDTIPOLANCAF") == QLatin1String("M"))
        Vd_SenhaGer();
    lsbInconsAF->clear();
    lsbInconsItAF->clear();

    const af::Field& dtNova = it.FieldByName(u"DTNOVAENTRAF");
    const af::Field& qtNova = it.FieldByName(u"QTNOVAPROGAF");
    const af::Field& dtProg = it.FieldByName(u"DTPROGITMAF");
    const af::Field& qtOrig = it.FieldByName(u"QTORIG");
    QString tipo = QStringLiteral("A");
    // Quantity takes precedence over date in the change text: 100 to 80 gives "Alteração
    // Quantidade de: 100 para 80" even if the date changed too. An empty quantity keeps type "A",
    // a typed 0 turns it into "E", and 80 stays "A".
    if (!qtNova.Text().isEmpty()) {
        if (qtNova.AsFloat() == 0) tipo = QStringLiteral("E");
        stAlterAF = msgPadrao.Msg(QStringLiteral("Alter_Qtde")) + qtOrig.AsString() +
                    msgPadrao.Msg(QStringLiteral("para")) + qtNova.AsString();
    } else {
        stAlterAF = msgPadrao.Msg(QStringLiteral("Alter_Data")) + dtProg.Text() +
                    msgPadrao.Msg(QStringLiteral("para")) + dtNova.Text();
    }

    // The arguments are positional, so their order is part of the contract with the server. A
    // rejection sends the original quantity, with empty new-date text and change justification.
    // The change text, type and log number go by reference and may come back altered; the first
    // two are rebuilt for each item, while the log number carries over to the next call.
    auto updItm = [&](bool comoAprovado) {
        const QVariant r = netAprova.AppServer().call(
            QStringLiteral("UpdItm"),
            {fieldText(cdsAprova, u"CDFILDEST"),
             fieldText(cdsAprova, u"CDFILLANC"),
             fieldText(cdsAprova, u"NRAUTOFORN"),
             dateArg(dtNova),
             comoAprovado ? numberArg(qtNova) : numberArg(qtOrig),
             dateArg(dtProg),
             it.FieldByName(u"CDPRODUTO").AsString(),
             it.FieldByName(u"CDMARCA").AsString(),
             numberArg(qtOrig),
             comoAprovado ? dtNova.Text() : QString(),
             qtNova.Text(),
             Orvalis::Operador(),
             af::Framework::instance().now(),
             comoAprovado ? it.FieldByName(u"DSJUSTITMAF").AsString() : QString(),
             af::ByRef(stAlterAF),
             af::ByRef(tipo),
             fieldText(cdsAprova, u"IDAUDALTAF"),
             atuSol,
             Orvalis::Operador(),
             msgPadrao.Msg(QStringLiteral("AFManual")),
             af::ByRef(stNrLogPlanItemAF),
             it.FieldByName(u"DSJUSTITMAFRPV").AsString(),
             comoAprovado ? QStringLiteral("N") : kS});
        Consiste::CheckResultServ(r, true, Consiste::rkPacket);
    };
    // Starts only after the checks and the password dialog, so the busy state covers just the
    // server calls.
    af::BusyGuard busy(this, af::bkServerCall);
    if (reprovado) {
        ++nrItReprovados;
        updItm(false);
    }
    if (aprovado) {
        // This counter is what sbtAprovarClick compares to decide whether the AF is closed, so
        // each approval sent must raise it.
        ++nrItAprovados;
        updItm(true);
    }
}

// Verifies the current AF through VerificaIncons, passing on the requisition answer. The inner
// block ends the busy state before the lists are cleared; the guard clears them if the call fails.
void TfrmAprovaAF::fechaAF(bool atuSol) {
    ListasNaFalha listas(*lsbInconsAF, *lsbInconsItAF);
    {
        af::BusyGuard busy(this, af::bkServerCall, msgPadrao.Msg(QStringLiteral("Verif_Incon")));
        const QVariant r = netAprova.AppServer().call(
            QStringLiteral("VerificaIncons"),
            {fieldText(cdsAprova, u"CDFILDEST"), fieldText(cdsAprova, u"CDFILLANC"),
             fieldText(cdsAprova, u"NRAUTOFORN"), fieldText(cdsAprova, u"CDOPERADOR"),
             Orvalis::FiliProc(), kS, QString(), QString(), atuSol});
        Consiste::CheckResultServ(r, true, Consiste::rkPacket);
    }
    lsbInconsAF->clear();
    lsbInconsItAF->clear();
}

// Drives the run: confirmation, checks, one log number, then each AF of the restricted list with
// its selected items. Mail to the managers and the AF document follow, and finally the list is
// loaded again. The checks come before SetProximoLog, so a refusal there uses up no log number.
void TfrmAprovaAF::sbtAprovarClick() {
    stErroEnvioAF.clear();
    // Created before the question, so declining it also leaves the log number at "T".
    LogNoFim logNoFim(stNrLogPlanItemAF);
    if (msgPadrao.ShowMsg(QStringLiteral("Conf_Aprov"), af::MsgKind::Confirmation,
                          af::mbYes | af::mbNo) != af::mrYes)
        return;
    af::ClientDataSet& it = cdsItAprovaGeral;
    if (fieldText(it, u"IDMARCADO2") == kS) Vd_DiasBloqAltAF();
    Vd_ItemAprov();
    // The run scrolls through the whole list, so the starting AF is kept as its three keys joined
    // in the order CONCCAMPO is searched with below.
    const QString afInicial = fieldText(cdsAprova, u"CDFILDEST") +
                              fieldText(cdsAprova, u"CDFILLANC") +
                              fieldText(cdsAprova, u"NRAUTOFORN");
    {
        // The guards last until the end of this block, so the re-check and reload after it run
        // with the controls released.
        af::ControlsGuard telaAF(cdsAprova);
        af::ControlsGuard telaItens(it);
        if (!hasRows(cdsAuxItAprovaGeral) && !hasRows(cdsAuxItAprovaGeral1))
            Consiste::MensErro(msgPadrao.Msg(QStringLiteral("N_AF_selec")), true);
        Vd_Justifictiva();
        // Must precede the first move in the AF list: in mode 3, leaving an AF would otherwise
        // drop the marks the run is about to send.
        boDescartaMarcas = false;
        // Switched off and on so that the filter is applied afresh to the current marks.
        cdsAprova.setFiltered(false);
        cdsAprova.setFiltered(true);
        // Asked once, before any item is sent; the same answer goes with every item and every AF
        // closing of this run.
        const bool atuSol = perguntaRequisicao();
        cdsAprova.First();
        if (it.Active()) it.First();
        {
            af::BusyGuard busy(this, af::bkServerCall);
            const QVariant r =
                netAprova.AppServer().call(QStringLiteral("SetProximoLog"), QVariantList{});
            // One number is taken for the whole run and shared by all its UpdItm calls.
            stNrLogPlanItemAF = Consiste::CheckResultServ(r, true, Consiste::rkText).toString();
        }
        nrItAprovados = 0;
        nrItReprovados = 0;
        for (cdsAprova.First(); !cdsAprova.Eof(); cdsAprova.Next()) {
            const int aprovadosAntes = nrItAprovados;
            if (it.Active()) {
                // Relies on the move in the AF list having loaded that AF's items into this table.
                for (it.First(); !it.Eof(); it.Next()) {
                    if (selecionado(it)) enviaItem(atuSol);
                }
            }
            // The counter runs across all AFs, so only its growth matters: from 3 to 5 closes this
            // AF, while an AF with rejections only stays at 5 and is left open.
            if (nrItAprovados > aprovadosAntes) fechaAF(atuSol);
        }
        // Sent while the list is still restricted by the filter.
        Envia_Email_Gestor();
        cdsAprova.setFiltered(false);
        // Turned on again only after the filter is removed, since that can change the current AF
        // and would drop marks in mode 3.
        boDescartaMarcas = true;
        // The document step needs at least one approval sent and the operator's "GEAF" right; a
        // run of rejections ends without it.
        if (nrItAprovados > 0 && boGEAF) {
            if (modo3()) {
                documentoAposAprovacao(10);
            } else if (msgPadrao.ShowMsg(QStringLiteral("Enviar_email_Forn"),
                                         af::MsgKind::Confirmation,
                                         af::mbYes | af::mbNo) == af::mrYes) {
                // The dialog's result is handed on unchanged as the sending mode; mode 3 above
                // uses 10 (SMTP) without asking.
                const int modo = Tmsgaler::MsgAlertEx(
                    msgPadrao.Msg(QStringLiteral("Conf_SMTP")), af::MsgKind::Confirmation,
                    {msgPadrao.Msg(QStringLiteral("Sim")), msgPadrao.Msg(QStringLiteral("Nao"))}, 1,
                    0, 0);
                documentoAposAprovacao(modo);
            }
        }
    }
    sbtVerificarClick();
    // Set before the filter screen's confirm, so that the reload it triggers fetches the items
    // anew.
    boRecarregaItens = true;
    // The filter screen may not exist; the AF list is then not reloaded from here.
    if (Cli_cmp07601::frmFiltroAprovacao) Cli_cmp07601::frmFiltroAprovacao->sbtConfirmaClick();
    if (hasRows(cdsAprova))
        cdsAprova.Locate(QStringLiteral("CONCCAMPO"), afInicial, af::loCaseInsensitive);
    if (hasRows(cdsAlterou)) cdsAlterou.EmptyDataSet();
    if (hasRows(cdsAuxItAprovaGeral)) cdsAuxItAprovaGeral.EmptyDataSet();
    dtsItAprovaGeralStateChange();
}

// Asks Gerar_AF for the dispatch alone, with generation switched off.
void TfrmAprovaAF::documentoAposAprovacao(int modoEnvio) {
    Gerar_AF(false, true, modoEnvio);
}

}  // namespace Cli_cmp07600
