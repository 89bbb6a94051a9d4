// The approval screen's item change rules: what an edit of the new delivery date, the new
// quantity or the justification of an item must pass, when each rule runs (column exit,
// date typing, before post), the focus after a refusal, and the record of AFs with unsaved
// item edits (cdsAlterou).
#include "approval/Cli_cmp07600.h"
#include "approval/Cli_cmp07600_rows.h"

#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"
#include "platform/framework/HostUnits.h"
#include "platform/framework/ServerReply.h"
#include "platform/packet/Variant.h"

#include <QRegularExpression>
#include <QTabWidget>

#include <exception>

namespace Cli_cmp07600 {

namespace {

const QString kDtNova = QStringLiteral("DTNOVAENTRAF");
const QString kQtNova = QStringLiteral("QTNOVAPROGAF");
const QString kJust = QStringLiteral("DSJUSTITMAF");
const QString kDtProgItem = QStringLiteral("DTPROGITMAF");

// True while a rule moves the item grid's column itself: that move is no user leaving a
// column, so it must not run the column's rules again.
bool boMovendoColuna = false;

// A date field's value; an empty one counts as the platform's date-time 0, as the rules
// compare it.
QDateTime dateOrZero(const af::Field& f) {
    return f.IsNull() ? af::dateTimeZero() : f.AsDateTime();
}

QDateTime startOfToday() {
    return QDateTime(af::Framework::instance().now().date(), QTime(0, 0));
}

}  // namespace

// Moves the item grid to a field's column, when a rule refuses (the rules that move only on
// a refusal or a failure do it through af::onFailure).
void moveToColumn(TfrmAprovaAF& screen, const QString& field, bool activatePage) {
    if (activatePage && screen.pgcPadrao->currentWidget() != screen.tshProdutos)
        screen.pgcPadrao->setCurrentWidget(screen.tshProdutos);
    if (activatePage) screen.dbgItemAF->setFocus();
    const int column = Consiste::IndiceCol(*screen.dbgItemAF, field);
    if (column < 0) return;
    af::FlagGuard moving(boMovendoColuna);
    screen.dbgItemAF->setSelectedIndex(column);
}

void TfrmAprovaAF::connectValidation() {
    struct Msg {
        const char* key;
        const char* text;
    };
    // One text a line, as the message table holds it.
    // clang-format off
    static const Msg msgs[] = {
        {"FORA_PERIOD", "Operação bloqueada! Prazo para alteração da AF expirado."},
        {"Dt_Prod_Inv", "Data de Entrega do Produto deve ser menor que a Data de Entrega Original."},
        {"DtMinAtu", "Data de Entrega do Produto deve ser maior que a data atual."},
        {"Forn_N_Peri", "Fornecedor não atende a data de entrega informada devido à sua periodicidade."},
        {"QtdeNova_DINF", "Operação bloqueada. Uma vez informada, a nova quantidade sempre deverá ser informada (mesmo que seu valor seja igual à qtde. original)."},
        {"QtdeNova_Igual", "Operação bloqueada.  A quantidade informada não pode ser igual à qtde. original."},
        {"NovaQtde_Maior", "Quantidade informada dever ser menor que a quantidade original."},
        {"EntregaNova_DINF", "Operação bloqueada. Uma vez informada, a nova data de entrega sempre deverá ser informada (mesmo que seu valor seja igual à entrega original)."},
        {"DtEntr_Compr", "Operação bloqueada! Data de entrega do item da AF menor que a data permitida parametrizada para o comprador da AF."},
        {"AF_N_Integra", "A AF posicionada não está habilitada para alterações nessa tela."},
        {"AF_CONF_N_ALTERA", "Operação bloqueada! O atendimento da AF posicionada já foi confirmado pelo fornecedor. A AF não pode ser alterada."},
        {"N_Data_Qtde", "Não é permitido alterar data de entrega e quantidade simultaneamente."},
        {"Justif_Inf", "Justificativa deve ser informada."},
        {"Exist_Incons", "Operação Bloqueada! Não é possível confirmar a operação, porque a AF ficará inconsistente ou fora do limite."},
        {"Verif_Incon", "Verificando inconsistências e fechando AF no servidor..."},
        // The server's own refusals of SetItemAutF, said before the edit starts.
        {"AF_Sem_APAF", "Operador sem direito de alterar AF (APAF)."},
        {"AF_N_Aberta", "A AF %1 não está aberta e não pode ser alterada."},
        {"AF_Fora_Filial", "A AF %1 é da filial %2, em que o operador %3 não está autorizado a trabalhar."},
        {"AF_Outro_Comprador", "A AF %1 é do comprador %2; o operador %3 não pode alterá-la."},
    };
    // clang-format on
    for (const Msg& m : msgs) msgPadrao.Add(QString::fromUtf8(m.key), QString::fromUtf8(m.text));

    dbgItemAF->OnColExit = [this] { dbgItemAFColExit(); };
    cdsItAprovaGeral.FieldByName(kDtNova).OnSetText = [this](af::Field& f, const QString& text) {
        cdsItAprovaGeralDTNOVAENTRAFSetText(f, text);
    };
    cdsItAprovaGeral.BeforePost = [this](af::ClientDataSet&) { cdsItAprovaGeralBeforePost(); };
    // Every edit the operator starts (typing, the change command); the screen's own bulk
    // writes run under boSemValidacao and check where they start instead.
    cdsItAprovaGeral.BeforeEdit = [this](af::ClientDataSet&) {
        if (!boSemValidacao) Vd_PermiteAlteracao();
    };
}

// --- handlers -------------------------------------------------------------------------------

void TfrmAprovaAF::dbgItemAFColExit() {
    if (boMovendoColuna || cdsItAprovaGeral.State() != af::dsEdit) return;
    const int column = dbgItemAF->SelectedIndex();
    if (column < 0 || column >= dbgItemAF->ColumnCount()) return;
    const QString left = dbgItemAF->Columns(column).FieldName;
    if (left.compare(kDtNova, Qt::CaseInsensitive) == 0)
        Vd_DataEntr();
    else if (left.compare(kQtNova, Qt::CaseInsensitive) == 0)
        Vd_Qtde();
}

void TfrmAprovaAF::cdsItAprovaGeralDTNOVAENTRAFSetText(af::Field& sender, const QString& text) {
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    if (!text.contains(digit)) {
        sender.Clear();
        return;
    }
    Consiste::DateSetText(sender, text);
}

void TfrmAprovaAF::cdsItAprovaGeralBeforePost() {
    if (!boSemValidacao) {
        // boData, stEntrega and stJustificaTodos as they were before the post, put back unless
        // the post passes every rule: a refused post leaves no remembered date behind.
        auto lembrada =
            af::onExit([data = boData, entrega = stEntrega, justifica = stJustificaTodos] {
                boData = data;
                stEntrega = entrega;
                stJustificaTodos = justifica;
            });
        Vd_DataEntr();
        Valida_Data();
        Vd_Qtde();
        Vd_Data();
        Vd_DiasBloqAltAF();
        Vd_ConfFornecedor();
        if (modo3()) {
            const af::ClientDataSet& it = cdsItAprovaGeral;
            if (!Consiste::EmptyString(it.FieldByName(kDtNova).Text()) &&
                !Consiste::EmptyString(it.FieldByName(kQtNova).Text()) &&
                it.FieldByName(u"QTORIG").AsFloat() > 0) {
                moveToColumn(*this, kDtNova, false);
                Consiste::MensErro(msgPadrao.Msg(QStringLiteral("N_Data_Qtde")), true);
            }
            if (Consiste::EmptyString(it.FieldByName(kJust).Text())) {
                moveToColumn(*this, kJust, false);
                Consiste::MensErro(msgPadrao.Msg(QStringLiteral("Justif_Inf")), true);
            }
        }
        lembrada.dismiss();
    }

    // The AF has unsaved item edits: recorded also for the bulk writes under boSemValidacao.
    if (!cdsAlterou.Active()) cdsAlterou.CreateDataSet();
    const af::ClientDataSet& it = cdsItAprovaGeral;
    // Whether a changed field is posted is asked first: the bulk mark writes change none of
    // them, and then the record needs no look-up.
    bool changed = false;
    for (const QString& name : {kDtNova, kQtNova, kJust}) {
        const af::Field& f = it.FieldByName(name);
        // An emptied field does not count as a change.
        if (!f.IsNull() && f.OldValue() != f.AsVariant()) {
            changed = true;
            break;
        }
    }
    if (!changed) return;
    const QString nrAutoForn = it.FieldByName(u"NRAUTOFORN").AsString();
    const QString cdFilDest = it.FieldByName(u"CDFILDEST").AsString();
    const QString cdFilLanc = it.FieldByName(u"CDFILLANC").AsString();
    if (cdsAlterou.Locate(QStringLiteral("NRAUTOFORN;CDFILDEST;CDFILLANC"),
                          {nrAutoForn, cdFilDest, cdFilLanc}, af::loCaseInsensitive))
        return;
    cdsAlterou.Append();
    cdsAlterou.FieldByName(u"NRAUTOFORN").setAsString(nrAutoForn);
    cdsAlterou.FieldByName(u"CDFILDEST").setAsString(cdFilDest);
    cdsAlterou.FieldByName(u"CDFILLANC").setAsString(cdFilLanc);
    cdsAlterou.Post();
}

// --- rules ----------------------------------------------------------------------------------

namespace {

// The change deadline of other modes: refused when the server's time of day is past the
// limit hour (as texts), the workstation's clock is at or past the earliest change moment
// and today is at or past the reference date.
void checkDeadline(TfrmAprovaAF& s, const QDateTime& reference) {
    const af::ClientDataSet& it = s.cdsItAprovaGeral;
    QVariant payload;
    {
        af::BusyGuard busy(&s, af::bkServerCall);
        const QVariant r = s.netAprova.AppServer().call(
            QStringLiteral("GetHoraAtual"),
            {dateOrZero(it.FieldByName(u"DTPROGENTAF")), it.FieldByName(u"CDFILDEST").AsString()});
        payload = Consiste::CheckResultServ(r, true, Consiste::rkPacket);
        af::loadReply(payload, QStringLiteral("GetHoraAtual"), {&s.cdsHoraAtual, &s.cdsHoraLimite});
    }
    const af::Field& limite = s.cdsHoraLimite.FieldByName(u"HRLIMITEALTERAAF");
    if (limite.IsNull()) return;
    const QString horaAtual = s.cdsHoraAtual.FieldByName(u"HORAATUAL").AsString();
    const QDateTime now = af::Framework::instance().now();
    if (horaAtual > limite.AsString() &&
        now >= dateOrZero(s.cdsHoraAtual.FieldByName(u"DTMINALTERACAO")) &&
        startOfToday() >= reference)
        Consiste::MensErro(s.msgPadrao.Msg(QStringLiteral("FORA_PERIOD")), true);
}

}  // namespace

void TfrmAprovaAF::Vd_DataEntr() {
    const af::Field& dtNova = cdsItAprovaGeral.FieldByName(kDtNova);
    if (Consiste::EmptyString(dtNova.Text())) return;
    const auto foco = af::onFailure([this] { moveToColumn(*this, kDtNova, true); });
    const QDateTime nova = dtNova.AsDateTime();
    if (!modo3()) {
        checkDeadline(*this, nova);
        return;
    }
    if (dateOrZero(cdsItAprovaGeral.FieldByName(u"DTPROGENTAF")) < nova)
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("Dt_Prod_Inv")), true);
    if (startOfToday() > nova) Consiste::MensErro(msgPadrao.Msg(QStringLiteral("DtMinAtu")), true);

    // Supplier periodicity, asked once per branch, supplier and date for the screen's life.
    const QString cdFilDest = fieldText(cdsAprova, QStringLiteral("CDFILDEST"));
    const QString cdForneced = fieldText(cdsAprova, QStringLiteral("CDFORNECED"));
    QVariant resposta;
    bool known = false;
    for (const QVariant& entry : std::as_const(vaCachePeriForn)) {
        const QVariantList e = entry.toList();
        if (e.size() == 4 && e[0].toString() == cdFilDest && e[1].toString() == cdForneced &&
            e[2].toDateTime() == nova) {
            resposta = e[3];
            known = true;
            break;
        }
    }
    if (!known) {
        af::BusyGuard busy(this, af::bkServerCall);
        const QVariant r = netAprova.AppServer().call(QStringLiteral("Carrega_PeriForn"),
                                                      {cdFilDest, cdForneced, nova});
        resposta = Consiste::CheckResultServ(r, true, Consiste::rkPacket);
        vaCachePeriForn.append(QVariant(QVariantList{cdFilDest, cdForneced, nova, resposta}));
    }
    // The answer is the first date the periodicity allows at or after the one asked.
    const std::optional<QVariant> permitida = af::coerceValue(af::FieldType::DateTime, resposta);
    if (!permitida || permitida->isNull() || permitida->toDateTime() != nova)
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("Forn_N_Peri")), true);
}

void TfrmAprovaAF::Valida_Data() {
    const af::Field& dtNova = cdsItAprovaGeral.FieldByName(kDtNova);
    if (Consiste::EmptyString(dtNova.Text())) {
        boData = false;
        return;
    }
    if (dtNova.AsDateTime() != dateOrZero(cdsItAprovaGeral.FieldByName(kDtProgItem))) {
        boData = true;
        stEntrega = dtNova.Text();
        stJustificaTodos = cdsItAprovaGeral.FieldByName(kJust).Text();
    }
}

void TfrmAprovaAF::Vd_Qtde() {
    const auto foco = af::onFailure([this] { moveToColumn(*this, kQtNova, false); });
    const af::ClientDataSet& it = cdsItAprovaGeral;
    const af::Field& qtNova = it.FieldByName(kQtNova);
    if (!modo3()) {
        const af::Field& dtNova = it.FieldByName(kDtNova);
        checkDeadline(*this, Consiste::EmptyString(dtNova.Text())
                                 ? dateOrZero(it.FieldByName(kDtProgItem))
                                 : dtNova.AsDateTime());
    }
    const QVariant antes = qtNova.OldValue();
    const bool informada = (!antes.isNull() && antes.toDouble() > 0) || it.State() == af::dsInsert;
    if (informada && Consiste::EmptyString(qtNova.Text()))
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("QtdeNova_DINF")), true);
    const double qtOrig = it.FieldByName(u"QTORIG").AsFloat();
    if (it.State() == af::dsEdit && qtOrig == qtNova.AsFloat())
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("QtdeNova_Igual")), true);
    if (!modo3() || qtNova.AsFloat() <= qtOrig) return;

    // An increase only for a product that is still offered to this branch by this supplier.
    QString central = stCentCmp;
    QString modulo;
    switch (Geral::ModuloAtiv()) {
        case af::kModuloSuprimentos:
            modulo = QStringLiteral("SUP");
            break;
        case af::kModuloCompras:
            modulo = QStringLiteral("CMP");
            break;
        default:
            break;
    }
    {
        af::BusyGuard busy(this, af::bkServerCall);
        const QVariant r = netAprova.AppServer().call(
            QStringLiteral("GetPesqProduto"),
            {it.FieldByName(u"CDPRODUTO").AsString(),
             fieldText(cdsGrupProd, QStringLiteral("CDGRUPPROD")),
             fieldText(cdsGrupProd, QStringLiteral("CDSUBGRUPPROD")),
             it.FieldByName(u"CDFILDEST").AsString(), af::ByRef(central),
             fieldText(cdsAprova, QStringLiteral("CDFORNECED")),
             dateOrZero(it.FieldByName(u"DTPROGENTAF")), af::ByRef(modulo)});
        const QVariant payload = Consiste::CheckResultServ(r, true, Consiste::rkPacket);
        cdsVd_PesqProduto.setData(af::replyPacket(payload, QStringLiteral("GetPesqProduto"), 0));
    }
    if (fieldText(cdsVd_PesqProduto, QStringLiteral("CDPRODUTO")).isEmpty())
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("NovaQtde_Maior")), true);
}

void TfrmAprovaAF::Vd_Data() {
    const af::ClientDataSet& it = cdsItAprovaGeral;
    const af::Field& dtNova = it.FieldByName(kDtNova);
    const QVariant antes = dtNova.OldValue();
    const bool informada =
        (!antes.isNull() && antes.toDateTime() > af::dateTimeZero()) || it.State() == af::dsInsert;
    if (informada && Consiste::EmptyString(dtNova.Text())) {
        moveToColumn(*this, kDtNova, false);
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("EntregaNova_DINF")), true);
    }
}

void TfrmAprovaAF::Vd_DiasBloqAltAF() {
    const af::ClientDataSet& it = cdsItAprovaGeral;
    {
        af::BusyGuard busy(this, af::bkServerCall);
        const QVariant r = netAprova.AppServer().call(
            QStringLiteral("GetDiasBloqAltAF"),
            {it.FieldByName(u"CDFILDEST").AsString(), it.FieldByName(u"CDFILLANC").AsString(),
             it.FieldByName(u"NRAUTOFORN").AsString()});
        const QVariant payload = Consiste::CheckResultServ(r, true, Consiste::rkPacket);
        cdsDiasBloqAltAF.setData(af::replyPacket(payload, QStringLiteral("GetDiasBloqAltAF")));
    }
    const double dias =
        cdsDiasBloqAltAF.IsEmpty() ? 0 : cdsDiasBloqAltAF.FieldByName(u"VRDIASBLOQALTAF").AsFloat();
    if (dias <= 0) return;
    // Calendar days, as a date plus a number of days: counted in hours, a clock change on
    // the way (a 23-hour day) would move the limit off midnight.
    const qint64 inteiros = qint64(dias);
    const QDateTime limite = dateOrZero(cdsDiasBloqAltAF.FieldByName(u"DTATUAL"))
                                 .addDays(inteiros)
                                 .addMSecs(qRound64((dias - double(inteiros)) * 24 * 3600 * 1000));
    if (dateOrZero(it.FieldByName(kDtProgItem)) < limite) {
        moveToColumn(*this, kDtProgItem, false);
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("DtEntr_Compr")), true);
    }
}

void TfrmAprovaAF::Vd_ConfFornecedor() {
    if (fieldText(cdsParamForneAF, QStringLiteral("USR_INTEGRAMESAP")) == QLatin1String("S")) {
        if (fieldText(cdsIntegraAF, QStringLiteral("CDFILDEST")).isEmpty() && modo3())
            Consiste::MensErro(msgPadrao.Msg(QStringLiteral("AF_N_Integra")), true);
    } else if (fieldText(cdsParamForneAF, QStringLiteral("IDPERALTAFCONF")) == QLatin1String("N") &&
               fieldText(cdsParamForneAF, QStringLiteral("IDSITUATENDIMENTOAF")) !=
                   QLatin1String("X")) {
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("AF_CONF_N_ALTERA")), true);
    }
}

QString TfrmAprovaAF::recusaAlteracao() {
    if (!hasRows(cdsAprova)) return {};
    const QString operador = Orvalis::Operador();
    const QString dest = fieldText(cdsAprova, QStringLiteral("CDFILDEST")),
                  lanc = fieldText(cdsAprova, QStringLiteral("CDFILLANC")),
                  nr = fieldText(cdsAprova, QStringLiteral("NRAUTOFORN")),
                  buyer = fieldText(cdsAprova, QStringLiteral("CDOPERADOR"));
    if (fieldText(cdsAprova, QStringLiteral("IDSITUATUAAF")) != QLatin1String("A"))
        return msgPadrao.Msg(QStringLiteral("AF_N_Aberta")).arg(nr);
    const QString chave = QStringList{dest, lanc, nr, buyer, operador}.join(u'|');
    if (chave == escopoChave_) return escopoRecusa_;
    // The rights are read here, not taken from boAPAF / boGEAF: those stay false for the
    // screen's life when its first filter was cancelled, and the server reads them afresh.
    qryEscopoAF.Close();
    qryEscopoAF.ParamByName(QStringLiteral("P_CDOPERADOR")).setValue(operador);
    qryEscopoAF.ParamByName(QStringLiteral("P_CDFILDEST")).setValue(dest);
    qryEscopoAF.ParamByName(QStringLiteral("P_CDFILLANC")).setValue(lanc);
    qryEscopoAF.ParamByName(QStringLiteral("P_CDOPERCOMP")).setValue(buyer);
    qryEscopoAF.Open();
    const auto count = [this](const char* f) {
        return qryEscopoAF.Eof() ? 0 : qryEscopoAF.FieldByName(QString::fromLatin1(f)).AsInteger();
    };
    QString recusa;
    if (count("NRAPAF") == 0)
        recusa = msgPadrao.Msg(QStringLiteral("AF_Sem_APAF"));
    else if (count("NRFILIAL") == 0)
        recusa = msgPadrao.Msg(QStringLiteral("AF_Fora_Filial")).arg(nr, dest, operador);
    else if (buyer != operador && count("NRGEAF") == 0 && count("NRGERENTE") == 0)
        recusa = msgPadrao.Msg(QStringLiteral("AF_Outro_Comprador")).arg(nr, buyer, operador);
    qryEscopoAF.Close();
    escopoChave_ = chave;
    escopoRecusa_ = recusa;
    return recusa;
}

void TfrmAprovaAF::Vd_PermiteAlteracao() {
    const QString recusa = recusaAlteracao();
    if (!recusa.isEmpty()) Consiste::MensErro(recusa, true);
}

}  // namespace Cli_cmp07600
