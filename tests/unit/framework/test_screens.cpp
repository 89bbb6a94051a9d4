/*
 * Drives the standard screens through their buttons, menu items and keys, and checks the outcome:
 * reports run, modal results, dataset states. Small subclasses supply what a screen takes from its
 * descendants, such as a report code or a close handler. ScriptedFramework plays the user and the
 * report runner: it answers the prompts queued beforehand and records each run in reportRuns. It
 * is created before the screens in each test, so it also outlives them.
 */
#include "platform/dataset/ClientDataSet.h"
#include "platform/framework/Action.h"
#include "platform/framework/Screens.h"
#include "tests/support/ScriptedFramework.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using af::test::ScriptedFramework;

namespace {

class Filter : public af::TfrmFiltroPadrao {
  public:
    Filter() { lblCodTela->setText(QStringLiteral("CMP07601")); }
};

// The code in lblCodRel forms the file names: CMP076.QR2 for the definition, CMP076.pdf and
// CMP076.csv for the output. BeforeGetQueryParams adds its value to the map before the run, and
// the print test finds it among the recorded parameters.
class Report : public af::TfrmDadosGerRel {
  public:
    Report() { lblCodRel->setText(QStringLiteral("CMP076")); }
    void BeforeGetQueryParams(QVariantMap& params) override {
        params[QStringLiteral("L_CDFILDEST")] = QStringLiteral("_0001_");
    }
};

// caHide makes a close hide the window and leave the object alive, which the tests need because
// they hold it on the stack and show it a second time.
class Dialog : public af::TfrmRotiGeral {
  public:
    int closes = 0;
    void FormClose(CloseAction& action) override {
        ++closes;
        action = caHide;
    }
};

}  // namespace

// The saved options live on the application server: their round trip (another log-in, another
// operator, another screen) is tested against a real server in the filter and server suites.

TEST(TfrmDadosGerRel, MissingDefinitionIsRefusedWithCodeAndDirectory) {
    ScriptedFramework fw;
    QTemporaryDir dir;
    // The directory exists but is empty, so only the definition is missing, and the error must
    // name this very path.
    fw.setSetting(QStringLiteral("reports/dir"), dir.path());
    Report r;
    fw.expectError(
        QStringLiteral("O arquivo contendo a definição do relatório de código 'CMP076' não foi "
                       "encontrado no diretório '%1'.")
            .arg(dir.path()));
    r.sbtPreview->click();
    // The refusal comes before the runner is reached, so no run is recorded.
    EXPECT_TRUE(fw.reportRuns().empty());
    fw.verifyAllConsumed();
}

TEST(TfrmDadosGerRel, CommandsRunTheReportWithItsParameters) {
    ScriptedFramework fw;
    QTemporaryDir dir;
    fw.setSetting(QStringLiteral("reports/dir"), dir.path());
    // Without a definition of this name the commands would be refused, as in the test above.
    QFile def(dir.filePath(QStringLiteral("CMP076.QR2")));
    ASSERT_TRUE(def.open(QIODevice::WriteOnly));
    def.write("{}");
    def.close();
    Report r;
    r.sbtPrint->click();
    // One click asks for the title, the format and the directory in turn and returns only when all
    // are answered, so the three answers are queued first.
    fw.expectInput(QStringLiteral("Informe o título do relatório:"), QStringLiteral("Meu título"));
    fw.expectCaptioned(QStringLiteral("Salvar o relatório no formato:"), af::mrButton1);
    fw.expectDirectory(dir.path());
    r.sbtSalvarComo->click();
    ASSERT_EQ(fw.reportRuns().size(), 2u);
    EXPECT_EQ(fw.reportRuns()[0].request.mode, af::ReportRunner::Mode::Print);
    EXPECT_EQ(fw.reportRuns()[0].params.value(QStringLiteral("L_CDFILDEST")).toString(),
              QStringLiteral("_0001_"));
    EXPECT_EQ(fw.reportRuns()[1].request.mode, af::ReportRunner::Mode::Pdf);
    EXPECT_EQ(fw.reportRuns()[1].request.title, QStringLiteral("Meu título"));
    // The output path is the chosen directory plus the report code plus the extension of the
    // format: the first button gives pdf, the second csv.
    EXPECT_EQ(fw.reportRuns()[1].request.outputFile, dir.filePath(QStringLiteral("CMP076.pdf")));

    // The rows as CSV; a closed format question saves nothing.
    fw.expectInput(QStringLiteral("Informe o título do relatório:"), QStringLiteral("Outro"));
    fw.expectCaptioned(QStringLiteral("Salvar o relatório no formato:"), af::mrButton2);
    fw.expectDirectory(dir.path());
    r.sbtSalvarComo->click();
    ASSERT_EQ(fw.reportRuns().size(), 3u);
    EXPECT_EQ(fw.reportRuns()[2].request.mode, af::ReportRunner::Mode::Csv);
    EXPECT_EQ(fw.reportRuns()[2].request.outputFile, dir.filePath(QStringLiteral("CMP076.csv")));
    // No directory answer is queued here, because cancelling the format question ends the command
    // before it asks for one.
    fw.expectInput(QStringLiteral("Informe o título do relatório:"), QStringLiteral("Outro"));
    fw.expectCaptioned(QStringLiteral("Salvar o relatório no formato:"), af::mrCancel);
    r.sbtSalvarComo->click();
    EXPECT_EQ(fw.reportRuns().size(), 3u);

    // From here the runner reports failure, and its text must reach the user as an error.
    fw.setReportResult(false, QStringLiteral("Falha no relatório."));
    fw.expectError(QStringLiteral("Falha no relatório."));
    r.sbtPreview->click();
    fw.verifyAllConsumed();
}

TEST(TfrmRotiGeral, ConfirmAndEscapeCloseWithTheirResults) {
    ScriptedFramework fw;
    Dialog d;
    d.show();
    d.sbtConfirma->click();
    EXPECT_EQ(d.ModalResult(), af::mrOk);
    EXPECT_EQ(d.closes, 1);
    EXPECT_FALSE(d.isVisible());
    // The mrOk of the first close is cleared, so the second result can come only from Escape.
    d.setModalResult(af::mrNone);
    d.show();
    // The key goes to a child button and not to the form, so Escape has to work wherever the focus
    // is.
    QTest::keyClick(d.sbtConfirma, Qt::Key_Escape);
    EXPECT_EQ(d.ModalResult(), af::mrCancel);
    EXPECT_EQ(d.closes, 2);
}

TEST(TfrmPadraoGrid, ButtonsFollowTheirMenuItemsAndCancelAsks) {
    ScriptedFramework fw;
    af::TfrmPadraoGrid g;
    g.mnuExcluir->setEnabled(false);
    EXPECT_FALSE(g.sbtExcluir->isEnabled());
    g.mnuExcluir->setEnabled(true);
    EXPECT_TRUE(g.sbtExcluir->isEnabled());

    af::ClientDataSet ds;
    ds.addField(QStringLiteral("NOME"), af::FieldType::Text, 10);
    ds.CreateDataSet();
    ds.AppendRecord({QStringLiteral("a")});
    g.dtsPadrao.setDataSet(&ds);
    // The button starts an edit on the appended record. Answering no to the cancel question leaves
    // the dataset in dsEdit, and only yes brings it back to dsBrowse; the button and the menu item
    // ask the same question.
    g.sbtAlterar->click();
    EXPECT_EQ(ds.State(), af::dsEdit);
    fw.expectAsk(QStringLiteral("Deseja cancelar as alterações?"), af::mrNo);
    g.sbtCancelar->click();
    EXPECT_EQ(ds.State(), af::dsEdit);
    fw.expectAsk(QStringLiteral("Deseja cancelar as alterações?"), af::mrYes);
    g.mnuCancelar->trigger();
    EXPECT_EQ(ds.State(), af::dsBrowse);
    fw.verifyAllConsumed();
}

TEST(ScriptedFramework, ModalFormsAreScriptedByClassName) {
    ScriptedFramework fw;
    Dialog d;
    d.setObjectName(QStringLiteral("frmTeste"));
    // Dialog declares no Q_OBJECT, so its meta-object is that of its base and it is scripted under
    // af::TfrmRotiGeral, not under its own name.
    fw.onModal(QStringLiteral("af::TfrmRotiGeral"), [](QWidget& w) {
        static_cast<af::TfrmRotiGeral&>(w).sbtConfirmaClick();
        return af::mrNone;  // the form's own result
    });
    // The handler answered mrNone, so the result is the one that the confirm click left in the
    // form.
    EXPECT_EQ(fw.showModal(d), af::mrOk);
    EXPECT_EQ(d.closes, 1);
}
