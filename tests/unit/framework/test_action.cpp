/*
 * Checks how a handler ends when it returns, aborts or throws, and that the state it changed is
 * put back each time. Handlers run inside af::runAction, which turns an exception into a false
 * result, while guards created in the handler undo their change as the stack unwinds. A
 * ScriptedFramework stands in for the user: a test queues the prompts it expects, runs the code,
 * then asks whether they were consumed. Constructing one makes it the current af::Framework
 * instance, so it has to exist before the code under test runs. Further tests cover the scripted
 * framework itself and the login data, masks and event hook.
 */
#include "platform/framework/Action.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"
#include "platform/framework/HostUnits.h"
#include "tests/support/ScriptedFramework.h"

#include <QCoreApplication>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>

using af::test::ScriptedFramework;

namespace {
// The ways a handler can be left. The guard tests loop over these values, so a new way out needs a
// value here, a case in leaveBy and one in name.
enum class Path { Normal, Abort, ServerError, Other };

// Leaves the calling handler in the given way. The Abort case has no break because af::Abort()
// throws; if it returned, control would fall into the EServerError throw below.
void leaveBy(Path path) {
    switch (path) {
        case Path::Normal:
            return;
        case Path::Abort:
            af::Abort();
        case Path::ServerError:
            throw af::EServerError(QStringLiteral("falhou"));
        case Path::Other:
            throw std::runtime_error("boom");
    }
}

const char* name(Path p) {
    switch (p) {
        case Path::Normal:
            return "normal";
        case Path::Abort:
            return "EAbort";
        case Path::ServerError:
            return "EServerError";
        case Path::Other:
            return "other exception";
    }
    // Reached only for a value outside the enumerators, since each case above returns.
    return "";
}
}  // namespace

TEST(RunAction, EndsAbortedActionsSilentlyAndReportsOtherExceptions) {
    ScriptedFramework fw;
    EXPECT_TRUE(af::runAction([] {}));
    // No message is queued for this abort or for the server error below, so both have to end
    // without a prompt.
    EXPECT_FALSE(af::runAction([] { af::Abort(); }));
    EXPECT_FALSE(af::runAction([] { throw af::EServerError(QStringLiteral("x")); }));
    // Queued before the call because the message is shown while runAction is still handling the
    // exception.
    fw.expectError(QStringLiteral("Erro inesperado: boom"));
    EXPECT_FALSE(af::runAction([] { throw std::runtime_error("boom"); }));
    EXPECT_TRUE(fw.verifyAllConsumed());
    // The count of running actions has to return to zero after the three throwing handlers too,
    // not just after the normal one.
    EXPECT_EQ(af::runningActions(), 0);
}

TEST(RunAction, NothingAfterARefusalRuns) {
    ScriptedFramework fw;
    bool after = false;
    fw.expectError(QStringLiteral("Recusado"));
    af::runAction([&] {
        // With true as second argument MensErro throws EAbort once the text is shown, so the
        // assignment below is skipped.
        Consiste::MensErro(QStringLiteral("Recusado"), true);
        after = true;
    });
    EXPECT_FALSE(after);
    fw.verifyAllConsumed();
}

TEST(RunAction, TheEventLoopGoesOnAfterAnAbortedHandler) {
    ScriptedFramework fw;
    QToolButton button;
    int clicks = 0;
    // connectAction has to stop the abort inside the slot, because Qt does not support exceptions
    // that travel through its event loop.
    af::connectAction(&button, &QToolButton::clicked, &button, [&] {
        ++clicks;
        af::Abort();
    });
    bool later = false;
    // Two aborted clicks followed by a plain timer: the second click shows that the connection
    // survives the first abort, and the last timer that the loop still delivers events.
    QTimer::singleShot(0, &button, [&] { button.click(); });
    QTimer::singleShot(0, &button, [&] { button.click(); });
    QTimer::singleShot(0, &button, [&] { later = true; });
    // Limited to ten passes, so a lost timer ends in a failed expectation rather than an endless
    // wait.
    for (int i = 0; i < 10 && !later; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(later);
}

TEST(RunAction, ConnectActionPassesTheSignalArgumentsWhenTheHandlerTakesThem) {
    ScriptedFramework fw;
    QToolButton button;
    // A button that is not checkable ignores setChecked and would emit no toggled signal.
    button.setCheckable(true);
    bool seen = false;
    af::connectAction(&button, &QToolButton::toggled, &button, [&](bool on) { seen = on; });
    button.setChecked(true);
    EXPECT_TRUE(seen);
}

TEST(Guards, RestoreOnEveryPath) {
    ScriptedFramework fw;
    for (Path path : {Path::Normal, Path::Abort, Path::ServerError, Path::Other}) {
        SCOPED_TRACE(name(path));
        bool flag = false;
        bool seenInside = false;
        // Of the four paths only the plain std::runtime_error produces a message; a prompt on
        // another path would be unexpected.
        if (path == Path::Other) fw.expectError(QStringLiteral("Erro inesperado: boom"));
        af::runAction([&] {
            af::BusyGuard busy(nullptr, af::bkServerCall, QStringLiteral("Verificando"));
            af::CursorGuard cursor;
            af::FlagGuard sem(flag);
            // Has to be computed before leaveBy, since three of the four paths do not come back
            // from it. It proves that the guards took effect, so the checks after the action
            // cannot pass merely because nothing changed.
            seenInside = flag && fw.busyDepth() == 1 && fw.cursorDepth() == 1;
            leaveBy(path);
        });
        EXPECT_TRUE(seenInside);
        EXPECT_FALSE(flag);
        EXPECT_EQ(fw.busyDepth(), 0);
        EXPECT_EQ(fw.cursorDepth(), 0);
    }
    // The newest history entry is still the one made at depth 1, although the depth itself is back
    // at 0.
    EXPECT_EQ(fw.busyHistory().back(), (std::pair<int, QString>(1, QStringLiteral("Verificando"))));
    fw.verifyAllConsumed();
}

TEST(Guards, FlagGuardRestoresTheFormerValueWhenNested) {
    bool flag = false;
    {
        af::FlagGuard outer(flag);
        {
            // The inner guard sets false over the outer guard's true. On leaving it must put back
            // true, the value it found, and not a fixed false.
            af::FlagGuard inner(flag, false);
            EXPECT_FALSE(flag);
        }
        EXPECT_TRUE(flag);
    }
    EXPECT_FALSE(flag);
}

TEST(ScriptedFramework, AnUnexpectedPromptFailsWithItsText) {
    // The framework lives inside the statement, so failures raised by its destructor are captured
    // too. The macro accepts exactly one non-fatal failure containing the given text, so a second
    // report would also fail the test.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedFramework fw;
            EXPECT_FALSE(Lib00700::CriaConfSenha(QStringLiteral("GER01"), QStringLiteral("Senha"),
                                                 QStringLiteral("Gerente:")));
        },
        "password confirmation \"GER01\"");
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedFramework fw;
            fw.expectYesNo(QStringLiteral("Deseja enviar e-mail para o fornecedor."), true);
            // a different question gets the safe answer "no"
            EXPECT_FALSE(fw.askYesNo(QStringLiteral("Outra pergunta?"), QString()));
        },
        "Outra pergunta?");
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedFramework fw;
            fw.expectError(QStringLiteral("nunca mostrada"));
            fw.verifyAllConsumed();
        },
        "never shown");
}

TEST(ScriptedFramework, AnswersInOrderAndRestoresThePreviousFramework) {
    ScriptedFramework outer;
    {
        ScriptedFramework inner;
        EXPECT_EQ(&af::Framework::instance(), &inner);
        inner.expectCaptioned(QStringLiteral("Conf_SMTP"), af::mrButton2);
        inner.expectPassword(QStringLiteral("GER01"), true);
        // The scripted af::mrButton2 reaches the caller as 11.
        EXPECT_EQ(Tmsgaler::MsgAlertEx(QStringLiteral("Conf_SMTP"), af::MsgKind::Confirmation,
                                       {QStringLiteral("Sim"), QStringLiteral("Não")}, 1, 0, 0),
                  11);
        EXPECT_TRUE(Lib00700::CriaConfSenha(QStringLiteral("GER01"), QStringLiteral("c"),
                                            QStringLiteral("p")));
        EXPECT_TRUE(inner.verifyAllConsumed());
    }
    // Destroying the inner framework reinstates the one that was current before it, so nested
    // instances must end in reverse order of creation.
    EXPECT_EQ(&af::Framework::instance(), &outer);
}

TEST(Orvalis, LogInDataAndMasksComeFromTheFramework) {
    ScriptedFramework fw;
    fw.loginData().operador = QStringLiteral("JOAO");
    fw.loginData().moduloAtiv = 34;
    fw.loginData().webPort = 8123;
    EXPECT_EQ(Orvalis::Operador(), QStringLiteral("JOAO"));
    EXPECT_EQ(Geral::ModuloAtiv(), 34);
    EXPECT_EQ(Orvalis::WebPort(), 8123);
    EXPECT_EQ(Orvalis::DBPict(Orvalis::pkProduto), QStringLiteral("99.99.999;_"));
    // The mask is looked up at the time of the call, so the setting replaces the default seen just
    // above.
    fw.setSetting(QStringLiteral("masks/produto"), QStringLiteral("999.999;_"));
    EXPECT_EQ(Orvalis::DBPict(0), QStringLiteral("999.999;_"));
    int calls = 0;
    Orvalis::SetMsgEventForm([&](QWidget*, QEvent*) { ++calls; });
    Orvalis::MsgEventForm()(nullptr, nullptr);
    // The hook outlives this test while the lambda refers to the local counter, so it must be
    // cleared before the function returns.
    Orvalis::SetMsgEventForm({});
    EXPECT_FALSE(Orvalis::MsgEventForm());
    EXPECT_EQ(calls, 1);
}

#include "platform/dataset/ClientDataSet.h"

TEST(Guards, IndexAndFilterSwitchesAreRestoredOnEveryPath) {
    ScriptedFramework fw;
    af::ClientDataSet ds;
    ds.addField(QStringLiteral("IDMARCADO"), af::FieldType::FixedText, 1);
    ds.addField(QStringLiteral("CD"), af::FieldType::Text, 4);
    ds.AddIndex(QStringLiteral("PADRAO"), QStringLiteral("CD"));
    ds.AddIndex(QStringLiteral("ALTERACAO"), QStringLiteral("IDMARCADO;CD"));
    ds.CreateDataSet();
    ds.AppendRecord({QStringLiteral("S"), QStringLiteral("2")});
    ds.AppendRecord({QStringLiteral("N"), QStringLiteral("1")});
    // Setting the filter text does not switch filtering on; both records stay visible until
    // FilterGuard does that.
    ds.setFilter(QStringLiteral("IDMARCADO = 'S'"));
    ds.setIndexName(QStringLiteral("PADRAO"));
    for (Path path : {Path::Normal, Path::Abort, Path::ServerError, Path::Other}) {
        SCOPED_TRACE(name(path));
        if (path == Path::Other) fw.expectError(QStringLiteral("Erro inesperado: boom"));
        int inside = 0;
        af::runAction([&] {
            af::IndexGuard order(ds, QStringLiteral("ALTERACAO"));
            af::FilterGuard filter(ds, true);
            // With the filter on, only the record marked S counts, giving 1; after the action the
            // count must be 2 again.
            inside = ds.RecordCount();
            EXPECT_EQ(ds.IndexName(), QStringLiteral("ALTERACAO"));
            leaveBy(path);
        });
        EXPECT_EQ(inside, 1);
        EXPECT_EQ(ds.IndexName(), QStringLiteral("PADRAO"));
        EXPECT_FALSE(ds.Filtered());
        EXPECT_EQ(ds.RecordCount(), 2);
    }
    fw.verifyAllConsumed();
}
