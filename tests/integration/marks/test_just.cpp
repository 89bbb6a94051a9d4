// The rejection justification dialog, the branch e-mail check of mode 3, the display rule
// of the change justification, its lookup and its copy to the other items.
#include "tests/integration/marks/MarksFixture.h"

#include "platform/framework/Action.h"
#include "platform/framework/Guards.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

namespace markstest {
namespace {

// Covers the justification texts: the rejection dialog opened on its own, the branch e-mail check
// that mode 3 puts before a mark, and the change justification with its display rule, lookup and
// copy. Prompts and modal forms are scripted through fw_, and each expectation has to be
// registered before the action that raises it. The dialog hands its text back in stJustReprov. The
// e-mail tests change rows of the demo database, or the port of the connection, and put them back
// themselves.
const QString S = QStringLiteral("S");
const QString N = QStringLiteral("N");
// The message table keeps the text's closing CR LF as a line break.
const QString kVazia = QStringLiteral("Justificativa de alteração deve ser informada.\n");
// Expected even when the branch's managers have addresses: the check looks for the address of the
// branch itself.
const QString kSemEmail = QStringLiteral("Não há e-mail cadastrado para a filial posicionada.");

// --- the dialog ------------------------------------------------------------------------------

class JustDialog : public MarksTest {
  protected:
    // Opens the dialog for the current item as the marking does, running `script` on it.
    void open(std::function<void(Cli_cmp07604::TfrmJustReprov&)> script) {
        // The handler stands in for the modal run of the form with this name, and the cast relies
        // on that name belonging to TfrmJustReprov. The script runs inside CriaJustReprov(), so it
        // may capture locals of the test by reference.
        fw_.onModal(QStringLiteral("frmJustReprov"), [script](QWidget& f) {
            auto& d = static_cast<Cli_cmp07604::TfrmJustReprov&>(f);
            // Shown by hand, so that the script can send keys to the memo and read from
            // isVisible() whether the form closed.
            d.show();
            script(d);
            return af::mrNone;
        });
        // Emptied first, so any text found afterwards was handed back by this dialog.
        s().stJustReprov.clear();
        Cli_cmp07604::CriaJustReprov();
    }
};

TEST_F(JustDialog, LayoutAndTheItemsPresentJustification) {
    gotoItem(true);
    {
        // Lets the test store a rejection text directly, with the form's field rules switched off.
        // The block ends the guard before the dialog opens.
        af::FlagGuard noRules(s().boSemValidacao);
        items().Edit();
        items().FieldByName(u"DSJUSTITMAFRPV").setAsString(QStringLiteral("Já reprovado uma vez"));
        items().Post();
    }
    open([](Cli_cmp07604::TfrmJustReprov& d) {
        EXPECT_EQ(d.Caption(), QStringLiteral("Justificativa de reprovação"));
        EXPECT_EQ(d.lblCodTela->text(), QStringLiteral("CMP03109"));
        EXPECT_EQ(d.HelpContext, 10403109);
        EXPECT_EQ(d.size(), QSize(447, 227));
        EXPECT_EQ(d.panMenu->geometry().left(), 392);
        EXPECT_EQ(d.memObserv->toPlainText(), QStringLiteral("Já reprovado uma vez"));
        // 320 characters go in and 300 stay. The dialog hands back all 300; the cut to 100 comes
        // later, when the marking stores the text.
        d.memObserv->setPlainText(QString(320, QLatin1Char('a')));
        EXPECT_EQ(d.memObserv->toPlainText().size(), 300)
            << "the memo takes at most 300 characters";
        af::runAction([&] { d.sbtConfirmaClick(); });
    });
    EXPECT_EQ(s().stJustReprov, QString(300, QLatin1Char('a'))) << "handed back whole";
}

// Enter and Ctrl+Enter both confirm, and Escape hands back an empty text. An empty memo raises the
// error and keeps the dialog open, while blanks pass here and are turned down later by the
// marking.
TEST_F(JustDialog, KeysConfirmCancelAndTheEmptyMemo) {
    gotoItem(true);
    struct Case {
        const char* name;
        QString typed;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool refused;
        QString result;
        bool open;
    };
    const Case cases[] = {
        {"Ctrl+Enter confirms", QStringLiteral("Preço"), Qt::Key_Return, Qt::ControlModifier, false,
         QStringLiteral("Preço"), false},
        {"Enter confirms", QStringLiteral("Prazo"), Qt::Key_Return, Qt::NoModifier, false,
         QStringLiteral("Prazo"), false},
        {"Escape cancels", QStringLiteral("Prazo"), Qt::Key_Escape, Qt::NoModifier, false,
         QString(), false},
        {"empty memo refused", QString(), Qt::Key_Return, Qt::NoModifier, true, QString(), true},
        {"empty memo, Ctrl+Enter refused", QString(), Qt::Key_Return, Qt::ControlModifier, true,
         QString(), true},
        {"blanks pass the dialog", QStringLiteral("   "), Qt::Key_Return, Qt::NoModifier, false,
         QStringLiteral("   "), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Registered before the key press, as the refusal shows its message while the key is being
        // handled.
        if (c.refused) fw_.expectError(kVazia);
        bool stillOpen = false;
        open([&](Cli_cmp07604::TfrmJustReprov& d) {
            d.memObserv->setPlainText(c.typed);
            d.memObserv->setFocus();
            QTest::keyClick(d.memObserv, c.key, c.mods);
            // Read right after the key, before the Escape below closes a dialog that refused to
            // confirm. Without that Escape the refused cases would leave the form open.
            stillOpen = d.isVisible();
            EXPECT_EQ(d.memObserv->toPlainText(), c.typed) << "the memo as it was";
            if (stillOpen) QTest::keyClick(d.memObserv, Qt::Key_Escape);
            EXPECT_FALSE(d.isVisible());
        });
        EXPECT_EQ(stillOpen, c.open);
        EXPECT_EQ(s().stJustReprov, c.result);
        EXPECT_TRUE(fw_.verifyAllConsumed());
    }
}

// --- branch e-mail check (mode 3) ------------------------------------------------------------

class BranchEmail : public MarksTest {};

// The item is approved while the address exists, so the cases on IDMARCADO2 test a withdrawal and
// the one on IDMARCADO3 a rejection. Each must fail with the same message and leave the row, the
// mark table and the dialog count untouched.
TEST_F(BranchEmail, RefusedBeforeAnythingChangesAlsoForAWithdrawal) {
    gotoItem(true);
    showProdutos();
    // The destination branch of the current AF, whose address and manager rows are altered below.
    const QString dest = afs().FieldByName(u"CDFILDEST").AsString();
    // Approved while the branch still has its e-mail (the positive path).
    setMode3(true);
    itemColumn(QStringLiteral("IDMARCADO2"));
    s().dbgItemAFDblClick();
    ASSERT_EQ(current().aprovado, S);
    struct Case {
        const char* name;
        bool noBranchMail, noManagers, serverDown;
        const char* column;
    };
    const Case cases[] = {
        {"only managers' addresses", true, false, false, "IDMARCADO2"},
        {"no address at all", true, true, false, "IDMARCADO2"},
        {"no address, rejecting", true, true, false, "IDMARCADO3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.noBranchMail)
            sql(QStringLiteral("UPDATE FILIAL SET DSEMAILFILIAL = NULL WHERE CDFILIAL = ?"),
                {dest});
        // Prefixing the branch code makes the manager rows miss this branch without deleting them,
        // so the loop can restore them by the prefixed code.
        if (c.noManagers)
            sql(QStringLiteral("UPDATE GESTORAF SET CDFILIAL = 'X' || CDFILIAL WHERE CDFILIAL = ?"),
                {dest});
        const ItemMarks before = current();
        const int approved = s().cdsAuxItAprovaGeral.RecordCount();
        fw_.expectError(kSemEmail);
        // This answer must stay unused: dialogs_ remaining 0 shows that the address is checked
        // before the user is asked for a reason.
        answerDialogs({QStringLiteral("não pode chegar aqui")});
        itemColumn(QString::fromLatin1(c.column));
        af::runAction([&] { s().dbgItemAFDblClick(); });
        EXPECT_TRUE(fw_.verifyAllConsumed());
        EXPECT_EQ(current(), before);
        EXPECT_EQ(s().cdsAuxItAprovaGeral.RecordCount(), approved);
        EXPECT_EQ(dialogs_, 0);
        EXPECT_EQ(items().State(), af::dsBrowse);
        EXPECT_EQ(fw_.busyDepth(), 0);
        EXPECT_FALSE(s().boSemValidacao);
        // Both restores run in each pass. If the managers were not altered, no row carries the
        // prefixed code and the second update changes nothing.
        sql(QStringLiteral("UPDATE FILIAL SET DSEMAILFILIAL = ? WHERE CDFILIAL = ?"),
            {QStringLiteral("compras%1@demo.invalid").arg(dest), dest});
        sql(QStringLiteral("UPDATE GESTORAF SET CDFILIAL = ? WHERE CDFILIAL = ?"),
            {dest, QStringLiteral("X") + dest});
    }
    // Outside mode 3 nothing is asked of the server.
    setMode3(false);
    // The address is missing again, yet the double click withdraws the approval, which shows that
    // the check belongs to mode 3.
    sql(QStringLiteral("UPDATE FILIAL SET DSEMAILFILIAL = NULL WHERE CDFILIAL = ?"), {dest});
    itemColumn(QStringLiteral("IDMARCADO2"));
    s().dbgItemAFDblClick();
    EXPECT_EQ(current().aprovado, N);
    sql(QStringLiteral("UPDATE FILIAL SET DSEMAILFILIAL = ? WHERE CDFILIAL = ?"),
        {QStringLiteral("compras%1@demo.invalid").arg(dest), dest});
}

// The address check needs a server call, and here that call cannot connect. The action must end
// with an error message, no mark, and the busy indicator shown at least once and hidden again.
TEST_F(BranchEmail, AFailingCallEndsTheActionWithTheBusyIndicatorHidden) {
    gotoItem(true);
    showProdutos();
    setMode3(true);
    itemColumn(QStringLiteral("IDMARCADO2"));
    s().netAprova.setPort(1);  // nothing listens there
    // Matches any message of kind Error, since the wording of a transport failure is not the
    // form's own.
    fw_.expect(
        af::test::PromptKind::Message,
        [](const af::test::Prompt& p) { return p.msgKind == af::MsgKind::Error; },
        QStringLiteral("the transport failure"));
    EXPECT_FALSE(af::runAction([&] { s().dbgItemAFDblClick(); }));
    EXPECT_TRUE(fw_.verifyAllConsumed());
    EXPECT_EQ(current().aprovado, N);
    EXPECT_EQ(s().cdsAuxItAprovaGeral.RecordCount(), 0);
    EXPECT_EQ(fw_.busyDepth(), 0);
    EXPECT_GE(fw_.busyShown(), 1);
    // The checks above are EXPECT and not ASSERT, so this line is reached and the connection gets
    // its port back even when one of them fails.
    s().netAprova.setPort(server_->port());
}

// --- display, lookup, copy -------------------------------------------------------------------

class Justification : public MarksTest {};

// The stored text is the same in all four cases; what varies is whether it shows. A new date or a
// new quantity is enough, and with neither the field displays as empty although its value is still
// there.
TEST_F(Justification, ShownOnlyForAnItemWithAChange) {
    gotoItem(false);
    struct Case {
        const char* name;
        bool date, qty;
        bool shown;
    };
    const Case cases[] = {
        {"no change", false, false, false},
        {"new date", true, false, true},
        {"new quantity", false, true, true},
        {"both", true, true, true},
    };
    // Held for the whole loop, because each case posts combinations that the item rules are not
    // meant to judge here.
    af::FlagGuard noRules(s().boSemValidacao);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        items().Edit();
        items().FieldByName(u"DSJUSTITMAF").setAsString(QStringLiteral("Texto guardado"));
        if (c.date)
            items()
                .FieldByName(u"DTNOVAENTRAF")
                .setAsDateTime(QDateTime(QDate(2031, 5, 6), QTime(0, 0)));
        else
            items().FieldByName(u"DTNOVAENTRAF").Clear();
        if (c.qty)
            items().FieldByName(u"QTNOVAPROGAF").setAsFloat(12);
        else
            items().FieldByName(u"QTNOVAPROGAF").Clear();
        items().Post();
        const QString expected = c.shown ? QStringLiteral("Texto guardado") : QString();
        const af::Field& f = items().FieldByName(u"DSJUSTITMAF");
        EXPECT_EQ(f.DisplayText(), expected);
        EXPECT_EQ(f.Text(), expected);
        const int col = Consiste::IndiceCol(*s().dbgItemAF, QStringLiteral("DSJUSTITMAF"));
        // RecNo counts from 1 and model rows from 0, so the first item is row 0. The cell must
        // follow the same display rule as the field.
        EXPECT_EQ(s().dbgItemAF->model()->index(items().RecNo() - 1, col).data().toString(),
                  expected)
            << "the grid's cell";
    }
}

// Closing the lookup without a choice leaves the item in browse. Choosing a row writes its text
// but does not post, so the user can still cancel the edit.
TEST_F(Justification, LookupWritesTheChosenTextAndLeavesTheItemInEdit) {
    gotoItem(true);
    showProdutos();
    itemColumn(QStringLiteral("DSJUSTITMAF"));
    const QString before = items().FieldByName(u"DSJUSTITMAF").AsString();
    fw_.expectPickRow(QStringLiteral("Justificativa de Alteração"), QStringLiteral("CDJUSTSOL"),
                      std::nullopt);
    s().dbgItemAFEditButtonClick();
    EXPECT_EQ(items().State(), af::dsBrowse) << "nothing chosen";
    EXPECT_EQ(items().FieldByName(u"DSJUSTITMAF").AsString(), before);
    // The code 0002 picks the row, but what reaches the item is its description; the code column
    // itself stays hidden in the lookup.
    fw_.expectPickRow(QStringLiteral("Justificativa de Alteração"), QStringLiteral("CDJUSTSOL"),
                      QVariant(QStringLiteral("0002")));
    s().dbgItemAFEditButtonClick();
    EXPECT_EQ(items().State(), af::dsEdit);
    EXPECT_EQ(items().FieldByName(u"DSJUSTITMAF").AsString(),
              QStringLiteral("Falta de estoque no fornecedor"));
    EXPECT_EQ(s().cdsPesqJustSoli.RecordCount(), 6);
    EXPECT_FALSE(s().cdsPesqJustSoli.FieldByName(u"CDJUSTSOL").Visible());
    EXPECT_FALSE(s().boSemValidacao);
    items().Cancel();
    // Not offered on another column, nor in mode 3.
    itemColumn(QStringLiteral("NMPRODUTO"));
    // No pick is queued for this call or for the one in mode 3, so neither may open the lookup.
    s().dbgItemAFEditButtonClick();
    itemColumn(QStringLiteral("DSJUSTITMAF"));
    setMode3(true);
    s().dbgItemAFEditButtonClick();
    EXPECT_TRUE(fw_.verifyAllConsumed());
}

// For each button the second changed item loses its text and the first serves as the source. The
// first button copies to every changed item, the second to the emptied one, and Cancel or closing
// the prompt copies nothing. Items without a change keep their text in all cases.
TEST_F(Justification, CopyWithItsThreeButtons) {
    gotoMixedAF();
    showProdutos();
    // Items with a change: the first keeps its text; the second gets none.
    QStringList changedKeys;
    for (items().First(); !items().Eof(); items().Next())
        if (itemHasChange()) changedKeys << key();
    ASSERT_GE(changedKeys.size(), 2);
    // Despite its name it collects the text of every item, so that unchanged ones can be checked
    // too. It walks the table to the end and leaves it there.
    const auto textsOfChanged = [&] {
        QMap<QString, QString> out;
        for (items().First(); !items().Eof(); items().Next())
            out[key()] = items().FieldByName(u"DSJUSTITMAF").AsString();
        return out;
    };
    struct Case {
        const char* name;
        int button;
        bool all, empties;
    };
    const Case cases[] = {
        {"Todas", af::mrButton1, true, true},
        {"Não informadas", af::mrButton2, false, true},
        {"Cancelar", af::mrButton3, false, false},
        {"closed", af::mrCancel, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetMarks();
        gotoItem(true);
        // Steps from the first changed item to the next one. The scan has no Eof check and relies
        // on the assertion above that the AF has at least two.
        items().Next();
        while (!itemHasChange()) items().Next();
        const QString emptied = key();
        {
            af::FlagGuard noRules(s().boSemValidacao);
            items().Edit();
            items().FieldByName(u"DSJUSTITMAF").Clear();
            items().Post();
        }
        // Each case starts with this table empty, whatever the setup's Post may have left in it.
        s().cdsAlterou.EmptyDataSet();
        gotoItem(true);
        const QString source = items().FieldByName(u"DSJUSTITMAF").AsString();
        const QString here = key();
        ASSERT_FALSE(source.isEmpty());
        const QMap<QString, QString> before = textsOfChanged();
        // textsOfChanged() has moved the table to its end, and the copy takes its text from the
        // current item, so the source is made current again.
        gotoItem(true);
        // Called directly to bring the copy button up to date for this item; a click on a disabled
        // button would do nothing.
        s().dtsItAprovaGeralStateChange();
        ASSERT_TRUE(s().sbtCopy->isEnabled());
        fw_.expectCaptioned(
            QStringLiteral("Copiar a justificativa \"") + source + QStringLiteral("\" para"),
            c.button);
        QTest::mouseClick(s().sbtCopy, Qt::LeftButton);
        EXPECT_TRUE(fw_.verifyAllConsumed());
        EXPECT_EQ(fw_.prompts().back().buttons,
                  (QStringList{QStringLiteral("&Todas"), QStringLiteral("&Não informadas"),
                               QStringLiteral("&Cancelar")}));
        // The message entry msgCopy must not remain in the form's message table once the prompt
        // has been answered.
        EXPECT_FALSE(s().msgPadrao.Contains(QStringLiteral("msgCopy")));
        // Has to come before the next textsOfChanged(), which moves the table itself.
        EXPECT_EQ(key(), here) << "back on the item it started from";
        const QMap<QString, QString> after = textsOfChanged();
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const bool changed = changedKeys.contains(it.key());
            QString expected = it.value();
            // The middle button expects a new text for the emptied item alone, so the other
            // changed items must already have one in the demo data.
            if (changed && (c.all || (c.empties && it.key() == emptied))) expected = source;
            EXPECT_EQ(after.value(it.key()), expected) << it.key().toStdString();
        }
        EXPECT_FALSE(s().boSemValidacao);
        EXPECT_EQ(items().State(), af::dsBrowse);
    }
}

}  // namespace
}  // namespace markstest
