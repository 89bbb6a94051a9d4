// The approval screen's end of an editing phase: confirm (whole-AF check, the optional
// spread of one delivery date, SetItemAutF, the operators' notification), cancel (the
// unsaved changes dropped) and re-check (the AF list requested again, the AF found again).
#include "approval/Cli_cmp07600.h"
#include "approval/Cli_cmp07600_rows.h"

#include "filter/Cli_cmp07601.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"
#include "platform/framework/HostUnits.h"
#include "platform/packet/Variant.h"

#include <QTabWidget>

namespace Cli_cmp07600 {

void TfrmAprovaAF::defineConfirmMessages() {
    // clang-format off
    msgPadrao.Add(QStringLiteral("It_Alter"), QStringLiteral("Devido ao parâmetro do fornecedor \"Gerar AF por Data de Entrega\" as datas de entregas dos demais itens serão alteradas. Deseja continuar?"));
    // clang-format on
}

void TfrmAprovaAF::SetItemAutF(bool comEntrega) {
    af::ClientDataSet& it = cdsItAprovaGeral;
    const QString dest = fieldText(it, u"CDFILDEST"), lanc = fieldText(it, u"CDFILLANC"),
                  nr = fieldText(it, u"NRAUTOFORN");
    af::BusyGuard busy(this, af::bkServerCall);
    const QVariant delta = af::packetVariant(it.Delta());
    const QVariant r =
        comEntrega
            ? netAprova.AppServer().call(
                  QStringLiteral("SetItemAutF"),
                  {delta, af::ByRef(stEntrega), dest, lanc, nr, Orvalis::Operador()})
            : netAprova.AppServer().call(QStringLiteral("SetItemAutF"),
                                         {delta, QString(), dest, lanc, nr, Orvalis::Operador()});
    Consiste::CheckResultServ(r, true, Consiste::rkPacket);
}

void TfrmAprovaAF::sbtConfirmarClick() {
    af::ClientDataSet& it = cdsItAprovaGeral;
    const QString afAtual = fieldText(cdsAprova, u"CONCCAMPO");
    // Posting runs the change rules; a refusal ends the command with nothing sent.
    if (it.State() == af::dsEdit) it.Post();
    Valida_Itens(false);

    bool recusado = false;
    if (boData && fieldText(cdsAprova, u"IDGERAFDTENT") == QLatin1String("S") && boEnter &&
        it.RecordCount() > 1 &&
        it.FieldByName(u"DTNOVAENTRAF").AsDateTime() !=
            it.FieldByName(u"DTPROGITMAF").AsDateTime()) {
        if (msgPadrao.ShowMsg(QStringLiteral("It_Alter"), af::MsgKind::Confirmation,
                              af::mbYes | af::mbNo) == af::mrYes) {
            const QString itemAtual = fieldText(it, u"CONCITEM");
            {
                af::ControlsGuard frozen(it);
                af::FlagGuard semValidacao(boSemValidacao);
                const std::optional<QDate> entrega =
                    Consiste::ReadDate(stEntrega, af::Framework::instance().now().date());
                af::Field& dtNova = it.FieldByName(u"DTNOVAENTRAF");
                af::Field& qtNova = it.FieldByName(u"QTNOVAPROGAF");
                for (it.First(); !it.Eof(); it.Next()) {
                    it.Edit();
                    if (entrega)
                        dtNova.setAsDateTime(entrega->startOfDay());
                    else
                        dtNova.Clear();
                    it.FieldByName(u"DSJUSTITMAF").setAsString(stJustificaTodos);
                    if (!Consiste::EmptyString(dtNova.Text()) ||
                        !Consiste::EmptyString(qtNova.Text()))
                        it.FieldByName(u"IDTIPOLANITM").setAsString(QStringLiteral("M"));
                    it.Post();
                }
            }
            it.Locate(QStringLiteral("CONCITEM"), itemAtual, af::loCaseInsensitive);
            if (it.ChangeCount() > 0) {
                SetItemAutF(true);
                it.MergeChangeLog();
            }
            boEnter = false;
        } else {
            if (editing(it)) it.Cancel();
            recusado = true;
        }
    }
    if (!recusado) {
        if (it.ChangeCount() > 0) {
            SetItemAutF(false);
            it.MergeChangeLog();
        }
        Envia_Email_Geral();
    }
    {
        // The re-check loads the list again; the items come back with the AF found below.
        af::FlagGuard semRecarga(boRecarregaItens, false);
        sbtVerificarClick();
    }
    cdsAprova.Locate(QStringLiteral("CONCCAMPO"), afAtual, af::loCaseInsensitive);
    if (cdsAlterou.Active() && !cdsAlterou.IsEmpty()) cdsAlterou.EmptyDataSet();
    dtsItAprovaGeralStateChange();
}

void TfrmAprovaAF::sbtCancelarClick() {
    if (msgMensagensPadroes.ShowMsg(QStringLiteral("Canc"), af::MsgKind::Confirmation,
                                    af::mbYes | af::mbNo) != af::mrYes)
        return;
    if (pgcPadrao->currentWidget() == tshProdutos) {
        af::ClientDataSet& it = cdsItAprovaGeral;
        if (editing(it)) it.Cancel();
        if (cdsAprova.Active()) cdsAprova.CancelUpdates();
        if (it.Active()) {
            it.CancelUpdates();
            it.MergeChangeLog();
        }
        if (cdsAlterou.Active() && !cdsAlterou.IsEmpty()) cdsAlterou.EmptyDataSet();
        dtsItAprovaGeralStateChange();
    }
    sbtVerificarClick();
}

void TfrmAprovaAF::sbtVerificarClick() {
    const QString nr = fieldText(cdsAprova, u"NRAUTOFORN");
    if (Cli_cmp07601::frmFiltroAprovacao) Cli_cmp07601::frmFiltroAprovacao->sbtConfirmaClick();
    if (pgcPadrao->currentWidget() == tshProdutos && cdsAprova.Active() && !cdsAprova.IsEmpty())
        cdsAprova.Locate(QStringLiteral("NRAUTOFORN"), nr, af::loCaseInsensitive);
    if (boRecarregaItens) cdsAprovaAfterScroll();
}

}  // namespace Cli_cmp07600
