/*
 * Starts an af-server for a test, points the scripted host's log-in data and database settings at
 * it, and drives the approval screen against it. SetUp fills the server and the operator list that
 * the helpers rely on; a test then logs in, creates the screen, queues the filter dialog's answer
 * and activates, since the answer must be waiting when the dialog opens. The helpers that touch
 * the screen go through form, so they need createScreen first. Database helpers open a connection
 * of their own for each call, beside those of the server and the client.
 */
#include "tests/integration/approval/ApprovalFixture.h"
#include "contract/AprovaPackets.h"

#include "filter/Cli_cmp07601.h"
#include "platform/framework/Action.h"
#include "platform/framework/CheckResultServ.h"
#include "platform/framework/ModuleContract.h"
#include "platform/packet/Variant.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace af::test {

namespace {

// A connection of the test's own to the server's database (read and write).
QSqlDatabase testDatabase(const AfServerProcess& s) {
    // The random part keeps names apart: addDatabase with a name already in use would replace that
    // connection.
    const QString name =
        QStringLiteral("approval-test-") + QUuid::createUuid().toString(QUuid::Id128);
    if (AfServerProcess::usesPostgres()) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        for (const QString& kv : s.pgConnInfo().split(u' ', Qt::SkipEmptyParts)) {
            // The value is everything after the first '=', so "password=a=b" gives the key
            // "password" and the value "a=b".
            const QString k = kv.section(u'=', 0, 0), v = kv.section(u'=', 1);
            if (k == QLatin1String("host"))
                db.setHostName(v);
            else if (k == QLatin1String("port"))
                db.setPort(v.toInt());
            else if (k == QLatin1String("dbname"))
                db.setDatabaseName(v);
            else if (k == QLatin1String("user"))
                db.setUserName(v);
            else if (k == QLatin1String("password"))
                db.setPassword(v);
        }
        return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(s.sqliteFile());
    return db;
}

// SQLite: the server's secrets (sessions, password hashes) are in a file of their own.
bool attachSecrets(QSqlDatabase& db, const AfServerProcess& s) {
    if (AfServerProcess::usesPostgres()) return true;
    QSqlQuery q(db);
    // After this a statement can name a table of the secrets file without a prefix, because SQLite
    // also searches attached databases.
    q.prepare(QStringLiteral("ATTACH DATABASE ? AS secret"));
    q.addBindValue(s.secretsFile());
    return q.exec();
}

}  // namespace

void ApprovalTest::SetUp() {
    AF_SKIP_WITHOUT_SERVER_DB();
    Initialize();
    AfServerProcess::Options options;
    options.extraArgs = serverArgs();
    server = std::make_unique<AfServerProcess>(options);
    ASSERT_TRUE(server->start()) << server->error().toStdString();
    static const QRegularExpression re(
        QStringLiteral("^demo operador (\\S+) senha (\\S+) direitos (\\S+) filial (\\S+) nome"));
    // Other lines of the demo output are passed over. Captures 4 and 3 are taken in that order
    // because the line names the rights before the branch, while DemoOperator holds the branch
    // first.
    for (const QString& line : server->demoLines()) {
        const auto m = re.match(line);
        if (m.hasMatch())
            operators << DemoOperator{m.captured(1), m.captured(2), m.captured(4), m.captured(3)};
    }
    ASSERT_FALSE(operators.isEmpty()) << "no demo operator lines";
    fw.loginData().webUrl = server->host();
    fw.loginData().webPort = server->port();
    if (AfServerProcess::usesPostgres()) {
        QMap<QString, QString> info;
        for (const QString& kv : server->pgConnInfo().split(u' ', Qt::SkipEmptyParts))
            info.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
        fw.setSetting(QStringLiteral("database/driver"), QStringLiteral("QPSQL"));
        fw.setSetting(QStringLiteral("database/host"), info.value(QStringLiteral("host")));
        fw.setSetting(QStringLiteral("database/port"), info.value(QStringLiteral("port")).toInt());
        fw.setSetting(QStringLiteral("database/name"), info.value(QStringLiteral("dbname")));
        fw.setSetting(QStringLiteral("database/user"), info.value(QStringLiteral("user")));
        fw.setSetting(QStringLiteral("database/password"), info.value(QStringLiteral("password")));
    } else {
        fw.setSetting(QStringLiteral("database/file"), server->sqliteFile());
    }
}

// The screen is deleted before the checks, so the busy and cursor depths include whatever its
// destruction does. After a failed SetUp form is still null, and deleting null does nothing.
void ApprovalTest::TearDown() {
    delete form;
    form = nullptr;
    Finalize();
    EXPECT_EQ(fw.busyDepth(), 0) << "busy indicator left on";
    EXPECT_EQ(fw.cursorDepth(), 0) << "wait cursor left on";
    fw.verifyAllConsumed();
}

// Logs in at the server directly and stores the token for the screen to use. A second call
// replaces the token, which lets a test go on after its session was ended.
void ApprovalTest::logIn(const QString& operador) {
    for (const DemoOperator& o : operators) {
        if (o.code != operador) continue;
        QString message;
        const QString token = server->login(o.code, o.password, o.branch, &message);
        ASSERT_FALSE(token.isEmpty()) << message.toStdString();
        fw.loginData().operador = o.code;
        fw.loginData().filiProc = o.branch;
        fw.loginData().token = token;
        return;
    }
    FAIL() << "no demo operator " << operador.toStdString();
}

void ApprovalTest::execSql(const QStringList& statements) {
    QSqlDatabase db = testDatabase(*server);
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    ASSERT_TRUE(attachSecrets(db, *server)) << db.lastError().text().toStdString();
    {
        // The query lives in a block of its own because removeDatabase needs every query and
        // handle of the connection gone; that is also why db is reset below.
        QSqlQuery q(db);
        for (const QString& s : statements)
            ASSERT_TRUE(q.exec(s)) << s.toStdString() << ": " << q.lastError().text().toStdString();
    }
    const QString name = db.connectionName();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

// Gives an invalid QVariant when the query has no row. The checks are EXPECT, as a fatal assertion
// cannot be used in a function that returns a value. The secrets file is not attached here.
QVariant ApprovalTest::scalar(const QString& sql) {
    QSqlDatabase db = testDatabase(*server);
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    QVariant v;
    {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        if (q.next()) v = q.value(0);
    }
    const QString name = db.connectionName();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    return v;
}

// The fixture owns the screen until TearDown. When creation throws, the assignment is not reached
// and form stays null.
Cli_cmp07600::TfrmAprovaAF& ApprovalTest::createScreen() {
    form = af::createForm<Cli_cmp07600::TfrmAprovaAF>();
    return *form;
}

void ApprovalTest::confirmFilterWith(const QStringList& nrAutoForn) {
    // Numbers 0000100001 and 0000100004 become "_0000100001_0000100004_"; the single entry "T" is
    // passed as it is.
    const QString afs = nrAutoForn == QStringList{QStringLiteral("T")}
                            ? QStringLiteral("T")
                            : QStringLiteral("_") + nrAutoForn.join(u'_') + QStringLiteral("_");
    // The script runs after this method has returned, so it captures afs by value and reads form
    // when the dialog opens.
    fw.onModal(QStringLiteral("frmFiltroAprovacao"), [this, afs](QWidget&) {
        af::contract::AprovaAfCriteria criteria;
        criteria.productTo.clear();
        criteria.afNumbers = afs;
        const QVariant r =
            form->netAprova.AppServer().call(QStringLiteral("GetAprovaAF"), criteria.args());
        const QVariant payload = Consiste::CheckResultServ(r, true, Consiste::rkPacket);
        // Emptied before setData, which moves the list onto its first AF and so fills the cache
        // again; clearing afterwards would drop that AF's items.
        form->vaCacheItens.clear();
        Cli_cmp07600::TfrmAprovaAF::recreateEmpty(form->cdsAuxItAprovaGeral);
        Cli_cmp07600::TfrmAprovaAF::recreateEmpty(form->cdsAuxItAprovaGeral1);
        form->cdsAprova.setData(af::packetOf(payload));
        Cli_cmp07601::boModalResult = true;
        return af::mrOk;
    });
}

void ApprovalTest::cancelFilter() {
    // The result is set to false explicitly, since the shared variable may still hold true from an
    // earlier confirmed filter.
    fw.onModal(QStringLiteral("frmFiltroAprovacao"), [](QWidget&) {
        Cli_cmp07601::boModalResult = false;
        return af::mrCancel;
    });
}

void ApprovalTest::activate() {
    form->activateForm();
}

bool ApprovalTest::act(const std::function<void()>& action) {
    return af::runAction(action);
}

int ApprovalTest::serverCalls(const QString& method) {
    const QString log = server->serverLog();
    int n = 0;
    // The space after the method's name keeps a longer name with the same beginning from being
    // counted. The count runs from the server's start, so tests compare totals.
    for (const QString& line : log.split(u'\n'))
        if (line.startsWith(QStringLiteral("call CMP07600.rdmAprova.") + method +
                            QStringLiteral(" ")))
            ++n;
    return n;
}

QStringList ApprovalTest::lines(const QListWidget& list) const {
    QStringList out;
    for (int i = 0; i < list.count(); ++i) out << list.item(i)->text();
    return out;
}

QStringList ApprovalTest::itemValues(const QString& field) {
    QStringList out;
    af::ClientDataSet& ds = form->cdsItAprovaGeral;
    if (!ds.Active()) return out;
    // The walk moves the current row, so the place is remembered and restored if it is still
    // valid. A closed table gives an empty list.
    const af::Bookmark here = ds.GetBookmark();
    for (ds.First(); !ds.Eof(); ds.Next()) out << ds.FieldByName(field).AsString();
    if (!here.isNull() && ds.BookmarkValid(here)) ds.GotoBookmark(here);
    return out;
}

}  // namespace af::test
