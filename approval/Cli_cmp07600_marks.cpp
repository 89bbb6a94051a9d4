// The approval screen: AF and item marks (clicks, keys, title actions, check boxes), the
// rejection justification request, the justification lookup and copy, and the command state
// of both pages.
#include "approval/Cli_cmp07600.h"
#include "approval/Cli_cmp07600_rows.h"

#include "approval/Cli_cmp07604.h"
#include "platform/framework/Action.h"
#include "platform/framework/CheckResultServ.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"
#include "platform/framework/Pesquisa.h"
#include "platform/framework/ServerReply.h"
#include "platform/packet/Variant.h"

#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>

#include <exception>

namespace Cli_cmp07600 {

namespace {

// Only an exact "S" counts as set. Blank and "N" both read as unmarked, so a row that has not been
// marked yet needs no special case.
bool isS(const af::ClientDataSet& ds, QStringView name) {
    return fld(ds, name).AsString() == kS;
}

// Field and column names are compared without regard to case, so a grid column may spell its field
// name either way.
bool sameName(const QString& a, QLatin1StringView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The field name of a grid's current column ("" when none).
QString currentColumn(const af::TDBGrid& grid) {
    const int c = grid.SelectedIndex();
    // The empty name matches none of the mark columns, so a handler that tests the column by name
    // simply does nothing when no column is current.
    return c >= 0 && c < grid.ColumnCount() ? grid.Columns(c).FieldName : QString();
}

// Puts an item (or AF) in edit for a scope: the caller posts it; when the scope is left by
// an exception instead, the edit is cancelled so no half-marked row stays in edit.
auto editRow(af::ClientDataSet& ds) {
    // The result must be kept in a named local. If it were dropped, the guard would end on the
    // same statement and would no longer cover the writes that follow. It holds a reference to the
    // table, so the table must outlive it.
    ds.Edit();
    return af::onFailure([&ds] {
        // After a successful Post the row is no longer in edit, so a later failure in the same
        // scope has nothing to cancel here.
        if (!editing(ds)) return;
        // This runs while another exception is unwinding. A second one escaping from here would
        // end the program, so whatever Cancel throws is swallowed.
        try {
            ds.Cancel();
        } catch (...) {  // an exception is already on its way out
        }
    });
}

// The picture of a hidden picture label (the platform's own when the label holds none).
QPixmap picture(const QLabel* label, bool checked) {
    // A missing label and a label without a picture take the same path: both give a null pixmap,
    // which is then replaced according to the checked state.
    QPixmap p = label ? label->pixmap() : QPixmap();
    return p.isNull() ? (checked ? af::imgChecked() : af::imgUnChecked()) : p;
}

void setPair(QAction* menu, QToolButton* button, bool enabled) {
    menu->setEnabled(enabled);
    // The button takes the state the action reports back, not the argument, so the two cannot
    // differ if the action stays disabled for a reason of its own.
    button->setEnabled(menu->isEnabled());
}

// --- shared steps (the screen's tables are public; the steps need nothing else) -------------

QVariantList itemKeyValues(const af::ClientDataSet& it) {
    // The order must match the names in kItemKey, because addMark pairs names and values by
    // position and Locate compares them in the same order. A field added to one has to be added at
    // the same place in the other.
    return {fld(it, u"CDFILDEST").AsVariant(),  fld(it, u"CDFILLANC").AsVariant(),
            fld(it, u"NRAUTOFORN").AsVariant(), fld(it, u"CDPRODUTO").AsVariant(),
            fld(it, u"CDMARCA").AsVariant(),    fld(it, u"DTPROGITMAF").AsVariant()};
}

// The item has a pending change: a new date or a new quantity.
bool itemHasChange(const af::ClientDataSet& it) {
    // One of the two is enough. An item with a new quantity and no new date can be approved or
    // rejected just like one with both.
    return !Consiste::EmptyString(fld(it, u"DTNOVAENTRAF").Text()) ||
           !Consiste::EmptyString(fld(it, u"QTNOVAPROGAF").Text());
}

bool anyMark(const TfrmAprovaAF& s) {
    // Both tables hold marks of every AF touched so far, not just the current one: the first the
    // approvals, the second the rejections. A list with one rejection and no approval therefore
    // still counts as marked.
    return hasRows(s.cdsAuxItAprovaGeral) || hasRows(s.cdsAuxItAprovaGeral1);
}

// Adds the current item's key (and the rejection text) to a mark table. One row per item: a
// second mark of the same item updates its row, so the one removal of a withdrawal always
// clears the mark.
void addMark(af::ClientDataSet& table, const af::ClientDataSet& it,
             const QString* justification = nullptr) {
    // The mark tables are created at the first mark. Until then they are inactive, which is why
    // their readers test hasRows first.
    if (!table.Active()) table.CreateDataSet();
    const QVariantList key = itemKeyValues(it);
    // Marking the same item twice gives one row: the first call finds no key and appends, the
    // second finds it and edits. With two rows, the single Delete in removeMark would leave one
    // behind and anyMark would stay true.
    if (table.Locate(kItemKey, key, af::loCaseInsensitive))
        table.Edit();
    else
        table.Append();
    // The key list is constant, so it is split once and kept for later calls.
    static const QStringList names = kItemKey.split(QLatin1Char(';'));
    for (int i = 0; i < names.size(); ++i) table.FieldByName(names.at(i)).setAsVariant(key.at(i));
    // A null pointer means the caller has no text, and the column is left as it is. Approvals call
    // it that way; rejectItem passes the text.
    if (justification) table.FieldByName(u"DSJUSTITMAFRPV").setAsString(*justification);
    table.Post();
}

void removeMark(af::ClientDataSet& table, const af::ClientDataSet& it) {
    // An item without a mark is simply not found, so callers can clear the opposite table without
    // checking whether the item was ever in it.
    if (hasRows(table) && table.Locate(kItemKey, itemKeyValues(it), af::loCaseInsensitive))
        table.Delete();
}

// The AF mark "S", posted, when it is not yet.
void setAFMark(af::ClientDataSet& aprova) {
    // An AF already at "S" is not edited again, so marking ten items of one AF posts the AF row
    // once.
    if (!hasRows(aprova) || isS(aprova, u"IDMARCADO")) return;
    const auto row = editRow(aprova);
    fld(aprova, u"IDMARCADO").setAsString(kS);
    aprova.Post();
}

// After a withdrawal: the AF mark back to "N" once no mark of any AF is left.
void afMarkUpkeep(TfrmAprovaAF& s) {
    if (!hasRows(s.cdsAprova)) return;
    const auto row = editRow(s.cdsAprova);
    if (!anyMark(s) && isS(s.cdsAprova, u"IDMARCADO"))
        fld(s.cdsAprova, u"IDMARCADO").setAsString(kN);
    s.cdsAprova.Post();
}

// The row must already be in edit and the caller posts it. Both flags are written together so that
// an item is never approved and rejected at once; the mark tables are the caller's to update.
void approveItem(af::ClientDataSet& it) {
    fld(it, u"IDMARCADO2").setAsString(kS);
    fld(it, u"IDMARCADO3").setAsString(kN);
}

// Rejects the item in edit with the dialog's text (the field keeps the first 100
// characters; the mark table gets the same text).
void rejectItem(TfrmAprovaAF& s, bool clearEntryKind) {
    af::ClientDataSet& it = s.cdsItAprovaGeral;
    fld(it, u"IDMARCADO3").setAsString(kS);
    if (clearEntryKind) fld(it, u"IDTIPOLANITM").Clear();
    fld(it, u"IDMARCADO2").setAsString(kN);
    af::Field& just = fld(it, u"DSJUSTITMAFRPV");
    just.setAsString(s.stJustReprov);
    // The text is read back from the field rather than taken from stJustReprov. With 130
    // characters typed, both the item and the mark table end up with the same 100.
    const QString kept = just.AsString();
    setAFMark(s.cdsAprova);
    // The rejection is recorded before the approval is dropped, so at no moment between the two
    // calls are the tables without a mark for this item.
    addMark(s.cdsAuxItAprovaGeral1, it, &kept);
    removeMark(s.cdsAuxItAprovaGeral, it);
}

// Mode 3: the AF's destination branch must have an e-mail of its own ("F") before any item
// mark changes.
void checkBranchEmail(TfrmAprovaAF& s) {
    QVariant result;
    {
        // The busy state covers the server call alone. It ends with this block, before the reply
        // is examined and a message may be shown.
        af::BusyGuard busy(&s, af::bkServerCall);
        result = s.netAprova.AppServer().call(QStringLiteral("VdGetFilialEnvio"),
                                              {fld(s.cdsAprova, u"CDFILDEST").AsString(),
                                               fld(s.cdsAprova, u"NRAUTOFORN").AsString()});
    }
    const QVariant payload = Consiste::CheckResultServ(result, true, Consiste::rkPacket);
    af::ClientDataSet& envio = s.cdsVdFilialEnvio;
    // The reply replaces the whole content of the table, so addresses fetched for an earlier AF
    // cannot satisfy the checks below.
    envio.setData(af::replyPacket(payload, QStringLiteral("VdGetFilialEnvio")));
    const QString none = s.msgPadrao.Msg(QStringLiteral("Email_N_Cad_Fili"));
    envio.First();
    // Covers both a reply without rows and one whose first row has a blank TIPO.
    if (envio.IsEmpty() || Consiste::EmptyString(fld(envio, u"TIPO").AsString()))
        Consiste::MensErro(none, true);
    // Rows of other kinds do not count, wherever they stand: with kinds "X" and "F" the check
    // passes on the second row, with "X" alone the message is shown.
    if (!envio.Locate(QStringLiteral("TIPO"), QVariant(QStringLiteral("F")), af::loCaseInsensitive))
        Consiste::MensErro(none, true);
}

// The current item's AF has item edits not yet confirmed.
bool afPending(TfrmAprovaAF& s) {
    if (!hasRows(s.cdsAlterou) || !hasRows(s.cdsItAprovaGeral)) return false;
    const af::ClientDataSet& it = s.cdsItAprovaGeral;
    // The search uses the AF's three key fields and no product, so one unconfirmed item makes the
    // whole AF pending, whichever of its items is current.
    return s.cdsAlterou.Locate(
        QStringLiteral("NRAUTOFORN;CDFILDEST;CDFILLANC"),
        {fld(it, u"NRAUTOFORN").AsVariant(), fld(it, u"CDFILDEST").AsVariant(),
         fld(it, u"CDFILLANC").AsVariant()},
        af::loCaseInsensitive);
}

}  // namespace

// --- wiring --------------------------------------------------------------------------------

void TfrmAprovaAF::connectMarks() {
    msgPadrao.Add(QStringLiteral("Email_N_Cad_Fili"),
                  QStringLiteral("Não há e-mail cadastrado para a filial posicionada."));
    msgPadrao.Add(QStringLiteral("PesqJustSoli"), QStringLiteral("Justificativa de Alteração"));
    // msgCopyJust and msgPara are two halves of one question. sbtCopyClick puts the justification
    // between them, so a text ABC is asked about as Copiar a justificativa "ABC" para, followed by
    // the buttons.
    msgPadrao.Add(QStringLiteral("msgCopyJust"), QStringLiteral("Copiar a justificativa \""));
    msgPadrao.Add(QStringLiteral("msgPara"), QStringLiteral("\" para"));
    msgPadrao.Add(QStringLiteral("msgCopyAll"), QStringLiteral("&Todas"));
    msgPadrao.Add(QStringLiteral("msgCopyInf"), QStringLiteral("&Não informadas"));
    msgPadrao.Add(QStringLiteral("Canc_Copy"), QStringLiteral("&Cancelar"));

    dbgPadrao->OnDblClick = [this] { dbgPadraoDblClick(); };
    // The key arrives by reference. A handler that sets it to 0 consumes it, and one that leaves
    // it alone lets the grid go on with it.
    dbgPadrao->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) {
        dbgPadraoKeyDown(key, shift);
    };
    dbgPadrao->OnTitleClick = [this](af::TColumn& column) { dbgPadraoTitleClick(column); };
    dbgPadrao->OnDrawColumnCell = [this](af::GridCell& cell) { dbgPadraoDrawColumnCell(cell); };
    dtsPadrao.OnStateChange = [this](af::DataSource&) { dtsPadraoStateChange(); };

    dbgItemAF->OnDblClick = [this] { dbgItemAFDblClick(); };
    dbgItemAF->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) {
        dbgItemAFKeyDown(key, shift);
    };
    dbgItemAF->OnKeyPress = [this](QChar& key) { dbgItemAFKeyPress(key); };
    dbgItemAF->OnTitleClick = [this](af::TColumn& column) { dbgItemAFTitleClick(column); };
    dbgItemAF->OnDrawColumnCell = [this](af::GridCell& cell) { dbgItemAFDrawColumnCell(cell); };
    dbgItemAF->OnEditButtonClick = [this] { dbgItemAFEditButtonClick(); };
    dtsItAprovaGeral.OnStateChange = [this](af::DataSource&) { dtsItAprovaGeralStateChange(); };
    // The copy rule follows every move in the item table.
    connect(&dtsItAprovaGeral, &af::DataSource::currentChanged, this,
            [this] { af::runAction([this] { Habilita_Copy(); }); });
    connect(&dtsItAprovaGeral, &af::DataSource::layoutChanged, this,
            [this] { af::runAction([this] { Habilita_Copy(); }); });

    af::connectAction(pgcPadrao, &QTabWidget::currentChanged, this, [this] { pgcPadraoChange(); });
    af::connectAction(sbtCopy, &QToolButton::clicked, this, [this] { sbtCopyClick(); });
    af::connectAction(mnuCopy, &QAction::triggered, this, [this] { mnuCopyClick(); });

    cdsItAprovaGeral.BeforeInsert = [this](af::ClientDataSet&) { cdsItAprovaGeralBeforeInsert(); };
    cdsItAprovaGeral.FieldByName(u"DSJUSTITMAF").OnGetText = [this](af::Field& f, QString& text,
                                                                    bool display) {
        cdsItAprovaGeralDSJUSTITMAFGetText(f, text, display);
    };
}

// --- AF grid ---------------------------------------------------------------------------------

void TfrmAprovaAF::dbgPadraoDblClick() {
    // Outside the mark column, with an empty list or in mode 3 the double click does nothing, and
    // the AF is not put in edit.
    if (modo3() || !hasRows(cdsAprova) ||
        !sameName(currentColumn(*dbgPadrao), QLatin1StringView("IDMARCADO")))
        return;
    cdsAprova.Edit();
    af::Field& mark = fld(cdsAprova, u"IDMARCADO");
    mark.setAsString(mark.AsString() == kS ? kN : kS);
    // The new value is read back after the toggle, and the item walk below follows it: from "N"
    // the AF goes to "S" and selected is true.
    const bool selected = mark.AsString() == kS;
    {
        // The marks are written by the program, not typed, so the change rules are switched off
        // for the walk. The guard restores the flag when the block ends, also on an exception.
        af::FlagGuard noRules(boSemValidacao);
        af::ControlsGuard frozen(cdsItAprovaGeral);
        af::ClientDataSet& it = cdsItAprovaGeral;
        if (it.Active()) {
            for (it.First(); !it.Eof(); it.Next()) {
                const auto item = editRow(it);
                if (selected && !isS(it, u"IDMARCADO2")) {
                    approveItem(it);
                    addMark(cdsAuxItAprovaGeral, it);
                    removeMark(cdsAuxItAprovaGeral1, it);
                } else {
                    fld(it, u"IDMARCADO2").setAsString(kN);
                    removeMark(cdsAuxItAprovaGeral, it);
                }
                it.Post();
            }
        }
    }
    dtsPadraoStateChange();
    if (editing(cdsAprova)) cdsAprova.Post();
    if (editing(cdsItAprovaGeral)) cdsItAprovaGeral.Post();
}

void TfrmAprovaAF::dbgPadraoKeyDown(int& key, Qt::KeyboardModifiers shift) {
    const bool ctrl = shift & Qt::ControlModifier;
    // Tested before anything else, because the plain Space test further down does not look at Ctrl
    // and would match as well.
    if (key == Qt::Key_Space && ctrl) {
        // The keyboard select-all. The key ends here: were it also taken as Space on the mark
        // column, the AF the select-all ends on would be toggled back at once.
        key = 0;
        const int c = Consiste::IndiceCol(*dbgPadrao, QStringLiteral("IDMARCADO"));
        if (c >= 0) dbgPadraoTitleClick(dbgPadrao->Columns(c));
        return;
    }
    if (!hasRows(cdsAprova)) return;
    // On any other column Space is left to the grid.
    if (key == Qt::Key_Space &&
        sameName(currentColumn(*dbgPadrao), QLatin1StringView("IDMARCADO"))) {
        key = 0;
        dbgPadraoDblClick();
    } else if (key == Qt::Key_Down || (key == Qt::Key_Tab && !(shift & Qt::ShiftModifier))) {
        dbgPadrao->setEditing(false);
    } else if (key == Qt::Key_Delete && ctrl) {
        key = 0;
    } else if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && (shift & Qt::ShiftModifier))) {
        key = 0;
        cdsAprova.Prior();
    }
}

// boTodos chooses the direction: false marks everything, true clears it. The flag is shared with
// dbgItemAFTitleClick, so after a select-all here the next title click in the item grid takes the
// clearing branch.
void TfrmAprovaAF::dbgPadraoTitleClick(af::TColumn& column) {
    if (modo3() || !hasRows(cdsAprova)) return;
    {
        // Declared first: runs after the grids are released and the cursor is off. The
        // select-all's walk ended by a failure (an AF's items could not be fetched): the item
        // table still holds the AF before it, which must not show under the AF the list moved
        // to, and the commands follow the marks made so far. The toggle stays, so the next
        // select-all goes on.
        const auto failure = af::onFailure([this] {
            // The handler runs during unwinding, where a second exception leaving it would end the
            // program.
            try {
                af::ClientDataSet& it = cdsItAprovaGeral;
                if (hasRows(it) && hasRows(cdsAprova)) {
                    // Number, destination branch and entry branch together identify an AF. A match
                    // on the number alone could take items of another branch for the current AF's.
                    const bool sameAF =
                        fld(it, u"NRAUTOFORN").AsString() ==
                            fld(cdsAprova, u"NRAUTOFORN").AsString() &&
                        fld(it, u"CDFILDEST").AsString() ==
                            fld(cdsAprova, u"CDFILDEST").AsString() &&
                        fld(it, u"CDFILLANC").AsString() == fld(cdsAprova, u"CDFILLANC").AsString();
                    if (!sameAF) it.EmptyDataSet();
                }
                dtsPadraoStateChange();
            } catch (...) {  // the failure is already on its way out
            }
        });
        af::CursorGuard cursor;
        // While an AF is being edited the walk is skipped, since its First would move off the row
        // in edit.
        if (cdsAprova.State() == af::dsBrowse &&
            sameName(column.FieldName, QLatin1StringView("IDMARCADO"))) {
            af::ControlsGuard frozenList(cdsAprova);
            af::ClientDataSet& it = cdsItAprovaGeral;
            // Nothing is painted before the walk ends: the items grid follows once, at the
            // end, instead of after each AF's load and marks.
            af::ControlsGuard frozenItemsGrid(it);
            // Moving onto each AF loads its items (cdsAprovaAfterScroll).
            for (cdsAprova.First(); !cdsAprova.Eof(); cdsAprova.Next()) {
                // Each AF has its own edit guard. If the third of five fails, only its AF row is
                // cancelled; the first two are already posted and keep their marks.
                const auto afRow = editRow(cdsAprova);
                fld(cdsAprova, u"IDMARCADO").setAsString(boTodos ? kN : kS);
                {
                    af::FlagGuard noRules(boSemValidacao);
                    // Nested inside the outer freeze of the same table, so leaving this block
                    // after each AF does not yet repaint the items grid.
                    af::ControlsGuard frozenItems(it);
                    if (it.Active()) {
                        for (it.First(); !it.Eof(); it.Next()) {
                            if (boTodos) {
                                // Items already at "N" are passed over without an edit. A blank
                                // mark is not "N", so it is written once as "N".
                                if (fld(it, u"IDMARCADO2").AsString() == kN) continue;
                                const auto item = editRow(it);
                                fld(it, u"IDMARCADO2").setAsString(kN);
                                it.Post();
                                removeMark(cdsAuxItAprovaGeral, it);
                            } else {
                                // An approved item is already in the mark table, so it needs
                                // neither a post nor a second entry.
                                if (isS(it, u"IDMARCADO2")) continue;
                                const auto item = editRow(it);
                                approveItem(it);
                                it.Post();
                                addMark(cdsAuxItAprovaGeral, it);
                                removeMark(cdsAuxItAprovaGeral1, it);
                            }
                        }
                    }
                }
                // Posted before Next, so the row is out of edit when the move to the next AF loads
                // other items.
                cdsAprova.Post();
            }
        }
    }
    boTodos = !boTodos;
    // Called directly because the mark tables have changed, and the approve and generate commands
    // depend on those and not just on the AF table's state.
    dtsPadraoStateChange();
}

void TfrmAprovaAF::dbgPadraoDrawColumnCell(af::GridCell& cell) {
    if (!cell.painter || !cell.field || !hasRows(cdsAprova) ||
        !sameName(cell.field->FieldName(), QLatin1StringView("IDMARCADO")))
        return;
    // Painting covers rows other than the current one, so the value is taken by the cell's row
    // number. A plain field read would show the current AF's mark on each line.
    const bool checked = cdsAprova.DisplayValue(cell.row, cell.field->Index()).toString() == kS;
    const QPixmap pic = picture(checked ? imgChecked : imgUnChecked, checked);
    // The background goes first: the picture is drawn transparent and would otherwise lie over
    // whatever the cell showed before.
    cell.painter->fillRect(cell.rect, cell.brush);
    af::drawPictureTransparent(
        *cell.painter,
        QRect(cell.rect.left() + 2, cell.rect.top(), pic.width(), cell.rect.height()), pic,
        cell.brush);
}

// --- command state ---------------------------------------------------------------------------

void TfrmAprovaAF::dtsPadraoStateChange() {
    // Each page has its own state routine, and the AF table can change state while the items page
    // is in front. Only the date label is set then, leaving the commands to
    // dtsItAprovaGeralStateChange.
    if (pgcPadrao->currentWidget() != tshPadrao) {
        lblDtAlteracao->show();
        dbtDtAltercao->show();
        return;
    }
    const bool edit = editing(cdsAprova);
    const bool list = hasRows(cdsAprova);
    const bool marked = anyMark(*this);
    setPair(mnuIncluir, sbtIncluir, false);
    setPair(mnuAlterar, sbtAlterar, false);
    setPair(mnuExcluir, sbtExcluir, false);
    setPair(mnuProcurar, sbtProcurar, !edit && list);
    setPair(mnuVerificar, sbtVerificar, !edit && list);
    setPair(mnuConfirmar, sbtConfirmar, false);
    setPair(mnuCancelar, sbtCancelar, false);
    setPair(mnuFiltrar, sbtFiltro, true);
    // Needs a resting list, at least one mark of either kind and the approval right. Marks on an
    // AF other than the current one are enough, because anyMark looks at both tables as a whole.
    setPair(mnuAprovar, sbtAprovar, !edit && list && marked && boAPAF);
    setPair(mnuGerar, sbtGerar, !edit && list && marked && boGEAF);
    updateResendState();
    enablePage(tshPadrao, true);
    // With an empty list there is no AF whose items could be shown, so the items page is closed.
    enablePage(tshProdutos, list);
    Habilita_Copy();
    lblDtAlteracao->hide();
    dbtDtAltercao->hide();
}

void TfrmAprovaAF::dtsItAprovaGeralStateChange() {
    if (pgcPadrao->currentWidget() != tshProdutos) {
        lblDtAlteracao->hide();
        dbtDtAltercao->hide();
        return;
    }
    // Created on the first visit, so that item edits can be recorded in it; an empty table means
    // nothing is pending.
    if (!cdsAlterou.Active()) cdsAlterou.CreateDataSet();
    const bool items = hasRows(cdsItAprovaGeral);
    const int just = Consiste::IndiceCol(*dbgItemAF, QStringLiteral("DSJUSTITMAF"));
    if (just >= 0) {
        af::ColumnButton button =
            items && !modo3() ? af::ColumnButton::Ellipsis : af::ColumnButton::None;
        // This routine runs on every state change of the item table, so the grid is repainted only
        // when the button style really changes.
        if (dbgItemAF->Columns(just).ButtonStyle != button) {
            dbgItemAF->Columns(just).ButtonStyle = button;
            dbgItemAF->viewport()->update();
        }
    }
    const bool edit = editing(cdsItAprovaGeral);
    const bool pending = afPending(*this);
    const bool marked = anyMark(*this);
    const bool integra =
        hasRows(cdsIntegraAF) && !fld(cdsIntegraAF, u"CDFILDEST").AsString().isEmpty();
    // The list page stays locked while an item is in edit or the AF has unconfirmed edits, so the
    // operator cannot move to another AF before confirming or cancelling.
    enablePage(tshPadrao, !edit && !pending);
    setPair(mnuIncluir, sbtIncluir,
            !edit && items && !pending && !marked && hasRows(cdsGrupProd) && integra);
    // Marks and changes exclude each other: once any item is marked, inserting and altering stay
    // off until the marks are withdrawn or processed.
    setPair(mnuAlterar, sbtAlterar, !edit && items && !pending && !marked);
    setPair(mnuExcluir, sbtExcluir, false);
    setPair(mnuProcurar, sbtProcurar, !edit && hasRows(cdsAprova) && !pending);
    setPair(mnuVerificar, sbtVerificar, !edit && items && !pending);
    // Stays on after the item itself is posted: edit is then false, but pending is true until the
    // AF's changes are confirmed or cancelled.
    setPair(mnuConfirmar, sbtConfirmar, items && (pending || edit));
    setPair(mnuCancelar, sbtCancelar, items && (pending || edit));
    setPair(mnuFiltrar, sbtFiltro, !edit && !pending);
    setPair(mnuAprovar, sbtAprovar, !edit && items && marked && boAPAF && !pending);
    setPair(mnuGerar, sbtGerar, !edit && items && marked && boGEAF && !pending);
    setPair(mnuReenviarEmail, sbtReenviarEmail, false);
    Habilita_Copy();
    lblDtAlteracao->show();
    dbtDtAltercao->show();
}

void TfrmAprovaAF::enablePage(QWidget* page, bool on) {
    const int index = pgcPadrao->indexOf(page);
    // An unknown page or one already in the wanted state ends here, which keeps repeated calls
    // from the state routines cheap.
    if (index < 0 || pgcPadrao->isTabEnabled(index) == on) return;
    QWidget* current = pgcPadrao->currentWidget();
    // The tab widget moves off a page it disables; the screen's page control keeps it.
    const QSignalBlocker quiet(pgcPadrao);
    pgcPadrao->setTabEnabled(index, on);
    if (pgcPadrao->currentWidget() != current) pgcPadrao->setCurrentWidget(current);
}

void TfrmAprovaAF::pgcPadraoChange() {
    // Emptied before the state routine runs, because that routine reads the same table through
    // afPending and would otherwise still lock the page for the old edits.
    if (hasRows(cdsAlterou)) cdsAlterou.EmptyDataSet();
    if (pgcPadrao->currentWidget() == tshPadrao)
        dtsPadraoStateChange();
    else
        dtsItAprovaGeralStateChange();
}

void TfrmAprovaAF::Habilita_Copy() {
    // Copying needs a posted source text: the item is at rest, its justification is not empty, the
    // items page is in front and the AF has nothing unconfirmed.
    const bool on = cdsItAprovaGeral.State() == af::dsBrowse && hasRows(cdsItAprovaGeral) &&
                    !fld(cdsItAprovaGeral, u"DSJUSTITMAF").AsString().isEmpty() &&
                    pgcPadrao->currentWidget() == tshProdutos && !afPending(*this);
    sbtCopy->setEnabled(on);
    mnuCopy->setEnabled(sbtCopy->isEnabled());
}

// --- item grid -------------------------------------------------------------------------------

void TfrmAprovaAF::dbgItemAFDblClick() {
    // The text of an earlier rejection is dropped first. Otherwise a dialog closed without a text
    // would leave the old one in place and reject this item with it.
    stJustReprov.clear();
    af::ClientDataSet& it = cdsItAprovaGeral;
    if (!hasRows(it) || editing(it)) return;
    const QString column = currentColumn(*dbgItemAF);
    if (sameName(column, QLatin1StringView("IDMARCADO2")) && boAPAF && itemHasChange(it)) {
        // Runs before the item is put in edit, so an exception from the check leaves the item and
        // the mark tables untouched.
        if (modo3()) checkBranchEmail(*this);
        {
            af::FlagGuard noRules(boSemValidacao);
            const auto item = editRow(it);
            if (!isS(it, u"IDMARCADO2")) {
                approveItem(it);
                // An approval replaces an earlier rejection completely: the text goes from the
                // item here, and the rejection's row goes with removeMark below.
                fld(it, u"DSJUSTITMAFRPV").Clear();
                setAFMark(cdsAprova);
                addMark(cdsAuxItAprovaGeral, it);
                removeMark(cdsAuxItAprovaGeral1, it);
            } else {
                fld(it, u"IDMARCADO2").setAsString(kN);
                removeMark(cdsAuxItAprovaGeral, it);
            }
            it.Post();
        }
        // Placed after the block, so the item is posted and the rules are on again before the AF
        // row is edited.
        afMarkUpkeep(*this);
    } else if (sameName(column, QLatin1StringView("IDMARCADO3")) && boAPAF && itemHasChange(it)) {
        if (modo3()) checkBranchEmail(*this);
        {
            af::FlagGuard noRules(boSemValidacao);
            const auto item = editRow(it);
            if (!isS(it, u"IDMARCADO3")) {
                Cli_cmp07604::CriaJustReprov();
                // With no text the item is not rejected. It is still posted below, which takes it
                // out of edit with its marks unchanged.
                if (!Consiste::EmptyString(stJustReprov)) rejectItem(*this, true);
            } else {
                fld(it, u"IDMARCADO3").setAsString(kN);
                fld(it, u"DSJUSTITMAFRPV").Clear();
                // Withdrawing a rejection puts an entry kind back, since rejectItem cleared this
                // field when the rejection was made by double click.
                fld(it, u"IDTIPOLANITM").setAsString(QStringLiteral("M"));
                removeMark(cdsAuxItAprovaGeral1, it);
            }
            it.Post();
        }
        afMarkUpkeep(*this);
    }
    dtsItAprovaGeralStateChange();
}

void TfrmAprovaAF::dbgItemAFTitleClick(af::TColumn& column) {
    stJustReprov.clear();
    af::ClientDataSet& it = cdsItAprovaGeral;
    if (!hasRows(it)) return;
    {
        af::CursorGuard cursor;
        // With an item in edit no mark is changed, because the walk would leave the row being
        // edited.
        if (it.State() == af::dsBrowse) {
            if (sameName(column.FieldName, QLatin1StringView("IDMARCADO2"))) {
                dbgItemAF->setSelectedIndex(
                    Consiste::IndiceCol(*dbgItemAF, QStringLiteral("IDMARCADO2")));
                af::FlagGuard noRules(boSemValidacao);
                af::ControlsGuard frozen(it);
                for (it.First(); !it.Eof(); it.Next()) {
                    const auto item = editRow(it);
                    if (boTodos) {
                        fld(it, u"IDMARCADO2").setAsString(kN);
                        removeMark(cdsAuxItAprovaGeral, it);
                        // Called for each item, but it has an effect only when the last mark goes.
                        // With three approvals and no other mark, the tables hold 2, 1 and then 0
                        // rows, and the AF turns to "N" on the third.
                        afMarkUpkeep(*this);
                    } else if (itemHasChange(it)) {
                        // Items without a new date or quantity are posted unchanged. The AF gets
                        // its mark from inside this branch, so an AF with no changed item stays
                        // unmarked.
                        approveItem(it);
                        fld(it, u"DSJUSTITMAFRPV").Clear();
                        addMark(cdsAuxItAprovaGeral, it);
                        removeMark(cdsAuxItAprovaGeral1, it);
                        setAFMark(cdsAprova);
                    }
                    it.Post();
                }
            } else if (sameName(column.FieldName, QLatin1StringView("IDMARCADO3")) && boAPAF) {
                dbgItemAF->setSelectedIndex(
                    Consiste::IndiceCol(*dbgItemAF, QStringLiteral("IDMARCADO3")));
                af::FlagGuard noRules(boSemValidacao);
                af::ControlsGuard frozen(it);
                bool obtained = false;
                for (it.First(); !it.Eof(); it.Next()) {
                    const auto item = editRow(it);
                    if (boTodos) {
                        fld(it, u"IDMARCADO3").setAsString(kN);
                        fld(it, u"DSJUSTITMAFRPV").Clear();
                        removeMark(cdsAuxItAprovaGeral1, it);
                        afMarkUpkeep(*this);
                    } else {
                        // Asked until a text is given; that text then serves every later item.
                        if (!obtained) Cli_cmp07604::CriaJustReprov();
                        // Say the dialog is left empty for item 1 and filled for item 2: item 1
                        // stays unrejected, item 2 is rejected, and item 3 takes the same text
                        // without being asked. The dialog opens twice.
                        if (!Consiste::EmptyString(stJustReprov)) {
                            obtained = true;
                            rejectItem(*this, false);
                        }
                    }
                    it.Post();
                }
            }
        }
    }
    boTodos = !boTodos;
    dtsItAprovaGeralStateChange();
}

void TfrmAprovaAF::dbgItemAFKeyDown(int& key, Qt::KeyboardModifiers shift) {
    const QString column = currentColumn(*dbgItemAF);
    const bool ctrl = shift & Qt::ControlModifier;
    // Ctrl+Space marks nothing in bulk here: it is Space (the double click on a mark cell),
    // and the select-all toggle is left as it was.
    if (key == Qt::Key_Space && sameName(column, QLatin1StringView("DTNOVAENTRAF"))) {
        // Space is swallowed in the date column, even when the item table is empty, so it does not
        // reach the cell.
        key = 0;
        return;
    }
    if (!hasRows(cdsItAprovaGeral)) return;
    if (key == Qt::Key_Space && (sameName(column, QLatin1StringView("IDMARCADO2")) ||
                                 sameName(column, QLatin1StringView("IDMARCADO3")))) {
        key = 0;
        // Marking is the right's; say so instead of ignoring the key.
        if (!boAPAF)
            af::Framework::instance().showStatus(
                QStringLiteral("Sem direito de aprovação (APAF)."));
        // Called without the right as well: both mark branches there test boAPAF, so no mark
        // changes and only the command state is refreshed.
        dbgItemAFDblClick();
    } else if (key == Qt::Key_Delete && ctrl) {
        key = 0;
    } else if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && (shift & Qt::ShiftModifier))) {
        key = 0;
        cdsItAprovaGeral.Prior();
    }
}

void TfrmAprovaAF::dbgItemAFKeyPress(QChar& key) {
    const QString column = currentColumn(*dbgItemAF);
    // A copy is kept because key may be cleared just below, while the later tests still need the
    // character that was typed.
    const QChar typed = key;
    const bool date = sameName(column, QLatin1StringView("DTNOVAENTRAF"));
    const bool qty = sameName(column, QLatin1StringView("QTNOVAPROGAF"));
    if (date) {
        static const QString passes = QStringLiteral("\b\t\r-%&'(");
        // In the date column digits and the listed characters pass; a letter is replaced by a null
        // character and does not reach the cell.
        if (!(typed >= u'0' && typed <= u'9') && !passes.contains(typed)) key = QChar();
    }
    // Typing in one of the three editable columns opens the item for editing at once, with no
    // separate command. Tab is left out because it only moves between cells.
    if (typed != u'\t' && (date || qty || sameName(column, QLatin1StringView("DSJUSTITMAF")))) {
        if (hasRows(cdsItAprovaGeral) && cdsItAprovaGeral.State() == af::dsBrowse)
            cdsItAprovaGeral.Edit();
        dbgItemAF->setEditing(true);
    }
    // Signs and exponent letters are valid in numbers but not wanted in a quantity. Typing 1e5
    // loses the e and leaves 15.
    if (qty && (typed == u'-' || typed == u'+' || typed == u'e' || typed == u'E')) key = QChar();
}

void TfrmAprovaAF::dbgItemAFDrawColumnCell(af::GridCell& cell) {
    if (!cell.painter || !cell.field || !hasRows(cdsItAprovaGeral)) return;
    const QString& name = cell.field->FieldName();
    if (!sameName(name, QLatin1StringView("IDMARCADO2")) &&
        !sameName(name, QLatin1StringView("IDMARCADO3")))
        return;
    const bool checked =
        cdsItAprovaGeral.DisplayValue(cell.row, cell.field->Index()).toString() == kS;
    const QPixmap pic = picture(checked ? imgChecked : imgUnChecked, checked);
    cell.painter->fillRect(cell.rect, cell.brush);
    // Centres the picture, unlike the AF grid, which keeps it 2 pixels from the left. In a cell 41
    // wide starting at 100, a picture 16 wide gets 20.5 - 8 = 12.5, cut to 12, so it starts at
    // 112.
    const int left = cell.rect.left() + int(cell.rect.width() / 2.0 - pic.width() / 2.0);
    af::drawPictureTransparent(*cell.painter,
                               QRect(left, cell.rect.top(), pic.width(), cell.rect.height()), pic,
                               cell.brush);
}

void TfrmAprovaAF::cdsItAprovaGeralDSJUSTITMAFGetText(af::Field& sender, QString& text,
                                                      bool displayText) {
    Q_UNUSED(displayText);
    const af::ClientDataSet& it = cdsItAprovaGeral;
    const af::Field& date = fld(it, u"DTNOVAENTRAF");
    // A date field can hold a zero date instead of null; both count as no new date.
    const bool noDate = date.IsNull() || af::isDateTimeZero(date.AsDateTime());
    // Hides the justification of an item without a new quantity or date. Only the shown text is
    // blank: the stored value stays, and code that reads AsString, such as Habilita_Copy, still
    // sees it.
    if (hasRows(it) && fld(it, u"QTNOVAPROGAF").Text().isEmpty() && noDate)
        text.clear();
    else
        text = sender.AsString();
}

void TfrmAprovaAF::dbgItemAFEditButtonClick() {
    if (!sameName(currentColumn(*dbgItemAF), QLatin1StringView("DSJUSTITMAF")) || modo3()) return;
    // The pick writes the justification without the rules: the AF's scope is asked first.
    Vd_PermiteAlteracao();
    // Closed first so that Open runs the query again and the list shows the current justifications
    // rather than those of the last lookup.
    qryPesqJustSoli.Close();
    qryPesqJustSoli.Open();
    cdsPesqJustSoli.setData(qryPesqJustSoli.toPacket());
    if (!Pesquisa::Pesquisar(dtsPesqJustSoli, msgPadrao.Msg(QStringLiteral("PesqJustSoli"))))
        return;
    // Set only after the pick. The permission check above and the lookup itself run with the rules
    // as they were.
    af::FlagGuard noRules(boSemValidacao);
    cdsItAprovaGeral.Edit();
    fld(cdsItAprovaGeral, u"DSJUSTITMAF")
        .setAsString(fld(cdsPesqJustSoli, u"DSJUSTSOL").AsString());
    // The item stays in edit: the operator's next step posts it through the change rules.
}

void TfrmAprovaAF::sbtCopyClick() {
    af::FlagGuard noRules(boSemValidacao);
    // Declared before the first return, so the composed question is removed on every way out,
    // including a cancel or an exception. The next copy then adds it afresh with its own text.
    const auto question = af::onExit([this] { msgPadrao.Delete(QStringLiteral("msgCopy")); });
    af::ClientDataSet& it = cdsItAprovaGeral;
    if (!hasRows(it)) return;
    Vd_PermiteAlteracao();
    // Taken as a copy before the walk, since the field's value changes with each row the loop
    // moves to.
    const QString text = fld(it, u"DSJUSTITMAF").AsString();
    msgPadrao.Add(QStringLiteral("msgCopy"), msgPadrao.Msg(QStringLiteral("msgCopyJust")) + text +
                                                 msgPadrao.Msg(QStringLiteral("msgPara")));
    const int answer = msgPadrao.ShowMsgAlert(
        QStringLiteral("msgCopy"), af::MsgKind::Confirmation,
        {msgPadrao.Msg(QStringLiteral("msgCopyAll")), msgPadrao.Msg(QStringLiteral("msgCopyInf")),
         msgPadrao.Msg(QStringLiteral("Canc_Copy"))});
    repaint();
    if (answer != af::mrButton1 && answer != af::mrButton2) return;
    const af::Bookmark back = it.GetBookmark();
    {
        af::ControlsGuard frozen(it);
        // The field object belongs to the table, not to a row, so one reference serves the whole
        // loop and reads or writes whichever item is current.
        af::Field& just = fld(it, u"DSJUSTITMAF");
        for (it.First(); !it.Eof(); it.Next()) {
            if (!itemHasChange(it)) continue;
            // With changed items holding "A", blank and "B", and "A" as the source, the second
            // button fills only the blank one, while the first button sets all three to "A".
            if (answer == af::mrButton2 && !Consiste::EmptyString(just.AsString())) continue;
            const auto item = editRow(it);
            just.setAsString(text);
            it.Post();
        }
        // Done while the grid is still frozen, so it reappears on the item the copy started from
        // and the walk is not seen.
        if (it.BookmarkValid(back)) it.GotoBookmark(back);
    }
    dtsItAprovaGeralStateChange();
}

void TfrmAprovaAF::mnuCopyClick() {
    sbtCopyClick();
}

void TfrmAprovaAF::cdsItAprovaGeralBeforeInsert() {
    // Stops each insert before a row is made, so keys or moves in the grid cannot add a blank item
    // to the AF.
    af::Abort();
}

}  // namespace Cli_cmp07600
