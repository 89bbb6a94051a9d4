// The approval screen's whole-AF check: the item rules that follow the AF's audit flag, the
// justification copy of a one-date supplier, and the server's verification of the AF with
// the unsaved item changes, whose situation texts go into the AF, its items and both lists.
#include "approval/Cli_cmp07600.h"

#include "contract/ApprovePackets.h"

#include "platform/framework/Action.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"
#include "platform/framework/HostUnits.h"
#include "platform/framework/ServerReply.h"
#include "platform/packet/Variant.h"

#include <QListWidget>

#include <exception>

namespace Cli_cmp07600 {

namespace {

// Moves the item grid to a field's column (a refused item stays current, on that column).
void focusColumn(TfrmAprovaAF& s, const QString& field) {
    const int column = Consiste::IndiceCol(*s.dbgItemAF, field);
    if (column >= 0) s.dbgItemAF->setSelectedIndex(column);
}

}  // namespace

void TfrmAprovaAF::Valida_Itens(bool reposiciona) {
    af::ClientDataSet& it = cdsItAprovaGeral;
    if (!it.Active()) return;
    // On every way out of the check: the item commands follow the item table again.
    const auto comandos =
        af::onExit([this] { af::runAction([this] { dtsItAprovaGeralStateChange(); }); });
    const af::Bookmark entrada = it.GetBookmark();
    const QString cdFilDest = fieldText(cdsAprova, QStringLiteral("CDFILDEST"));
    const QString cdFilLanc = fieldText(cdsAprova, QStringLiteral("CDFILLANC"));
    const QString nrAutoForn = fieldText(cdsAprova, QStringLiteral("NRAUTOFORN"));
    const bool auditada = fieldText(cdsAprova, QStringLiteral("IDAUDALTAF")) == QLatin1String("S");
    const bool umaData = fieldText(cdsAprova, QStringLiteral("IDGERAFDTENT")) == QLatin1String("S");

    bool boIncons = false;
    QString listaMantida;

    // A field refused on an item is focused after the order and the display are back.
    QString focoRecusa;
    const auto foco = af::onExit([this, &focoRecusa] {
        if (!focoRecusa.isEmpty()) focusColumn(*this, focoRecusa);
    });

    {
        af::ControlsGuard controls(it);
        af::IndexGuard ordem(it, QStringLiteral("ALTERACAO"));
        const af::Field& dtNova = it.FieldByName(u"DTNOVAENTRAF");
        const af::Field& qtNova = it.FieldByName(u"QTNOVAPROGAF");
        af::Field& just = it.FieldByName(u"DSJUSTITMAF");
        af::Field& tipo = it.FieldByName(u"IDTIPOLANITM");

        // 1. The item rules, in the order "CDARVPROD;DTPROGITMAF"; the edits skip the change
        // rules of a post.
        QString justSalva;
        for (it.First(); !it.Eof(); it.Next()) {
            const bool pendente =
                !Consiste::EmptyString(dtNova.Text()) || !Consiste::EmptyString(qtNova.Text());
            if (auditada) {
                if (pendente) {
                    Vd_ConfFornecedor();
                    if (modo3() && !Consiste::EmptyString(dtNova.Text()) &&
                        !Consiste::EmptyString(qtNova.Text()) &&
                        it.FieldByName(u"QTORIG").AsFloat() > 0) {
                        focoRecusa = QStringLiteral("DTNOVAENTRAF");
                        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("N_Data_Qtde")), true);
                    }
                    if (Consiste::EmptyString(just.Text())) {
                        focoRecusa = QStringLiteral("DSJUSTITMAF");
                        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("Justif_Inf")), true);
                    }
                    if (justSalva.isEmpty()) justSalva = just.Text();
                    af::FlagGuard semValidacao(boSemValidacao);
                    it.Edit();
                    tipo.setAsString(QStringLiteral("M"));
                    it.Post();
                } else if (umaData && Consiste::EmptyString(just.Text())) {
                    af::FlagGuard semValidacao(boSemValidacao);
                    it.Edit();
                    just.setAsString(justSalva);
                    it.Post();
                }
            } else if (pendente) {
                // Without audit only the kind of a changed item is written; an item without
                // a change is left out of the change log.
                af::FlagGuard semValidacao(boSemValidacao);
                it.Edit();
                tipo.setAsString(QStringLiteral("M"));
                it.Post();
            }
        }

        // 2. The server checks the AF with the unsaved changes applied (only the fields it
        // reads are sent: once per approved item of a run, the whole rows would dominate).
        if (it.ChangeCount() > 0) {
            // Both situation lists emptied when the verification fails.
            const auto listas = af::onFailure([this] {
                lsbInconsAF->clear();
                lsbInconsItAF->clear();
            });
            {
                af::BusyGuard busy(this, af::bkServerCall,
                                   msgPadrao.Msg(QStringLiteral("Verif_Incon")));
                const QVariant r = netAprova.AppServer().call(
                    QStringLiteral("VerificaIncons"),
                    {cdFilDest, cdFilLanc, nrAutoForn,
                     fieldText(cdsAprova, QStringLiteral("CDOPERADOR")), Orvalis::FiliProc(),
                     QStringLiteral("N"), af::contract::checkDelta(it.Delta()),
                     af::ByRef(stEntrega), false});
                const QVariant payload = Consiste::CheckResultServ(r, true, Consiste::rkPacket);
                cdsItemIncons.setData(af::replyPacket(payload, QStringLiteral("VerificaIncons")));
            }
            lsbInconsAF->clear();
            lsbInconsItAF->clear();

            it.First();
            cdsItemIncons.First();
            const QString inconsAF = fieldText(cdsItemIncons, QStringLiteral("DSINCONSAF"));
            if (!Consiste::EmptyString(inconsAF)) {
                cdsAprova.Edit();
                cdsAprova.FieldByName(u"DSINCONSAF").setAsString(inconsAF);
                cdsAprova.Post();
                setListText(*lsbInconsAF, inconsAF);
                boIncons = true;
            }

            // Each product's lines once, from its first item in this order.
            QString linhasItens;
            QString ultimoProduto = QStringLiteral("_");
            // The code as the grid shows it, through the product mask.
            const af::EditMaskSpec produtoMask =
                af::parseEditMask(Orvalis::DBPict(Orvalis::pkProduto));
            af::Field& inconsItem = it.FieldByName(u"DSINCONSITAF");
            for (it.First(); !it.Eof(); it.Next()) {
                const QVariantList chave{it.FieldByName(u"CDFILDEST").AsString(),
                                         it.FieldByName(u"CDFILLANC").AsString(),
                                         it.FieldByName(u"NRAUTOFORN").AsString(),
                                         it.FieldByName(u"CDPRODUTO").AsString(),
                                         it.FieldByName(u"DTPROGENTAF").Text()};
                if (cdsItemIncons.Locate(
                        QStringLiteral("CDFILDEST;CDFILLANC;NRAUTOFORN;CDPRODUTO;DTPROGENTAF"),
                        chave, af::loCaseInsensitive)) {
                    const QString texto = cdsItemIncons.FieldByName(u"DSINCONSITAF").AsString();
                    if (!Consiste::EmptyString(texto)) {
                        af::FlagGuard semValidacao(boSemValidacao);
                        it.Edit();
                        inconsItem.setAsString(texto);
                        it.Post();
                        boIncons = true;
                    }
                }
                const QString produto = it.FieldByName(u"CDARVPROD").AsString();
                if (!Consiste::EmptyString(inconsItem.AsString()) && produto != ultimoProduto) {
                    linhasItens += itemSituationLines(produtoMask.format(produto),
                                                      it.FieldByName(u"NMPRODUTO").AsString(),
                                                      inconsItem.AsString());
                    ultimoProduto = produto;
                }
            }
            setListText(*lsbInconsItAF, linhasItens);

            // Both lists: the AF's lines first, then the items'.
            const QString ambas = listText(*lsbInconsAF) + listText(*lsbInconsItAF);
            setListText(*lsbInconsAF, ambas);
            setListText(*lsbInconsItAF, ambas);
            if (reposiciona) listaMantida = listText(*lsbInconsItAF);
            it.First();
        }
    }

    if (boIncons) {
        if (reposiciona) {
            // The AF in error becomes current in the whole list (its items and lists load
            // again), and its item lines are shown again.
            cdsAprova.setFiltered(false);
            cdsAprova.First();
            cdsAprova.Locate(QStringLiteral("CDFILDEST;CDFILLANC;NRAUTOFORN"),
                             {cdFilDest, cdFilLanc, nrAutoForn}, af::loCaseInsensitive);
            setListText(*lsbInconsItAF, listaMantida);
        }
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("Exist_Incons")), true);
    }
    if (it.BookmarkValid(entrada)) it.GotoBookmark(entrada);
}

}  // namespace Cli_cmp07600
