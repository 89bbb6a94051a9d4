// The approval screen: creation, activation, the filter command, the AF loading with its
// item cache, marks and situation texts, leaving an AF, and the include / change / search
// commands.
#include "approval/Cli_cmp07600.h"
#include "approval/Cli_cmp07600_rows.h"

#include "platform/framework/CheckResultServ.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"
#include "platform/framework/HostUnits.h"
#include "platform/framework/Pesquisa.h"
#include "platform/framework/ServerReply.h"
#include "platform/packet/Variant.h"

#include <QAction>
#include <QListWidget>
#include <QTabWidget>
#include <QToolButton>

namespace Cli_cmp07600 {

namespace {}  // namespace

// Each line, the last one included, ends in CR LF, so two results can be joined directly without
// running lines together. An empty list gives an empty text.
QString listText(const QListWidget& list) {
    QString t;
    for (int i = 0; i < list.count(); ++i) t += list.item(i)->text() + QStringLiteral("\r\n");
    return t;
}

// Replaces the whole content. To append, the caller passes the list's own text followed by the new
// lines; that text is built before the list is cleared.
void setListText(QListWidget& list, const QString& text) {
    list.clear();
    list.addItems(splitListText(text));
}

// False until cdsParamGeral has been loaded in FormCreate, so code that runs earlier behaves as in
// the other modes.
bool TfrmAprovaAF::modo3() const {
    return hasRows(cdsParamGeral) && str(cdsParamGeral, u"IDSISDOS") == QLatin1String("3");
}

void TfrmAprovaAF::recreateEmpty(af::ClientDataSet& table) {
    // A table that was not open stays closed; creating the mark tables for the first time is left
    // to FormActivate.
    if (!table.Active()) return;
    table.Close();
    table.CreateDataSet();
}

// --- creation ------------------------------------------------------------------------------

void TfrmAprovaAF::netAprovaBeforeConnect(af::TNetConnection& connection) {
    // Host and port are set at each connection attempt, so they follow the session's current
    // values.
    connection.setHost(Orvalis::WebURL());
    connection.setPort(Orvalis::WebPort());
}

void TfrmAprovaAF::FormCreate() {
    af::TfrmPadraoGrid::FormCreate();
    // Must be assigned before Open below, because the connection gets its host and port from this
    // handler.
    netAprova.BeforeConnect = [this](af::TNetConnection& c) { netAprovaBeforeConnect(c); };
    {
        af::BusyGuard busy(nullptr, af::bkConnecting);
        netAprova.Open();
    }

    const QString mask = Consiste::DateMask();
    cdsAprova.FieldByName(u"DTPROGENTAF").setEditMask(mask);
    cdsAprova.FieldByName(u"DTAUTOFORN").setEditMask(mask);
    cdsItAprovaGeral.FieldByName(u"DTNOVAENTRAF").setEditMask(mask);
    repaint();

    stImpSenhaOK = kN;

    // The commands start disabled, since the user's rights are not read before the first
    // activation. Each menu entry copies its button's state so that the two cannot differ.
    for (auto [b, m] : {std::pair{sbtAprovar, mnuAprovar}, std::pair{sbtGerar, mnuGerar},
                        std::pair{sbtReenviarEmail, mnuReenviarEmail}}) {
        b->setEnabled(false);
        m->setEnabled(b->isEnabled());
    }

    // Makes the next FormActivate run its one-time part, with the filter dialog and the rights.
    boPrimAtivacao = true;
    stNrLogPlanItemAF = QStringLiteral("T");

    {
        af::BusyGuard busy(this, af::bkServerCall);
        // modo3 reads its answer from this table, and both the e-mail questions and the discarding
        // of marks depend on it.
        const QVariant r =
            netAprova.AppServer().call(QStringLiteral("GetParamGeral"), QVariantList{});
        const QVariant payload = Consiste::CheckResultServ(r, true, Consiste::rkPacket);
        cdsParamGeral.setData(af::replyPacket(payload, QStringLiteral("GetParamGeral")));
    }

    // From here on cdsAprovaBeforeScroll may drop the marks when the user leaves an AF in mode 3.
    boDescartaMarcas = true;
}

// --- activation ----------------------------------------------------------------------------

void TfrmAprovaAF::FormActivate() {
    // The modal filter dialog hands the activation back when it closes; that one waits.
    if (activating_) return;
    // The guard takes the flag back on every way out, an exception included; a flag left set would
    // make the screen ignore all later activations.
    af::FlagGuard running(activating_);
    repaint();
    // This part runs once. Its flag is cleared at the end, so an exception on the way lets the
    // next activation try again.
    if (boPrimAtivacao) {
        Cli_cmp07601::CriaFiltroAprovacao();
        if (Cli_cmp07601::boModalResult) {
            qryAutGrupOp.Close();
            qryAutGrupOp.ParamByName(QStringLiteral("P_CDOPERADOR")).setValue(Orvalis::Operador());
            qryAutGrupOp.Open();
            bool apaf = false, geaf = false;
            for (qryAutGrupOp.First(); !qryAutGrupOp.Eof(); qryAutGrupOp.Next()) {
                const QString right =
                    qryAutGrupOp.FieldByName(QStringLiteral("IDAUTGRUPOP")).AsString();
                // The rights are gathered over all rows, in any order and without regard to case:
                // a row "apaf" sets the first flag, and later rows cannot clear it.
                apaf = apaf || right.compare(QLatin1String("APAF"), Qt::CaseInsensitive) == 0;
                geaf = geaf || right.compare(QLatin1String("GEAF"), Qt::CaseInsensitive) == 0;
            }
            // The members change just after the whole list has been read, so a failing query does
            // not leave one right updated and the other not.
            boAPAF = apaf;
            boGEAF = geaf;
        } else {
            // Cancelled: the rights are not read again while the screen lives.
            sbtAprovar->setEnabled(false);
            mnuAprovar->setEnabled(false);
            sbtGerar->setEnabled(false);
            mnuGerar->setEnabled(false);
            sbtReenviarEmail->setEnabled(false);
        }
        pgcPadrao->setCurrentWidget(tshPadrao);
        dtsPadraoStateChange();
        cdsItAprovaGeral.FieldByName(u"CDARVPROD").setEditMask(Orvalis::DBPict(Orvalis::pkProduto));
        // A table that is already open is left alone, as creating it again would lose marks set in
        // the meantime.
        for (af::ClientDataSet* t : {&cdsAlterou, &cdsAuxItAprovaGeral, &cdsAuxItAprovaGeral1})
            if (!t->Active()) t->CreateDataSet();
        boPrimAtivacao = false;
    }
    // Set on each activation that gets this far, not just the first.
    boRecarregaItens = true;
}

// --- filter command ------------------------------------------------------------------------

void TfrmAprovaAF::sbtFiltroClick() {
    // Every mark goes, also when the dialog is then cancelled.
    recreateEmpty(cdsAuxItAprovaGeral);
    recreateEmpty(cdsAuxItAprovaGeral1);
    Cli_cmp07601::CriaFiltroAprovacao();
    // With no AF loaded the other pages have nothing to show, so the screen goes back to the list.
    if (!hasRows(cdsAprova)) pgcPadrao->setCurrentWidget(tshPadrao);
    // Cancelling the dialog disables the list page for the moment; the state handler called below
    // has the last word.
    enablePage(tshPadrao, Cli_cmp07601::boModalResult);
    // Enables page "AF" again while "AF" is the active page.
    dtsPadraoStateChange();
}

void TfrmAprovaAF::mnuFiltrarClick() {
    sbtFiltroClick();
}

// --- AF loading --------------------------------------------------------------------------------

void TfrmAprovaAF::cdsAprovaAfterScroll() {
    // Both lists are cleared before anything is fetched, so that a failing call does not leave the
    // former AF's texts beside the new one.
    lsbInconsAF->clear();
    lsbInconsItAF->clear();
    if (!hasRows(cdsAprova)) {
        // No AF: nothing to fetch; the item grid keeps its columns, empty.
        if (cdsItAprovaGeral.Active())
            cdsItAprovaGeral.EmptyDataSet();
        else
            cdsItAprovaGeral.CreateDataSet();
        updateResendState();
        // The table is closed before the display is refreshed, so that it does not show the former
        // supplier's data.
        cdsPerForne.Close();
        showPeriodicidade();
        return;
    }
    const QString dest = str(cdsAprova, u"CDFILDEST");
    const QString lanc = str(cdsAprova, u"CDFILLANC");
    const QString nr = str(cdsAprova, u"NRAUTOFORN");
    const QString forn = str(cdsAprova, u"CDFORNECED");

    // The order below matters: the situation texts are read from the items loaded here, and
    // loadGrupProd needs the central branch worked out just before it.
    loadItems(dest, lanc, nr, forn);
    updateResendState();
    loadSituationTexts();

    qryCentCmp.Close();
    qryCentCmp.ParamByName(QStringLiteral("P_CDFILIAL")).setValue(dest);
    qryCentCmp.Open();
    QString central;
    // A branch with no central of its own counts as its own central: if CDFILCENTCMP is empty,
    // CDFILIAL is taken. An unknown branch leaves the value empty.
    if (!qryCentCmp.IsEmpty()) {
        central = qryCentCmp.FieldByName(QStringLiteral("CDFILCENTCMP")).AsString();
        if (central.isEmpty())
            central = qryCentCmp.FieldByName(QStringLiteral("CDFILIAL")).AsString();
    }
    stCentCmp = central;

    // Comes after stCentCmp is set, because the method reads that member and does not receive it
    // as a parameter.
    loadGrupProd(dest, nr, forn);
}

// Fills the item table from the cache if this AF was visited before, otherwise from the server.
// The rows arrive without the user's marks, so restoreMarks has to follow, as loadItems does.
void TfrmAprovaAF::GetItem(const QString& cdFilDest, const QString& cdFilLanc,
                           const QString& nrAutoForn, const QString& cdForneced) {
    Q_UNUSED(cdForneced);
    af::BusyGuard busy(this, af::bkListData, msgPadrao.Msg(QStringLiteral("Get_Data")));
    // The supplier is not part of the cache key; destination branch, launching branch and AF
    // number identify the entry.
    int column = vaCacheItens.find(cdFilDest, cdFilLanc, nrAutoForn);
    if (column < 0) {
        // The call takes these by reference. The cache entry below uses the original parameters,
        // so the next search finds it even if the call changed the copies.
        QString dest = cdFilDest, lanc = cdFilLanc, nr = nrAutoForn;
        const QVariant r = netAprova.AppServer().call(
            QStringLiteral("GetItAprovaGeral"), {af::ByRef(dest), af::ByRef(lanc), af::ByRef(nr)});
        const QVariant payload = Consiste::CheckResultServ(r, true, Consiste::rkPacket);
        const QString method = QStringLiteral("GetItAprovaGeral");
        // All three tables or none: a bad packet anywhere leaves the former AF's items, its
        // operators and parameters together. The AF's column is added only once its packet
        // is loaded, so a failed call or a bad packet leaves no column behind and the next
        // visit asks again.
        af::loadReply(payload, method, {&cdsItAprovaGeral, &cdsEnviaEmail, &cdsParametros});
        // Packet 0 holds the items, the first table in the list above. It is stored as the server
        // sent it, before any mark is put in.
        vaCacheItens.add(cdFilDest, cdFilLanc, nrAutoForn, af::replyPacket(payload, method, 0));
        return;
    }
    // A repeated visit costs no server call.
    cdsItAprovaGeral.setData(vaCacheItens.column(column).itens);
}

void TfrmAprovaAF::loadItems(const QString& cdFilDest, const QString& cdFilLanc,
                             const QString& nrAutoForn, const QString& cdForneced) {
    // Loading the packet and putting the marks back would each redraw the grid.
    af::ControlsGuard frozen(cdsItAprovaGeral);
    // The marks can be put back just after the rows are loaded, as loading replaces the whole
    // table.
    GetItem(cdFilDest, cdFilLanc, nrAutoForn, cdForneced);
    restoreMarks();
}

void TfrmAprovaAF::updateResendState() {
    // Resending is offered on the list page, for an AF that has a reason for sending but no
    // dispatch sequence yet. Either field in the wrong state disables the command.
    const bool on = hasRows(cdsAprova) && pgcPadrao->currentWidget() == tshPadrao &&
                    !str(cdsAprova, u"DSMOTIVOENVAFOR").isEmpty() &&
                    str(cdsAprova, u"NRSEQENVIOAFORN").isEmpty();
    mnuReenviarEmail->setEnabled(on);
    sbtReenviarEmail->setEnabled(mnuReenviarEmail->isEnabled());
}

// Puts the user's choices back into freshly loaded rows. cdsAuxItAprovaGeral holds the approved
// items and cdsAuxItAprovaGeral1 the rejected ones with their justification; both survive a change
// of AF, unlike the marks in the grid's own table.
void TfrmAprovaAF::restoreMarks() {
    const bool approved = hasRows(cdsAuxItAprovaGeral);
    const bool rejected = hasRows(cdsAuxItAprovaGeral1);
    // Without marks the walk through the items is spared.
    if (!approved && !rejected) return;
    // These edits repeat choices already made, so the flag is raised to keep the validation rules
    // from acting on them. The guard lowers it again.
    af::FlagGuard noRules(boSemValidacao);
    af::ControlsGuard frozen(cdsItAprovaGeral);
    // The fields are looked up once, before the loop, and each reference then follows the table's
    // current row.
    af::Field& dest = cdsItAprovaGeral.FieldByName(u"CDFILDEST");
    af::Field& lanc = cdsItAprovaGeral.FieldByName(u"CDFILLANC");
    af::Field& nr = cdsItAprovaGeral.FieldByName(u"NRAUTOFORN");
    af::Field& prod = cdsItAprovaGeral.FieldByName(u"CDPRODUTO");
    af::Field& marca = cdsItAprovaGeral.FieldByName(u"CDMARCA");
    af::Field& prog = cdsItAprovaGeral.FieldByName(u"DTPROGITMAF");
    af::Field& marca2 = cdsItAprovaGeral.FieldByName(u"IDMARCADO2");
    af::Field& marca3 = cdsItAprovaGeral.FieldByName(u"IDMARCADO3");
    af::Field& justRpv = cdsItAprovaGeral.FieldByName(u"DSJUSTITMAFRPV");
    // Follows the rejected table's current row, so after a successful Locate it gives the
    // justification of the item just found. It is null when nothing was rejected and is then not
    // used.
    const af::Field* markJust =
        rejected ? &cdsAuxItAprovaGeral1.FieldByName(u"DSJUSTITMAFRPV") : nullptr;
    for (cdsItAprovaGeral.First(); !cdsItAprovaGeral.Eof(); cdsItAprovaGeral.Next()) {
        // The six values must stand in the same order as the field names in kItemKey. The planned
        // date belongs to the key, so two deliveries of one product and brand keep separate marks.
        const QVariantList key{dest.AsVariant(), lanc.AsVariant(),  nr.AsVariant(),
                               prod.AsVariant(), marca.AsVariant(), prog.AsVariant()};
        if (approved && cdsAuxItAprovaGeral.Locate(kItemKey, key, af::loCaseInsensitive)) {
            cdsItAprovaGeral.Edit();
            marca2.setAsString(kS);
            cdsItAprovaGeral.Post();
        }
        if (rejected && cdsAuxItAprovaGeral1.Locate(kItemKey, key, af::loCaseInsensitive)) {
            cdsItAprovaGeral.Edit();
            marca3.setAsString(kS);
            justRpv.setAsString(markJust->AsString());
            cdsItAprovaGeral.Post();
        }
    }
}

// Gathers the situation texts of the AF and of its items and shows the same combined text in both
// lists. It relies on the lists having been cleared by cdsAprovaAfterScroll.
void TfrmAprovaAF::loadSituationTexts() {
    const QString dsInconsAF = str(cdsAprova, u"DSINCONSAF");
    if (!dsInconsAF.isEmpty()) setListText(*lsbInconsAF, dsInconsAF);
    if (cdsItAprovaGeral.Active()) {
        cdsItAprovaGeral.First();
        af::ControlsGuard frozen(cdsItAprovaGeral);
        // Left in reverse order: first item, the PADRAO order again, the display released.
        af::IndexGuard order(cdsItAprovaGeral, QStringLiteral("ALTERACAO"));
        const auto first = af::onExit([this] { cdsItAprovaGeral.First(); });
        const af::Field& incons = cdsItAprovaGeral.FieldByName(u"DSINCONSITAF");
        const af::Field& arv = cdsItAprovaGeral.FieldByName(u"CDARVPROD");
        const af::Field& nome = cdsItAprovaGeral.FieldByName(u"NMPRODUTO");
        // The mask is parsed once, outside the loop, as it is the same for each row.
        const af::EditMaskSpec produtoMask = af::parseEditMask(Orvalis::DBPict(Orvalis::pkProduto));
        // A start value that stands for no product, so that the first one with a text is listed.
        QString last = QStringLiteral("_");
        for (cdsItAprovaGeral.First(); !cdsItAprovaGeral.Eof(); cdsItAprovaGeral.Next()) {
            const QString text = incons.AsString();
            const QString product = arv.AsString();
            // One text is shown for each run of rows of the same product. For A without text, A
            // "x", A "y" and B "z", the list gets "x" and "z": the first row does not set last,
            // the third repeats it.
            if (text.isEmpty() || product == last) continue;
            last = product;
            // The code as the grid shows it, through the product mask (also on the first
            // activation, whose list loads before the mask is set on the field).
            setListText(*lsbInconsItAF,
                        listText(*lsbInconsItAF) +
                            itemSituationLines(produtoMask.format(product), nome.AsString(), text));
        }
    }
    // The combined text is built before either list is overwritten. Reading the second list after
    // filling the first would be harmless, but reading the first after that would repeat the AF's
    // lines.
    const QString both = listText(*lsbInconsAF) + listText(*lsbInconsItAF);
    setListText(*lsbInconsAF, both);
    setListText(*lsbInconsItAF, both);
}

void TfrmAprovaAF::loadGrupProd(const QString& cdFilDest, const QString& nrAutoForn,
                                const QString& cdForneced) {
    af::BusyGuard busy(this, af::bkServerCall);
    // A copy for the by-reference argument, so the call cannot change stCentCmp.
    QString central = stCentCmp;
    const QVariant r = netAprova.AppServer().call(
        QStringLiteral("GetGrupProd"), {af::ByRef(central), cdFilDest, nrAutoForn, cdForneced});
    const QVariant payload = Consiste::CheckResultServ(r, true, Consiste::rkPacket);
    // The tables are listed in the order of the reply's packets; changing that order would load
    // data into the wrong table.
    af::loadReply(payload, QStringLiteral("GetGrupProd"),
                  {&cdsGrupProd, &cdsIntegraAF, &cdsPerForne, &cdsParamForneAF});
    // Must follow the load, since the display depends on the supplier data that has just arrived.
    showPeriodicidade();
}

// --- leaving an AF -----------------------------------------------------------------------------

void TfrmAprovaAF::cdsAprovaBeforeScroll() {
    // In mode 3 the marks belong to one AF at a time and are dropped on leaving it. In the other
    // modes they are kept, and restoreMarks brings them back on return.
    if (!modo3() || !boDescartaMarcas || !hasRows(cdsAprova)) return;
    if (!hasRows(cdsAuxItAprovaGeral) && !hasRows(cdsAuxItAprovaGeral1)) return;
    // The row is edited just when its mark differs, which spares a needless Post.
    if (str(cdsAprova, u"IDMARCADO") != kN) {
        cdsAprova.Edit();
        cdsAprova.FieldByName(u"IDMARCADO").setAsString(kN);
        cdsAprova.Post();
    }
    // Both tables have to go along with the AF's own mark; otherwise restoreMarks would set the
    // item marks again on the next visit.
    recreateEmpty(cdsAuxItAprovaGeral);
    recreateEmpty(cdsAuxItAprovaGeral1);
}

// --- tool bar commands -------------------------------------------------------------------------

void TfrmAprovaAF::sbtIncluirClick() {
    Cli_cmp07605::CriaAprCmpSoli();
}

void TfrmAprovaAF::sbtAlterarClick() {
    // The row is put into edit mode before the cursor moves to the new delivery date, so the user
    // can type at once. The column is found by field name and may stand anywhere in the grid.
    cdsItAprovaGeral.Edit();
    dbgItemAF->setSelectedIndex(Consiste::IndiceCol(*dbgItemAF, QStringLiteral("DTNOVAENTRAF")));
    dbgItemAF->setFocus();
}

void TfrmAprovaAF::sbtProcurarClick() {
    // The search runs over the table behind the active page: the items on the products page, the
    // AFs on any other.
    if (pgcPadrao->currentWidget() == tshProdutos)
        Procurar::Procura(cdsItAprovaGeral);
    else
        Procurar::Procura(cdsAprova);
}

}  // namespace Cli_cmp07600
