// The approval report screen: layout, lookups, lists, the checks before a report and the
// report's parameters.
#include "reports/Cli_cmp07603.h"

#include "filter/Cli_cmp07601.h"
#include "filter/LookupTables.h"
#include "module/Disconnect.h"
#include "platform/framework/Action.h"
#include "platform/framework/CheckResultServ.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"
#include "platform/framework/HostUnits.h"
#include "platform/framework/Pesquisa.h"
#include "platform/framework/ServerReply.h"
#include "platform/packet/Variant.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

#include <exception>

namespace Cli_cmp07603 {

namespace {

// "T" stands for "no restriction" in place of a list of codes. The report parameters, the branch
// query's :P_TCDFILIAL test and the GetAF call all use it, so the text here and the 'T' inside
// that SQL must stay equal.
const QString kTodos = QStringLiteral("T");
// The information background of the host's date fields.
const QColor kInfoBackground(0xFF, 0xFF, 0xE1);

// The new widget belongs to its Qt parent, so nothing here is deleted by hand. The text reaches
// buttons only; for a QLineEdit or another non-button type it is dropped without notice.
template <typename W>
W* make(QWidget* parent, const char* name, const QString& text = {}) {
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    if constexpr (std::is_base_of_v<QAbstractButton, W>) w->setText(text);
    return w;
}

QGroupBox* makeGroup(QWidget* parent, const char* name, const QString& title) {
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(QLatin1String(name));
    return g;
}

QToolButton* lookupButton(QWidget* parent, const char* name,
                          const QString& hint = QStringLiteral("Pesquisar")) {
    QToolButton* b = af::makeToolButton(parent, name, QStringLiteral("..."), hint);
    // With TabFocus a mouse click leaves the focus in the code field. Its editingFinished handler
    // therefore does not check a half-typed code just before the lookup opens.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QLineEdit* readOnly(QWidget* parent, const char* name) {
    auto* e = make<QLineEdit>(parent, name);
    e->setReadOnly(true);
    // Without focus the field is skipped by Tab and by clicks; it only shows the name or weekday
    // that belongs to the field beside it.
    e->setFocusPolicy(Qt::NoFocus);
    return e;
}

void showWeekday(const Cli_cmp07601::TDateEditPlus& date, QLineEdit& name) {
    // An invalid or empty date gives an empty text, which wipes the weekday of the former date.
    name.setText(NomeDiaSemana(date.Date()));
}

}  // namespace

QString NomeDiaSemana(const QDate& date) {
    static const char* const names[] = {"Segunda", "Terça",  "Quarta", "Quinta",
                                        "Sexta",   "Sábado", "Domingo"};
    // Qt counts Monday as 1 and Sunday as 7, so Sunday reads index 6, "Domingo". The validity test
    // must come first: dayOfWeek() is 0 for an invalid date and the index would be -1. fromUtf8 is
    // needed for the accented names.
    return date.isValid() ? QString::fromUtf8(names[date.dayOfWeek() - 1]) : QString();
}

// Reduces a list of chosen AFs to their numbers. An entry is 18 characters, 8 of prefix and 10 of
// number, with "_" before, between and after entries. "_000100010000000123_" has its number at
// index 9 to 18 and gives "_0000000123_". An empty list or "T" comes back unchanged, and repeated
// numbers are kept.
QString ListaNrAutoForn(const QString& stListaAF) {
    if (stListaAF.isEmpty() || stListaAF == kTodos) return stListaAF;
    QString copy = stListaAF;
    QString result;
    while (copy.contains(QLatin1Char('_'))) {
        // What remains after the last entry is its closing "_". Left to the code below, it would
        // add an empty number and a second "_" at the end of the result.
        if (copy == QLatin1String("_")) {
            copy.remove(0, 1);
            continue;
        }
        // Characters 10 to 19 of the copy: the NRAUTOFORN of its first entry.
        result += copy.mid(9, 10) + QLatin1Char('_');
        // Drops the "_" and the 18 characters after it. The next entry's own "_" then stands at
        // index 0, where the fixed positions of mid() expect it.
        copy.remove(copy.indexOf(QLatin1Char('_')), 19);
    }
    return QLatin1Char('_') + result;
}

// --- layout ------------------------------------------------------------------------------

TfrmRelAprovacao::TfrmRelAprovacao(QWidget* parent) : af::TfrmDadosGerRel(parent) {
    setObjectName(QStringLiteral("frmRelAprovacao"));
    setCaption(QStringLiteral("Alteração/Aprovação de AF's"));
    lblCodTela->setText(QStringLiteral("CMP07603"));
    lblCodRel->setText(QStringLiteral("CMP076"));
    HelpFile = QStringLiteral("CMPHELP.HLP");
    HelpContext = 10403902;
    netAprova.setObjectName(QStringLiteral("netAprova"));
    netAprova.setServerName(QStringLiteral("CMP07600.rdmAprova"));
    // The widgets must exist before connectHandlers uses them. Since the handlers are connected
    // last, the setChecked calls made while building the layout run none of them.
    buildLayout();
    defineTables();
    defineMessages();
    connectHandlers();
}

TfrmRelAprovacao::~TfrmRelAprovacao() {
    // The global pointer is cleared only when it refers to this form, so destroying one instance
    // does not lose track of another.
    if (frmRelAprovacao == this) frmRelAprovacao = nullptr;
    // Hiding the widgets while the base destructor runs moves the focus out of a code
    // field; its exit handler must not run on the members already destroyed.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

// Fills the base form's grbDadosRel with one group box per filter. Each widget gets a Qt parent
// that deletes it, and the members are plain pointers to these children.
void TfrmRelAprovacao::buildLayout() {
    QWidget* area = grbDadosRel;
    auto* grid = new QGridLayout(area);

    grbAgrupFili = makeGroup(area, "grbAgrupFili", QStringLiteral("Agrupamento de Filial"));
    {
        auto* row = new QHBoxLayout(grbAgrupFili);
        medAgrupFilial = make<QLineEdit>(grbAgrupFili, "medAgrupFilial");
        // "9999999999;9; ": ten optional digits.
        medAgrupFilial->setInputMask(QStringLiteral("9999999999; "));
        medAgrupFilial->setMaxLength(10);
        btnAgrupFilial =
            lookupButton(grbAgrupFili, "btnAgrupFilial", QStringLiteral("Agrupamento de Filial"));
        edtAgrupFilial = readOnly(grbAgrupFili, "edtAgrupFilial");
        row->addWidget(medAgrupFilial);
        row->addWidget(btnAgrupFilial);
        row->addWidget(edtAgrupFilial, 1);
    }

    // Builds one "all or list" filter: two radio buttons and the lookup button for the list. The
    // member pointers come in by reference and are set here, so each call below fills three
    // members and returns the group box for a fourth.
    auto choice = [&](const char* name, const QString& title, QRadioButton*& todos,
                      const char* tName, const QString& tText, QRadioButton*& lista,
                      const char* lName, QToolButton*& button, const char* bName) {
        // Radio buttons exclude each other among siblings of one parent. A group box for each
        // filter keeps the four pairs independent; in a shared parent only one of the eight
        // buttons could be checked.
        QGroupBox* g = makeGroup(area, name, title);
        auto* row = new QHBoxLayout(g);
        todos = make<QRadioButton>(g, tName, tText);
        lista = make<QRadioButton>(g, lName, QStringLiteral("Lista"));
        button = lookupButton(g, bName);
        row->addWidget(todos);
        row->addWidget(lista);
        row->addWidget(button);
        row->addStretch();
        todos->setChecked(true);
        // No handler is connected yet, so the button's state has to be set by hand to match the
        // checked "all" choice.
        button->setEnabled(false);
        return g;
    };
    grbFiliDest =
        choice("grbFiliDest", QStringLiteral("Filial "), rbtTFiliDest, "rbtTFiliDest",
               QStringLiteral("Todas"), rbtLFiliDest, "rbtLFiliDest", sbtFiliDest, "sbtFiliDest");
    sbtFiliDest->setToolTip(QStringLiteral("Filial Destino"));
    grbAF = choice("grbAF", QStringLiteral("AF's"), rbtTAF, "rbtTAF", QStringLiteral("Todas"),
                   rbtLAF, "rbtLAF", sbtPesqAF, "sbtPesqAF");
    sbtPesqAF->setToolTip(QStringLiteral("Autorização de Fornecimento"));
    grbComprador = choice("grbComprador", QStringLiteral("Comprador"), rbtTComprador,
                          "rbtTComprador", QStringLiteral("Todos"), rbtLComprador, "rbtLComprador",
                          sbtPesqComprador, "sbtPesqComprador");
    GroupBox1 = choice("GroupBox1", QStringLiteral("Operador"), rbtTOperador, "rbtTOperador",
                       QStringLiteral("Todos"), rbtLOperador, "rbtLOperador", sbtPesqOperador,
                       "sbtPesqOperador");

    grbData = makeGroup(area, "grbData", QStringLiteral("Data"));
    {
        auto* g = new QGridLayout(grbData);
        depDataIni = make<Cli_cmp07601::TDateEditPlus>(grbData, "depDataIni");
        edtDataIni = readOnly(grbData, "edtDataIni");
        depDataFinal = make<Cli_cmp07601::TDateEditPlus>(grbData, "depDataFinal");
        edtDataFinal = readOnly(grbData, "edtDataFinal");
        for (QLineEdit* d :
             {static_cast<QLineEdit*>(depDataIni), static_cast<QLineEdit*>(depDataFinal)}) {
            // Changing a copy of the field's own palette keeps its other colours; only the
            // background differs.
            QPalette pal = d->palette();
            pal.setColor(QPalette::Base, kInfoBackground);
            d->setPalette(pal);
        }
        g->addWidget(new QLabel(QStringLiteral("Inicial "), grbData), 0, 0);
        g->addWidget(depDataIni, 0, 1);
        g->addWidget(edtDataIni, 0, 2);
        g->addWidget(new QLabel(QStringLiteral("Final"), grbData), 1, 0);
        g->addWidget(depDataFinal, 1, 1);
        g->addWidget(edtDataFinal, 1, 2);
    }

    GroupBox2 = makeGroup(area, "GroupBox2", QStringLiteral("Produto"));
    {
        auto* g = new QGridLayout(GroupBox2);
        medProdIni = make<QLineEdit>(GroupBox2, "medProdIni");
        btpProdIni = lookupButton(GroupBox2, "btpProdIni", QStringLiteral("Produto"));
        edtProdIni = readOnly(GroupBox2, "edtProdIni");
        medProdFin = make<QLineEdit>(GroupBox2, "medProdFin");
        btpProdFin = lookupButton(GroupBox2, "btpProdFin", QStringLiteral("Produto"));
        edtProdFin = readOnly(GroupBox2, "edtProdFin");
        g->addWidget(new QLabel(QStringLiteral("Inicial "), GroupBox2), 0, 0);
        g->addWidget(medProdIni, 0, 1);
        g->addWidget(btpProdIni, 0, 2);
        g->addWidget(edtProdIni, 0, 3);
        g->addWidget(new QLabel(QStringLiteral("Final"), GroupBox2), 1, 0);
        g->addWidget(medProdFin, 1, 1);
        g->addWidget(btpProdFin, 1, 2);
        g->addWidget(edtProdFin, 1, 3);
        g->setColumnStretch(3, 1);
    }

    grid->addWidget(grbAgrupFili, 0, 0, 1, 2);
    grid->addWidget(grbFiliDest, 1, 0);
    grid->addWidget(grbAF, 1, 1);
    grid->addWidget(grbComprador, 2, 0);
    grid->addWidget(GroupBox1, 2, 1);
    grid->addWidget(grbData, 3, 0, 1, 2);
    grid->addWidget(GroupBox2, 4, 0, 1, 2);
}

// Prepares queries and client tables without reading a row. Each qry object runs the SQL, and the
// cds table of the same purpose later receives its rows as a packet. This has to precede
// FormCreate, which sets an edit mask on the CDARVPROD field added here.
void TfrmRelAprovacao::defineTables() {
    using af::FieldType;
    Cli_cmp07601::defineLookupTables(cdsGrupFili, cdsFiliAgrupFili, cdsAF);

    // With :P_TCDFILIAL = 'T' the condition holds for each row and the code in :P_CDFILIAL no
    // longer matters. sbtFiliDestClick uses it this way to list all branches.
    qryFilial.SQL << QStringLiteral("SELECT FILIAL.CDFILIAL, FILIAL.NMFILIAL FROM FILIAL")
                  << QStringLiteral("WHERE (FILIAL.CDFILIAL = :P_CDFILIAL OR :P_TCDFILIAL = 'T')")
                  << QStringLiteral("ORDER BY FILIAL.CDFILIAL");
    cdsFilial.setObjectName(QStringLiteral("qryFilial"));

    qryProduto.SQL << QStringLiteral(
        "SELECT CDPRODUTO, CDARVPROD, NMPRODUTO FROM PRODUTO ORDER BY CDARVPROD");
    cdsProduto.setObjectName(QStringLiteral("qryProduto"));
    // CDPRODUTO is loaded but hidden; the user sees and types CDARVPROD, which is also the code
    // the product filters compare and send.
    cdsProduto.addField(QStringLiteral("CDPRODUTO"), FieldType::Text, 10).setVisible(false);
    cdsProduto.addField(QStringLiteral("CDARVPROD"), FieldType::Text, 20)
        .setDisplayLabel(QStringLiteral("Código"));
    cdsProduto.addField(QStringLiteral("NMPRODUTO"), FieldType::Text, 50)
        .setDisplayLabel(QStringLiteral("Nome"));
    dtsProduto.setObjectName(QStringLiteral("dtsProduto"));
    dtsProduto.setDataSet(&cdsProduto);

    // The inner join gives the buyer's name and leaves out a buyer whose code has no row in
    // OPERADOR.
    qryPesqComp.SQL << QStringLiteral(
                           "SELECT COMPRADOR.CDOPERADOR, OPERADOR.NMOPERADOR FROM COMPRADOR")
                    << QStringLiteral("JOIN OPERADOR ON OPERADOR.CDOPERADOR = COMPRADOR.CDOPERADOR")
                    << QStringLiteral("ORDER BY COMPRADOR.CDOPERADOR");
    cdsPesqComp.setObjectName(QStringLiteral("qryPesqComp"));
    qryPesqOperador.SQL << QStringLiteral(
        "SELECT CDOPERADOR, NMOPERADOR FROM OPERADOR ORDER BY CDOPERADOR");
    cdsPesqOperador.setObjectName(QStringLiteral("qryPesqOperador"));
}

// Registers the screen's texts under the keys used with msgPadrao.Msg. Keys also travel as plain
// strings through Vd_Produto and the refuse helper of Vd_Parametros, so the compiler does not
// notice a renamed key; search for its text before changing one.
void TfrmRelAprovacao::defineMessages() {
    msgPadrao.Add({
        {"AgrupFili_NCAD", "Agrupamento de Filial não cadastrado."},
        {"FilialDest", "Filial Destino"},
        {"AF", "Autorização de Fornecimento"},
        {"N_Comprador_Cad", "Não há comprador cadastrado."},
        {"Comprador", "Comprador"},
        {"N_Operador_Cad", "Não há operador cadastrado,"},
        {"Operador", "Operador"},
        {"ProdIni_Inf", "Produto Inicial deve ser informado."},
        {"ProdFin_Inf", "Produto Final deve ser informado."},
        {"FilDest_Inf", "Filial Destino deve ser informada."},
        {"AF_Inf", "AF deve ser informada."},
        {"Comp_Inf", "Comprador deve ser informado."},
        {"Oper_Inf", "Operador deve ser informado."},
        {"Data_Ini>Fin", "Data Inicial deve ser menor que a Data Final."},
        {"Prod_Ini>Fin", "Produto inicial deve ser menor que o produto final."},
        {"DtIni_Inf", "Data Inicial deve ser informada."},
        {"DtFin_Inf", "Data Final deve ser informada."},
        {"Arq_Rel_Err",
         "O arquivo contendo a definição do relatório de código '%s' não foi encontrado no "
         "diretório '%s'."},
        {"NovoCaption", "Título do relatório"},
        {"NovoPrompt", "Informe o título do relatório:"},
    });
}

// Ties widgets to the handler methods. The choice of signal matters: code fields use textEdited,
// which only typing triggers, while the date fields use textChanged, which also fires when code
// changes the text.
void TfrmRelAprovacao::connectHandlers() {
    using af::onChecked;
    onChecked(rbtTFiliDest, this, &TfrmRelAprovacao::rbtTFiliDestClick);
    onChecked(rbtLFiliDest, this, &TfrmRelAprovacao::rbtLFiliDestClick);
    onChecked(rbtTAF, this, &TfrmRelAprovacao::rbtTAFClick);
    onChecked(rbtLAF, this, &TfrmRelAprovacao::rbtLAFClick);
    onChecked(rbtTComprador, this, &TfrmRelAprovacao::rbtTCompradorClick);
    onChecked(rbtLComprador, this, &TfrmRelAprovacao::rbtLCompradorClick);
    onChecked(rbtTOperador, this, &TfrmRelAprovacao::rbtTOperadorClick);
    onChecked(rbtLOperador, this, &TfrmRelAprovacao::rbtLOperadorClick);

    af::connectAction(btnAgrupFilial, &QToolButton::clicked, this,
                      [this] { btnAgrupFilialClick(); });
    // Must stay textEdited. Vd_AgrupFilial writes the adjusted code back with setText; with
    // textChanged that would run medAgrupFilialChange and throw away the chosen branches each time
    // the code is rewritten differently.
    af::connectAction(medAgrupFilial, &QLineEdit::textEdited, this,
                      [this] { medAgrupFilialChange(); });
    // editingFinished comes on Enter as well as on losing the focus, so the check can run while
    // the user is still in the field.
    af::connectAction(medAgrupFilial, &QLineEdit::editingFinished, this,
                      [this] { medAgrupFilialExit(); });
    af::connectAction(sbtFiliDest, &QToolButton::clicked, this, [this] { sbtFiliDestClick(); });
    af::connectAction(sbtPesqAF, &QToolButton::clicked, this, [this] { sbtPesqAFClick(); });
    af::connectAction(sbtPesqComprador, &QToolButton::clicked, this,
                      [this] { sbtPesqCompradorClick(); });
    af::connectAction(sbtPesqOperador, &QToolButton::clicked, this,
                      [this] { sbtPesqOperadorClick(); });
    af::connectAction(btpProdIni, &QToolButton::clicked, this, [this] { btpProdIniClick(); });
    af::connectAction(btpProdFin, &QToolButton::clicked, this, [this] { btpProdFinClick(); });
    af::connectAction(medProdIni, &QLineEdit::textEdited, this, [this] { medProdIniChange(); });
    af::connectAction(medProdFin, &QLineEdit::textEdited, this, [this] { medProdFinChange(); });
    af::connectAction(medProdIni, &QLineEdit::editingFinished, this, [this] { medProdIniExit(); });
    af::connectAction(medProdFin, &QLineEdit::editingFinished, this, [this] { medProdFinExit(); });
    af::connectAction(depDataIni, &QLineEdit::textChanged, this, [this] { depDataIniChange(); });
    af::connectAction(depDataFinal, &QLineEdit::textChanged, this,
                      [this] { depDataFinalChange(); });
    af::connectAction(depDataIni, &Cli_cmp07601::TDateEditPlus::exited, this,
                      [this] { depDataIniExit(); });
    af::connectAction(depDataFinal, &Cli_cmp07601::TDateEditPlus::exited, this,
                      [this] { depDataFinalExit(); });
}

// --- creation, activation, close ------------------------------------------------------------

void TfrmRelAprovacao::FormCreate() {
    af::TfrmDadosGerRel::FormCreate();
    // One mask for both product fields and the table's code column, so a code looks the same in
    // the lookup and in the field it is copied to.
    const QString mask = Orvalis::DBPict(Orvalis::pkProduto);
    medProdIni->setInputMask(mask);
    medProdFin->setInputMask(mask);
    cdsProduto.FieldByName(u"CDARVPROD").setEditMask(mask);
    // Today comes from the framework's clock and not from QDate::currentDate(), and both ends of
    // the period start on that day.
    const QDate today = af::Framework::instance().now().date();
    depDataIni->setDate(today);
    depDataFinal->setDate(today);
    // The weekday is filled in directly because textChanged stays silent when the field already
    // holds this date's text.
    showWeekday(*depDataIni, *edtDataIni);
    showWeekday(*depDataFinal, *edtDataFinal);

    stListaFiliDest.clear();
    stListaAF.clear();
    stListaComprador.clear();
    stListaOperador.clear();
    rbtTFiliDest->setChecked(true);
    rbtTAF->setChecked(true);
    rbtTComprador->setChecked(true);
    rbtTOperador->setChecked(true);
    // Host and port are read when the connection is about to open, so the hook must be in place
    // before setConnected(true) below.
    netAprova.BeforeConnect = [](af::TNetConnection& c) {
        c.setHost(Orvalis::WebURL());
        c.setPort(Orvalis::WebPort());
    };
    netAprova.setConnected(true);

    if (Orvalis::ModuFili()) {
        // With ModuFili() the report is tied to the one branch of FiliProc(). Grouping is disabled
        // and the list is fixed: a branch "0001" becomes "_0001_", the same "_"-delimited form a
        // list has elsewhere.
        Consiste::SetChildEnabled(grbAgrupFili, false);
        rbtLFiliDest->setChecked(true);
        stListaFiliDest = QLatin1Char('_') + Orvalis::FiliProc() + QLatin1Char('_');
        // Disabled last, because rbtLFiliDestClick enables sbtFiliDest when "Lista" is checked.
        // While the group is disabled the user cannot replace the fixed list.
        Consiste::SetChildEnabled(grbFiliDest, false);
    } else {
        rbtTFiliDest->setChecked(true);
        sbtFiliDest->setEnabled(false);
    }
}

void TfrmRelAprovacao::FormActivate() {
    // repaint() draws at once, where update() would only queue the drawing, so the form is on
    // screen before the base class's activation work starts.
    repaint();
    af::TfrmDadosGerRel::FormActivate();
}

void TfrmRelAprovacao::FormClose(CloseAction& action) {
    // The server connection is ended before the base class decides the rest of the close through
    // action.
    afmodule::disconnectFully(netAprova);
    af::TfrmDadosGerRel::FormClose(action);
}

void TfrmRelAprovacao::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    // F9 acts as a click on the lookup button of the focused field. If that button is disabled, as
    // it is while "all" is chosen, or the focus is elsewhere, the key goes on to the base class.
    if (key == Qt::Key_F9) {
        QWidget* focus = focusWidget();
        const std::pair<QWidget*, QToolButton*> lookups[] = {
            {rbtLFiliDest, sbtFiliDest},       {rbtLAF, sbtPesqAF},
            {rbtLComprador, sbtPesqComprador}, {rbtLOperador, sbtPesqOperador},
            {medProdIni, btpProdIni},          {medProdFin, btpProdFin}};
        for (const auto& [field, button] : lookups)
            if (focus == field && button->isEnabled()) {
                // Zero marks the key as used. It is set before the click, since the click opens a
                // lookup and returns only when that is done.
                key = 0;
                button->click();
                return;
            }
    }
    af::TfrmDadosGerRel::FormKeyDown(key, shift);
}

// --- choices -------------------------------------------------------------------------------

void TfrmRelAprovacao::rbtTFiliDestClick() {
    sbtFiliDest->setEnabled(rbtLFiliDest->isChecked());
    stListaFiliDest.clear();
    // The AFs offered by sbtPesqAFClick depend on the chosen branches, so an AF list picked under
    // the former branch choice is dropped together with it.
    stListaAF.clear();
}
void TfrmRelAprovacao::rbtLFiliDestClick() {
    // Only the button is enabled; the list stays empty until the user picks from it, and
    // Vd_Parametros refuses "Lista" with an empty branch list.
    sbtFiliDest->setEnabled(true);
}
void TfrmRelAprovacao::rbtTAFClick() {
    sbtPesqAF->setEnabled(false);
    // An empty list is enough here: while "all" is checked, the report parameter is "T" whatever
    // the list holds.
    stListaAF.clear();
}
void TfrmRelAprovacao::rbtLAFClick() {
    sbtPesqAF->setEnabled(true);
}
void TfrmRelAprovacao::rbtTCompradorClick() {
    sbtPesqComprador->setEnabled(false);
    stListaComprador = kTodos;
}
void TfrmRelAprovacao::rbtLCompradorClick() {
    sbtPesqComprador->setEnabled(true);
}
void TfrmRelAprovacao::rbtTOperadorClick() {
    sbtPesqOperador->setEnabled(false);
    stListaOperador = kTodos;
}
void TfrmRelAprovacao::rbtLOperadorClick() {
    sbtPesqOperador->setEnabled(true);
}

// Single way out to the server. It hands back the raw reply; the callers pass it through
// CheckResultServ before they take the packet out of it.
QVariant TfrmRelAprovacao::callServer(const QString& method,
                                      std::initializer_list<af::CallArg> args) {
    // When serverCall is set it answers instead of netAprova, and the connection is not used. The
    // arguments are copied into a QList for it.
    if (serverCall) return serverCall(method, QList<af::CallArg>(args));
    return netAprova.AppServer().call(method, args);
}

// Reads the groups anew on each call, unlike openProdutos, so a code is checked against the
// server's present data. The guard keeps the busy state until the method ends, also when it ends
// by an exception.
void TfrmRelAprovacao::loadGrupFili() {
    af::BusyGuard busy(this, af::bkListData);
    const QVariant r = Consiste::CheckResultServ(callServer(QStringLiteral("GetAgrupFili"), {}),
                                                 true, Consiste::rkPacket);
    cdsGrupFili.setData(af::replyPacket(r, QStringLiteral("GetAgrupFili")));
}

void TfrmRelAprovacao::btnAgrupFilialClick() {
    loadGrupFili();
    // The lines after such a check rely on MensErro, called with true, not returning: there is no
    // return here, and an empty table has no row to choose. The same holds for the other checks of
    // this form.
    if (cdsGrupFili.IsEmpty())
        Consiste::MensErro(QStringLiteral("Não há agrupamento cadastrado."), true);
    // When the lookup ends without a choice, both fields keep what they had. Otherwise the table
    // stands on the chosen row, which the next lines read.
    if (!Pesquisa::Pesquisar(cdsGrupFili, QStringLiteral("Agrupamento de Filial"))) return;
    medAgrupFilial->setText(cdsGrupFili.FieldByName(u"CDGRUPFILI").AsString());
    edtAgrupFilial->setText(cdsGrupFili.FieldByName(u"NMGRUPFILI").AsString());
}

void TfrmRelAprovacao::medAgrupFilialChange() {
    // The branches were picked within the former group, so they go as soon as its code is edited,
    // along with the name shown.
    stListaFiliDest.clear();
    edtAgrupFilial->clear();
}

void TfrmRelAprovacao::medAgrupFilialExit() {
    Vd_AgrupFilial();
}

// Checks the typed group and shows its name; used when the field is left and again before a
// report. An empty code is valid and means no group.
void TfrmRelAprovacao::Vd_AgrupFilial() {
    if (medAgrupFilial->text().trimmed().isEmpty()) return;
    // The guard needs a name so that it lives to the end of the method; as an unnamed temporary it
    // would be gone before the checks it covers.
    const auto focus = af::focusOnFailure(medAgrupFilial);
    loadGrupFili();
    const af::Field& cd = cdsGrupFili.FieldByName(u"CDGRUPFILI");
    const QString code = Consiste::Ajusta(medAgrupFilial->text(), cd.Size());
    // The code, fitted to the size of CDGRUPFILI, is written back before the search, so the user
    // sees the very value that was looked for, also when it is not found.
    medAgrupFilial->setText(code);
    if (!cdsGrupFili.Locate(QStringLiteral("CDGRUPFILI"), code, {af::loCaseInsensitive}))
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("AgrupFili_NCAD")), true);
    edtAgrupFilial->setText(cdsGrupFili.FieldByName(u"NMGRUPFILI").AsString());
}

void TfrmRelAprovacao::sbtFiliDestClick() {
    // Empties the table first, so a failing server call cannot leave the branches of another group
    // behind.
    if (cdsFiliAgrupFili.Active()) cdsFiliAgrupFili.EmptyDataSet();
    const QString grupo = medAgrupFilial->text().trimmed();
    // Without a group all branches come from the local query; with one, the server supplies only
    // the branches of that group. Both ways end in the same list dialog and store into
    // stListaFiliDest.
    if (grupo.isEmpty()) {
        qryFilial.ParamByName(QStringLiteral("P_CDFILIAL")).setValue(QString());
        qryFilial.ParamByName(QStringLiteral("P_TCDFILIAL")).setValue(kTodos);
        {
            // The inner block ends the busy state before the dialog opens; otherwise it would last
            // for as long as the user is choosing.
            af::BusyGuard busy(this, af::bkListData);
            qryFilial.Close();
            qryFilial.Open();
            cdsFilial.setData(qryFilial.toPacket());
        }
        if (cdsFilial.IsEmpty())
            Consiste::MensErro(QStringLiteral("Não há filial cadastrada."), true);
        Pesqlista::PesquisaLista(cdsFilial, QStringLiteral("CDFILIAL"),
                                 msgPadrao.Msg(QStringLiteral("FilialDest")), stListaFiliDest);
        return;
    }
    {
        af::BusyGuard busy(this, af::bkListData);
        const QVariant r = Consiste::CheckResultServ(
            callServer(QStringLiteral("GetFiliAgrupFili"), {medAgrupFilial->text()}), true,
            Consiste::rkPacket);
        cdsFiliAgrupFili.setData(af::replyPacket(r, QStringLiteral("GetFiliAgrupFili")));
    }
    if (cdsFiliAgrupFili.IsEmpty())
        Consiste::MensErro(QStringLiteral("Não há filial cadastrada."), true);
    Pesqlista::PesquisaLista(cdsFiliAgrupFili, QStringLiteral("CDFILIAL"),
                             msgPadrao.Msg(QStringLiteral("FilialDest")), stListaFiliDest);
}

void TfrmRelAprovacao::sbtPesqAFClick() {
    if (cdsAF.Active()) cdsAF.EmptyDataSet();
    // A local copy, because ByRef lets the server write to the argument and stListaFiliDest must
    // keep the user's choice. No branch list is sent as "T", meaning AFs of all branches.
    QString filiais = stListaFiliDest.isEmpty() ? kTodos : stListaFiliDest;
    {
        af::BusyGuard busy(this, af::bkListData);
        const QVariant r = Consiste::CheckResultServ(
            callServer(QStringLiteral("GetAF"), {af::ByRef(filiais)}), true, Consiste::rkPacket);
        cdsAF.setData(af::replyPacket(r, QStringLiteral("GetAF")));
    }
    if (cdsAF.IsEmpty()) Consiste::MensErro(QStringLiteral("Não há AF cadastrada."), true);
    // CONC supplies the entries of stListaAF. ListaNrAutoForn cuts them at fixed positions, so a
    // change in the width of CONC must be made there too.
    Pesqlista::PesquisaLista(cdsAF, QStringLiteral("CONC"), msgPadrao.Msg(QStringLiteral("AF")),
                             stListaAF);
}

void TfrmRelAprovacao::sbtPesqCompradorClick() {
    {
        af::BusyGuard busy(this, af::bkListData);
        // Closing first makes Open run the query again, so buyers added since the last click
        // appear.
        qryPesqComp.Close();
        qryPesqComp.Open();
        cdsPesqComp.setData(qryPesqComp.toPacket());
    }
    if (cdsPesqComp.IsEmpty())
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("N_Comprador_Cad")), true);
    Pesqlista::PesquisaLista(cdsPesqComp, QStringLiteral("CDOPERADOR"),
                             msgPadrao.Msg(QStringLiteral("Comprador")), stListaComprador);
}

void TfrmRelAprovacao::sbtPesqOperadorClick() {
    {
        af::BusyGuard busy(this, af::bkListData);
        // Reopened at each click for the same reason as the buyers' query, then copied to the
        // client table that the dialog shows.
        qryPesqOperador.Close();
        qryPesqOperador.Open();
        cdsPesqOperador.setData(qryPesqOperador.toPacket());
    }
    if (cdsPesqOperador.IsEmpty())
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("N_Operador_Cad")), true);
    Pesqlista::PesquisaLista(cdsPesqOperador, QStringLiteral("CDOPERADOR"),
                             msgPadrao.Msg(QStringLiteral("Operador")), stListaOperador);
}

// --- products --------------------------------------------------------------------------------

void TfrmRelAprovacao::openProdutos() {
    // Products are loaded once and then kept, so one added later is not seen by this form; an
    // empty result is asked for again at the next call. Returning early also keeps the current
    // row, which the exit handlers of both product fields compare with.
    if (cdsProduto.Active() && !cdsProduto.IsEmpty()) return;
    qryProduto.Close();
    qryProduto.Open();
    cdsProduto.setData(qryProduto.toPacket());
}

void TfrmRelAprovacao::btpProdIniClick() {
    openProdutos();
    if (cdsProduto.IsEmpty())
        Consiste::MensErro(QStringLiteral("Não há produto cadastrado."), true);
    // Both product fields share cdsProduto and its current row. A lookup for one field moves the
    // row away from the other's product, which is why the exit handlers compare codes before they
    // trust the row.
    if (!Pesquisa::Pesquisar(dtsProduto, QStringLiteral("Produto"))) return;
    medProdIni->setText(cdsProduto.FieldByName(u"CDARVPROD").AsString());
    edtProdIni->setText(cdsProduto.FieldByName(u"NMPRODUTO").AsString());
}

void TfrmRelAprovacao::btpProdFinClick() {
    openProdutos();
    if (cdsProduto.IsEmpty())
        Consiste::MensErro(QStringLiteral("Não há produto cadastrado."), true);
    if (!Pesquisa::Pesquisar(dtsProduto, QStringLiteral("Produto"))) return;
    medProdFin->setText(cdsProduto.FieldByName(u"CDARVPROD").AsString());
    edtProdFin->setText(cdsProduto.FieldByName(u"NMPRODUTO").AsString());
}

void TfrmRelAprovacao::medProdIniChange() {
    // The name belongs to the code as it was before the edit; it returns when the field is left
    // with a valid code.
    edtProdIni->clear();
}
void TfrmRelAprovacao::medProdFinChange() {
    edtProdFin->clear();
}

// Common check of both product fields. On leaving a field an empty code is accepted (required is
// false); before a report it is refused with the message under emptyKey. A filled code is checked
// against the product table either way, and its name is then shown.
void TfrmRelAprovacao::Vd_Produto(QLineEdit* code, QLineEdit* name, const char* emptyKey,
                                  bool required) {
    const auto focus = af::focusOnFailure(code, true);
    // Takes the code through maskedValue, the same call the exit handlers and the report
    // parameters use, so all of them work with one form of the code.
    QString value = Cli_cmp07601::maskedValue(*code);
    if (value.isEmpty()) {
        if (required) Consiste::MensErro(msgPadrao.Msg(QLatin1String(emptyKey)), true);
        return;
    }
    // The table must be loaded before ValidEx, which works on it through dtsProduto.
    openProdutos();
    Tabvalid::ValidEx(dtsProduto, Tabvalid::ckProduto, value, 0, QString(), true);
    name->setText(Lib00210::Dados_Produto(value).value(0).toString());
}

void TfrmRelAprovacao::medProdIniExit() {
    const QString value = Cli_cmp07601::maskedValue(*medProdIni);
    // Shortcut after a lookup: if the current row already holds this code, its name is taken
    // without a new check. A closed table, no current row or an empty code goes on to Vd_Produto.
    if (cdsProduto.Active() && !cdsProduto.Eof() && !value.isEmpty() &&
        cdsProduto.FieldByName(u"CDARVPROD").AsString() == value) {
        edtProdIni->setText(cdsProduto.FieldByName(u"NMPRODUTO").AsString());
        return;
    }
    Vd_Produto(medProdIni, edtProdIni, "ProdIni_Inf", false);
}

void TfrmRelAprovacao::medProdFinExit() {
    const QString value = Cli_cmp07601::maskedValue(*medProdFin);
    // After a lookup for the initial product the shared row holds that product, so a different
    // final code does not match here and gets the full check.
    if (cdsProduto.Active() && !cdsProduto.Eof() && !value.isEmpty() &&
        cdsProduto.FieldByName(u"CDARVPROD").AsString() == value) {
        edtProdFin->setText(cdsProduto.FieldByName(u"NMPRODUTO").AsString());
        return;
    }
    Vd_Produto(medProdFin, edtProdFin, "ProdFin_Inf", false);
}

// --- dates -----------------------------------------------------------------------------------

void TfrmRelAprovacao::depDataIniChange() {
    showWeekday(*depDataIni, *edtDataIni);
}
void TfrmRelAprovacao::depDataFinalChange() {
    showWeekday(*depDataFinal, *edtDataFinal);
}
void TfrmRelAprovacao::depDataIniExit() {
    // Vd_Parametros calls CheckDate again before a report, so this early check is a convenience
    // and not the only one.
    depDataIni->CheckDate();
}
void TfrmRelAprovacao::depDataFinalExit() {
    depDataFinal->CheckDate();
}

// --- checks and the report -------------------------------------------------------------------

void TfrmRelAprovacao::Vd_Parametros() {
    // Moves the focus to the field at fault before the message, since nothing after MensErro runs.
    // The first failing check thus ends Vd_Parametros, and the order of the checks decides which
    // message the user gets.
    auto refuse = [this](QWidget* focus, const char* key) {
        focus->setFocus(Qt::OtherFocusReason);
        Consiste::MensErro(msgPadrao.Msg(QLatin1String(key)), true);
    };
    // The single values are checked first; the comparisons at the end rely on dates and products
    // that have passed.
    depDataIni->CheckDate();
    depDataFinal->CheckDate();
    Vd_AgrupFilial();
    Vd_Produto(medProdIni, edtProdIni, "ProdIni_Inf", true);
    Vd_Produto(medProdFin, edtProdFin, "ProdFin_Inf", true);

    // "Lista" with nothing picked is refused here; otherwise an empty list would go out as the
    // branch parameter.
    if (rbtLFiliDest->isChecked() && stListaFiliDest.isEmpty()) refuse(rbtLFiliDest, "FilDest_Inf");
    if (rbtLAF->isChecked() && stListaAF.isEmpty()) refuse(rbtLAF, "AF_Inf");
    if (rbtLComprador->isChecked() && stListaComprador.isEmpty()) refuse(rbtLComprador, "Comp_Inf");
    if (rbtLOperador->isChecked() && stListaOperador.isEmpty()) refuse(rbtLOperador, "Oper_Inf");
    if (depDataIni->isEmpty()) refuse(depDataIni, "DtIni_Inf");
    if (depDataFinal->isEmpty()) refuse(depDataFinal, "DtFin_Inf");
    const QString prodIni = Cli_cmp07601::maskedValue(*medProdIni);
    const QString prodFin = Cli_cmp07601::maskedValue(*medProdFin);
    if (prodIni.isEmpty()) refuse(medProdIni, "ProdIni_Inf");
    if (prodFin.isEmpty()) refuse(medProdFin, "ProdFin_Inf");

    // Equal dates pass, so a period of one day is allowed.
    if (depDataFinal->Date() < depDataIni->Date()) refuse(depDataIni, "Data_Ini>Fin");
    // Codes are compared as text, character by character, and not as numbers: "0110" comes after
    // "0109", but "10" comes before "9". Equal codes pass and select a single product.
    if (prodIni > prodFin) refuse(medProdIni, "Prod_Ini>Fin");
}

void TfrmRelAprovacao::sbtPreviewClick() {
    // A failed check leaves by exception, so the base class does not start the preview. Printing
    // and saving below are guarded the same way.
    Vd_Parametros();
    af::TfrmDadosGerRel::sbtPreviewClick();
}

void TfrmRelAprovacao::sbtPrintClick() {
    Vd_Parametros();
    af::TfrmDadosGerRel::sbtPrintClick();
}

void TfrmRelAprovacao::sbtSalvarComoClick() {
    Vd_Parametros();
    af::TfrmDadosGerRel::sbtSalvarComoClick();
}

// Hands the filters to the report. Where "all" is checked "T" goes out, whatever the list variable
// holds, and the AF list is first cut down to its numbers. Both dates go as midnight of their day.
// The final product is filled with "Z" to 20 characters, the size of CDARVPROD: "0102" becomes
// "0102" and sixteen "Z", so longer digit codes beginning with "0102" still sort below the limit.
void TfrmRelAprovacao::rpddPadraoBeforeGetQueryParams(QVariantMap& params) {
    auto set = [&params](const char* name, const QVariant& value) {
        const QString key = QLatin1String(name);
        // Only parameters that the report already has are given a value; one it does not declare
        // is skipped, so reports may use just some of these filters.
        if (params.contains(key)) params[key] = value;
    };
    set("L_CDFILDEST", rbtTFiliDest->isChecked() ? kTodos : stListaFiliDest);
    set("L_AUTOFORNE", rbtTAF->isChecked() ? kTodos : ListaNrAutoForn(stListaAF));
    set("L_COMPRADOR", rbtTComprador->isChecked() ? kTodos : stListaComprador);
    set("L_OPERADOR", rbtTOperador->isChecked() ? kTodos : stListaOperador);
    set("P_DTINI", QDateTime(depDataIni->Date(), QTime(0, 0)));
    set("P_DTFIN", QDateTime(depDataFinal->Date(), QTime(0, 0)));
    set("P_PRODINI", Cli_cmp07601::maskedValue(*medProdIni));
    set("P_PRODFIN", Cli_cmp07601::maskedValue(*medProdFin).leftJustified(20, QLatin1Char('Z')));
    set("P_CDAGRUPFILI", medAgrupFilial->text().trimmed());
}

}  // namespace Cli_cmp07603
