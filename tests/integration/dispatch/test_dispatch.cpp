// EnviaAFviaSMTP, SetEnviaAfAlt and the supplier lookups through a real af-server: the PDF
// in the supplier's mail, in the FTP area and fetched over FTP are the same bytes; its text
// (pdftotext) names the AF, the items and the accents; a zip opens with Python's zipfile.
#include "host/CurlFtpClient.h"
#include "tests/integration/dispatch/DispatchFixture.h"

#include "contract/DispatchPackets.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace af::test {
namespace {

// Sends dispatch calls to a real af-server and follows their traces through the reply, the FTP
// area, the SMTP sink and the database. Small builders turn short literal rows into the packets
// and the positional argument list of EnviaAFviaSMTP, and rowOf turns a reply row back into text
// by field name. A supplier's failure comes back inside its row while the call itself succeeds; a
// refused call has ok set to false. Tests change the seed rows where they need another supplier
// setting or a missing right.
class Dispatch : public DispatchSuite<Dispatch> {};

// The rows are written as plain brace lists, so the order of these members decides what each
// literal means: supplier, destination branch, launching branch, AF number.
struct AfRow {
    const char* forn;
    const char* dest;
    const char* lanc;
    const char* nr;
};

// Values are placed by field name, so the column order stays with the contract. NRSEQAPURAF is the
// same 77 in every row.
DataPacket dadosAprova(std::initializer_list<AfRow> afs) {
    DataPacket p(contract::dispatchAfFields());
    for (const AfRow& a : afs)
        p.appendRow(contract::rowOf(p.fields, {{"CDFORNECED", QString::fromLatin1(a.forn)},
                                               {"CDFILDEST", QString::fromLatin1(a.dest)},
                                               {"CDFILLANC", QString::fromLatin1(a.lanc)},
                                               {"NRAUTOFORN", QString::fromLatin1(a.nr)},
                                               {"NRSEQAPURAF", QStringLiteral("77")}}),
                    RowState::Inserted);
    return p;
}

// One row per supplier and launching branch; the answer comes back with these same fields.
DataPacket forneAprova(std::initializer_list<std::pair<const char*, const char*>> rows) {
    DataPacket p(contract::dispatchSupplierFields());
    for (const auto& [forn, lanc] : rows)
        p.appendRow(contract::rowOf(p.fields, {{"CDFORNECED", QString::fromLatin1(forn)},
                                               {"CDFILLANC", QString::fromLatin1(lanc)},
                                               {"IDTPENVAFFOR", QStringLiteral("1")}}),
                    RowState::Inserted);
    return p;
}

const QString kBody = QStringLiteral("Prezado Fornecedor,\r\nSegue o arquivo da AF em anexo.");
const QString kSubject = QStringLiteral("Autorização de Fornecimento - ALTERAÇÃO");

// The server reads these by position. Values wrapped in ref are passed as by-reference parameters.
// The last one, send, decides whether mail is wanted; the cases that pass false still get their
// errors reported.
QVariantList enviaArgs(const DataPacket& dados, const DataPacket& forne, bool send,
                       const QString& report = QString(),
                       const QString& operador = QStringLiteral("COMP01")) {
    return {packetVariant(dados),
            packetVariant(forne),
            operador,
            QStringLiteral("0001"),
            QStringLiteral("0001"),
            ref(report),
            QStringLiteral("Planilha de Alteracao"),
            kSubject,
            ref(kBody),
            QStringLiteral("POR"),
            false,
            send};
}

// Null and empty values both become an empty string, so a DSERROR equal to QString() means that no
// error was reported.
QMap<QString, QString> rowOf(const DataPacket& p, qsizetype r) {
    QMap<QString, QString> out;
    for (int i = 0; i < p.fields.size(); ++i)
        out.insert(p.fields[i].name, p.rows[size_t(r)].values[i].toString());
    return out;
}

// The access text's pairs.
QMap<QString, QString> accessPairs(const QString& text) {
    QMap<QString, QString> out;
    for (const QString& pair : text.split(u'&')) {
        // Only the first equals sign separates, so a value may contain more of them. "Path=/" has
        // it at index 4 and gives the key "Path" and the value "/".
        const qsizetype eq = pair.indexOf(u'=');
        // Drops pieces that have no equals sign or no name before it.
        if (eq > 0) out.insert(pair.left(eq), pair.mid(eq + 1));
    }
    return out;
}

// Two suppliers go in one call, one taking the plain PDF and the other a zip. The stored file is
// the reference with which the fetched and the mailed copies are compared.
TEST_F(Dispatch, TheMailedTheStoredAndTheFetchedDocumentsAreTheSameBytes) {
    const CallReply r = call(QStringLiteral("EnviaAFviaSMTP"),
                             enviaArgs(dadosAprova({{"1001", "0001", "0001", "0000000001"},
                                                    {"1002", "0002", "0001", "0000000002"}}),
                                       forneAprova({{"1001", "0001"}, {"1002", "0001"}}), true));
    ASSERT_TRUE(r.ok) << r.message.toStdString() << r.error.toStdString();
    const DataPacket& answer = packetAt(r, 0);
    // The answer is the supplier packet filled in, with its rows in the order of the request.
    EXPECT_EQ(answer.fields, contract::dispatchSupplierFields());
    ASSERT_EQ(answer.rowCount(), 2);
    const auto alfa = rowOf(answer, 0), beta = rowOf(answer, 1);
    EXPECT_EQ(alfa.value(QStringLiteral("DSERROR")), QString());
    EXPECT_EQ(beta.value(QStringLiteral("DSERROR")), QString());
    EXPECT_EQ(alfa.value(QStringLiteral("NMFANTFORN")), QStringLiteral("Alfa"));
    EXPECT_EQ(alfa.value(QStringLiteral("DSEMAILCOT")), QStringLiteral("alfa@fornecedor.invalid"));
    const QString pdfName = alfa.value(QStringLiteral("NMARQUIVO"));
    ASSERT_TRUE(pdfName.endsWith(QLatin1String(".pdf"))) << pdfName.toStdString();
    // NMARQUIVO is the document and ARQANEXO the file attached to the mail. They are equal for
    // this supplier; for the second one the attachment is a zip.
    EXPECT_EQ(alfa.value(QStringLiteral("ARQANEXO")), pdfName);
    EXPECT_FALSE(alfa.value(QStringLiteral("NRSEQENVIOAF")).isEmpty());
    const QString zipName = beta.value(QStringLiteral("ARQANEXO"));
    ASSERT_TRUE(zipName.endsWith(QLatin1String(".zip"))) << zipName.toStdString();

    // The access text names the read-only account; the password never reaches the log.
    const auto access = accessPairs(r.payload.toList().value(1).toString());
    // The second element of the payload is the access text, with which a workstation can reach the
    // area.
    EXPECT_EQ(access.value(QStringLiteral("Address")), ftp_->address());
    EXPECT_EQ(access.value(QStringLiteral("Login")), kFtpUser);
    EXPECT_EQ(access.value(QStringLiteral("Password")), kFtpPassword);
    EXPECT_EQ(access.value(QStringLiteral("Path")), QStringLiteral("/"));
    EXPECT_FALSE(server_->process().serverLog().contains(kFtpPassword));

    const QString stored = QDir(area_->path()).filePath(pdfName);
    const QByteArray pdf = fileBytes(stored);
    // Without this check, two files that could not be read would compare as equal below.
    ASSERT_TRUE(pdf.startsWith("%PDF"));

    // Over FTP, as the workstation fetches it.
    QTemporaryDir local;
    afhost::CurlFtpClient client;
    ASSERT_TRUE(client.connectTo(QStringLiteral("127.0.0.1"), ftp_->port(), kFtpUser, kFtpPassword))
        << client.error().toStdString();
    // The slash is the Path given in the access text, and the document lies directly beneath it.
    ASSERT_TRUE(client.get(QStringLiteral("/") + pdfName, local.filePath(pdfName), true))
        << client.error().toStdString();
    EXPECT_EQ(fileBytes(local.filePath(pdfName)), pdf);

    // The two passwords are handed to the sink as forbidden texts; a mail that contains one lists
    // it under forbidden_found.
    const QJsonArray mails = sink_->messages({kFtpPassword, kRelayPassword});
    ASSERT_EQ(mails.size(), 2);
    // The mails are taken by position, so this relies on suppliers being served in the order of
    // the request.
    const QJsonObject toAlfa = mails.at(0).toObject();
    EXPECT_EQ(toAlfa.value(QStringLiteral("subject")).toString(), kSubject);
    // Trimmed, so that a line end added on the way does not count as a difference.
    EXPECT_EQ(toAlfa.value(QStringLiteral("body")).toString().trimmed(), kBody);
    // The copy address stands beside the main one in the To header.
    EXPECT_EQ(toAlfa.value(QStringLiteral("to_addr")).toArray().toVariantList(),
              (QVariantList{QStringLiteral("alfa@fornecedor.invalid"),
                            QStringLiteral("copia@fornecedor.invalid")}));
    EXPECT_TRUE(toAlfa.value(QStringLiteral("forbidden_found")).toArray().isEmpty());
    const QJsonArray atts = toAlfa.value(QStringLiteral("attachments")).toArray();
    ASSERT_EQ(atts.size(), 1);
    EXPECT_EQ(atts.at(0).toObject().value(QStringLiteral("filename")).toString(), pdfName);
    EXPECT_EQ(atts.at(0).toObject().value(QStringLiteral("type")).toString(),
              QStringLiteral("application/pdf"));
    // Comparing hashes shows that the attachment survived the mail encoding byte for byte.
    EXPECT_EQ(atts.at(0).toObject().value(QStringLiteral("sha256")).toString().toLatin1(),
              sha256Hex(pdf));

    // The document's text.
    const QString text = runTool(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-layout"), stored, QStringLiteral("-")});
    // The accented item name tests the font encoding, and the date and numbers test the Brazilian
    // formats. The literals are UTF-8 and have to be decoded as such.
    for (const char* expected : {"Planilha de Alteracao", "0000000001", "Arroz 5 kg", "Feijão 1 kg",
                                 "Alfa Ltda.", "Matriz", "01/03/2024", "10,00", "5,000"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("0000000002"))) << "another supplier's AF";

    // The zip holds the PDF under its own name, and it is the one mailed.
    const QString zipPath = QDir(area_->path()).filePath(zipName);
    // testzip returns None when every entry passes its checksum. If the assertion fails, Python
    // exits with an error and runTool returns an empty string. Otherwise there is one line per
    // entry, with its name and hash.
    const QString listing = runTool(
        SmtpSink::python(),
        {QStringLiteral("-c"),
         QStringLiteral("import sys,zipfile,hashlib\n"
                        "z=zipfile.ZipFile(sys.argv[1])\n"
                        "assert z.testzip() is None\n"
                        "for n in z.namelist(): print(n, hashlib.sha256(z.read(n)).hexdigest())"),
         zipPath});
    const QString betaPdf = beta.value(QStringLiteral("NMARQUIVO"));
    // Comparing the whole listing with a single line also proves that the zip holds no second
    // entry.
    EXPECT_EQ(listing.trimmed(),
              betaPdf + QStringLiteral(" ") +
                  QString::fromLatin1(sha256Hex(fileBytes(QDir(area_->path()).filePath(betaPdf)))));
    const QJsonArray betaAtts =
        mails.at(1).toObject().value(QStringLiteral("attachments")).toArray();
    ASSERT_EQ(betaAtts.size(), 1);
    EXPECT_EQ(betaAtts.at(0).toObject().value(QStringLiteral("sha256")).toString().toLatin1(),
              sha256Hex(fileBytes(zipPath)));

    // Recorded: the dispatch and its number on the AF.
    const QString seq = alfa.value(QStringLiteral("NRSEQENVIOAF"));
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT IDENVIADO FROM ENVIOAF WHERE NRSEQENVIOAF = ?"),
                          {seq.toLongLong()})
                  .toString(),
              QStringLiteral("S"));
    // The AF carries the same number as the dispatch row, which links the two.
    EXPECT_EQ(
        db().scalar(QStringLiteral(
                        "SELECT NRSEQENVIOAFORN FROM AUTFORN WHERE NRAUTOFORN = '0000000001'"))
            .toString(),
        seq);
}

// Each case makes its own call with one supplier and expects the key for that failure alone.
TEST_F(Dispatch, EachSuppliersFailureIsItsOwnKey) {
    // Prepares the second case: this supplier exists but has no address to send to.
    db().exec(QStringLiteral("UPDATE FORNECEDOR SET DSEMAILCOT = NULL WHERE CDFORNECED = '1002'"));
    struct Case {
        // The name only labels the case in the failure output.
        const char* name;
        AfRow af;
        std::pair<const char*, const char*> forne;
        QString report;
        bool send;
        QString error;
    };
    // The first two cases ask for mail and fail on the supplier's data; the others fail on the
    // report with send off. In the last, AF 0000000002 belongs to supplier 1002 but is requested
    // for 1001, so the report finds no rows. That case names the AF again, yet the reason read at
    // the end is still the one from the second case.
    const Case cases[] = {
        {"unknown supplier",
         {"9999", "0001", "0001", "0000000001"},
         {"9999", "0001"},
         {},
         true,
         QStringLiteral("ERRO_DADOS_FORNECEDOR")},
        {"supplier without an address",
         {"1002", "0002", "0001", "0000000002"},
         {"1002", "0001"},
         {},
         true,
         QStringLiteral("ERRO_DADOS_FORNECEDOR")},
        {"a path as the report name",
         {"1001", "0001", "0001", "0000000001"},
         {"1001", "0001"},
         QStringLiteral("../../../etc/passwd"),
         false,
         QStringLiteral("ERRO_ARQ_NAO_EXISTE")},
        {"a report that does not exist",
         {"1001", "0001", "0001", "0000000001"},
         {"1001", "0001"},
         QStringLiteral("LIB045ZZ.QR2"),
         false,
         QStringLiteral("ERRO_ARQ_NAO_EXISTE")},
        {"an AF of another supplier",
         {"1001", "0002", "0001", "0000000002"},
         {"1001", "0001"},
         {},
         false,
         QStringLiteral("AVISO_REL_VAZIO")},
    };
    // Counted beforehand, so the check below measures only what these cases send.
    const int before = sink_->count();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const CallReply r =
            call(QStringLiteral("EnviaAFviaSMTP"),
                 enviaArgs(dadosAprova({k.af}), forneAprova({k.forne}), k.send, k.report));
        // The call succeeds although the dispatch fails, which lets one supplier's failure travel
        // beside another's success.
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        const auto row = rowOf(packetAt(r, 0), 0);
        EXPECT_EQ(row.value(QStringLiteral("DSERROR")), k.error);
    }
    EXPECT_EQ(sink_->count(), before);
    // Nothing but the area's own documents was written.
    for (const QFileInfo& f : QDir(area_->path()).entryInfoList(QDir::Files))
        EXPECT_TRUE(f.fileName().startsWith(QLatin1String("AF_"))) << f.fileName().toStdString();
    // A failed dispatch leaves its reason on the AF, so it may be sent again.
    EXPECT_EQ(
        db().scalar(QStringLiteral(
                        "SELECT DSMOTIVOENVAFOR FROM AUTFORN WHERE NRAUTOFORN = '0000000002'"))
            .toString(),
        QStringLiteral("ERRO_DADOS_FORNECEDOR"));
}

// Two separate conditions are tested: the operator named in the call must be the session's own,
// and that operator's group must hold the right.
TEST_F(Dispatch, OnlyTheSessionsOperatorWithTheRightMayDispatch) {
    // COMP02 is not the session's operator, so the call is refused while the right is still in
    // place.
    const auto args =
        enviaArgs(dadosAprova({{"1001", "0001", "0001", "0000000001"}}),
                  forneAprova({{"1001", "0001"}}), false, {}, QStringLiteral("COMP02"));
    EXPECT_FALSE(call(QStringLiteral("EnviaAFviaSMTP"), args).ok);
    // From here on the operator is the correct one and only the right is missing.
    db().exec(QStringLiteral("DELETE FROM AUTGRUPOP WHERE IDAUTGRUPOP = 'GEAF'"));
    const CallReply r = call(QStringLiteral("EnviaAFviaSMTP"),
                             enviaArgs(dadosAprova({{"1001", "0001", "0001", "0000000001"}}),
                                       forneAprova({{"1001", "0001"}}), false));
    EXPECT_FALSE(r.ok);
    // The message names the missing right, which tells this refusal from the one before.
    EXPECT_TRUE(r.message.contains(QStringLiteral("GEAF"))) << r.message.toStdString();
    // Both refusals must come before a document is written to the area.
    EXPECT_TRUE(QDir(area_->path()).entryList(QDir::Files).isEmpty());
}

TEST_F(Dispatch, SetEnviaAfAltRecordsTheWorkstationsDispatch) {
    auto args = [](const QString& flag, const QString& error, const QString& seq) {
        return QVariantList{QStringLiteral("1001"),
                            QStringLiteral("0001"),
                            ref(QStringLiteral("_0001_")),
                            ref(QStringLiteral("_0000000001_")),
                            ref(QStringLiteral("_77_")),
                            ref(flag),
                            ref(QStringLiteral("/home/comprador/AF/OK/AF_1001_0001_1.pdf")),
                            QStringLiteral("COMP01"),
                            QStringLiteral("1001"),
                            ref(error),
                            seq,
                            QString()};
    };
    const CallReply sent =
        call(QStringLiteral("SetEnviaAfAlt"), args(QStringLiteral("S"), QString(), QString()));
    ASSERT_TRUE(sent.ok) << sent.message.toStdString();
    const QString seq = sent.payload.toString();
    af::store::Rows q = db().exec(
        QStringLiteral("SELECT IDENVIADO, DSLFILDEST, DSLNRAUTOFORN, DSLNRSEQAPURAF, CDOPERADOR,"
                       " DSARQUIVO FROM ENVIOAF WHERE NRSEQENVIOAF = ?"),
        {seq.toLongLong()});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("S"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("_0001_"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("_0000000001_"));
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("_77_"));
    EXPECT_EQ(q.value(4).toString(), QStringLiteral("COMP01"));
    EXPECT_EQ(q.value(5).toString(), QStringLiteral("/home/comprador/AF/OK/AF_1001_0001_1.pdf"));
    q.finish();  // an open read would keep this connection on the old snapshot
    EXPECT_EQ(
        db().scalar(QStringLiteral(
                        "SELECT NRSEQENVIOAFORN FROM AUTFORN WHERE NRAUTOFORN = '0000000001'"))
            .toString(),
        seq);
    // The same number twice, a number never handed out, lists that name no AF: refused.
    EXPECT_FALSE(
        call(QStringLiteral("SetEnviaAfAlt"), args(QStringLiteral("S"), QString(), seq)).ok);
    EXPECT_FALSE(call(QStringLiteral("SetEnviaAfAlt"),
                      args(QStringLiteral("S"), QString(), QStringLiteral("99999")))
                     .ok);
    auto other = args(QString(), QStringLiteral("falhou"), QString());
    other[3] = ref(QStringLiteral("_0000000003_"));
    EXPECT_FALSE(call(QStringLiteral("SetEnviaAfAlt"), other).ok);
    // Not sent: the reason stays on the AF for a re-send.
    ASSERT_TRUE(call(QStringLiteral("SetEnviaAfAlt"),
                     args(QString(), QStringLiteral("Não foi possível"), QString()))
                    .ok);
    EXPECT_EQ(
        db().scalar(QStringLiteral(
                        "SELECT DSMOTIVOENVAFOR FROM AUTFORN WHERE NRAUTOFORN = '0000000001'"))
            .toString(),
        QStringLiteral("Não foi possível"));
    EXPECT_TRUE(
        db().scalar(QStringLiteral(
                        "SELECT NRSEQENVIOAFORN FROM AUTFORN WHERE NRAUTOFORN = '0000000001'"))
            .isNull());
}

// Covers the lookups the screen makes around a dispatch, including what they answer when nothing
// is found.
TEST_F(Dispatch, SupplierSettingsPortalAndItemCount) {
    // Both forms of GetFornecedor answer the same row.
    const CallReply byValue = call(QStringLiteral("GetFornecedor"), {QStringLiteral("1003")});
    const CallReply byRef = call(QStringLiteral("GetFornecedor"), {ref(QStringLiteral("1003"))});
    // Both replies are checked first, since the packets are read from them below.
    ASSERT_TRUE(byValue.ok && byRef.ok);
    // The packets the screen defines its tables from.
    EXPECT_EQ(packetAt(byValue).fields, contract::supplierFields());
    EXPECT_EQ(packetAt(call(QStringLiteral("GetParamEcommerce"), {QStringLiteral("0003")})).fields,
              contract::paramEcommerceFields());
    // Supplier 1003 is tied to 1001, which comes back as a value in its own row.
    EXPECT_EQ(column(packetAt(byValue), QStringLiteral("CDFORNERELAC")),
              QStringList{QStringLiteral("1001")});
    // Compares whole packets, fields and rows, so passing the code by reference changes nothing in
    // the answer.
    EXPECT_EQ(packetAt(byValue), packetAt(byRef));
    // An unknown supplier is an empty packet, not a failed call.
    EXPECT_EQ(packetAt(call(QStringLiteral("GetFornecedor"), {QStringLiteral("9999")})).rowCount(),
              0);

    // Branch 0003 got its portal address in the suite's setup.
    EXPECT_EQ(column(packetAt(call(QStringLiteral("GetParamEcommerce"), {QStringLiteral("0003")})),
                     QStringLiteral("DSLINKECOMMERCE")),
              QStringList{QStringLiteral("https://portal.invalid/af")});
    // A branch without a portal gives no row at all, so the caller can test the row count instead
    // of an empty address.
    EXPECT_EQ(
        packetAt(call(QStringLiteral("GetParamEcommerce"), {QStringLiteral("0001")})).rowCount(),
        0);

    // Both branches are fixed at 0001, so only the AF number varies.
    auto count = [](const char* nr) {
        return call(QStringLiteral("GetQtItemAF"),
                    {QStringLiteral("0001"), QStringLiteral("0001"), QString::fromLatin1(nr)});
    };
    EXPECT_EQ(count("0000000001").payload.toLongLong(), 2);
    // An item brought down to nothing no longer counts; none left: a cancellation.
    db().exec(
        QStringLiteral("UPDATE ITEMAUTF SET QTNOVAPROGAF = 0 WHERE NRAUTOFORN = '0000000001'"));
    // Both items now have a new quantity of 0, so the count falls from 2 to 0 although their rows
    // still exist.
    EXPECT_EQ(count("0000000001").payload.toLongLong(), 0);
    // An unknown AF has to fail: an answer of 0 would look like a cancellation.
    EXPECT_FALSE(count("0000009999").ok);
}

// The call asks for mail, but the supplier's own setting outweighs it and the dispatch still
// counts as successful.
TEST_F(Dispatch, ASupplierThatTakesNoEmailFindsTheDocumentInTheAreaOnly) {
    // 'P' is the setting under which this supplier gets no mail; its address stays filled in, so a
    // missing address cannot be the cause.
    db().exec(
        QStringLiteral("UPDATE FORNECEDOR SET IDTPENVAFNORMAL = 'P' WHERE CDFORNECED = '1001'"));
    const CallReply r = call(QStringLiteral("EnviaAFviaSMTP"),
                             enviaArgs(dadosAprova({{"1001", "0001", "0001", "0000000001"}}),
                                       forneAprova({{"1001", "0001"}}), true));
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    const auto row = rowOf(packetAt(r, 0), 0);
    EXPECT_EQ(row.value(QStringLiteral("DSERROR")), QString());
    EXPECT_TRUE(
        QFileInfo::exists(QDir(area_->path()).filePath(row.value(QStringLiteral("NMARQUIVO")))));
    // No mail may go out, neither to the main address nor to the copy address.
    EXPECT_EQ(sink_->count(), 0);
    // With nothing mailed, the AF gets no dispatch number, unlike in the first test, where the
    // same AF receives one.
    EXPECT_TRUE(
        db().scalar(QStringLiteral(
                        "SELECT NRSEQENVIOAFORN FROM AUTFORN WHERE NRAUTOFORN = '0000000001'"))
            .isNull());
}

}  // namespace
}  // namespace af::test
