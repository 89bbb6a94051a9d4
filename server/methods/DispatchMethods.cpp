/*
 * Produces, mails and records the dispatch of AFs to suppliers, and answers the small lookups the
 * sending screens need. enviaAFviaSMTP writes one document per supplier into the exchange area
 * and, when asked and the supplier takes mail, sends it and records the result. setEnviaAfAlt
 * records a dispatch whose outcome the caller reports, and can take the number enviaAFviaSMTP drew
 * for it. Both write through recordDispatch and draw from the same sequence. Rights, session and
 * scope are checked before a number is drawn or a row written.
 */
#include "server/methods/DispatchMethods.h"

#include "contract/DispatchPackets.h"
#include "platform/packet/DataPacket.h"
#include "platform/packet/Variant.h"
#include "server/dispatch/AfDocument.h"
#include "server/dispatch/FtpArea.h"
#include "server/mail/MimeMessage.h"
#include "server/methods/AfCommon.h"
#include "server/methods/MailMethods.h"
#include "server/methods/QrdMethods.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace af::server {

namespace {

// Bound of the rows of the two packets one dispatch takes.
constexpr qsizetype kMaxDispatchRows = 2000;

// `found` tells a missing supplier from one whose columns are all empty.
struct Supplier {
    bool found = false;
    QString nmFant, email, emailCop, zip, tpEnvNormal, relac, tpEnvFor;
};

// The values are read by position, so a column added to the SELECT must keep the order of the
// reads below. Addresses and the related code are trimmed because they are compared or tested for
// emptiness later.
Supplier loadSupplier(store::Store& s, const QString& code) {
    Supplier out;
    store::Rows q = s.exec(
        QStringLiteral("SELECT NMFANTFORN, DSEMAILCOT, DSMAILCOTCOP, IDUTILZIPAF, IDTPENVAFNORMAL,"
                       " CDFORNERELAC, IDTPENVAFFOR FROM FORNECEDOR WHERE CDFORNECED = ?"),
        {code});
    if (!q.next()) return out;
    out.found = true;
    out.nmFant = q.value(0).toString();
    out.email = q.value(1).toString().trimmed();
    out.emailCop = q.value(2).toString().trimmed();
    out.zip = q.value(3).toString();
    out.tpEnvNormal = q.value(4).toString();
    out.relac = q.value(5).toString().trimmed();
    out.tpEnvFor = q.value(6).toString();
    return out;
}

// The supplier's settings, or those of its related supplier when it names one.
Supplier effectiveSupplier(store::Store& s, const QString& code) {
    // Follows one step only: if A names B and B names C, the settings of B are used. A related
    // code that is not found, or that names the supplier itself, leaves the supplier's own
    // settings.
    Supplier sup = loadSupplier(s, code);
    if (sup.found && !sup.relac.isEmpty() && sup.relac != code) {
        const Supplier rel = loadSupplier(s, sup.relac);
        if (rel.found) return rel;
    }
    return sup;
}

// Steps the counter first and then reads it back: with 41 stored, the caller gets 42. SEQUENCIA
// must already hold a row for the name, since none is added here.
qint64 nextSequence(store::Store& s, const QString& name) {
    s.exec(QStringLiteral("UPDATE SEQUENCIA SET NRULTIMO = NRULTIMO + 1 WHERE NMSEQUENCIA = ?"),
           {name});
    return s.scalar(QStringLiteral("SELECT NRULTIMO FROM SEQUENCIA WHERE NMSEQUENCIA = ?"), {name})
        .toLongLong();
}

// The keys 1 and 2 give "_1_2_", with a separator at both ends so that each key stands between two
// of them; an empty list gives a single "_".
QString keyListText(const QStringList& keys) {
    QString out = QStringLiteral("_");
    for (const QString& k : keys) out += k + u'_';
    return out;
}

// One AF of a dispatch. The issuing branch is not kept here because all AFs of one dispatch share
// it and it is passed beside the list.
struct AfRef {
    QString dest, nr, seqApur;
};

// One dispatch in ENVIOAF and on its AFs: sent, the AFs carry the dispatch's number; not
// sent, its reason, so the buyer may send again.
void recordDispatch(store::Store& s, qint64 seq, const QString& forn, const QString& lanc,
                    const QList<AfRef>& afs, bool sent, const QString& file, const QString& error,
                    const QString& nrLog, const QString& operador, const QDateTime& now) {
    // Two AFs, 1/10 and 1/11, give one destination and two numbers: each list holds its distinct
    // values, so the lists do not line up item by item.
    QStringList dests, nrs, seqs;
    for (const AfRef& a : afs) {
        if (!dests.contains(a.dest)) dests << a.dest;
        if (!nrs.contains(a.nr)) nrs << a.nr;
        if (!a.seqApur.isEmpty() && !seqs.contains(a.seqApur)) seqs << a.seqApur;
    }
    bool logOk = false;
    // A log number that is empty or not numeric is stored as NULL and does not stop the record.
    const qint64 log = nrLog.trimmed().toLongLong(&logOk);
    // The single-value columns take the first AF and the list columns describe the whole set, so
    // `afs` must not be empty. Both callers make sure of that before they come here.
    s.exec(
        QStringLiteral(
            "INSERT INTO ENVIOAF (NRSEQENVIOAF, CDFILDEST, CDFILLANC, NRAUTOFORN, CDFORNECED, "
            "IDENVIADO,"
            " DSARQUIVO, DSERRO, NRLOGPLANITEMAF, CDOPERADOR, DTENVIO, DSLFILDEST, DSLNRAUTOFORN,"
            " DSLNRSEQAPURAF) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {seq, afs.first().dest, lanc, afs.first().nr, forn,
         (sent ? QStringLiteral("S") : QStringLiteral("N")), textOrNull(file.left(250)),
         textOrNull(error.left(250)),
         logOk ? QVariant(log) : QVariant(QMetaType(QMetaType::LongLong)), operador,
         s.dateParam(now), keyListText(dests), keyListText(nrs), keyListText(seqs)});
    // The two branches set both columns, so the newest result replaces the earlier one: a success
    // clears an old reason, and a failure clears an old dispatch number.
    for (const AfRef& a : afs) {
        if (sent)
            s.exec(QStringLiteral("UPDATE AUTFORN SET NRSEQENVIOAFORN = ?, DSMOTIVOENVAFOR = NULL"
                                  " WHERE CDFILDEST = ? AND CDFILLANC = ? AND NRAUTOFORN = ?"),
                   {QString::number(seq), a.dest, lanc, a.nr});
        else
            s.exec(QStringLiteral("UPDATE AUTFORN SET NRSEQENVIOAFORN = NULL, DSMOTIVOENVAFOR = ?"
                                  " WHERE CDFILDEST = ? AND CDFILLANC = ? AND NRAUTOFORN = ?"),
                   {error.isEmpty() ? QStringLiteral("Não enviado.") : error.left(250), a.dest,
                    lanc, a.nr});
    }
}

QString fieldText(const DataPacket& p, qsizetype row, const char* field) {
    return p.value(row, QString::fromLatin1(field)).toString().trimmed();
}

// Addresses of a copy list ("a@x; b@y" or with commas).
QList<mail::Mailbox> copyAddresses(const QString& text, bool* ok) {
    // Blank parts are skipped, so a doubled or trailing separator does no harm and an empty text
    // gives an empty list with `ok` true. A rejected address is still in the list; the caller has
    // to look at `ok` before using it.
    QList<mail::Mailbox> out;
    *ok = true;
    static const QRegularExpression sep(QStringLiteral("[;,]"));
    for (const QString& part : text.split(sep, Qt::SkipEmptyParts)) {
        const QString a = part.trimmed();
        if (a.isEmpty()) continue;
        if (!mail::isSafeAddress(a)) *ok = false;
        out.append({QString(), a});
    }
    return out;
}

}  // namespace

// Reads the row of the given code itself and hands the related code back as a field without
// following it. An unknown supplier is a success with an empty packet, not a refusal.
MethodResult getFornecedor(CallContext& c) {
    const QString code = c.text(0).trimmed();
    DataPacket p(contract::supplierFields());
    const Supplier s = loadSupplier(c.store, code);
    if (s.found)
        p.appendRow({textOrNull(s.nmFant), textOrNull(s.email), textOrNull(s.emailCop),
                     textOrNull(s.zip), textOrNull(s.tpEnvNormal), textOrNull(s.relac),
                     textOrNull(s.tpEnvFor)});
    // Form 1 is the signature that takes the code by reference, so only that form gets the trimmed
    // code back.
    if (c.form == 1) c.byref.insert(0, code);
    return MethodResult::success(packetVariant(std::move(p)));
}

MethodResult getParamEcommerce(CallContext& c) {
    DataPacket p(contract::paramEcommerceFields());
    store::Rows q =
        c.store.exec(QStringLiteral("SELECT DSLINKECOMMERCE FROM PARAMFILIAL WHERE CDFILIAL = ?"),
                     {c.text(0).trimmed()});
    // A branch without a row gives a packet with no rows, and the link is cut to 200 characters.
    if (q.next()) p.appendRow({textOrNull(q.value(0).toString().left(200))});
    return MethodResult::success(packetVariant(std::move(p)));
}

// A new quantity outweighs the programmed one even when it is zero: programmed 10 with new 0 is
// not counted, programmed 10 with no new quantity is.
MethodResult getQtItemAF(CallContext& c) {
    // The caller sends the issuing branch first, while AfKey takes the destination branch first,
    // hence the crossed indexes.
    const AfKey k{c.text(1), c.text(0), c.text(2)};
    // Without this test an unknown AF would look the same as one with nothing left to deliver: a
    // count of 0.
    if (!afExists(c.store, k)) return MethodResult::refusal(afNotFound(k));
    // Items still to deliver: neither cancelled nor brought down to nothing.
    const qint64 n =
        c.store
            .scalar(
                QStringLiteral("SELECT COUNT(*) FROM ITEMAUTF WHERE CDFILDEST = ? AND CDFILLANC = ?"
                               " AND NRAUTOFORN = ? AND COALESCE(IDCANCITEM, 'N') <> 'S'"
                               " AND COALESCE(QTNOVAPROGAF, QTPROGITMAF) > 0"),
                k.params())
            .toLongLong();
    return MethodResult::success(QVariant(n));
}

// Takes the outcome of a dispatch from the caller, checks that it concerns stored AFs within the
// operator's scope, and records it. The refusals all come before the first write, so a refused
// call leaves no trace and draws no number.
MethodResult setEnviaAfAlt(CallContext& c) {
    const QString forn = c.text(0).trimmed(), lanc = c.text(1).trimmed();
    const QString flag = c.text(5), path = c.text(6), operador = c.text(7),
                  forn2 = c.text(8).trimmed();
    const QString error = c.text(9), nrSeq = c.text(10).trimmed(), nrLog = c.text(11).trimmed();
    if (operador != c.operador)
        return MethodResult::refusal(
            QStringLiteral("SetEnviaAfAlt: o operador informado não é o da sessão."));
    if (!hasRight(c.store, c.operador, QStringLiteral("GEAF")))
        return MethodResult::refusal(
            QStringLiteral("Operador sem direito de gerar e enviar AF (GEAF)."));
    if (forn2 != forn)
        return MethodResult::refusal(
            QStringLiteral("SetEnviaAfAlt: os dois códigos de fornecedor diferem."));
    QString why;
    // Each list is parsed only if the one before it was good, so `why` still holds the reason of
    // the first bad one.
    const auto dests = parseKeyList(c.text(2), &why);
    const auto nrs = dests ? parseKeyList(c.text(3), &why) : std::nullopt;
    const auto seqs = nrs ? parseKeyList(c.text(4), &why) : std::nullopt;
    // "All" is refused for destinations and numbers, as a dispatch must name its AFs, but is
    // accepted for apuration numbers, where it means no narrowing.
    if (!dests || !nrs || !seqs || dests->all || nrs->all)
        return MethodResult::refusal(
            QStringLiteral("SetEnviaAfAlt: listas de AF inválidas. %1").arg(why));
    if (dests->keys.isEmpty() || nrs->keys.isEmpty())
        return MethodResult::refusal(QStringLiteral("SetEnviaAfAlt: nenhuma AF informada."));

    // The text and its parameters grow together: each condition adds its placeholders and values
    // in the same order. Destinations and numbers are two separate conditions, not pairs.
    QString where = QStringLiteral(" WHERE A.CDFORNECED = ? AND A.CDFILLANC = ?");
    QVariantList params{forn, lanc};
    keyListCondition(c.store, where, params, QStringLiteral("A.CDFILDEST"), *dests);
    keyListCondition(c.store, where, params, QStringLiteral("A.NRAUTOFORN"), *nrs);
    // The order decides which AF comes first, and so which one fills the single-value columns of
    // ENVIOAF.
    store::Rows q = c.store.exec(
        QStringLiteral("SELECT A.CDFILDEST, A.NRAUTOFORN, A.NRSEQAPURAF FROM AUTFORN A") + where +
            QStringLiteral(" ORDER BY A.CDFILDEST, A.NRAUTOFORN"),
        params);
    QList<AfRef> afs;
    while (q.next()) {
        // An AF without an apuration number stays in whatever the list says: with a list of just
        // 5, AFs carrying 5 or none are kept and one carrying 6 is left out.
        const QString seqApur = q.value(2).toString().trimmed();
        // A list of apuration numbers, when given, narrows the AFs to them.
        if (!seqs->all && !seqs->keys.isEmpty() && !seqApur.isEmpty() &&
            !seqs->keys.contains(seqApur))
            continue;
        afs.append({q.value(0).toString(), q.value(1).toString(), seqApur});
    }
    if (afs.isEmpty())
        return MethodResult::refusal(
            QStringLiteral("SetEnviaAfAlt: nenhuma AF do fornecedor %1 e filial %2 nas listas.")
                .arg(forn, lanc));
    // One AF out of scope refuses the whole call; the others are not recorded without it.
    for (const AfRef& a : afs)
        if (const QString scope = afOutsideScope(c.store, c.operador, AfKey{a.dest, lanc, a.nr});
            !scope.isEmpty())
            return MethodResult::refusal(scope);

    qint64 seq = 0;
    // A number given by the caller must have been drawn already and not yet recorded. With the
    // counter at 42, an unrecorded 42 is accepted and 43 is refused; with no number given, 43 is
    // drawn here.
    if (!nrSeq.isEmpty()) {
        bool ok = false;
        seq = nrSeq.toLongLong(&ok);
        if (!ok || seq <= 0)
            return MethodResult::refusal(
                QStringLiteral("SetEnviaAfAlt: número de envio inválido."));
        if (!c.store.scalar(QStringLiteral("SELECT 1 FROM ENVIOAF WHERE NRSEQENVIOAF = ?"), {seq})
                 .isNull())
            return MethodResult::refusal(QStringLiteral("Envio %1 já registrado.").arg(seq));
        const qint64 last =
            c.store
                .scalar(QStringLiteral(
                    "SELECT NRULTIMO FROM SEQUENCIA WHERE NMSEQUENCIA = 'NRSEQENVIOAF'"))
                .toLongLong();
        if (seq > last)
            return MethodResult::refusal(
                QStringLiteral("SetEnviaAfAlt: número de envio não reservado."));
    } else {
        seq = nextSequence(c.store, QStringLiteral("NRSEQENVIOAF"));
    }
    // Only an exact "S" counts as sent; an empty or lower-case flag is recorded as not sent.
    const bool sent = flag == u"S";
    recordDispatch(c.store, seq, forn, lanc, afs, sent, path, error, nrLog, c.operador,
                   c.clock.now());

    // The caller gets back the lists of what was found, not what it asked for: asked for 10, 11
    // and 12 with only 10 and 11 stored, it receives "_10_11_".
    QStringList dl, nl, sl;
    for (const AfRef& a : afs) {
        if (!dl.contains(a.dest)) dl << a.dest;
        if (!nl.contains(a.nr)) nl << a.nr;
        if (!a.seqApur.isEmpty() && !sl.contains(a.seqApur)) sl << a.seqApur;
    }
    c.byref.insert(2, keyListText(dl));
    c.byref.insert(3, keyListText(nl));
    c.byref.insert(4, keyListText(sl));
    return MethodResult::success(QString::number(seq));
}

// Handles the suppliers one by one and answers with one row for each row of the second packet.
// Faults of the request refuse the call before that loop; from then on a supplier's problem goes
// into its own row and the next supplier is still handled.
MethodResult enviaAFviaSMTP(CallContext& c) {
    const QString operador = c.text(2), filiProc = c.text(3);
    const QString title = c.text(6), subject = c.text(7), body = c.text(8);
    // The document is produced on request and for either dispatch alike (a workstation's
    // dispatch fetches it from the area), so only `send` (argument 12) changes what happens.
    const bool send = c.args[11].toBool();
    if (operador != c.operador)
        return MethodResult::refusal(
            QStringLiteral("EnviaAFviaSMTP: o operador informado não é o da sessão."));
    if (filiProc != c.filial)
        return MethodResult::refusal(
            QStringLiteral("EnviaAFviaSMTP: a filial informada não é a da sessão."));
    if (!hasRight(c.store, c.operador, QStringLiteral("GEAF")))
        return MethodResult::refusal(
            QStringLiteral("Operador sem direito de gerar e enviar AF (GEAF)."));
    if (!isPacket(c.args[0]) || !isPacket(c.args[1]))
        return MethodResult::refusal(
            QStringLiteral("EnviaAFviaSMTP: os argumentos 1 e 2 devem ser pacotes de dados."));
    const DataPacket& dados = packetOf(c.args[0]);
    const DataPacket& forne = packetOf(c.args[1]);
    if (dados.rowCount() > kMaxDispatchRows || forne.rowCount() > kMaxDispatchRows)
        return MethodResult::refusal(
            QStringLiteral("EnviaAFviaSMTP: AFs demais num só envio (até %1).")
                .arg(kMaxDispatchRows));
    // Checked up front because the loops below read these fields by name on row after row.
    for (const char* f : {"CDFORNECED", "CDFILDEST", "CDFILLANC", "NRAUTOFORN"})
        if (dados.fieldIndex(QString::fromLatin1(f)) < 0)
            return MethodResult::refusal(
                QStringLiteral("EnviaAFviaSMTP: o pacote das AFs não tem o campo %1.")
                    .arg(QLatin1String(f)));
    for (const char* f : {"CDFORNECED", "CDFILLANC"})
        if (forne.fieldIndex(QString::fromLatin1(f)) < 0)
            return MethodResult::refusal(
                QStringLiteral("EnviaAFviaSMTP: o pacote dos fornecedores não tem o campo %1.")
                    .arg(QLatin1String(f)));
    // Every AF the packet names, before a number is drawn or a document written.
    QSet<QString> checked;
    // Goes over the whole packet, including AFs of suppliers that the second packet does not name.
    // The bar in the key keeps branches 1 and 23 apart from 12 and 3.
    for (qsizetype d = 0; d < dados.rowCount(); ++d) {
        const AfKey k{fieldText(dados, d, "CDFILDEST"), fieldText(dados, d, "CDFILLANC"),
                      fieldText(dados, d, "NRAUTOFORN")};
        const QString id = k.filDest + u'|' + k.filLanc + u'|' + k.nrAutoForn;
        if (checked.contains(id)) continue;
        checked.insert(id);
        if (const QString scope = afOutsideScope(c.store, c.operador, k); !scope.isEmpty())
            return MethodResult::refusal(scope);
    }

    // The definition: a base name of the definitions' directory, never a path.
    QString defName = QFileInfo(c.text(5).trimmed()).fileName();
    // An empty name, or one ending in a slash, leaves nothing after the directory part is dropped
    // and so selects the default definition.
    if (defName.isEmpty()) defName = kChangeSheetDefinition;
    static const QRegularExpression validDef(QStringLiteral("^[A-Za-z0-9_]{1,40}\\.[Qq][Rr]2$"));
    const QString defFile = QDir(reportDefsDirectory()).filePath(defName);
    // A bad or missing definition does not refuse the call; like a missing area, it becomes the
    // error of the supplier rows.
    const bool defOk = validDef.match(defName).hasMatch() && QFileInfo(defFile).isFile();

    const std::optional<FtpArea> area = ftpArea();
    const bool areaOk = area && !area->directory.isEmpty() && QFileInfo(area->directory).isDir();

    DataPacket out(contract::dispatchSupplierFields());
    for (qsizetype r = 0; r < forne.rowCount(); ++r) {
        const QString forn = fieldText(forne, r, "CDFORNECED"),
                      lanc = fieldText(forne, r, "CDFILLANC");
        // The caller's value is only echoed in the reply; whether to mail is decided further down
        // from the stored settings.
        const QString tpEnvFor = fieldText(forne, r, "IDTPENVAFFOR");
        // The settings may be those of the related supplier, but the AFs, the document and the
        // record keep the code in `forn`.
        const Supplier sup = effectiveSupplier(c.store, forn);
        QString error, nmArquivo, arqAnexo, nrLog, nrSeq;

        // The selected AFs of this supplier and issuing branch, as stored.
        QList<AfRef> afs;
        for (qsizetype d = 0; d < dados.rowCount(); ++d) {
            if (fieldText(dados, d, "CDFORNECED").compare(forn, Qt::CaseInsensitive) != 0 ||
                fieldText(dados, d, "CDFILLANC").compare(lanc, Qt::CaseInsensitive) != 0)
                continue;
            const AfKey k{fieldText(dados, d, "CDFILDEST"), lanc,
                          fieldText(dados, d, "NRAUTOFORN")};
            // The supplier is part of the condition, so an AF stored under another supplier is
            // left out, whatever the packet says. If none remains, the row ends with
            // AVISO_REL_VAZIO.
            store::Rows a = c.store.exec(
                QStringLiteral(
                    "SELECT NRSEQAPURAF FROM AUTFORN WHERE CDFILDEST = ? AND CDFILLANC = ?"
                    " AND NRAUTOFORN = ? AND CDFORNECED = ?"),
                k.params() << forn);
            if (a.next()) afs.append({k.filDest, k.nrAutoForn, a.value(0).toString().trimmed()});
        }

        // The first cause found is the one reported: an unknown supplier with no area gives
        // ERRO_DADOS_FORNECEDOR. A row stopped here draws no number.
        if (!sup.found || forn.isEmpty())
            error = QStringLiteral("ERRO_DADOS_FORNECEDOR");
        else if (!areaOk)
            error = QStringLiteral("ERRO_DIR_EXP_NAO_EXISTE");
        else if (!defOk)
            error = QStringLiteral("ERRO_ARQ_NAO_EXISTE");
        else if (afs.isEmpty())
            error = QStringLiteral("AVISO_REL_VAZIO");

        if (error.isEmpty()) {
            // The false start lets each AF add its own OR, the first included; each adds three
            // values in the order of its placeholders.
            QString where = QStringLiteral(" WHERE 1 = 0");
            QVariantList params;
            for (const AfRef& a : afs) {
                where += QStringLiteral(" OR (CDFILDEST = ? AND CDFILLANC = ? AND NRAUTOFORN = ?)");
                params << a.dest << lanc << a.nr;
            }
            const QVariant log = c.store.scalar(
                QStringLiteral("SELECT MAX(NRLOGPLANITEMAF) FROM HISTITEMAF") + where, params);
            // The highest log number among these AFs; without any history it stays empty.
            nrLog = log.isNull() ? QString() : QString::number(log.toLongLong());
            // Drawn before the document is written because the file name contains it. A document
            // that then fails or comes out empty has still used up its number, so gaps are normal.
            const qint64 seq = nextSequence(c.store, QStringLiteral("NRSEQENVIOAF"));
            nrSeq = QString::number(seq);

            AfDocumentRequest req;
            req.definitionFile = defFile;
            req.title = title.trimmed().isEmpty() ? QString() : title;
            req.cdForneced = forn;
            req.cdFilLanc = lanc;
            for (const AfRef& a : afs) {
                req.filDest << a.dest;
                req.nrAutoForn << a.nr;
            }
            req.printedBy = c.operador;
            // With plain codes F12 and 3 and number 42 the name is AF_F12_3_42.pdf; the number
            // keeps a later dispatch of the same supplier from writing over it.
            nmArquivo = QStringLiteral("AF_%1_%2_%3.pdf")
                            .arg(safeFileComponent(forn), safeFileComponent(lanc), nrSeq);
            const QString pdfPath = QDir(area->directory).filePath(nmArquivo);
            QString why;
            // Without a document the file name is cleared, so the reply names no file that was not
            // written; `arqAnexo` is set only on success.
            switch (writeAfDocument(c.store, req, pdfPath, &why)) {
                case DocumentOutcome::Empty:
                    error = QStringLiteral("AVISO_REL_VAZIO");
                    nmArquivo.clear();
                    break;
                case DocumentOutcome::Failed:
                    qWarning("EnviaAFviaSMTP: document not written: %s", qPrintable(why.left(200)));
                    error = QStringLiteral("ERRO_ARQ_NAO_EXISTE");
                    nmArquivo.clear();
                    break;
                case DocumentOutcome::Written:
                    arqAnexo = nmArquivo;
                    break;
            }
            mail::Attachment att;
            // The archive takes the document's name with another ending, AF_F12_3_42.zip.
            // `arqAnexo` then names the archive while `nmArquivo` goes on naming the PDF. A failed
            // archive clears the attachment, and its error also keeps the mail from going out.
            if (error.isEmpty() && sup.zip == u"S") {
                const QString zipName =
                    QFileInfo(nmArquivo).completeBaseName() + QStringLiteral(".zip");
                if (zipFile(pdfPath, QDir(area->directory).filePath(zipName), &why)) {
                    arqAnexo = zipName;
                } else {
                    qWarning("EnviaAFviaSMTP: zip failed: %s", qPrintable(why.left(200)));
                    error = QStringLiteral("zip_error");
                    arqAnexo.clear();
                }
            }
            // Mailed only to a supplier that takes its AFs and their changes by e-mail; the
            // others find the document in the area.
            const bool byMail = sup.tpEnvNormal == u"E" && sup.tpEnvFor == u"1";
            if (error.isEmpty() && send && byMail) {
                bool copiesOk = true;
                QList<mail::Mailbox> to;
                if (!sup.email.isEmpty()) to.append({sup.nmFant, sup.email});
                const QList<mail::Mailbox> copies = copyAddresses(sup.emailCop, &copiesOk);
                // One bad copy address stops the whole mail, so it never goes to just some of the
                // recipients.
                if (to.isEmpty() || !mail::isSafeAddress(sup.email) || !copiesOk) {
                    error = QStringLiteral("ERRO_DADOS_FORNECEDOR");
                } else {
                    // The copies join the supplier in one recipient list.
                    to += copies;
                    // Attaches the file as it stands in the area, the archive when one was made
                    // and the PDF otherwise.
                    QFile f(QDir(area->directory).filePath(arqAnexo));
                    if (!f.open(QIODevice::ReadOnly)) {
                        error = QStringLiteral("ERRO_ARQ_NAO_EXISTE");
                    } else {
                        att.fileName = arqAnexo;
                        att.contentType = arqAnexo.endsWith(QLatin1String(".zip"))
                                              ? "application/zip"
                                              : "application/pdf";
                        att.data = f.readAll();
                        // An empty text means the mail was sent; any other is the reason, which
                        // goes into both the record and the reply row.
                        error =
                            sendAsOperator(c.store, filiProc, operador, to, subject, body, {att});
                    }
                }
                // Recorded only when a mail was due, whether it went out or not. For a document
                // that was just produced, no ENVIOAF row is written and its number stays free for
                // setEnviaAfAlt: the caller finds it in the last field of the row.
                recordDispatch(c.store, seq, forn, lanc, afs, error.isEmpty(), arqAnexo, error,
                               nrLog, c.operador, c.clock.now());
            }
        }
        // The values are positional and must follow the order of dispatchSupplierFields. A
        // supplier without a trade name is shown by its code.
        out.appendRow(
            {textOrNull(nrLog), forn, lanc, textOrNull(tpEnvFor), textOrNull(sup.tpEnvNormal),
             textOrNull(sup.nmFant.isEmpty() ? forn : sup.nmFant), textOrNull(error.left(250)),
             textOrNull(arqAnexo), textOrNull(nmArquivo), textOrNull(sup.email),
             textOrNull(sup.emailCop), QVariant(), textOrNull(sup.zip), textOrNull(nrSeq)});
    }
    // Tells the caller which definition was used, including the default when it named none.
    c.byref.insert(5, defName);
    c.byref.insert(8, body);
    // `areaOk` implies that `area` holds a value, so it has to be tested before the dereference;
    // without an area the access text is empty.
    const QString access = areaOk ? ftpAccessText(*area) : QString();
    return MethodResult::success(QVariantList{packetVariant(std::move(out)), access});
}

}  // namespace af::server
