// The approval screen opened by af-host in a real X window under Xvfb, logged in as a demo
// buyer on a real af-server --demo. The filter dialog is answered by a script ("Todas" for
// the destination branch, then confirm); pages "AF" and "Produtos" are captured in the build
// tree with the rows their grids hold.
#include "tests/support/AfServerProcess.h"
#include "tests/support/HostWindowSuite.h"
#include "tests/support/XvfbProcess.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kShots = QStringLiteral(AF_BUILD_DIR) + QStringLiteral("/e2e");

// "grid" lines of --report-windows: rows by "<grid>/<dataset>".
QMap<QString, int> gridRows(const QString& out) {
    QMap<QString, int> rows;
    // A matching line has the word grid, the window, the grid, the dataset and the row count,
    // separated by tabs: dbgPadrao, cdsAprova and 3 give rows["dbgPadrao/cdsAprova"] = 3. Lines of
    // other windows do not match, and a repeated key keeps its last count.
    static const QRegularExpression re(
        QStringLiteral("^grid\\tCMP07600\\t(\\w+)\\t(\\w+)\\t(\\d+)$"),
        QRegularExpression::MultilineOption);
    for (auto it = re.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        rows[m.captured(1) + u'/' + m.captured(2)] = m.captured(3).toInt();
    }
    return rows;
}

// The tests start their own af-host processes on the suite's display and server. SetUp prepares
// the settings, password and confirm script as files, since the host takes them by path.
class ApprovalE2E : public af::test::HostWindowSuite<ApprovalE2E> {
  protected:
    void SetUp() override {
        HostWindowSuite::SetUp();
        // A skip or a fatal failure in the base SetUp only leaves that function, so it has to be
        // tested here before server_ is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // The operator is looked up in the demo data by the APAF right, not by name; an empty one
        // stops the test here with the demo's own lines as the message.
        buyer_ = af::test::demoOperatorWithRights(*server_, QStringLiteral("APAF"));
        ASSERT_FALSE(buyer_.operador.isEmpty()) << server_->demoLines().join(u'\n').toStdString();
        settings_ = hostSettings();
        password_ = passwordFile(buyer_.operador);
        // The branch must be chosen before the confirm click: the dialog refuses its defaults, as
        // ScriptAndPageMistakesAreRefused checks.
        confirm_ = writeFile(QStringLiteral("confirma.txt"),
                             "# the filter: every destination branch, then confirm\n"
                             "CMP07601 click rbtTFiliDest\n"
                             "CMP07601 click sbtConfirma\n");
    }

    // The approval screen opened by the buyer, unattended, with `extra` options.
    af::test::HostRun openApproval(const QStringList& extra) {
        // The fixed options make the run end by itself and print the window report that gridRows
        // parses; the extra ones come last.
        return af::test::runAfHost(
            *xvfb_,
            QStringList{QStringLiteral("--settings"), settings_, QStringLiteral("--operator"),
                        buyer_.operador, QStringLiteral("--filial"), buyer_.filial,
                        QStringLiteral("--password-file"), password_, QStringLiteral("--open"),
                        QStringLiteral("CMP07600"), QStringLiteral("--report-windows"),
                        QStringLiteral("--exit-after-open")} +
                extra);
    }

    af::test::DemoOperator buyer_;
    QString settings_, password_, confirm_;
};

TEST_F(ApprovalE2E, ConfirmedFilterShowsTheAFListAndTheItemsOfTheCurrentAF) {
    QDir().mkpath(kShots);
    struct Case {
        QString page;
        QString shot;
    };
    const Case cases[] = {
        {QStringLiteral("AF"), kShots + QStringLiteral("/approval-af.png")},
        {QStringLiteral("Produtos"), kShots + QStringLiteral("/approval-produtos.png")},
    };
    // Each run is given one page and one screenshot path, so each page needs a new run from log-in
    // to exit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.toStdString());
        // A picture left by an earlier run would otherwise satisfy the check below.
        QFile::remove(c.shot);
        const af::test::HostRun r =
            openApproval({QStringLiteral("--script"), confirm_, QStringLiteral("--page"), c.page,
                          QStringLiteral("--screenshot"), c.shot});
        ASSERT_TRUE(r.finished) << r.err.toStdString();
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The dialog was answered, not cancelled, and refused nothing.
        EXPECT_FALSE(r.err.contains(QStringLiteral("não aberta"))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("Filial Destino deve ser informada.")))
            << r.err.toStdString();

        const QMap<QString, int> rows = gridRows(r.out);
        // value() gives 0 for a missing key, so this fails both for an empty grid and for one the
        // report does not list.
        EXPECT_GT(rows.value(QStringLiteral("dbgPadrao/cdsAprova")), 0) << r.out.toStdString();
        EXPECT_GT(rows.value(QStringLiteral("dbgItemAF/cdsItAprovaGeral")), 0)
            << r.out.toStdString();

        // The screen's frame lies inside the MDI area: nothing scrolled off on either side.
        static const QRegularExpression frame(
            QStringLiteral(
                "^frame\\tCMP07600\\t(-?\\d+)\\t(-?\\d+)\\t(\\d+)\\t(\\d+)\\t(\\d+)\\t(\\d+)$"),
            QRegularExpression::MultilineOption);
        // The six numbers are x, y, width and height of the frame, then width and height of the
        // area. The pattern allows a minus sign for x and y, so a frame beyond the left or top
        // edge is still read and fails below. With x = 10 and w = 900 the area must be at least
        // 910 wide.
        const auto f = frame.match(r.out);
        ASSERT_TRUE(f.hasMatch()) << r.out.toStdString();
        const int x = f.captured(1).toInt(), y = f.captured(2).toInt(), w = f.captured(3).toInt(),
                  h = f.captured(4).toInt(), areaW = f.captured(5).toInt(),
                  areaH = f.captured(6).toInt();
        EXPECT_GE(x, 0);
        EXPECT_GE(y, 0);
        EXPECT_LE(x + w, areaW) << r.out.toStdString();
        EXPECT_LE(y + h, areaH) << r.out.toStdString();

        const QImage img(c.shot);
        ASSERT_FALSE(img.isNull()) << "no screenshot at " << c.shot.toStdString();
        // Every seventh pixel of every seventh row is enough: a 700 by 490 picture gives 100 * 70
        // = 7000 samples.
        QSet<QRgb> colours;
        for (int py = 0; py < img.height(); py += 7)
            for (int px = 0; px < img.width(); px += 7) colours.insert(img.pixel(px, py));
        EXPECT_GT(colours.size(), 8) << "screenshot looks blank";
    }
}

// Without the script the dialog is cancelled as in every unattended run: no list.
TEST_F(ApprovalE2E, WithoutTheScriptTheFilterIsCancelledAndTheListStaysEmpty) {
    const af::test::HostRun r = openApproval({});
    ASSERT_TRUE(r.finished) << r.err.toStdString();
    // A cancelled filter is a normal end of the run, so the exit code stays 0.
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("não aberta: execução sem operador.")))
        << r.err.toStdString();
    const QMap<QString, int> rows = gridRows(r.out);
    // The key must be present first, or the 0 that value() gives for a missing grid would pass for
    // an empty list.
    ASSERT_TRUE(rows.contains(QStringLiteral("dbgPadrao/cdsAprova"))) << r.out.toStdString();
    EXPECT_EQ(rows.value(QStringLiteral("dbgPadrao/cdsAprova")), 0);
}

TEST_F(ApprovalE2E, ScriptAndPageMistakesAreRefused) {
    const QString defaults =
        writeFile(QStringLiteral("padrao.txt"), "CMP07601 click sbtConfirma\n");
    const QString missing =
        writeFile(QStringLiteral("nenhum.txt"), "CMP07601 click sbtNaoExiste\n");
    // The empty line and the comment count as lines, so the bad one is number 3; its verb is the
    // mistake, not its control.
    const QString malformed =
        writeFile(QStringLiteral("ruim.txt"), "\n# ok\nCMP07601 marcar rbtTFiliDest\n");
    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        QString errContains;
    };
    // The exit codes separate the cases: 2 when the script cannot be read or parsed, 6 when the
    // named control or page does not exist, 0 when the dialog itself refuses.
    const Case cases[] = {
        // The dialog's own refusal of its defaults reaches the output; it stays unconfirmed.
        {"defaults confirmed",
         {QStringLiteral("--script"), defaults},
         0,
         QStringLiteral("Filial Destino deve ser informada.")},
        {"no such control",
         {QStringLiteral("--script"), missing},
         6,
         QStringLiteral("a janela CMP07601 não tem o controle sbtNaoExiste")},
        {"malformed line",
         {QStringLiteral("--script"), malformed},
         2,
         QStringLiteral("linha 3 do roteiro inválida")},
        {"unreadable script",
         {QStringLiteral("--script"), dir_.filePath(QStringLiteral("nao.txt"))},
         2,
         QStringLiteral("Não foi possível ler o roteiro")},
        {"unknown page",
         {QStringLiteral("--script"), confirm_, QStringLiteral("--page"), QStringLiteral("Outra")},
         6,
         QStringLiteral("nenhuma tela aberta tem a página \"Outra\"")},
    };
    for (const Case& c : cases) {
        const af::test::HostRun r = openApproval(c.args);
        ASSERT_TRUE(r.finished) << c.name;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.errContains))
            << c.name << ": missing \"" << c.errContains.toStdString() << "\" in\n"
            << r.err.toStdString();
    }
    // Only for test runs: never without --exit-after-open.
    const af::test::HostRun r = af::test::runAfHost(*xvfb_, {QStringLiteral("--script"), confirm_});
    ASSERT_TRUE(r.finished);
    // The direct call above leaves out the --exit-after-open that openApproval adds; the refusal
    // shares code 2 with a bad script.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("exigem --exit-after-open"))) << r.err.toStdString();
}

}  // namespace
