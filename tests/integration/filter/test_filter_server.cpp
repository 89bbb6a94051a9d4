// The filter dialog against a real af-server on its demo database: the confirmation loads
// the AF list into the approval screen, criteria narrow it, a failed request keeps the
// previous list and marks, a cancel clears the result.
#include "approval/Cli_cmp07600.h"
#include "filter/Cli_cmp07601.h"
#include "platform/framework/ModuleContract.h"
#include "platform/packet/Variant.h"
#include "tests/support/AfServerProcess.h"
#include "tests/support/ModuleTearDown.h"
#include "tests/support/ScriptedFramework.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using af::test::AfServerProcess;
using Cli_cmp07601::TfrmFiltroAprovacao;

// Each test gets its own server process, log-in and approval form, so what one test saves or stops
// can't reach the next. The dialog is not a member: it lives in the module's global pointer, where
// open() creates it and confirm() finds it. Tests compare the form's dataset with counts taken
// straight from the server's SQLite file, so expected numbers follow the demo data instead of
// being written into the tests.
class FilterServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The skip leaves SetUp before server_ is assigned. TearDown still runs after a skip,
        // which is why it tests the pointer first.
        if (AfServerProcess::usesPostgres()) GTEST_SKIP() << "counts are read from the SQLite file";
        server_ = std::make_unique<AfServerProcess>();
        ASSERT_TRUE(server_->start()) << server_->error().toStdString();
        // Static, so the pattern is compiled once for all the tests. The three captures are
        // operator, password and branch; the value after "direitos" is matched but not captured. A
        // line starting "demo operador OP1 senha PW1 direitos X filial 0001 nome" gives OP1, PW1
        // and 0001.
        static const QRegularExpression re(
            QStringLiteral("^demo operador (\\S+) senha (\\S+) direitos \\S+ filial (\\S+) nome"));
        QString op, password, branch;
        // The first matching line wins. If none matches, op stays empty and the assertion below
        // ends SetUp, so the test body doesn't run.
        for (const QString& line : server_->demoLines()) {
            const auto m = re.match(line);
            if (m.hasMatch()) {
                op = m.captured(1);
                password = m.captured(2);
                branch = m.captured(3);
                break;
            }
        }
        ASSERT_FALSE(op.isEmpty()) << "no demo operator";
        af::LoginData& login = fw_.loginData();
        login.operador = op;
        login.filiProc = branch;
        login.webUrl = server_->host();
        login.webPort = server_->port();
        // The token can only be fetched from a running server, and it is stored in the framework's
        // log-in data together with host, port and branch before the module is initialized and its
        // form created.
        login.token = server_->login(op, password, branch);
        ASSERT_FALSE(login.token.isEmpty());
        fw_.setSetting(QStringLiteral("database/file"), server_->sqliteFile());

        Initialize();
        aprova_ = af::createForm<Cli_cmp07600::TfrmAprovaAF>();
        // The form is published through the approval module's own global and creation flag, as the
        // dialog belongs to another module and has no pointer to the form passed to it here.
        // aprova_ is the fixture's second reference to the same object.
        Cli_cmp07600::frmAprovaAF = aprova_;
        Cli_cmp07600::boStCriado = true;
        // Opens the connection only when creating the form has not already done so. Host and port
        // have to be set before Open().
        if (!aprova_->netAprova.Connected()) {
            aprova_->netAprova.setHost(server_->host());
            aprova_->netAprova.setPort(server_->port());
            aprova_->netAprova.Open();
        }
        ASSERT_TRUE(aprova_->netAprova.Connected());
    }

    void TearDown() override {
        if (!server_) return;
        // The module is finalized while the server is still up, and only then is the process
        // stopped. A test may have stopped the server itself, as the failed-request test does, so
        // stop() can be reached twice.
        af::test::finalizeModule(fw_);
        server_->stop();
    }

    // Creates the dialog on the first call and shows the same object again on later ones. That is
    // why a test may call open() again, ignore the result and go on using its earlier reference.
    // The reference dies only if the test deletes the dialog, and then the global must be set to
    // null so that a new one is built here.
    TfrmFiltroAprovacao& open() {
        if (!Cli_cmp07601::frmFiltroAprovacao)
            Cli_cmp07601::frmFiltroAprovacao = af::createForm<TfrmFiltroAprovacao>();
        Cli_cmp07601::boFilCriado = true;
        TfrmFiltroAprovacao& d = *Cli_cmp07601::frmFiltroAprovacao;
        d.show();
        d.activateForm();
        return d;
    }

    // Goes through a real click on the button, so the button's own handler runs. It needs open()
    // first, since the global pointer is dereferenced unchecked. Tests read the outcome from
    // boModalResult and from whether the dialog is still visible.
    void confirm() {
        QTest::mouseClick(Cli_cmp07601::frmFiltroAprovacao->sbtConfirma, Qt::LeftButton);
    }

    // Open AFs in the server's database that match `where` (SQL over AUTFORN).
    int countAFs(const QString& where) {
        // Stays -1 if the file can't be opened or the SQL fails, a value no real count can have,
        // so a broken query can't pass for an empty result.
        int n = -1;
        {
            // The inner block ends the lifetime of the query and the connection handle before
            // removeDatabase() is called. Qt requires this, as removing a connection that is still
            // referenced warns and leaves its queries unusable.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
            db.setDatabaseName(server_->sqliteFile());
            // Read-only, because the running server is using the same file.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery q(db);
                // The condition is appended after AND without brackets, so a `where` with a
                // top-level OR must bring its own. Passing "1 = 1" adds no restriction and counts
                // every open AF.
                if (q.exec(QStringLiteral(
                               "SELECT COUNT(*) FROM AUTFORN WHERE IDSITUATUAAF = 'A' AND ") +
                           where) &&
                    q.next())
                    n = q.value(0).toInt();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("count"));
        return n;
    }

    // Collects the distinct values only, so duplicates vanish and row counts need a separate
    // check. It walks the form's live dataset and leaves the cursor on the first row, losing any
    // position the caller had.
    QSet<QString> column(const QString& field) {
        QSet<QString> out;
        af::ClientDataSet& l = aprova_->cdsAprova;
        for (l.First(); !l.Eof(); l.Next()) out.insert(l.FieldByName(field).AsString());
        l.First();
        return out;
    }

    // Declared first and therefore destroyed last, after server_.
    af::test::ScriptedFramework fw_;
    std::unique_ptr<AfServerProcess> server_;
    // Borrowed: the fixture never deletes the form.
    Cli_cmp07600::TfrmAprovaAF* aprova_ = nullptr;
};

TEST_F(FilterServerTest, ConfirmingTheDefaultsLoadsTheDemoAFList) {
    TfrmFiltroAprovacao& d = open();
    // As laid out, "Filial Destino" asks for a choice.
    fw_.expectError(QStringLiteral("Filial Destino deve ser informada."));
    // The expected error has to be queued before the click, because the prompt comes up while the
    // click is being handled. The dialog staying visible shows that the refused confirmation did
    // not close it.
    confirm();
    ASSERT_TRUE(d.isVisible());

    d.rbtTFiliDest->setChecked(true);
    confirm();
    EXPECT_TRUE(Cli_cmp07601::boModalResult);
    EXPECT_FALSE(d.isVisible());
    // The assertion that follows keeps the comparison meaningful: without automatic AFs in the
    // demo data, an empty list would match a count of zero.
    const int automatic = countAFs(QStringLiteral("IDTIPOLANCAF = 'A'"));
    ASSERT_GT(automatic, 0);
    EXPECT_EQ(aprova_->cdsAprova.RecordCount(), automatic) << "\"Manual\" is unchecked on opening";
    EXPECT_EQ(column(QStringLiteral("IDTIPOLANCAF")), QSet<QString>{QStringLiteral("A")});
    EXPECT_EQ(aprova_->cdsAprova.RecNo(), 1);
    for (const char* f : {"IDMARCADO", "DTAUTOFORN", "CDFILDEST", "NRAUTOFORN", "CDFILLANC",
                          "CONCCAMPO", "DSINCONSAF", "CDFORNECED", "CDOPERADOR"})
        EXPECT_NE(aprova_->cdsAprova.FindField(QString::fromLatin1(f)), nullptr) << f;

    // The same dialog is shown again, so d is still valid. With both types checked no type
    // restriction is left, hence the "1 = 1" count.
    open();
    d.rbtTFiliDest->setChecked(true);
    d.chbManual->setChecked(true);
    confirm();
    EXPECT_EQ(aprova_->cdsAprova.RecordCount(), countAFs(QStringLiteral("1 = 1")));
}

TEST_F(FilterServerTest, CriteriaNarrowTheList) {
    // Pairs a change to the dialog with the SQL that should select the same AFs. The two must be
    // kept in step by hand. The setters capture nothing, which is what lets a lambda be stored as
    // a plain function pointer.
    struct Case {
        const char* name;
        void (*set)(TfrmFiltroAprovacao&);
        QString where;  // the same restriction over AUTFORN
    };
    const Case cases[] = {
        {"OneDestinationBranch",
         [](TfrmFiltroAprovacao& d) { d.stPesqFiliDest = QStringLiteral("_0001_"); },
         QStringLiteral("CDFILDEST = '0001'")},
        {"OneBuyer",
         [](TfrmFiltroAprovacao& d) {
             d.rbtTFiliDest->setChecked(true);
             d.rbtLComprador->setChecked(true);
             d.stPesqComprador = QStringLiteral("_COMP02_");
         },
         QStringLiteral("CDOPERADOR = 'COMP02'")},
    };
    // Both AF types throughout.
    TfrmFiltroAprovacao& d = open();
    d.rbtTFiliDest->setChecked(true);
    d.chbManual->setChecked(true);
    confirm();
    // The unrestricted count is the upper bound for the cases below. Each must find more than zero
    // and fewer than this, so a criterion that is ignored or that matches nothing fails the test.
    const int all = aprova_->cdsAprova.RecordCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reopened for each case, since a successful confirmation hides the dialog. Manual is
        // checked again because opening unchecks it.
        open();
        d.chbManual->setChecked(true);
        c.set(d);
        confirm();
        const int expected = countAFs(c.where);
        ASSERT_GT(expected, 0);
        EXPECT_LT(expected, all);
        EXPECT_EQ(aprova_->cdsAprova.RecordCount(), expected);
    }
    // Two chosen AFs, whatever "Filial Destino" says.
    aprova_->cdsAprova.First();
    // The list still holds the result of the last case here, so both keys come from that buyer's
    // AFs. They must differ, or the two-element set compared at the end would shrink to one.
    const QString first = aprova_->cdsAprova.FieldByName(u"CONCCAMPO").AsString();
    aprova_->cdsAprova.Last();
    const QString last = aprova_->cdsAprova.FieldByName(u"CONCCAMPO").AsString();
    ASSERT_NE(first, last);
    open();
    // A branch that would exclude both AFs if it were applied. Finding both in the list shows that
    // the chosen AFs take precedence over the branch criterion.
    d.stPesqFiliDest = QStringLiteral("_9999_");
    d.rbtLAF->setChecked(true);
    // Chosen codes are held as one string with an underscore before, between and after them: A and
    // B become "_A_B_".
    d.stPesqAF = QLatin1Char('_') + first + QLatin1Char('_') + last + QLatin1Char('_');
    confirm();
    EXPECT_EQ(column(QStringLiteral("CONCCAMPO")), (QSet<QString>{first, last}));
}

TEST_F(FilterServerTest, AProductRangeNarrowsTheListToAFsWithThoseProducts) {
    TfrmFiltroAprovacao& d = open();
    d.rbtTFiliDest->setChecked(true);
    // The same code at both ends still covers a whole branch of the product tree. In the SQL the
    // upper bound is filled up with Z, so a code such as 010105 lies between 0101 and 0101ZZZ...,
    // while 0102 lies beyond it.
    d.medCdProdIni->setText(QStringLiteral("0101"));
    d.medCdProdFin->setText(QStringLiteral("0101"));
    confirm();
    ASSERT_TRUE(Cli_cmp07601::boModalResult);
    // EXISTS counts an AF once however many of its items match, where a plain join would count it
    // once per item. Manual was left unchecked, hence the type condition.
    const int expected = countAFs(
        QStringLiteral("IDTIPOLANCAF = 'A' AND EXISTS (SELECT 1 FROM ITEMAUTF I JOIN PRODUTO P ON "
                       "P.CDPRODUTO = I.CDPRODUTO "
                       "WHERE I.CDFILDEST = AUTFORN.CDFILDEST AND I.CDFILLANC = AUTFORN.CDFILLANC "
                       "AND I.NRAUTOFORN = AUTFORN.NRAUTOFORN AND P.CDARVPROD >= '0101' AND "
                       "P.CDARVPROD <= '0101ZZZZZZZZZZZZZZZZ')"));
    EXPECT_GT(expected, 0);
    EXPECT_EQ(aprova_->cdsAprova.RecordCount(), expected);
}

TEST_F(FilterServerTest, AFailedRequestKeepsTheDialogOpenAndThePreviousListAndMarks) {
    TfrmFiltroAprovacao& d = open();
    d.rbtTFiliDest->setChecked(true);
    confirm();
    ASSERT_TRUE(Cli_cmp07601::boModalResult);
    const int before = aprova_->cdsAprova.RecordCount();
    ASSERT_GT(before, 0);
    // Puts one row into each auxiliary dataset to stand for the marks. A dataset that is not
    // active yet is first given a single column, as a row can't be appended without a structure.
    // The later count of exactly one relies on both being empty at this point.
    for (af::ClientDataSet* t : {&aprova_->cdsAuxItAprovaGeral, &aprova_->cdsAuxItAprovaGeral1}) {
        if (!t->Active()) {
            t->clearFields();
            t->addField(QStringLiteral("CDPRODUTO"), af::FieldType::Text, 10);
            t->CreateDataSet();
        }
        t->Append();
        t->FieldByName(u"CDPRODUTO").setAsString(QStringLiteral("20001"));
        t->Post();
    }
    const int cacheColumns = aprova_->vaCacheItens.columnCount();

    open();
    d.rbtTFiliDest->setChecked(true);
    // Makes this request differ from the first one, and stopping the server afterwards makes it
    // fail at the call, past the dialog's own validation.
    d.chbManual->setChecked(true);
    server_->stop();
    // Only the kind of prompt and a non-empty text are required, because the wording of a
    // connection error is not fixed here.
    fw_.expect(
        af::test::PromptKind::Message,
        [](const af::test::Prompt& p) {
            return p.msgKind == af::MsgKind::Error && !p.text.isEmpty();
        },
        QStringLiteral("the failed request's message"));
    confirm();
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(Cli_cmp07601::boFilCriado);
    EXPECT_EQ(aprova_->cdsAprova.RecordCount(), before);
    EXPECT_EQ(aprova_->cdsAuxItAprovaGeral.RecordCount(), 1);
    EXPECT_EQ(aprova_->cdsAuxItAprovaGeral1.RecordCount(), 1);
    EXPECT_EQ(aprova_->vaCacheItens.columnCount(), cacheColumns);
    // A depth of zero means that each busy state entered was left again, on the failure path too.
    EXPECT_EQ(fw_.busyDepth(), 0);
}

TEST_F(FilterServerTest, ACancelledDialogSetsTheResultFalseAndKeepsTheList) {
    TfrmFiltroAprovacao& d = open();
    d.rbtTFiliDest->setChecked(true);
    confirm();
    ASSERT_TRUE(Cli_cmp07601::boModalResult);
    // The confirmation above left boModalResult true, so finding it false later proves that the
    // cancel wrote it. Manual is then checked so that the pending criteria differ from those that
    // produced the list.
    const int before = aprova_->cdsAprova.RecordCount();
    open();
    d.chbManual->setChecked(true);
    QTest::mouseClick(d.sbtCancel, Qt::LeftButton);
    EXPECT_FALSE(Cli_cmp07601::boModalResult);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(aprova_->cdsAprova.RecordCount(), before);
    EXPECT_EQ(aprova_->pgcPadrao->currentWidget(), aprova_->tshPadrao);
}

// --- lookups and saved options ------------------------------------------------------------------

// The first column of every row of `sql` over the server's database file.
QStringList sqlColumn(const QString& file, const QString& sql) {
    // Comes back empty when the file can't be opened or the SQL fails, so callers that rely on
    // rows assert that there are some. The connection name differs from the one in countAFs(), and
    // the inner block serves the same purpose as there.
    QStringList out;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("column"));
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql))
                while (q.next()) out << q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("column"));
    return out;
}

// The rows of a dataset's field, in order.
QStringList values(af::ClientDataSet& data, const char* field, bool displayText = false) {
    QStringList out;
    // Reads by row index and so leaves the dataset's cursor alone, unlike column(). With
    // displayText the field's formatted text is returned instead of its value, which is how the
    // registration mask can be checked against the bare digits.
    const int f = data.fieldIndex(QString::fromLatin1(field));
    for (int r = 0; r < data.RecordCount(); ++r)
        out << (displayText ? data.DisplayTextAt(r, f) : data.DisplayValue(r, f).toString());
    return out;
}

// Server calls of the dialog as sent, passed on to the real server.
struct Recorder {
    // Filled in parallel: args[i] holds the arguments of the call named in methods[i].
    QStringList methods;
    QList<QVariantList> args;
    void install(TfrmFiltroAprovacao& d, Cli_cmp07600::TfrmAprovaAF& aprova) {
        // The lambda keeps a pointer to this recorder and a reference to the form, so both must
        // outlive any server call the dialog makes. Name and arguments are stored before the call
        // is passed on, so a call that fails is recorded as well.
        d.serverCall = [this, &aprova](const QString& method, const QList<af::CallArg>& a) {
            QVariantList v;
            for (const af::CallArg& x : a) v << x.value();
            methods << method;
            args << v;
            return aprova.netAprova.AppServer().call(method, v);
        };
    }
};

QString argText(const QVariant& v) {
    // Text arguments may arrive wrapped in a TextRef, which is unpacked here. Anything else goes
    // through the normal string conversion.
    if (v.metaType() == QMetaType::fromType<af::TextRef>()) return v.value<af::TextRef>().text;
    return v.toString();
}

TEST_F(FilterServerTest, SupplierAndBuyerPickersOfferTheRegisteredOnesAndNarrowTheList) {
    TfrmFiltroAprovacao& d = open();
    d.rbtTFiliDest->setChecked(true);
    d.chbManual->setChecked(true);
    d.rbtListaFornec->setChecked(true);
    EXPECT_TRUE(d.sbtPesqFornec->isEnabled());
    // Scripts the picker's answer by key: the two codes become "_1001_1003_" in the criterion.
    fw_.expectPickRows(QStringLiteral("Fornecedor"),
                       QStringList{QStringLiteral("1001"), QStringLiteral("1003")});
    QTest::keyClick(d.rbtListaFornec, Qt::Key_F9);  // F9 on "Lista" runs the picker at once
    fw_.verifyAllConsumed();
    EXPECT_EQ(d.stPesqFornecedor, QStringLiteral("_1001_1003_"));
    ASSERT_FALSE(fw_.prompts().empty());
    EXPECT_EQ(fw_.prompts().back().keyField, QStringLiteral("CDFORNECED"));
    // Compares addresses: the picker must have shown the dialog's own dataset, so the checks on
    // cdsPesqForn below are checks on what was offered.
    EXPECT_EQ(fw_.prompts().back().data, &d.cdsPesqForn);

    // Every supplier, by registration number, shown with its mask and its type's text.
    const QStringList numbers = values(d.cdsPesqForn, "NRINSJURFORN");
    EXPECT_EQ(
        numbers,
        sqlColumn(server_->sqliteFile(),
                  QStringLiteral("SELECT NRINSJURFORN FROM FORNECEDOR ORDER BY NRINSJURFORN")));
    ASSERT_FALSE(numbers.isEmpty());
    EXPECT_EQ(values(d.cdsPesqForn, "NRINSJURFORN", true).first(),
              Cli_cmp07601::registrationText(QStringLiteral("J"), numbers.first()));
    const QString shown = values(d.cdsPesqForn, "NRINSJURFORN", true).first();
    // The mask only inserts punctuation: 12345678000195 would show as 12.345.678/0001-95.
    // Stripping the non-digits must therefore give back the stored number, which the next check
    // does.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d{3}\\.\\d{3}/\\d{4}-\\d{1,2}$"))
                    .match(shown)
                    .hasMatch())
        << shown.toStdString();
    EXPECT_EQ(QString(shown).remove(QRegularExpression(QStringLiteral("\\D"))), numbers.first());
    EXPECT_EQ(values(d.cdsPesqForn, "IDTPIJURFORN", true).first(), QStringLiteral("Jurídica"));
    // The picker returns this key, yet the column itself is hidden from the user.
    EXPECT_FALSE(d.cdsPesqForn.FieldByName(u"CDFORNECED").Visible());

    confirm();
    ASSERT_TRUE(Cli_cmp07601::boModalResult);
    EXPECT_EQ(column(QStringLiteral("CDFORNECED")),
              (QSet<QString>{QStringLiteral("1001"), QStringLiteral("1003")}));
    EXPECT_EQ(aprova_->cdsAprova.RecordCount(),
              countAFs(QStringLiteral("CDFORNECED IN ('1001', '1003')")));

    // Buyers: the button, the registered buyers; "Todos" empties the list and disables the button.
    open();
    d.rbtLComprador->setChecked(true);
    fw_.expectPickRows(QStringLiteral("Comprador"), QStringList{QStringLiteral("COMP02")});
    QTest::mouseClick(d.sbtPesqComprador, Qt::LeftButton);
    EXPECT_EQ(d.stPesqComprador, QStringLiteral("_COMP02_"));
    EXPECT_EQ(fw_.prompts().back().keyField, QStringLiteral("CDOPERADOR"));
    EXPECT_EQ(values(d.cdsPesqComp, "CDOPERADOR"),
              sqlColumn(server_->sqliteFile(),
                        QStringLiteral("SELECT CDOPERADOR FROM COMPRADOR ORDER BY CDOPERADOR")));
    d.rbtTodosComprador->setChecked(true);
    EXPECT_TRUE(d.stPesqComprador.isEmpty());
    EXPECT_FALSE(d.sbtPesqComprador->isEnabled());
}

TEST_F(FilterServerTest, DestinationBranchPickerWithAndWithoutAGrouping) {
    TfrmFiltroAprovacao& d = open();
    // Qt gives keyboard focus only within the active window. The focus and Tab steps below depend
    // on it.
    QApplication::setActiveWindow(&d);
    const QStringList all = sqlColumn(
        server_->sqliteFile(), QStringLiteral("SELECT CDFILIAL FROM FILIAL ORDER BY CDFILIAL"));
    // Set beforehand so that the later check for an empty string shows the picker cleared it.
    d.stPesqAF = QStringLiteral("_000100010000000001_");
    fw_.expectPickRows(QStringLiteral("Filial Destino"), QStringList{QStringLiteral("0001")});
    QTest::mouseClick(d.sbtFiliDest, Qt::LeftButton);
    EXPECT_EQ(values(*fw_.prompts().back().data, "CDFILIAL"), all)
        << "without a grouping: every branch";
    EXPECT_EQ(d.stPesqFiliDest, QStringLiteral("_0001_"));
    EXPECT_TRUE(d.stPesqAF.isEmpty()) << "picking branches empties the chosen AFs";

    // Typing a grouping empties the branches; leaving it adjusts the code and names it.
    d.medAgrupFilial->setFocus();
    QTest::keyClicks(d.medAgrupFilial, QStringLiteral("2"));
    EXPECT_TRUE(d.stPesqFiliDest.isEmpty());
    // Tab makes the field lose focus, which triggers the lookup. The typed "2" is padded with
    // zeros to ten digits and the grouping's name is filled in.
    QTest::keyClick(d.medAgrupFilial, Qt::Key_Tab);
    EXPECT_EQ(Cli_cmp07601::maskedValue(*d.medAgrupFilial), QStringLiteral("0000000002"));
    EXPECT_EQ(d.edtAgrupFilial->text(), QStringLiteral("Filiais do Sul"));

    fw_.expectPickRows(QStringLiteral("Filial Destino"), QStringList{QStringLiteral("0004")});
    QTest::mouseClick(d.sbtFiliDest, Qt::LeftButton);
    // With a grouping set, the picker offers only that grouping's branches, here two of those
    // listed in `all`.
    EXPECT_EQ(values(*fw_.prompts().back().data, "CDFILIAL"),
              (QStringList{QStringLiteral("0004"), QStringLiteral("0005")}));
    EXPECT_EQ(d.stPesqFiliDest, QStringLiteral("_0004_"));

    // An unknown grouping: its message and the focus back on the code.
    d.medAgrupFilial->setFocus();
    d.medAgrupFilial->clear();
    QTest::keyClicks(d.medAgrupFilial, QStringLiteral("77"));
    // Queued before Tab, since the message appears while the focus is leaving the field.
    fw_.expectError(QStringLiteral("Agrupamento de Filial não cadastrado."));
    QTest::keyClick(d.medAgrupFilial, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), d.medAgrupFilial);
    EXPECT_TRUE(d.edtAgrupFilial->text().isEmpty());

    // The grouping lookup fills code and name.
    fw_.expectPickRow(QStringLiteral("Agrupamento de Filial"), QStringLiteral("CDGRUPFILI"),
                      QVariant(QStringLiteral("0000000001")));
    QTest::mouseClick(d.btnAgrupFilial, Qt::LeftButton);
    EXPECT_EQ(Cli_cmp07601::maskedValue(*d.medAgrupFilial), QStringLiteral("0000000001"));
    EXPECT_EQ(d.edtAgrupFilial->text(), QStringLiteral("Filiais de São Paulo"));
    EXPECT_EQ(fw_.busyDepth(), 0);
}

TEST_F(FilterServerTest, AFPickerRunsOnTheOtherCriteriaAndItsChoiceDecidesTheList) {
    TfrmFiltroAprovacao& d = open();
    Recorder calls;
    calls.install(d, *aprova_);
    d.rbtTFiliDest->setChecked(true);
    d.chbManual->setChecked(true);
    d.rbtLComprador->setChecked(true);
    d.stPesqComprador = QStringLiteral("_COMP02_");
    // An AF's key is destination branch, issuing branch and number joined without separators, as
    // in 0001 + 0001 + 0000000001 = 000100010000000001. ORDER BY 1 sorts by that joined key, the
    // order the picker is expected to offer.
    const QStringList keys = sqlColumn(
        server_->sqliteFile(),
        QStringLiteral(
            "SELECT CDFILDEST || CDFILLANC || NRAUTOFORN FROM AUTFORN WHERE IDSITUATUAAF = 'A'"
            " AND CDOPERADOR = 'COMP02' ORDER BY 1"));
    ASSERT_GE(keys.size(), 2);
    d.rbtLAF->setChecked(true);
    fw_.expectPickRows(QStringLiteral("Autorização de Fornecimento"),
                       QStringList{keys.first(), keys.last()});
    QTest::keyClick(d.rbtLAF, Qt::Key_F9);
    fw_.verifyAllConsumed();
    // Exactly one call is expected: F9 asks the server for the AFs and for nothing else. The
    // indexes below are positions in GetAF's argument list, so they have to follow any change to
    // its signature.
    ASSERT_EQ(calls.methods, QStringList{QStringLiteral("GetAF")});
    EXPECT_EQ(argText(calls.args[0][0]), QString()) << "\"Todos\" suppliers go to GetAF empty";
    EXPECT_EQ(argText(calls.args[0][1]), QStringLiteral("_COMP02_"));
    EXPECT_EQ(argText(calls.args[0][11]), QStringLiteral("T"));
    EXPECT_EQ(values(d.cdsAF, "CONC"), keys) << "the AFs of the other criteria";
    EXPECT_EQ(d.stPesqAF,
              QLatin1Char('_') + keys.first() + QLatin1Char('_') + keys.last() + QLatin1Char('_'));
    // Running the AF picker stores the current criteria in FiltroSalvo, before any confirmation.
    EXPECT_EQ(Cli_cmp07601::FiltroSalvo.Comprador.stLista, QStringLiteral("_COMP02_"))
        << "the criteria were saved";

    confirm();
    ASSERT_TRUE(Cli_cmp07601::boModalResult);
    EXPECT_EQ(column(QStringLiteral("CONCCAMPO")), (QSet<QString>{keys.first(), keys.last()}));

    // Neither AF type: the type rule stops the picker before the server is asked.
    open();
    // Only the names are cleared, so args no longer lines up with methods from here on. The rest
    // of the test looks at the names alone.
    calls.methods.clear();
    d.rbtTFiliDest->setChecked(true);
    d.rbtLAF->setChecked(true);
    d.chbAutomatica->setChecked(false);
    d.chbManual->setChecked(false);
    fw_.expectError(QStringLiteral("Tipo da AF deve ser informado."));
    QTest::mouseClick(d.sbtPesqAF, Qt::LeftButton);
    EXPECT_TRUE(calls.methods.isEmpty());

    // "Todas" for the branches empties the chosen AFs too.
    d.stPesqAF = QStringLiteral("_x_");
    // "Todas" is already checked at this point, and checking it again would emit no signal. Going
    // through "Lista" makes the second call a real change.
    d.rbtLFiliDest->setChecked(true);
    d.rbtTFiliDest->setChecked(true);
    EXPECT_TRUE(d.stPesqAF.isEmpty());
    EXPECT_FALSE(d.sbtFiliDest->isEnabled());
}

TEST_F(FilterServerTest, ProductLookupFillsCodeAndNameAndTypingEmptiesTheName) {
    TfrmFiltroAprovacao& d = open();
    // Both queries sort by the same column, so entries at the same position describe the same
    // product. That lets first() and last() pair a code with its name.
    const QStringList codes = sqlColumn(
        server_->sqliteFile(), QStringLiteral("SELECT CDARVPROD FROM PRODUTO ORDER BY CDARVPROD"));
    const QStringList names = sqlColumn(
        server_->sqliteFile(), QStringLiteral("SELECT NMPRODUTO FROM PRODUTO ORDER BY CDARVPROD"));
    ASSERT_GE(codes.size(), 2);
    struct Case {
        QToolButton* button;
        QLineEdit* code;
        QLineEdit* name;
        QString pick;
        QString shown;
    };
    const Case cases[] = {
        {d.sbtProdIni, d.medCdProdIni, d.edtNmProdIni, codes.first(), names.first()},
        {d.sbtProdFin, d.medCdProdFin, d.edtNmProdFin, codes.last(), names.last()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pick.toStdString());
        fw_.expectPickRow(QStringLiteral("Produto"), QStringLiteral("CDARVPROD"), QVariant(c.pick));
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(Cli_cmp07601::maskedValue(*c.code), c.pick);
        EXPECT_EQ(c.name->text(), c.shown);
        c.code->setFocus();
        // One deleted character is enough to make the name stale, so it must disappear at once and
        // not only when the field is left.
        QTest::keyClick(c.code, Qt::Key_Backspace);
        EXPECT_TRUE(c.name->text().isEmpty());
    }
}

TEST_F(FilterServerTest, SavedOptionsComeBackAfterANewLogInAndDroppedCodesAreNamed) {
    const QStringList afs = sqlColumn(
        server_->sqliteFile(), QStringLiteral("SELECT CDFILDEST || CDFILLANC || NRAUTOFORN FROM "
                                              "AUTFORN WHERE IDSITUATUAAF = 'A' ORDER BY 1"));
    ASSERT_FALSE(afs.isEmpty());
    {
        // The block keeps this reference from being used after the dialog is deleted below.
        TfrmFiltroAprovacao& d = open();
        // The choices beside the lists are saved with them.
        d.rbtListaFornec->setChecked(true);
        d.rbtLComprador->setChecked(true);
        d.chbManual->setChecked(true);
        d.rbtAlterados->setChecked(true);
        d.stPesqFornecedor = QStringLiteral("_1001_1002_");
        d.stPesqComprador = QStringLiteral("_COMP02_");
        d.stPesqFiliDest = QStringLiteral("_0001_0004_");
        d.stPesqAF = QLatin1Char('_') + afs.first() + QLatin1Char('_');
        QTest::mouseClick(d.btfSaveOpc, Qt::LeftButton);
        // value() yields an empty string for an index out of range, so with no status texts at all
        // the check fails instead of reading past the list.
        EXPECT_EQ(fw_.statusTexts().value(fw_.statusTexts().size() - 1),
                  QStringLiteral("Opções salvas."));
    }
    // A new log-in and a new dialog, as on another workstation.
    delete Cli_cmp07601::frmFiltroAprovacao;
    // open() builds a new dialog only when this is null. Left pointing at the deleted object, it
    // would be shown again.
    Cli_cmp07601::frmFiltroAprovacao = nullptr;
    QString op = fw_.loginData().operador;
    const QString password = server_->demoPassword(op);
    ASSERT_FALSE(password.isEmpty());
    // The token is replaced for the same operator, so options that come back must have been kept
    // on the server side or elsewhere outside the deleted dialog.
    fw_.loginData().token = server_->login(op, password, fw_.loginData().filiProc);
    ASSERT_FALSE(fw_.loginData().token.isEmpty());
    TfrmFiltroAprovacao& d = open();
    // Confirms that the new dialog starts from its defaults. Otherwise the checks after loading
    // could pass on values that had never left.
    EXPECT_TRUE(d.stPesqFornecedor.isEmpty());
    EXPECT_TRUE(d.rbtTodosFornec->isChecked());
    EXPECT_FALSE(d.chbManual->isChecked()) << "the opening unchecks Manual";
    // A key planted after the save. Loading must replace the whole set of options and not merge
    // into it, so the key has to be gone afterwards.
    d.Opcoes[QStringLiteral("lixo")] = 1;
    QTest::mouseClick(d.btfLoadOpc, Qt::LeftButton);
    EXPECT_TRUE(d.rbtListaFornec->isChecked());
    EXPECT_TRUE(d.sbtPesqFornec->isEnabled());
    EXPECT_TRUE(d.rbtLComprador->isChecked());
    EXPECT_TRUE(d.chbAutomatica->isChecked());
    EXPECT_TRUE(d.chbManual->isChecked());
    EXPECT_TRUE(d.rbtAlterados->isChecked());
    EXPECT_FALSE(d.rbtTodosItens->isChecked());
    EXPECT_TRUE(d.rbtLFiliDest->isChecked());
    EXPECT_EQ(d.stPesqFornecedor, QStringLiteral("_1001_1002_"));
    EXPECT_EQ(d.stPesqComprador, QStringLiteral("_COMP02_"));
    EXPECT_EQ(d.stPesqFiliDest, QStringLiteral("_0001_0004_"));
    EXPECT_EQ(d.stPesqAF, QLatin1Char('_') + afs.first() + QLatin1Char('_'));
    EXPECT_FALSE(d.Opcoes.contains(QStringLiteral("lixo"))) << "a value never saved came back";
    EXPECT_EQ(fw_.statusTexts().value(fw_.statusTexts().size() - 1),
              QStringLiteral("Opções carregadas."));

    // Codes that no longer exist: the valid ones kept, the others named.
    d.stPesqFornecedor = QStringLiteral("_1001_9999_");
    d.stPesqComprador = QStringLiteral("_NINGUEM_");
    d.stPesqAF = QLatin1Char('_') + afs.first() + QStringLiteral("_000100019999999999_");
    QTest::mouseClick(d.btfSaveOpc, Qt::LeftButton);
    // Cleared after the save, so the 1001 found later can only have come from loading.
    d.stPesqFornecedor.clear();
    // One message covers all the criteria, with a line for each that lost codes. The branches lost
    // none and so are not named.
    fw_.expectMessage(
        af::MsgKind::Warning,
        QStringLiteral("Códigos que não existem mais foram retirados das opções carregadas:\r\n"
                       "Fornecedor: 9999\r\nComprador: NINGUEM\r\nAF: 000100019999999999"));
    QTest::mouseClick(d.btfLoadOpc, Qt::LeftButton);
    EXPECT_EQ(d.stPesqFornecedor, QStringLiteral("_1001_"));
    EXPECT_TRUE(d.stPesqComprador.isEmpty());
    EXPECT_EQ(d.stPesqFiliDest, QStringLiteral("_0001_0004_"));
    EXPECT_EQ(d.stPesqAF, QLatin1Char('_') + afs.first() + QLatin1Char('_'));

    // "Todas" saved for the destination branches comes back over the opening's "Lista".
    d.rbtTFiliDest->setChecked(true);
    QTest::mouseClick(d.btfSaveOpc, Qt::LeftButton);
    // Moves the dialog away from what was saved, so that the checks below show the load changing
    // it back: "Todas" checked, the picker button disabled, and both the branches and the chosen
    // AFs emptied.
    d.rbtLFiliDest->setChecked(true);
    d.stPesqFiliDest = QStringLiteral("_0001_");
    QTest::mouseClick(d.btfLoadOpc, Qt::LeftButton);
    EXPECT_TRUE(d.rbtTFiliDest->isChecked());
    EXPECT_FALSE(d.sbtFiliDest->isEnabled());
    EXPECT_TRUE(d.stPesqFiliDest.isEmpty());
    EXPECT_TRUE(d.stPesqAF.isEmpty());
    (void)op;
}

}  // namespace
