// The filter dialog: the pickers behind the lookup buttons, the branch grouping and product
// code checks, the supplier picker's display texts and the saved options.
#include "filter/Cli_cmp07601.h"

#include "approval/Cli_cmp07600.h"
#include "filter/LookupTables.h"
#include "platform/dataset/Field.h"
#include "platform/framework/Action.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"
#include "platform/framework/HostUnits.h"
#include "platform/framework/Pesquisa.h"
#include "platform/framework/ServerReply.h"
#include "platform/packet/Variant.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QSet>
#include <QToolButton>

#include <exception>

namespace Cli_cmp07601 {

namespace {

// Fills the filter dialog's choices from pickers, typed codes and saved options. A lookup button,
// or F9 on a "Lista" radio button, loads a dataset by local query or server call, stops with a
// message if it is empty, and then opens the picker. The picked lists live in the stPesq...
// members, which the AF request here and the confirmation read. Change handlers clear whatever
// depends on an edited field, so code that sets a field must write its dependent texts afterwards.
// Loading options checks the saved codes against current data before the members are replaced.
const QString kTodos = QStringLiteral("T");

// An empty date field is sent as the platform's date-time 0.
QDateTime dateArg(const TDateEditPlus& edit) {
    const QDate d = edit.Date();
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : af::dateTimeZero();
}

// Returns the new field so that the caller can go on to attach a display handler or hide it.
// Labels go through fromUtf8 because they contain accented letters.
af::Field& textField(af::ClientDataSet& d, const char* name, int size, const char* label) {
    af::Field& f = d.addField(QLatin1String(name), af::FieldType::Text, size);
    f.setDisplayLabel(QString::fromUtf8(label));
    return f;
}

// The order matters: btfSaveOpcClick and btfLoadOpcClick pair these names by index with their own
// arrays (supplier, buyer, branch, AF). The texts are also the keys of the saved options, so
// renaming one makes lists saved under the old name load as empty.
const char* const kOptionNames[] = {"stPesqFornecedor", "stPesqComprador", "stPesqFiliDest",
                                    "stPesqAF"};

}  // namespace

// A person type without a mask gives the number back unformatted.
QString registrationText(const QString& personType, const QString& number) {
    const QString mask = Consiste::PictPess(personType);
    return mask.isEmpty() ? number : Consiste::FormatMaskText(mask, number);
}

// An unknown or empty type gives an empty text. The letters are the same four that the supplier
// picker's type column translates, but that column takes its words from msgPadrao, so a changed
// wording has to be made in both places.
QString personTypeText(const QString& personType) {
    if (personType == QLatin1String("F")) return QStringLiteral("Física");
    if (personType == QLatin1String("I")) return QStringLiteral("Insc. Jurídica");
    if (personType == QLatin1String("J")) return QStringLiteral("Jurídica");
    if (personType == QLatin1String("O")) return QStringLiteral("Outros");
    return {};
}

// --- setup -----------------------------------------------------------------------------------

void TfrmFiltroAprovacao::setupLookups() {
    // The last four keys are the words for the supplier's person type, which
    // qryPesqFornIDTPIJURFORNGetText looks up. The others are messages and picker titles.
    msgPadrao.Add({
        {"N_Forn_Cad", "Não há fornecedor cadastrado."},
        {"Fornecedor", "Fornecedor"},
        {"N_Comprador_Cad", "Não há comprador cadastrado."},
        {"Comprador", "Comprador"},
        {"FilialDest", "Filial Destino"},
        {"AF", "Autorização de Fornecimento"},
        {"AgrupFili_NCAD", "Agrupamento de Filial não cadastrado."},
        {"CGC", "Jurídica"},
        {"CPF", "Física"},
        {"JUR", "Insc. Jurídica"},
        {"OUTROS", "Outros"},
    });

    // The fields added below repeat the names and the order of this SELECT, so a column changed
    // here must be changed there too.
    qryPesqForn.SQL << QStringLiteral(
        "SELECT NMRAZSOCFORN, NMFANTFORN, NRINSJURFORN, IDTPIJURFORN, CDFORNECED FROM FORNECEDOR "
        "ORDER BY NRINSJURFORN");
    cdsPesqForn.setObjectName(QStringLiteral("qryPesqForn"));
    textField(cdsPesqForn, "NMRAZSOCFORN", 40, "Razão Social");
    textField(cdsPesqForn, "NMFANTFORN", 40, "Nome Fantasia");
    textField(cdsPesqForn, "NRINSJURFORN", 20, "Inscrição").OnGetText =
        [this](af::Field& f, QString& t, bool d) { qryPesqFornNRINSJURFORNGetText(f, t, d); };
    textField(cdsPesqForn, "IDTPIJURFORN", 1, "Tipo").OnGetText =
        [this](af::Field& f, QString& t, bool d) { qryPesqFornIDTPIJURFORNGetText(f, t, d); };
    // Hidden from the user but still required: it is the key handed to the picker, and the column
    // that saved supplier codes are checked against.
    textField(cdsPesqForn, "CDFORNECED", 21, "Código").setVisible(false);

    qryPesqComp.SQL << QStringLiteral(
        "SELECT COMPRADOR.CDOPERADOR, OPERADOR.NMOPERADOR FROM COMPRADOR"
        " JOIN OPERADOR ON OPERADOR.CDOPERADOR = COMPRADOR.CDOPERADOR ORDER BY "
        "COMPRADOR.CDOPERADOR");
    cdsPesqComp.setObjectName(QStringLiteral("qryPesqComp"));
    textField(cdsPesqComp, "CDOPERADOR", 12, "Código");
    textField(cdsPesqComp, "NMOPERADOR", 40, "Nome");

    // One statement serves two uses: P_CDFILIAL asks for a single branch, while "T" in P_TCDFILIAL
    // makes the OR true for each row and so returns all branches.
    const QString filial = QStringLiteral(
        "SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL OR :P_TCDFILIAL = 'T' "
        "ORDER BY CDFILIAL");
    // The same text goes into the general property and the three database-specific ones, so an
    // edit to the statement reaches all four.
    qryFilial.SQL << filial;
    qryFilial.SQL_IB << filial;
    qryFilial.SQL_ORACLE << filial;
    qryFilial.SQL_MSSQL << filial;
    cdsFilial.setObjectName(QStringLiteral("qryFilial"));
    textField(cdsFilial, "CDFILIAL", 4, "Código");
    textField(cdsFilial, "NMFILIAL", 30, "Nome");

    // The IDMARCADO fields hidden next are looked up in tables defined by this call, so it has to
    // come first.
    defineLookupTables(cdsGrupFili, cdsFiliAgrupFili, cdsAF);
    // The pickers' marks stay out of sight here.
    cdsFiliAgrupFili.FieldByName(u"IDMARCADO").setVisible(false);
    cdsAF.FieldByName(u"IDMARCADO").setVisible(false);

    af::connectAction(sbtPesqFornec, &QToolButton::clicked, this, [this] { sbtPesqFornecClick(); });
    af::connectAction(sbtPesqComprador, &QToolButton::clicked, this,
                      [this] { sbtPesqCompradorClick(); });
    // The AF list is cleared before the branch picker opens. The F9 path in eventFilter repeats
    // the same two calls, so a step added here is needed there as well.
    af::connectAction(sbtFiliDest, &QToolButton::clicked, this, [this] {
        sbtFiliDestBeforePesq();
        sbtFiliDestClick();
    });
    af::connectAction(sbtPesqAF, &QToolButton::clicked, this, [this] { sbtPesqAFClick(); });
    af::connectAction(btnAgrupFilial, &QToolButton::clicked, this, [this] {
        runLookup(
            cdsGrupFili, QStringLiteral("Agrupamento de Filial"),
            QStringLiteral("Não há agrupamento cadastrado."),
            [this] { btnAgrupFilialBeforePesq(); }, [this] { btnAgrupFilialAfterPesq(); });
    });
    // Both product buttons load and browse the same cdsProduto. Only the follow-up step decides
    // which pair of fields receives the row.
    af::connectAction(sbtProdIni, &QToolButton::clicked, this, [this] {
        runLookup(
            cdsProduto, QStringLiteral("Produto"), QStringLiteral("Não há produto cadastrado."),
            [this] { sbtProdIniBeforePesq(); }, [this] { sbtProdIniAfterPesq(); });
    });
    af::connectAction(sbtProdFin, &QToolButton::clicked, this, [this] {
        runLookup(
            cdsProduto, QStringLiteral("Produto"), QStringLiteral("Não há produto cadastrado."),
            [this] { sbtProdFinBeforePesq(); }, [this] { sbtProdFinAfterPesq(); });
    });
    // Typed or set by code, as any change of the field.
    af::connectAction(medAgrupFilial, &QLineEdit::textChanged, this,
                      [this] { medAgrupFilialChange(); });
    af::connectAction(medCdProdIni, &QLineEdit::textChanged, this,
                      [this] { medCdProdIniChange(); });
    af::connectAction(medCdProdFin, &QLineEdit::textChanged, this,
                      [this] { medCdProdFinChange(); });
    // The three edits are watched for losing focus and the four radio buttons for F9. A widget
    // missing from this list gets neither, even if eventFilter has a branch for it.
    for (QWidget* w : {static_cast<QWidget*>(medAgrupFilial), static_cast<QWidget*>(medCdProdIni),
                       static_cast<QWidget*>(medCdProdFin), static_cast<QWidget*>(rbtListaFornec),
                       static_cast<QWidget*>(rbtLComprador), static_cast<QWidget*>(rbtLFiliDest),
                       static_cast<QWidget*>(rbtLAF)})
        w->installEventFilter(this);
}

bool TfrmFiltroAprovacao::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        // The cast is valid because the event type was tested just above.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // A window switch (a message box, a picker) is not leaving the field.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (watched == medAgrupFilial)
                af::runAction([this] { medAgrupFilialExit(); });
            else if (watched == medCdProdIni)
                af::runAction([this] { medCdProdIniExit(); });
            else if (watched == medCdProdFin)
                af::runAction([this] { medCdProdFinExit(); });
        }
    } else if (event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_F9 &&
               static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        // The comma expression runs the action and then returns true, so the key press is
        // consumed. Focus events are not consumed: they go on to the base class, and the widget
        // still sees them.
        if (watched == rbtListaFornec) return af::runAction([this] { sbtPesqFornecClick(); }), true;
        if (watched == rbtLComprador)
            return af::runAction([this] { sbtPesqCompradorClick(); }), true;
        if (watched == rbtLFiliDest)
            return af::runAction([this] {
                       sbtFiliDestBeforePesq();
                       sbtFiliDestClick();
                   }),
                   true;
        if (watched == rbtLAF) return af::runAction([this] { sbtPesqAFClick(); }), true;
    }
    // Reached for F9 on one of the three edits too, so the key keeps its normal handling there.
    return af::TfrmFiltroPadrao::eventFilter(watched, event);
}

// --- helpers ---------------------------------------------------------------------------------

QVariant TfrmFiltroAprovacao::callServer(const QString& method, const QList<af::CallArg>& args) {
    // serverCall is tried first, so with it set these requests work without an approval screen.
    // Without it, the screen's netAprova connection is required and its absence throws.
    if (serverCall) return serverCall(method, args);
    if (!Cli_cmp07600::frmAprovaAF)
        throw std::logic_error("the filter dialog needs the approval screen");
    QVariantList values;
    // Texts by reference travel as such; what comes back is not read.
    for (const af::CallArg& a : args) values << a.value();
    return Cli_cmp07600::frmAprovaAF->netAprova.AppServer().call(method, values);
}

void TfrmFiltroAprovacao::loadFromServer(const QString& method, const QList<af::CallArg>& args,
                                         af::ClientDataSet& into) {
    // The busy text stays empty when there is no approval screen to take it from, a case that can
    // succeed only with serverCall set.
    QString text;
    if (Cli_cmp07600::frmAprovaAF)
        text = Cli_cmp07600::frmAprovaAF->msgPadrao.Msg(QStringLiteral("Get_Data"));
    af::BusyGuard busy(nullptr, af::bkListData, text);
    const QVariant payload =
        Consiste::CheckResultServ(callServer(method, args), true, Consiste::rkPacket);
    // Filling the dataset is the last step, after the reply has been checked, so a call that
    // throws leaves the earlier rows of into in place.
    into.setData(af::replyPacket(payload, method));
}

void TfrmFiltroAprovacao::openInto(af::TADOIBQuery& query, af::ClientDataSet& data) {
    // Closing first makes Open run the statement again with the current parameter values and rows.
    query.Close();
    query.Open();
    data.setData(query.toPacket());
}

void TfrmFiltroAprovacao::runLookup(af::ClientDataSet& data, const QString& title,
                                    const QString& emptyText, const std::function<void()>& before,
                                    const std::function<void()>& after) {
    // before() must fill data, since the emptiness test and the picker both work on it. A dataset
    // that was never opened counts as empty.
    before();
    if (!data.Active() || data.IsEmpty()) Consiste::MensErro(emptyText, true);
    // after() runs only when the picker reports a choice. It reads the dataset's current row, so
    // nothing may move the row in between.
    if (Pesquisa::Pesquisar(data, title)) after();
}

// --- suppliers and buyers ----------------------------------------------------------------------

void TfrmFiltroAprovacao::sbtPesqFornecClick() {
    // Queried again on each click, so suppliers registered while the dialog is open appear.
    openInto(qryPesqForn, cdsPesqForn);
    if (cdsPesqForn.IsEmpty())
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("N_Forn_Cad")), true);
    // The existing list text is handed over together with the key field, and the result is what
    // the validation and the requests read from stPesqFornecedor.
    Pesqlista::PesquisaLista(cdsPesqForn, QStringLiteral("CDFORNECED"),
                             msgPadrao.Msg(QStringLiteral("Fornecedor")), stPesqFornecedor);
}

void TfrmFiltroAprovacao::sbtPesqCompradorClick() {
    openInto(qryPesqComp, cdsPesqComp);
    if (cdsPesqComp.IsEmpty())
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("N_Comprador_Cad")), true);
    Pesqlista::PesquisaLista(cdsPesqComp, QStringLiteral("CDOPERADOR"),
                             msgPadrao.Msg(QStringLiteral("Comprador")), stPesqComprador);
}

void TfrmFiltroAprovacao::qryPesqFornNRINSJURFORNGetText(af::Field& sender, QString& text,
                                                         bool displayText) {
    Q_UNUSED(displayText);
    // The mask depends on the person type of the same row, so the type is taken from the dataset
    // rather than from sender. If the field is not there, an empty type is used.
    const af::Field* type = cdsPesqForn.FindField(u"IDTPIJURFORN");
    text = registrationText(type ? type->AsString() : QString(), sender.AsString());
}

void TfrmFiltroAprovacao::qryPesqFornIDTPIJURFORNGetText(af::Field& sender, QString& text,
                                                         bool displayText) {
    Q_UNUSED(displayText);
    // Pairs the stored letter with a message key: "F" finds "CPF", which msgPadrao turns into
    // "Física". A letter outside the table leaves the cell blank, because text is cleared first.
    static const std::pair<const char*, const char*> keys[] = {
        {"F", "CPF"}, {"I", "JUR"}, {"J", "CGC"}, {"O", "OUTROS"}};
    text.clear();
    const QString v = sender.AsString();
    for (const auto& [type, key] : keys)
        if (v == QLatin1String(type)) text = msgPadrao.Msg(QLatin1String(key));
}

// --- destination branches and their grouping -----------------------------------------------------

void TfrmFiltroAprovacao::sbtFiliDestBeforePesq() {
    // AFs picked for the earlier branches may not belong to the new ones. The list is cleared
    // before the picker opens, so closing the picker without a choice does not bring it back.
    stPesqAF.clear();
}

void TfrmFiltroAprovacao::sbtFiliDestClick() {
    qryFilial.ParamByName(QStringLiteral("P_CDFILIAL")).setValue(QString());
    qryFilial.ParamByName(QStringLiteral("P_TCDFILIAL")).setValue(QString());
    openInto(qryFilial, cdsFilial);
    // Rows of a previously used group are removed first, so they cannot remain if the load below
    // fails.
    if (cdsFiliAgrupFili.Active()) cdsFiliAgrupFili.EmptyDataSet();

    const QString grupo = maskedValue(*medAgrupFilial);
    af::ClientDataSet* source = &cdsFilial;
    if (grupo.isEmpty()) {
        // Without a group the user chooses among all branches, so the query is opened a second
        // time with "T".
        qryFilial.ParamByName(QStringLiteral("P_TCDFILIAL")).setValue(kTodos);
        openInto(qryFilial, cdsFilial);
    } else {
        // With a group, the server supplies only that group's branches, and the picker is pointed
        // at this dataset instead.
        loadFromServer(QStringLiteral("GetFiliAgrupFili"), {grupo}, cdsFiliAgrupFili);
        source = &cdsFiliAgrupFili;
    }
    if (source->IsEmpty()) Consiste::MensErro(QStringLiteral("Não há filial cadastrada."), true);
    // Both sources have a CDFILIAL column, so one call serves either of them.
    Pesqlista::PesquisaLista(*source, QStringLiteral("CDFILIAL"),
                             msgPadrao.Msg(QStringLiteral("FilialDest")), stPesqFiliDest);
}

void TfrmFiltroAprovacao::medAgrupFilialChange() {
    // The branches were chosen within the old group, so they are dropped with it. This also
    // happens when code changes the field, because textChanged fires for setText as well.
    stPesqFiliDest.clear();
    edtAgrupFilial->clear();
}

void TfrmFiltroAprovacao::medAgrupFilialExit() {
    Vd_AgrupFilial();
}

void TfrmFiltroAprovacao::Vd_AgrupFilial() {
    const QString typed = maskedValue(*medAgrupFilial);
    // The group is optional: an empty field is accepted without asking the server.
    if (typed.isEmpty()) return;
    const auto focus = af::focusOnFailure(medAgrupFilial);
    loadFromServer(QStringLiteral("GetAgrupFili"), {}, cdsGrupFili);
    // The code is adjusted to the key field's size before the search. The groups have to be loaded
    // by then, because the size is read from their dataset.
    const QString code = Consiste::Ajusta(typed, cdsGrupFili.FieldByName(u"CDGRUPFILI").Size());
    // Writing the field fires medAgrupFilialChange, which clears the chosen branches and the name.
    // When the text is already in its adjusted form nothing is written, so merely leaving the
    // field keeps the branch choice.
    if (code != typed) medAgrupFilial->setText(code);
    if (!cdsGrupFili.Locate(QStringLiteral("CDGRUPFILI"), code, af::loCaseInsensitive))
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("AgrupFili_NCAD")), true);
    // Locate has moved to the matching row, so its name can be read here. It is set after the code
    // because changing the code clears it.
    edtAgrupFilial->setText(cdsGrupFili.FieldByName(u"NMGRUPFILI").AsString());
}

void TfrmFiltroAprovacao::btnAgrupFilialBeforePesq() {
    loadFromServer(QStringLiteral("GetAgrupFili"), {}, cdsGrupFili);
}

void TfrmFiltroAprovacao::btnAgrupFilialAfterPesq() {
    // The code first: its change empties the name.
    medAgrupFilial->setText(cdsGrupFili.FieldByName(u"CDGRUPFILI").AsString());
    edtAgrupFilial->setText(cdsGrupFili.FieldByName(u"NMGRUPFILI").AsString());
}

// --- AFs ---------------------------------------------------------------------------------------

void TfrmFiltroAprovacao::sbtPesqAFClick() {
    // "N" skips the demand for an AF list, which this click is about to fill. The other criteria
    // must be valid, as they narrow the AFs on offer.
    Validacoes_FiltroAprovacao(QStringLiteral("N"));
    Dados_Filtro(true);
    // Both ends are checked with true, so a range with one end missing is refused before the
    // server is asked.
    Vd_ProdIni(true);
    Vd_ProdFin(true);
    // Emptied before the request, so a failure does not leave AFs found under earlier criteria.
    if (cdsAF.Active()) cdsAF.EmptyDataSet();
    {
        QString text;
        if (Cli_cmp07600::frmAprovaAF)
            text = Cli_cmp07600::frmAprovaAF->msgPadrao.Msg(QStringLiteral("Get_Data"));
        // The guard's block ends before the empty-list message and the picker, so the busy state
        // does not last while the user is choosing.
        af::BusyGuard busy(nullptr, af::bkListData, text);
        const QVariant payload = Consiste::CheckResultServ(callGetAF(), true, Consiste::rkPacket);
        cdsAF.setData(af::replyPacket(payload, QStringLiteral("GetAF")));
    }
    if (cdsAF.IsEmpty()) Consiste::MensErro(QStringLiteral("Não há AF cadastrada."), true);
    Pesqlista::PesquisaLista(cdsAF, QStringLiteral("CONC"), msgPadrao.Msg(QStringLiteral("AF")),
                             stPesqAF);
}

QVariant TfrmFiltroAprovacao::callGetAF() {
    // A "T" left by a confirmation is no choice here: GetAF takes an empty text for all.
    if (stPesqFornecedor == kTodos) stPesqFornecedor.clear();
    // This changes the member itself, as for suppliers. The branch list is treated differently:
    // its "T" is replaced only in the local copy further down, and the member keeps it.
    if (stPesqComprador == kTodos) stPesqComprador.clear();
    // Taken as a flag because GetAF wants an explicit "T" for all branches in addition to the
    // list. With "_0001_" chosen, the list is sent and the flag stays empty.
    const bool todasFiliais = stPesqFiliDest.isEmpty() || stPesqFiliDest == kTodos;
    QString fornecedores = stPesqFornecedor;
    QString compradores = stPesqComprador;
    QString todasDatasAF = depDtIniAF->isEmpty() ? kTodos : QString();
    QString todasEntregas = depEntrIni->isEmpty() ? kTodos : QString();
    QString tiposAF = QString(chbAutomatica->isChecked() ? QStringLiteral("A") : QString()) +
                      (chbManual->isChecked() ? QStringLiteral("_M") : QString());
    QString filiais = stPesqFiliDest == kTodos ? QString() : stPesqFiliDest;
    QString todas = todasFiliais ? kTodos : QString();
    QString todosItens = rbtTodosItens->isChecked() ? QStringLiteral("S") : QStringLiteral("N");
    // Fifteen arguments read by position. btfLoadOpcClick builds the same sequence by hand, so a
    // change of order or count has to be made in both places.
    const QList<af::CallArg> args{
        af::ByRef(fornecedores),      af::ByRef(compradores),
        dateArg(*depDtIniAF),         dateArg(*depDtFinAF),
        af::ByRef(todasDatasAF),      dateArg(*depEntrIni),
        dateArg(*depEntrFim),         af::ByRef(todasEntregas),
        maskedValue(*medAgrupFilial), af::ByRef(tiposAF),
        af::ByRef(filiais),           af::ByRef(todas),
        maskedValue(*medCdProdIni),   productToBound(maskedValue(*medCdProdFin)),
        af::ByRef(todosItens),
    };
    return callServer(QStringLiteral("GetAF"), args);
}

// --- products ----------------------------------------------------------------------------------

void TfrmFiltroAprovacao::medCdProdIniChange() {
    // The name belonged to the old code, and it returns only once the new code is checked or
    // picked.
    edtNmProdIni->clear();
}
void TfrmFiltroAprovacao::medCdProdFinChange() {
    edtNmProdFin->clear();
}
void TfrmFiltroAprovacao::medCdProdIniExit() {
    // false lets the user leave this field while the other end is still empty. The order is
    // checked as soon as both are filled.
    Vd_ProdIni(false);
}
void TfrmFiltroAprovacao::medCdProdFinExit() {
    Vd_ProdFin(false);
}

void TfrmFiltroAprovacao::sbtProdIniBeforePesq() {
    openInto(qryProduto, cdsProduto);
}
void TfrmFiltroAprovacao::sbtProdFinBeforePesq() {
    openInto(qryProduto, cdsProduto);
}

void TfrmFiltroAprovacao::sbtProdIniAfterPesq() {
    // The code goes first, since writing it clears the name through medCdProdIniChange. In the
    // reverse order the name would be lost.
    medCdProdIni->setText(cdsProduto.FieldByName(u"CDARVPROD").AsString());
    edtNmProdIni->setText(cdsProduto.FieldByName(u"NMPRODUTO").AsString());
}

void TfrmFiltroAprovacao::sbtProdFinAfterPesq() {
    // The same order as for the start code, for the same reason.
    medCdProdFin->setText(cdsProduto.FieldByName(u"CDARVPROD").AsString());
    edtNmProdFin->setText(cdsProduto.FieldByName(u"NMPRODUTO").AsString());
}

// --- saved options -----------------------------------------------------------------------------

void TfrmFiltroAprovacao::btfSaveOpcClick() {
    const QString* lists[] = {&stPesqFornecedor, &stPesqComprador, &stPesqFiliDest, &stPesqAF};
    // The lists are members without a control of their own, so they are put into Opcoes before the
    // base class saves.
    for (int i = 0; i < 4; ++i) Opcoes[QLatin1String(kOptionNames[i])] = *lists[i];
    af::TfrmFiltroPadrao::btfSaveOpcClick();
}

QString TfrmFiltroAprovacao::keepExisting(const QString& list, af::ClientDataSet& data,
                                          const QString& keyField, QStringList& dropped) {
    const QStringList keys = Pesqlista::ListaParaChaves(list);
    // A text without codes, including an empty one, comes back as it was, and dropped is left
    // alone.
    if (keys.isEmpty()) return list;
    QSet<QString> known;
    const int f = data.fieldIndex(keyField);
    // Rows are read by index. The values are trimmed because padding in the column would make a
    // valid code look unknown.
    for (int r = 0; r < data.RecordCount(); ++r)
        known.insert(data.DisplayValue(r, f).toString().trimmed());
    QStringList kept;
    // Each code goes to one of two lists. With 10, 11 and 12 saved and 11 gone, kept holds 10 and
    // 12 and dropped holds 11; two is not three, so the list is rebuilt from kept. If all codes
    // are known, the original text is returned untouched.
    for (const QString& k : keys) (known.contains(k) ? kept : dropped) << k;
    if (kept.size() == keys.size()) return list;
    return Pesqlista::ChavesParaLista(kept);
}

void TfrmFiltroAprovacao::btfLoadOpcClick() {
    // The base class goes first because the saved lists are read from Opcoes right after it.
    af::TfrmFiltroPadrao::btfLoadOpcClick();
    // The lists stay in locals until the checks are done, so a query that throws leaves the
    // stPesq... members without the unchecked texts.
    QString loaded[4];
    for (int i = 0; i < 4; ++i) loaded[i] = Opcoes.value(QLatin1String(kOptionNames[i])).toString();

    // Codes removed since the options were saved are dropped and named, the others kept.
    QStringList droppedForn, droppedComp, droppedFili, droppedAF;
    // The suppliers are queried only if there are codes to check. The other three lists follow the
    // same pattern.
    if (!Pesqlista::ListaParaChaves(loaded[0]).isEmpty()) {
        openInto(qryPesqForn, cdsPesqForn);
        loaded[0] = keepExisting(loaded[0], cdsPesqForn, QStringLiteral("CDFORNECED"), droppedForn);
    }
    if (!Pesqlista::ListaParaChaves(loaded[1]).isEmpty()) {
        openInto(qryPesqComp, cdsPesqComp);
        loaded[1] = keepExisting(loaded[1], cdsPesqComp, QStringLiteral("CDOPERADOR"), droppedComp);
    }
    if (!Pesqlista::ListaParaChaves(loaded[2]).isEmpty()) {
        qryFilial.ParamByName(QStringLiteral("P_CDFILIAL")).setValue(QString());
        // All branches are asked for, whatever group the dialog shows, so a saved code is dropped
        // only if the branch is missing from the whole table.
        qryFilial.ParamByName(QStringLiteral("P_TCDFILIAL")).setValue(kTodos);
        openInto(qryFilial, cdsFilial);
        loaded[2] = keepExisting(loaded[2], cdsFilial, QStringLiteral("CDFILIAL"), droppedFili);
    }
    if (!Pesqlista::ListaParaChaves(loaded[3]).isEmpty()) {
        // Every open AF, whatever the dialog's other criteria say.
        af::ClientDataSet open;
        const QDateTime zero = af::dateTimeZero();
        // These settings switch off each restriction: "T" for both periods and for the branches,
        // "A_M" for both AF types, "S" for all items, and empty texts for suppliers and buyers.
        QString e1, e2, t1 = kTodos, t2 = kTodos, tipos = QStringLiteral("A_M"), f, tf = kTodos,
                        s = QStringLiteral("S");
        // The reply goes into a local dataset, so cdsAF, which the AF picker shows, is not
        // replaced by this wider result.
        loadFromServer(QStringLiteral("GetAF"),
                       {af::ByRef(e1), af::ByRef(e2), zero, zero, af::ByRef(t1), zero, zero,
                        af::ByRef(t2), QString(), af::ByRef(tipos), af::ByRef(f), af::ByRef(tf),
                        QString(), productToBound(QString()), af::ByRef(s)},
                       open);
        loaded[3] = keepExisting(loaded[3], open, QStringLiteral("CONC"), droppedAF);
    }
    // A group with a list shows "Lista" (checking it empties nothing), so what is shown is what
    // the request sends.
    QRadioButton* listas[] = {rbtListaFornec, rbtLComprador, rbtLFiliDest, rbtLAF};
    // The buttons are in the same order as loaded. A disabled button is left as it is, even if its
    // list has codes.
    for (int i = 0; i < 4; ++i)
        if (!Pesqlista::ListaParaChaves(loaded[i]).isEmpty() && listas[i]->isEnabled())
            listas[i]->setChecked(true);
    stPesqFornecedor = loaded[0];
    stPesqComprador = loaded[1];
    // In this mode the confirmation sets the branch from FiliProc, so a saved branch list is not
    // applied.
    if (!Orvalis::ModuFili()) stPesqFiliDest = loaded[2];
    stPesqAF = loaded[3];

    QStringList parts;
    auto name = [&parts](const char* what, const QStringList& codes) {
        // Lists that lost nothing add no line. Suppliers 10 and 12 dropped give "Fornecedor: 10,
        // 12".
        if (!codes.isEmpty())
            parts << QStringLiteral("%1: %2").arg(QString::fromUtf8(what),
                                                  codes.join(QStringLiteral(", ")));
    };
    name("Fornecedor", droppedForn);
    name("Comprador", droppedComp);
    name("Filial Destino", droppedFili);
    name("AF", droppedAF);
    // Shown after the lists are in place, so the message only informs: the remaining codes are
    // already loaded.
    if (!parts.isEmpty())
        af::Framework::instance().showMessage(
            af::MsgKind::Warning,
            QStringLiteral(
                "Códigos que não existem mais foram retirados das opções carregadas:\r\n%1")
                .arg(parts.join(QStringLiteral("\r\n"))));
}

}  // namespace Cli_cmp07601
