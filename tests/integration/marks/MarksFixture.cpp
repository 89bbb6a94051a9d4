/*
 * Prepares the approval screen for tests that approve and reject items, and gives them ways to
 * move, click and inspect. The suite starts one server and logs in once; each test then gets its
 * own screen, whose rejection dialogs are answered from a queue. Navigation helpers move the real
 * cursors of the AF and item tables, and the reading helpers report on wherever those cursors
 * stand, so a test must position first and read afterwards. Mouse helpers also need the page with
 * their grid to be the active one.
 */
#include "tests/integration/marks/MarksFixture.h"
#include "tests/support/FilterConfirm.h"

#include "filter/Cli_cmp07601.h"
#include "platform/framework/Action.h"
#include "platform/framework/Consiste.h"
#include "platform/framework/Guards.h"
#include "platform/framework/ModuleContract.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>

namespace markstest {

// Shared by the whole suite. The pointer stays null when the tests run on PostgreSQL, and SetUp
// skips before using it.
af::test::AfServerProcess* MarksTest::server_ = nullptr;
QString MarksTest::operador_;
QString MarksTest::token_;
QString MarksTest::filial_;

// Lets the test framework print readable values when a comparison of two ItemMarks fails.
std::ostream& operator<<(std::ostream& os, const ItemMarks& m) {
    return os << "{aprovado=" << m.aprovado.toStdString()
              << " reprovado=" << m.reprovado.toStdString() << " rpv=\"" << m.justRpv.toStdString()
              << "\" tipo=" << m.tipoLanItm.toStdString() << "}";
}

void MarksTest::SetUpTestSuite() {
    if (af::test::AfServerProcess::usesPostgres()) return;
    server_ = new af::test::AfServerProcess;
    // A failed start is not reported here; SetUp finds the server not running and fails each test
    // with the server's error text.
    if (!server_->start()) return;
    // Captures operator, password and branch from the server's demo lines. The rights must read
    // exactly APAF,GEAF, so an operator with just one of them is passed over; the first match is
    // used.
    static const QRegularExpression re(
        QStringLiteral("^demo operador (\\S+) senha (\\S+) direitos APAF,GEAF filial (\\S+) nome"));
    for (const QString& line : server_->demoLines()) {
        const auto m = re.match(line);
        if (!m.hasMatch()) continue;
        operador_ = m.captured(1);
        filial_ = m.captured(3);
        token_ = server_->login(operador_, m.captured(2), filial_);
        break;
    }
}

// Copes with a suite that never created a server: stop() is guarded, and deleting a null pointer
// does nothing.
void MarksTest::TearDownTestSuite() {
    if (server_) server_->stop();
    delete server_;
    server_ = nullptr;
}

void MarksTest::SetUp() {
    if (af::test::AfServerProcess::usesPostgres())
        GTEST_SKIP() << "the fixture edits the SQLite file";
    ASSERT_TRUE(server_ && server_->running())
        << (server_ ? server_->error().toStdString() : "no server");
    ASSERT_FALSE(token_.isEmpty()) << "no manager among the demo operators";
    af::LoginData& login = fw_.loginData();
    login.operador = operador_;
    login.filiProc = filial_;
    login.webUrl = server_->host();
    login.webPort = server_->port();
    login.token = token_;
    fw_.setSetting(QStringLiteral("database/file"), server_->sqliteFile());
    fw_.setNow(QDateTime::currentDateTime());

    Initialize();
    // The filter answer and the rejection handler are both registered before the form exists,
    // because activating the form already opens the filter dialog.
    af::test::confirmFilterForAllBranches(fw_);
    // Plays the user in the rejection dialog: it records the text shown, then confirms with the
    // next answer or cancels. With no answers queued it cancels.
    fw_.onModal(QStringLiteral("frmJustReprov"), [this](QWidget& form) {
        auto& d = static_cast<Cli_cmp07604::TfrmJustReprov&>(form);
        ++dialogs_;
        memos_ << d.memObserv->toPlainText();
        const std::optional<QString> a = answers_.empty() ? std::nullopt : answers_.front();
        // The last answer stays in the queue and repeats. With a text followed by nullopt, the
        // first dialog is confirmed and all later ones are cancelled.
        if (answers_.size() > 1) answers_.erase(answers_.begin());
        if (a) {
            d.memObserv->setPlainText(*a);
            af::runAction([&] { d.sbtConfirmaClick(); });
        } else {
            af::runAction([&] { d.sbtCancelClick(); });
        }
        return af::mrNone;
    });

    aprova_ = af::createForm<TfrmAprovaAF>();
    // The module's global pointer and created flag are set before the form is shown and activated,
    // so code that runs during activation finds them in place.
    Cli_cmp07600::frmAprovaAF = aprova_;
    Cli_cmp07600::boStCriado = true;
    aprova_->resize(1400, 700);
    aprova_->show();
    aprova_->activateForm();
    // Preconditions for the tests: the filter was confirmed, at least four AFs were loaded and the
    // operator holds both rights.
    ASSERT_TRUE(Cli_cmp07601::boModalResult);
    ASSERT_GT(afs().RecordCount(), 3);
    ASSERT_TRUE(aprova_->boAPAF);
    ASSERT_TRUE(aprova_->boGEAF);
}

// Runs even if SetUp skipped or failed early, and then there is no form to close.
void MarksTest::TearDown() {
    if (!aprova_) return;
    Finalize();
    // Destroying one object may schedule others for deletion, so several rounds are run before the
    // counters are checked.
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(fw_.busyDepth(), 0) << "busy indicator left on";
    EXPECT_EQ(fw_.cursorDepth(), 0) << "wait cursor left on";
    fw_.verifyAllConsumed();
}

// The page's grid is laid out before a test clicks into it.
void MarksTest::showProdutos() {
    aprova_->pgcPadrao->setCurrentWidget(aprova_->tshProdutos);
    QCoreApplication::processEvents();
}

void MarksTest::showAF() {
    aprova_->pgcPadrao->setCurrentWidget(aprova_->tshPadrao);
    QCoreApplication::processEvents();
}

// Selects the column that the double click helper will use, and fails if the grid lacks the field.
// A failed ASSERT leaves only this helper, not the calling test; the same holds for the other
// helpers here.
void MarksTest::itemColumn(const QString& field) {
    const int c = Consiste::IndiceCol(*aprova_->dbgItemAF, field);
    ASSERT_GE(c, 0) << field.toStdString();
    aprova_->dbgItemAF->setSelectedIndex(c);
    ASSERT_EQ(aprova_->dbgItemAF->SelectedIndex(), c);
}

void MarksTest::afColumn(const QString& field) {
    const int c = Consiste::IndiceCol(*aprova_->dbgPadrao, field);
    ASSERT_GE(c, 0) << field.toStdString();
    aprova_->dbgPadrao->setSelectedIndex(c);
    ASSERT_EQ(aprova_->dbgPadrao->SelectedIndex(), c);
}

// A pending change is a new delivery date, a new quantity or both.
bool MarksTest::itemHasChange() {
    return !items().FieldByName(u"DTNOVAENTRAF").IsNull() ||
           !items().FieldByName(u"QTNOVAPROGAF").IsNull();
}

// Relies on the item table following the AF cursor. An AF with two changed items and one unchanged
// is accepted; one changed and three unchanged is not. On success the item cursor is back on the
// first row.
void MarksTest::gotoMixedAF() {
    for (afs().First(); !afs().Eof(); afs().Next()) {
        int with = 0, without = 0;
        // The conditional picks one of the two counters, and the increment applies to the one
        // picked.
        for (items().First(); !items().Eof(); items().Next()) (itemHasChange() ? with : without)++;
        if (with >= 2 && without >= 1) {
            items().First();
            return;
        }
    }
    FAIL() << "no AF with changed and unchanged items in the demo list";
}

void MarksTest::gotoItem(bool withChange) {
    for (items().First(); !items().Eof(); items().Next())
        if (itemHasChange() == withChange) return;
    FAIL() << "no item " << (withChange ? "with" : "without") << " a change";
}

ItemMarks MarksTest::current() {
    return {items().FieldByName(u"IDMARCADO2").AsString(),
            items().FieldByName(u"IDMARCADO3").AsString(),
            items().FieldByName(u"DSJUSTITMAFRPV").AsString(),
            items().FieldByName(u"IDTIPOLANITM").AsString()};
}

QString MarksTest::key() {
    return items().FieldByName(u"CDPRODUTO").AsString() + QLatin1Char('/') +
           items().FieldByName(u"CDMARCA").AsString();
}

// Mark tables hold rows of several AFs, so rows of other AFs are filtered out. Sorting makes the
// result independent of the order in which items were marked. Product 12, brand 3 and text "late"
// give "12/3=late". The table's cursor is left at the end.
QStringList MarksTest::marks(af::ClientDataSet& table, bool withText) {
    QStringList out;
    if (!table.Active()) return out;
    const QString nr = afs().FieldByName(u"NRAUTOFORN").AsString();
    for (table.First(); !table.Eof(); table.Next()) {
        if (table.FieldByName(u"NRAUTOFORN").AsString() != nr) continue;
        QString k = table.FieldByName(u"CDPRODUTO").AsString() + QLatin1Char('/') +
                    table.FieldByName(u"CDMARCA").AsString();
        if (withText) k += QLatin1Char('=') + table.FieldByName(u"DSJUSTITMAFRPV").AsString();
        out << k;
    }
    out.sort();
    return out;
}

void MarksTest::resetMarks() {
    TfrmAprovaAF::recreateEmpty(aprova_->cdsAuxItAprovaGeral);
    TfrmAprovaAF::recreateEmpty(aprova_->cdsAuxItAprovaGeral1);
    // The loop below walks through the entire list, so the current AF is remembered and restored
    // afterwards.
    const af::Bookmark here = afs().GetBookmark();
    {
        // Keeps the bound controls quiet during the walk; the inner block releases them before the
        // cursor returns to its AF.
        af::ControlsGuard frozen(afs());
        for (afs().First(); !afs().Eof(); afs().Next()) {
            afs().Edit();
            afs().FieldByName(u"IDMARCADO").setAsString(QStringLiteral("N"));
            afs().Post();
        }
    }
    afs().GotoBookmark(here);
    // Called directly so that the items are shown again now that the mark tables are empty, even
    // if the cursor ends on the AF where it started.
    aprova_->cdsAprovaAfterScroll();
    // This flag belongs to the module, not the form, so it would otherwise outlive the reset.
    Cli_cmp07600::boTodos = false;
}

void MarksTest::setMode3(bool on) {
    af::ClientDataSet& p = aprova_->cdsParamGeral;
    p.Edit();
    p.FieldByName(u"IDSISDOS").setAsString(on ? QStringLiteral("3") : QStringLiteral("1"));
    p.Post();
}

// Record numbers start at 1 and model rows at 0, so record 5 is row 4. The rectangle is in
// viewport coordinates, which is why the event goes to the viewport and not to the grid.
void MarksTest::doubleClickItemCell() {
    af::TDBGrid& g = *aprova_->dbgItemAF;
    const QModelIndex index = g.model()->index(items().RecNo() - 1, g.SelectedIndex());
    const QRect r = g.visualRect(index);
    ASSERT_TRUE(r.isValid()) << "cell not laid out";
    QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, r.center());
}

void MarksTest::clickItemTitle(const QString& field) {
    af::TDBGrid& g = *aprova_->dbgItemAF;
    const int c = Consiste::IndiceCol(g, field);
    ASSERT_GE(c, 0);
    QHeaderView* h = g.horizontalHeader();
    // Aims at the middle of the title, away from the edges where a press would resize the column:
    // a section at 200 that is 80 wide is clicked at 240.
    QTest::mouseClick(
        h->viewport(), Qt::LeftButton, {},
        QPoint(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2));
}

void MarksTest::clickAFTitle(const QString& field) {
    af::TDBGrid& g = *aprova_->dbgPadrao;
    const int c = Consiste::IndiceCol(g, field);
    ASSERT_GE(c, 0);
    if (g.isColumnHidden(c)) {
        // A hidden column's title cannot be clicked (the shipped layout hides the mark
        // column): the grid's title event as a layout showing it would raise it.
        af::runAction([&] { aprova_->dbgPadraoTitleClick(g.Columns(c)); });
        return;
    }
    QHeaderView* h = g.horizontalHeader();
    QTest::mouseClick(
        h->viewport(), Qt::LeftButton, {},
        QPoint(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2));
}

// Also clears the counter and the recorded texts, so a test sees just the dialogs opened after
// this call.
void MarksTest::answerDialogs(std::vector<std::optional<QString>> answers) {
    answers_ = std::move(answers);
    dialogs_ = 0;
    memos_.clear();
}

void MarksTest::sql(const QString& statement, const QVariantList& params) {
    {
        // A named connection leaves the default one alone. The inner block destroys the query and
        // the handle before removeDatabase, which Qt requires; otherwise it warns that the
        // connection is still in use.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("marks-edit"));
        db.setDatabaseName(server_->sqliteFile());
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        q.prepare(statement);
        // Values are bound by position, so their order must follow the placeholders in the
        // statement.
        for (const QVariant& p : params) q.addBindValue(p);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("marks-edit"));
}

}  // namespace markstest
