// The host's dialogs driven as an operator would: buttons clicked, text typed.
#include "host/BusyWindow.h"
#include "host/LoginDialog.h"
#include "host/PickerDialog.h"
#include "host/QtFramework.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/Field.h"
#include "platform/framework/Screens.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs `act` on the modal dialog as soon as one is up (the caller then blocks in exec()).
void onNextModal(std::function<void(QWidget*)> act) {
    // The timer's interval is zero, so it fires whenever an event loop is idle. Arm it before the
    // call that opens the box: its first useful tick comes inside that box's exec(), when
    // activeModalWidget() stops being null.
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            // Stopped before `act` runs, because clicking and typing can process events and a live
            // timer would then run `act` a second time. The delete is deferred since this code
            // still runs inside the timer's own signal.
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

// The caption must match exactly, so an ampersand marking a shortcut would count as a different
// text. The search goes through nested children and clicks only the first match.
void clickButton(QWidget* box, const QString& text) {
    for (auto* b : box->findChildren<QAbstractButton*>())
        if (b->text() == text) {
            b->click();
            return;
        }
    ADD_FAILURE() << "no button " << text.toStdString();
}

// Makes a QtFramework the installed one for the length of a test. The destructor body runs before
// the member `fw` is destroyed, so the framework is uninstalled while the object still exists.
struct Fw {
    Fw() : fw(afhost::HostSettings{}) { af::Framework::install(&fw); }
    ~Fw() { af::Framework::install(nullptr); }
    afhost::QtFramework fw;
};

TEST(QtFrameworkBoxes, CaptionedButtonsAnswerTenElevenAndCancel) {
    Fw f;
    struct Case {
        QString click;
        int result;
    };
    // A captioned button answers 10 plus its place in the list: "Sim" is first and gives 10, "Não"
    // is second and gives 11. The empty caption stands for closing the box with Escape, which
    // gives mrCancel and no index.
    const Case cases[] = {
        {QStringLiteral("Sim"), 10}, {QStringLiteral("Não"), 11}, {QString(), af::mrCancel}};
    for (const Case& c : cases) {
        onNextModal([c](QWidget* w) {
            if (c.click.isEmpty())
                QTest::keyClick(w, Qt::Key_Escape);
            else
                clickButton(w, c.click);
        });
        EXPECT_EQ(
            f.fw.askCaptioned(af::MsgKind::Confirmation, QStringLiteral("Enviar via servidor?"),
                              {QStringLiteral("Sim"), QStringLiteral("Não")}),
            c.result)
            << c.click.toStdString();
    }
}

TEST(QtFrameworkBoxes, QuestionsAnswerWithTheButtonChosen) {
    Fw f;
    struct Case {
        int buttons;
        QString click;
        int result;
    };
    // Each row pairs a button mask with the Portuguese caption the box must show for one of its
    // bits. With Abort, Retry and Ignore offered, clicking "Repetir" has to come back as mrRetry,
    // so both the caption and the result are checked.
    const Case cases[] = {
        {af::mbYes | af::mbNo, QStringLiteral("Sim"), af::mrYes},
        {af::mbYes | af::mbNo, QStringLiteral("Não"), af::mrNo},
        {af::mbOK | af::mbCancel, QStringLiteral("Cancelar"), af::mrCancel},
        {af::mbAbort | af::mbRetry | af::mbIgnore, QStringLiteral("Repetir"), af::mrRetry},
    };
    for (const Case& c : cases) {
        onNextModal([c](QWidget* w) { clickButton(w, c.click); });
        EXPECT_EQ(f.fw.ask(af::MsgKind::Warning, QStringLiteral("Pergunta"), c.buttons), c.result)
            << c.click.toStdString();
    }
    onNextModal([](QWidget* w) { clickButton(w, QStringLiteral("Sim")); });
    EXPECT_TRUE(f.fw.askYesNo(QStringLiteral("Confirma?")));
}

// No onNextModal is armed here, so a box that did open would hold the test in its exec().
// Returning at all is part of what is checked, besides the negative answers.
TEST(QtFrameworkBoxes, UnattendedHostNeverWaitsAndAnswersNo) {
    Fw f;
    f.fw.setUnattended(true);
    EXPECT_FALSE(f.fw.askYesNo(QStringLiteral("Confirma?")));
    EXPECT_EQ(
        f.fw.askCaptioned(af::MsgKind::Confirmation, QStringLiteral("?"), {QStringLiteral("A")}),
        af::mrCancel);
    EXPECT_FALSE(
        f.fw.confirmPassword(QStringLiteral("GER01"), QStringLiteral("c"), QStringLiteral("p")));
    f.fw.showMessage(af::MsgKind::Error, QStringLiteral("sem caixa"));  // returns without a box
    // A real screen is handed over to show that the unattended rule covers forms as well as
    // message boxes: the result is mrCancel and the form is never left visible.
    af::TfrmRotiGeral form;
    EXPECT_EQ(f.fw.showModal(form), af::mrCancel);
    EXPECT_FALSE(form.isVisible());
}

TEST(QtFrameworkCursor, WaitCursorNestsAndNeverUnderflows) {
    Fw f;
    f.fw.pushWaitCursor();
    f.fw.pushWaitCursor();
    // overrideCursor() is null when no override is set, so it may be dereferenced only after a
    // push. The depth runs 2, 1, 0 over the pushes and first two pops, and the cursor must survive
    // the first pop.
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    f.fw.popWaitCursor();
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    f.fw.popWaitCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    f.fw.popWaitCursor();  // one pop too many is ignored
    EXPECT_EQ(f.fw.waitCursorDepth(), 0);
}

TEST(BusyWindow, NestedActivationsShowTheInnermostTextAndHideAtTheEnd) {
    afhost::BusyWindow busy;
    busy.activate(af::bkConnecting);
    EXPECT_TRUE(busy.isVisible());
    EXPECT_EQ(busy.currentText(), afhost::BusyWindow::defaultText(0));
    // The inner activation brings its own text, which must reach both currentText() and the label
    // the operator sees.
    busy.activate(af::bkServerCall, QStringLiteral("Gravando AF..."));
    EXPECT_EQ(busy.currentText(), QStringLiteral("Gravando AF..."));
    EXPECT_EQ(busy.findChild<QLabel*>()->text(), QStringLiteral("Gravando AF..."));
    busy.deactivate();
    EXPECT_TRUE(busy.isVisible());
    // The outer text comes back once the inner activation ends, so a text has to be kept for each
    // level and not just the latest one.
    EXPECT_EQ(busy.currentText(), afhost::BusyWindow::defaultText(0));
    busy.deactivate();
    EXPECT_FALSE(busy.isVisible());
    busy.deactivate();  // unbalanced: stays hidden
    EXPECT_EQ(busy.depth(), 0);
    // Without a frame there is no title bar, and so no close button on it.
    EXPECT_TRUE(busy.windowFlags() & Qt::FramelessWindowHint);
}

// A dialog screen that is released when it closes.
class ReleasedOnClose : public af::TfrmRotiGeral {
  public:
    // caFree is the only difference from the plain screen. It makes the form go away as a result
    // of its own closing, so showModal must not depend on the form outliving the call.
    void FormClose(CloseAction& action) override { action = caFree; }
};

TEST(QtFrameworkModal, ShowModalReturnsTheScreensResultAlsoWhenItIsReleased) {
    Fw f;
    struct Case {
        const char* name;
        bool release;
        const char* click;
        int result;
    };
    const Case cases[] = {
        {"confirm, kept", false, "sbtConfirma", af::mrOk},
        {"cancel, kept", false, "sbtCancel", af::mrCancel},
        {"confirm, released", true, "sbtConfirma", af::mrOk},
    };
    for (const Case& c : cases) {
        // Created on the heap because the released kind deletes itself, which an object on the
        // stack must not do. QPointer turns null when the form is destroyed, and that is how the
        // test tells released from kept.
        QPointer<af::TfrmRotiGeral> form = c.release ? new ReleasedOnClose : new af::TfrmRotiGeral;
        // Capturing by reference works because the action runs inside showModal below, while
        // `form` and `c` are still in scope. A failing ASSERT in here leaves only the lambda, not
        // the test.
        onNextModal([&](QWidget* w) {
            EXPECT_EQ(w, form.data()) << c.name;
            auto* b = w->findChild<QAbstractButton*>(QString::fromLatin1(c.click));
            ASSERT_NE(b, nullptr) << c.name;
            b->click();
        });
        EXPECT_EQ(f.fw.showModal(*form), c.result) << c.name;
        // A deferred delete waits for an event loop, and none is running once showModal has
        // returned. Delivering those events by hand settles whether the form is gone before
        // isNull() is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(form.isNull(), c.release) << c.name;
        // Only a kept form gets here. It must be hidden but alive, and the test still owns it, so
        // it is deleted by hand.
        if (form) {
            EXPECT_FALSE(form->isVisible()) << c.name;
            delete form.data();
        }
    }
}

// --- pickers ---------------------------------------------------------------------------------

struct Suppliers {
    // Three suppliers with two visible columns and one hidden. The keys follow row order, so
    // "000002" is row 1 counted from zero, which the picker tests rely on.
    Suppliers() {
        ds.addField(QStringLiteral("CDFORNECED"), af::FieldType::Text, 6)
            .setDisplayLabel(QStringLiteral("Código"));
        ds.addField(QStringLiteral("NMFANTFORN"), af::FieldType::Text, 40)
            .setDisplayLabel(QStringLiteral("Fornecedor"));
        ds.addField(QStringLiteral("INTERNO"), af::FieldType::Text, 4).setVisible(false);
        ds.CreateDataSet();
        ds.AppendRecord(
            {QStringLiteral("000001"), QStringLiteral("Alfa Alimentos"), QStringLiteral("x")});
        ds.AppendRecord(
            {QStringLiteral("000002"), QStringLiteral("Beta Bebidas"), QStringLiteral("y")});
        ds.AppendRecord(
            {QStringLiteral("000003"), QStringLiteral("Gama Laticínios"), QStringLiteral("z")});
        // Starts on "000001", so that picking "000003" later is a real move of the dataset.
        ds.First();
    }
    af::ClientDataSet ds;
};

TEST(Pickers, OneRowPickerSearchesAndLeavesTheDatasetOnThePickedRow) {
    Fw f;
    Suppliers s;
    int scrolls = 0;
    QStringList headers;
    // Hooked up after the records were appended, so only moves made by the picker are counted.
    s.ds.AfterScroll = [&](af::ClientDataSet&) { ++scrolls; };
    onNextModal([&](QWidget* w) {
        auto* dlg = qobject_cast<afhost::PickerDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        auto* model = dlg->view()->model();
        // The headers are copied out while the dialog is up, because its model is reached through
        // the dialog and the comparison happens after it has closed.
        for (int c = 0; c < model->columnCount(); ++c)
            headers << model->headerData(c, Qt::Horizontal).toString();
        // "LATIC" finds "Gama Laticínios" only, so the search must ignore case and look inside the
        // text of a column other than the key.
        QTest::keyClicks(dlg->searchEdit(), QStringLiteral("LATIC"));
        EXPECT_EQ(model->rowCount(), 1);
        // Row 0 of the filtered view is the third record of the dataset. The picker has to
        // translate the row back, otherwise the dataset would end on "000001" instead of "000003".
        dlg->view()->setCurrentIndex(model->index(0, 0));
        clickButton(dlg, QStringLiteral("OK"));
    });
    EXPECT_TRUE(f.fw.pickRow(s.ds, QStringLiteral("Fornecedor"), {}));
    EXPECT_EQ(headers, (QStringList{"Código", "Fornecedor"})) << "hidden fields are not shown";
    EXPECT_EQ(s.ds.FieldByName(u"CDFORNECED").AsString(), QStringLiteral("000003"));
    // Exactly one scroll is allowed, the jump to the picked record. Walking the dataset with its
    // events on while filling the list would raise the count.
    EXPECT_EQ(scrolls, 1) << "filling the picker moved the dataset";

    onNextModal([](QWidget* w) { clickButton(w, QStringLiteral("Cancelar")); });
    // Cancel returns false and leaves the dataset where the earlier pick put it, on "000003".
    EXPECT_FALSE(f.fw.pickRow(s.ds, QStringLiteral("Fornecedor"), {}));
    EXPECT_EQ(s.ds.FieldByName(u"CDFORNECED").AsString(), QStringLiteral("000003"));
}

TEST(Pickers, SeveralRowPickerStartsWithTheGivenKeysAndReturnsThePickedOnes) {
    Fw f;
    Suppliers s;
    QStringList keys{QStringLiteral("000002")};
    onNextModal([](QWidget* w) {
        auto* dlg = qobject_cast<afhost::PickerDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        // The key "000002" passed in belongs to the second record, hence row 1.
        EXPECT_EQ(dlg->chosenRows(), QList<int>{1}) << "preselected key not ticked";
        QTest::keyClicks(dlg->searchEdit(), QStringLiteral("alfa"));
        // With "alfa" typed only "000001" is visible, so only that row gains a tick. The tick on
        // "000002" must survive while the filter hides it.
        dlg->setAllVisibleChecked(true);
        clickButton(dlg, QStringLiteral("OK"));
    });
    ASSERT_TRUE(
        f.fw.pickRows(s.ds, QStringLiteral("CDFORNECED"), QStringLiteral("Fornecedor"), keys));
    // `keys` is both input and output. The result follows the dataset's order and not the order of
    // ticking: "000002" was ticked first but comes second.
    EXPECT_EQ(keys, (QStringList{"000001", "000002"}));

    onNextModal([](QWidget* w) {
        // All ticks are taken away before cancelling, so the unchanged keys afterwards show that
        // pickRows writes the list back only when the dialog is accepted.
        qobject_cast<afhost::PickerDialog*>(w)->setAllVisibleChecked(false);
        clickButton(w, QStringLiteral("Cancelar"));
    });
    EXPECT_FALSE(
        f.fw.pickRows(s.ds, QStringLiteral("CDFORNECED"), QStringLiteral("Fornecedor"), keys));
    EXPECT_EQ(keys, (QStringList{"000001", "000002"})) << "cancel changed the keys";
}

// --- log-in dialog ---------------------------------------------------------------------------

TEST(LoginDialog, ARefusedLogInKeepsTheDialogOpenForAnotherTry) {
    QStringList passwordsSeen;
    int attempts = 0;
    // Plays the server's part: it accepts only "certa", and records each password it receives so
    // that the test can tell which attempts got past the dialog.
    afhost::LoginFunction fake = [&](const afhost::LoginAttempt& a, af::LoginData& out,
                                     QString* msg, afhost::LoginField*) {
        ++attempts;
        passwordsSeen << a.senha;
        if (a.senha != u"certa") {
            *msg = QStringLiteral("Operador ou senha inválidos.");
            return false;
        }
        out.operador = a.operador;
        out.filiProc = a.filial;
        out.webUrl = a.host;
        out.webPort = a.port;
        out.token = QStringLiteral("tok");
        return true;
    };
    // The empty fourth value is the password. Everything else is filled in, so the first tryAccept
    // can be refused only for the missing password.
    afhost::LoginAttempt preset{
        QStringLiteral("127.0.0.1"), 9100, QStringLiteral("COMP01"), {}, QStringLiteral("0001")};
    afhost::LoginDialog dlg(fake, preset);
    auto* senha = dlg.findChild<QLineEdit*>(QStringLiteral("edtSenha"));
    ASSERT_NE(senha, nullptr);
    EXPECT_EQ(senha->echoMode(), QLineEdit::Password);
    dlg.show();

    dlg.tryAccept();  // empty password: refused without asking the server
    EXPECT_EQ(attempts, 0);
    EXPECT_FALSE(dlg.message().isEmpty());

    QTest::keyClicks(senha, QStringLiteral("errada"));
    dlg.tryAccept();
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(dlg.message(), QStringLiteral("Operador ou senha inválidos."));
    EXPECT_TRUE(dlg.isVisible());
    // Rejected is also the result of a dialog that has not finished, so this check means something
    // only together with isVisible() above: the refusal neither accepted nor closed the dialog.
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(senha->text().isEmpty()) << "the refused password stayed in the field";

    // keyClicks adds to what the field holds. Had the refused password not been cleared, the
    // server would now receive "erradacerta" and refuse again.
    QTest::keyClicks(senha, QStringLiteral("certa"));
    dlg.tryAccept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.loginData().operador, QStringLiteral("COMP01"));
    EXPECT_EQ(dlg.loginData().webPort, 9100);
    EXPECT_TRUE(senha->text().isEmpty());
    // Two entries for three calls of tryAccept: the empty password never reached the log-in
    // function.
    EXPECT_EQ(passwordsSeen, (QStringList{"errada", "certa"}));
}

TEST(LoginDialog, AnUnreachableServerIsNamedWithHostAndPort) {
    // Nothing listens on port 9 of the loopback.
    afhost::LoginAttempt a{QStringLiteral("127.0.0.1"), 9, QStringLiteral("COMP01"),
                           QStringLiteral("x"), QStringLiteral("0001")};
    af::LoginData out;
    QString message;
    // Calls the real log-in function and not a fake, so the connection truly fails. The message
    // must carry host and port, and no token may be left in `out`.
    EXPECT_FALSE(afhost::loginOnServer(a, out, &message, 5000));
    EXPECT_TRUE(message.contains(QStringLiteral("127.0.0.1:9"))) << message.toStdString();
    EXPECT_TRUE(out.token.isEmpty());
}

// The dialog names the field a refusal is about; only a refused password is typed again.
TEST(LoginDialog, TheFailedFieldIsMarkedAndThePasswordKeptUnlessItFailed) {
    using F = afhost::LoginField;
    struct Case {
        const char* name;
        bool reached;
        QString campo;
        QString message;
        F field;
        const char* focus;
        bool passwordKept;
    };
    // In the first three rows the server names no field, so the message text alone decides. In the
    // fourth, "Recusado." tells nothing and the name "filial" decides. With `reached` false the
    // answer is the server field.
    const Case cases[] = {
        {"unknown branch",
         true,
         {},
         QStringLiteral("Filial 9999 não cadastrada."),
         F::Branch,
         "edtFilial",
         true},
        {"branch not the operator's",
         true,
         {},
         QStringLiteral("Operador COMP01 não autorizado a trabalhar na filial 0002."),
         F::Branch,
         "edtFilial",
         true},
        {"wrong password",
         true,
         {},
         QStringLiteral("Operador ou senha inválidos."),
         F::Password,
         "edtSenha",
         false},
        {"server names the field", true, QStringLiteral("filial"), QStringLiteral("Recusado."),
         F::Branch, "edtFilial", true},
        {"server unreachable",
         false,
         {},
         QStringLiteral(
             "Não foi possível conectar ao servidor de aplicação 127.0.0.1:9: recusada."),
         F::Server,
         "edtServidor",
         true},
        {"other refusal",
         true,
         {},
         QStringLiteral("Muitas tentativas; aguarde."),
         F::None,
         "edtSenha",
         true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(afhost::failedField(c.reached, c.campo, c.message), c.field) << c.name;
        // The fake reports the field through failedField itself, so the dialog is driven by the
        // same classification that was checked just above.
        afhost::LoginFunction fake = [&c](const afhost::LoginAttempt&, af::LoginData&, QString* msg,
                                          afhost::LoginField* field) {
            *msg = c.message;
            *field = afhost::failedField(c.reached, c.campo, c.message);
            return false;
        };
        afhost::LoginAttempt preset{QStringLiteral("127.0.0.1"),
                                    9100,
                                    QStringLiteral("COMP01"),
                                    {},
                                    QStringLiteral("9999")};
        afhost::LoginDialog dlg(fake, preset);
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        auto* senha = dlg.findChild<QLineEdit*>(QStringLiteral("edtSenha"));
        QTest::keyClicks(senha, QStringLiteral("certa"));
        dlg.tryAccept();
        EXPECT_EQ(dlg.failed(), c.field) << c.name;
        EXPECT_EQ(dlg.message(), c.message) << c.name;
        // Only the wrong password row expects an empty field. After an unknown branch, for
        // instance, "certa" stays, so the operator corrects the branch alone.
        EXPECT_EQ(senha->text().isEmpty(), !c.passwordKept) << c.name;
        ASSERT_NE(dlg.focusWidget(), nullptr) << c.name;
        EXPECT_EQ(dlg.focusWidget()->objectName().toStdString(), c.focus) << c.name;
        // The failed field, and only it (with the port for the server), is marked.
        for (const char* name : {"edtServidor", "edtOperador", "edtSenha", "edtFilial"}) {
            QWidget* w = dlg.findChild<QWidget*>(QLatin1String(name));
            const bool marked = w->property("falhou").toBool();
            // Focus and mark differ for F::None: the focus goes to edtSenha but nothing may be
            // marked, so comparing the name with `focus` is not enough.
            EXPECT_EQ(marked, c.field != F::None && qstrcmp(name, c.focus) == 0)
                << c.name << " " << name;
        }
        // The refused branch stays in its field to be corrected and is not wiped.
        EXPECT_EQ(dlg.fields().filial, QStringLiteral("9999")) << c.name;
    }
}

// A branch code is four digits: letters of a password typed into the branch field by a slip
// of Tab never show there nor reach the server's refusal.
TEST(LoginDialog, TheBranchFieldTakesFourDigitsOnly) {
    // The dialog needs a log-in function to be built, but tryAccept is not called here, so this
    // one never runs.
    afhost::LoginFunction never = [](const afhost::LoginAttempt&, af::LoginData&, QString*,
                                     afhost::LoginField*) { return false; };
    // Characters that are not digits are dropped one by one and do not end the input: "cu7n64tk5m"
    // leaves 7, 6, 4, 5. A fifth digit is ignored, so "12345" leaves "1234".
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {{"0001", "0001"}, {"12345", "1234"}, {"cu7n64tk5m", "7645"}, {"abc", ""}};
    for (const auto& c : cases) {
        afhost::LoginDialog dlg(never, afhost::LoginAttempt{});
        auto* filial = dlg.findChild<QLineEdit*>(QStringLiteral("edtFilial"));
        ASSERT_NE(filial, nullptr);
        dlg.show();
        QTest::keyClicks(filial, QString::fromLatin1(c.typed));
        EXPECT_EQ(filial->text(), QString::fromLatin1(c.kept)) << c.typed;
    }
}

// The password's dots show whole, at the font's own size and a larger one.
TEST(LoginDialog, APasswordOfTheUsualLengthShowsAllItsDots) {
    for (int pointSize : {9, 18}) {
        afhost::LoginFunction never = [](const afhost::LoginAttempt&, af::LoginData&, QString*,
                                         afhost::LoginField*) { return false; };
        const QFont before = QApplication::font();
        QFont f = before;
        f.setPointSize(pointSize);
        QApplication::setFont(f);
        // Puts the application font back at the end of each round, also when a check fails. It is
        // declared before the dialog, so the dialog is destroyed first and the font changes after
        // it.
        struct Restore {
            QFont font;
            ~Restore() { QApplication::setFont(font); }
        } restore{before};
        afhost::LoginDialog dlg(never, afhost::LoginAttempt{});
        auto* senha = dlg.findChild<QLineEdit*>(QStringLiteral("edtSenha"));
        // Gives the dialog the size its own layout asks for under the new font, which is the size
        // being judged.
        dlg.adjustSize();
        dlg.show();
        QTest::keyClicks(senha, QString(afhost::kPasswordRoom, u'x'));
        QCoreApplication::processEvents();
        // The width is measured with the character the style draws in place of the password,
        // because an "x" can be narrower or wider than the dot.
        const QChar dot(
            senha->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, senha));
        const int text =
            senha->fontMetrics().horizontalAdvance(QString(afhost::kPasswordRoom, dot));
        // Qt's line edit leaves 2 pixels each side inside its frame.
        const int frame = senha->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, senha);
        // The room for text is the field's width less the frame on both sides and twice the 2
        // pixels, hence the 4.
        EXPECT_LE(text, senha->width() - 2 * frame - 4) << "point size " << pointSize;
        EXPECT_GE(senha->height(), senha->fontMetrics().height() + 4) << "point size " << pointSize;
    }
}

}  // namespace
