// The approval screen's item change rules and its whole-AF check, on the scripted host with a
// fixed "now", against a real af-server on its demo database plus a few AFs of our own:
//   AF1 0001/0001/0000900001, supplier 1004 (no periodicity), delivery D = today + 10, items
//     P1 20001 "0101001" qty 100, no change (product on offer)
//     P2 20002 "0102001" qty 50, new date D - 2, "Atraso"
//     P3 20003 "0103001" qty 40, new qty 30, "Ajuste"
//     P4 20005 "0202001" qty 10, new qty 0, "Cancelar"
//     P5 20006 "0301001" qty 20, no change
//   AF2 0001/0001/0000900002, supplier 1006 (Tuesday and Thursday), delivery today + 14,
//     one item 20004 qty 10, no change
//   AF3 0001/0001/0000900003, supplier 1004, one item 20007 qty 5, no change
// Every AF's buyer is COMP01, whose blocking days the cases set.
#include "approval/Cli_cmp07600.h"
#include "filter/Cli_cmp07601.h"
#include "platform/framework/Action.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"
#include "platform/framework/HostUnits.h"
#include "platform/framework/ModuleContract.h"
#include "tests/integration/validation/DeliveryTexts.h"
#include "tests/support/AfServerProcess.h"
#include "tests/support/ModuleTearDown.h"
#include "tests/support/ScriptedFramework.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <optional>

namespace {

using af::test::AfServerProcess;
using af::test::kDtMinAtu;
using af::test::kDtProdInv;
using af::test::kFornNPeri;
using Cli_cmp07600::TfrmAprovaAF;

// Refusal texts that the cases hand to expectError() or compare with what was shown. Adjacent
// literals join into one message, so the blank before a closing quote belongs to the text;
// dropping one while rewrapping a line would give a message the screen does not show.
const QString kFORA = QStringLiteral("Operação bloqueada! Prazo para alteração da AF expirado.");
const QString kQtdeDINF = QStringLiteral(
    "Operação bloqueada. Uma vez informada, a nova quantidade sempre deverá ser informada (mesmo "
    "que seu valor "
    "seja igual à qtde. original).");
const QString kQtdeIgual = QStringLiteral(
    "Operação bloqueada.  A quantidade informada não pode ser igual à qtde. original.");
const QString kQtdeMaior =
    QStringLiteral("Quantidade informada dever ser menor que a quantidade original.");
const QString kEntregaDINF = QStringLiteral(
    "Operação bloqueada. Uma vez informada, a nova data de entrega sempre deverá ser informada "
    "(mesmo que seu "
    "valor seja igual à entrega original).");
const QString kDtEntrCompr = QStringLiteral(
    "Operação bloqueada! Data de entrega do item da AF menor que a data permitida parametrizada "
    "para o comprador "
    "da AF.");
const QString kNIntegra =
    QStringLiteral("A AF posicionada não está habilitada para alterações nessa tela.");
const QString kConfNAltera = QStringLiteral(
    "Operação bloqueada! O atendimento da AF posicionada já foi confirmado pelo fornecedor. A AF "
    "não pode ser "
    "alterada.");
const QString kNDataQtde =
    QStringLiteral("Não é permitido alterar data de entrega e quantidade simultaneamente.");
const QString kJustifInf = QStringLiteral("Justificativa deve ser informada.");
const QString kExistIncons = QStringLiteral(
    "Operação Bloqueada! Não é possível confirmar a operação, porque a AF ficará inconsistente ou "
    "fora do limite.");

// Day-first text, the form in which the cases type dates into the grid and in which stEntrega is
// compared. 5 March 2027 gives "05/03/2027".
QString dmy(const QDate& d) {
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

// Each case gets its own server, database fixture and scripted host. The usual order is sql() for
// the parameters under test, openScreen(), gotoItem(), type(), then expectError() just before the
// step that should refuse, and last verifyAllConsumed() to show that the refusal really came. A
// fatal assertion inside a helper ends that helper alone; the case goes on with the failure
// recorded.
class ValidationTest : public ::testing::Test {
  protected:
    // The order matters: the server has to run before its demo lines, port and database file can
    // be asked for, and the fixture goes in last because its dates hang on today_ and d_. A
    // derived fixture that wants a fixed moment must have filled clock_ by now.
    void SetUp() override {
        // The skip returns before server_ is created, and TearDown() relies on that null pointer
        // to leave early.
        if (AfServerProcess::usesPostgres())
            GTEST_SKIP() << "the fixture is written into the SQLite file";
        AfServerProcess::Options options;
        if (clock_.isValid())
            options.extraArgs = {QStringLiteral("--clock"), clock_.toString(Qt::ISODate)};
        server_ = std::make_unique<AfServerProcess>(options);
        ASSERT_TRUE(server_->start()) << server_->error().toStdString();
        // Group 2 is the password and group 3 the branch of the demo line for COMP01, for example
        // "demo operador COMP01 senha abc direitos x filial 0001 nome" yields "abc" and "0001".
        // The pattern is anchored at the start only, so what follows "nome" is free. If several
        // lines matched, the last one would win.
        static const QRegularExpression re(QStringLiteral(
            "^demo operador (COMP01) senha (\\S+) direitos \\S+ filial (\\S+) nome"));
        QString password, branch;
        for (const QString& line : server_->demoLines()) {
            const auto m = re.match(line);
            if (m.hasMatch()) {
                password = m.captured(2);
                branch = m.captured(3);
            }
        }
        ASSERT_FALSE(password.isEmpty()) << "no demo operator COMP01";
        af::LoginData& login = fw_.loginData();
        login.operador = QStringLiteral("COMP01");
        login.filiProc = branch;
        login.webUrl = server_->host();
        login.webPort = server_->port();
        login.token = server_->login(login.operador, password, branch);
        ASSERT_FALSE(login.token.isEmpty());
        fw_.setSetting(QStringLiteral("database/file"), server_->sqliteFile());
        // The server's clock: its real one, or the fixed moment a case starts it with (the
        // workstation then agrees with it).
        today_ = clock_.isValid() ? clock_.date() : QDate::currentDate();
        // Most item and AF dates are written relative to this day. With the clock fixed at 10
        // March 2027, D is 20 March; a case that moves only the AF's delivery date leaves the
        // items' own dates at D.
        d_ = today_.addDays(10);
        fw_.setNow(clock_.isValid() ? clock_ : QDateTime(today_, QTime(10, 0)));
        writeFixture();
    }

    // googletest runs this even after a skip or a fatal failure in SetUp(), hence the test for
    // server_. Once openScreen() has created the screen, finalizeModule() takes over the closing
    // checks; otherwise the busy count and the unused script entries are checked here. The server
    // is stopped last, so the module can still reach it while closing.
    void TearDown() override {
        if (!server_) return;
        if (aprova_) {
            af::test::finalizeModule(fw_);
        } else {
            EXPECT_EQ(fw_.busyDepth(), 0) << "busy indicator left on";
            fw_.verifyAllConsumed();
        }
        server_->stop();
    }

    // Runs a statement on the server's database (the fixture and the cases' parameters).
    void sql(const QString& text, const QVariantList& params = {}) {
        {
            // The connection and the query live in an inner block because Qt wants no object using
            // a connection to be left when removeDatabase() is called. The name "fixture" keeps
            // this connection apart from the default one and is free again for the next call.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
            db.setDatabaseName(server_->sqliteFile());
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            q.prepare(text);
            // Values are bound by position, so the order of `params` must follow the question
            // marks in the statement.
            for (int i = 0; i < params.size(); ++i) q.bindValue(i, params[i]);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString() << " in "
                                  << text.toStdString();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    }
    // Database form of a date, with midnight written out as literal text: 14 March 2027 becomes
    // "2027-03-14 00:00:00". The rules compare dates with moments, so a row written with another
    // time of day would shift the limits.
    static QString day(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd 00:00:00")); }

    // Sets a neutral starting point: mode '1', no limit hour in either parameter table, no
    // blocking days, no minimum order or lot, and suppliers who allow changes after confirmation.
    // A case then switches on just the rule it is about, and a refusal can be traced to that one
    // parameter.
    void writeFixture() {
        sql(QStringLiteral("UPDATE PARAMGERAL SET IDSISDOS = '1', HRLIMITEALTERAAF = NULL"));
        sql(QStringLiteral(
            "UPDATE PARAMFILIAL SET HRLIMITEALTERAAF = NULL WHERE CDFILIAL = '0001'"));
        sql(QStringLiteral("UPDATE COMPRADOR SET VRDIASBLOQALTAF = 0 WHERE CDOPERADOR = 'COMP01'"));
        // Supplier 1006 alone gets periodicity "02"; 1004 gets a typed null. The periodicity case
        // needs both, one supplier that limits the weekdays and one that accepts the same
        // Wednesday.
        for (const char* sup : {"1004", "1006"})
            sql(QStringLiteral(
                    "UPDATE FORNECEDOR SET IDGERAFDTENT = 'N', CDPERIENTR = ?, IDPERALTAFCONF = "
                    "'S',"
                    " USR_INTEGRAMESAP = 'N', VRMINIMOAF = 0, QTLOTEMIN = 0, CDFORNERELAC = NULL"
                    " WHERE CDFORNECED = ?"),
                {qstrcmp(sup, "1006") == 0 ? QVariant(QStringLiteral("02"))
                                           : QVariant(QMetaType(QMetaType::QString)),
                 QString::fromLatin1(sup)});
        // Inserts one AF dated yesterday, not confirmed by the supplier, open to changes and
        // without audit. Cases override single columns afterwards with an UPDATE, which must run
        // before openScreen() loads the list.
        const auto af = [&](const char* nr, const char* sup, const QDate& delivery) {
            sql(QStringLiteral(
                    "INSERT INTO AUTFORN (CDFILDEST, CDFILLANC, NRAUTOFORN, DTAUTOFORN, "
                    "CDFORNECED, DTPROGENTAF,"
                    " VRTOTALAF, CDOPERADOR, IDOBLIBAFMAN, IDTIPOLANCAF, IDAUDALTAF, IDTPENVAFFOR, "
                    "NRSEQAPURAF,"
                    " IDSITUATUAAF, IDATUSOLILAF, IDTPENVAFNORMAL, IDCONFFORN, IDPERMALTAF)"
                    " VALUES ('0001', '0001', ?, ?, ?, ?, 1000, 'COMP01', 'N', 'A', 'N', '1', "
                    "'9001', 'A', 'N',"
                    " 'E', 'N', 'S')"),
                {QString::fromLatin1(nr), day(today_.addDays(-1)), QString::fromLatin1(sup),
                 day(delivery)});
        };
        // Inserts one item at price 10. Its original date is D whatever the AF's own delivery
        // date, so the item of AF2 has D = today + 10 while its AF says today + 14. IDTIPOLANITM
        // is 'A' when a justification is given and null otherwise; the one-date supplier case
        // later tells the two apart.
        const auto item = [&](const char* nr, const char* prod, double qty, const QVariant& newDate,
                              const QVariant& newQty, const QVariant& just) {
            sql(QStringLiteral("INSERT INTO ITEMAUTF (CDFILDEST, CDFILLANC, NRAUTOFORN, CDPRODUTO, "
                               "CDMARCA, DTPROGITMAF,"
                               " QTPROGITMAF, VRPREUNIAF, DTNOVAENTRAF, QTNOVAPROGAF, DSJUSTITMAF, "
                               "IDTIPOLANITM)"
                               " VALUES ('0001', '0001', ?, ?, '00001', ?, ?, 10, ?, ?, ?, ?)"),
                {QString::fromLatin1(nr), QString::fromLatin1(prod), day(d_), qty, newDate, newQty,
                 just,
                 just.isNull() ? QVariant(QMetaType(QMetaType::QString))
                               : QVariant(QStringLiteral("A"))});
        };
        // A QVariant built from a type alone is null but keeps its type, so the column receives
        // NULL and `just.isNull()` holds.
        const QVariant none(QMetaType(QMetaType::QString));
        // Null means that no new quantity was given, which differs from 0.0: item 20005 has a
        // stored new quantity of zero, and the rules treat emptying the two differently.
        const QVariant noQty(QMetaType(QMetaType::Double));
        af("0000900001", "1004", d_);
        item("0000900001", "20001", 100, none, noQty, none);
        item("0000900001", "20002", 50, day(d_.addDays(-2)), noQty, QStringLiteral("Atraso"));
        item("0000900001", "20003", 40, none, 30.0, QStringLiteral("Ajuste"));
        item("0000900001", "20005", 10, none, 0.0, QStringLiteral("Cancelar"));
        item("0000900001", "20006", 20, none, noQty, none);
        af("0000900002", "1006", today_.addDays(14));
        item("0000900002", "20004", 10, none, noQty, none);
        af("0000900003", "1004", d_);
        item("0000900003", "20007", 5, none, noQty, none);
    }

    // Creates the screen, confirms the filter for every destination branch and opens AF `nr`
    // on page "Produtos".
    void openScreen(const QString& nr = QStringLiteral("0000900001")) {
        // Initialize() comes before any form is created. The module's globals are then set by
        // hand, since here the case and not a host menu creates the screen, and the filter's code
        // and the assertions go through those same globals.
        Initialize();
        aprova_ = af::createForm<TfrmAprovaAF>();
        Cli_cmp07600::frmAprovaAF = aprova_;
        Cli_cmp07600::boStCriado = true;
        ASSERT_TRUE(aprova_->netAprova.Connected());
        // The working data sets are created only if they are not open yet, because CreateDataSet()
        // is meant for a closed one. With cdsAlterou open from the start, alterou() counts real
        // records.
        for (af::ClientDataSet* t :
             {&aprova_->cdsAlterou, &aprova_->cdsAuxItAprovaGeral, &aprova_->cdsAuxItAprovaGeral1})
            if (!t->Active()) t->CreateDataSet();
        Cli_cmp07601::frmFiltroAprovacao = af::createForm<Cli_cmp07601::TfrmFiltroAprovacao>();
        Cli_cmp07601::boFilCriado = true;
        Cli_cmp07601::TfrmFiltroAprovacao& d = *Cli_cmp07601::frmFiltroAprovacao;
        // The filter is shown and activated explicitly, then confirmed by a real click, so its own
        // handler loads the list. boModalResult proves that the confirmation was accepted; without
        // it the Locate() in gotoAF() would have no list to search.
        d.show();
        d.activateForm();
        d.rbtTFiliDest->setChecked(true);
        QTest::mouseClick(d.sbtConfirma, Qt::LeftButton);
        ASSERT_TRUE(Cli_cmp07601::boModalResult);
        gotoAF(nr);
        aprova_->pgcPadrao->setCurrentWidget(aprova_->tshProdutos);
    }
    // Moves the list to an AF and demands that items came with it. An AF whose items were missing
    // would otherwise let a later "nothing happened" check pass for the wrong reason.
    void gotoAF(const QString& nr) {
        ASSERT_TRUE(aprova_->cdsAprova.Locate(QStringLiteral("NRAUTOFORN"), nr))
            << nr.toStdString();
        ASSERT_GT(it().RecordCount(), 0);
    }

    // A flag of the current AF as the list holds it.
    void setAF(const char* field, const QString& value) {
        // Writes to the client's list only and leaves the database as it is, so it works after
        // openScreen(), where an UPDATE through sql() would come too late for the loaded record.
        aprova_->cdsAprova.Edit();
        aprova_->cdsAprova.FieldByName(QString::fromLatin1(field)).setAsString(value);
        aprova_->cdsAprova.Post();
    }
    af::ClientDataSet& it() { return aprova_->cdsItAprovaGeral; }
    af::Field& f(const char* name) { return it().FieldByName(QString::fromLatin1(name)); }
    void gotoItem(const char* prod) {
        ASSERT_TRUE(it().Locate(QStringLiteral("CDPRODUTO"), QString::fromLatin1(prod))) << prod;
    }
    // Columns are looked up by field name, so the cases do not depend on the order of the grid's
    // columns.
    int col(const char* field) {
        return Consiste::IndiceCol(*aprova_->dbgItemAF, QString::fromLatin1(field));
    }
    int selectedColumn() { return aprova_->dbgItemAF->SelectedIndex(); }
    // Moves the grid's current cell as the user does (the column left runs its exit).
    void selectColumn(const char* field) { aprova_->dbgItemAF->setSelectedIndex(col(field)); }
    // Types into a cell of the current item, as the grid's editor hands the text over.
    void type(const char* field, const QString& text) {
        // Selecting the column first means that a call for another column leaves the current one
        // and runs its exit rules. Typing a date and then a justification therefore checks the
        // date in between. The text then goes in through the model's edit role, which leaves the
        // item in edit; nothing is posted until post() or a change of row.
        selectColumn(field);
        QAbstractItemModel* m = aprova_->dbgItemAF->model();
        m->setData(m->index(it().DisplayCurrentRow(), col(field)), text, Qt::EditRole);
    }
    // Returns true when the post went through and false when a rule refused it. runAction() takes
    // the refusal as the host would and hands it on as a shown error, so the matching
    // expectError() must be scripted before the call.
    bool post() {
        return af::runAction([this] { it().Post(); });
    }
    // A data set that is not open counts as no changed AF, so the helper can be used before the
    // first change is recorded.
    int alterou() { return aprova_->cdsAlterou.Active() ? aprova_->cdsAlterou.RecordCount() : 0; }
    // After leaving the date cell: the item still in edit with `date`, the focus on the next
    // column, or back on the date when refused, page "Produtos", no changed-AF record.
    void expectDateCellLeft(const QDate& date, bool refused) {
        // A refusal does not roll the cell back: the date asserted here is the typed one in both
        // outcomes, and only the focused column tells them apart.
        EXPECT_EQ(it().State(), af::dsEdit);
        EXPECT_EQ(f("DTNOVAENTRAF").AsDateTime().date(), date);
        EXPECT_EQ(selectedColumn(), col(refused ? "DTNOVAENTRAF" : "QTNOVAPROGAF"));
        EXPECT_EQ(aprova_->pgcPadrao->currentWidget(), aprova_->tshProdutos);
        EXPECT_EQ(alterou(), 0);
    }
    // Server calls of a method so far.
    int calls(const char* method) {
        // Counts matching entries in the server's log. The closing blank keeps a longer method
        // name that starts with the same letters from being counted. The log runs from the
        // server's start, opening the screen included, so cases take a count beforehand and
        // compare the difference.
        return int(server_->serverLog().count(QStringLiteral("call CMP07600.rdmAprova.") +
                                              QString::fromLatin1(method) + QLatin1Char(' ')));
    }
    static QStringList lines(const QListWidget* l) {
        QStringList out;
        for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
        return out;
    }

    // Declared before the server and thus destroyed after it, as members go in reverse order.
    af::test::ScriptedFramework fw_;
    QDateTime clock_;  // set before SetUp: af-server runs with --clock at this moment
    std::unique_ptr<AfServerProcess> server_;
    // Set by openScreen() and null until then; TearDown() reads it to decide which closing checks
    // apply. The fixture does not delete it.
    TfrmAprovaAF* aprova_ = nullptr;
    // today_ is the day the server sees and d_ is ten days later. Both are filled in SetUp() and
    // stay fixed for the case, even where a case later moves the workstation's "now".
    QDate today_;
    QDate d_;
};

// --- the date's set-text and bad input ------------------------------------------------------

TEST_F(ValidationTest, ADateTextWithoutDigitsEmptiesTheDateAndOneWithDigitsIsRead) {
    openScreen();
    struct Case {
        QString text;
        // No value means that the field must be null after typing.
        std::optional<QDate> stored;
    };
    // The first text is what an empty date mask leaves behind and the second is the separators
    // alone; both lack digits and empty the stored D - 2. The third has digits and is read as D -
    // 3.
    const Case cases[] = {
        {QStringLiteral("  /  /    "), std::nullopt},
        {QStringLiteral("//"), std::nullopt},
        {dmy(d_.addDays(-3)), d_.addDays(-3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        gotoItem("20002");
        type("DTNOVAENTRAF", c.text);
        EXPECT_EQ(it().State(), af::dsEdit);
        if (c.stored) {
            EXPECT_EQ(f("DTNOVAENTRAF").AsDateTime().date(), *c.stored);
        } else {
            EXPECT_TRUE(f("DTNOVAENTRAF").IsNull());
        }
        // Dropping the edit brings back the stored date, so each text starts from D - 2. The date
        // column is not left in between, so no bound or deadline rule runs and no prompt is due.
        it().Cancel();
    }
    EXPECT_TRUE(fw_.prompts().empty());
}

TEST_F(ValidationTest, ATextThatIsNoDateIsRefusedAndTheItemStaysInEditWithWhatWasTyped) {
    openScreen();
    gotoItem("20002");
    // Typed first to show that a refused date does not cost the user the other changes made to the
    // same item.
    type("DSJUSTITMAF", QStringLiteral("Fornecedor pediu"));
    // One text is a complete date for a day that does not exist, the other stops after day and
    // month. Both must fail while being read, before any rule on the date's value.
    for (const QString& bad : {QStringLiteral("31/02/2027"), QStringLiteral("99/99")}) {
        SCOPED_TRACE(bad.toStdString());
        fw_.expectError(QStringLiteral("Data inválida."));
        type("DTNOVAENTRAF", bad);
        EXPECT_TRUE(fw_.verifyAllConsumed());
        EXPECT_EQ(it().State(), af::dsEdit);
        // The stored D - 2 survives, since a text that cannot be read puts nothing into the field.
        EXPECT_EQ(f("DTNOVAENTRAF").AsDateTime().date(), d_.addDays(-2));
        EXPECT_EQ(f("DSJUSTITMAF").AsString(), QStringLiteral("Fornecedor pediu"));
    }
    EXPECT_EQ(alterou(), 0);
    // boData and stEntrega hold the date remembered by a post that passed. Nothing was posted
    // here, so they must still be at their starting values.
    EXPECT_FALSE(Cli_cmp07600::boData);
    EXPECT_TRUE(Cli_cmp07600::stEntrega.isEmpty());
}

// --- edit masks in the item grid ----------------------------------------------------------------

// The open editor of the item grid's current cell (nullptr when none is open).
QLineEdit* openEditor(af::TDBGrid& g) {
    // Visibility is tested because Qt may delete a closed editor only later, when events are
    // processed; a plain search could return the old line edit instead of the one just opened.
    for (QLineEdit* e : g.viewport()->findChildren<QLineEdit*>())
        if (e->isVisible()) return e;
    return nullptr;
}

// The new date is typed into the date picture; a text that is no date is refused once and the
// editor opens again with what was typed; the product code is shown with the product mask.
TEST_F(ValidationTest, TheItemGridTypesDatesIntoTheirMaskAndShowsTheProductCodeMasked) {
    // The mask setting is in place before the screen is created, so DBPict() below can build the
    // product picture from it.
    fw_.setSetting(QStringLiteral("masks/produto"), QStringLiteral("99.99.999;_"));
    openScreen();
    aprova_->boPrimAtivacao = false;
    aprova_->cdsItAprovaGeral.FieldByName(u"CDARVPROD")
        .setEditMask(Orvalis::DBPict(Orvalis::pkProduto));
    aprova_->show();
    QCoreApplication::processEvents();
    af::TDBGrid& g = *aprova_->dbgItemAF;
    gotoItem("20001");
    const int row = it().DisplayCurrentRow();
    // The mask is applied to the display only: seven stored digits 0101001 appear as 01.01.001.
    // Code that uses the field's value gets it without points.
    EXPECT_EQ(g.model()->index(row, col("CDARVPROD")).data().toString(),
              QStringLiteral("01.01.001"));
    EXPECT_EQ(f("CDARVPROD").AsString(), QStringLiteral("0101001"))
        << "the value keeps no literals";

    selectColumn("DTNOVAENTRAF");
    g.setFocus();
    // F2 opens the editor the way a user would, which puts the mask on a real line edit; type()
    // writes through the model and would bypass it.
    QTest::keyClick(&g, Qt::Key_F2);
    QLineEdit* e = openEditor(g);
    ASSERT_NE(e, nullptr) << "no editor opened";
    EXPECT_EQ(e->inputMask(), QStringLiteral("00/00/0000;_"));
    EXPECT_EQ(e->displayText(), QStringLiteral("__/__/____"));

    // 31 February: refused once, typed text kept in the reopened editor.
    fw_.expectError(QStringLiteral("Data inválida."));
    // Eight digits are enough, as the input mask supplies the slashes: 31022027 reads 31/02/2027.
    QTest::keyClicks(e, QStringLiteral("31022027"));
    EXPECT_EQ(e->displayText(), QStringLiteral("31/02/2027"));
    QTest::keyClick(e, Qt::Key_Return);
    // Queued events are delivered before the editor is looked up again, because it may be closed
    // and reopened through them. The pointer `e` must not be used past this point until
    // openEditor() has filled it anew.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(fw_.verifyAllConsumed());
    EXPECT_EQ(fw_.shownTexts().count(QStringLiteral("Data inválida.")), 1);
    EXPECT_TRUE(f("DTNOVAENTRAF").IsNull());
    e = openEditor(g);
    ASSERT_NE(e, nullptr) << "the editor did not open again after the refusal";
    EXPECT_EQ(e->displayText(), QStringLiteral("31/02/2027"));
    EXPECT_EQ(g.currentIndex().column(), col("DTNOVAENTRAF"));

    // Corrected in place: the day typed over, the date stored.
    e->setCursorPosition(0);
    // With an input mask, typing replaces characters instead of inserting them, so "28" at
    // position 0 turns 31/02/2027 into 28/02/2027.
    QTest::keyClicks(e, QStringLiteral("28"));
    QTest::keyClick(e, Qt::Key_Return);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(f("DTNOVAENTRAF").AsDateTime().date(), QDate(2027, 2, 28));
    EXPECT_TRUE(fw_.verifyAllConsumed());
    it().Cancel();
}

// --- under boSemValidacao only cdsAlterou is written ------------------------------------------

TEST_F(ValidationTest, UnderBoSemValidacaoAPostRunsNoRuleAndRecordsOnlyARealChange) {
    openScreen();
    struct Case {
        const char* name;
        const char* prod;
        const char* field;
        QString value;
        // How many records cdsAlterou must hold after the post, 1 for a change worth recording and
        // 0 otherwise.
        int recorded;
    };
    // The rows run in order on one screen and their posts add up. Row two empties the date of
    // 20002 but leaves its justification at "Atraso", so row three writes back the value already
    // there and records nothing. A mark on an item counts as no change of the AF either.
    const Case cases[] = {
        {"justification changed", "20001", "DSJUSTITMAF", QStringLiteral("Nova"), 1},
        {"date emptied", "20002", "DTNOVAENTRAF", QString(), 0},
        {"same justification", "20002", "DSJUSTITMAF", QStringLiteral("Atraso"), 0},
        {"mark only", "20001", "IDMARCADO2", QStringLiteral("S"), 0},
    };
    const int before = calls("GetHoraAtual") + calls("GetDiasBloqAltAF");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row; otherwise the record left by the first row would be counted for
        // the later ones.
        if (aprova_->cdsAlterou.Active()) aprova_->cdsAlterou.EmptyDataSet();
        gotoItem(c.prod);
        {
            // The flag is held for this block only, so moving to the next item happens with the
            // rules switched on again.
            af::FlagGuard semValidacao(aprova_->boSemValidacao);
            it().Edit();
            f(c.field).setAsString(c.value);
            ASSERT_TRUE(post());
        }
        EXPECT_EQ(alterou(), c.recorded);
        if (c.recorded) {
            EXPECT_EQ(aprova_->cdsAlterou.FieldByName(u"NRAUTOFORN").AsString(),
                      QStringLiteral("0000900001"));
            EXPECT_EQ(aprova_->cdsAlterou.FieldByName(u"CDFILDEST").AsString(),
                      QStringLiteral("0001"));
            EXPECT_EQ(aprova_->cdsAlterou.FieldByName(u"CDFILLANC").AsString(),
                      QStringLiteral("0001"));
        }
    }
    // The deadline and the blocking days each need a server call, so an unchanged count shows that
    // neither rule was entered. A look at the prompts alone would miss a rule that ran and passed.
    EXPECT_EQ(calls("GetHoraAtual") + calls("GetDiasBloqAltAF"), before) << "a rule ran";
    EXPECT_TRUE(fw_.prompts().empty());
    EXPECT_FALSE(Cli_cmp07600::boData);
    EXPECT_TRUE(Cli_cmp07600::stEntrega.isEmpty());
}

// --- mode 3: bounds of the new date ---------------------------------------------------------

struct BoundCase {
    const char* name;
    // Offset in days, counted from today if fromToday is set and from D otherwise.
    int fromD;
    bool fromToday;
    QString refusal;
};

// Runs in mode '3', where leaving the date column checks the new date against today and the AF's
// delivery date.
class Mode3DateBounds : public ValidationTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(Mode3DateBounds, LeavingTheDateColumnChecksTheBounds) {
    const BoundCase c = GetParam();
    sql(QStringLiteral("UPDATE PARAMGERAL SET IDSISDOS = '3'"));
    openScreen();
    gotoItem("20001");
    const QDate asked = (c.fromToday ? today_ : d_).addDays(c.fromD);
    type("DTNOVAENTRAF", dmy(asked));
    // The refusal is scripted after typing and before the move, because it has to come from
    // leaving the column. Typing a readable date raises nothing by itself.
    if (!c.refusal.isEmpty()) fw_.expectError(c.refusal);
    selectColumn("QTNOVAPROGAF");
    EXPECT_TRUE(fw_.verifyAllConsumed());
    expectDateCellLeft(asked, !c.refusal.isEmpty());
}

// Both bounds are inclusive. If today is 10 March, D is 20 March: 20 March passes and 21 March is
// refused, 10 March passes and 9 March is refused.
INSTANTIATE_TEST_SUITE_P(Cases, Mode3DateBounds,
                         ::testing::Values(BoundCase{"AFDeliveryDate", 0, false, {}},
                                           BoundCase{"DayAfterAFDelivery", 1, false, kDtProdInv},
                                           BoundCase{"Today", 0, true, {}},
                                           BoundCase{"Yesterday", -1, true, kDtMinAtu}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- mode 3: the supplier's periodicity -----------------------------------------------------

TEST_F(ValidationTest, Mode3PeriodicityIsAskedOncePerBranchSupplierAndDate) {
    sql(QStringLiteral("UPDATE PARAMGERAL SET IDSISDOS = '3'"));
    openScreen(QStringLiteral("0000900002"));
    // The search starts with today itself and ends at most six days on, so Tuesday is no later
    // than today + 6 and Wednesday no later than today + 7. Both stay between today and the
    // delivery dates of the two AFs, today + 10 and today + 14, and no bound rule can interfere.
    QDate tuesday = today_;
    while (tuesday.dayOfWeek() != 2) tuesday = tuesday.addDays(1);
    const QDate wednesday = tuesday.addDays(1);
    struct Case {
        const char* af;
        QDate date;
        QString refusal;
        int callsAfter;
    };
    // callsAfter is the running total of server calls. Going from 1 to 2 to 2 to 3 to 3 shows that
    // an answer is kept for the supplier and date together, and that a refusal is kept as well as
    // a permission: the last row is refused without a new call.
    const Case cases[] = {
        {"0000900002", tuesday, {}, 1},            // Tuesday and Thursday: allowed
        {"0000900002", wednesday, kFornNPeri, 2},  // the next Thursday comes back
        {"0000900002", tuesday, {}, 2},            // asked before: from the memo
        {"0000900001", wednesday, {}, 3},          // another supplier, its own answer
        {"0000900002", wednesday, kFornNPeri, 3},  // refused again from the memo
    };
    const int start = calls("Carrega_PeriForn");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.af) + " " + c.date.toString().toStdString());
        gotoAF(QString::fromLatin1(c.af));
        it().First();
        type("DTNOVAENTRAF", dmy(c.date));
        if (!c.refusal.isEmpty()) fw_.expectError(c.refusal);
        selectColumn("QTNOVAPROGAF");
        EXPECT_TRUE(fw_.verifyAllConsumed());
        EXPECT_EQ(calls("Carrega_PeriForn") - start, c.callsAfter);
        // The typed date is dropped before the next row moves to another AF; leaving the item in
        // edit would make that move post it and run further rules.
        it().Cancel();
    }
}

// --- quantity rules (mode 3: no deadline call) ------------------------------------------------

struct QtyCase {
    const char* name;
    const char* prod;
    // Text for the new quantity; an empty string empties the cell.
    QString typed;
    QString refusal;
};

// Leaves the quantity column without posting, so what is tested is the column's own check. A
// refused quantity stays typed and the focus returns to it.
class QuantityRules : public ValidationTest, public ::testing::WithParamInterface<QtyCase> {};

TEST_P(QuantityRules, LeavingTheQuantityColumnChecksTheNewQuantity) {
    const QtyCase c = GetParam();
    sql(QStringLiteral("UPDATE PARAMGERAL SET IDSISDOS = '3'"));
    openScreen();
    gotoItem(c.prod);
    type("QTNOVAPROGAF", c.typed);
    if (!c.refusal.isEmpty()) fw_.expectError(c.refusal);
    selectColumn("DSJUSTITMAF");
    EXPECT_TRUE(fw_.verifyAllConsumed());
    EXPECT_EQ(it().State(), af::dsEdit);
    EXPECT_EQ(selectedColumn(), col(c.refusal.isEmpty() ? "DSJUSTITMAF" : "QTNOVAPROGAF"));
    EXPECT_EQ(alterou(), 0);
}

// Item 20003 has 40 ordered and a stored new quantity of 30: emptying it or typing 40 is refused,
// 35 passes, and 45 is refused as an increase. The stored zero of 20005 may be emptied. Item 20001
// is on offer, which lets its 100 grow to 120.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuantityRules,
    ::testing::Values(QtyCase{"StoredPositiveEmptied", "20003", QString(), kQtdeDINF},
                      QtyCase{"StoredZeroEmptied", "20005", QString(), {}},
                      QtyCase{"EqualToOriginal", "20003", QStringLiteral("40"), kQtdeIgual},
                      QtyCase{"BelowOriginal", "20003", QStringLiteral("35"), {}},
                      QtyCase{"IncreaseNotOnOffer", "20003", QStringLiteral("45"), kQtdeMaior},
                      QtyCase{"IncreaseOnOffer", "20001", QStringLiteral("120"), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- blocking days of the AF's buyer ------------------------------------------------------------

struct BlockCase {
    const char* name;
    int days;
    // Places the item's original date this many days after today.
    int originalFromToday;
    QString refusal;
};

// The rule looks at the item's original delivery date, not at a new one, so a mere change of
// justification is enough to set it off.
class BlockingDays : public ValidationTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockingDays, PostingChecksTheOriginalDateAgainstTheBuyersDays) {
    const BlockCase c = GetParam();
    sql(QStringLiteral("UPDATE COMPRADOR SET VRDIASBLOQALTAF = ? WHERE CDOPERADOR = 'COMP01'"),
        {double(c.days)});
    // Both parameters are written before openScreen(), since the screen takes the original date
    // from the items it loads.
    sql(QStringLiteral("UPDATE ITEMAUTF SET DTPROGITMAF = ? WHERE NRAUTOFORN = '0000900001' AND "
                       "CDPRODUTO = '20001'"),
        {day(today_.addDays(c.originalFromToday))});
    openScreen();
    gotoItem("20001");
    type("DSJUSTITMAF", QStringLiteral("Pedido da filial"));
    if (!c.refusal.isEmpty()) fw_.expectError(c.refusal);
    EXPECT_EQ(post(), c.refusal.isEmpty());
    EXPECT_TRUE(fw_.verifyAllConsumed());
    EXPECT_EQ(it().State(), c.refusal.isEmpty() ? af::dsBrowse : af::dsEdit);
    EXPECT_EQ(alterou(), c.refusal.isEmpty() ? 1 : 0);
    // On a refusal the focus goes to the original date, the value that caused it, although the
    // user had edited the justification. The typed justification stays in the open edit.
    if (!c.refusal.isEmpty()) {
        EXPECT_EQ(selectedColumn(), col("DTPROGITMAF"));
        EXPECT_EQ(f("DSJUSTITMAF").AsString(), QStringLiteral("Pedido da filial"));
    }
}

// With 5 days counted from the server's today (at midnight), today + 5 is the first date
// accepted and today + 4 the last refused.
INSTANTIATE_TEST_SUITE_P(Cases, BlockingDays,
                         ::testing::Values(BlockCase{"FiveDaysOnTheLimit", 5, 5, {}},
                                           BlockCase{"FiveDaysOneDayShort", 5, 4, kDtEntrCompr},
                                           BlockCase{"NoDays", 0, 0, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- change deadline (other modes) ------------------------------------------------------------

struct DeadlineCase {
    const char* name;
    // Null stores NULL in the branch's parameter, which means no limit hour.
    const char* limit;
    // Where the workstation's day lies relative to D; the time is noon in each row.
    int nowFromD;
    int newFromD;
    QString refusal;
};

// Runs in the fixture's mode '1'. The workstation's day and the server's time of day come from two
// different clocks here, so the cases can move the first while the second goes on as it is.
class Deadline : public ValidationTest, public ::testing::WithParamInterface<DeadlineCase> {};

// The server's time of day is its real clock: a limit of "00:00:00" lies behind it and
// "99:99:99" ahead of it, as texts. The earliest change moment is the AF's delivery day D.
TEST_P(Deadline, LeavingTheDateColumnChecksTheDeadline) {
    const DeadlineCase c = GetParam();
    sql(QStringLiteral("UPDATE PARAMFILIAL SET HRLIMITEALTERAAF = ? WHERE CDFILIAL = '0001'"),
        {c.limit ? QVariant(QString::fromLatin1(c.limit))
                 : QVariant(QMetaType(QMetaType::QString))});
    openScreen();
    // Moved only after the screen is open, so the list is loaded on the ordinary day and just the
    // deadline check sees the later one.
    fw_.setNow(QDateTime(d_.addDays(c.nowFromD), QTime(12, 0)));
    gotoItem("20002");
    type("DTNOVAENTRAF", dmy(d_.addDays(c.newFromD)));
    if (!c.refusal.isEmpty()) fw_.expectError(c.refusal);
    selectColumn("QTNOVAPROGAF");
    EXPECT_TRUE(fw_.verifyAllConsumed());
    EXPECT_EQ(selectedColumn(), col(c.refusal.isEmpty() ? "QTNOVAPROGAF" : "DTNOVAENTRAF"));
    EXPECT_EQ(alterou(), 0);
}

// The first row meets every condition: it is day D, the new date D - 1 is not after that day, and
// the limit hour has passed. The other rows each change one value of it and pass, so each
// condition is shown to be needed: no limit, a limit still ahead, a new date of D + 1, or a
// workstation still at D - 1.
INSTANTIATE_TEST_SUITE_P(Cases, Deadline,
                         ::testing::Values(DeadlineCase{"Passed", "00:00:00", 0, -1, kFORA},
                                           DeadlineCase{"NoLimit", nullptr, 0, -1, {}},
                                           DeadlineCase{"LimitAhead", "99:99:99", 0, -1, {}},
                                           DeadlineCase{"NewDateAfterToday", "00:00:00", 0, 1, {}},
                                           DeadlineCase{
                                               "BeforeEarliestMoment", "00:00:00", -1, -1, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the same rules at exact moments: af-server's clock fixed, the workstation agreeing --------

struct ClockedDeadlineCase {
    const char* name;
    const char* serverTime;
    QString refusal;
};

class DeadlineAtTheSecond : public ValidationTest,
                            public ::testing::WithParamInterface<ClockedDeadlineCase> {
  protected:
    // The parameter is available while the fixture is constructed, and this is the place to use
    // it: SetUp() of the base class reads clock_ to start the server and to derive today_.
    DeadlineAtTheSecond() {
        clock_ = QDateTime::fromString(
            QStringLiteral("2027-03-14T") + QString::fromLatin1(GetParam().serverTime),
            Qt::ISODate);
    }
};

// Limit hour 12:00:00, the AF's delivery day (the earliest change moment) today, the new date
// today: only the server's time of day, compared as text, decides.
TEST_P(DeadlineAtTheSecond, TheServersTimeOfDayIsComparedWithTheLimitAsText) {
    const ClockedDeadlineCase c = GetParam();
    ASSERT_TRUE(clock_.isValid()) << c.serverTime;
    sql(QStringLiteral(
        "UPDATE PARAMFILIAL SET HRLIMITEALTERAAF = '12:00:00' WHERE CDFILIAL = '0001'"));
    // Only the AF's delivery date moves to today; without this the earliest change moment would be
    // ten days ahead and both rows would pass whatever the hour.
    sql(QStringLiteral("UPDATE AUTFORN SET DTPROGENTAF = ? WHERE NRAUTOFORN = '0000900001'"),
        {day(today_)});
    openScreen();
    gotoItem("20002");
    // Guards the setup: the item's row must carry the AF's new delivery date at exact midnight, or
    // the comparison below would test something else.
    ASSERT_EQ(f("DTPROGENTAF").AsDateTime(), QDateTime(today_, QTime(0, 0)));
    type("DTNOVAENTRAF", dmy(today_));
    // Counted after typing, so the difference covers only the exit from the date column. Exactly
    // one call is expected, as the time must be asked afresh and not twice.
    const int before = calls("GetHoraAtual");
    if (!c.refusal.isEmpty()) fw_.expectError(c.refusal);
    selectColumn("QTNOVAPROGAF");
    EXPECT_TRUE(fw_.verifyAllConsumed());
    EXPECT_EQ(calls("GetHoraAtual") - before, 1);
    // The full text is compared to the second, which works because the server's clock stands still
    // at the given moment.
    EXPECT_EQ(aprova_->cdsHoraAtual.FieldByName(u"HORAATUAL").AsString(),
              QString::fromLatin1(c.serverTime));
    expectDateCellLeft(today_, !c.refusal.isEmpty());
}

// The limit itself still passes: "12:00:00" is not greater than "12:00:00", while "12:00:01" sorts
// after it and is refused. Comparing as text keeps time order because each part has two digits.
INSTANTIATE_TEST_SUITE_P(Cases, DeadlineAtTheSecond,
                         ::testing::Values(ClockedDeadlineCase{"AtTheLimit", "12:00:00", {}},
                                           ClockedDeadlineCase{"OneSecondPast", "12:00:01", kFORA}),
                         [](const auto& info) { return std::string(info.param.name); });

// The time zone of this process and of the server it starts, for the life of a case; null
// keeps the machine's.
class ZoneGuard {
  public:
    // The old value is read by the initialisers, before the new one is written. A child process
    // inherits the environment, so the guard has to exist before the server is started.
    explicit ZoneGuard(const char* zone)
        : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ")), set_(zone) {
        if (!set_) return;
        qputenv("TZ", zone);
        // Makes the C library read TZ again; changing the variable alone need not reach
        // conversions that use the zone loaded earlier.
        tzset();
    }
    // A variable that was not set before is removed instead of being set to an empty text, because
    // an empty TZ is a setting of its own and would not bring back the machine's zone.
    ~ZoneGuard() {
        if (!set_) return;
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }
    // A copy would put the old zone back a second time, possibly while another guard is still in
    // force.
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

  private:
    bool had_;
    QByteArray old_;
    bool set_;
};

struct ClockedBlockCase {
    const char* name;
    double days;
    // A fixed calendar date, as today is fixed too; the sibling cases with the real clock need
    // offsets instead.
    QDate original;
    const char* zone;
    QString refusal;
};

class BlockingDaysOnTheCalendar : public ValidationTest,
                                  public ::testing::WithParamInterface<ClockedBlockCase> {
  protected:
    // The server's today is 10 March; its time of day must not move the limit off midnight.
    BlockingDaysOnTheCalendar() : zone_(GetParam().zone) {
        // Members are initialised before the constructor's body, so the zone is already in force
        // when this local moment is built.
        clock_ = QDateTime(QDate(2027, 3, 10), QTime(15, 30));
    }
    // Lives as long as the fixture object, so SetUp(), the case and TearDown() all run in the
    // chosen zone and the server is stopped before the old one returns.
    ZoneGuard zone_;
};

// The clock change tells calendar days from spans of 24 hours. Five spans from midnight of 10
// March in New York end at 01:00 on 15 March, as one night loses an hour; an original date of 15
// March at midnight would then lie before the limit and be refused. Counted on the calendar, it
// lies on it.
TEST_P(BlockingDaysOnTheCalendar, PostingChecksTheOriginalDateAgainstTodayPlusTheBuyersDays) {
    const ClockedBlockCase c = GetParam();
    sql(QStringLiteral("UPDATE COMPRADOR SET VRDIASBLOQALTAF = ? WHERE CDOPERADOR = 'COMP01'"),
        {c.days});
    sql(QStringLiteral("UPDATE ITEMAUTF SET DTPROGITMAF = ? WHERE NRAUTOFORN = '0000900001' AND "
                       "CDPRODUTO = '20001'"),
        {day(c.original)});
    openScreen();
    gotoItem("20001");
    type("DSJUSTITMAF", QStringLiteral("Pedido da filial"));
    if (!c.refusal.isEmpty()) fw_.expectError(c.refusal);
    EXPECT_EQ(post(), c.refusal.isEmpty());
    EXPECT_TRUE(fw_.verifyAllConsumed());
    // The server hands over its day at midnight although its clock says 15:30. With the time left
    // in, the limit would be 15 March 15:30 and the date on the limit would fail.
    EXPECT_EQ(aprova_->cdsDiasBloqAltAF.FieldByName(u"DTATUAL").AsDateTime(),
              QDateTime(QDate(2027, 3, 10), QTime(0, 0)));
    EXPECT_EQ(it().State(), c.refusal.isEmpty() ? af::dsBrowse : af::dsEdit);
    EXPECT_EQ(alterou(), c.refusal.isEmpty() ? 1 : 0);
    if (!c.refusal.isEmpty()) {
        EXPECT_EQ(selectedColumn(), col("DTPROGITMAF"));
        EXPECT_EQ(f("DSJUSTITMAF").AsString(), QStringLiteral("Pedido da filial"));
    }
}

// 5 days from midnight of 10 March: 15 March lies on the limit and passes, 14 March is
// refused; with no days nothing is blocked. Days are calendar days: in New York the clocks go
// forward on 14 March 2027, and 15 March still lies on the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockingDaysOnTheCalendar,
    ::testing::Values(
        ClockedBlockCase{"FiveDaysFifteenthMarch", 5, QDate(2027, 3, 15), nullptr, {}},
        ClockedBlockCase{"FiveDaysFourteenthMarch", 5, QDate(2027, 3, 14), nullptr, kDtEntrCompr},
        ClockedBlockCase{"NoDaysFourteenthMarch", 0, QDate(2027, 3, 14), nullptr, {}},
        ClockedBlockCase{"FiveDaysFifteenthMarchOverAClockChange",
                         5,
                         QDate(2027, 3, 15),
                         "America/New_York",
                         {}},
        ClockedBlockCase{"FiveDaysFourteenthMarchOverAClockChange", 5, QDate(2027, 3, 14),
                         "America/New_York", kDtEntrCompr}),
    [](const auto& info) { return std::string(info.param.name); });

// --- supplier confirmation and the mode-3 rules of a post -------------------------------------

struct ConfCase {
    const char* name;
    // Goes into IDSISDOS; the fields below go into USR_INTEGRAMESAP and IDPERALTAFCONF of the
    // supplier and IDCONFFORN and IDPERMALTAF of the AF, in that order.
    const char* mode;
    const char* integra;
    const char* periodo;
    const char* conf;
    const char* permite;
    QString refusal;
};

class SupplierConfirmation : public ValidationTest,
                             public ::testing::WithParamInterface<ConfCase> {};

TEST_P(SupplierConfirmation, PostingChecksTheSuppliersParameters) {
    const ConfCase c = GetParam();
    sql(QStringLiteral("UPDATE PARAMGERAL SET IDSISDOS = ?"), {QString::fromLatin1(c.mode)});
    sql(QStringLiteral("UPDATE FORNECEDOR SET USR_INTEGRAMESAP = ?, IDPERALTAFCONF = ? WHERE "
                       "CDFORNECED = '1004'"),
        {QString::fromLatin1(c.integra), QString::fromLatin1(c.periodo)});
    sql(QStringLiteral(
            "UPDATE AUTFORN SET IDCONFFORN = ?, IDPERMALTAF = ? WHERE NRAUTOFORN = '0000900001'"),
        {QString::fromLatin1(c.conf), QString::fromLatin1(c.permite)});
    openScreen();
    // An item with a new date: in mode 3 a justification alone is no change and is refused.
    gotoItem("20002");
    // Kept only to be printed if the column check fails; the expected column is the one typed
    // into.
    const int column = selectedColumn();
    type("DSJUSTITMAF", QStringLiteral("Pedido da filial"));
    if (!c.refusal.isEmpty()) fw_.expectError(c.refusal);
    EXPECT_EQ(post(), c.refusal.isEmpty());
    EXPECT_TRUE(fw_.verifyAllConsumed());
    EXPECT_EQ(alterou(), c.refusal.isEmpty() ? 1 : 0);
    if (!c.refusal.isEmpty()) {
        // These refusals concern the AF as a whole, so no cell is to blame and the focus stays
        // where the user was.
        EXPECT_EQ(selectedColumn(), col("DSJUSTITMAF")) << column;
    }
}

// For a supplier without integration, a confirmed AF is refused unless changes after confirmation
// are allowed. An integrated supplier takes another path: the AF's own permission decides, and
// only in mode '3'. The last row shows this, as it is confirmed, allows no later changes, and
// still passes in mode '1'.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupplierConfirmation,
    ::testing::Values(ConfCase{"ConfirmedNoChangesAfter", "1", "N", "N", "S", "S", kConfNAltera},
                      ConfCase{"NotConfirmed", "1", "N", "N", "N", "S", {}},
                      ConfCase{"ChangesAfterConfirmation", "1", "N", "S", "S", "S", {}},
                      ConfCase{"IntegratedNotChangeableMode3", "3", "S", "N", "S", "N", kNIntegra},
                      ConfCase{"IntegratedChangeableMode3", "3", "S", "N", "S", "S", {}},
                      ConfCase{"IntegratedNotChangeableOtherMode", "1", "S", "N", "S", "N", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ValidationTest, Mode3RefusesDateAndQuantityTogetherAndAMissingJustification) {
    sql(QStringLiteral("UPDATE PARAMGERAL SET IDSISDOS = '3'"));
    openScreen();
    gotoItem("20003");  // new quantity 30 of 40
    // D is the last date the bounds accept, so leaving the column passes and only the post can
    // object to a date next to the stored quantity.
    type("DTNOVAENTRAF", dmy(d_));
    // The focus is moved away first, so that finding it on the date afterwards proves the rule put
    // it there. The second half does the same in the other direction.
    selectColumn("DSJUSTITMAF");
    fw_.expectError(kNDataQtde);
    EXPECT_FALSE(post());
    EXPECT_TRUE(fw_.verifyAllConsumed());
    EXPECT_EQ(selectedColumn(), col("DTNOVAENTRAF"));
    // The refused item is still in edit; without the cancel, moving to 20002 would try to post it
    // again.
    it().Cancel();

    gotoItem("20002");  // new date, justified
    type("DSJUSTITMAF", QString());
    selectColumn("DTNOVAENTRAF");
    fw_.expectError(kJustifInf);
    EXPECT_FALSE(post());
    EXPECT_TRUE(fw_.verifyAllConsumed());
    EXPECT_EQ(selectedColumn(), col("DSJUSTITMAF"));
    EXPECT_EQ(alterou(), 0);
    EXPECT_FALSE(Cli_cmp07600::boData) << "a refused post remembers no date";
    EXPECT_TRUE(Cli_cmp07600::stEntrega.isEmpty());
}

// Emptying a stored date is let through when the column is left and is caught by the post. The
// item then stays in edit, and the second half corrects that same edit instead of starting a new
// one.
TEST_F(ValidationTest, AGivenDateMayNotBeEmptiedAndAPassingPostRemembersTheNewDate) {
    openScreen();
    gotoItem("20002");
    type("DTNOVAENTRAF", QString());
    selectColumn("DSJUSTITMAF");
    fw_.expectError(kEntregaDINF);
    EXPECT_FALSE(post());
    EXPECT_TRUE(fw_.verifyAllConsumed());
    EXPECT_EQ(selectedColumn(), col("DTNOVAENTRAF"));
    EXPECT_EQ(alterou(), 0);

    type("DTNOVAENTRAF", dmy(d_.addDays(-4)));
    type("DSJUSTITMAF", QStringLiteral("Antecipar"));
    ASSERT_TRUE(post());
    // A passing post leaves its new date, as day-first text, and its justification in the module's
    // globals, along with the flag that they are filled.
    EXPECT_TRUE(Cli_cmp07600::boData);
    EXPECT_EQ(Cli_cmp07600::stEntrega, dmy(d_.addDays(-4)));
    EXPECT_EQ(Cli_cmp07600::stJustificaTodos, QStringLiteral("Antecipar"));
    EXPECT_EQ(alterou(), 1);
}

// --- a refusal when the user leaves the row through the grid ---------------------------------

// Leaving an edited row by the Down key or a click on another row: the refusal is shown once,
// the rules' server calls run once, and the refused row stays current, in the column the rule
// names (also when the click changes row and column at once and the column's exit refuses).
struct LeaveCase {
    const char* name;
    bool mode3;
    // Column that is current when the row is left. For DTNOVAENTRAF the selectColumn() call below
    // moves nothing, so the column's exit check is still to come and runs as part of leaving the
    // row.
    const char* leaveFrom;
    QString refusal;
    // One of "down", "click" or "click other column"; anything but "down" clicks the row below,
    // and only the last text changes the column as well.
    const char* leaveBy;
};

class RefusedWhenLeavingTheRow : public ValidationTest,
                                 public ::testing::WithParamInterface<LeaveCase> {};

// Leaving the row can bring a refusal from both the column's exit and the post, and the grid may
// try to move again after being sent back. The counts of shown texts and server calls would reveal
// a second round, and the grid's own current index is checked beside the data set's, since the two
// could drift apart.
TEST_P(RefusedWhenLeavingTheRow, ShowsTheRefusalOnceAndKeepsTheRowInTheRulesColumn) {
    const LeaveCase c = GetParam();
    if (c.mode3) sql(QStringLiteral("UPDATE PARAMGERAL SET IDSISDOS = '3'"));
    openScreen();
    aprova_->boPrimAtivacao = false;  // the list is loaded; showing must not open the filter again
    aprova_->show();
    QCoreApplication::processEvents();
    af::TDBGrid& g = *aprova_->dbgItemAF;
    gotoItem("20002");  // stored new date d - 2, justified
    const int row = it().DisplayCurrentRow();
    if (c.mode3)
        type("DTNOVAENTRAF", dmy(d_.addDays(1)));  // after the AF's delivery date
    else
        type("DTNOVAENTRAF", QString());  // a stored date emptied
    selectColumn(c.leaveFrom);
    ASSERT_EQ(it().State(), af::dsEdit);
    // Taken after the cell has been typed and the column chosen, so that only the calls made by
    // leaving the row are counted.
    const int horaAtual = calls("GetHoraAtual"), diasBloq = calls("GetDiasBloqAltAF");
    fw_.expectError(c.refusal);
    g.setFocus();
    if (qstrcmp(c.leaveBy, "down") == 0) {
        QTest::keyClick(&g, Qt::Key_Down);
    } else {
        const int column =
            col(qstrcmp(c.leaveBy, "click other column") == 0 ? "NMPRODUTO" : c.leaveFrom);
        // The click needs a visible row below the edited one; an invalid rectangle would send it
        // nowhere and the case would prove nothing.
        const QRect r = g.visualRect(g.model()->index(row + 1, column));
        ASSERT_TRUE(r.isValid());
        QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, r.center());
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(fw_.verifyAllConsumed());
    EXPECT_EQ(fw_.shownTexts().count(c.refusal), 1) << "the refusal was shown more than once";
    // At most one and not exactly one, because in mode '3' the deadline is not asked and a refusal
    // may end the rules before the blocking days are read.
    EXPECT_LE(calls("GetHoraAtual") - horaAtual, 1);
    EXPECT_LE(calls("GetDiasBloqAltAF") - diasBloq, 1);
    EXPECT_EQ(f("CDPRODUTO").AsString(), QStringLiteral("20002"));
    EXPECT_EQ(it().State(), af::dsEdit);
    EXPECT_EQ(selectedColumn(), col("DTNOVAENTRAF"));
    EXPECT_EQ(g.currentIndex().row(), row) << "the grid shows another row than the refused one";
    EXPECT_EQ(g.currentIndex().column(), col("DTNOVAENTRAF"));
    EXPECT_EQ(alterou(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedWhenLeavingTheRow,
    ::testing::Values(
        LeaveCase{"EmptiedDateDownFromJustification", false, "DSJUSTITMAF", kEntregaDINF, "down"},
        LeaveCase{"EmptiedDateClickFromJustification", false, "DSJUSTITMAF", kEntregaDINF, "click"},
        LeaveCase{"LateDateDownFromTheDate", true, "DTNOVAENTRAF", kDtProdInv, "down"},
        LeaveCase{"LateDateClickOnAnotherRowAndColumn", true, "DTNOVAENTRAF", kDtProdInv,
                  "click other column"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- whole-AF check ---------------------------------------------------------------------------

bool validaItens(TfrmAprovaAF& s, bool reposiciona) {
    // Runs the whole-AF check as a host action: true if it passed, false if it refused with a
    // shown error. With `reposiciona` set, an AF in error also becomes current in the unfiltered
    // list.
    return af::runAction([&] { s.Valida_Itens(reposiciona); });
}

// AF3 has one item without any change. The item data set's change log is what counts: setAF()
// edits the AF's record in another data set, so the item log stays at 0 and the server is not
// asked, with or without audit.
TEST_F(ValidationTest, NoServerCallWithAnEmptyChangeLog) {
    openScreen(QStringLiteral("0000900003"));
    for (const char* audit : {"S", "N"}) {
        SCOPED_TRACE(audit);
        setAF("IDAUDALTAF", QString::fromLatin1(audit));
        const int before = calls("VerificaIncons");
        EXPECT_TRUE(validaItens(*aprova_, false));
        EXPECT_EQ(calls("VerificaIncons"), before);
        EXPECT_EQ(it().ChangeCount(), 0);
        EXPECT_EQ(aprova_->lsbInconsItAF->count(), 0);
    }
    EXPECT_TRUE(fw_.prompts().empty());
}

TEST_F(ValidationTest, WithAuditAChangedItemNeedsAJustification) {
    openScreen();
    gotoItem("20002");
    {
        // A post under the rules might refuse the missing justification, so it is stored with them
        // switched off. Item 20002 keeps its new date D - 2 and thus is a changed item without a
        // reason.
        af::FlagGuard semValidacao(aprova_->boSemValidacao);
        it().Edit();
        f("DSJUSTITMAF").Clear();
        ASSERT_TRUE(post());
    }
    struct Case {
        const char* audit;
        bool refused;
    };
    for (const Case c : {Case{"S", true}, Case{"N", false}}) {
        SCOPED_TRACE(c.audit);
        setAF("IDAUDALTAF", QString::fromLatin1(c.audit));
        // Starts away from the faulty item. The current item afterwards then tells the outcomes
        // apart: a refusal stops on 20002, while a passing check returns to 20005.
        gotoItem("20005");
        const int before = calls("VerificaIncons");
        if (c.refused) fw_.expectError(kJustifInf);
        EXPECT_EQ(validaItens(*aprova_, false), !c.refused);
        EXPECT_TRUE(fw_.verifyAllConsumed());
        // The justification is checked before the server is asked, so a refusal costs no call.
        EXPECT_EQ(calls("VerificaIncons") - before, c.refused ? 0 : 1);
        EXPECT_EQ(f("CDPRODUTO").AsString(), QString::fromLatin1(c.refused ? "20002" : "20005"));
        if (c.refused) {
            EXPECT_EQ(selectedColumn(), col("DSJUSTITMAF"));
        }
        // The index and the link to the controls have to be as before on both ways out; a refusal
        // that left the controls disabled would freeze the grid.
        EXPECT_EQ(it().IndexName(), QStringLiteral("PADRAO"));
        EXPECT_FALSE(it().ControlsDisabled());
    }
}

TEST_F(ValidationTest, OneDateSupplierCopiesTheFirstJustificationToLaterUnchangedItems) {
    sql(QStringLiteral("UPDATE FORNECEDOR SET IDGERAFDTENT = 'S' WHERE CDFORNECED = '1004'"));
    sql(QStringLiteral("UPDATE AUTFORN SET IDAUDALTAF = 'S' WHERE NRAUTOFORN = '0000900001'"));
    openScreen();
    ASSERT_EQ(aprova_->cdsAprova.FieldByName(u"IDGERAFDTENT").AsString(), QStringLiteral("S"));
    // The check starts from the middle of the list, so the case shows that it begins with the
    // first item regardless and finds its way back.
    gotoItem("20003");
    const af::Bookmark entry = it().GetBookmark();
    ASSERT_TRUE(validaItens(*aprova_, false));
    EXPECT_EQ(it().GetBookmark(), entry) << "the item current on entry is current again";
    struct Expect {
        const char* prod;
        QString just;
        QString tipo;
    };
    // Item 20001 comes before the first change and stays empty. Item 20006 has no change and
    // receives "Atraso" from 20002, the first justification, not "Cancelar" from 20005 just before
    // it. The changed items keep their own text and go from the fixture's 'A' to 'M', while the
    // copy leaves the type of 20006 empty.
    for (const Expect& e : {Expect{"20001", QString(), QString()},  // before the first change
                            Expect{"20002", QStringLiteral("Atraso"), QStringLiteral("M")},
                            Expect{"20003", QStringLiteral("Ajuste"), QStringLiteral("M")},
                            Expect{"20005", QStringLiteral("Cancelar"), QStringLiteral("M")},
                            Expect{"20006", QStringLiteral("Atraso"), QString()}}) {  // after it
        SCOPED_TRACE(e.prod);
        gotoItem(e.prod);
        EXPECT_EQ(f("DSJUSTITMAF").AsString(), e.just);
        EXPECT_EQ(f("IDTIPOLANITM").AsString(), e.tipo);
    }
}

TEST_F(ValidationTest, InconsistenciesAreWrittenAndListedWithTheProductPrefix) {
    // Minimum lot 35: the new quantity 30 of 20003 falls below it; the AF's total below the
    // minimum order.
    sql(QStringLiteral(
        "UPDATE FORNECEDOR SET QTLOTEMIN = 35, VRMINIMOAF = 1000000 WHERE CDFORNECED = '1004'"));
    openScreen();
    fw_.expectError(kExistIncons);
    EXPECT_FALSE(validaItens(*aprova_, false));
    EXPECT_TRUE(fw_.verifyAllConsumed());

    const QString dsInconsAF = aprova_->cdsAprova.FieldByName(u"DSINCONSAF").AsString();
    ASSERT_FALSE(Consiste::EmptyString(dsInconsAF));
    gotoItem("20003");
    const QString dsInconsItem = f("DSINCONSITAF").AsString();
    ASSERT_FALSE(Consiste::EmptyString(dsInconsItem));
    // Every line of the item's text after the product's code (as the grid shows it through
    // the default product mask "99.99.999"), two blanks and name.
    const QString code = f("CDARVPROD").AsString();
    // Builds the masked code by hand as groups of two, two and the rest, so 0103001 becomes
    // 01.03.001, without relying on the mask code under test.
    const QString masked = code.left(2) + u'.' + code.mid(2, 2) + u'.' + code.mid(4);
    const QString prefix =
        masked + QStringLiteral("  ") + f("NMPRODUTO").AsString() + QStringLiteral(" - ");
    // The last two characters are cut off before the text is split, and empty pieces are skipped
    // below, so only lines with content are looked for in the list.
    const QStringList itemLines =
        Cli_cmp07600::splitListText(dsInconsItem.left(dsInconsItem.size() - 2));
    const QStringList shown = lines(aprova_->lsbInconsItAF);
    for (const QString& l : itemLines)
        if (!l.isEmpty()) {
            EXPECT_TRUE(shown.contains(prefix + l)) << (prefix + l).toStdString();
        }
    EXPECT_EQ(lines(aprova_->lsbInconsAF), shown)
        << "both lists show the AF's lines, then the items'";
    // The AF's own first line leads the list; together with the equality above, this fixes the
    // order for both lists.
    EXPECT_EQ(shown.front(), Cli_cmp07600::splitListText(dsInconsAF).front());
}

TEST_F(ValidationTest, WithTheRepositionFlagTheAFInErrorBecomesCurrentInTheWholeList) {
    sql(QStringLiteral("UPDATE FORNECEDOR SET QTLOTEMIN = 35 WHERE CDFORNECED = '1004'"));
    openScreen();
    // Marks AF1 so that the filter leaves it as the only record, which makes the lifting of the
    // filter visible as a growing count.
    setAF("IDMARCADO", QStringLiteral("S"));
    aprova_->cdsAprova.setFiltered(true);
    ASSERT_EQ(aprova_->cdsAprova.RecordCount(), 1);
    fw_.expectError(kExistIncons);
    EXPECT_FALSE(validaItens(*aprova_, true));
    EXPECT_TRUE(fw_.verifyAllConsumed());
    EXPECT_FALSE(aprova_->cdsAprova.Filtered());
    EXPECT_GT(aprova_->cdsAprova.RecordCount(), 1);
    EXPECT_EQ(aprova_->cdsAprova.FieldByName(u"NRAUTOFORN").AsString(),
              QStringLiteral("0000900001"));
    bool prefixed = false;
    // 01.03.001 is the masked code of 20003, whose new quantity 30 is below the lot of 35.
    // Removing the filter and moving to the AF could empty the list, so the line is looked for
    // after both.
    for (const QString& l : lines(aprova_->lsbInconsItAF))
        prefixed = prefixed || l.startsWith(QStringLiteral("01.03.001  "));
    EXPECT_TRUE(prefixed) << "the kept item lines are shown again";
}

}  // namespace
