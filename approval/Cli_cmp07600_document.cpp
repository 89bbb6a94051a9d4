// The AF document: generated on request, sent to the suppliers after an approval, or sent
// again after a failed dispatch. The server renders and mails it (mode 10) or the
// workstation's mail client sends the copy fetched from the server's FTP area (mode 11).
#include "approval/Cli_cmp07600.h"

#include "module/Units.h"
#include "platform/framework/Action.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Framework.h"
#include "platform/framework/Guards.h"
#include "platform/framework/HostUnits.h"
#include "platform/packet/Variant.h"
#include "reports/Cli_cmp07602.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QToolButton>

#include <exception>
#include <optional>

namespace Cli_cmp07600 {

namespace {

// The steps below compare the mode with kModoMAPI only. Any other value, such as 10 or the 0
// passed by sbtGerarClick, takes the path where the server does the sending.
constexpr int kModoSMTP = 10;
constexpr int kModoMAPI = 11;

// Reads the current row. A closed or empty table gives an empty string instead of a field lookup,
// so callers treat "no row" and "blank field" alike.
QString fieldText(const af::ClientDataSet& ds, const char16_t* name) {
    if (!ds.Active() || ds.IsEmpty()) return {};
    return ds.FieldByName(QStringView(name)).AsString();
}

// A directory with the platform's separator at its end.
QString withSeparator(const QString& dir) {
    // An empty directory stays empty: adding a separator would turn "no folder chosen" into a root
    // path, and the fetch loop of gerarAFPassos tests for empty. A trailing '/' is accepted on
    // every platform, so "C:/af/" is left as it is.
    if (dir.isEmpty() || dir.endsWith(u'/') || dir.endsWith(QDir::separator())) return dir;
    return dir + QDir::separator();
}

// Created empty, or emptied when it exists.
void emptyTable(af::ClientDataSet& table) {
    if (table.Active()) table.Close();
    table.CreateDataSet();
}

// Empty while the save dialog's form does not exist, as in a run that never needed to ask for a
// file.
QString saveDialogFile() {
    return Cli_cmp07602::frmSalvarRelatorio ? Cli_cmp07602::frmSalvarRelatorio->stArquivoRel
                                            : QString();
}

QString saveDialogDirectory() {
    return Cli_cmp07602::frmSalvarRelatorio ? Cli_cmp07602::frmSalvarRelatorio->stDiretorio
                                            : QString();
}

}  // namespace

// The %s marks are filled in order by af::formatMsg in gerarAFPassos: Mens1 takes the AF number,
// Mens2 the portal link, Mens3 the AF number and then the branch. A change in their count or order
// must be made in those calls too.
void TfrmAprovaAF::defineDocumentMessages() {
    // clang-format off
    const std::pair<const char*, const char*> texts[] = {
        {"Conf_EnvioAF", "Deseja gerar relatório de AF?"},
        {"N_AF_selec", "Não há AF selecionada."},
        {"Conf_Reenvio", "Confirma o reenvio de e-mail para o fornecedor selecionado?"},
        {"N_AF_REENV", "E-mail não pode ser reenviado ao fornecedor."},
        {"Assunt", "Autorização de Fornecimento"},
        {"Altera", "Planilha de Alteracao"},
        {"Mens", "Prezado Fornecedor,\r\nComunicamos que geramos uma Autorização de Fornecimento (AF) com alguns de seus produtos para atendimento às  nossas unidades. \r\nSegue o arquivo da AF em anexo.\r\nPor gentileza, confirmar o recebimento."},
        {"Mens1", "Prezado Fornecedor,\r\nComunicamos que a unidade realizou alterações na Autorização de Fornecimento(AF) identificada pelo n.º %s .\r\n"},
        {"Mens2", "\r\nÉ imprescindível que valide as repectivas alterações no portal %s, porque a unidade tem permissão para incluir, alterar e cancelar itens de Autorização de Fornecimento(AF)."},
        {"Mens3", "AF: %s - Filial: %s."},
    };
    // clang-format on
    for (const auto& [key, text] : texts)
        msgPadrao.Add(QString::fromUtf8(key), QString::fromUtf8(text));
}

void TfrmAprovaAF::connectDocument() {
    af::connectAction(mnuGerar, &QAction::triggered, this, [this] { sbtGerarClick(); });
    af::connectAction(sbtGerar, &QToolButton::clicked, this, [this] { sbtGerarClick(); });
    af::connectAction(mnuReenviarEmail, &QAction::triggered, this,
                      [this] { sbtReenviarEmailClick(); });
    af::connectAction(sbtReenviarEmail, &QToolButton::clicked, this,
                      [this] { sbtReenviarEmailClick(); });
    // Host and port are set each time the connection is about to open, so they follow the values
    // Orvalis holds at that moment rather than those at start-up.
    netQRDesign.BeforeConnect = [this](af::TNetConnection& c) { netQRDesignBeforeConnect(c); };
}

void TfrmAprovaAF::netQRDesignBeforeConnect(af::TNetConnection& connection) {
    connection.setHost(Orvalis::WebURL());
    connection.setPort(Orvalis::WebPort());
}

void TfrmAprovaAF::sbtGerarClick() {
    if (!boGEAF) return;
    // Held in optionals so that both guards can be released by hand before Gerar_AF. On a refusal,
    // or when the operator answers no, their destructors release them.
    std::optional<af::ControlsGuard> aprova(std::in_place, cdsAprova);
    std::optional<af::ControlsGuard> itens(std::in_place, cdsItAprovaGeral);
    // One row in either mark table is enough to go on; the request is refused only when both are
    // closed or empty.
    const bool semMarcas = (!cdsAuxItAprovaGeral.Active() || cdsAuxItAprovaGeral.IsEmpty()) &&
                           (!cdsAuxItAprovaGeral1.Active() || cdsAuxItAprovaGeral1.IsEmpty());
    if (semMarcas) Consiste::MensErro(msgPadrao.Msg(QStringLiteral("N_AF_selec")), true);
    if (msgPadrao.ShowMsg(QStringLiteral("Conf_EnvioAF"), af::MsgKind::Confirmation,
                          af::mbYes | af::mbNo) != af::mrYes)
        return;
    // From here Gerar_AF suspends and resumes the display itself.
    itens.reset();
    // Released in the reverse order of their creation.
    aprova.reset();
    // Mode 0 stands for no sending choice: the document is generated, and enviar is false.
    Gerar_AF(true, false, 0);
}

void TfrmAprovaAF::sbtReenviarEmailClick() {
    // A resend needs DSMOTIVOENVAFOR filled and NRSEQENVIOAFORN blank; if either condition fails,
    // it is refused. The steps after this count on MensErro not returning when its second argument
    // is true.
    if (fieldText(cdsAprova, u"DSMOTIVOENVAFOR").isEmpty() ||
        !fieldText(cdsAprova, u"NRSEQENVIOAFORN").isEmpty())
        Consiste::MensErro(msgPadrao.Msg(QStringLiteral("N_AF_REENV")), true);
    if (msgPadrao.ShowMsg(QStringLiteral("Conf_Reenvio"), af::MsgKind::Confirmation,
                          af::mbYes | af::mbNo) != af::mrYes)
        return;
    // gerarAFPassos collects AFs by their IDMARCADO mark and not by the current row, so the AF
    // must carry the mark, posted, before the run starts.
    cdsAprova.Edit();
    cdsAprova.FieldByName(u"IDMARCADO").setAsString(QStringLiteral("S"));
    cdsAprova.Post();
    // The key is copied now because the run moves the cursor to the last marked AF and then
    // requests the list again.
    const QString nr = fieldText(cdsAprova, u"NRAUTOFORN"),
                  dest = fieldText(cdsAprova, u"CDFILDEST"),
                  lanc = fieldText(cdsAprova, u"CDFILLANC");
    // Under modo3 the server does the sending without a question. Otherwise the value returned by
    // the message box is the mode itself, and only one equal to kModoMAPI selects the mail client.
    int modo = kModoSMTP;
    if (!modo3())
        modo = Tmsgaler::MsgAlertEx(
            msgPadrao.Msg(QStringLiteral("Conf_SMTP")), af::MsgKind::Confirmation,
            {msgPadrao.Msg(QStringLiteral("Sim")), msgPadrao.Msg(QStringLiteral("Nao"))}, 1, 0, 0);
    Gerar_AF(false, true, modo);
    // The re-check inside Gerar_AF finds its row by NRAUTOFORN alone; the three-field key brings
    // back the very AF that was resent.
    cdsAprova.Locate(QStringLiteral("NRAUTOFORN;CDFILDEST;CDFILLANC"), QVariantList{nr, dest, lanc},
                     af::LocateOptions{af::loCaseInsensitive});
    dbgPadrao->setFocus();
    // Puts the grid selection on the DTAUTOFORN column. The position is searched for by field
    // name, so it holds if the columns are reordered; without that column the selection stays as
    // it was.
    for (int i = 0; i < dbgPadrao->ColumnCount(); ++i) {
        if (dbgPadrao->Columns(i).FieldName.compare(QLatin1String("DTAUTOFORN"),
                                                    Qt::CaseInsensitive) == 0) {
            dbgPadrao->setSelectedIndex(i);
            break;
        }
    }
}

// Leaves in cdsFornecedorRelac the supplier whose sending settings apply: the related one if
// CDFORNERELAC names it, otherwise the supplier itself. Only one step is followed: if supplier 10
// points to 25, the table ends with 25, and a relation of 25 is not looked up.
void TfrmAprovaAF::loadFornecedor(const QString& cdForneced) {
    {
        af::BusyGuard busy(this, af::bkListData);
        const QVariant r =
            netAprova.AppServer().call(QStringLiteral("GetFornecedor"), {cdForneced});
        cdsFornecedorRelac.setData(
            af::packetOf(Consiste::CheckResultServ(r, true, Consiste::rkPacket)));
    }
    QString relac = fieldText(cdsFornecedorRelac, u"CDFORNERELAC");
    if (relac.isEmpty()) return;
    af::BusyGuard busy(this, af::bkListData);
    const QVariant r =
        netAprova.AppServer().call(QStringLiteral("GetFornecedor"), {af::ByRef(relac)});
    cdsFornecedorRelac.setData(
        af::packetOf(Consiste::CheckResultServ(r, true, Consiste::rkPacket)));
}

// Answers for the supplier last loaded by loadFornecedor, so that call must come first. Both
// fields must match; an empty table gives false.
bool TfrmAprovaAF::fornecedorPorEmail() const {
    return fieldText(cdsFornecedorRelac, u"IDTPENVAFNORMAL") == u"E" &&
           fieldText(cdsFornecedorRelac, u"IDTPENVAFFOR") == u"1";
}

// Runs the steps and keeps a failure aside, so that the grids, the filter and the list are
// restored before the caller sees the exception. The display guards end with the try block, so the
// closing steps work on tables that are no longer suspended.
void TfrmAprovaAF::Gerar_AF(bool gerar, bool enviar, int modoEnvio) {
    if (!boGEAF || (!gerar && !enviar)) return;
    std::exception_ptr failure;
    try {
        af::ControlsGuard aprova(cdsAprova);
        af::ControlsGuard itens(cdsItAprovaGeral);
        gerarAFPassos(gerar, enviar, modoEnvio);
    } catch (...) {
        failure = std::current_exception();
    }
    // Closing steps, on every path once the run began.
    dbgPadrao->setEnabled(true);
    dbgItemAF->setEnabled(true);
    dbgPadrao->update();
    dbgItemAF->update();
    // The run's filter on marked AFs is lifted before the re-check, which has to find the current
    // AF in the whole list.
    cdsAprova.setFiltered(false);
    boDescartaMarcas = true;
    sbtVerificarClick();
    if (failure) std::rethrow_exception(failure);
}

void TfrmAprovaAF::gerarAFPassos(bool gerar, bool enviar, int modoEnvio) {
    boDescartaMarcas = false;
    // Switching the filter off and then on leaves it active with this expression, whatever its
    // state was before.
    cdsAprova.setFilter(QStringLiteral("IDMARCADO = 'S'"));
    cdsAprova.setFiltered(false);
    cdsAprova.setFiltered(true);
    emptyTable(cdsDadosAprova);
    emptyTable(cdsForneAprova);
    for (cdsAprova.First(); !cdsAprova.Eof(); cdsAprova.Next()) {
        if (fieldText(cdsAprova, u"IDMARCADO") != u"S") continue;
        const QString forn = fieldText(cdsAprova, u"CDFORNECED"),
                      lanc = fieldText(cdsAprova, u"CDFILLANC");
        // cdsDadosAprova gets one row per marked AF, cdsForneAprova one per pair of CDFORNECED and
        // CDFILLANC. Three AFs of supplier 10, two with CDFILLANC 1 and one with 2, give three
        // rows in the first table and two in the second.
        cdsDadosAprova.Append();
        cdsDadosAprova.FieldByName(u"CDFORNECED").setAsString(forn);
        cdsDadosAprova.FieldByName(u"CDFILDEST").setAsString(fieldText(cdsAprova, u"CDFILDEST"));
        cdsDadosAprova.FieldByName(u"CDFILLANC").setAsString(lanc);
        cdsDadosAprova.FieldByName(u"NRAUTOFORN").setAsString(fieldText(cdsAprova, u"NRAUTOFORN"));
        cdsDadosAprova.FieldByName(u"NRSEQAPURAF")
            .setAsString(fieldText(cdsAprova, u"NRSEQAPURAF"));
        cdsDadosAprova.Post();
        if (!cdsForneAprova.Locate(QStringLiteral("CDFORNECED;CDFILLANC"), QVariantList{forn, lanc},
                                   af::LocateOptions{af::loCaseInsensitive})) {
            cdsForneAprova.Append();
            cdsForneAprova.FieldByName(u"CDFORNECED").setAsString(forn);
            cdsForneAprova.FieldByName(u"CDFILLANC").setAsString(lanc);
            // Taken from the first AF of the pair; later AFs of the same pair do not change it.
            cdsForneAprova.FieldByName(u"IDTPENVAFFOR")
                .setAsString(fieldText(cdsAprova, u"IDTPENVAFFOR"));
            cdsForneAprova.Post();
        }
    }
    // The walk ends on the last selected AF: the current AF from here on.
    cdsAprova.Last();
    // Keeps both tables on the same AF: the item count below reads its key from here, while the
    // mail text reads cdsAprova. With nothing marked the run ends before any server call, and
    // Gerar_AF still does its closing steps.
    cdsDadosAprova.Last();
    if (cdsDadosAprova.IsEmpty()) return;

    bool dialogo = false;
    // Looks for one reason to ask for a file. Generating is reason enough, so the loop then stops
    // after the first supplier; a pure resend goes on until a supplier that takes e-mail is found.
    for (cdsForneAprova.First(); !cdsForneAprova.Eof() && !dialogo; cdsForneAprova.Next()) {
        loadFornecedor(fieldText(cdsForneAprova, u"CDFORNECED"));
        dialogo = gerar || (enviar && fornecedorPorEmail());
    }
    QString arquivoRel;
    if (dialogo) {
        Cli_cmp07602::CriaSalvaRelatorio();
        arquivoRel = saveDialogFile();
    }
    // With the mail client chosen, the server must not mail the document as well. This comes after
    // the dialog decision, which needs the original enviar; modoEnvio still selects the mail
    // client's branch further down.
    if (enviar && modoEnvio == kModoMAPI) enviar = false;

    {
        af::BusyGuard busy(this, af::bkListData);
        const QVariant r =
            netAprova.AppServer().call(QStringLiteral("GetParamEcommerce"), {stCentCmp});
        cdsParamEcommerce.setData(
            af::packetOf(Consiste::CheckResultServ(r, true, Consiste::rkPacket)));
    }
    const QString nr = fieldText(cdsAprova, u"NRAUTOFORN");
    QString corpo;
    // Outside modo3 the text is the general notice plus the AF line: number 123 and branch 7 named
    // Centro give "AF: 123 - Filial: 7 - Centro." An unknown branch leaves just the dash.
    if (!modo3()) {
        abreFilial(fieldText(cdsAprova, u"CDFILDEST"));
        const QString filial =
            qryFilial.IsEmpty() ? QStringLiteral(" - ")
                                : qryFilial.FieldByName(QStringLiteral("CDFILIAL")).AsString() +
                                      QStringLiteral(" - ") +
                                      qryFilial.FieldByName(QStringLiteral("NMFILIAL")).AsString();
        corpo = textoEmail(QStringLiteral("Mens")) + QStringLiteral("\r\n") +
                af::formatMsg(textoEmail(QStringLiteral("Mens3")), {nr, filial});
    } else {
        corpo = af::formatMsg(textoEmail(QStringLiteral("Mens1")), {nr});
        const QString link = fieldText(cdsParamEcommerce, u"DSLINKECOMMERCE");
        // Without a portal link the short change notice stands alone. With one, IDTPENVAFFOR "1"
        // adds the portal paragraph, and any other value replaces the whole text with the general
        // notice.
        if (!link.isEmpty()) {
            if (fieldText(cdsAprova, u"IDTPENVAFFOR") == u"1")
                corpo += af::formatMsg(textoEmail(QStringLiteral("Mens2")), {link});
            else
                corpo = textoEmail(QStringLiteral("Mens"));
        }
    }

    qint64 itens = 0;
    {
        af::BusyGuard busy(this, af::bkListData);
        const QVariant r = netAprova.AppServer().call(
            QStringLiteral("GetQtItemAF"),
            {fieldText(cdsDadosAprova, u"CDFILLANC"), fieldText(cdsDadosAprova, u"CDFILDEST"),
             fieldText(cdsDadosAprova, u"NRAUTOFORN")});
        itens = Consiste::CheckResultServ(r, true, Consiste::rkPacket).toLongLong();
    }
    // An AF left with no items is announced as a cancellation. An answer that cannot be read as a
    // number converts to 0 and so counts as one too.
    const QString tipo = itens > 0 ? QStringLiteral("ALTERAÇÃO") : QStringLiteral("CANCELAMENTO");

    QString acessoFTP;
    {
        af::BusyGuard busy(this, af::bkListData);
        // Called when only generating as well: the last two arguments tell the server what to do.
        // The answer is a list holding the supplier rows, which replace cdsForneAprova with file
        // names and errors filled in, and then the access text that GetArqFTP needs.
        const QVariant r = netAprova.AppServer().call(
            QStringLiteral("EnviaAFviaSMTP"),
            {af::packetVariant(cdsDadosAprova.Data()), af::packetVariant(cdsForneAprova.Data()),
             Orvalis::Operador(), Orvalis::FiliProc(), fieldText(cdsAprova, u"CDFILDEST"),
             af::ByRef(arquivoRel), msgPadrao.Msg(QStringLiteral("Altera")),
             msgPadrao.Msg(QStringLiteral("Assunt")) + QStringLiteral(" - ") + tipo,
             af::ByRef(corpo), QStringLiteral("POR"), gerar, enviar});
        const QVariantList answer = Consiste::CheckResultServ(r, true, Consiste::rkPacket).toList();
        // Checked before the two elements are read, since at() requires an index inside the list.
        if (answer.size() < 2)
            Consiste::MensErro(QStringLiteral("Resposta inválida do servidor ao gerar a AF."),
                               true);
        cdsForneAprova.setData(af::packetOf(answer.at(0)));
        acessoFTP = answer.at(1).toString();
    }

    if (modoEnvio == kModoMAPI) {
        cdsForneAprova.First();
        Cli_cmp07602::CriaSalvaRelatorio();
        const QString dir = withSeparator(saveDialogDirectory());
        QCoreApplication::processEvents();
        const QString nmArquivo = fieldText(cdsForneAprova, u"NMARQUIVO");
        const QString nome = fieldText(cdsForneAprova, u"NMFANTFORN");
        // Only the file name is kept, because it is joined to the local folder: "out/af12.zip"
        // becomes "af12.zip".
        const QString arqAnexo = QFileInfo(fieldText(cdsForneAprova, u"ARQANEXO")).fileName();
        if (!arqAnexo.isEmpty()) GetArqFTP(acessoFTP, dir, nmArquivo);
        // The mail client attaches a copy fetched into the chosen directory: the document, or
        // its zip when the supplier takes it compressed.
        if (!arqAnexo.isEmpty() && arqAnexo != nmArquivo) GetArqFTP(acessoFTP, dir, arqAnexo);
        // The attachment is the ARQANEXO file if there is one, otherwise the document, and no path
        // at all when both names are blank.
        const QString anexo = arqAnexo.isEmpty()
                                  ? (nmArquivo.isEmpty() ? QString() : dir + nmArquivo)
                                  : dir + arqAnexo;
        const int rc = Stutmapi::SendMail(
            msgPadrao.Msg(QStringLiteral("Assunt")), textoEmail(QStringLiteral("Mens")),
            nome + QStringLiteral("<") + fieldText(cdsForneAprova, u"DSEMAILCOT") +
                QStringLiteral(">"),
            QString(), QString(), anexo, QStringLiteral(";"),
            Stutmapi::mapiOptions({af::moDialog}));
        if (rc != 0) {
            // The return code doubles as a message key: code 2 looks up the text stored under "2",
            // which is quoted after the general error text.
            stErroEnvioAF = af::formatMsg(msgPadrao.Msg(QStringLiteral("Erro_Envio")), {nome}) +
                            QStringLiteral("\"") + msgPadrao.Msg(QString::number(rc)) +
                            QStringLiteral("\"");
            CriaMensagemEmail(stErroEnvioAF, nome);
            Grava_Envio(QString(), dir + nmArquivo, stErroEnvioAF);
        } else {
            const QString ok = dir + QStringLiteral("OK") + QDir::separator();
            if (!nmArquivo.isEmpty()) QDir().mkpath(ok);
            // QFile::rename does not overwrite, so a copy left by an earlier sending has to go
            // first or the move would fail.
            QFile::remove(ok + nmArquivo);
            QFile::rename(dir + nmArquivo, ok + nmArquivo);  // a failed move is not reported
            Grava_Envio(QStringLiteral("S"), ok + nmArquivo, stErroEnvioAF);
        }
        QCoreApplication::processEvents();
        // The mail client path ends here, having handled the first supplier row only; the loop
        // below belongs to the server's path.
        return;
    }

    const QString dir = withSeparator(saveDialogDirectory());
    for (cdsForneAprova.First(); !cdsForneAprova.Eof(); cdsForneAprova.Next()) {
        const QString erro = fieldText(cdsForneAprova, u"DSERROR");
        // A supplier with an error gets its message and is skipped, and the rest of the list is
        // still processed.
        if (!erro.isEmpty()) {
            CriaMensagemEmail(erro, fieldText(cdsForneAprova, u"NMFANTFORN"));
            continue;
        }
        if (fieldText(cdsForneAprova, u"ARQANEXO").isEmpty()) continue;
        // Loaded again because cdsFornecedorRelac holds one supplier at a time and
        // fornecedorPorEmail must judge the one of this row.
        loadFornecedor(fieldText(cdsForneAprova, u"CDFORNECED"));
        // The local copy is kept when generating, or when sending to a supplier that takes e-mail,
        // and only if a folder is known. It is fetched straight into the OK folder, with no move
        // afterwards.
        if ((gerar || (enviar && fornecedorPorEmail())) && !dir.isEmpty()) {
            const QString ok = dir + QStringLiteral("OK") + QDir::separator();
            QDir().mkpath(ok);
            GetArqFTP(acessoFTP, ok, fieldText(cdsForneAprova, u"NMARQUIVO"));
        }
    }
}

}  // namespace Cli_cmp07600
