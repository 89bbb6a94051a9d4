// The approval screen: layout, tables and queries, the rules of single fields and columns,
// close handling, the item cache and the situation-text helpers.
#include "approval/Cli_cmp07600.h"
#include "approval/Cli_cmp07600_rows.h"
#include "platform/framework/GridFixedColumns.h"

#include "contract/AprovaPackets.h"
#include "contract/DispatchPackets.h"
#include "contract/EditPackets.h"
#include "contract/InclusionPackets.h"
#include "contract/MailPackets.h"
#include "contract/ParamPackets.h"

#include "module/Disconnect.h"
#include "platform/framework/Action.h"

#include <QAction>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPalette>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace Cli_cmp07600 {

using af::FieldType;

namespace {

// A panel headed by the bold situation caption, holding a list box.
QWidget* situationPanel(QWidget* parent, QLabel*& caption, QListWidget*& list,
                        const char* captionName, const char* listName) {
    // The caption and the list go back through the reference parameters, so the screen can keep
    // them as members, while the Qt parent chain (list and caption under the panel, panel under
    // the given parent) owns and deletes them.
    auto* panel = new QFrame(parent);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    caption = new QLabel(QStringLiteral("Situação/Limite de AF e Item de AF"), panel);
    caption->setObjectName(QLatin1String(captionName));
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    list = new QListWidget(panel);
    list->setObjectName(QLatin1String(listName));
    layout->addWidget(caption);
    // The stretch of 1 gives the list all the spare height; the caption, added without one, keeps
    // its natural height.
    layout->addWidget(list, 1);
    return panel;
}

af::Field& text(af::ClientDataSet& ds, const char* name, int size, const QString& label = {},
                bool fixed = false) {
    // The field is returned by reference so that a caller can chain further settings, as the pick
    // lists do with setVisible(false). An empty label leaves the display label untouched.
    af::Field& f =
        ds.addField(QLatin1String(name), fixed ? FieldType::FixedText : FieldType::Text, size);
    if (!label.isEmpty()) f.setDisplayLabel(label);
    return f;
}

af::Field& date(af::ClientDataSet& ds, const char* name, const QString& label = {}) {
    af::Field& f = ds.addField(QLatin1String(name), FieldType::DateTime);
    if (!label.isEmpty()) f.setDisplayLabel(label);
    return f;
}

af::Field& number(af::ClientDataSet& ds, const char* name, const QString& label = {}) {
    af::Field& f = ds.addField(QLatin1String(name), FieldType::Float);
    if (!label.isEmpty()) f.setDisplayLabel(label);
    return f;
}

// The six key fields of an item, in the order the mark tables hold them.
void itemKeyFields(af::ClientDataSet& ds) {
    // Both mark tables are built through this helper, so their first six columns agree. The second
    // one appends its justification afterwards, which keeps the key positions the same in both; a
    // new key field belongs here and not in one table alone.
    date(ds, "DTPROGITMAF");
    text(ds, "CDPRODUTO", 10);
    text(ds, "CDMARCA", 5);
    text(ds, "NRAUTOFORN", 10);
    text(ds, "CDFILLANC", 4);
    text(ds, "CDFILDEST", 4);
}

}  // namespace

// --- item cache ---------------------------------------------------------------------------

QString TItemCache::key(const QString& a, const QString& b, const QString& c) {
    // Fixed widths (4, 4, 10) in the AF key; the separator keeps odd lengths apart too.
    return a + QChar(u'\x1f') + b + QChar(u'\x1f') + c;
}

int TItemCache::find(const QString& cdFilDest, const QString& cdFilLanc,
                     const QString& nrAutoForn) const {
    // The result is a position in columns_, where 0 is a valid hit, so callers have to compare
    // with -1 to learn that an AF is not cached.
    return index_.value(key(cdFilDest, cdFilLanc, nrAutoForn), -1);
}

int TItemCache::add(const QString& cdFilDest, const QString& cdFilLanc, const QString& nrAutoForn,
                    af::DataPacket itens) {
    // The size before the append is the position of the new entry: the first AF gets 0, the second
    // 1. Taking it after push_back would be one too high.
    const int at = int(columns_.size());
    columns_.push_back(Column{cdFilDest, cdFilLanc, nrAutoForn, std::move(itens)});
    // Adding a key that is already present points the index at the new column, and the earlier
    // column stays in the list, so that positions handed out before remain valid.
    index_.insert(key(cdFilDest, cdFilLanc, nrAutoForn), at);
    return at;
}

void TItemCache::clear() {
    // The list and the index must be emptied together, because the index holds positions into the
    // list. Positions obtained from find or add before this call no longer mean anything after it.
    columns_.clear();
    index_.clear();
}

// --- situation texts --------------------------------------------------------------------------

QStringList splitListText(const QString& text) {
    // Cuts the text at CR, LF or the pair CR LF. "A\r\nB" gives A and B. The reversed pair "\n\r",
    // which itemSituationLines writes, counts as two breaks, so "A\n\rB" gives A, an empty line
    // and B.
    QStringList lines;
    // Empty text means no lines at all, not one empty line.
    if (text.isEmpty()) return lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines << line;
            line.clear();
            // Skips the LF of a CR LF pair so that it does not end a second, empty line. The
            // bounds test comes first because the CR may be the last character.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
        } else {
            line += c;
        }
    }
    // A closing break ends the last line; it does not start another.
    if (!line.isEmpty()) lines << line;
    return lines;
}

QString itemSituationLines(const QString& cdArvProd, const QString& nmProduto,
                           const QString& dsIncons) {
    // Puts the product in front of every line of its inconsistency text. For product 10 "Arroz"
    // and the text "A\n\rB\n\r" the result is "10  Arroz - A\n\r10  Arroz - B\n\r". Each result
    // ends in the break, so the texts of several items can be joined as they are.
    static const QString lfcr = QStringLiteral("\n\r");
    const QString prefix = cdArvProd + QStringLiteral("  ") + nmProduto;
    // Drops the closing two-character break, so the text passed in has to end with one: whatever
    // the last two characters are, they go. The lower bound of 0 matters for texts shorter than
    // two characters, since QString::left returns the whole string for a negative length.
    QString body = dsIncons.left(qMax<qsizetype>(0, dsIncons.size() - 2));
    // Runs after the closing break has been cut; otherwise that break would get a prefix too and
    // leave a product line with no text behind it.
    body.replace(lfcr, lfcr + prefix + QStringLiteral(" - "));
    return prefix + QStringLiteral(" - ") + body + lfcr;
}

// --- the screen ------------------------------------------------------------------------------

TfrmAprovaAF::TfrmAprovaAF(QWidget* parent) : af::TfrmPadraoGrid(parent) {
    // The order of the steps below counts. buildLayout ends by showing the AF's name, which reads
    // the messages and the AF table, so defineMessages and defineTables come before it.
    // connectHandlers uses the buttons, menu items and grids that buildLayout creates, so it comes
    // after.
    setObjectName(QStringLiteral("frmAprovaAF"));
    setCaption(QStringLiteral("Alteração/Aprovação de AF's"));
    lblCodTela->setText(QStringLiteral("CMP07600"));
    netAprova.setObjectName(QStringLiteral("netAprova"));
    netAprova.setServerName(QStringLiteral("CMP07600.rdmAprova"));
    netQRDesign.setObjectName(QStringLiteral("netQRDesign"));
    netQRDesign.setServerName(QStringLiteral("Qrd.rdmQRDesign"));
    defineMessages();
    defineEmailMessages();
    defineConfirmMessages();
    defineApproveMessages();
    defineTables();
    defineQueries();
    buildLayout();
    connectHandlers();
    connectMarks();
    connectValidation();
    connectApprove();
    defineDocumentMessages();
    connectDocument();
}

QSize TfrmAprovaAF::sizeHint() const {
    // The preferred size gives way to the layout's minimum in each direction separately: a minimum
    // of 1200 x 500 would give 1200 x 680.
    return QSize(1100, 680).expandedTo(minimumSizeHint());
}

TfrmAprovaAF::~TfrmAprovaAF() {
    // The global pointer is cleared only when it refers to this instance, so destroying one screen
    // does not wipe the pointer to another.
    if (frmAprovaAF == this) frmAprovaAF = nullptr;
}

void TfrmAprovaAF::FormClose(CloseAction& action) {
    // The flag is lowered and the connection to the approval server dropped before the base class
    // does its own closing work.
    boStCriado = false;
    afmodule::disconnectFully(netAprova);
    af::TfrmPadraoGrid::FormClose(action);
    // Set after the base handler so that it replaces whatever action the base chose: closing this
    // screen frees it.
    action = caFree;
}

void TfrmAprovaAF::defineMessages() {
    // concNomeText looks these texts up by key and appends the value directly, so the blank after
    // each colon is part of the text.
    msgPadrao.Add(QStringLiteral("Destino"), QStringLiteral("Destino: "));
    msgPadrao.Add(QStringLiteral("Lanc"), QStringLiteral("Lanç.: "));
    msgPadrao.Add(QStringLiteral("AF"), QStringLiteral("AF: "));
    msgPadrao.Add(QStringLiteral("Get_Data"), QStringLiteral("Recebendo dados do servidor..."));
}

void TfrmAprovaAF::defineTables() {
    const QString dateFormat = QStringLiteral("dd/MM/yyyy");

    // AF list.
    cdsAprova.setObjectName(QStringLiteral("cdsAprova"));
    // The fields as GetAprovaAF sends them; labels, formats and texts by name.
    cdsAprova.addFields(af::contract::afListFields());
    // The fields already exist at this point; the helper finds one by name, labels it and returns
    // it for further settings. The names used with it therefore have to be names that afListFields
    // supplies.
    const auto afField = [this](const char* name, const QString& label) -> af::Field& {
        af::Field& f = cdsAprova.FieldByName(QString::fromLatin1(name));
        f.setDisplayLabel(label);
        return f;
    };
    afField("IDMARCADO", QStringLiteral("✓"));
    afField("DTAUTOFORN", QStringLiteral("Data")).setDisplayFormat(dateFormat);
    afField("CDFILDEST", QStringLiteral("Filial Dest."));
    afField("NRAUTOFORN", QStringLiteral("Número"));
    afField("NMRAZSOCFORN", QStringLiteral("Fornecedor"));
    afField("DTPROGENTAF", QStringLiteral("Dt.Entrega")).setDisplayFormat(dateFormat);
    afField("CDFILLANC", QStringLiteral("Filial Lanç. "));
    afField("VRTOTALAF", QStringLiteral("Total"))
        .setDisplayFormat(QStringLiteral("####,##0.00000"));
    // The shown text is composed from the current AF's branches and number on each request, so the
    // value stored in CONCNOME itself plays no part.
    cdsAprova.FieldByName(u"CONCNOME").OnGetText = [this](af::Field&, QString& t, bool) {
        t = concNomeText();
    };
    afField("DSMOTIVOENVAFOR", QStringLiteral("Retorno do Envio da AF"));
    // The filter for marked AFs is only prepared here and left switched off, so the list starts
    // with all AFs. Setting Filtered to true is enough to narrow it to the marked ones.
    cdsAprova.setFilter(QStringLiteral("IDMARCADO = 'S'"));
    cdsAprova.setFiltered(false);
    dtsPadrao.setDataSet(&cdsAprova);

    // Items of the current AF.
    cdsItAprovaGeral.setObjectName(QStringLiteral("cdsItAprovaGeral"));
    const QString qtFormat = QStringLiteral("###,##0.000");
    // The fields as GetItAprovaGeral sends them; labels, formats and events by name.
    cdsItAprovaGeral.addFields(af::contract::itemFields());
    const auto item = [this](const char* name, const QString& label) -> af::Field& {
        af::Field& f = cdsItAprovaGeral.FieldByName(QString::fromLatin1(name));
        f.setDisplayLabel(label);
        return f;
    };
    item("IDMARCADO3", QStringLiteral("Reprovado"));
    item("IDMARCADO2", QStringLiteral("Aprovado")).setAlignment(af::FieldAlignment::Center);
    // The handler captures nothing, so boEnter is not a member of one screen object but state
    // shared beyond it. It is raised by any change of the new delivery date, whether typed or set
    // by code.
    item("DTNOVAENTRAF", QStringLiteral("Entrega")).OnChange = [](af::Field&) { boEnter = true; };
    item("DTPROGITMAF", QStringLiteral("Entrega Orig."));
    item("CDARVPROD", QStringLiteral("Produto"));
    item("NMPRODUTO", QStringLiteral("Nome do Produto"));
    item("SGUNIDADE", QStringLiteral("UN"));
    item("CDMARCA", QStringLiteral("Marca")).setEditMask(QStringLiteral("99999;0; "));
    item("NMMARCA", QStringLiteral("Nome da Marca"));
    for (const char* name : {"QTORIG", "QTNOVAPROGAF"}) {
        // Both quantities share one format for display and editing and differ only in their label.
        // The names are compared with qstrcmp because the loop variable is a plain character
        // pointer, for which == would compare addresses.
        af::Field& f = item(name, qstrcmp(name, "QTORIG") == 0 ? QStringLiteral("Qtde. Original")
                                                               : QStringLiteral("Qtde."));
        f.setDisplayFormat(qtFormat);
        f.setEditFormat(qtFormat);
    }
    item("DSJUSTITMAF", QStringLiteral("Justificativa"));
    item("DSJUSTITMAFRPV", QStringLiteral("Justificativa de Reprovação"));
    // The two indexes hold the same fields in opposite order. PADRAO lists by original delivery
    // date and then product; ALTERACAO keeps the deliveries of one product together, sorted by
    // date. The table starts on PADRAO.
    cdsItAprovaGeral.AddIndex(QStringLiteral("PADRAO"), QStringLiteral("DTPROGITMAF;CDARVPROD"));
    cdsItAprovaGeral.AddIndex(QStringLiteral("ALTERACAO"), QStringLiteral("CDARVPROD;DTPROGITMAF"));
    cdsItAprovaGeral.setIndexName(QStringLiteral("PADRAO"));
    dtsItAprovaGeral.setObjectName(QStringLiteral("dtsItAprovaGeral"));
    dtsItAprovaGeral.setDataSet(&cdsItAprovaGeral);

    // Mark tables and the record of AFs with unsaved edits.
    cdsAuxItAprovaGeral.setObjectName(QStringLiteral("cdsAuxItAprovaGeral"));
    itemKeyFields(cdsAuxItAprovaGeral);
    cdsAuxItAprovaGeral1.setObjectName(QStringLiteral("cdsAuxItAprovaGeral1"));
    itemKeyFields(cdsAuxItAprovaGeral1);
    // Beyond the key, this table also holds the reason for rejecting the item, with the name of
    // the matching field in the item table.
    text(cdsAuxItAprovaGeral1, "DSJUSTITMAFRPV", 100);
    cdsAlterou.setObjectName(QStringLiteral("cdsAlterou"));
    // One AF is identified by its number together with both branches; the number alone is not used
    // as the key, just as in the item cache.
    text(cdsAlterou, "NRAUTOFORN", 10);
    text(cdsAlterou, "CDFILDEST", 4);
    text(cdsAlterou, "CDFILLANC", 4);

    // Tables loaded from the server, with the fields of their packets.
    cdsParamGeral.addFields(af::contract::paramGeralFields());
    cdsEnviaEmail.addFields(af::contract::itemOperatorFields());
    cdsParametros.addFields(af::contract::itemParamFields());
    cdsGrupProd.addFields(af::contract::grupProdFields());
    cdsIntegraAF.addFields(af::contract::grupProdIntegraFields());
    cdsPerForne.addFields(af::contract::periEntrFields());
    cdsParamForneAF.addFields(af::contract::grupProdParamFields());

    // Tables of the other tasks of the screen, with the fields their tasks name.
    text(cdsItemIncons, "CDFILDEST", 4);
    text(cdsItemIncons, "CDFILLANC", 4);
    text(cdsItemIncons, "NRAUTOFORN", 10);
    text(cdsItemIncons, "CDMARCA", 5);
    text(cdsItemIncons, "CDPRODUTO", 10);
    date(cdsItemIncons, "DTPROGENTAF");
    number(cdsItemIncons, "QTPROGENTAF");
    number(cdsItemIncons, "QTNOVAPROGAF");
    date(cdsItemIncons, "DTNOVAENTRAF");
    text(cdsItemIncons, "DSINCONSITAF", 2000);
    text(cdsItemIncons, "DSINCONSAF", 2000);
    text(cdsItemIncons, "DSJUSTITMAF", 100);
    cdsHoraLimite.addFields(af::contract::horaLimiteFields());
    cdsDiasBloqAltAF.addFields(af::contract::diasBloqFields());
    cdsVd_PesqProduto.addFields(af::contract::productFields());
    cdsVdFilialEnvio.addFields(af::contract::filialEnvioFields());
    // The AFs and suppliers EnviaAFviaSMTP takes and answers.
    cdsDadosAprova.addFields(af::contract::dispatchAfFields());
    cdsForneAprova.addFields(af::contract::dispatchSupplierFields());
    // As GetFornecedor sends it.
    cdsFornecedorRelac.addFields(af::contract::supplierFields());
    // As GetParamEcommerce sends it.
    cdsParamEcommerce.addFields(af::contract::paramEcommerceFields());
    // As EnviaEmailOperSMTP sends it.
    cdsDadosEmailOper.addFields(af::contract::dadosEmailOperFields());

    // Pick lists fed from direct SQL.
    text(cdsPesqJustSoli, "CDJUSTSOL", 4, QStringLiteral("Código")).setVisible(false);
    text(cdsPesqJustSoli, "DSJUSTSOL", 40, QStringLiteral("Descrição"));
    dtsPesqJustSoli.setDataSet(&cdsPesqJustSoli);
    text(cdsGerente, "CDOPERGERE", 12, QStringLiteral("Código")).setDisplayWidth(15);
    text(cdsGerente, "CDOPERCOMP", 12).setVisible(false);
    text(cdsGerente, "NMOPERADOR", 40, QStringLiteral("Nome"));
    dtsGerente.setDataSet(&cdsGerente);
}

void TfrmAprovaAF::defineQueries() {
    // Returns one row for each of the operator's groups that holds one of the two rights, so the
    // same right can appear more than once. No row means that the operator has neither.
    qryAutGrupOp.SQL << QStringLiteral("SELECT AUTGRUPOP.IDAUTGRUPOP")
                     << QStringLiteral("  FROM AUTGRUPOP")
                     << QStringLiteral(
                            "  JOIN OPERGRUPOP ON OPERGRUPOP.CDGRUPOPER = AUTGRUPOP.CDGRUPOPER")
                     << QStringLiteral(" WHERE AUTGRUPOP.IDAUTGRUPOP IN ('APAF', 'GEAF')")
                     << QStringLiteral("   AND OPERGRUPOP.CDOPERADOR = :P_CDOPERADOR");

    // The branch's central purchasing branch, or the branch itself when it has none; no row
    // when that central branch is not a branch.
    const auto centCmp = [](const QString& fallback) {
        // The argument is an SQL expression, not a value. It is used both in the select list and
        // in the join, so the branch reported and the branch checked for existence are the same.
        // Branch 0005 with central branch 0001 gives 0005 and 0001; with a null there it gives
        // 0005 twice.
        return QStringList{QStringLiteral("SELECT FILIAL.CDFILIAL, ") + fallback +
                               QStringLiteral(" AS CDFILCENTCMP"),
                           QStringLiteral("  FROM FILIAL"),
                           QStringLiteral("  JOIN FILIAL FIL ON FIL.CDFILIAL = ") + fallback,
                           QStringLiteral(" WHERE FILIAL.CDFILIAL = :P_CDFILIAL")};
    };
    // The variants differ only in how the dialect replaces a null: NVL for Oracle, ISNULL for SQL
    // Server, and NVLSTR with a cast here. A change to the rest of the query belongs in the
    // lambda, so that it reaches all of them.
    qryCentCmp.SQL =
        centCmp(QStringLiteral("CAST(NVLSTR(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) AS VARCHAR(4))"));
    // Copies the list as it stands now, so it has to follow the assignment above.
    qryCentCmp.SQL_IB = qryCentCmp.SQL;
    qryCentCmp.SQL_ORACLE = centCmp(QStringLiteral("NVL(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL)"));
    qryCentCmp.SQL_MSSQL = centCmp(QStringLiteral("ISNULL(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL)"));

    qryPesqJustSoli.SQL << QStringLiteral(
        "SELECT CDJUSTSOL, DSJUSTSOL FROM JUSTSOLI ORDER BY CDJUSTSOL");

    // One row (the operator's own) with the counts SetItemAutF's rule looks at: the
    // operator's rights, branches and managed buyer.
    const auto right = [](const char* r) {
        // Counts the operator's groups that grant the right, so anything above zero means the
        // right is held, and two granting groups give 2. The right's code is pasted into the SQL
        // as a literal and not bound as a parameter, so only fixed codes may be passed in.
        return QStringLiteral(
                   "(SELECT COUNT(*) FROM AUTGRUPOP A JOIN OPERGRUPOP O ON "
                   "O.CDGRUPOPER = A.CDGRUPOPER WHERE O.CDOPERADOR = :P_CDOPERADOR "
                   "AND A.IDAUTGRUPOP = '") +
               QLatin1String(r) + QStringLiteral("')");
    };
    // Selecting from the operator's own record makes the counts come back as one row even when
    // they are all zero; an unknown operator gives no row. NRFILIAL looks at both branches of the
    // AF: with one OPERFILIAL row per branch, an operator entitled to both gets 2 when they
    // differ, but 1 when destination and launching branch are the same.
    qryEscopoAF.SQL
        << QStringLiteral("SELECT ") + right("APAF") + QStringLiteral(" AS NRAPAF, ") +
               right("GEAF") + QStringLiteral(" AS NRGEAF,")
        << QStringLiteral(
               "       (SELECT COUNT(*) FROM OPERFILIAL F WHERE F.CDOPERADOR = "
               ":P_CDOPERADOR AND F.CDFILIAL IN (:P_CDFILDEST, :P_CDFILLANC)) AS NRFILIAL,")
        << QStringLiteral(
               "       (SELECT COUNT(*) FROM GERECOMP G WHERE G.CDOPERCOMP = "
               ":P_CDOPERCOMP AND G.CDOPERGERE = :P_CDOPERADOR) AS NRGERENTE")
        << QStringLiteral("  FROM OPERADOR WHERE OPERADOR.CDOPERADOR = :P_CDOPERADOR");

    // Lists the managers of one buyer. The column names are those of the fields defined for
    // cdsGerente, so the two have to be changed together.
    qryGerente.SQL << QStringLiteral(
                          "SELECT GERECOMP.CDOPERCOMP, GERECOMP.CDOPERGERE, OPERADOR.NMOPERADOR")
                   << QStringLiteral("  FROM GERECOMP")
                   << QStringLiteral("  JOIN OPERADOR ON GERECOMP.CDOPERGERE = OPERADOR.CDOPERADOR")
                   << QStringLiteral(" WHERE GERECOMP.CDOPERCOMP = :P_CDOPERCOMP")
                   << QStringLiteral(" ORDER BY GERECOMP.CDOPERGERE");

    // Only the name is read; the e-mail password column stays unselected.
    qryOperador.SQL << QStringLiteral("SELECT DSEMAILOPER, NMOPERADOR FROM OPERADOR")
                    << QStringLiteral(" WHERE CDOPERADOR = :P_CDOPERADOR");

    qryFilial.SQL << QStringLiteral(
        "SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL");
}

void TfrmAprovaAF::buildLayout() {
    // Tool bar: the screen's buttons after the base ones.
    auto* bar = qobject_cast<QBoxLayout*>(panMenu->layout());
    // The sbt member points at the screen's own button pointer, which lets the loop below create
    // each button and store it in the right member.
    struct Button {
        const char* name;
        QString hint;
        QToolButton** sbt;
        bool enabled;
    };
    const Button buttons[] = {
        {"sbtFiltro", QStringLiteral("Filtrar"), &sbtFiltro, true},
        {"sbtCopy", QStringLiteral("Copiar Justificativa"), &sbtCopy, false},
        {"sbtAprovar", QStringLiteral("Aprovar Alteração"), &sbtAprovar, false},
        {"sbtGerar", QStringLiteral("Salvar Relatório de AF"), &sbtGerar, false},
        {"sbtReenviarEmail", QStringLiteral("Reenviar E-mail"), &sbtReenviarEmail, false},
    };
    // The last item of the bar is the stretch, so inserting at its position pushes it along. With
    // 11 items in the bar the five new buttons take positions 10 to 14 and the stretch ends up at
    // 15, still last.
    int at = bar->count() - 1;  // before the closing stretch
    for (const Button& b : buttons) {
        QToolButton* w = af::makeToolButton(panMenu, b.name, b.hint, b.hint);
        w->setEnabled(b.enabled);
        bar->insertWidget(at++, w);
        *b.sbt = w;
    }
    // Fifteen captions side by side are wider than the host's MDI area and would push the
    // screen's left edge out of sight: the buttons show a picture, the caption stays the
    // button's text and the hint its tooltip.
    // Pictures from the workstation's freedesktop icon theme, by name; the toolkit's own
    // where the theme lacks one.
    struct Picture {
        const char* name;
        const char* icon;
        QStyle::StandardPixmap fallback;
    };
    static const Picture pictures[] = {
        {"sbtIncluir", "list-add", QStyle::SP_FileIcon},
        {"sbtAlterar", "document-edit", QStyle::SP_FileDialogDetailedView},
        {"sbtExcluir", "edit-delete", QStyle::SP_TrashIcon},
        {"sbtConfirmar", "dialog-ok-apply", QStyle::SP_DialogApplyButton},
        {"sbtCancelar", "dialog-cancel", QStyle::SP_DialogCancelButton},
        {"sbtProcurar", "edit-find", QStyle::SP_FileDialogContentsView},
        {"sbtVerificar", "view-refresh", QStyle::SP_BrowserReload},
        {"sbtImprimir", "document-print", QStyle::SP_FileDialogListView},
        {"sbtAjuda", "help-contents", QStyle::SP_DialogHelpButton},
        {"sbtFechar", "window-close", QStyle::SP_DialogCloseButton},
        {"sbtFiltro", "view-filter", QStyle::SP_DirOpenIcon},
        {"sbtCopy", "edit-copy", QStyle::SP_FileLinkIcon},
        {"sbtAprovar", "checkmark", QStyle::SP_DialogYesButton},
        {"sbtGerar", "document-export", QStyle::SP_DialogSaveButton},
        {"sbtReenviarEmail", "mail-send", QStyle::SP_ArrowForward},
    };
    for (const Picture& p : pictures) {
        // The search goes by object name, so it reaches the buttons of the base class as well as
        // the ones just added. A name without a button is passed over.
        auto* w = panMenu->findChild<QToolButton*>(QLatin1String(p.name));
        if (!w) continue;
        const QIcon icon =
            QIcon::fromTheme(QLatin1String(p.icon), style()->standardIcon(p.fallback, nullptr, w));
        w->setIcon(icon);
        w->setIconSize(QSize(24, 24));
        w->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // With only the picture drawn, assistive tools need a text of their own, and the tooltip
        // supplies it.
        w->setAccessibleName(w->toolTip());
    }
    imgChecked = new QLabel(panMenu);
    imgChecked->setObjectName(QStringLiteral("imgChecked"));
    imgChecked->setPixmap(af::imgChecked());
    imgChecked->setFixedSize(16, 16);
    imgChecked->hide();
    imgUnChecked = new QLabel(panMenu);
    imgUnChecked->setObjectName(QStringLiteral("imgUnChecked"));
    imgUnChecked->setPixmap(af::imgUnChecked());
    imgUnChecked->setFixedSize(16, 16);
    imgUnChecked->hide();

    // Menu.
    const auto menuItem = [this](const char* name, const QString& caption, bool enabled) {
        // The action belongs to the menu but is also added to the screen itself. With the
        // widget-with-children context a shortcut works only while the focus is in a widget that
        // holds the action, so without addAction Ctrl+L would not answer from the grids.
        QAction* a = mnuManutencao->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        a->setEnabled(enabled);
        addAction(a);
        return a;
    };
    mnuManutencao->addSeparator();
    mnuFiltrar = menuItem("mnuFiltrar", QStringLiteral("Filtrar"), true);
    mnuFiltrar->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    mnuManutencao->addSeparator();
    // The starting state has to match that of the button of the same name in the table above.
    // connectHandlers copies it to the button only when the action signals a change, so different
    // starting values would stay apart until then.
    mnuAprovar = menuItem("mnuAprovar", QStringLiteral("A&provar"), false);
    mnuGerar = menuItem("mnuGerar", QStringLiteral("&Gerar Relatório de AF"), false);
    mnuReenviarEmail = menuItem("mnuReenviarEmail", QStringLiteral("&Reenviar E-mail"), false);
    mnuManutencao->addSeparator();
    mnuCopy = menuItem("mnuCopy", QStringLiteral("Copiar Justificativa"), false);
    // Each menu item shows its button's picture.
    for (QToolButton* b : panMenu->findChildren<QToolButton*>()) {
        // The partner is found by swapping the three-letter prefix: sbtAprovar leads to
        // mnuAprovar. sbtFiltro would lead to mnuFiltro, but the item is called mnuFiltrar, hence
        // the special case on the next line.
        QString name = b->objectName().replace(0, 3, QStringLiteral("mnu"));
        if (name == u"mnuFiltro") name = QStringLiteral("mnuFiltrar");
        if (auto* a = findChild<QAction*>(name); a && !b->icon().isNull()) a->setIcon(b->icon());
    }

    // Page "AF": the list above its situation texts.
    pgcPadrao->setTabText(0, QStringLiteral("AF"));
    QLayout* afPage = tshPadrao->layout();
    // The base class placed the grid directly on the page. It is taken out of that layout before
    // the splitter becomes its parent, and the splitter then fills the place.
    afPage->removeWidget(dbgPadrao);
    splAF = new QSplitter(Qt::Vertical, tshPadrao);
    splAF->setObjectName(QStringLiteral("splAF"));
    splAF->addWidget(dbgPadrao);
    splAF->addWidget(situationPanel(splAF, lblInconsAF, lsbInconsAF, "lblInconsAF", "lsbInconsAF"));
    splAF->setStretchFactor(0, 3);
    splAF->setStretchFactor(1, 1);
    afPage->addWidget(splAF);

    struct Col {
        const char* field;
        QString title;
        int width;
        bool readOnly;
    };
    // The order is the column order, and the code after the loop addresses the mark as column 0
    // and the supplier code as column 6. Inserting or moving an entry means adjusting those
    // numbers.
    const Col afCols[] = {
        {"IDMARCADO", {}, 24, true},
        {"DTAUTOFORN", {}, 75, true},
        {"CDFILDEST", {}, 70, true},
        {"NRAUTOFORN", {}, 80, true},
        {"CDFILLANC", QStringLiteral("Filial Lanç."), 70, true},
        {"NMRAZSOCFORN", {}, 220, true},
        {"CDFORNECED", {}, 80, true},
        {"DTPROGENTAF", QStringLiteral("Dt. Entrega"), 75, true},
        {"VRTOTALAF", {}, 110, true},
        {"DSMOTIVOENVAFOR", {}, 300, false},
    };
    for (const Col& c : afCols) {
        af::TColumn& col = dbgPadrao->addColumn(QLatin1String(c.field), c.title, c.width);
        col.ReadOnly = c.readOnly;
    }
    // The mark column shows its check box instead of the flag's letter; it is hidden, as is
    // the supplier code (AFs are selected all at once, Ctrl+Space, or through their items).
    dbgPadrao->Columns(0).CheckBox = true;
    dbgPadrao->Columns(0).Alignment = Qt::AlignCenter;
    dbgPadrao->Columns(0).Visible = false;
    dbgPadrao->Columns(6).Visible = false;
    dbgPadrao->setShowGrid(true);
    dbgPadrao->refreshColumns();

    // Page "Produtos": the items above the same situation texts.
    tshProdutos = new QWidget(pgcPadrao);
    tshProdutos->setObjectName(QStringLiteral("tshProdutos"));
    auto* itemPage = new QVBoxLayout(tshProdutos);
    splItAF = new QSplitter(Qt::Vertical, tshProdutos);
    splItAF->setObjectName(QStringLiteral("splItAF"));
    dbgItemAF = new af::TDBGrid(splItAF);
    dbgItemAF->setObjectName(QStringLiteral("dbgItemAF"));
    dbgItemAF->setDataSource(&dtsItAprovaGeral);
    QPalette info = dbgItemAF->palette();
    // Gives the item grid the background of the desktop's tooltips, so it differs from the AF list
    // and follows the user's colour scheme.
    info.setColor(QPalette::Base, QToolTip::palette().color(QPalette::ToolTipBase));
    dbgItemAF->setPalette(info);
    splItAF->addWidget(dbgItemAF);
    splItAF->addWidget(
        situationPanel(splItAF, lblInconsItAF, lsbInconsItAF, "lblInconsItAF", "lsbInconsItAF"));
    splItAF->setStretchFactor(0, 3);
    splItAF->setStretchFactor(1, 1);
    itemPage->addWidget(splItAF);
    pgcPadrao->addTab(tshProdutos, QStringLiteral("Produtos"));

    // The user may change the two marks, the new date, the new quantity and the justification; the
    // original values and the rejection reason are read-only here. IDMARCADO2 and CDARVPROD have
    // to stay the first two entries, because the two leading columns are fixed against sideways
    // scrolling further down.
    const Col itemCols[] = {
        {"IDMARCADO2", {}, -1, false},     {"CDARVPROD", {}, 97, true},
        {"NMPRODUTO", {}, 118, true},      {"SGUNIDADE", {}, 23, true},
        {"CDMARCA", {}, 54, true},         {"NMMARCA", {}, 82, true},
        {"DTPROGITMAF", {}, 73, true},     {"DTNOVAENTRAF", {}, 62, false},
        {"QTORIG", {}, -1, true},          {"QTNOVAPROGAF", {}, 68, false},
        {"DSJUSTITMAF", {}, 314, false},   {"IDMARCADO3", {}, -1, false},
        {"DSJUSTITMAFRPV", {}, 160, true},
    };
    for (const Col& c : itemCols) {
        af::TColumn& col = dbgItemAF->addColumn(QLatin1String(c.field), c.title, c.width);
        col.ReadOnly = c.readOnly;
        // The mark columns are recognised by field name, so unlike in the AF list their positions
        // are free as far as the check boxes go.
        if (qstrcmp(c.field, "IDMARCADO2") == 0 || qstrcmp(c.field, "IDMARCADO3") == 0) {
            col.CheckBox = true;
            col.Alignment = Qt::AlignCenter;
        }
    }
    dbgItemAF->setShowGrid(true);
    dbgItemAF->refreshColumns();
    decorateDecisions();
    // The approval mark and the product code stay in sight when the items scroll sideways.
    af::fixLeadingColumns(*dbgItemAF, 2);

    // Status line: after the AF's name, the periodicity and the date of the change.
    auto* nav = qobject_cast<QBoxLayout*>(panNavigator->layout());
    const auto label = [this](const char* name, const QString& caption, bool bold) {
        auto* l = new QLabel(caption, panNavigator);
        l->setObjectName(QLatin1String(name));
        if (bold) {
            QFont f = l->font();
            f.setBold(true);
            l->setFont(f);
        }
        return l;
    };
    lblPeriodicidade = label("lblPeriodicidade", QStringLiteral("Periodicidade:"), false);
    dbtCDPERIENTR = label("dbtCDPERIENTR", {}, true);
    dbtNMPERIENTR = label("dbtNMPERIENTR", {}, true);
    lblDtAlteracao = label("lblDtAlteracao", QStringLiteral("Data da Alteração:"), false);
    dbtDtAltercao = label("dbtDtAltercao", {}, false);
    // The labels go in right after the AF's name, and the increment keeps them in the order
    // listed: with the name at position 3 they take 4 to 8.
    int pos = nav->indexOf(dbtNome) + 1;
    for (QLabel* l :
         {lblPeriodicidade, dbtCDPERIENTR, dbtNMPERIENTR, lblDtAlteracao, dbtDtAltercao})
        nav->insertWidget(pos++, l);
    for (QLabel* l :
         {lblPeriodicidade, dbtCDPERIENTR, dbtNMPERIENTR, lblDtAlteracao, dbtDtAltercao})
        l->hide();
    showConcNome();
}

QString TfrmAprovaAF::PendingWork() const {
    // Builds the description of work that would be lost, from up to two parts joined with " e ".
    // An empty result means that nothing is pending, so callers can test for that.
    QStringList what;
    const af::ClientDataSet& it = cdsItAprovaGeral;
    // Marks go through the item table's change log too (a rejection also rewrites the entry
    // kind): only a changed date, quantity or justification is an item change.
    bool itemChanges = false;
    if (it.Active() && it.ChangeCount() > 0) {
        const af::DataPacket delta = it.Delta();
        // Holds the positions of the three user-editable fields within the change packet. They are
        // looked up by name there, and a field missing from the packet is left out.
        QList<int> edited;
        namespace arg = af::contract::setItemAutF;
        for (const char* f : {arg::kNovaEntrega, arg::kNovaQtde, arg::kJustificativa})
            if (const int i = delta.fieldIndex(QString::fromLatin1(f)); i >= 0) edited << i;
        for (const af::PacketRow& row : delta.rows) {
            // Only modified rows have values worth comparing. A row in any other state apart from
            // unmodified counts as an item change at once, whatever its fields hold.
            if (row.state != af::RowState::Modified) {
                itemChanges = itemChanges || row.state != af::RowState::Unmodified;
                continue;
            }
            // Compares each watched value with its original, so a row that differs only in its
            // marks does not count, nor does a quantity changed from 5 to 8 and back to 5. The
            // size tests guard rows that carry fewer values than the packet has fields.
            for (int i : edited)
                if (i < row.values.size() && i < row.original.size() &&
                    row.values.at(i) != row.original.at(i))
                    itemChanges = true;
        }
    }
    // The editing test covers a record that is still open for input, whose values may not have
    // reached the change log yet.
    if (itemChanges || editing(it)) what << QStringLiteral("alterações de itens não confirmadas");
    // Approvals and rejections are reported from the mark tables alone, which is why the loop
    // above may ignore them. A single entry in either table is enough.
    const bool marks = (cdsAuxItAprovaGeral.Active() && !cdsAuxItAprovaGeral.IsEmpty()) ||
                       (cdsAuxItAprovaGeral1.Active() && !cdsAuxItAprovaGeral1.IsEmpty());
    if (marks) what << QStringLiteral("itens marcados como aprovados ou reprovados");
    return what.join(QStringLiteral(" e "));
}

void TfrmAprovaAF::decorateDecisions() {
    const auto flag = [](af::ClientDataSet& ds, int row, const char* field) {
        // Reads a given row without moving the table's current record. These callbacks run while
        // the grids are drawn, and moving the record there would set off the scroll handlers. A
        // closed table or an absent field counts as not marked.
        const af::Field* f = ds.Active() ? ds.FindField(QString::fromLatin1(field)) : nullptr;
        return f && ds.DisplayTextAt(row, f->Index(), true) == QLatin1String("S");
    };
    dbgItemAF->OnRowTint = [this, flag](int row) {
        // Rejection is tested first, so a row carrying both marks would be shown as rejected.
        if (flag(cdsItAprovaGeral, row, "IDMARCADO3")) return af::RowTint::Rejected;
        if (flag(cdsItAprovaGeral, row, "IDMARCADO2")) return af::RowTint::Approved;
        return af::RowTint::None;
    };
    dbgPadrao->OnRowEmphasis = [this, flag](int row) { return flag(cdsAprova, row, "IDMARCADO"); };
}

void TfrmAprovaAF::connectHandlers() {
    af::connectAction(sbtFiltro, &QToolButton::clicked, this, [this] { sbtFiltroClick(); });
    af::connectAction(mnuFiltrar, &QAction::triggered, this, [this] { mnuFiltrarClick(); });
    // The three middle menu items decide; their buttons follow.
    for (auto [a, b] : {std::pair{mnuAprovar, sbtAprovar}, std::pair{mnuGerar, sbtGerar},
                        std::pair{mnuReenviarEmail, sbtReenviarEmail}})
        connect(a, &QAction::changed, b, [a = a, b = b] { b->setEnabled(a->isEnabled()); });

    cdsAprova.BeforeScroll = [this](af::ClientDataSet&) { cdsAprovaBeforeScroll(); };
    cdsAprova.AfterScroll = [this](af::ClientDataSet&) { cdsAprovaAfterScroll(); };

    // The editing switch follows the current column of each grid.
    dbgPadrao->OnColEnter = [this] { applyAFGridEditing(); };
    dbgItemAF->OnColEnter = [this] { applyItemGridEditing(); };
    // The switches above react only to entering a column, so the state for the column current at
    // the start has to be set once by hand.
    applyAFGridEditing();
    applyItemGridEditing();

    // Status line.
    for (auto signal : {&af::DataSource::currentChanged}) {
        connect(&dtsPadrao, signal, this, [this] { showConcNome(); });
        connect(&dtsItAprovaGeral, signal, this, [this] { showItemStatus(); });
    }
    // The AF's name is composed from the current record, so it is refreshed when the data is laid
    // out anew or a record changes, as well as when the position moves.
    connect(&dtsPadrao, &af::DataSource::layoutChanged, this, [this] { showConcNome(); });
    connect(&dtsPadrao, &af::DataSource::recordChanged, this, [this] { showConcNome(); });
    connect(&dtsItAprovaGeral, &af::DataSource::layoutChanged, this, [this] { showItemStatus(); });
    connect(&dtsItAprovaGeral, &af::DataSource::recordChanged, this, [this] { showItemStatus(); });
}

void TfrmAprovaAF::applyAFGridEditing() {
    const af::Field* f = dbgPadrao->SelectedField();
    // The index is checked before the column is fetched, since a grid may have no columns or no
    // selected one. The name is then empty, which differs from the mark field, so editing stays
    // switched on.
    const QString name = dbgPadrao->ColumnCount() > 0 && dbgPadrao->SelectedIndex() >= 0
                             ? dbgPadrao->Columns(dbgPadrao->SelectedIndex()).FieldName
                             : QString();
    Q_UNUSED(f);
    dbgPadrao->setEditing(name.compare(QLatin1String("IDMARCADO"), Qt::CaseInsensitive) != 0);
}

void TfrmAprovaAF::applyItemGridEditing() {
    const QString name = dbgItemAF->ColumnCount() > 0 && dbgItemAF->SelectedIndex() >= 0
                             ? dbgItemAF->Columns(dbgItemAF->SelectedIndex()).FieldName
                             : QString();
    // Both decision columns are check boxes, so text editing is switched off while either is
    // current and comes back on when the user moves to another column.
    const bool mark = name.compare(QLatin1String("IDMARCADO2"), Qt::CaseInsensitive) == 0 ||
                      name.compare(QLatin1String("IDMARCADO3"), Qt::CaseInsensitive) == 0;
    dbgItemAF->setEditing(!mark);
}

QString TfrmAprovaAF::concNomeText() const {
    // Destination 0001, launching branch 0002 and number 123 give "Destino: 0001 / Lanç.: 0002 /
    // AF: 123"; with no AF the captions stand alone. CONCNOME must not be read here, because its
    // text handler calls this function.
    QString dest, lanc, nr;
    if (cdsAprova.Active() && !cdsAprova.IsEmpty()) {
        dest = cdsAprova.FieldByName(u"CDFILDEST").AsString();
        lanc = cdsAprova.FieldByName(u"CDFILLANC").AsString();
        nr = cdsAprova.FieldByName(u"NRAUTOFORN").AsString();
    }
    return msgPadrao.Msg(QStringLiteral("Destino")) + dest + QStringLiteral(" / ") +
           msgPadrao.Msg(QStringLiteral("Lanc")) + lanc + QStringLiteral(" / ") +
           msgPadrao.Msg(QStringLiteral("AF")) + nr;
}

void TfrmAprovaAF::showConcNome() {
    dbtNome->setText(concNomeText());
}

void TfrmAprovaAF::showItemStatus() {
    // A closed or empty item table clears the date, so that the one of the previous AF does not
    // remain on the status line.
    const bool has = cdsItAprovaGeral.Active() && !cdsItAprovaGeral.IsEmpty();
    dbtDtAltercao->setText(has ? cdsItAprovaGeral.FieldByName(u"DTOPERAITAF").AsString()
                               : QString());
}

void TfrmAprovaAF::showPeriodicidade() {
    // A supplier row with a blank periodicity code counts as having none. The caption and both
    // values are shown or hidden together, and the texts are cleared too, so nothing of the
    // previous supplier is left behind.
    const bool has = cdsPerForne.Active() && !cdsPerForne.IsEmpty() &&
                     !cdsPerForne.FieldByName(u"CDPERIENTR").AsString().isEmpty();
    dbtCDPERIENTR->setText(has ? cdsPerForne.FieldByName(u"CDPERIENTR").AsString() : QString());
    dbtNMPERIENTR->setText(has ? cdsPerForne.FieldByName(u"NMPERIENTR").AsString() : QString());
    lblPeriodicidade->setVisible(has);
    dbtCDPERIENTR->setVisible(has);
    dbtNMPERIENTR->setVisible(has);
}

}  // namespace Cli_cmp07600
