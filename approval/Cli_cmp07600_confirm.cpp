// The approval screen's end of an editing phase: confirm (whole-AF check, the optional
// spread of one delivery date, SetItemAutF, the operators' notification), cancel (the
// unsaved changes dropped) and re-check (the AF list requested again, the AF found again).
#include "approval/Cli_cmp07600.h"
#include "approval/Cli_cmp07600_rows.h"

#include "contract/EditPackets.h"
#include "filter/Cli_cmp07601.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"
#include "platform/framework/HostUnits.h"
#include "platform/packet/Variant.h"

#include <QSet>
#include <QTabWidget>

#include <utility>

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
    // The argument order of af::contract::setItemAutF.
    static_assert(af::contract::setItemAutF::kArgCount == 6);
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
    // An AF the server will not let this operator change is refused before the spread
    // question rewrites anything.
    Vd_PermiteAlteracao();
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
                    // A date changed without a justification spreads none: the items keep
                    // their own rather than lose them.
                    if (!Consiste::EmptyString(stJustificaTodos))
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
    // The approve and reject decisions are no part of the edit: they outlive the undo and the
    // re-check (whose new list empties the mark tables) and come back on the items.
    const af::DataPacket aprovados =
        cdsAuxItAprovaGeral.Active() ? cdsAuxItAprovaGeral.Data() : af::DataPacket();
    const af::DataPacket reprovados =
        cdsAuxItAprovaGeral1.Active() ? cdsAuxItAprovaGeral1.Data() : af::DataPacket();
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
    const bool recarrega = boRecarregaItens;
    {
        // The items are loaded below, once the marks are back.
        af::FlagGuard semRecarga(boRecarregaItens, false);
        sbtVerificarClick();
    }
    restoreMarkTables(aprovados, reprovados);
    if (recarrega) cdsAprovaAfterScroll();
    dtsItAprovaGeralStateChange();
}

void TfrmAprovaAF::restoreMarkTables(const af::DataPacket& aprovados,
                                     const af::DataPacket& reprovados) {
    if (aprovados.rows.empty() && reprovados.rows.empty()) return;
    const auto afKey = [](const af::ClientDataSet& ds) {
        return str(ds, u"CDFILDEST") + u'|' + str(ds, u"CDFILLANC") + u'|' + str(ds, u"NRAUTOFORN");
    };
    QSet<QString> marcadas;
    for (af::ClientDataSet* t : {&cdsAuxItAprovaGeral, &cdsAuxItAprovaGeral1}) {
        const af::DataPacket& kept = t == &cdsAuxItAprovaGeral ? aprovados : reprovados;
        if (kept.rows.empty()) continue;
        t->setData(kept);
        for (t->First(); !t->Eof(); t->Next()) marcadas.insert(afKey(*t).toUpper());
    }
    // The AF marks of the new list, set without loading each AF's items on the way.
    QSet<QString> naLista;
    if (hasRows(cdsAprova)) {
        auto before = std::exchange(cdsAprova.BeforeScroll, nullptr);
        auto after = std::exchange(cdsAprova.AfterScroll, nullptr);
        const auto events = af::onExit([&] {
            cdsAprova.BeforeScroll = std::move(before);
            cdsAprova.AfterScroll = std::move(after);
        });
        af::ControlsGuard frozen(cdsAprova);
        const af::Bookmark back = cdsAprova.GetBookmark();
        for (cdsAprova.First(); !cdsAprova.Eof(); cdsAprova.Next()) {
            const QString key = afKey(cdsAprova).toUpper();
            naLista.insert(key);
            if (marcadas.contains(key) && str(cdsAprova, u"IDMARCADO") != kS) {
                cdsAprova.Edit();
                fld(cdsAprova, u"IDMARCADO").setAsString(kS);
                cdsAprova.Post();
            }
        }
        if (cdsAprova.BookmarkValid(back)) cdsAprova.GotoBookmark(back);
    }
    // Decisions on AFs the new list no longer holds have nothing left to decide on.
    for (af::ClientDataSet* t : {&cdsAuxItAprovaGeral, &cdsAuxItAprovaGeral1}) {
        if (!t->Active()) continue;
        for (t->First(); !t->Eof();)
            if (naLista.contains(afKey(*t).toUpper()))
                t->Next();
            else
                t->Delete();
    }
}

void TfrmAprovaAF::sbtVerificarClick() {
    const QString nr = fieldText(cdsAprova, u"NRAUTOFORN");
    if (Cli_cmp07601::frmFiltroAprovacao) Cli_cmp07601::frmFiltroAprovacao->sbtConfirmaClick();
    if (pgcPadrao->currentWidget() == tshProdutos && cdsAprova.Active() && !cdsAprova.IsEmpty())
        cdsAprova.Locate(QStringLiteral("NRAUTOFORN"), nr, af::loCaseInsensitive);
    if (boRecarregaItens) cdsAprovaAfterScroll();
}

}  // namespace Cli_cmp07600
