/*
 * Checks a table of message texts looked up by key, and the prompts that show them. Lines of the
 * form key, bar, text become entries whose keys ignore case, and adding a key again replaces its
 * text. The prompt test runs under a ScriptedFramework: each answer is queued before the call that
 * asks for it, and verifyAllConsumed at the end confirms that none was left over. formatMsg is
 * tested apart, as it needs no table.
 */
#include "platform/framework/Messages.h"
#include "tests/support/ScriptedFramework.h"

#include <gtest/gtest.h>

using af::TMessages;
using af::test::ScriptedFramework;

TEST(TMessages, LinesGiveKeysAndTextsWithLineBreaks) {
    // Five lines give three entries: "sem barra" has no bar and "|sem chave" has an empty key, so
    // neither counts. The doubled backslashes put the four characters \r\n into the line, and Msg
    // hands them back as one line feed.
    TMessages m({QStringLiteral("Sim|Sim"),
                 QStringLiteral("Erro_Envio|Erro ao enviar e-mail para %s.\\r\\nMotivo:"),
                 QStringLiteral("Bar|a|b"), QStringLiteral("sem barra"),
                 QStringLiteral("|sem chave")});
    EXPECT_EQ(m.Count(), 3);
    EXPECT_EQ(m.Msg(QStringLiteral("Sim")), QStringLiteral("Sim"));
    EXPECT_EQ(m.Msg(QStringLiteral("erro_envio")),
              QStringLiteral("Erro ao enviar e-mail para %s.\nMotivo:"));
    EXPECT_EQ(m.Msg(QStringLiteral("Bar")), QStringLiteral("a|b"));  // only the first bar splits
    // A missing key answers an empty text instead of failing.
    EXPECT_EQ(m.Msg(QStringLiteral("Falta")), QString());
    // Lines() writes the line breaks back in their four-character form.
    EXPECT_EQ(TMessages(m.Lines()).Msg(QStringLiteral("Erro_Envio")),
              m.Msg(QStringLiteral("Erro_Envio")));
}

TEST(TMessages, AddReplacesAndDeleteRemoves) {
    TMessages m;
    m.Add(QStringLiteral("msgCopy"), QStringLiteral("Copiar a justificativa \"x\" para"));
    // The key differs only in case, so this replaces the first text and the count stays at 1. A
    // real CR LF pair is also stored as a single line feed.
    m.Add(QStringLiteral("MSGCOPY"), QStringLiteral("linha 1\r\nlinha 2"));
    EXPECT_EQ(m.Count(), 1);
    EXPECT_EQ(m.Msg(QStringLiteral("msgCopy")), QStringLiteral("linha 1\nlinha 2"));
    m.Delete(QStringLiteral("msgcopy"));
    EXPECT_FALSE(m.Contains(QStringLiteral("msgCopy")));
    m.Delete(QStringLiteral("msgCopy"));  // deleting a missing key is harmless
    EXPECT_EQ(m.Count(), 0);
}

TEST(TMessages, ShowMsgReturnsTheButtonChosen) {
    ScriptedFramework fw;
    TMessages m({QStringLiteral("Conf_EnvioAF|Confirma o envio da AF?"),
                 QStringLiteral("msgCopyAll|&Todas"), QStringLiteral("msgCopyInf|&Não informadas"),
                 QStringLiteral("Canc_Copy|&Cancelar")});
    fw.expectAsk(QStringLiteral("Confirma o envio da AF?"), af::mrYes);
    EXPECT_EQ(
        m.ShowMsg(QStringLiteral("Conf_EnvioAF"), af::MsgKind::Confirmation, af::mbYes | af::mbNo),
        af::mrYes);

    // A text that is not a key is shown as it is.
    fw.expectMessage(af::MsgKind::Warning, QStringLiteral("Texto livre"));
    EXPECT_EQ(m.ShowMsg(QStringLiteral("Texto livre"), af::MsgKind::Warning), af::mrOk);

    // Captions given as keys become their texts; the second button answers 11.
    fw.expect(
        af::test::PromptKind::Captioned,
        [](const af::test::Prompt& p) {
            return p.buttons == QStringList{"&Todas", "&Não informadas", "&Cancelar"};
        },
        QStringLiteral("three captioned buttons"),
        [] {
            // The lambda is called on the spot, so expect receives a finished Answer and not a
            // function.
            af::test::Answer a;
            a.result = 11;
            return a;
        }());
    EXPECT_EQ(m.ShowMsgAlert(QStringLiteral("Conf_EnvioAF"), af::MsgKind::Confirmation,
                             {QStringLiteral("msgCopyAll"), QStringLiteral("msgCopyInf"),
                              QStringLiteral("Canc_Copy")}),
              11);
    fw.verifyAllConsumed();
}

TEST(TMessages, FormatFillsPlaceholdersInOrder) {
    struct Case {
        const char* text;
        QStringList args;
        const char* out;
    };
    // A placeholder left without an argument becomes empty: "falta %s e %s" with only "a" gives
    // "falta a e ". A surplus argument is ignored, and %% becomes one percent sign without using
    // up an argument.
    const Case cases[] = {
        {"código '%s' no diretório '%s'.", {"CMP076", "/r"}, "código 'CMP076' no diretório '/r'."},
        {"%d%% pronto", {"50"}, "50% pronto"},
        {"falta %s e %s", {"a"}, "falta a e "},
        {"sem marcas", {"x"}, "sem marcas"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(af::formatMsg(QString::fromUtf8(c.text), c.args), QString::fromUtf8(c.out))
            << c.text;
}
