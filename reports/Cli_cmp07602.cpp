// The report-file save dialog: layout, creation, the report list, the directory, confirm and
// close.
#include "reports/Cli_cmp07602.h"

#include "approval/Cli_cmp07600.h"
#include "platform/framework/Action.h"
#include "platform/framework/CheckResultServ.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/HostUnits.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace Cli_cmp07602 {

namespace {

// The information background of the host's edits.
const QColor kInfoBackground(0xFF, 0xFF, 0xE1);

// Null while the approval screen does not exist, so each caller checks it.
Cli_cmp07600::TfrmAprovaAF* approvalScreen() {
    return Cli_cmp07600::frmAprovaAF;
}

}  // namespace

// Splits a line by position. In "001=20240131093000Mensal" the '=' is at 3, the stamp is the 14
// characters from 4 and the title starts at 18, giving code 001, 31 January 2024 09:30:00 and
// "Mensal". An empty text is accepted as an empty location with no reports. On failure *out is
// left untouched.
bool parseReportList(const QString& text, ReportList* out, QString* badLine) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    // A trailing line break leaves no report.
    while (lines.size() > 1 && lines.constLast().isEmpty()) lines.removeLast();
    ReportList list;
    // Taken out before the sort, which would otherwise mix the location in with the reports.
    list.location = lines.isEmpty() ? QString() : lines.takeFirst();
    lines.sort();
    for (const QString& line : std::as_const(lines)) {
        // Only the first '=' separates, so a title may contain more of them.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString stamp = eq >= 0 ? line.mid(eq + 1, 14) : QString();
        // A missing '=' or a short line gives a stamp of the wrong length and is refused through
        // the same check as a bad date.
        bool digits = stamp.size() == 14;
        for (QChar c : stamp) digits = digits && c.isDigit();
        auto part = [&stamp](int from, int n) { return stamp.mid(from, n).toInt(); };
        // A QDateTime built from an impossible time would quietly take midnight.
        const bool real = digits && QDate::isValid(part(0, 4), part(4, 2), part(6, 2)) &&
                          QTime::isValid(part(8, 2), part(10, 2), part(12, 2));
        const QDateTime when = real ? QDateTime(QDate(part(0, 4), part(4, 2), part(6, 2)),
                                                QTime(part(8, 2), part(10, 2), part(12, 2)))
                                    : QDateTime();
        if (!when.isValid()) {
            if (badLine) *badLine = line;
            return false;
        }
        // eq + 15 skips the '=' and the 14 digits. A line that ends there gives an empty title.
        list.reports.append({line.left(eq), when, line.mid(eq + 15)});
    }
    *out = std::move(list);
    return true;
}

// --- layout ------------------------------------------------------------------------------

TfrmSalvarRelatorio::TfrmSalvarRelatorio(QWidget* parent) : af::TfrmRotiGeral(parent) {
    // Only builds the widgets; the report list and the directory are filled in by FormCreate.
    setObjectName(QStringLiteral("frmSalvarRelatorio"));
    setCaption(QStringLiteral("Salvar Relatório de AF"));
    lblCodTela->setText(QStringLiteral("CMP07602"));

    auto* area = new QVBoxLayout(grbDadosRel);
    grbFilial = new QGroupBox(grbDadosRel);
    grbFilial->setObjectName(QStringLiteral("grbFilial"));
    grbFilial->setStyleSheet(QStringLiteral("QGroupBox { font-weight: bold; }"));
    {
        auto* row = new QHBoxLayout(grbFilial);
        lblRelat = new QLabel(QStringLiteral("Relatório"), grbFilial);
        lblRelat->setObjectName(QStringLiteral("lblRelat"));
        cbbReportNames = new QComboBox(grbFilial);
        cbbReportNames->setObjectName(QStringLiteral("cbbReportNames"));
        // The user can only pick a listed line, so the current index can serve as an index into
        // slCodigos.
        cbbReportNames->setEditable(false);
        cbbReportNames->setMinimumWidth(320);
        lblRelat->setBuddy(cbbReportNames);
        row->addWidget(lblRelat);
        row->addWidget(cbbReportNames, 1);
    }
    grbDiretorio = new QGroupBox(QStringLiteral("Salvar em"), grbDadosRel);
    grbDiretorio->setObjectName(QStringLiteral("grbDiretorio"));
    {
        auto* row = new QHBoxLayout(grbDiretorio);
        edtArquivo = new QLineEdit(grbDiretorio);
        edtArquivo->setObjectName(QStringLiteral("edtArquivo"));
        ButtonFlat2 =
            af::makeToolButton(grbDiretorio, "ButtonFlat2", QStringLiteral("..."), QString());
        row->addWidget(edtArquivo, 1);
        row->addWidget(ButtonFlat2);
    }
    area->addWidget(grbFilial);
    area->addWidget(grbDiretorio);
    area->addStretch();

    // Vd_Diretorio looks these messages up by the same keys.
    msgPadrao.Add(QStringLiteral("Diretorio_DINF"),
                  QStringLiteral("Diretório deve ser informado."));
    msgPadrao.Add(QStringLiteral("Diretorio_N_Exist"), QStringLiteral("Diretório não existe."));

    af::connectAction(ButtonFlat2, &QToolButton::clicked, this, [this] { ButtonFlat2Click(); });
}

TfrmSalvarRelatorio::~TfrmSalvarRelatorio() {
    // The global may already point to another instance, which must keep its pointer.
    if (frmSalvarRelatorio == this) frmSalvarRelatorio = nullptr;
}

// --- creation ----------------------------------------------------------------------------

QString TfrmSalvarRelatorio::configuredDirectory() const {
    const Cli_cmp07600::TfrmAprovaAF* aprova = approvalScreen();
    // No approval screen, closed or empty parameters and a missing field all give an empty string,
    // which callers read as "the user chooses the directory".
    if (!aprova || !aprova->cdsParametros.Active() || aprova->cdsParametros.IsEmpty()) return {};
    const af::Field* f = aprova->cdsParametros.FindField(u"DSDIRARQENVIOAF");
    return f ? f->AsString() : QString();
}

// The order matters: the prefix is set and the connection made before LoadReportFiles, which uses
// both. The configured directory comes last because it changes the selection that loading made.
void TfrmSalvarRelatorio::FormCreate() {
    af::TfrmRotiGeral::FormCreate();
    slCodigos.clear();
    stDiretorio.clear();
    stArquivoRel.clear();
    stPrefixo = QStringLiteral("LIB045");

    QPalette pal = edtArquivo->palette();
    pal.setColor(QPalette::Base, kInfoBackground);
    edtArquivo->setPalette(pal);
    // The group starts enabled; a configured directory locks the edit and its button again below.
    Consiste::SetChildEnabled(grbDiretorio, true);
    edtArquivo->setEnabled(true);

    if (Cli_cmp07600::TfrmAprovaAF* aprova = approvalScreen()) {
        af::TNetConnection& net = aprova->netQRDesign;
        // The approval screen's before-connect handler names the server; without one the
        // log-in's server is the report server too.
        if (!net.BeforeConnect) {
            net.setHost(Orvalis::WebURL());
            net.setPort(Orvalis::WebPort());
        }
        // LoadReportFiles calls the server through this connection.
        net.setConnected(true);
    }
    LoadReportFiles();

    const QString dir = configuredDirectory();
    if (!dir.isEmpty()) {
        // A configured directory is fixed: it can be neither typed over nor replaced through the
        // chooser.
        edtArquivo->setText(dir);
        edtArquivo->setEnabled(false);
        ButtonFlat2->setEnabled(false);
        // The third report; with fewer, none.
        cbbReportNames->setCurrentIndex(cbbReportNames->count() > 2 ? 2 : -1);
    }
}

void TfrmSalvarRelatorio::LoadReportFiles() {
    Cli_cmp07600::TfrmAprovaAF* aprova = approvalScreen();
    // Without the approval screen there is no connection to ask, so creating the form fails here
    // rather than showing an empty list.
    if (!aprova) throw std::logic_error("the save dialog needs the approval screen");
    const QVariant result =
        aprova->netQRDesign.AppServer().call(QStringLiteral("GetReports"), {stPrefixo.left(6)});
    // A failed call fails the opening with the server's message.
    const QString text = Consiste::CheckResultServ(result, true, Consiste::rkText).toString();

    ReportList list;
    QString bad;
    if (!parseReportList(text, &list, &bad))
        Consiste::MensErro(
            QStringLiteral(
                "Lista de relatórios inválida: a linha '%1' não tem data e hora válidas.")
                .arg(bad),
            true);
    // The location is stored on the approval screen, cut to 255 characters.
    aprova->rpddPadraoReportDir = list.location.left(255);

    // The combo box and slCodigos are cleared and filled together, so line i of one belongs to
    // entry i of the other. sbtConfirmaClick depends on this.
    cbbReportNames->clear();
    slCodigos.clear();
    for (const ReportLine& r : std::as_const(list.reports)) {
        slCodigos << r.code;
        // The title is looked up by the full report name, for example "LIB045" + "001" =
        // "LIB045001", with the server's title passed along as the fallback.
        cbbReportNames->addItem(LoadReportTitleMTS(stPrefixo.left(6) + r.code, r.title));
    }
    // Selects the first report when nothing is selected yet.
    if (cbbReportNames->count() > 0 && cbbReportNames->currentIndex() < 0)
        cbbReportNames->setCurrentIndex(0);
}

// --- directory and confirm ------------------------------------------------------------------

void TfrmSalvarRelatorio::ButtonFlat2Click() {
    // The user's home directory: a drive root means nothing here.
    QString dir = QDir::homePath();
    // dir is both the starting directory and the answer; the edit changes only when the chooser
    // reports a choice.
    if (af::Framework::instance().chooseDirectory(dir, QStringLiteral("Selecione o diretório"),
                                                  true, 1000))
        edtArquivo->setText(dir);
}

void TfrmSalvarRelatorio::Vd_Diretorio() {
    const bool configured = !configuredDirectory().isEmpty();
    auto refuse = [&](const char* key) {
        // With a configured directory the edit is disabled and cannot take the focus.
        if (!configured) edtArquivo->setFocus(Qt::OtherFocusReason);
        Consiste::MensErro(msgPadrao.Msg(QLatin1String(key)), true);
    };
    const QString text = edtArquivo->text();
    // Tested before existence, because an empty path is no directory either and would get the less
    // fitting message.
    if (Consiste::EmptyString(text)) refuse("Diretorio_DINF");
    // An existing file that is not a directory is refused too.
    if (!QFileInfo(text).isDir()) refuse("Diretorio_N_Exist");
}

// The directory is checked first, so its message comes even when no report is chosen.
void TfrmSalvarRelatorio::sbtConfirmaClick() {
    Vd_Diretorio();
    const int index = cbbReportNames->currentIndex();
    // No report chosen (an empty list): no file name, the dialog stays open.
    if (index < 0 || index >= slCodigos.size()) return;
    // Both results are set before the inherited confirm runs, so they are ready for whatever it
    // triggers.
    stDiretorio = edtArquivo->text();
    // Prefix "LIB045" and code "001" give "LIB045001.QR2".
    stArquivoRel = stPrefixo.left(6) + slCodigos.at(index) + QStringLiteral(".QR2");
    af::TfrmRotiGeral::sbtConfirmaClick();
}

void TfrmSalvarRelatorio::FormClose(CloseAction& action) {
    af::TfrmRotiGeral::FormClose(action);
    // Set after the inherited handler, so it overrides whatever action that chose: the form is
    // hidden and its fields, such as stDiretorio and stArquivoRel, can still be read.
    action = caHide;
    // The combo box keeps its lines, but without codes sbtConfirmaClick stops at its range check
    // until LoadReportFiles has run again.
    slCodigos.clear();
    // Ends the connection that FormCreate opened. It belongs to the approval screen, which may be
    // gone by now.
    if (Cli_cmp07600::frmAprovaAF) Cli_cmp07600::frmAprovaAF->netQRDesign.setConnected(false);
}

}  // namespace Cli_cmp07602
