// The filter dialog: layout, creation, activation, saving and restoring the criteria, the
// radio buttons and close.
#include "filter/Cli_cmp07601.h"

#include "platform/dataset/EditMask.h"

#include "approval/Cli_cmp07600.h"
#include "platform/framework/Action.h"
#include "platform/framework/HostUnits.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

namespace Cli_cmp07601 {

namespace {

const QString kTodos = QStringLiteral("T");

// IDSISDOS of the approval screen's general parameters; empty while there is no screen.
QString idSisDos() {
    const Cli_cmp07600::TfrmAprovaAF* aprova = Cli_cmp07600::frmAprovaAF;
    // A closed or empty dataset has no current row to read, so it gives the same empty text as a
    // missing screen or field. Callers compare the result with "3", which is then false.
    if (!aprova || !aprova->cdsParamGeral.Active() || aprova->cdsParamGeral.IsEmpty()) return {};
    const af::Field* f = aprova->cdsParamGeral.FindField(u"IDSISDOS");
    return f ? f->AsString() : QString();
}

QGroupBox* makeGroup(QWidget* parent, const char* name, const QString& title) {
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(QLatin1String(name));
    g->setStyleSheet(QStringLiteral("QGroupBox { font-weight: bold; }"));
    return g;
}

// Creates a named child of any widget class. Only buttons receive the text: the constexpr test
// drops the setText call for classes that lack it, and a text passed for a line edit is ignored.
template <typename W>
W* make(QWidget* parent, const char* name, const QString& text = {}) {
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    if constexpr (std::is_base_of_v<QAbstractButton, W>) w->setText(text);
    return w;
}

QToolButton* lookupButton(QWidget* parent, const char* name) {
    QToolButton* b =
        af::makeToolButton(parent, name, QStringLiteral("..."), QStringLiteral("Pesquisar"));
    // The button is reached with Tab, but a mouse click does not move the focus to it. The field
    // being edited keeps the focus when the button is clicked.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QLineEdit* nameField(QWidget* parent, const char* name) {
    auto* e = make<QLineEdit>(parent, name);
    // The name is filled in by code alone: it cannot be typed into, and the Tab order skips it.
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    return e;
}

// The saved list: a "T" left by a confirmation is not a choice.
QString savedList(const QString& list) {
    return list == kTodos ? QString() : list;
}

QDateTime savedDate(const TDateEditPlus& edit) {
    // The day is stored at midnight, and an empty field is stored as a null QDateTime, which
    // restoreDate turns back into an empty field.
    const QDate d = edit.Date();
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
}

void restoreDate(TDateEditPlus& edit, const QDateTime& saved) {
    // Clearing comes first, so that a criterion saved without a date also removes the date now
    // shown.
    edit.Clear();
    if (saved.isValid() && !af::isDateTimeZero(saved)) edit.setDate(saved.date());
}

// "Lista" takes `lista`, "Todos"/"Todas" its opposite (one of the two really changes, so
// its handler runs).
void restoreChoice(QRadioButton& todos, QRadioButton& listaButton, bool lista) {
    // Qt ignores unchecking the checked button of an exclusive pair. With lista false this line
    // therefore changes nothing and the next one moves the mark; with lista true this line does
    // both and the next has nothing left to do. If the pair already stands as asked, neither
    // button changes, so callers must still set the list text themselves.
    listaButton.setChecked(lista);
    todos.setChecked(!lista);
}

}  // namespace

// The padding makes a short code cover everything below it when compared as text: "0102001"
// becomes "0102001" and thirteen "Z", which sorts after "0102001005". An empty code becomes twenty
// "Z", and one longer than 20 characters is returned uncut.
QString productToBound(const QString& cdProdFin) {
    return cdProdFin.leftJustified(20, QLatin1Char('Z'));
}

// Splits each chosen key into its branch and its number, keeping the order, so the entries at one
// position of both lists belong to the same AF. For example "_000100020000000123_" gives "_0001_"
// and "_0000000123_". Two AFs of one branch list that branch twice; duplicates are not merged.
AFLists afLists(const QString& stPesqAF, const QString& stPesqFiliDest) {
    // With no AF chosen, the branch selection passes through unchanged. An empty text stays empty
    // here and is not turned into "T".
    if (stPesqAF.isEmpty() || stPesqAF == kTodos) return {stPesqAF, stPesqFiliDest};
    AFLists out;
    // The outer underscores of "_a_b_" would yield an empty key at each end; SkipEmptyParts drops
    // them.
    for (const QString& key : stPesqAF.split(QLatin1Char('_'), Qt::SkipEmptyParts)) {
        // CDFILDEST leads the key, NRAUTOFORN ends it.
        out.filiDest += key.left(4) + QLatin1Char('_');
        out.nrAutoForn += key.right(10) + QLatin1Char('_');
    }
    // The loop closes each key with an underscore, so only the leading one is still to be added.
    out.filiDest.prepend(QLatin1Char('_'));
    out.nrAutoForn.prepend(QLatin1Char('_'));
    return out;
}

// Walks the mask and the displayed text side by side, keeping only characters at input positions
// that are not blank. With mask "00.00.000" and "01.02.001" shown, both dots are passed over and
// the result is "0102001". Without a mask it is simply the trimmed text.
QString maskedValue(const QLineEdit& edit) {
    const QString full = edit.inputMask();
    if (full.isEmpty()) return edit.text().trimmed();
    // inputMask() is "mask;blank".
    const int sep = full.lastIndexOf(QLatin1Char(';'));
    // For "0000000000; " the mask is the ten zeros and the blank is the space after the semicolon.
    // The last semicolon is taken, so one inside the mask itself stays part of it.
    const QString mask = sep >= 0 ? full.left(sep) : full;
    const QChar blank = sep >= 0 && sep + 1 < full.size() ? full.at(sep + 1) : QLatin1Char(' ');
    // These mask characters stand for a typed character; any other one that reaches the test below
    // is a literal.
    static const QString inputChars = QStringLiteral("AaNnXx90DdHhBb#");
    const QString shown = edit.displayText();
    QString out;
    int pos = 0;
    for (int i = 0; i < mask.size() && pos < shown.size(); ++i) {
        const QChar c = mask.at(i);
        // These only switch letter case or the handling of blanks. They fill no place on screen,
        // so pos must not advance, or all later characters would be read one place off.
        if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('!')) continue;
        if (c == QLatin1Char('\\')) {
            // The backslash and the character after it take two places in the mask but one on
            // screen: i moves twice, pos once.
            ++i;  // an escaped literal
        } else if (inputChars.contains(c) && shown.at(pos) != blank) {
            out += shown.at(pos);
        }
        // Literals and blanks also take a place on screen, so pos advances even when nothing was
        // copied.
        ++pos;
    }
    return out.trimmed();
}

// --- layout ------------------------------------------------------------------------------

TfrmFiltroAprovacao::TfrmFiltroAprovacao(QWidget* parent) : af::TfrmFiltroPadrao(parent) {
    setObjectName(QStringLiteral("frmFiltroAprovacao"));
    setCaption(QStringLiteral("Filtro de Alteração/Aprovação de AF's"));
    lblCodTela->setText(QStringLiteral("CMP07601"));
    HelpFile = QStringLiteral("Cmphelp.hlp");
    // Must come before connectHandlers, which uses the widget pointers filled here.
    buildLayout();
    defineMessages();

    qryProduto.SQL << QStringLiteral(
        "SELECT CDPRODUTO, CDARVPROD, NMPRODUTO FROM PRODUTO ORDER BY CDARVPROD");
    cdsProduto.setObjectName(QStringLiteral("qryProduto"));
    af::Field& cdProduto =
        cdsProduto.addField(QStringLiteral("CDPRODUTO"), af::FieldType::Text, 10);
    // The internal code stays in the rows for use by code but is not shown as a column; the user
    // sees CDARVPROD and NMPRODUTO.
    cdProduto.setVisible(false);
    cdsProduto.addField(QStringLiteral("CDARVPROD"), af::FieldType::Text, 20)
        .setDisplayLabel(QStringLiteral("Código"));
    cdsProduto.addField(QStringLiteral("NMPRODUTO"), af::FieldType::Text, 50)
        .setDisplayLabel(QStringLiteral("Nome"));
    dtsProduto.setObjectName(QStringLiteral("dtsProduto"));
    dtsProduto.setDataSet(&cdsProduto);

    // Connected only now, so the default checks made by the layout run no handler.
    connectHandlers();
    setupLookups();
}

TfrmFiltroAprovacao::~TfrmFiltroAprovacao() {
    // The shared pointer is cleared only if it still points to this dialog, so destroying one
    // instance does not lose another.
    if (frmFiltroAprovacao == this) frmFiltroAprovacao = nullptr;
}

// Creates all widgets under the base dialog's grbDadosRel and places them in a six-row grid. The
// two helpers take the member pointers by reference and fill them, so each group is described in a
// single call.
void TfrmFiltroAprovacao::buildLayout() {
    auto* grid = new QGridLayout(grbDadosRel);
    QWidget* area = grbDadosRel;

    // A "Todos"/"Lista" group with its lookup button.
    auto choiceGroup = [&](const char* name, const QString& title, QRadioButton*& todos,
                           const char* todosName, const QString& todosText, QRadioButton*& lista,
                           const char* listaName, QToolButton*& button, const char* buttonName) {
        QGroupBox* g = makeGroup(area, name, title);
        auto* row = new QHBoxLayout(g);
        // Both buttons have the group box as parent. Qt makes radio buttons of one parent
        // exclusive, so every group keeps a choice of its own.
        todos = make<QRadioButton>(g, todosName, todosText);
        lista = make<QRadioButton>(g, listaName, QStringLiteral("Lista"));
        button = lookupButton(g, buttonName);
        row->addWidget(todos);
        row->addWidget(lista);
        row->addWidget(button);
        row->addStretch();
        return g;
    };
    // An "Inicial"/"Final" pair of date fields.
    auto dateGroup = [&](const char* name, const QString& title, TDateEditPlus*& ini,
                         const char* iniName, TDateEditPlus*& fim, const char* fimName) {
        QGroupBox* g = makeGroup(area, name, title);
        auto* row = new QHBoxLayout(g);
        ini = make<TDateEditPlus>(g, iniName);
        fim = make<TDateEditPlus>(g, fimName);
        row->addWidget(new QLabel(QStringLiteral("Inicial"), g));
        row->addWidget(ini);
        row->addWidget(new QLabel(QStringLiteral("Final"), g));
        row->addWidget(fim);
        return g;
    };

    grbFornecedor = choiceGroup("grbFornecedor", QStringLiteral("Fornecedor"), rbtTodosFornec,
                                "rbtTodosFornec", QStringLiteral("Todos"), rbtListaFornec,
                                "rbtListaFornec", sbtPesqFornec, "sbtPesqFornec");
    grbComprador = choiceGroup("grbComprador", QStringLiteral("Comprador"), rbtTodosComprador,
                               "rbtTodosComprador", QStringLiteral("Todos"), rbtLComprador,
                               "rbtLComprador", sbtPesqComprador, "sbtPesqComprador");
    grbDataAF = dateGroup("grbDataAF", QStringLiteral("Data da AF"), depDtIniAF, "depDtIniAF",
                          depDtFinAF, "depDtFinAF");
    grbDataEntrega = dateGroup("grbDataEntrega", QStringLiteral("Data de Entrega"), depEntrIni,
                               "depEntrIni", depEntrFim, "depEntrFim");

    grbAgrupFilial = makeGroup(area, "grbAgrupFilial", QStringLiteral("Agrupamento de Filial"));
    {
        auto* row = new QHBoxLayout(grbAgrupFilial);
        medAgrupFilial = make<QLineEdit>(grbAgrupFilial, "medAgrupFilial");
        // The layout's mask "9999999999;9; ": ten optional digits, blank ' '.
        medAgrupFilial->setInputMask(QStringLiteral("0000000000; "));
        btnAgrupFilial = lookupButton(grbAgrupFilial, "btnAgrupFilial");
        edtAgrupFilial = nameField(grbAgrupFilial, "edtAgrupFilial");
        row->addWidget(medAgrupFilial);
        row->addWidget(btnAgrupFilial);
        row->addWidget(edtAgrupFilial, 1);
    }

    grbTipoAF = makeGroup(area, "grbTipoAF", QStringLiteral("Tipo da AF"));
    {
        auto* row = new QHBoxLayout(grbTipoAF);
        chbAutomatica = make<QCheckBox>(grbTipoAF, "chbAutomatica", QStringLiteral("Automática"));
        chbManual = make<QCheckBox>(grbTipoAF, "chbManual", QStringLiteral("Manual"));
        chbAutomatica->setChecked(true);
        chbManual->setChecked(true);
        row->addWidget(chbAutomatica);
        row->addWidget(chbManual);
        row->addStretch();
    }

    grbFiliDest = choiceGroup("grbFiliDest", QStringLiteral("Filial Destino"), rbtTFiliDest,
                              "rbtTFiliDest", QStringLiteral("Todas"), rbtLFiliDest, "rbtLFiliDest",
                              sbtFiliDest, "sbtFiliDest");

    grbProduto = makeGroup(area, "grbProduto", QStringLiteral("Produto"));
    {
        auto* g = new QGridLayout(grbProduto);
        medCdProdIni = make<QLineEdit>(grbProduto, "medCdProdIni");
        sbtProdIni = lookupButton(grbProduto, "sbtProdIni");
        edtNmProdIni = nameField(grbProduto, "edtNmProdIni");
        medCdProdFin = make<QLineEdit>(grbProduto, "medCdProdFin");
        sbtProdFin = lookupButton(grbProduto, "sbtProdFin");
        edtNmProdFin = nameField(grbProduto, "edtNmProdFin");
        g->addWidget(new QLabel(QStringLiteral("Inicial"), grbProduto), 0, 0);
        g->addWidget(medCdProdIni, 0, 1);
        g->addWidget(sbtProdIni, 0, 2);
        g->addWidget(edtNmProdIni, 0, 3);
        g->addWidget(new QLabel(QStringLiteral("Final"), grbProduto), 1, 0);
        g->addWidget(medCdProdFin, 1, 1);
        g->addWidget(sbtProdFin, 1, 2);
        g->addWidget(edtNmProdFin, 1, 3);
        g->setColumnStretch(3, 1);
    }

    grbAF = choiceGroup("grbAF", QStringLiteral("AF"), rbtTAF, "rbtTAF", QStringLiteral("Todas"),
                        rbtLAF, "rbtLAF", sbtPesqAF, "sbtPesqAF");

    // The two item buttons share their own panel, so they exclude each other only.
    panItens = make<QWidget>(area, "panItens");
    {
        auto* row = new QHBoxLayout(panItens);
        rbtTodosItens =
            make<QRadioButton>(panItens, "rbtTodosItens", QStringLiteral("Todos os Itens de AF"));
        rbtAlterados =
            make<QRadioButton>(panItens, "rbtAlterados", QStringLiteral("Itens de AF Alterados"));
        row->addWidget(rbtTodosItens);
        row->addWidget(rbtAlterados);
        row->addStretch();
    }

    grid->addWidget(grbFornecedor, 0, 0);
    grid->addWidget(grbComprador, 0, 1);
    grid->addWidget(grbDataAF, 1, 0);
    grid->addWidget(grbDataEntrega, 1, 1);
    grid->addWidget(grbAgrupFilial, 2, 0, 1, 2);
    grid->addWidget(grbTipoAF, 3, 0);
    grid->addWidget(grbFiliDest, 3, 1);
    grid->addWidget(grbProduto, 4, 0, 1, 2);
    grid->addWidget(grbAF, 5, 0);
    grid->addWidget(panItens, 5, 1);

    // Defaults of the layout.
    rbtTodosFornec->setChecked(true);
    // No handler is connected yet, so each lookup button is set by hand to match its radio
    // buttons. sbtFiliDest stays enabled because its group starts on "Lista".
    sbtPesqFornec->setEnabled(false);
    rbtTodosComprador->setChecked(true);
    sbtPesqComprador->setEnabled(false);
    rbtLFiliDest->setChecked(true);
    rbtTAF->setChecked(true);
    sbtPesqAF->setEnabled(false);
    rbtTodosItens->setChecked(true);
}

void TfrmFiltroAprovacao::defineMessages() {
    msgPadrao.Add({
        {"Fornec_Inf", "Fornecedor deve ser informado."},
        {"Comprador_Inf", "Comprador deve ser informado."},
        {"FiliDest_Inf", "Filial Destino deve ser informada."},
        {"AF_Inf", "AF deve ser informada."},
        {"DtIniAF_Inf", "Data Inicial da AF deve ser informada."},
        {"DtFinAF_Inf", "Data Final da AF deve ser informada."},
        {"DtIniFinAF_Inv", "Data da AF Inicial deve ser menor que a Data da AF Final."},
        {"DtIniEntr_Inf", "Data de Entrega Inicial deve ser informada."},
        {"DtFinEntr_Inf", "Data de Entrega Final deve ser informada."},
        {"DtIniFinEntr_Inv", "Data de Entrega Inicial deve ser menor que a Data de Entrega Final."},
        {"Tipo_Inf", "Tipo da AF deve ser informado."},
        {"ProdFin_inf", "Produto Final deve ser informado."},
        {"ProdIni_Inf", "Produto Inicial deve ser informado."},
        {"Prod_Me", "Produto inicial deve ser menor ou igual ao produto final."},
    });
}

// Needs every widget to exist, since each connection takes a pointer set by buildLayout.
void TfrmFiltroAprovacao::connectHandlers() {
    // Checking a radio button, by a click or by code, runs its handler.
    using af::onChecked;
    onChecked(rbtTodosFornec, this, &TfrmFiltroAprovacao::rbtTodosFornecClick);
    onChecked(rbtListaFornec, this, &TfrmFiltroAprovacao::rbtListaFornecClick);
    onChecked(rbtTodosComprador, this, &TfrmFiltroAprovacao::rbtTodosCompradorClick);
    onChecked(rbtLComprador, this, &TfrmFiltroAprovacao::rbtLCompradorClick);
    onChecked(rbtTFiliDest, this, &TfrmFiltroAprovacao::rbtTFiliDestClick);
    onChecked(rbtLFiliDest, this, &TfrmFiltroAprovacao::rbtLFiliDestClick);
    onChecked(rbtTAF, this, &TfrmFiltroAprovacao::rbtTAFClick);
    onChecked(rbtLAF, this, &TfrmFiltroAprovacao::rbtLAFClick);
    onChecked(rbtTodosItens, this, &TfrmFiltroAprovacao::rbtTodosItensClick);
    onChecked(rbtAlterados, this, &TfrmFiltroAprovacao::rbtAlteradosClick);

    af::connectAction(depDtIniAF, &TDateEditPlus::exited, this, [this] { depDtIniAFExit(); });
    af::connectAction(depDtFinAF, &TDateEditPlus::exited, this, [this] { depDtFinAFExit(); });
    af::connectAction(depEntrIni, &TDateEditPlus::exited, this, [this] { depEntrIniExit(); });
    af::connectAction(depEntrFim, &TDateEditPlus::exited, this, [this] { depEntrFimExit(); });
}

// --- creation and activation ---------------------------------------------------------------

void TfrmFiltroAprovacao::clearTexts() {
    // Besides the four picker lists this drops the request texts of the last confirmation, so
    // nothing of an earlier request is carried into a new opening.
    stPesqFornecedor.clear();
    stPesqComprador.clear();
    stPesqFiliDest.clear();
    stPesqAF.clear();
    stTodasDatasAF.clear();
    stTodasEntregas.clear();
    stTiposAF.clear();
    stTodosProdutos.clear();
    stListaNrAutoForn.clear();
    stListaFiliDest.clear();
    stTodosItens.clear();
}

// Gives both product fields and the CDARVPROD column the same product mask, so that codes look
// alike in the fields and in the list. The fields need it translated into Qt's mask syntax, while
// the dataset field takes it as it comes.
void TfrmFiltroAprovacao::setProductMasks() {
    const QString mask = Orvalis::DBPict(Orvalis::pkProduto);
    const QString input = af::parseEditMask(mask).inputMask();
    // A field that already has this mask is left untouched, since this runs again at every
    // opening.
    for (QLineEdit* e : {medCdProdIni, medCdProdFin})
        if (e->inputMask() != input) e->setInputMask(input);
    cdsProduto.FieldByName(u"CDARVPROD").setEditMask(mask);
}

void TfrmFiltroAprovacao::clearDates() {
    for (TDateEditPlus* d : {depDtIniAF, depDtFinAF, depEntrIni, depEntrFim}) d->Clear();
}

// Fixes the destination to the processing branch: "Lista" is checked and the list holds that one
// code, as in "_0001_". Callers run it after Dados_Filtro(false), which would otherwise put the
// saved branches back.
void TfrmFiltroAprovacao::applyModuFili() {
    for (QWidget* w : {static_cast<QWidget*>(medAgrupFilial), static_cast<QWidget*>(btnAgrupFilial),
                       static_cast<QWidget*>(edtAgrupFilial)})
        w->setEnabled(false);
    // Checked before the controls below are disabled, because its handler enables sbtFiliDest
    // again.
    rbtLFiliDest->setChecked(true);
    stPesqFiliDest = QLatin1Char('_') + Orvalis::FiliProc() + QLatin1Char('_');
    for (QWidget* w : {static_cast<QWidget*>(rbtTFiliDest), static_cast<QWidget*>(rbtLFiliDest),
                       static_cast<QWidget*>(sbtFiliDest)})
        w->setEnabled(false);
}

void TfrmFiltroAprovacao::FormCreate() {
    af::TfrmFiltroPadrao::FormCreate();
    clearTexts();
    rbtTodosFornec->setChecked(true);
    setProductMasks();
    clearDates();
    // Restores after the clearing above, so the saved criteria win over the empty values. The
    // branch restriction comes last and wins over both.
    Dados_Filtro(false);
    if (Orvalis::ModuFili()) applyModuFili();
}

void TfrmFiltroAprovacao::FormShow() {
    af::TfrmFiltroPadrao::FormShow();
    // A window switch (a message box closing) activates the dialog again; only the
    // activation that follows showing it rebuilds the criteria.
    opening_ = true;
    // FormClose takes mrNone to mean the close box was used. A result left from the previous
    // showing would hide that case and skip afterCancel.
    setModalResult(af::mrNone);
}

void TfrmFiltroAprovacao::FormActivate() {
    af::TfrmFiltroPadrao::FormActivate();
    if (!opening_) return;
    // Reset before the work starts, so another activation during the rebuild returns at once.
    opening_ = false;

    clearTexts();
    rbtTodosFornec->setChecked(true);
    setProductMasks();
    clearDates();
    // Brings back the saved criteria. Everything below then overrides some of them for this
    // opening, so its place before those steps matters.
    Dados_Filtro(false);
    repaint();

    // Read at each opening, since the approval screen's parameters may have been loaded after this
    // dialog was created. Without them the value is empty and the ordinary branch below applies.
    const bool modo3 = idSisDos() == QLatin1String("3");
    if (Orvalis::ModuFili()) {
        // The restriction to one branch takes precedence over the IDSISDOS cases. Otherwise a
        // value other than "3" empties the branch list, while "3" selects "Todas" if boStCriado is
        // false and keeps the restored choice if it is true.
        applyModuFili();
    } else if (!modo3) {
        // The destination branches are chosen anew at every opening.
        rbtLFiliDest->setChecked(true);
        // Set explicitly because "Lista" may already be checked, in which case its handler does
        // not run.
        sbtFiliDest->setEnabled(true);
        stPesqFiliDest.clear();
    } else if (!Cli_cmp07600::boStCriado) {
        // If this changes the choice, the handler also empties the branch list and the chosen AFs.
        rbtTFiliDest->setChecked(true);
        sbtFiliDest->setEnabled(false);
    }

    // Manual AFs start unticked at every opening, whatever FiltroSalvo holds.
    chbManual->setChecked(false);
    // The keyboard starts on the first criterion.
    (rbtListaFornec->isChecked() ? rbtListaFornec : rbtTodosFornec)->setFocus(Qt::OtherFocusReason);
    if (modo3) {
        // Hiding alone would leave the tick in force, so the box is also unticked. "Automática" is
        // ticked in its place, so that one AF kind remains chosen.
        chbManual->hide();
        chbManual->setChecked(false);
        chbAutomatica->setChecked(true);
    } else {
        // The dialog is hidden and reused, so an earlier opening with "3" may have left the box
        // hidden.
        chbManual->show();
    }
}

void TfrmFiltroAprovacao::FormClose(CloseAction& action) {
    af::TfrmFiltroPadrao::FormClose(action);
    // Set after the base handler, so hiding is the final word on how the dialog closes.
    action = caHide;
    boFilCriado = false;
    // Confirming or cancelling leaves another result; with mrNone the approval screen still has to
    // be brought back.
    if (ModalResult() == af::mrNone) afterCancel();
}

// --- saved criteria ------------------------------------------------------------------------

void TfrmFiltroAprovacao::Dados_Filtro(bool salvar) {
    // A reference, so saving writes straight into the shared record that the next restore reads.
    TFILTRO& f = FiltroSalvo;
    if (salvar) {
        // The button state and the list are stored separately: "Lista" may be checked while its
        // list is still empty.
        f.Fornecedor = {rbtListaFornec->isChecked(), savedList(stPesqFornecedor)};
        f.Comprador = {rbtLComprador->isChecked(), savedList(stPesqComprador)};
        f.FiliDest = {rbtLFiliDest->isChecked(), savedList(stPesqFiliDest)};
        f.AF = {rbtLAF->isChecked(), savedList(stPesqAF)};
        f.dtIniAF = savedDate(*depDtIniAF);
        f.dtFinAF = savedDate(*depDtFinAF);
        f.dtEntrIni = savedDate(*depEntrIni);
        f.dtEntrFim = savedDate(*depEntrFim);
        // Stored negated so that a fresh TFILTRO, with every flag false, restores both AF kinds
        // ticked and all items selected.
        f.boNaoAutomatica = !chbAutomatica->isChecked();
        f.boNaoManual = !chbManual->isChecked();
        f.boNaoTodosItens = !rbtTodosItens->isChecked();
        f.boAlterados = rbtAlterados->isChecked();
        return;
    }
    // Each list text after its radio buttons, whose "Todos" empties it.
    restoreChoice(*rbtTodosFornec, *rbtListaFornec, f.Fornecedor.boLista);
    stPesqFornecedor = f.Fornecedor.stLista;
    restoreChoice(*rbtTodosComprador, *rbtLComprador, f.Comprador.boLista);
    stPesqComprador = f.Comprador.stLista;
    // Comes before the AF group on purpose: checking "Todas" here also empties stPesqAF, which is
    // filled again only below.
    restoreChoice(*rbtTFiliDest, *rbtLFiliDest, f.FiliDest.boLista);
    stPesqFiliDest = f.FiliDest.stLista;
    restoreChoice(*rbtTAF, *rbtLAF, f.AF.boLista);
    stPesqAF = f.AF.stLista;
    restoreDate(*depDtIniAF, f.dtIniAF);
    restoreDate(*depDtFinAF, f.dtFinAF);
    restoreDate(*depEntrIni, f.dtEntrIni);
    restoreDate(*depEntrFim, f.dtEntrFim);
    chbAutomatica->setChecked(!f.boNaoAutomatica);
    chbManual->setChecked(!f.boNaoManual);
    // For changed items only, this tries to uncheck the checked button, which Qt ignores, and the
    // next line then moves the mark. For all items this line does the work.
    rbtTodosItens->setChecked(!f.boNaoTodosItens);
    rbtAlterados->setChecked(f.boAlterados);
}

// --- radio buttons -------------------------------------------------------------------------

void TfrmFiltroAprovacao::rbtTodosFornecClick() {
    sbtPesqFornec->setEnabled(false);
    stPesqFornecedor.clear();
}

void TfrmFiltroAprovacao::rbtListaFornecClick() {
    // The list is left as it is: it stays empty until the picker or a restore fills it.
    sbtPesqFornec->setEnabled(true);
}

void TfrmFiltroAprovacao::rbtTodosCompradorClick() {
    sbtPesqComprador->setEnabled(false);
    stPesqComprador.clear();
}

void TfrmFiltroAprovacao::rbtLCompradorClick() {
    sbtPesqComprador->setEnabled(true);
}

void TfrmFiltroAprovacao::rbtTFiliDestClick() {
    sbtFiliDest->setEnabled(rbtLFiliDest->isChecked());
    stPesqFiliDest.clear();
    // AF keys begin with the destination branch, and chosen AFs override the branch selection in
    // afLists. Keeping them would go on limiting a request that now asks for all branches. The AF
    // radio buttons themselves do not change.
    stPesqAF.clear();
}

void TfrmFiltroAprovacao::rbtLFiliDestClick() {
    sbtFiliDest->setEnabled(rbtLFiliDest->isChecked());
}

void TfrmFiltroAprovacao::rbtTAFClick() {
    sbtPesqAF->setEnabled(rbtLAF->isChecked());
    // With the text empty, afLists falls back to the destination-branch selection.
    stPesqAF.clear();
}

void TfrmFiltroAprovacao::rbtLAFClick() {
    sbtPesqAF->setEnabled(true);
}

void TfrmFiltroAprovacao::rbtTodosItensClick() {
    // Both buttons share panItens, so Qt has normally unchecked the other one already; this keeps
    // the two from being checked together.
    if (rbtTodosItens->isChecked()) rbtAlterados->setChecked(false);
}

void TfrmFiltroAprovacao::rbtAlteradosClick() {
    if (rbtAlterados->isChecked()) rbtTodosItens->setChecked(false);
}

}  // namespace Cli_cmp07601
