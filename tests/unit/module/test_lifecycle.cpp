// Life cycle of the module's screens: created once, restored, released on close, the filter
// dialog kept for the whole load, connections left disconnected, variables reset.
#include "approval/Cli_cmp07600.h"
#include "approval/Cli_cmp07604.h"
#include "filter/Cli_cmp07601.h"
#include "inclusion/Cli_cmp07605.h"
#include "module/Disconnect.h"
#include "platform/framework/ModuleContract.h"
#include "reports/Cli_cmp07602.h"
#include "reports/Cli_cmp07603.h"
#include "tests/support/AfServerProcess.h"
#include "tests/support/ScriptedFramework.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRegularExpression>
#include "tests/unit/net/FakeHttpServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

using Cli_cmp07600::TfrmAprovaAF;

// A released screen's MDI frame follows one round later, as in the event loop.
void flushDeletes() {
    // Deferred deletions are sent explicitly because no event loop is running that would deliver
    // them. A null receiver means all objects, and a deletion posted during one round is carried
    // out in the next.
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Goes through all widgets of the application, hidden ones and those without a parent too, so it
// also finds a screen that frmAprovaAF no longer points to.
int countApprovalScreens() {
    int n = 0;
    for (QWidget* w : QApplication::allWidgets())
        if (qobject_cast<TfrmAprovaAF*>(w)) ++n;
    return n;
}

// Creating the approval screen connects to the application server and reads its general
// parameters, so the screens' life cycle runs against a real af-server (one per suite).
class ModuleLifecycle : public ::testing::Test {
  protected:
    // Starts the server and logs in once for the whole suite, as both are too slow to repeat for
    // each test. A failure is not reported here: it leaves the server stopped or the token empty,
    // and SetUp turns that into a failed test.
    static void SetUpTestSuite() {
        server_ = new af::test::AfServerProcess;
        if (!server_->start()) return;
        // Captures operator, password and branch from a demo line of the server; the rights are
        // matched but not captured. The first line that fits is used and the rest are ignored.
        static const QRegularExpression re(
            QStringLiteral("^demo operador (\\S+) senha (\\S+) direitos \\S+ filial (\\S+) nome"));
        for (const QString& line : server_->demoLines()) {
            const auto m = re.match(line);
            if (!m.hasMatch()) continue;
            operador_ = m.captured(1);
            token_ = server_->login(operador_, m.captured(2), m.captured(3));
            break;
        }
    }
    // SecondIniProc inherits these static members but runs as a suite of its own, so the pair of
    // suite functions runs again for it. The pointer is reset here so that it does not refer to a
    // deleted server in between.
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        // Comes first, so that a machine without the server's database skips the test instead of
        // failing on the checks below.
        AF_SKIP_WITHOUT_SERVER_DB();
        ASSERT_TRUE(server_->running()) << server_->error().toStdString();
        ASSERT_FALSE(token_.isEmpty()) << "no demo operator could log in";
        // The login data must be complete before a screen is created, because creating the
        // approval screen already talks to the server.
        fw_.loginData().operador = operador_;
        fw_.loginData().webUrl = server_->host();
        fw_.loginData().webPort = server_->port();
        fw_.loginData().token = token_;
        // The approval screen's first activation opens the filter dialog; tests that look
        // at the dialog script it again.
        fw_.onModal(QStringLiteral("frmFiltroAprovacao"), [](QWidget&) { return af::mrCancel; });
        Initialize();
    }
    // GoogleTest calls this after a skip or a failed assertion in SetUp too, so Finalize can run
    // here without Initialize before it. Screens are released first and their deferred deletions
    // flushed; after that the default factory is put back and the framework is checked for
    // leftovers.
    void TearDown() override {
        Finalize();
        flushDeletes();
        Cli_cmp07600::setAprovaAFFactory({});
        EXPECT_EQ(fw_.cursorDepth(), 0) << "wait cursor left on";
        fw_.verifyAllConsumed();
    }
    // A new framework for each test, so dialog scripts, prompts and cursor depth do not carry
    // over; the server, operator and token below are shared.
    af::test::ScriptedFramework fw_;
    static inline af::test::AfServerProcess* server_ = nullptr;
    static inline QString operador_;
    static inline QString token_;
};

// A host main window with an MDI area, as af-host has.
struct MdiHostWindow {
    // Tests just create this window and do not pass it to the module: while it exists, IniProc
    // shows the approval screen inside its area. The area belongs to the window through Qt's
    // parent relation, so the raw pointer needs no delete.
    MdiHostWindow() : area(new QMdiArea(&window)) {
        window.setCentralWidget(area);
        window.show();
    }
    QMainWindow window;
    QMdiArea* area;
};

// --- second IniProc ---------------------------------------------------------------------

struct RestoreCase {
    const char* name;
    // The state given to the window between the two IniProc calls.
    Qt::WindowStates before;
    bool withMdi;
};

class SecondIniProc : public ModuleLifecycle, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(SecondIniProc, CreatesNothingAndRestoresTheWindowState) {
    const RestoreCase c = GetParam();
    std::unique_ptr<MdiHostWindow> host;
    // Has to exist before IniProc, which decides then whether the screen becomes an MDI child or a
    // top-level window.
    if (c.withMdi) host = std::make_unique<MdiHostWindow>();

    IniProc();
    ASSERT_TRUE(Cli_cmp07600::boStCriado);
    TfrmAprovaAF* first = Cli_cmp07600::frmAprovaAF;
    ASSERT_NE(first, nullptr);
    // The widget whose window state counts: the screen itself at top level, or the QMdiSubWindow
    // around it in an MDI area. Setting the state on the inner form would not minimise its frame.
    QWidget* frame = first;
    if (c.withMdi) {
        auto* sub = qobject_cast<QMdiSubWindow*>(first->parentWidget());
        ASSERT_NE(sub, nullptr) << "not shown as an MDI child";
        EXPECT_EQ(sub->mdiArea(), host->area);
        frame = sub;
    }
    frame->setWindowState(c.before);

    // The second call must find the existing screen, keep the same pointer and bring its frame
    // back to normal, from maximised as well as from minimised.
    IniProc();
    EXPECT_EQ(Cli_cmp07600::frmAprovaAF, first);
    EXPECT_EQ(countApprovalScreens(), 1);
    // Tests the two bits instead of comparing with WindowNoState, because an active window also
    // carries the WindowActive bit.
    EXPECT_FALSE(frame->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
        << "state after the second call: " << int(frame->windowState());
    EXPECT_TRUE(first->isVisible());
    if (c.withMdi) {
        EXPECT_EQ(host->area->subWindowList().size(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(States, SecondIniProc,
                         ::testing::Values(RestoreCase{"MinimisedMdi", Qt::WindowMinimized, true},
                                           RestoreCase{"MaximisedMdi", Qt::WindowMaximized, true},
                                           RestoreCase{"NormalMdi", Qt::WindowNoState, true},
                                           RestoreCase{"MinimisedTopLevel", Qt::WindowMinimized,
                                                       false},
                                           RestoreCase{"NormalTopLevel", Qt::WindowNoState, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- close and reopen ----------------------------------------------------------------------

TEST_F(ModuleLifecycle, IniProcAfterCloseCreatesAFreshScreen) {
    MdiHostWindow host;
    IniProc();
    // A QPointer turns null when the object is destroyed, so the test can ask about the old screen
    // after its release without touching freed memory.
    QPointer<TfrmAprovaAF> old = Cli_cmp07600::frmAprovaAF;
    ASSERT_TRUE(old);
    // Closing works in two stages: boStCriado is cleared at once, while the object itself waits
    // for the deferred deletion that flushDeletes carries out. Afterwards frmAprovaAF must be null
    // too, or the next IniProc would find a dead screen.
    ASSERT_TRUE(old->close());
    EXPECT_FALSE(Cli_cmp07600::boStCriado);
    flushDeletes();
    EXPECT_TRUE(old.isNull()) << "the closed screen was not released";
    EXPECT_EQ(Cli_cmp07600::frmAprovaAF, nullptr);
    EXPECT_TRUE(host.area->subWindowList().isEmpty()) << "an empty MDI frame stayed behind";

    IniProc();
    EXPECT_TRUE(Cli_cmp07600::boStCriado);
    ASSERT_NE(Cli_cmp07600::frmAprovaAF, nullptr);
    EXPECT_EQ(countApprovalScreens(), 1);
    EXPECT_EQ(host.area->subWindowList().size(), 1);
}

TEST_F(ModuleLifecycle, ClosingTheMdiFrameReleasesTheScreen) {
    MdiHostWindow host;
    IniProc();
    QPointer<TfrmAprovaAF> form = Cli_cmp07600::frmAprovaAF;
    // Closes from the frame's side instead of calling close() on the form; flag, pointer and
    // release must end up the same as in the test above.
    host.area->closeAllSubWindows();
    flushDeletes();
    EXPECT_TRUE(form.isNull());
    EXPECT_FALSE(Cli_cmp07600::boStCriado);
    EXPECT_EQ(Cli_cmp07600::frmAprovaAF, nullptr);
}

TEST_F(ModuleLifecycle, FailedCreationLeavesNothingSetAndTheNextCallTriesAgain) {
    int attempts = 0;
    // Takes the place of the normal creation and fails each time. It captures attempts by
    // reference, so it must not stay installed beyond this test.
    Cli_cmp07600::setAprovaAFFactory([&](QWidget*) -> TfrmAprovaAF* {
        ++attempts;
        // As a creation handler does when the server cannot be reached.
        throw std::runtime_error("servidor fora do ar");
    });
    // The exception has to reach the caller, and on its way out IniProc must leave the flag false,
    // the pointer null and the wait cursor removed. A flag left true would make the next call look
    // for a screen that does not exist.
    EXPECT_THROW(IniProc(), std::runtime_error);
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(Cli_cmp07600::boStCriado);
    EXPECT_EQ(Cli_cmp07600::frmAprovaAF, nullptr);
    EXPECT_EQ(fw_.cursorDepth(), 0);

    // An empty factory brings the normal creation back, so the next call can succeed.
    Cli_cmp07600::setAprovaAFFactory({});
    IniProc();
    EXPECT_TRUE(Cli_cmp07600::boStCriado);
    EXPECT_NE(Cli_cmp07600::frmAprovaAF, nullptr);
}

// --- filter dialog ---------------------------------------------------------------------------

TEST_F(ModuleLifecycle, FilterDialogIsCreatedOncePerLoadAndReopenedAsTheSameInstance) {
    QList<QWidget*> shown;
    int nestedOpenings = 0;
    fw_.onModal(QStringLiteral("frmFiltroAprovacao"), [&](QWidget& f) {
        shown << &f;
        EXPECT_TRUE(Cli_cmp07601::boFilCriado);
        // Asking for the dialog while it is open opens nothing more.
        const auto before = fw_.prompts().size();
        // A nested request made while boFilCriado is true. The number of prompts before and after
        // shows whether a second dialog opened; the difference must be 0.
        Cli_cmp07601::CriaFiltroAprovacao();
        nestedOpenings += int(fw_.prompts().size() - before);
        return af::mrOk;
    });
    Cli_cmp07601::CriaFiltroAprovacao();
    // The flag means that the dialog is open, not that it exists: it is false again here although
    // the instance is kept for the next call.
    EXPECT_FALSE(Cli_cmp07601::boFilCriado);
    // Written between two openings, so the check below shows that reopening the dialog does not
    // reset the saved criteria.
    Cli_cmp07601::FiltroSalvo.AF.stLista = QStringLiteral("_000100020000000123_");
    Cli_cmp07601::CriaFiltroAprovacao();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(nestedOpenings, 0);
    EXPECT_EQ(Cli_cmp07601::FiltroSalvo.AF.stLista, QStringLiteral("_000100020000000123_"));

    // A new load of the module makes a new dialog and starts with empty criteria.
    QPointer<QWidget> old = shown[0];
    // The dialog must be gone as soon as Finalize returns: no deferred deletions are flushed
    // before the check.
    Finalize();
    EXPECT_TRUE(old.isNull()) << "the kept dialog survived Finalize";
    EXPECT_TRUE(Cli_cmp07601::FiltroSalvo.AF.stLista.isEmpty());
    // Starts the second load, which also gives the Finalize in TearDown a matching Initialize.
    Initialize();
    Cli_cmp07601::CriaFiltroAprovacao();
    // Counts the openings instead of comparing addresses, because a new dialog may be placed at
    // the freed address of the old one.
    ASSERT_EQ(shown.size(), 3);
    EXPECT_NE(Cli_cmp07601::frmFiltroAprovacao, nullptr);
}

TEST_F(ModuleLifecycle, ClosingTheFilterDialogHidesItAndKeepsIt) {
    fw_.onModal(QStringLiteral("frmFiltroAprovacao"), [](QWidget& f) {
        // Made visible first, so that the isVisible check after the call tells something about
        // close().
        f.show();
        EXPECT_TRUE(f.close());
        return af::mrCancel;
    });
    Cli_cmp07601::CriaFiltroAprovacao();
    // Would carry out a deletion requested on close, so a dialog that is still there afterwards
    // was really kept.
    flushDeletes();
    ASSERT_NE(Cli_cmp07601::frmFiltroAprovacao, nullptr);
    EXPECT_FALSE(Cli_cmp07601::frmFiltroAprovacao->isVisible());
    EXPECT_FALSE(Cli_cmp07601::boFilCriado);
}

// --- connections on close --------------------------------------------------------------------

// Reports being connected for `stubborn` more disconnect requests.
struct StubbornConnection {
    // With stubborn = 2, three requests are needed: the first two count down to 0 and the third
    // disconnects. The number of requests is therefore stubborn + 1.
    int stubborn = 0;
    int requests = 0;
    bool connected = true;
    bool Connected() const { return connected; }
    void setConnected(bool on) {
        // Counts connect requests as well, so a stray reconnection would show up in the total.
        ++requests;
        if (on) {
            connected = true;
            return;
        }
        if (stubborn > 0)
            --stubborn;
        else
            connected = false;
    }
};

// The value 25 shows that the repetition does not give up after a few tries. The exact count
// matters too: one request fewer leaves the connection open, one more means that the result was
// not looked at after each try.
TEST(DisconnectFully, RepeatsUntilTheConnectionReportsDisconnected) {
    for (int stubborn : {0, 1, 3, 25}) {
        StubbornConnection c;
        c.stubborn = stubborn;
        afmodule::disconnectFully(c);
        EXPECT_FALSE(c.Connected()) << "stubborn " << stubborn;
        EXPECT_EQ(c.requests, stubborn + 1) << "stubborn " << stubborn;
    }
    // The request comes before the first look at Connected(), so even an idle connection gets one.
    StubbornConnection idle;
    idle.connected = false;
    afmodule::disconnectFully(idle);
    EXPECT_EQ(idle.requests, 1) << "a disconnected connection is still told once";
    EXPECT_FALSE(idle.Connected());
}

// A loopback server that answers the connection's probe, so netAprova really connects.
class EchoServer {
  public:
    EchoServer() {
        server_.handler = [](const af::nettest::FakeRequest& r) {
            af::nettest::FakeReply reply;
            reply.body = r.body;
            return reply;
        };
        port_ = server_.port();
    }
    int port() const { return port_; }
    // Host and port must be set before Open, which connects to whatever they hold at that moment.
    void connect(af::TNetConnection& c) const {
        c.setHost(QStringLiteral("127.0.0.1"));
        c.setPort(port_);
        c.Open();
    }

  private:
    af::nettest::FakeHttpServer server_;
    int port_ = 0;
};

TEST_F(ModuleLifecycle, ClosingTheApprovalScreenDisconnectsNetAprova) {
    EchoServer echo;
    ASSERT_GT(echo.port(), 0);
    IniProc();
    TfrmAprovaAF* form = Cli_cmp07600::frmAprovaAF;
    // Opens the screen's own connection to the loopback server, so that there is something for
    // close() to disconnect.
    echo.connect(form->netAprova);
    ASSERT_TRUE(form->netAprova.Connected());
    ASSERT_TRUE(form->close());
    // Still alive until the deferred release runs.
    EXPECT_FALSE(form->netAprova.Connected());
    // Releases the screen while the loopback server still exists; at the end of the test the
    // server goes before TearDown runs.
    flushDeletes();
}

TEST_F(ModuleLifecycle, ClosingTheReportScreenDisconnectsItsNetAprova) {
    EchoServer echo;
    ASSERT_GT(echo.port(), 0);
    bool wasConnected = false;
    // The report screen is modal, so its connection is opened and the screen closed from within
    // the script, while CriaRelAprova is still running.
    fw_.onModal(QStringLiteral("frmRelAprovacao"), [&](QWidget& f) {
        auto& rel = static_cast<Cli_cmp07603::TfrmRelAprovacao&>(f);
        echo.connect(rel.netAprova);
        // Remembered for the check after the call: without it, a connection that was not opened at
        // all would pass as disconnected.
        wasConnected = rel.netAprova.Connected();
        f.show();
        EXPECT_TRUE(f.close());
        return af::mrCancel;
    });
    Cli_cmp07603::CriaRelAprova();
    EXPECT_TRUE(wasConnected);
    // This screen is still there after closing, so its connection can be examined through the
    // module's pointer.
    ASSERT_NE(Cli_cmp07603::frmRelAprovacao, nullptr);
    EXPECT_FALSE(Cli_cmp07603::frmRelAprovacao->netAprova.Connected());
}

// --- the screens: caption and code ----------------------------------------------------------

TEST_F(ModuleLifecycle, EveryScreenShowsItsCaptionAndCode) {
    struct Case {
        const char* name;
        void (*open)();
        QString caption;
        QString code;
    };
    // The texts are compared exactly. The code of frmJustReprov is CMP03109 and does not follow
    // the number of its unit, unlike the others.
    const Case cases[] = {
        {"frmFiltroAprovacao", &Cli_cmp07601::CriaFiltroAprovacao,
         QStringLiteral("Filtro de Alteração/Aprovação de AF's"), QStringLiteral("CMP07601")},
        {"frmSalvarRelatorio", &Cli_cmp07602::CriaSalvaRelatorio,
         QStringLiteral("Salvar Relatório de AF"), QStringLiteral("CMP07602")},
        {"frmRelAprovacao", &Cli_cmp07603::CriaRelAprova,
         QStringLiteral("Alteração/Aprovação de AF's"), QStringLiteral("CMP07603")},
        {"frmJustReprov", &Cli_cmp07604::CriaJustReprov,
         QStringLiteral("Justificativa de reprovação"), QStringLiteral("CMP03109")},
        {"frmAprCmpSoli", &Cli_cmp07605::CriaAprCmpSoli, QStringLiteral("Inclusão"),
         QStringLiteral("CMP07605")},
    };
    // The report-file save dialog works on the approval screen's report connection.
    IniProc();
    // The approval screen has to stay open during the loop, because CriaSalvaRelatorio uses its
    // report connection.
    ASSERT_NE(Cli_cmp07600::frmAprovaAF, nullptr);
    for (const Case& c : cases) {
        QString caption, code;
        // Caption and code are copied out while the dialog is open and compared after the call, so
        // the checks do not depend on whether the dialog still exists. Without the label the code
        // stays empty and the comparison fails.
        fw_.onModal(QString::fromLatin1(c.name), [&](QWidget& f) {
            caption = f.windowTitle();
            if (auto* l = f.findChild<QLabel*>(QStringLiteral("lblCodTela"))) code = l->text();
            return af::mrCancel;
        });
        c.open();
        EXPECT_EQ(caption, c.caption) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(fw_.cursorDepth(), 0) << c.name << ": wait cursor left on";
    }
    EXPECT_EQ(Cli_cmp07600::frmAprovaAF->windowTitle(),
              QStringLiteral("Alteração/Aprovação de AF's"));
    EXPECT_EQ(Cli_cmp07600::frmAprovaAF->lblCodTela->text(), QStringLiteral("CMP07600"));
}

// The operator fills a dialog under the normal cursor: no creation procedure leaves its
// hourglass over the modal dialog it opens (IniProc: the first filter dialog).
TEST_F(ModuleLifecycle, NoDialogOpensUnderTheWaitCursor) {
    const MdiHostWindow host;  // the approval screen's activation opens the filter dialog
    struct Case {
        const char* dialog;
        void (*open)();
    };
    // IniProc is listed under the filter dialog because that is the modal dialog it leads to:
    // showing the approval screen activates it, and its first activation opens the filter.
    const Case cases[] = {
        {"frmFiltroAprovacao", &IniProc},
        {"frmRelAprovacao", &Cli_cmp07603::CriaRelAprova},
        {"frmAprCmpSoli", &Cli_cmp07605::CriaAprCmpSoli},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        // A depth cannot be -1, so this value shows that the script did not run, apart from a
        // dialog opened under the wait cursor.
        int cursorInside = -1;
        fw_.onModal(QString::fromLatin1(c.dialog), [&](QWidget&) {
            cursorInside = fw_.cursorDepth();
            return af::mrCancel;
        });
        c.open();
        EXPECT_EQ(cursorInside, 0) << "the dialog was not shown or was shown under the hourglass";
        EXPECT_EQ(fw_.cursorDepth(), 0);
    }
}

TEST_F(ModuleLifecycle, DialogsMadeAnewEachCallReplaceThePreviousOne) {
    // Guarded pointers, since the test looks at the first dialog after it may have been destroyed.
    QList<QPointer<QWidget>> seen;
    fw_.onModal(QStringLiteral("frmJustReprov"), [&](QWidget& f) {
        seen << QPointer<QWidget>(&f);
        return af::mrOk;
    });
    Cli_cmp07604::CriaJustReprov();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_FALSE(seen[0].isNull()) << "kept until the next call, so its text can be read";
    // The old instance is released within this call: no deletions are flushed before the check. A
    // text the operator typed must therefore be read before the dialog is asked for again.
    Cli_cmp07604::CriaJustReprov();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[0].isNull()) << "the previous instance was not released";
    EXPECT_EQ(Cli_cmp07604::frmJustReprov, seen[1].data());
}

TEST_F(ModuleLifecycle, InclusionScreenIsCreatedOnceUntilItCloses) {
    QList<QPointer<QWidget>> seen;
    // Makes one script serve both phases: the first two openings return without closing the
    // screen, the third closes it.
    bool closeIt = false;
    fw_.onModal(QStringLiteral("frmAprCmpSoli"), [&](QWidget& f) {
        seen << QPointer<QWidget>(&f);
        if (closeIt) {
            f.show();
            EXPECT_TRUE(f.close());
        }
        return af::mrOk;
    });
    Cli_cmp07605::CriaAprCmpSoli();
    Cli_cmp07605::CriaAprCmpSoli();
    ASSERT_EQ(seen.size(), 2);
    // Unlike frmJustReprov, this screen is reused: both entries point to the same living object,
    // and boStCriado stays true between the calls.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_TRUE(Cli_cmp07605::boStCriado);
    closeIt = true;
    Cli_cmp07605::CriaAprCmpSoli();
    // The release is deferred, so the pointer and the entry in seen are checked only after the
    // deletions have run.
    flushDeletes();
    EXPECT_FALSE(Cli_cmp07605::boStCriado);
    EXPECT_TRUE(seen[2].isNull()) << "the closed inclusion screen was not released";
    EXPECT_EQ(Cli_cmp07605::frmAprCmpSoli, nullptr);
}

// --- Initialize / Finalize -------------------------------------------------------------------

TEST_F(ModuleLifecycle, FinalizeEmptiesTheTextsAndInitializeClearsTheFlags) {
    struct Text {
        const char* name;
        QString* value;
    };
    struct Flag {
        const char* name;
        bool* value;
    };
    // The order matters: the last loop of the test takes the first four entries as the texts that
    // Initialize empties. A new text of Cli_cmp07600 belongs among them, with the loop's limit
    // raised to match.
    const Text texts[] = {
        {"Cli_cmp07600::stAlterAF", &Cli_cmp07600::stAlterAF},
        {"Cli_cmp07600::stImpSenhaOK", &Cli_cmp07600::stImpSenhaOK},
        {"Cli_cmp07600::stEntrega", &Cli_cmp07600::stEntrega},
        {"Cli_cmp07600::stJustificaTodos", &Cli_cmp07600::stJustificaTodos},
        {"Cli_cmp07603::stListaFiliDest", &Cli_cmp07603::stListaFiliDest},
        {"Cli_cmp07603::stListaAF", &Cli_cmp07603::stListaAF},
        {"Cli_cmp07603::stListaComprador", &Cli_cmp07603::stListaComprador},
        {"Cli_cmp07603::stListaOperador", &Cli_cmp07603::stListaOperador},
    };
    const Flag flags[] = {
        {"Cli_cmp07600::boStCriado", &Cli_cmp07600::boStCriado},
        {"Cli_cmp07600::boTodos", &Cli_cmp07600::boTodos},
        {"Cli_cmp07600::boEnter", &Cli_cmp07600::boEnter},
        {"Cli_cmp07600::boData", &Cli_cmp07600::boData},
        {"Cli_cmp07601::boModalResult", &Cli_cmp07601::boModalResult},
        {"Cli_cmp07601::boFilCriado", &Cli_cmp07601::boFilCriado},
        {"Cli_cmp07605::boStCriado", &Cli_cmp07605::boStCriado},
    };
    for (const Text& t : texts) *t.value = QStringLiteral("S");
    // Fills a list, a flag and a date of the saved filter, one of each kind, so that Finalize has
    // something to reset in each; the date must end up invalid, as a default QDateTime is.
    Cli_cmp07601::FiltroSalvo.Fornecedor = {true, QStringLiteral("_000001_")};
    Cli_cmp07601::FiltroSalvo.boAlterados = true;
    Cli_cmp07601::FiltroSalvo.dtIniAF = QDateTime(QDate(2026, 1, 2), QTime(0, 0));

    Finalize();
    for (const Text& t : texts) EXPECT_TRUE(t.value->isEmpty()) << t.name;
    EXPECT_FALSE(Cli_cmp07601::FiltroSalvo.Fornecedor.boLista);
    EXPECT_TRUE(Cli_cmp07601::FiltroSalvo.Fornecedor.stLista.isEmpty());
    EXPECT_FALSE(Cli_cmp07601::FiltroSalvo.boAlterados);
    EXPECT_FALSE(Cli_cmp07601::FiltroSalvo.dtIniAF.isValid());

    // Flags and texts are set again after Finalize, so that what is found cleared below was
    // cleared by Initialize and not left over from the step before.
    for (const Flag& f : flags) *f.value = true;
    for (const Text& t : texts) *t.value = QStringLiteral("S");
    Initialize();
    for (const Flag& f : flags) EXPECT_FALSE(*f.value) << f.name;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(texts[i].value->isEmpty()) << texts[i].name;
}

TEST_F(ModuleLifecycle, FinalizeReleasesScreensAHostLeftOpen) {
    IniProc();
    QPointer<TfrmAprovaAF> form = Cli_cmp07600::frmAprovaAF;
    // Called with the screen still open. The pointer must be null right after the call, without
    // flushDeletes, because a deletion left pending would run the form's code once the module may
    // already be unloaded.
    Finalize();
    EXPECT_TRUE(form.isNull()) << "a screen outlived the module's code";
    EXPECT_FALSE(Cli_cmp07600::boStCriado);
    // Leaves the module initialised, as TearDown calls Finalize once more.
    Initialize();
}

// Needs neither screens nor a server, so it does not use the fixture and also runs where the other
// tests are skipped.
TEST(PackageInfoTable, ListsTheUnitsAndTheRequiredPackages) {
    const PackageInfoTable* t = GetPackageInfoTable();
    ASSERT_NE(t, nullptr);
    QStringList units;
    int mains = 0;
    for (int i = 0; i < t->unitCount; ++i) {
        units << QString::fromLatin1(t->units[i].name);
        // The flags are a bit set, so the main unit is found by its bit and not by comparing the
        // whole value. Counting the hits makes a second main unit fail as well as a missing one.
        if (t->units[i].flags & pufMainUnit) {
            ++mains;
            EXPECT_STREQ(t->units[i].name, "Pkg_cmp07600");
        }
    }
    // Compares the whole list, so adding, removing or reordering a unit in the table means
    // changing this line too.
    EXPECT_EQ(units, (QStringList{"Pkg_cmp07600", "Cli_cmp07600", "Cli_cmp07601", "Cli_cmp07602",
                                  "Cli_cmp07603", "Cli_cmp07604", "Cli_cmp07605"}));
    EXPECT_EQ(mains, 1);
    QStringList required;
    for (int i = 0; i < t->requiresCount; ++i) required << QString::fromLatin1(t->required[i]);
    // For the packages only presence is checked; their order and further entries are left open.
    EXPECT_TRUE(required.contains(QStringLiteral("afplatform")));
    EXPECT_TRUE(required.contains(QStringLiteral("Qt6Widgets")));
}

}  // namespace
