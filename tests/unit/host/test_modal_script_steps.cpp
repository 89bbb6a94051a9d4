// af-host --script: the steps the approval run needs (named keys on a grid cell, typing into
// a text box, answers to questions), read from the script's lines and carried out.
#include "host/ModalScript.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using afhost::ModalScript;

// Checks how a script line is split: screen, control, action, then the rest as text. For an answer
// the second part is the button's caption and the text is how the question starts.
TEST(ModalScriptSteps, LinesBecomeStepsOrAreRefusedWithTheirNumber) {
    struct Case {
        const char* line;
        bool ok;
        const char* screen = "";
        const char* control = "";
        const char* text = "";
        bool type = false, key = false, answer = false;
    };
    // "Prazo  inviável" has two blanks in the line and one in the expected text, so runs of blanks
    // are joined. Refused lines give only the line and false, as no step is compared for them.
    const Case cases[] = {
        {"CMP07600 key dbgItemAF.IDMARCADO2 Home Space Down Space", true, "CMP07600",
         "dbgItemAF.IDMARCADO2", "Home Space Down Space", false, true, false},
        {"CMP03109 type memObserv Prazo  inviável", true, "CMP03109", "memObserv", "Prazo inviável",
         true, false, false},
        {"MSG answer Sim Confirma aprovação/reprovação", true, "MSG", "Sim",
         "Confirma aprovação/reprovação", false, false, true},
        {"CMP07600 type dbgItemAF.DTNOVAENTRAF 25/12/2026", true, "CMP07600",
         "dbgItemAF.DTNOVAENTRAF", "25/12/2026", true, false, false},
        // A key the step does not know, a key step without a grid field, an answer without
        // the question's text.
        {"CMP07600 key dbgItemAF.IDMARCADO2 Space Enter", false},
        {"CMP07600 key dbgItemAF Space", false},
        {"MSG answer Sim", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ModalScript script;
        QString error;
        const bool ok =
            script.parse(QStringLiteral("# roteiro\n\n") + QString::fromUtf8(c.line), &error);
        ASSERT_EQ(ok, c.ok) << error.toStdString();
        if (!c.ok) {
            EXPECT_TRUE(error.startsWith(QStringLiteral("linha 3 do roteiro inválida")))
                << error.toStdString();
            continue;
        }
        ASSERT_EQ(script.steps().size(), 1);
        const ModalScript::Step& s = script.steps().front();
        EXPECT_EQ(s.screen, QString::fromUtf8(c.screen));
        EXPECT_EQ(s.control, QString::fromUtf8(c.control));
        EXPECT_EQ(s.text, QString::fromUtf8(c.text));
        EXPECT_EQ(s.type, c.type);
        EXPECT_EQ(s.key, c.key);
        EXPECT_EQ(s.answer, c.answer);
    }
}

TEST(ModalScriptSteps, AQuestionIsAnsweredByTheStartOfItsTextWithAnOfferedButton) {
    ModalScript script;
    QString error;
    ASSERT_TRUE(script.parse(QStringLiteral("MSG answer Sim Confirma aprovação\n"
                                            "MSG answer Não Deseja enviar e-mail\n"),
                             &error))
        << error.toStdString();
    const QStringList yesNo{QStringLiteral("Sim"), QStringLiteral("Não")};
    // The answer is the position of the scripted caption among the offered buttons, so "Sim" gives
    // 0 here and "Não" gives 1 for the next question. The scripted text only has to match the
    // beginning of the question.
    EXPECT_EQ(
        script.answerFor(
            QStringLiteral("Confirma aprovação/reprovação das alterações sobre as AF's."), yesNo),
        0);
    EXPECT_EQ(script.answerFor(QStringLiteral("Deseja enviar e-mail para o gestor AF."), yesNo), 1);
    // Another question, or one whose buttons lack the scripted caption, is not answered.
    EXPECT_EQ(
        script.answerFor(QStringLiteral("Deseja atualizar as solicitações de compras?"), yesNo),
        -1);
    // The question does start with the scripted text, but "Sim" is not offered. The result is -1
    // and no other button is taken in its place.
    EXPECT_EQ(
        script.answerFor(QStringLiteral("Confirma aprovação das AF's."), {QStringLiteral("OK")}),
        -1);
}

TEST(ModalScriptSteps, TextIsTypedIntoTheNamedBoxAndAMissingBoxStopsTheScript) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* code = new QLabel(QStringLiteral("CMP03109"), &form);
    // The label's text is the only place in this form where the code CMP03109 appears, so this is
    // what ties the form to the script's first word.
    code->setObjectName(QStringLiteral("lblCodTela"));
    auto* memo = new QPlainTextEdit(&form);
    memo->setObjectName(QStringLiteral("memObserv"));
    layout->addWidget(code);
    layout->addWidget(memo);
    // The form has to be shown first, since the script looks for a visible text box, as its error
    // message says.
    form.show();

    ModalScript script;
    QString error;
    ASSERT_TRUE(script.parse(QStringLiteral("CMP03109 type memObserv Prazo inviável\n"), &error));
    ASSERT_TRUE(script.runOn(form, &error)) << error.toStdString();
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Prazo inviável"));

    // The screen is right but the box does not exist. runOn must fail with a message naming both,
    // so whoever wrote the script can find the step.
    ASSERT_TRUE(script.parse(QStringLiteral("CMP03109 type memOutro texto\n"), &error));
    EXPECT_FALSE(script.runOn(form, &error));
    EXPECT_EQ(error, QStringLiteral(
                         "roteiro: a janela CMP03109 não tem a caixa de texto memOutro visível"));
}

}  // namespace
