// The approval run in a real af-host window under Xvfb, on a real af-server --demo whose FTP
// area is served by pyftpdlib and whose branch relays through a real SMTP sink. The buyer
// (APAF and GEAF) marks two items approved and one rejected with Space on the grid's mark
// columns, types the rejection's justification into its dialog, clicks "Aprovar Alteração",
// answers its questions Yes and confirms the document's save dialog. Read back: the items and
// their history in the database, the managers' diagnostic and the supplier's message with
// Python's email package, the document in the FTP area and the one inside the supplier's zip
// with pdftotext, the reloaded lists from the window's report and the screenshot
// (build/e2e/approve-run.png).
#include "tests/support/AfServerProcess.h"
#include "tests/support/FtpServerProcess.h"
#include "tests/support/SmtpSink.h"
#include "tests/support/XvfbProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// SetUp shapes the demo data around this one AF, and the checks on the database, the document and
// the mails look for its number.
const QString kAF = QStringLiteral("0000100007");
const QString kShot = QStringLiteral(AF_BUILD_DIR) + QStringLiteral("/e2e/approve-run.png");

// Gives each test fresh directories, a display, an FTP server, an af-server and a mail sink.
// Members are destroyed in reverse order, so the two directories, declared first, outlast the
// process objects that use them.
class ApproveE2E : public ::testing::Test {
  protected:
    // The order follows what each part needs from the one before: the FTP address before af-server
    // starts, the sink's port before the SMTP settings are stored, and the server's database file
    // before sql changes it.
    void SetUp() override {
        af::test::ensureApplication();
        if (!af::test::XvfbProcess::installed()) GTEST_SKIP() << "Xvfb not installed";
        // sql() opens the database file directly, which works only on SQLite.
        if (af::test::AfServerProcess::usesPostgres())
            GTEST_SKIP() << "runs on the SQLite demo database";
        ASSERT_TRUE(dir_.isValid() && area_.isValid());
        ASSERT_TRUE(xvfb_.start()) << xvfb_.error().toStdString();
        ASSERT_TRUE(ftp_.start()) << ftp_.error().toStdString();
        af::test::AfServerProcess::Options o;
        o.extraArgs = {QStringLiteral("--ftp-dir"),           area_.path(),
                       QStringLiteral("--ftp-address"),       ftp_.address(),
                       QStringLiteral("--ftp-login"),         QStringLiteral("leitor"),
                       QStringLiteral("--ftp-password-file"), ftp_.passwordFile()};
        server_ = std::make_unique<af::test::AfServerProcess>(o);
        ASSERT_TRUE(server_->start()) << server_->error().toStdString();
        ASSERT_TRUE(sink_.start()) << sink_.error().toStdString();
        QProcess admin;
        admin.start(QStringLiteral(AF_BUILD_DIR "/bin/af-server"),
                    {QStringLiteral("--db"), server_->sqliteFile(), QStringLiteral("--set-smtp"),
                     QStringLiteral("0001"), QStringLiteral("--smtp-host"),
                     QStringLiteral("127.0.0.1"), QStringLiteral("--smtp-port"),
                     QString::number(sink_.port()), QStringLiteral("--smtp-login"),
                     QStringLiteral("relay"), QStringLiteral("--smtp-password-stdin")});
        // The password must match the one sink_ is built with. It goes through standard input, and
        // closing the channel marks the end of that input.
        admin.write("relay-pw\n");
        admin.closeWriteChannel();
        ASSERT_TRUE(admin.waitForFinished(60000));
        ASSERT_EQ(admin.exitCode(), 0) << admin.readAllStandardError().toStdString();
        // Selects the three lowest product codes of the AF. The DELETE below keeps just these, so
        // the grid has the three rows that the script's keys walk through.
        const QString items =
            QStringLiteral(
                "(SELECT CDPRODUTO FROM ITEMAUTF WHERE NRAUTOFORN = '%1' ORDER BY "
                "CDPRODUTO LIMIT 3)")
                .arg(kAF);
        ASSERT_TRUE(QDir().mkpath(saved()));
        // The order of the statements matters: the first UPDATE of ITEMAUTF clears the pending
        // changes of every AF, and the later one sets them again for kAF alone. That leaves one AF
        // in the list, which the test expects to be empty after the decision.
        sql({// The save dialog of the document step offers this directory.
             QStringLiteral("UPDATE PARAMGERAL SET DSDIRARQENVIOAF = '%1'").arg(saved()),
             // The buyer of the AF also generates and sends AFs (GEAF, the managers' group).
             QStringLiteral("INSERT INTO OPERGRUPOP (CDGRUPOPER, CDOPERADOR) VALUES ('GERENCIA', "
                            "'COMP01')"),
             // The AF alone in the list of changed items (an automatic one, as the filter lists by
             // default), with three items, each with a new delivery date.
             QStringLiteral("UPDATE ITEMAUTF SET DTNOVAENTRAF = NULL, QTNOVAPROGAF = NULL"),
             QStringLiteral("DELETE FROM ITEMAUTF WHERE NRAUTOFORN = '%1' AND CDPRODUTO NOT IN %2")
                 .arg(kAF, items),
             QStringLiteral("UPDATE ITEMAUTF SET DTNOVAENTRAF = '2027-06-15 00:00:00', "
                            "DSJUSTITMAF = 'Atraso', IDTIPOLANITM = 'M' WHERE NRAUTOFORN = '%1'")
                 .arg(kAF),
             QStringLiteral("UPDATE AUTFORN SET DTLIMENTAF = NULL, IDCONFFORN = 'N', IDAUDALTAF = "
                            "'N', IDATUSOLILAF = 'N', IDOBLIBAFMAN = 'N', IDTIPOLANCAF = 'A' WHERE "
                            "NRAUTOFORN = '%1'")
                 .arg(kAF),
             QStringLiteral(
                 "UPDATE FORNECEDOR SET VRMINIMOAF = 0, QTLOTEMIN = 0, CDPERIENTR = NULL, "
                 "CDFORNERELAC = NULL, IDGERAFDTENT = 'N'"
                 " WHERE CDFORNECED = (SELECT CDFORNECED FROM AUTFORN WHERE NRAUTOFORN = '%1')")
                 .arg(kAF)});
    }

    // Runs the statements in turn on a connection of its own and returns the first column of the
    // last one's first row; an UPDATE or a SELECT without rows gives a null QVariant. Failures are
    // reported with EXPECT because ASSERT needs a function returning void.
    QVariant sql(const QStringList& statements) {
        QVariant last;
        {
            // The inner block destroys q and db before removeDatabase, which needs the connection
            // unused; the next call can then add the same name again.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e"));
            db.setDatabaseName(server_->sqliteFile());
            EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
            QSqlQuery q(db);
            for (const QString& s : statements) {
                EXPECT_TRUE(q.exec(s))
                    << s.toStdString() << ": " << q.lastError().text().toStdString();
                last = q.next() ? q.value(0) : QVariant();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("e2e"));
        return last;
    }

    QString saved() const { return dir_.filePath(QStringLiteral("enviadas")); }

    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        // Owner-only, since one of the files holds a password. The file is closed when f goes out
        // of scope, so its content is complete before the caller uses the path.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }

    QTemporaryDir dir_, area_;
    af::test::XvfbProcess xvfb_;
    // Takes its root from area_, which must therefore stay declared above it. The login has to
    // equal the --ftp-login given to af-server in SetUp.
    af::test::FtpServerProcess ftp_{
        {area_.path(), QStringLiteral("leitor"), QStringLiteral("e2e-ftp-a17"), false}};
    std::unique_ptr<af::test::AfServerProcess> server_;
    af::test::SmtpSink sink_{
        {QStringLiteral("relay"), QStringLiteral("relay-pw"), af::test::SmtpSink::Tls::None}};
};

// Runs the screen once and then checks each trace it leaves; the database comes first because the
// document checks need the approved products.
TEST_F(ApproveE2E, MarkedItemsAreDecidedOnceTheManagersAndTheSupplierToldAndTheListReloaded) {
    const QString settings =
        writeFile(QStringLiteral("af-host.ini"),
                  QStringLiteral("[server]\nhost=127.0.0.1\nport=%1\n\n[module]\nModuloAtiv=4\n")
                      .arg(server_->port())
                      .toUtf8());
    const QString password = writeFile(
        QStringLiteral("pw"), server_->demoPassword(QStringLiteral("COMP01")).toUtf8() + '\n');
    // Rows 1 and 2 approved, row 3 rejected with its justification typed into the dialog.
    const QString script = writeFile(QStringLiteral("roteiro.txt"),
                                     "CMP07601 click rbtTFiliDest\n"
                                     "CMP07601 click rbtAlterados\n"
                                     "CMP07601 click sbtConfirma\n"
                                     "CMP07600 key dbgItemAF.IDMARCADO2 Home Space Down Space\n"
                                     "CMP07600 key dbgItemAF.IDMARCADO3 Down Space\n"
                                     "CMP03109 type memObserv Prazo inviável\n"
                                     "CMP03109 click sbtConfirma\n"
                                     "CMP07600 click sbtAprovar\n"
                                     "MSG answer Sim Confirma aprovação/reprovação\n"
                                     "MSG answer Sim Deseja enviar e-mail para o gestor\n"
                                     "MSG answer Sim Deseja utilizar SMTP\n"
                                     "MSG answer Sim Deseja enviar e-mail para o fornecedor\n"
                                     "CMP07602 click sbtConfirma\n");
    QDir().mkpath(QFileInfo(kShot).path());
    QFile::remove(kShot);
    // The script's key lines carry on from the grid's current row: Home and Space mark row 1, Down
    // and Space row 2, and the Down on IDMARCADO3 moves to row 3. That last mark asks for a
    // justification, so the CMP03109 lines must follow it directly, before the click on
    // sbtAprovar.
    const af::test::HostRun r = af::test::runScriptedApprovalScreen(
        xvfb_, {settings, QStringLiteral("COMP01"), QStringLiteral("0001"), password,
                server_->sqliteFile(), script, QStringLiteral("Produtos"), kShot});
    ASSERT_TRUE(r.finished) << r.err.toStdString();
    // Exit code 0 alone proves little, as a cancelled or refused dialog can also end with 0; the
    // error output is therefore searched as well.
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // No refusal on the way (an unattended run writes every message it shows).
    EXPECT_FALSE(r.err.contains(QStringLiteral("af-host: Erro"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("não aberta"))) << r.err.toStdString();

    // One log, two approvals and one rejection, each change decided and cleared.
    const QString log =
        sql({QStringLiteral("SELECT MAX(NRLOGPLANITEMAF) FROM HISTITEMAF WHERE NRAUTOFORN = '%1'")
                 .arg(kAF)})
            .toString();
    // MAX over no rows is NULL and reads back as an empty text, so this stops a run that logged
    // nothing.
    ASSERT_FALSE(log.isEmpty()) << r.err.toStdString();
    // Each history row becomes its decision followed by its log number. With log 57 the text must
    // be "A57 A57 R57", which proves three rows, two approvals and a single shared log.
    EXPECT_EQ(sql({QStringLiteral("SELECT GROUP_CONCAT(IDDECISAO || NRLOGPLANITEMAF, ' ') FROM "
                                  "(SELECT * FROM HISTITEMAF WHERE NRAUTOFORN = '%1' ORDER BY "
                                  "IDDECISAO)")
                       .arg(kAF)})
                  .toString(),
              QStringLiteral("A%1 A%1 R%1").arg(log));
    // The rejected item is counted too: its proposed date must be cleared like those of the
    // approved ones.
    EXPECT_EQ(sql({QStringLiteral("SELECT COUNT(*) FROM ITEMAUTF WHERE NRAUTOFORN = '%1' AND "
                                  "(DTNOVAENTRAF IS NOT NULL OR QTNOVAPROGAF IS NOT NULL)")
                       .arg(kAF)})
                  .toInt(),
              0);
    // Only the two approved items take over the new date; a count of 3 would mean that the
    // rejected change was applied as well. SUBSTR leaves out the time of day.
    EXPECT_EQ(sql({QStringLiteral("SELECT COUNT(*) FROM ITEMAUTF WHERE NRAUTOFORN = '%1' AND "
                                  "SUBSTR(DTPROGITMAF, 1, 10) = '2027-06-15'")
                       .arg(kAF)})
                  .toInt(),
              2);
    const QString rejected =
        sql({QStringLiteral("SELECT CDPRODUTO FROM HISTITEMAF WHERE NRAUTOFORN = '%1' AND "
                            "IDDECISAO = 'R'")
                 .arg(kAF)})
            .toString();
    // The text went from the script through the dialog into the item, so its accented letter also
    // checks the encoding on the way.
    EXPECT_EQ(sql({QStringLiteral("SELECT DSJUSTITMAFRPV FROM ITEMAUTF WHERE NRAUTOFORN = '%1' "
                                  "AND CDPRODUTO = '%2'")
                       .arg(kAF, rejected)})
                  .toString(),
              QStringLiteral("Prazo inviável"));

    // The document (the sheet the save dialog offers) names the AF and its approved items.
    QStringList approved;
    // OFFSET 0 and 1 on the same ordering yield the two approved products one by one, as sql
    // returns a single value.
    for (int i = 0; i < 2; ++i)
        approved << sql({QStringLiteral("SELECT P.CDARVPROD FROM HISTITEMAF H JOIN PRODUTO P ON "
                                        "P.CDPRODUTO = H.CDPRODUTO WHERE H.NRAUTOFORN = '%1' AND "
                                        "H.IDDECISAO = 'A' ORDER BY P.CDARVPROD LIMIT 1 OFFSET %2")
                             .arg(kAF)
                             .arg(i)})
                        .toString();
    // A missing row comes back as an empty text, and any text contains the empty one, so
    // namesTheRun would accept it without a word.
    ASSERT_FALSE(approved.contains(QString()));
    const auto namesTheRun = [&](const QString& text) {
        bool all = text.contains(kAF);
        for (const QString& a : approved) all = all && text.contains(a);
        return all;
    };
    QStringList pdfs;
    for (QDirIterator i(area_.path(), {QStringLiteral("*.pdf"), QStringLiteral("*.PDF")},
                        QDir::Files, QDirIterator::Subdirectories);
         i.hasNext();)
        pdfs << i.next();
    // None would mean that nothing was sent, two that a second document was stored; front() below
    // also needs one to exist.
    ASSERT_EQ(pdfs.size(), 1) << pdfs.join(u' ').toStdString() << r.err.toStdString();
    // The "-" sends the text to standard output. When pdftotext cannot run, the result is empty
    // and namesTheRun fails too.
    const auto pdfToText = [](const QString& file) {
        QProcess t;
        t.start(QStringLiteral("pdftotext"),
                {QStringLiteral("-layout"), file, QStringLiteral("-")});
        EXPECT_TRUE(t.waitForFinished(60000));
        return QString::fromUtf8(t.readAllStandardOutput());
    };
    const QString pdfText = pdfToText(pdfs.front());
    EXPECT_TRUE(namesTheRun(pdfText)) << pdfText.toStdString();

    // The sink: the managers' diagnostic and the supplier's message with that document.
    const QJsonArray mails = sink_.messages({QStringLiteral("relay-pw")});
    // Both start false because the loop checks nothing for a message that is absent; the two
    // expectations after it catch that.
    bool diagnostic = false, supplier = false;
    for (const QJsonValue& v : mails) {
        const QJsonObject m = v.toObject();
        const QStringList to = m.value(QStringLiteral("to_addr")).toVariant().toStringList();
        EXPECT_EQ(m.value(QStringLiteral("forbidden_found")).toArray(), QJsonArray());
        if (to.contains(QStringLiteral("vendas1007@demo.invalid"))) {
            supplier = true;
            const QJsonArray atts = m.value(QStringLiteral("attachments")).toArray();
            ASSERT_EQ(atts.size(), 1);
            // The supplier takes its documents zipped: the PDF inside the zip, taken out with
            // Python's email and zipfile packages.
            const QString out = dir_.filePath(QStringLiteral("anexo.pdf"));
            QProcess py;
            // The program goes through the whole mailbox, skips attachments that are not zips and
            // writes the first PDF of a zip to out. A zip without a PDF raises an error and gives
            // a non-zero exit; no zip at all exits with 0 but leaves no file, and the text check
            // below then fails.
            py.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral(
                          "import email, email.policy, io, mailbox, sys, zipfile\n"
                          "for raw in mailbox.Maildir(sys.argv[1], create=False):\n"
                          "    m = email.message_from_bytes(raw.as_bytes(), "
                          "policy=email.policy.default)\n"
                          "    for a in m.iter_attachments():\n"
                          "        if a.get_content_type() != 'application/zip': continue\n"
                          "        z = zipfile.ZipFile(io.BytesIO(a.get_content()))\n"
                          "        pdfs = [n for n in z.namelist() if n.lower().endswith('.pdf')]\n"
                          "        open(sys.argv[2], 'wb').write(z.read(pdfs[0]))\n"),
                      sink_.maildir(), out});
            ASSERT_TRUE(py.waitForFinished(60000));
            ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
            const QString attText = pdfToText(out);
            EXPECT_TRUE(namesTheRun(attText)) << attText.toStdString();
        } else if (to.contains(QStringLiteral("ger01@demo.invalid")) ||
                   to.contains(QStringLiteral("ger02@demo.invalid"))) {
            // Either manager's address leads here. One such message is enough, but each one found
            // must name the AF and give the reason for the rejection.
            diagnostic = true;
            const QString body = m.value(QStringLiteral("body")).toString();
            EXPECT_TRUE(body.contains(kAF)) << body.toStdString();
            EXPECT_TRUE(body.contains(QStringLiteral("Prazo inviável"))) << body.toStdString();
        }
    }
    EXPECT_TRUE(diagnostic);
    EXPECT_TRUE(supplier);

    // The list loaded again: the AF, listed for its changes, has none left.
    EXPECT_TRUE(r.out.contains(QStringLiteral("grid\tCMP07600\tdbgPadrao\tcdsAprova\t0")))
        << r.out.toStdString();
    // A plain search is exact here: a count of 10 is printed as a tab and then 10, which does not
    // contain a tab followed by 0.
    EXPECT_TRUE(r.out.contains(QStringLiteral("grid\tCMP07600\tdbgItemAF\tcdsItAprovaGeral\t0")))
        << r.out.toStdString();
    const QImage img(kShot);
    ASSERT_FALSE(img.isNull()) << "no screenshot at " << kShot.toStdString();
    QSet<QRgb> colours;
    // Samples every seventh pixel both ways; a picture with at most 8 different colours counts as
    // blank.
    for (int py = 0; py < img.height(); py += 7)
        for (int px = 0; px < img.width(); px += 7) colours.insert(img.pixel(px, py));
    EXPECT_GT(colours.size(), 8) << "screenshot looks blank";
}

}  // namespace
