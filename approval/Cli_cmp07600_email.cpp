// The approval screen's e-mail notifications: the operators of an AF after a change, the AF
// managers after an approval (a diagnostic of the approved and rejected items), each message
// sent by the server over SMTP or handed to the workstation's mail client, and the display
// of e-mail errors.
#include "approval/Cli_cmp07600.h"

#include "platform/dataset/Field.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"
#include "platform/framework/HostUnits.h"
#include "platform/framework/ServerReply.h"
#include "platform/packet/Variant.h"

#include <QCoreApplication>
#include <QLocale>

namespace Cli_cmp07600 {

namespace {

// modoEnvioEmail puts the answer of its second dialog straight into the mode, and Envia_Email
// compares that mode with kModoMAPI alone. Changing either number without checking what MsgAlertEx
// returns would send messages the wrong way; any value other than 11 is treated as sending by the
// server.
constexpr int kModoSMTP = 10;
constexpr int kModoMAPI = 11;

// A date as the workstation shows it, with the time when it is not midnight.
QString shortDateTime(const QDateTime& dt) {
    // An invalid date gives an empty text, so the sentence in the mail has a gap instead of a
    // meaningless date.
    if (!dt.isValid()) return {};
    const QTime t = dt.time();
    // Midnight stands for "no time given": 05/03/2024 00:00:00 becomes "05/03/2024", while
    // 05/03/2024 14:30:00 keeps its time. Milliseconds are not looked at.
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
        return dt.toString(QStringLiteral("dd/MM/yyyy"));
    return dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

}  // namespace

QString TfrmAprovaAF::textoEmail(const QString& key) const {
    // The message table keeps a line break as LF; a mail body breaks lines with CR LF.
    QString t = msgPadrao.Msg(key);
    // Existing CR LF pairs are first reduced to LF; otherwise the next replacement would turn them
    // into CR CR LF. The text MensagemGes2 already holds such a pair.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return t;
}

// Registers the texts under the keys that the other methods look up. Some keys are data, not just
// names: CriaMensagemEmail looks up the server's error code as it comes, and Envia_Email looks up
// the mail client's result number written as text. Renaming one of those keys breaks the lookup
// without a compile error. The %s marks are filled by position, so a reworded text must keep their
// number and order.
void TfrmAprovaAF::defineEmailMessages() {
    // clang-format off
    const std::pair<const char*, const char*> texts[] = {
        {"Enviar_email", "Deseja enviar e-mail para o operador responsável pela AF."},
        {"Enviar_email_Gestor", "Deseja enviar e-mail para o gestor AF."},
        {"Conf_SMTP", "Deseja utilizar SMTP para envio de e-mail."},
        {"Sim", "Sim"},
        {"Nao", "Não"},
        {"Env_Email", "Enviando e-mail para o operador..."},
        {"AprovAF", "Aprovação de Alteração da AF: "},
        {"Mensagem", "%s, "},
        {"Mensagem2", "Abaixo seguem as informações da autorização de fornecimento cuja alteração deve ser analisada por você. São elas:"},
        {"Mensagem3", "Filial destino %s, AF %s, data de entrega %s, comprador %s e fornecedor %s."},
        {"Aprov/ReprovAF", "Diagnóstico de Aprovação/Reprovação de AF"},
        {"MensagemGes", "Gestão %s,"},
        {"MensagemGes2", "Informamos que o processo de Aprovação/Reprovação da AF %s foi concluído dia\r\n%s com o seguinte diagnóstico:"},
        {"MensItemAprv", "Item aprovado:%s"},
        {"MensItensAprv", "Itens aprovados:%s"},
        {"MensItemReprv", "Item reprovado:%s"},
        {"MensItensReprv", "Itens reprovados:%s"},
        {"Entrega", ", Entrega. Original: %s alterada para Entrega.: %s"},
        {"Quantidade", ", Qtde. Original: %s alterada para Qtde.: %s"},
        {"Justificativa", "(Justificativa: "},
        {"Erro_Envio", "Não foi possível enviar e-mail para o fornecedor %s."},
        {"ERRO_DADOS_FILIAL_SMTP", "E-mail não enviado. Servidor SMTP não cadastrado para a filial %s."},
        {"ERRO_DADOS_FILIAL_LOGIN", "E-mail não enviado. Login SMTP não cadastrado para a filial %s."},
        {"ERRO_DADOS_FILIAL_SENHA", "E-mail não enviado. Senha SMTP não cadastrada para a filial %s."},
        {"ERRO_DADOS_OPERADOR_LOGIN", "E-mail não enviado. E-mail do operador %s não cadastrado."},
        {"ERRO_DADOS_OPERADOR_SENHA", "E-mail não enviado. Senha do operador %s não cadastrada."},
        {"ERRO_DADOS_FORNECEDOR", "E-mail não enviado. E-mail do fornecedor %s não cadastrado."},
        {"ERRO_DADOS_OPERENVIO", "E-mail não enviado. E-mail do operador %s não cadastrado."},
        {"zip_error", "E-mail não enviado. Erro ao compactar o arquivo."},
        {"ERRO_ARQ_NAO_EXISTE", "E-mail não enviado. Arquivo do relatório não encontrado."},
        {"ERRO_DIR_EXP_NAO_EXISTE", "E-mail não enviado. Diretório para criação do arquivo não existe."},
        {"AVISO_REL_VAZIO", "E-mail não enviado. Não há dados para ser exibido pelo relatório."},
        {"Erro_From_Empty", "E-mail do remetente vazio. Por favor, entre em contato com a Orvalis."},
        {"Erro_To_Empty", "E-mail do destinatário vazio. Por favor, entre em contato com a Orvalis."},
        {"Erro_Subject_Empty", "Assunto do e-mail vazio. Por favor, entre em contato com a Orvalis."},
        // The mail client's results, keyed by the Simple MAPI code.
        {"1", "The user canceled the process; no message was sent."},
        {"2", "One or more unspecified errors occurred; no message was sent."},
        {"3", "There was no default logon, and the user failed to log on successfully when the logon dialog box was displayed. No message was sent."},
        {"5", "There was insufficient memory to proceed. No message was sent."},
        {"9", "There were too many file attachments; no message was sent."},
        {"10", "There were too many recipients; no message was sent."},
        {"11", "The specified attachment was not found; no message was sent."},
        {"12", "The specified attachment could not be open; no message was sent."},
        {"14", "A recipient did not appear in the address list; no message was sent."},
        {"15", "The type of a recipient was not MAPI_TO, MAPI_CC, or MAPI_BCC. No message was sent."},
        {"18", "The text in the message was too large to sent; the message was not sent."},
        {"21", "A recipient matched more than one of the recipient descriptor structures and MAPI_DIALOG was not set. No message was sent."},
    };
    // clang-format on
    for (const auto& [key, text] : texts)
        msgPadrao.Add(QString::fromUtf8(key), QString::fromUtf8(text));
}

// Asks whether to send and by which way. A false result means the user declined; modo then keeps
// the caller's value and the caller must send nothing.
bool TfrmAprovaAF::modoEnvioEmail(const QString& pergunta, int& modo) {
    // In this mode the user is asked nothing: sending is taken as agreed and goes through the
    // server.
    if (modo3()) {
        modo = kModoSMTP;
        return true;
    }
    // Any answer other than Yes, including closing the box, counts as a refusal.
    if (msgPadrao.ShowMsg(pergunta, af::MsgKind::Confirmation, af::mbYes | af::mbNo) != af::mrYes)
        return false;
    // The dialog's result is stored as it comes, without a translation into the two mode
    // constants.
    modo = Tmsgaler::MsgAlertEx(
        msgPadrao.Msg(QStringLiteral("Conf_SMTP")), af::MsgKind::Confirmation,
        {msgPadrao.Msg(QStringLiteral("Sim")), msgPadrao.Msg(QStringLiteral("Nao"))}, 1, 0, 0);
    return true;
}

// Looks an operator up by code and gives back the name as a separate string, so a later call that
// reopens the shared query does not disturb a name already obtained. An unknown code gives an
// empty name.
QString TfrmAprovaAF::nomeOperador(const QString& cdOperador) {
    // The query is closed before the parameter changes, so that Open runs it again for the new
    // code instead of keeping the former row.
    qryOperador.Close();
    qryOperador.ParamByName(QStringLiteral("P_CDOPERADOR")).setValue(cdOperador);
    qryOperador.Open();
    return qryOperador.IsEmpty() ? QString()
                                 : qryOperador.FieldByName(QStringLiteral("NMOPERADOR")).AsString();
}

// Leaves qryFilial open on the requested branch for the caller to read. The caller must test
// IsEmpty first, as an unknown code gives no row, and must read before the next call replaces the
// result.
void TfrmAprovaAF::abreFilial(const QString& cdFilial) {
    qryFilial.Close();
    qryFilial.ParamByName(QStringLiteral("P_CDFILIAL")).setValue(cdFilial);
    qryFilial.Open();
}

// Writes to each operator listed in cdsEnviaEmail, which GetItem fills together with the items of
// an AF. With no list or an empty one it ends before the user is asked anything.
void TfrmAprovaAF::Envia_Email_Geral() {
    if (!cdsEnviaEmail.Active() || cdsEnviaEmail.IsEmpty()) return;
    int modo = kModoSMTP;
    // The question comes once, before the loop, and its answer holds for all the messages of this
    // run.
    if (!modoEnvioEmail(QStringLiteral("Enviar_email"), modo)) return;
    // The loop moves cdsEnviaEmail while cdsAprova stays on its row, so the messages of one run
    // differ just in the greeting name and the addressee.
    const QString nr = fieldText(cdsAprova, u"NRAUTOFORN");
    for (; !cdsEnviaEmail.Eof(); cdsEnviaEmail.Next()) {
        const QString cdOperador = cdsEnviaEmail.FieldByName(u"CDOPERADOR").AsString();
        const QString nome = nomeOperador(cdOperador);
        abreFilial(fieldText(cdsAprova, u"CDFILDEST"));
        // A branch that is not found is shown as a bare " - " so that the sentence and the subject
        // still read. With branch 0010 named Centro and AF 4711, the subject ends in "4711 - 0010
        // - Centro".
        const QString filial =
            qryFilial.IsEmpty() ? QStringLiteral(" - ")
                                : qryFilial.FieldByName(QStringLiteral("CDFILIAL")).AsString() +
                                      QStringLiteral(" - ") +
                                      qryFilial.FieldByName(QStringLiteral("NMFILIAL")).AsString();
        // This CDOPERADOR comes from the AF and names the buyer; the one read above from
        // cdsEnviaEmail is the addressee. Both lookups go through the same query, hence the copy
        // in nome.
        const QString comprador = nomeOperador(fieldText(cdsAprova, u"CDOPERADOR"));
        const QString assunto =
            textoEmail(QStringLiteral("AprovAF")) + nr + QStringLiteral(" - ") + filial;
        const QString entrega = shortDateTime(cdsAprova.FieldByName(u"DTPROGENTAF").AsDateTime());
        // The five values given to Mensagem3 follow the order of its %s marks: branch, AF number,
        // delivery date, buyer, supplier.
        const QString corpo =
            af::formatMsg(textoEmail(QStringLiteral("Mensagem")), {nome}) +
            QStringLiteral(" \r\n") + textoEmail(QStringLiteral("Mensagem2")) +
            QStringLiteral(" \r\n") +
            af::formatMsg(textoEmail(QStringLiteral("Mensagem3")),
                          {filial, nr, entrega, comprador, fieldText(cdsAprova, u"NMRAZSOCFORN")});
        // No address is given here, just the operator's code. For the mail client, Envia_Email
        // takes the address from DSEMAILENVIO in the server's reply.
        Envia_Email(cdOperador, assunto, corpo, QString(), modo);
    }
}

// Reports the outcome of each AF marked "S": it fetches the addressees, builds one list of
// approved and one of rejected items, sends the same diagnosis to each addressee and then calls
// SetCdOperadorItmAF for that AF.
void TfrmAprovaAF::Envia_Email_Gestor() {
    // With nothing approved and nothing rejected there is no diagnosis to send, so the user is not
    // asked.
    if (nrItAprovados <= 0 && nrItReprovados <= 0) return;
    int modo = kModoSMTP;
    if (!modoEnvioEmail(QStringLiteral("Enviar_email_Gestor"), modo)) return;
    const QLocale locale;
    const QString qtFormat = QStringLiteral("###,##0.000");
    const QString breakLine = QStringLiteral(" \r\n");
    // Walking cdsAprova changes the current AF. The items read below come from cdsItAprovaGeral,
    // which cdsAprovaAfterScroll loads for the current row.
    for (cdsAprova.First(); !cdsAprova.Eof(); cdsAprova.Next()) {
        // Unmarked AFs are passed over before any server call is made for them.
        if (fieldText(cdsAprova, u"IDMARCADO") != QLatin1String("S")) continue;
        af::ClientDataSet& it = cdsItAprovaGeral;
        QString aprovados, reprovados, nrAutoForn;
        int nAprovados = 0, nReprovados = 0;
        {
            af::BusyGuard busy(this, af::bkServerCall);
            const QVariant r = netAprova.AppServer().call(
                QStringLiteral("VdGetFilialEnvio"),
                {fieldText(cdsAprova, u"CDFILDEST"), fieldText(cdsAprova, u"NRAUTOFORN")});
            const QVariant payload = Consiste::CheckResultServ(r, true, Consiste::rkPacket);
            cdsVdFilialEnvio.setData(af::replyPacket(payload, QStringLiteral("VdGetFilialEnvio")));
        }
        // The sending loop further down starts at the current row, so the addressees are rewound
        // here.
        cdsVdFilialEnvio.First();
        if (it.Active()) {
            for (it.First(); !it.Eof(); it.Next()) {
                QString mudanca;
                // An empty new quantity means that the change is one of delivery date. A filled
                // one is reported as a quantity change, even if the date differs as well; a new
                // quantity of 0 is still a filled field.
                if (it.FieldByName(u"QTNOVAPROGAF").Text().isEmpty()) {
                    mudanca = af::formatMsg(textoEmail(QStringLiteral("Entrega")),
                                            {it.FieldByName(u"DTPROGITMAF")
                                                 .AsDateTime()
                                                 .toString(QStringLiteral("dd/MM/yyyy")),
                                             it.FieldByName(u"DTNOVAENTRAF")
                                                 .AsDateTime()
                                                 .toString(QStringLiteral("dd/MM/yyyy"))});
                } else {
                    mudanca = af::formatMsg(
                        textoEmail(QStringLiteral("Quantidade")),
                        {af::formatFloat(qtFormat, it.FieldByName(u"QTORIG").AsFloat(), locale),
                         af::formatFloat(qtFormat, it.FieldByName(u"QTNOVAPROGAF").AsFloat(),
                                         locale)});
                }
                // Each entry begins with its own line break, so the first product already stands
                // below the heading "Item aprovado:" and the entries need no separator before
                // them.
                const QString produto = breakLine + it.FieldByName(u"CDARVPROD").AsString() +
                                        QStringLiteral(" - ") +
                                        it.FieldByName(u"NMPRODUTO").AsString() + mudanca;
                // The approval mark is tested first, so an item carrying both marks is listed and
                // counted as approved. An item with neither mark is left out of the mail.
                if (it.FieldByName(u"IDMARCADO2").AsString() == QLatin1String("S")) {
                    ++nAprovados;
                    aprovados += produto + QStringLiteral(";");
                } else if (it.FieldByName(u"IDMARCADO3").AsString() == QLatin1String("S")) {
                    ++nReprovados;
                    // The text Justificativa opens a parenthesis that is closed here by ");". A
                    // translation of that text must keep the opening one.
                    reprovados += produto + textoEmail(QStringLiteral("Justificativa")) +
                                  it.FieldByName(u"DSJUSTITMAFRPV").AsString() +
                                  QStringLiteral(");");
                }
                nrAutoForn = it.FieldByName(u"NRAUTOFORN").AsString();
            }
        }
        const QString assunto = textoEmail(QStringLiteral("Aprov/ReprovAF"));
        // Taken once for the AF, before the sending loop, so that its addressees all read the same
        // moment however long the sending lasts.
        const QString momento =
            af::Framework::instance().now().toString(QStringLiteral("dd/MM/yyyy-HH:mm:ss"));
        // Chooses the wording by count: 0 gives an empty part, 1 the singular text, more the
        // plural. With one approved and three rejected items the mail reads "Item aprovado:" and
        // "Itens reprovados:".
        const auto parte = [this](int n, const char* um, const char* varios, const QString& lista) {
            if (n == 0) return QString();
            return af::formatMsg(textoEmail(QLatin1String(n == 1 ? um : varios)), {lista});
        };
        const QString parteAprov = parte(nAprovados, "MensItemAprv", "MensItensAprv", aprovados);
        const QString parteReprov =
            parte(nReprovados, "MensItemReprv", "MensItensReprv", reprovados);
        for (; !cdsVdFilialEnvio.Eof(); cdsVdFilialEnvio.Next()) {
            const QString codigo = cdsVdFilialEnvio.FieldByName(u"CDOPGESTOEMAF").AsString();
            QString nome;
            // The code's meaning depends on TIPO: "O" makes it an operator, anything else a
            // branch. It decides just where the greeting name is looked up; the address comes from
            // EMAIL in the same row.
            if (cdsVdFilialEnvio.FieldByName(u"TIPO").AsString() == QLatin1String("O")) {
                nome = nomeOperador(codigo);
            } else {
                abreFilial(codigo);
                nome = qryFilial.IsEmpty()
                           ? QString()
                           : qryFilial.FieldByName(QStringLiteral("NMFILIAL")).AsString();
            }
            const QString corpo =
                af::formatMsg(textoEmail(QStringLiteral("MensagemGes")), {nome}) + breakLine +
                af::formatMsg(textoEmail(QStringLiteral("MensagemGes2")), {nrAutoForn, momento}) +
                breakLine + parteAprov + breakLine + parteReprov;
            Envia_Email(codigo, assunto, corpo, cdsVdFilialEnvio.FieldByName(u"EMAIL").AsString(),
                        modo);
        }
        {
            af::BusyGuard busy(this, af::bkServerCall);
            // Called after the sending loop, once for each marked AF, even when the addressee list
            // was empty. The number passed is the one read from the last item.
            const QVariant r = netAprova.AppServer().call(
                QStringLiteral("SetCdOperadorItmAF"),
                {fieldText(cdsAprova, u"CDFILDEST"), af::ByRef(nrAutoForn)});
            Consiste::CheckResultServ(r, true, Consiste::rkPacket);
        }
    }
}

// Both ways of sending begin with the same server call. In server mode its reply closes the
// matter; in mail client mode the reply supplies the name and address for a message that the
// workstation then opens.
void TfrmAprovaAF::Envia_Email(const QString& destinatario, const QString& assunto,
                               const QString& corpo, const QString& email, int modoEnvio) {
    // The server call takes these by reference, so it works on local copies. subject and body are
    // used again below for the mail client, with whatever the call has left in them.
    QString codigo = destinatario, endereco = email, subject = assunto, body = corpo;
    {
        af::BusyGuard busy(this, af::bkServerCall, msgPadrao.Msg(QStringLiteral("Env_Email")));
        const QVariant r = netAprova.AppServer().call(
            QStringLiteral("EnviaEmailOperSMTP"),
            {Orvalis::Operador(), Orvalis::FiliProc(), fieldText(cdsAprova, u"CDFILDEST"),
             af::ByRef(codigo), af::ByRef(endereco), af::ByRef(subject), af::ByRef(body),
             modoEnvio != kModoMAPI});
        const QVariant payload = Consiste::CheckResultServ(r, true, Consiste::rkPacket);
        cdsDadosEmailOper.setData(af::replyPacket(payload, QStringLiteral("EnviaEmailOperSMTP")));
    }
    // An empty DSERROR is the sign of success; a filled one holds a code or a plain message for
    // CriaMensagemEmail.
    const QString erro = fieldText(cdsDadosEmailOper, u"DSERROR");
    const QString nome = fieldText(cdsDadosEmailOper, u"DSNMOPERADOR");
    CriaMensagemEmail(erro, nome);
    // The server mode ends here, and so does a mail client message whose preparation failed: no
    // client window opens after a reported error.
    if (modoEnvio != kModoMAPI || !erro.isEmpty()) return;

    af::BusyGuard busy(this, af::bkServerCall, msgPadrao.Msg(QStringLiteral("Env_Email")));
    // Lets the busy message be painted before the mail client takes over. Other waiting events are
    // handled at this point too.
    QCoreApplication::processEvents();
    // The addressee is passed as one text, the name followed by the address in angle brackets.
    const int rc =
        Stutmapi::SendMail(subject, body,
                           nome + QStringLiteral("<") +
                               fieldText(cdsDadosEmailOper, u"DSEMAILENVIO") + QStringLiteral(">"),
                           QString(), QString(), QString(), QStringLiteral(";"),
                           Stutmapi::mapiOptions({af::moDialog}));
    // Zero means sent. Any other result is also the key of its explanation: 1 finds the text about
    // the user cancelling, which is added in quotes after the sentence naming the addressee.
    if (rc != 0)
        Consiste::MensErro(af::formatMsg(msgPadrao.Msg(QStringLiteral("Erro_Envio")), {nome}) +
                               QStringLiteral("\"") + msgPadrao.Msg(QString::number(rc)) +
                               QStringLiteral("\""),
                           false);
    QCoreApplication::processEvents();
}

void TfrmAprovaAF::CriaMensagemEmail(const QString& erro, const QString& nome) {
    if (erro.isEmpty()) return;
    QString texto;
    // The test looks at part of the code, but the text is looked up by the whole of it. These
    // errors concern the branch in use, so its code and name fill the %s mark, not the AF's
    // destination branch.
    if (erro.contains(QLatin1String("ERRO_DADOS_FILIAL_"))) {
        texto = af::formatMsg(msgPadrao.Msg(erro), {Orvalis::FiliProc() + QStringLiteral(" - ") +
                                                    Orvalis::NomeFiliProc()});
    } else if (erro.contains(QLatin1String("ERRO_DADOS_OPERADOR_"))) {
        texto = af::formatMsg(msgPadrao.Msg(erro), {Orvalis::Operador() + QStringLiteral(" - ") +
                                                    Orvalis::NomeOperador()});
    } else if (erro.contains(QLatin1String("ERRO_DADOS_FORNECEDOR")) ||
               erro.contains(QLatin1String("ERRO_DADOS_OPERENVIO"))) {
        // These errors concern the addressee, so the name from the server's reply is used.
        // ERRO_DADOS_OPERENVIO does not match the operator test above, which requires "OPERADOR_".
        texto = af::formatMsg(msgPadrao.Msg(erro), {nome});
    } else {
        // A registered code without a value to fill in shows its text as it is. Anything
        // unregistered is taken for a message in its own right and shown unchanged, so no error
        // passes unseen.
        texto = msgPadrao.Msg(erro);
        if (texto.isEmpty()) texto = erro;
    }
    af::Framework::instance().showMessage(af::MsgKind::Warning, texto);
}

}  // namespace Cli_cmp07600
