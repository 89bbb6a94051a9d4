// The inclusion screen: layout, tables, lookups, command state and the commands.
#include "inclusion/Cli_cmp07605.h"

#include "approval/Cli_cmp07600.h"
#include "contract/InclusionPackets.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"
#include "platform/framework/HostUnits.h"
#include "platform/framework/Pesquisa.h"
#include "platform/packet/Variant.h"

#include <QAction>
#include <QRegularExpression>
#include <QToolButton>

#include <stdexcept>

namespace Cli_cmp07605 {

namespace {

// Column names shared by the tables, the grid and the handlers. Lookups by name, such as
// focusColumn and the comparisons in dbgPadraoEditButtonClick, depend on these being the same
// strings that defineTables finds in the contract's field list.
const QString kEntrega = QStringLiteral("DTPROGENTAF");
const QString kProduto = QStringLiteral("CDARVPROD");
const QString kMarca = QStringLiteral("CDMARCA");
const QString kPreco = QStringLiteral("VRPREUNIAF");
const QString kJust = QStringLiteral("DSJUSTITMAF");

// A new row that has not been posted is in dsInsert, not dsEdit, so both states count as an open
// row.
bool editing(const af::ClientDataSet& ds) {
    return ds.State() == af::dsEdit || ds.State() == af::dsInsert;
}

// Turns the active module number into the code that loadProduct sends to the server: 34 gives SUP
// and 4 gives CMP. Any other module gives a null string.
QString moduleCode() {
    switch (Geral::ModuloAtiv()) {
        case 34:
            return QStringLiteral("SUP");
        case 4:
            return QStringLiteral("CMP");
        default:
            return {};
    }
}

// Picks one part out of a server answer that is a list. A payload that is not a list converts to
// an empty one, so asking for index 0 of it throws here with a readable message instead of reading
// past the end. Only the upper bound is tested, so index must be zero or more; the caller uses 0
// and 1.
QVariant element(const QVariant& payload, int index) {
    const QVariantList list = payload.toList();
    if (index >= list.size())
        throw af::DataSetError(
            QStringLiteral("Resposta do servidor sem o elemento %1.").arg(index));
    return list.at(index);
}

}  // namespace

// Adds this screen's texts to a table it does not own; FormCreate passes the approval screen's. A
// key already present keeps its text, so opening the inclusion screen again adds nothing twice and
// does not override a text defined there first. The lookups below read the product and brand
// messages from that table, not from this form's own.
void addApprovalTexts(af::TMessages& table) {
    struct Msg {
        const char* key;
        const char* text;
    };
    static const Msg msgs[] = {
        {"N_Prod_Cad", "Não há produto cadastrado."},
        {"PRODUTO", "Produto"},
        {"MARCA", "Marca"},
        {"N_marcCadProd", "Não há marca cadastrada para o produto informado."},
        {"CDPRODUTO_Vazio", "Produto deve ser informado."},
        {"Dt_Nova", "Nova data de entrega deve ser informada."},
        {"Dt_Prod_Inv",
         "Data de Entrega do Produto deve ser menor que a Data de Entrega Original."},
        {"DtMinAtu", "Data de Entrega do Produto deve ser maior que a data atual."},
        {"Forn_N_Peri",
         "Fornecedor não atende a data de entrega informada devido à sua periodicidade."},
        {"CDPRODUTO_N_EXISTE", "Produto não cadastrado."},
        {"Item_Cad", "Item de AF já cadastrado."},
        {"PROD_N_COMP_FILDEST", "Produto não pode ser comprado para a filial destino informada."},
        {"CDMARCA_Vazia", "Marca deve ser informada."},
        {"marca_ncad", "Marca não cadastrada."},
        {"CDMARCA_N_EXISTE", "Marca não cadastrada para o produto informado."},
    };
    for (const Msg& m : msgs)
        if (!table.Contains(QString::fromUtf8(m.key)))
            table.Add(QString::fromUtf8(m.key), QString::fromUtf8(m.text));
}

// The order matters: defineTables declares the fields that buildGrid then binds to columns. The
// main table is only declared here; FormCreate opens it, and the commands get their real state
// from dtsPadraoStateChange at that point.
TfrmAprCmpSoli::TfrmAprCmpSoli(QWidget* parent) : af::TfrmPadraoGrid(parent) {
    setObjectName(QStringLiteral("frmAprCmpSoli"));
    setCaption(QStringLiteral("Inclusão"));
    lblCodTela->setText(QStringLiteral("CMP07605"));
    resize(1001, 238);
    dbtNome->hide();
    dbnPadrao->setDataSource(nullptr);
    dbnPadrao->hide();
    defineTables();
    defineMessages();
    buildGrid();
    mnuIncluir->setEnabled(true);
    mnuImprimir->setEnabled(false);
    syncButtonsToMenu();
}

// The global pointer is cleared only while it still refers to this instance, so destroying an old
// form cannot wipe the pointer to a newer one.
TfrmAprCmpSoli::~TfrmAprCmpSoli() {
    if (frmAprCmpSoli == this) frmAprCmpSoli = nullptr;
}

// Single access point to the approval screen, whose connection and current records most handlers
// here use. It throws when that screen does not exist, so code that must also work on a bare form,
// such as FormCreate, tests the global pointer itself.
Cli_cmp07600::TfrmAprovaAF& TfrmAprCmpSoli::aprova() const {
    if (!Cli_cmp07600::frmAprovaAF)
        throw std::logic_error("the inclusion screen needs the approval screen");
    return *Cli_cmp07600::frmAprovaAF;
}

bool TfrmAprCmpSoli::modo3() const {
    return aprova().modo3();
}

// Declares every table's fields, the query texts and the row events. It has to run before
// FormCreate opens the main table, because the table is created from the fields declared here.
void TfrmAprCmpSoli::defineTables() {
    using af::FieldType;
    af::ClientDataSet& t = cdsAprCmpSoli;
    t.setObjectName(QStringLiteral("cdsAprCmpSoli"));
    // The grid's table is the packet SetIncluItemAF takes.
    t.addFields(af::contract::newItemFields());
    t.FieldByName(kEntrega).setDisplayLabel(QStringLiteral("Entrega"));
    af::Field& qt = t.FieldByName(u"QTPROGENTAF");
    qt.setDisplayLabel(QStringLiteral("Quantidade"));
    qt.setDisplayFormat(QStringLiteral("###,##0.000"));
    qt.setEditFormat(QStringLiteral("###,##0.000"));
    af::Field& pr = t.FieldByName(kPreco);
    pr.setDisplayLabel(QStringLiteral("Preço Unitário"));
    // The price shows two decimals but is edited with five, so 1.23456 appears as 1.23 in the grid
    // while the editor still offers all five decimals.
    pr.setDisplayFormat(QStringLiteral("####,##0.00"));
    pr.setEditFormat(QStringLiteral("####,##0.00000"));
    t.FieldByName(kProduto).setDisplayLabel(QStringLiteral("Produto"));
    t.FieldByName(u"NMPRODUTO").setDisplayLabel(QStringLiteral("Nome do Produto"));
    t.FieldByName(u"SGUNIDADE").setDisplayLabel(QStringLiteral("UN"));
    af::Field& marca = t.FieldByName(kMarca);
    marca.setDisplayLabel(QStringLiteral("Marca"));
    marca.setDisplayWidth(10);
    marca.setEditMask(QStringLiteral("99999;0; "));
    t.FieldByName(u"NMMARCA").setDisplayLabel(QStringLiteral("Nome da Marca"));
    // These keys travel in the packet but are of no use to the person typing, so they stay in the
    // table and are only hidden.
    for (const char* name : {"CDPRODUTO", "NRAUTOFORN", "CDFILLANC", "CDFILDEST"})
        t.FieldByName(QString::fromLatin1(name)).setVisible(false);
    t.FieldByName(kJust).setDisplayLabel(QStringLiteral("Justificativa"));
    // Gives the auxiliary table the same fields. This comes after the loop that hides the keys, so
    // that visibility is copied in its final form; labels, formats and masks are not copied.
    for (int i = 0; i < t.FieldCount(); ++i) {
        const af::Field& f = t.Fields(i);
        af::Field& copy = cdsAprCmpSoliAux.addField(f.FieldName(), f.DataType(), f.Size());
        copy.setVisible(f.Visible());
    }

    auto text = [](af::ClientDataSet& ds, const char* name, int size, const QString& label = {},
                   bool visible = true) -> af::Field& {
        af::Field& f = ds.addField(QString::fromLatin1(name), FieldType::Text, size);
        if (!label.isEmpty()) f.setDisplayLabel(label);
        f.setVisible(visible);
        return f;
    };
    // Hides each contract field first and then shows just those given a label. A field added to
    // the contract later therefore stays out of the lookup window until it is listed here.
    auto declare = [](af::ClientDataSet& ds, const QList<af::FieldDef>& defs,
                      std::initializer_list<std::pair<const char*, const char*>> labels) {
        ds.addFields(defs);
        for (const af::FieldDef& d : defs) {
            af::Field& f = ds.FieldByName(d.name);
            f.setVisible(false);
            for (const auto& [name, label] : labels)
                if (d.name == QLatin1String(name)) {
                    f.setDisplayLabel(QString::fromUtf8(label));
                    f.setVisible(true);
                }
        }
    };
    // Both tables take the first element of GetPesqProduto's answer, hence the same layout: one
    // holds the list for the product lookup, the other the data loaded for the current row's
    // product.
    for (af::ClientDataSet* ds : {&cdsPesqProduto, &cdsVd_PesqProduto})
        declare(*ds, af::contract::productFields(),
                {{"CDARVPROD", "Código"}, {"NMPRODUTO", "Nome"}});
    dtsPesqProduto.setDataSet(&cdsPesqProduto);
    declare(cdsPesqMarca, af::contract::brandFields(),
            {{"CDMARCA", "Código"}, {"NMMARCA", "Nome"}});
    dtsPesqMarca.setDataSet(&cdsPesqMarca);
    text(cdsJustAlt, "CDJUSTSOL", 4, QStringLiteral("Código")).setDisplayWidth(6);
    text(cdsJustAlt, "DSJUSTSOL", 40, QStringLiteral("Nome")).setDisplayWidth(42);
    dtsJustAlt.setDataSet(&cdsJustAlt);
    // The selected columns must keep the names of the two fields declared above, since the lookup
    // loads this query's packet straight into cdsJustAlt.
    adqJustAlt.SQL << QStringLiteral(
        "SELECT CDJUSTSOL, DSJUSTSOL FROM JUSTSOLI ORDER BY CDJUSTSOL");
    cdsMelhorPreco.addFields(af::contract::bestPriceFields());
    cdsVd_PesqProduto1.addFields(af::contract::itemTakenFields());
    cdsRelParticularidades.addFields(af::contract::particularFields());

    qryMarca.SQL << QStringLiteral("SELECT CDMARCA, NMMARCA FROM MARCA WHERE CDMARCA = :P_CDMARCA");
    // A not-purchasable entry at the product's level or above that is more specific than every
    // purchasable-for-branch entry at its level or above.
    const auto ncmp = [](const QString& count, const QString& nvl, const QString& cat) {
        // Example with product 010203: entries at 01 and 0102 are both prefixes of it. If 0102 is
        // not purchasable and the branch's longest purchasable entry is 01, then 0102 > 01 and the
        // row counts. If 010203 itself is purchasable, 0102 is not greater and the count is 0.
        // With no purchasable entry, MAX is null and becomes '0', so that any code sorting after
        // '0' counts.
        return QStringList{
            QStringLiteral("SELECT %1 AS CONTA").arg(count),
            QStringLiteral(
                "  FROM PRODNCMP JOIN PRODUTO ON PRODUTO.CDPRODUTO = PRODNCMP.CDPRODUTO"),
            QStringLiteral(" WHERE PRODNCMP.CDFILIAL = :P_CDFILDEST"),
            QStringLiteral("   AND :P_CDPRODUTO LIKE %1")
                .arg(cat.arg(QStringLiteral("PRODUTO.CDARVPROD"))),
            QStringLiteral(
                "   AND PRODUTO.CDARVPROD > %1((SELECT MAX(P.CDARVPROD) FROM PRODCMPFILI C")
                .arg(nvl),
            QStringLiteral("        JOIN PRODUTO P ON P.CDPRODUTO = C.CDPRODUTO"),
            QStringLiteral("       WHERE C.CDFILIAL = :P_CDFILDEST AND :P_CDPRODUTO LIKE %1), '0')")
                .arg(cat.arg(QStringLiteral("P.CDARVPROD")))};
    };
    // The dialects differ in three places, which are the arguments of ncmp: how the count is made
    // an integer, the function that replaces null, and the operator that appends the LIKE
    // wildcard. The '%' in the pattern has no digit after it, so arg() leaves it alone.
    qryVer_ProdNCmp.SQL = ncmp(QStringLiteral("CAST(COUNT(*) AS INTEGER)"),
                               QStringLiteral("NVLSTR"), QStringLiteral("%1 || '%'"));
    qryVer_ProdNCmp.SQL_IB = qryVer_ProdNCmp.SQL;
    qryVer_ProdNCmp.SQL_ORACLE =
        ncmp(QStringLiteral("COUNT(*)"), QStringLiteral("NVL"), QStringLiteral("%1 || '%'"));
    qryVer_ProdNCmp.SQL_MSSQL = ncmp(QStringLiteral("CONVERT(INTEGER, COUNT(*))"),
                                     QStringLiteral("ISNULL"), QStringLiteral("%1 + '%'"));

    // The lambdas capture this, which holds as long as the table belongs to the form. They are
    // attached before the table is opened, so the first inserted row already goes through them.
    cdsAprCmpSoli.AfterInsert = [this](af::ClientDataSet&) { cdsAprCmpSoliAfterInsert(); };
    cdsAprCmpSoli.AfterScroll = [this](af::ClientDataSet&) { cdsAprCmpSoliAfterScroll(); };
    cdsAprCmpSoli.BeforePost = [this](af::ClientDataSet&) { cdsAprCmpSoliBeforePost(); };
    cdsAprCmpSoli.AfterPost = [this](af::ClientDataSet&) { cdsAprCmpSoliAfterPost(); };
    cdsAprCmpSoli.FieldByName(kEntrega).OnSetText = [this](af::Field& f, const QString& text) {
        cdsAprCmpSoliDTPROGENTAFSetText(f, text);
    };
}

// Texts for this form's own message table. It_Alter has one %s to fill and Erro_Part has two,
// whose order must be kept when the wording changes.
void TfrmAprCmpSoli::defineMessages() {
    struct Msg {
        const char* key;
        const char* text;
    };
    static const Msg msgs[] = {
        {"Justificativa", "Justificativa"},
        {"n_Just_Cad", "Não há justificativa cadastrada."},
        {"It_Alter",
         "Devido ao parâmetro do fornecedor \"Gerar AF por Data de Entrega\" a data de entrega do "
         "item de AF deve ser igual a %s."},
        {"Erro_Part", "Inconsistência no lançamento do item de AF porque existe %s: %s."},
        {"Qtde_Dev", "Quantidade deve ser informada."},
        {"Preco_Dev", "Preço deve ser informado."},
        {"Forn_N_Cot", "O fornecedor da AF não tem cotação para o produto informado."},
        {"Just_Dev", "Justificativa deve ser informada."},
        {"O_MARCA", "Marca Obrigatória"},
        {"P_MARCA", "Marca Preferencial"},
        {"R_MARCA", "Restrição à Marca"},
        {"O_FORNECEDOR", "Fornecedor Obrigatório"},
        {"P_FORNECEDOR", "Fornecedor Preferencial"},
        {"R_FORNECEDOR", "Restrição ao Fornecedor"},
        {"O_M_F", "Marca/Fornecedor Obrigatórios"},
        {"P_M_F", "Marca/Fornecedor Preferenciais"},
        {"R_M_F", "Restrição à Marca/Fornecedor"},
    };
    for (const Msg& m : msgs) msgPadrao.Add(QString::fromUtf8(m.key), QString::fromUtf8(m.text));
}

// Name, unit and brand name are read-only because they come from the product and brand lookups.
// Column positions are not fixed anywhere else: the other methods find columns by field name, so
// the order here can change freely.
void TfrmAprCmpSoli::buildGrid() {
    dtsPadrao.setDataSet(&cdsAprCmpSoli);
    af::TDBGrid& g = *dbgPadrao;
    g.setEditing(true);
    g.addColumn(kEntrega, {}, 70);
    g.addColumn(kProduto);
    g.addColumn(QStringLiteral("NMPRODUTO"), {}, 232).ReadOnly = true;
    g.addColumn(QStringLiteral("SGUNIDADE"), {}, 24).ReadOnly = true;
    g.addColumn(kMarca);
    g.addColumn(QStringLiteral("NMMARCA")).ReadOnly = true;
    g.addColumn(QStringLiteral("QTPROGENTAF"));
    g.addColumn(kPreco);
    g.addColumn(kJust, {}, 184);
    // No column starts with a lookup button; dtsPadraoStateChange turns them on when a row is open
    // for editing.
    for (int i = 0; i < g.ColumnCount(); ++i) g.Columns(i).ButtonStyle = af::ColumnButton::None;
    g.refreshColumns();
    g.OnEditButtonClick = [this] { dbgPadraoEditButtonClick(); };
    // The key is passed on by reference so that the handler can replace it and so swallow a
    // keystroke.
    g.OnKeyPress = [this](QChar& key) { dbgPadraoKeyPress(key); };
    g.OnColExit = [this] { dbgPadraoColExit(); };
    dtsPadrao.OnStateChange = [this](af::DataSource&) { dtsPadraoStateChange(); };
}

// Moves the selection from code. movingColumn is set while the index changes, which lets a handler
// run by the move tell it from one made by the user. If the grid has no column for the field,
// nothing happens.
void TfrmAprCmpSoli::focusColumn(const QString& field) {
    const int column = Consiste::IndiceCol(*dbgPadrao, field);
    if (column < 0) return;
    af::FlagGuard moving(movingColumn);
    dbgPadrao->setSelectedIndex(column);
}

// Changes the style only; callers run refreshColumns afterwards, once for all the columns they
// have set.
void TfrmAprCmpSoli::setColumnButton(const QString& field, bool shown) {
    const int column = Consiste::IndiceCol(*dbgPadrao, field);
    if (column < 0) return;
    dbgPadrao->Columns(column).ButtonStyle =
        shown ? af::ColumnButton::Ellipsis : af::ColumnButton::None;
}

// --- creation, activation, close ------------------------------------------------------------

void TfrmAprCmpSoli::FormCreate() {
    af::TfrmPadraoGrid::FormCreate();
    // Opened from the approval screen, on its current AF (a host may open the bare screen).
    if (Cli_cmp07600::TfrmAprovaAF* a = Cli_cmp07600::frmAprovaAF) {
        addApprovalTexts(a->msgPadrao);
        // The key of the AF is copied once, at creation, and sbtConfirmarClick sends these copies.
        // The items therefore go to the AF that was current when the screen opened, even if the
        // approval table has moved since.
        stFilDest = af::fieldText(a->cdsAprova, QStringLiteral("CDFILDEST"));
        stFilLanc = af::fieldText(a->cdsAprova, QStringLiteral("CDFILLANC"));
        stNrAutoForn = af::fieldText(a->cdsAprova, QStringLiteral("NRAUTOFORN"));
    }
    cdsAprCmpSoli.FieldByName(kEntrega).setEditMask(Consiste::DateMask());
    // Opens the table empty, from the fields declared in the constructor.
    cdsAprCmpSoli.CreateDataSet();
    boPrimAtivacao = true;
    // Run by hand so that menus and column buttons match the newly opened table without waiting
    // for a state event.
    dtsPadraoStateChange();
}

// Activation happens each time the window regains focus, but the product mask needs setting only
// once after FormCreate raises the flag. The lookup table and the grid's table get the same mask
// so that codes look alike in both.
void TfrmAprCmpSoli::FormActivate() {
    if (!boPrimAtivacao) return;
    const QString mask = Orvalis::DBPict(Orvalis::pkProduto);
    cdsPesqProduto.FieldByName(kProduto).setEditMask(mask);
    cdsAprCmpSoli.FieldByName(kProduto).setEditMask(mask);
    boPrimAtivacao = false;
}

// The base class runs first and may set its own action; caFree then replaces it, so closing
// destroys the form and its destructor clears the global pointer.
void TfrmAprCmpSoli::FormClose(CloseAction& action) {
    af::TfrmPadraoGrid::FormClose(action);
    boStCriado = false;
    action = caFree;
}

// --- rows -------------------------------------------------------------------------------------

void TfrmAprCmpSoli::cdsAprCmpSoliAfterInsert() {
    // A new row starts at the delivery date, the first column of the grid.
    focusColumn(kEntrega);
    const af::ClientDataSet& it = aprova().cdsItAprovaGeral;
    af::Field& entrega = cdsAprCmpSoli.FieldByName(kEntrega);
    // Proposes the delivery date of the approval screen's current item. The table must be open and
    // hold a row before its field is read; with no row or a null date, the new row's date is left
    // as it is.
    if (it.Active() && !it.IsEmpty() && !it.FieldByName(u"DTPROGITMAF").IsNull())
        entrega.setAsDateTime(it.FieldByName(u"DTPROGITMAF").AsDateTime());
}

// Text without a single digit, such as a mask left with only its separators, means no date and
// clears the field. Anything else goes to the shared date parser.
void TfrmAprCmpSoli::cdsAprCmpSoliDTPROGENTAFSetText(af::Field& sender, const QString& text) {
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    if (!text.contains(digit)) {
        sender.Clear();
        return;
    }
    Consiste::DateSetText(sender, text);
}

void TfrmAprCmpSoli::cdsAprCmpSoliAfterScroll() {
    // An empty table has no row to refresh.
    if (cdsAprCmpSoli.IsEmpty() && !editing(cdsAprCmpSoli)) return;
    // Reloads product and best price for the row just reached. A row being inserted is loaded too,
    // even while the table still counts as empty.
    loadProduct(false);
}

// Asks the server for the data of the current row's product and for its best price, then refreshes
// the command state. With validation the product code goes by reference, otherwise by value; the
// rest of the arguments are the same. The ones sent by reference need local variables, and what
// comes back in them is not used.
void TfrmAprCmpSoli::loadProduct(bool validation) {
    Cli_cmp07600::TfrmAprovaAF& a = aprova();
    const af::ClientDataSet& t = cdsAprCmpSoli;
    QString produto = t.FieldByName(u"CDPRODUTO").AsString();
    QString central = a.stCentCmp;
    QString modulo = moduleCode();
    const af::Field& entrega = t.FieldByName(kEntrega);
    // The call has a date argument in every case, so an empty delivery date is sent as the zero
    // date.
    const QDateTime date = entrega.IsNull() ? af::dateTimeZero() : entrega.AsDateTime();
    const QString grupo = af::fieldText(a.cdsGrupProd, QStringLiteral("CDGRUPPROD"));
    const QString subgrupo = af::fieldText(a.cdsGrupProd, QStringLiteral("CDSUBGRUPPROD"));
    const QString destino = af::fieldText(a.cdsItAprovaGeral, QStringLiteral("CDFILDEST"));
    const QString fornecedor = af::fieldText(a.cdsAprova, QStringLiteral("CDFORNECED"));
    af::BusyGuard busy(this, af::bkServerCall);
    const QVariant r = validation ? a.netAprova.AppServer().call(
                                        QStringLiteral("GetPesqProduto"),
                                        {af::ByRef(produto), grupo, subgrupo, destino,
                                         af::ByRef(central), fornecedor, date, af::ByRef(modulo)})
                                  : a.netAprova.AppServer().call(
                                        QStringLiteral("GetPesqProduto"),
                                        {produto, grupo, subgrupo, destino, af::ByRef(central),
                                         fornecedor, date, af::ByRef(modulo)});
    const QVariant payload = Consiste::CheckResultServ(r, true, Consiste::rkPacket);
    // The answer is a list of two packets, product first and best price second. element() throws
    // if either is absent.
    cdsVd_PesqProduto.setData(af::packetOf(element(payload, 0)));
    cdsMelhorPreco.setData(af::packetOf(element(payload, 1)));
    // The brand column's lookup button follows the best price.
    dtsPadraoStateChange();
}

// --- command state ----------------------------------------------------------------------------

void TfrmAprCmpSoli::dtsPadraoStateChange() {
    const bool edit = editing(cdsAprCmpSoli);
    const bool browse = cdsAprCmpSoli.State() == af::dsBrowse;
    // Pending means an open row, or posted rows not yet sent. With two posted rows in browse,
    // confirm, cancel and include are all enabled; while a row is being typed only confirm and
    // cancel are; in an empty table without changes only include is.
    const bool pending = edit || (browse && cdsAprCmpSoli.ChangeCount() > 0);
    mnuConfirmar->setEnabled(pending);
    mnuCancelar->setEnabled(pending);
    mnuIncluir->setEnabled(browse);
    mnuExcluir->setEnabled(browse && !cdsAprCmpSoli.IsEmpty());
    // This screen has no use for these four commands, so they are switched off again at each state
    // change.
    for (QAction* a : {mnuAlterar, mnuProcurar, mnuVerificar, mnuImprimir}) a->setEnabled(false);
    syncButtonsToMenu();
    setColumnButton(kProduto, edit);
    setColumnButton(kJust, edit);
    // The brand can be looked up only if the best price brings none; otherwise the brand is the
    // quotation's. This is why loadProduct calls this method after filling cdsMelhorPreco.
    setColumnButton(kMarca, edit && af::fieldText(cdsMelhorPreco, kMarca).isEmpty());
    dbgPadrao->refreshColumns();
}

// --- lookups and typing -----------------------------------------------------------------------

void TfrmAprCmpSoli::dbgPadraoEditButtonClick() {
    Cli_cmp07600::TfrmAprovaAF& a = aprova();
    af::ClientDataSet& t = cdsAprCmpSoli;
    const af::Field* field = dbgPadrao->SelectedField();
    if (!field) return;
    const QString name = field->FieldName();
    // Opens the row for editing only when a choice is about to be written, so that leaving the
    // lookup without choosing does not put the row in edit.
    auto row = [&t]() -> af::ClientDataSet& {
        if (!editing(t)) t.Edit();
        return t;
    };
    if (name == kProduto) {
        {
            const af::Field& entrega = t.FieldByName(kEntrega);
            // The inner block ends the busy state before the lookup window opens.
            af::BusyGuard busy(this, af::bkServerCall);
            const QVariant payload = Consiste::CheckResultServ(
                a.netAprova.AppServer().call(
                    QStringLiteral("GetPesqProduto"),
                    {QString(), af::fieldText(a.cdsGrupProd, QStringLiteral("CDGRUPPROD")),
                     af::fieldText(a.cdsGrupProd, QStringLiteral("CDSUBGRUPPROD")),
                     af::fieldText(a.cdsItAprovaGeral, QStringLiteral("CDFILDEST")), QString(),
                     af::fieldText(a.cdsAprova, QStringLiteral("CDFORNECED")),
                     entrega.IsNull() ? af::dateTimeZero() : entrega.AsDateTime(), QString()}),
                true, Consiste::rkPacket);
            cdsPesqProduto.setData(af::packetOf(element(payload, 0)));
        }
        if (cdsPesqProduto.IsEmpty())
            Consiste::MensErro(a.msgPadrao.Msg(QStringLiteral("N_Prod_Cad")), true);
        if (!Pesquisa::Pesquisar(dtsPesqProduto, a.msgPadrao.Msg(QStringLiteral("PRODUTO"))))
            return;
        // Hides the product button once a product is chosen; it returns the next time
        // dtsPadraoStateChange finds the row in edit.
        setColumnButton(kProduto, false);
        dbgPadrao->refreshColumns();
        af::ClientDataSet& r = row();
        // All four fields are written together: the grid shows the CDARVPROD code, while
        // loadProduct and sbtConfirmarClick send the hidden CDPRODUTO, so the two must describe
        // the same product.
        for (const char* f : {"CDPRODUTO", "CDARVPROD", "NMPRODUTO", "SGUNIDADE"})
            r.FieldByName(QString::fromLatin1(f))
                .setAsString(cdsPesqProduto.FieldByName(QString::fromLatin1(f)).AsString());
    } else if (name == kMarca) {
        // The brand list is requested for the row's product, so a product has to be filled in
        // first.
        const QString arv = t.FieldByName(kProduto).AsString();
        if (Consiste::EmptyString(arv))
            Consiste::MensErro(a.msgPadrao.Msg(QStringLiteral("CDPRODUTO_Vazio")), true);
        {
            af::BusyGuard busy(this, af::bkListData);
            cdsPesqMarca.setData(af::packetOf(Consiste::CheckResultServ(
                a.netAprova.AppServer().call(QStringLiteral("GetPesqMarca"), {arv}), true,
                Consiste::rkPacket)));
        }
        // The caption carries two texts joined by a bar: the title and the sentence saying that
        // the product has no brand.
        const QString caption = a.msgPadrao.Msg(QStringLiteral("MARCA")) + QLatin1Char('|') +
                                a.msgPadrao.Msg(QStringLiteral("N_marcCadProd"));
        if (!Pesquisa::Pesquisar(dtsPesqMarca, caption)) return;
        af::ClientDataSet& r = row();
        r.FieldByName(kMarca).setAsString(cdsPesqMarca.FieldByName(u"CDMARCA").AsString());
        r.FieldByName(u"NMMARCA").setAsString(cdsPesqMarca.FieldByName(u"NMMARCA").AsString());
    } else if (name == kJust) {
        // Closing before opening runs the query again, so the list shows reasons registered since
        // the last lookup.
        adqJustAlt.Close();
        adqJustAlt.Open();
        cdsJustAlt.setData(adqJustAlt.toPacket());
        // Unlike the product and brand branches, this one does not open the row: it writes only
        // into a row already being edited. What is stored is the text of the reason, not its code.
        if (!editing(t)) return;
        const QString caption = msgPadrao.Msg(QStringLiteral("Justificativa")) + QLatin1Char('|') +
                                msgPadrao.Msg(QStringLiteral("n_Just_Cad"));
        if (!Pesquisa::Pesquisar(dtsJustAlt, caption)) return;
        t.FieldByName(kJust).setAsString(cdsJustAlt.FieldByName(u"DSJUSTSOL").AsString());
    }
}

void TfrmAprCmpSoli::dbgPadraoKeyPress(QChar& key) {
    const af::Field* field = dbgPadrao->SelectedField();
    if (!field || (field->FieldName() != kMarca && field->FieldName() != kPreco)) return;
    // Brand and price of a best-price row are the quotation's, not typed.
    const Cli_cmp07600::TfrmAprovaAF& a = aprova();
    // A keystroke is dropped when the row has a brand, a best price was found, and either the
    // product group's flag is S or modo3 holds. If any of the three fails, as with a brand still
    // empty, typing goes through. The null character written into key is what cancels the stroke.
    if (!Consiste::EmptyString(cdsAprCmpSoli.FieldByName(kMarca).AsString()) &&
        cdsMelhorPreco.Active() && !cdsMelhorPreco.IsEmpty() &&
        (af::fieldText(a.cdsGrupProd, QStringLiteral("IDBLOQFORNCOTAF")) == QLatin1String("S") ||
         modo3()))
        key = QChar();
}

// --- commands ---------------------------------------------------------------------------------

void TfrmAprCmpSoli::sbtConfirmarClick() {
    af::TfrmPadraoGrid::sbtConfirmarClick();
    Cli_cmp07600::TfrmAprovaAF& a = aprova();
    const af::ClientDataSet& t = cdsAprCmpSoli;
    {
        // The row current at this moment fills arguments 4 to 9; the packet carries them all.
        const bool row = !t.IsEmpty();
        // With no row these give an empty text or 0.0, so the call keeps its ten arguments in
        // place even for an empty table.
        auto text = [&](const char* f) {
            return row ? t.FieldByName(QString::fromLatin1(f)).AsString() : QString();
        };
        auto number = [&](const char* f) {
            return row ? t.FieldByName(QString::fromLatin1(f)).AsFloat() : 0.0;
        };
        const af::Field& entrega = t.FieldByName(kEntrega);
        // The AF key goes by reference; what the server writes back is not read.
        QString dest = stFilDest, lanc = stFilLanc, nr = stNrAutoForn;
        // Covers the server call alone; the block ends before the e-mail and the new check below.
        af::BusyGuard busy(this, af::bkServerCall);
        Consiste::CheckResultServ(
            a.netAprova.AppServer().call(
                QStringLiteral("SetIncluItemAF"),
                {af::ByRef(dest), af::ByRef(lanc), af::ByRef(nr), text("CDPRODUTO"),
                 text("CDMARCA"),
                 !row || entrega.IsNull() ? af::dateTimeZero() : entrega.AsDateTime(),
                 number("QTPROGENTAF"), text("DSJUSTITMAF"), number("VRPREUNIAF"), t.Data()}),
            true, Consiste::rkPacket);
    }
    // With no items there is nothing to announce or check again, so only the window closes. Both
    // steps come after the server call because they act on the AF as it stands with the new items.
    if (!t.IsEmpty()) {
        a.Envia_Email_Geral();
        a.sbtVerificar->click();
    }
    // Kept last, since closing leads to FormClose, which marks the form for destruction.
    close();
}

void TfrmAprCmpSoli::sbtExcluirClick() {
    af::TfrmPadraoGrid::sbtExcluirClick();
    // Once the last row is gone there is nothing to edit, and the table stays as the base command
    // left it.
    if (cdsAprCmpSoli.IsEmpty()) return;
    focusColumn(kEntrega);
    // Puts the remaining row back in edit with the date selected, ready for typing. Through the
    // state event this also disables include and exclude until the row is posted or cancelled.
    cdsAprCmpSoli.Edit();
}

void TfrmAprCmpSoli::sbtCancelarClick() {
    af::TfrmPadraoGrid::sbtCancelarClick();
    // After a cancel, rows that remain are treated as after a delete: the current one is reopened
    // at the delivery date. If the cancelled row was the only one, the table is empty and no edit
    // is started.
    if (cdsAprCmpSoli.IsEmpty()) return;
    focusColumn(kEntrega);
    cdsAprCmpSoli.Edit();
}

}  // namespace Cli_cmp07605
