// The inclusion screen's row rules: delivery date, product (with the best price, the
// duplicate check and the not-purchasable check), brand (with the AF's existing items and the
// purchasing particularities), quantity, price and justification; when each runs, their
// order, their texts and the column the focus goes to after a refusal.
#include "approval/Cli_cmp07600.h"
#include "inclusion/Cli_cmp07605.h"

#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"
#include "platform/framework/HostUnits.h"
#include "platform/framework/Pesquisa.h"
#include "platform/packet/ScopeGuard.h"
#include "platform/packet/Variant.h"

#include <optional>

namespace Cli_cmp07605 {

namespace {

// These three names both identify the column just left and serve as the focus target after a
// refusal, so they must match the field names of the table and the grid.
const QString kEntrega = QStringLiteral("DTPROGENTAF");
const QString kProduto = QStringLiteral("CDARVPROD");
const QString kMarca = QStringLiteral("CDMARCA");

// Active is tested first, so IsEmpty is asked only of an open table. The rules use this before
// reading tables that may be closed or empty.
bool hasRow(const af::ClientDataSet& ds) {
    return ds.Active() && !ds.IsEmpty();
}

// Takes one part of a server answer made of several packets. A payload that cannot be read as a
// list becomes an empty list, so even index 0 throws here instead of reading past the end. Only
// the upper bound is checked.
QVariant element(const QVariant& payload, int index) {
    const QVariantList list = payload.toList();
    if (index >= list.size())
        throw af::DataSetError(
            QStringLiteral("Resposta do servidor sem o elemento %1.").arg(index));
    return list.at(index);
}

// The label key of a particularity kind.
QString particularKey(QChar kind) {
    static const char* const keys[] = {"O_MARCA",      "P_MARCA",      "R_MARCA",
                                       "O_FORNECEDOR", "P_FORNECEDOR", "R_FORNECEDOR",
                                       "O_M_F",        "P_M_F",        "R_M_F"};
    // digitValue gives -1 for a character that is not a digit, so letters and '0' end in an empty
    // key. For example '5' gives n = 5 and keys[4], which is P_FORNECEDOR.
    const int n = kind.digitValue();
    return n >= 1 && n <= 9 ? QString::fromLatin1(keys[n - 1]) : QString();
}

}  // namespace

// --- when the rules run ----------------------------------------------------------------------

void TfrmAprCmpSoli::dbgPadraoColExit() {
    // A refusal moves the focus itself, and without the movingColumn test that move would run the
    // rule of the column being left. Rows in edit state are not checked here, only when they are
    // posted.
    if (movingColumn || cdsAprCmpSoli.State() != af::dsInsert) return;
    const af::Field* left = dbgPadrao->SelectedField();
    if (!left) return;
    // The date may not be left empty, while product and brand may, so the operator can move around
    // an unfinished row. Posting then asks for all of them.
    if (left->FieldName() == kEntrega)
        Vd_DataEntr(true);
    else if (left->FieldName() == kProduto)
        Vd_Produto(false);
    else if (left->FieldName() == kMarca)
        Vd_CdMarca(false);
}

// The order matters: the brand rule sends the CDPRODUTO that the product rule fills in, and the
// price rule reads the best price loaded there. A refusal aborts the sequence, so the operator
// sees one refusal at a time and the row is not stored.
void TfrmAprCmpSoli::cdsAprCmpSoliBeforePost() {
    Vd_DataEntr(true);
    Vd_Produto(true);
    Vd_CdMarca(true);
    Vd_Qtde();
    Vd_Preco();
    Vd_JustAlt();
}

// The table has left insert and edit state by now, so Vd_Produto takes its duplicate branch
// instead of filling the row again. The copy must be refreshed first, so that it includes the row
// just posted, and rewound, because the search there starts at the copy's current record.
void TfrmAprCmpSoli::cdsAprCmpSoliAfterPost() {
    cdsAprCmpSoliAux.setData(cdsAprCmpSoli.Data());
    cdsAprCmpSoliAux.First();
    Vd_Produto(false);
}

// --- the rules -------------------------------------------------------------------------------

void TfrmAprCmpSoli::Vd_DataEntr(bool required) {
    // A refusal or a failed call leaves the focus on the rule's column.
    const auto focus = af::onFailure([this] { focusColumn(kEntrega); });
    Cli_cmp07600::TfrmAprovaAF& a = aprova();
    const af::Field& entrega = cdsAprCmpSoli.FieldByName(kEntrega);
    if (Consiste::EmptyString(entrega.Text())) {
        if (required) Consiste::MensErro(a.msgPadrao.Msg(QStringLiteral("Dt_Nova")), true);
        return;
    }
    const QDateTime date = entrega.AsDateTime();
    // The delivery date may equal the AF's date but not precede it. Both are compared with their
    // time of day. Without an AF row or with a null date the check is skipped.
    const af::Field* dtAf = hasRow(a.cdsAprova) ? a.cdsAprova.FindField(u"DTAUTOFORN") : nullptr;
    if (dtAf && !dtAf->IsNull() && dtAf->AsDateTime() > date)
        Consiste::MensErro(a.msgPadrao.Msg(QStringLiteral("Dt_Prod_Inv")), true);
    // Midnight is used so that today's date is still accepted: at 15:00 a date typed as today
    // 00:00 would be earlier than the current time and would be refused.
    const QDateTime today(af::Framework::instance().now().date(), QTime(0, 0));
    if (today > date) Consiste::MensErro(a.msgPadrao.Msg(QStringLiteral("DtMinAtu")), true);
    if (af::fieldText(a.cdsAprova, QStringLiteral("IDGERAFDTENT")) == QLatin1String("S")) {
        // With this flag set, the new item must carry exactly the date of the current item in
        // cdsItAprovaGeral. If there is no such date, the zero date stands in for it, and any
        // other date is refused.
        const af::Field* orig =
            hasRow(a.cdsItAprovaGeral) ? a.cdsItAprovaGeral.FindField(u"DTPROGITMAF") : nullptr;
        const QDateTime original =
            orig && !orig->IsNull() ? orig->AsDateTime() : af::dateTimeZero();
        if (date != original)
            Consiste::MensErro(af::formatMsg(msgPadrao.Msg(QStringLiteral("It_Alter")),
                                             {original.toString(QStringLiteral("dd/MM/yyyy"))}),
                               true);
    }

    // Periodicity: asked once per date for the screen's life.
    if (vaCachePeriInc.isEmpty()) vaCachePeriInc = {QVariantList{}, QVariantList{}};
    // The two lists are parallel: position n of answers belongs to position n of dates. With dates
    // {10/03, 17/03} and answers {10/03, 18/03}, typing 17/03 finds column 1 and is refused
    // without another server call.
    QVariantList dates = vaCachePeriInc[0].toList();
    QVariantList answers = vaCachePeriInc[1].toList();
    int column = dates.indexOf(QVariant(date));
    if (column < 0) {
        QVariant answer;
        {
            af::BusyGuard busy(this, af::bkServerCall);
            const QVariant r = a.netAprova.AppServer().call(
                QStringLiteral("Carrega_PeriForn"),
                {af::fieldText(a.cdsAprova, QStringLiteral("CDFILDEST")),
                 af::fieldText(a.cdsAprova, QStringLiteral("CDFORNECED")), date});
            answer = Consiste::CheckResultServ(r, true, Consiste::rkPacket);
        }
        // The answer is brought to a date-time so that it can be compared with the typed date as
        // the same type. An answer that cannot be converted is kept as it came.
        const std::optional<QVariant> asDate = af::coerceValue(af::FieldType::DateTime, answer);
        dates.append(date);
        answers.append(asDate ? *asDate : answer);
        // Stored only after the call succeeded, so a failed call caches nothing for this date and
        // the next check asks again. Refused dates are cached too.
        vaCachePeriInc = {dates, answers};
        column = int(dates.size()) - 1;
    }
    // The server accepts a date by answering with that same date; a different answer means
    // refusal.
    if (answers.at(column) != QVariant(date))
        Consiste::MensErro(a.msgPadrao.Msg(QStringLiteral("Forn_N_Peri")), true);
}

void TfrmAprCmpSoli::Vd_Produto(bool required) {
    // A refusal or a failed call leaves the focus on the rule's column.
    const auto focus = af::onFailure([this] { focusColumn(kProduto); });
    Cli_cmp07600::TfrmAprovaAF& a = aprova();
    af::ClientDataSet& t = cdsAprCmpSoli;
    if (Consiste::EmptyString(t.FieldByName(kProduto).Text())) {
        if (required) Consiste::MensErro(a.msgPadrao.Msg(QStringLiteral("CDPRODUTO_Vazio")), true);
        return;
    }
    // While the row is being typed or posted, this branch looks the product up and fills the row.
    // The other branch runs from AfterPost and only searches for duplicates.
    if (t.State() == af::dsEdit || t.State() == af::dsInsert) {
        // CDPRODUTO comes from the third element of the answer. If the answer is shorter, value(2)
        // yields an empty text, which the check below refuses as an unknown product.
        const QString produto =
            Lib00210::Dados_Produto(t.FieldByName(kProduto).AsString()).value(2).toString();
        t.FieldByName(u"CDPRODUTO").setAsString(produto);
        if (Consiste::EmptyString(produto))
            Consiste::MensErro(a.msgPadrao.Msg(QStringLiteral("CDPRODUTO_N_EXISTE")), true);
        // Its answer is not used; without the abort flag, since the lookup's table holds only
        // what the last lookup found.
        QString code = produto;
        Tabvalid::ValidEx(dtsPesqProduto, Tabvalid::ckProduto, code, 1 << Tabvalid::voCodigoInterno,
                          QString(), false);
        loadProduct(true);
        if (cdsVd_PesqProduto.IsEmpty()) {
            // Name and unit are cleared so that the refused row does not go on showing those of a
            // previously accepted product.
            t.FieldByName(u"NMPRODUTO").Clear();
            t.FieldByName(u"SGUNIDADE").Clear();
            Consiste::MensErro(a.msgPadrao.Msg(QStringLiteral("CDPRODUTO_N_EXISTE")), true);
        }
        for (const char* f : {"CDPRODUTO", "CDARVPROD", "NMPRODUTO", "SGUNIDADE"})
            t.FieldByName(QString::fromLatin1(f))
                .setAsString(cdsVd_PesqProduto.FieldByName(QString::fromLatin1(f)).AsString());
        // The best quote fills price and brand only if the product group's flag allows it or in
        // mode 3; otherwise both stay as they are. This runs when the column is left and again
        // before the post, replacing what the row holds each time.
        if (hasRow(cdsMelhorPreco) &&
            (af::fieldText(a.cdsGrupProd, QStringLiteral("IDCARPRECLAF")) == QLatin1String("S") ||
             modo3())) {
            t.FieldByName(u"VRPREUNIAF")
                .setAsFloat(cdsMelhorPreco.FieldByName(u"VRPRECUNIITM").AsFloat());
            t.FieldByName(kMarca).setAsString(cdsMelhorPreco.FieldByName(u"CDMARCA").AsString());
            t.FieldByName(u"NMMARCA")
                .setAsString(cdsMelhorPreco.FieldByName(u"NMMARCA").AsString());
        }
    } else if (cdsAprCmpSoliAux.Active() && cdsAprCmpSoliAux.RecordCount() > 1) {
        static const char* const keyFields[] = {"CDFILDEST",   "CDFILLANC",  "CDMARCA",
                                                "DTPROGENTAF", "NRAUTOFORN", "CDPRODUTO"};
        auto key = [](const af::ClientDataSet& ds) {
            QString k;
            for (const char* f : keyFields) k += ds.FieldByName(QString::fromLatin1(f)).AsString();
            return k;
        };
        // The copy contains the posted row itself, so one match is normal and only a second one
        // means a duplicate. The same product and brand with another delivery date has a different
        // key and passes.
        const QString mine = key(t);
        int count = 0;
        for (; !cdsAprCmpSoliAux.Eof(); cdsAprCmpSoliAux.Next())
            if (key(cdsAprCmpSoliAux) == mine) ++count;
        if (count > 1) Consiste::MensErro(a.msgPadrao.Msg(QStringLiteral("Item_Cad")), true);
    }
    // Reached from both branches, so the product is checked while it is typed and around the post.
    // The query is closed first so that it runs again with this row's values; no row or a CONTA of
    // 0 lets the product pass.
    qryVer_ProdNCmp.Close();
    qryVer_ProdNCmp.ParamByName(QStringLiteral("P_CDFILDEST"))
        .setValue(t.FieldByName(u"CDFILDEST").AsString());
    qryVer_ProdNCmp.ParamByName(QStringLiteral("P_CDPRODUTO"))
        .setValue(t.FieldByName(kProduto).AsString());
    qryVer_ProdNCmp.Open();
    if (!qryVer_ProdNCmp.IsEmpty() &&
        qryVer_ProdNCmp.FieldByName(QStringLiteral("CONTA")).Value().toInt() > 0)
        Consiste::MensErro(a.msgPadrao.Msg(QStringLiteral("PROD_N_COMP_FILDEST")), true);
}

void TfrmAprCmpSoli::Vd_CdMarca(bool required) {
    // A refusal or a failed call leaves the focus on the rule's column.
    const auto focus = af::onFailure([this] { focusColumn(kMarca); });
    Cli_cmp07600::TfrmAprovaAF& a = aprova();
    af::ClientDataSet& t = cdsAprCmpSoli;
    af::Field& marca = t.FieldByName(kMarca);
    if (Consiste::EmptyString(marca.Text())) {
        if (required) Consiste::MensErro(a.msgPadrao.Msg(QStringLiteral("CDMARCA_Vazia")), true);
        return;
    }
    // The typed code is adjusted before the register is searched, and the register's own spelling
    // then replaces it. The lookups and the server call below work with that spelling.
    marca.setAsString(Consiste::Ajusta(marca.AsString(), 5));
    qryMarca.Close();
    qryMarca.ParamByName(QStringLiteral("P_CDMARCA")).setValue(marca.AsString());
    qryMarca.Open();
    if (qryMarca.IsEmpty()) {
        t.FieldByName(u"NMMARCA").Clear();
        Consiste::MensErro(a.msgPadrao.Msg(QStringLiteral("marca_ncad")), true);
    }
    marca.setAsString(qryMarca.FieldByName(QStringLiteral("CDMARCA")).AsString());
    t.FieldByName(u"NMMARCA")
        .setAsString(qryMarca.FieldByName(QStringLiteral("NMMARCA")).AsString());
    // The AF key is taken from the screen's state, not from the operator. These three fields are
    // also part of the key compared by the duplicate check after the post.
    t.FieldByName(u"CDFILDEST").setAsString(stFilDest);
    t.FieldByName(u"CDFILLANC").setAsString(stFilLanc);
    t.FieldByName(u"NRAUTOFORN").setAsString(stNrAutoForn);
    {
        af::BusyGuard busy(this, af::bkListData);
        cdsPesqMarca.setData(af::packetOf(Consiste::CheckResultServ(
            a.netAprova.AppServer().call(QStringLiteral("GetPesqMarca"),
                                         {t.FieldByName(kProduto).AsString()}),
            true, Consiste::rkPacket)));
    }
    // Being in the brand register is not enough: the brand must also be among those the server
    // lists for this product.
    if (!cdsPesqMarca.Locate(QStringLiteral("CDMARCA"), marca.AsString(), af::loCaseInsensitive)) {
        t.FieldByName(u"NMMARCA").Clear();
        Consiste::MensErro(a.msgPadrao.Msg(QStringLiteral("CDMARCA_N_EXISTE")), true);
    }
    {
        // The AF key goes by reference; what the server writes back is not read.
        QString dest = stFilDest, lanc = stFilLanc, nr = stNrAutoForn;
        const af::Field& entrega = t.FieldByName(kEntrega);
        af::BusyGuard busy(this, af::bkServerCall);
        const QVariant payload = Consiste::CheckResultServ(
            a.netAprova.AppServer().call(
                QStringLiteral("GetVdItemAutf"),
                {af::ByRef(dest), af::ByRef(lanc), af::ByRef(nr),
                 t.FieldByName(u"CDPRODUTO").AsString(), marca.AsString(),
                 entrega.IsNull() ? af::dateTimeZero() : entrega.AsDateTime(),
                 af::fieldText(a.cdsAprova, QStringLiteral("CDFORNECED"))}),
            true, Consiste::rkPacket);
        // The answer holds two packets: existing AF items with this product, brand and date, then
        // the particularities. Both are loaded before either is judged.
        cdsVd_PesqProduto1.setData(af::packetOf(element(payload, 0)));
        cdsRelParticularidades.setData(af::packetOf(element(payload, 1)));
    }
    // This finds items the server already has for the AF; duplicates among the rows typed here are
    // found by Vd_Produto after the post.
    if (hasRow(cdsVd_PesqProduto1)) {
        t.FieldByName(u"NMMARCA").Clear();
        Consiste::MensErro(a.msgPadrao.Msg(QStringLiteral("Item_Cad")), true);
    }
    const QString particular = af::fieldText(cdsRelParticularidades, QStringLiteral("PARTICULAR"));
    if (!Consiste::EmptyString(particular)) {
        // Only the first character selects the label. An unknown kind leaves the label empty, but
        // the message still appears with its description.
        const QString key = particularKey(particular.at(0));
        const QString label = key.isEmpty() ? QString() : msgPadrao.Msg(key);
        const QString text = af::formatMsg(
            msgPadrao.Msg(QStringLiteral("Erro_Part")),
            {label, af::fieldText(cdsRelParticularidades, QStringLiteral("DSPATICULA"))});
        // Only mode 3 refuses; the other modes show it and accept the brand.
        Consiste::MensErro(text, modo3());
    }
}

void TfrmAprCmpSoli::Vd_Qtde() {
    const af::Field& qt = cdsAprCmpSoli.FieldByName(u"QTPROGENTAF");
    if (Consiste::EmptyString(qt.Text()) || qt.AsFloat() == 0) {
        // The focus moves before the message because the refusal aborts the rule and nothing after
        // it would run.
        focusColumn(QStringLiteral("QTPROGENTAF"));
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("Qtde_Dev")), true);
    }
}

void TfrmAprCmpSoli::Vd_Preco() {
    Cli_cmp07600::TfrmAprovaAF& a = aprova();
    if (!modo3()) {
        // An empty brand in the best-price table counts as having no quote. If the group blocks
        // unquoted suppliers the row is refused; if it only carries quoted prices the operator
        // gets a warning and the row goes on; otherwise nothing is shown. Mode 3 skips all of
        // this.
        const bool semCotacao = af::fieldText(cdsMelhorPreco, kMarca).isEmpty();
        const bool bloqueia =
            af::fieldText(a.cdsGrupProd, QStringLiteral("IDBLOQFORNCOTAF")) == QLatin1String("S");
        if (bloqueia && semCotacao)
            Consiste::MensErro(msgPadrao.Msg(QStringLiteral("Forn_N_Cot")), true);
        if (!bloqueia && semCotacao &&
            af::fieldText(a.cdsGrupProd, QStringLiteral("IDCARPRECLAF")) == QLatin1String("S"))
            msgPadrao.ShowMsg(QStringLiteral("Forn_N_Cot"), af::MsgKind::Warning, af::mbOK);
    }
    const af::Field& preco = cdsAprCmpSoli.FieldByName(u"VRPREUNIAF");
    // This applies in every mode, including after the warning above: a row without a quote still
    // needs a price typed by the operator.
    if (Consiste::EmptyString(preco.Text()) || preco.AsFloat() == 0) {
        focusColumn(QStringLiteral("VRPREUNIAF"));
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("Preco_Dev")), true);
    }
}

void TfrmAprCmpSoli::Vd_JustAlt() {
    // Last in the posting order, so the justification is asked for only once the rest of the row
    // has been accepted.
    if (Consiste::EmptyString(cdsAprCmpSoli.FieldByName(u"DSJUSTITMAF").Text())) {
        focusColumn(QStringLiteral("DSJUSTITMAF"));
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("Just_Dev")), true);
    }
}

}  // namespace Cli_cmp07605
