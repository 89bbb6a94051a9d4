// TADOIBQuery on a small SQLite file made by the test, read through the client's
// read-only connection.

#include "NetTestHost.h"

#include "platform/packet/Errors.h"
#include "platform/sql/ADOIBQuery.h"
#include "platform/sql/ClientDatabase.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace af;
using namespace af::nettest;

namespace {

// Creates the file through a writable connection of the test's own.
void createDatabase(const QString& file, const QStringList& statements) {
    // Qt keeps connections in a registry by name, so a name of its own keeps this writer apart
    // from the default connection and from the counter below.
    const QString name = QStringLiteral("af-sql-test-writer");
    {
        // The inner block ends the lives of `db` and `q` before removeDatabase. Qt warns and
        // leaves queries unusable when a connection is removed while objects still refer to it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        for (const QString& s : statements)
            ASSERT_TRUE(q.exec(s)) << s.toStdString() << ": " << q.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Counts through a plain connection of its own, so the answer does not depend on the client
// connection under test. Returns -1 when the file does not open or the query fails, which no real
// count can equal. `table` is pasted into the statement, because SQL cannot bind a table name, so
// pass a plain identifier.
int countRows(const QString& file, const QString& table) {
    const QString name = QStringLiteral("af-sql-test-counter");
    int n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && q.next())
                n = q.value(0).toInt();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return n;
}

// Gives each test a fresh temporary directory with its own three-operator file, and points the
// scripted host's settings at it. Tests can therefore change the setting or add files without
// touching one another.
class SqlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("client.sqlite"));
        // The rows differ on purpose. 1001 has every column filled, 1002 has an empty e-mail (not
        // NULL), and 1003 has NULL in every column after the name, which carries a quote. Counts
        // and expected lists in the tests below rest on these three rows, so a change here reaches
        // most of them.
        createDatabase(
            file,
            {
                QStringLiteral(
                    "CREATE TABLE OPERADOR (CDOPERADOR TEXT PRIMARY KEY, NMOPERADOR TEXT, "
                    "DSEMAIL TEXT, VRLIMITE REAL, NRNIVEL INTEGER, DTCADASTRO TEXT)"),
                QStringLiteral(
                    "INSERT INTO OPERADOR VALUES ('1001', 'Ana Souza', 'ana@exemplo.com.br', "
                    "1234.5, 2, '2026-03-14T10:30:00')"),
                QStringLiteral("INSERT INTO OPERADOR VALUES ('1002', 'Bruno Lima', '', 0.25, 1, "
                               "'2025-12-01T00:00:00')"),
                QStringLiteral("INSERT INTO OPERADOR VALUES ('1003', 'Carla O''Neil', NULL, NULL, "
                               "NULL, NULL)"),
            });
        // The queries find the file through this setting, so it has to be in place before a test's
        // first Open.
        fw.setSetting(QStringLiteral("database/file"), file);
    }

    // Runs `open` and returns the error messages shown, requiring EAbort.
    template <typename F>
    QStringList abortMessages(F&& open) {
        // Remembers how many prompts were already shown, so that a second call in the same test
        // returns its own messages and not the earlier ones.
        const std::size_t before = fw.prompts().size();
        // Queued before `open` runs, because the message appears during the call.
        expectAnyError(fw);
        bool aborted = false;
        try {
            // Only EAbort is caught. Any other exception leaves the helper and fails the test
            // through gtest.
            open();
        } catch (const EAbort&) {
            aborted = true;
        }
        EXPECT_TRUE(aborted) << "the failure must end the user action with EAbort";
        // Catches an abort without a message: the expectation queued above would then still be
        // waiting.
        EXPECT_TRUE(fw.verifyAllConsumed());
        return errorsShown(fw, before);
    }

    af::test::ScriptedFramework fw;
    QTemporaryDir dir;
    QString file;
};

}  // namespace

TEST_F(SqlTest, ParametersBindAndFieldsReadTyped) {
    TADOIBQuery q;
    q.SQL << QStringLiteral("SELECT CDOPERADOR, NMOPERADOR, VRLIMITE, NRNIVEL, DTCADASTRO, DSEMAIL")
          << QStringLiteral("  FROM OPERADOR WHERE CDOPERADOR = :P_CDOPERADOR");
    q.ParamByName(QStringLiteral("P_CDOPERADOR")).setValue(QStringLiteral("1001"));
    q.Open();
    ASSERT_TRUE(q.Active());
    ASSERT_EQ(q.RecordCount(), 1);
    // The lower-case name finds the column selected as NMOPERADOR: field lookup ignores case.
    EXPECT_EQ(q.FieldByName(QStringLiteral("nmoperador")).AsString(), QStringLiteral("Ana Souza"));
    EXPECT_DOUBLE_EQ(q.FieldByName(QStringLiteral("VRLIMITE")).AsFloat(), 1234.5);
    EXPECT_EQ(q.FieldByName(QStringLiteral("NRNIVEL")).AsInteger(), 2);
    // The column is declared TEXT. The field turns the stored '2026-03-14T10:30:00' into a date
    // and time when asked for one.
    EXPECT_EQ(q.FieldByName(QStringLiteral("DTCADASTRO")).AsDateTime(),
              QDateTime(QDate(2026, 3, 14), QTime(10, 30)));
    EXPECT_FALSE(q.FieldByName(QStringLiteral("DSEMAIL")).IsNull());

    // The same query again with another value: a row of nulls.
    q.ParamByName(QStringLiteral("p_cdoperador")).setValue(QStringLiteral("1003"));
    // Open on a query that is already open runs it again with the new value, with no Close in
    // between. The parameter was also named in lower case this time.
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("NMOPERADOR")).AsString(),
              QStringLiteral("Carla O'Neil"));
    // A null field reads as the zero value of whichever type is asked for, without a message or an
    // abort. IsNull is thus the way to tell a NULL limit from a stored 0.
    for (const char* f : {"DSEMAIL", "VRLIMITE", "NRNIVEL", "DTCADASTRO"}) {
        SCOPED_TRACE(f);
        const TQueryField& fld = q.FieldByName(QString::fromLatin1(f));
        EXPECT_TRUE(fld.IsNull());
        EXPECT_EQ(fld.AsString(), QString());
        EXPECT_EQ(fld.AsFloat(), 0.0);
        EXPECT_EQ(fld.AsInteger(), 0);
        EXPECT_EQ(fld.AsDateTime(), dateTimeZero());
    }
}

TEST_F(SqlTest, PlaceholdersAreFoundOnlyOutsideTextsAndComments) {
    TADOIBQuery q;
    // The colon names sit where a plain text search would take them for parameters: in a literal,
    // after a doubled quote that does not end its literal, in a line comment and in a block
    // comment. The line comment closes the first entry, so the entries have to be joined by line
    // breaks; otherwise FROM would become part of the comment.
    q.SQL
        << QStringLiteral(
               "SELECT CDOPERADOR, ':P_NAO' AS LITERAL, 'it''s :P_NEM' AS OUTRO -- :P_COMENT")
        << QStringLiteral("  FROM OPERADOR /* :P_BLOCO */")
        << QStringLiteral(
               " WHERE (:L_OPER = 'T' OR :L_OPER LIKE '%\\_' || CDOPERADOR || '\\_%' ESCAPE '\\')")
        << QStringLiteral(" ORDER BY CDOPERADOR");
    // L_OPER stands twice in the text but is listed once, and one setValue fills both places.
    EXPECT_EQ(q.ParamNames(), QStringList{QStringLiteral("L_OPER")});
    struct Case {
        const char* list;
        QStringList codes;
    };
    // 'T' satisfies the first comparison for every row. Otherwise the list must hold the code
    // between underscores: for 1001 the pattern is %\_1001\_%, which '_1001_1003_' matches, while
    // 1002 finds nothing in it. The escape makes each underscore literal; unescaped, LIKE would
    // let it stand for any character.
    const Case cases[] = {
        {"T", {"1001", "1002", "1003"}},
        {"_1001_1003_", {"1001", "1003"}},
        {"_1002_", {"1002"}},
        {"_9999_", {}},
        {"' OR '1'='1", {}},  // bound, never pasted: no injection
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        q.ParamByName(QStringLiteral("L_OPER")).setValue(QString::fromLatin1(c.list));
        q.Open();
        QStringList got;
        // The literals are checked on each row as well, since a replaced placeholder inside them
        // would change the text that comes back.
        for (q.First(); !q.Eof(); q.Next()) {
            got << q.FieldByName(QStringLiteral("CDOPERADOR")).AsString();
            EXPECT_EQ(q.FieldByName(QStringLiteral("LITERAL")).AsString(),
                      QStringLiteral(":P_NAO"));
            EXPECT_EQ(q.FieldByName(QStringLiteral("OUTRO")).AsString(),
                      QStringLiteral("it's :P_NEM"));
        }
        EXPECT_EQ(got, c.codes);
        EXPECT_EQ(q.RecordCount(), c.codes.size());
    }
}

// Walks the two codes above 1001, then an empty result. Eof turns true only after stepping past
// the last row, not on it, which is what lets the usual `for (; !q.Eof(); q.Next())` loop visit
// the last record.
TEST_F(SqlTest, CursorWalksFirstNextEof) {
    TADOIBQuery q;
    q.SQL << QStringLiteral("SELECT CDOPERADOR FROM OPERADOR WHERE CDOPERADOR > :P_CD ORDER BY 1");
    q.ParamByName(QStringLiteral("P_CD")).setValue(QStringLiteral("1001"));
    EXPECT_TRUE(q.Eof());  // closed
    q.Open();
    // Open already stands on the first row, and record numbers count from 1.
    EXPECT_EQ(q.RecNo(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("CDOPERADOR")).AsString(), QStringLiteral("1002"));
    q.Next();
    EXPECT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName(QStringLiteral("CDOPERADOR")).AsString(), QStringLiteral("1003"));
    q.Next();
    EXPECT_TRUE(q.Eof());
    // Past the end the column is still known and reads as null. That differs from a closed query,
    // where FieldByName aborts.
    EXPECT_TRUE(q.FieldByName(QStringLiteral("CDOPERADOR")).IsNull());
    q.Next();  // past the end stays at the end
    EXPECT_TRUE(q.Eof());
    q.First();
    EXPECT_EQ(q.FieldByName(QStringLiteral("CDOPERADOR")).AsString(), QStringLiteral("1002"));

    q.ParamByName(QStringLiteral("P_CD")).setValue(QStringLiteral("9999"));
    q.Open();
    // An empty result is still an open query: Active tells whether it ran, and Eof and IsEmpty
    // tell that it found nothing.
    EXPECT_TRUE(q.Active());
    EXPECT_TRUE(q.Eof());
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_EQ(q.RecordCount(), 0);
    q.Close();
    EXPECT_FALSE(q.Active());
}

TEST_F(SqlTest, TheConnectionIsReadOnly) {
    // No operator has the code 2000, so if a write got through, the INSERT would add a fourth row
    // and the `<>` conditions would hit all three. Either effect shows in the checks after the
    // loop.
    const QStringList writes = {
        QStringLiteral("INSERT INTO OPERADOR (CDOPERADOR) VALUES (:P_CD)"),
        QStringLiteral("DELETE FROM OPERADOR WHERE CDOPERADOR <> :P_CD"),
        QStringLiteral("UPDATE OPERADOR SET NMOPERADOR = 'x' WHERE CDOPERADOR <> :P_CD"),
    };
    for (const QString& w : writes) {
        SCOPED_TRACE(w.toStdString());
        TADOIBQuery q;
        q.SQL << w;
        q.ParamByName(QStringLiteral("P_CD")).setValue(QStringLiteral("2000"));
        const QStringList errors = abortMessages([&] { q.Open(); });
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Erro na consulta ao banco de dados: ")))
            << errors[0].toStdString();
        // The prefix is the query's own, and this word comes from SQLite's error text. It shows
        // that the statement was refused for being a write and not for a mistake in its syntax.
        EXPECT_TRUE(errors[0].contains(QStringLiteral("readonly"))) << errors[0].toStdString();
        EXPECT_FALSE(q.Active());
    }
    // Three rows rule out the INSERT and the DELETE. The UPDATE would leave the count alone, so
    // the query below looks for the name it would have written.
    EXPECT_EQ(countRows(file, QStringLiteral("OPERADOR")), 3);
    TADOIBQuery check;
    check.SQL << QStringLiteral("SELECT COUNT(*) AS N FROM OPERADOR WHERE NMOPERADOR = 'x'");
    check.Open();
    EXPECT_EQ(check.FieldByName(QStringLiteral("N")).AsInteger(), 0);
}

TEST_F(SqlTest, NvlStrTakesTheSecondForNullOrEmpty) {
    struct Case {
        const char* expr;
        QVariant expected;
    };
    // Only NULL and the empty text give way to the second argument. A blank and the number 0 count
    // as values and are kept, and two NULLs give NULL.
    const Case cases[] = {
        {"NVLSTR(NULL, 'b')", QStringLiteral("b")},
        {"NVLSTR('', 'b')", QStringLiteral("b")},
        {"NVLSTR(' ', 'b')", QStringLiteral(" ")},
        {"NVLSTR('a', 'b')", QStringLiteral("a")},
        {"NVLSTR(0, 'b')", qint64(0)},
        {"NVLSTR(NULL, NULL)", QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        TADOIBQuery q;
        q.SQL << QStringLiteral("SELECT %1 AS R").arg(QString::fromLatin1(c.expr));
        q.Open();
        const QVariant v = q.FieldByName(QStringLiteral("R")).Value();
        // Nullness is compared first because a null variant also converts to an empty text, so
        // comparing texts alone could not tell the two apart.
        EXPECT_EQ(v.isNull(), c.expected.isNull());
        if (!c.expected.isNull()) {
            EXPECT_EQ(v.toString(), c.expected.toString());
        }
    }
    // On table data, with a bound argument.
    TADOIBQuery q;
    q.SQL << QStringLiteral(
        "SELECT CDOPERADOR, NVLSTR(DSEMAIL, :P_SEM) AS EMAIL FROM OPERADOR ORDER BY 1");
    q.ParamByName(QStringLiteral("P_SEM")).setValue(QStringLiteral("(sem e-mail)"));
    q.Open();
    QStringList emails;
    // The loop needs no First, as Open leaves the cursor on the first row.
    for (; !q.Eof(); q.Next()) emails << q.FieldByName(QStringLiteral("EMAIL")).AsString();
    // 1002 stores an empty e-mail and 1003 a NULL, so both forms are replaced here.
    EXPECT_EQ(emails, (QStringList{"ana@exemplo.com.br", "(sem e-mail)", "(sem e-mail)"}));
}

TEST_F(SqlTest, FailuresShowAClearMessageAndEndTheAction) {
    // `param` and `field` choose the stage that fails: before Open, in Open, or after it.
    // `fragment` compares only the start of the message, for cases where the database's own
    // wording follows.
    struct Case {
        const char* name;
        QString sql;
        QString param;  // ParamByName this name (empty: none)
        QString field;  // FieldByName this name after Open (empty: none)
        QString message;
        bool fragment;
    };
    const Case cases[] = {
        {"unknown table",
         QStringLiteral("SELECT * FROM NAOEXISTE"),
         {},
         {},
         QStringLiteral("Erro na consulta ao banco de dados: no such table: NAOEXISTE"),
         true},
        {"syntax",
         QStringLiteral("SELEC CDOPERADOR FROM OPERADOR"),
         {},
         {},
         QStringLiteral("Erro na consulta ao banco de dados: "),
         true},
        {"unknown parameter",
         QStringLiteral("SELECT * FROM OPERADOR WHERE CDOPERADOR = :P_CD"),
         QStringLiteral("P_OUTRO"),
         {},
         QStringLiteral("Parâmetro P_OUTRO não encontrado na consulta."),
         false},
        {"unknown field",
         QStringLiteral("SELECT CDOPERADOR FROM OPERADOR"),
         {},
         QStringLiteral("NMFALTA"),
         QStringLiteral("Campo NMFALTA não encontrado na consulta."),
         false},
        {"empty text", QString(), {}, {}, QStringLiteral("Consulta sem texto SQL."), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TADOIBQuery q;
        q.SQL << c.sql;
        // All stages run in one action, and the first to fail ends it. With P_OUTRO, ParamByName
        // aborts and Open is never reached; with NMFALTA, Open succeeds and the field lookup
        // aborts.
        const QStringList errors = abortMessages([&] {
            if (!c.param.isEmpty()) q.ParamByName(c.param).setValue(1);
            q.Open();
            if (!c.field.isEmpty()) q.FieldByName(c.field);
        });
        ASSERT_EQ(errors.size(), 1);
        if (c.fragment)
            EXPECT_TRUE(errors[0].startsWith(c.message)) << errors[0].toStdString();
        else
            EXPECT_EQ(errors[0], c.message);
    }
    TADOIBQuery closed;
    EXPECT_EQ(abortMessages([&] { closed.FieldByName(QStringLiteral("X")); }),
              QStringList{QStringLiteral("Consulta fechada: campo X indisponível.")});
}

// SQLite by default creates a database file that does not exist. Here Open must report the failure
// and leave the directory as it was. The statement reads no table, so only the missing file can
// make it fail.
TEST_F(SqlTest, MissingFileIsRefusedNotCreated) {
    const QString missing = dir.filePath(QStringLiteral("nao-existe.sqlite"));
    fw.setSetting(QStringLiteral("database/file"), missing);
    TADOIBQuery q;
    q.SQL << QStringLiteral("SELECT 1 AS N");
    const QStringList errors = abortMessages([&] { q.Open(); });
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(
        QStringLiteral("Não foi possível abrir o banco de dados de consulta: ")))
        << errors[0].toStdString();
    EXPECT_FALSE(QFile::exists(missing));

    // Back to the real file: the connection follows the settings.
    fw.setSetting(QStringLiteral("database/file"), file);
    // The same query object works again after its failed Open, once the setting names a file that
    // exists.
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("N")).AsInteger(), 1);
}

TEST_F(SqlTest, ConnectionFollowsChangedSettings) {
    const QString other = dir.filePath(QStringLiteral("outro.sqlite"));
    // Same table name but one row instead of three, so the count alone tells which file answered.
    // The statement text stays unchanged between the Opens, so a statement prepared on the first
    // file must not be reused.
    createDatabase(other, {QStringLiteral("CREATE TABLE OPERADOR (CDOPERADOR TEXT)"),
                           QStringLiteral("INSERT INTO OPERADOR VALUES ('7777')")});
    TADOIBQuery q;
    q.SQL << QStringLiteral("SELECT COUNT(*) AS N FROM OPERADOR");
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("N")).AsInteger(), 3);
    fw.setSetting(QStringLiteral("database/file"), other);
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("N")).AsInteger(), 1);
}

// A query keeps its statement between Opens: a text changed in between is the one run.
TEST_F(SqlTest, TheTextAsItIsAtEachOpenIsTheOneRun) {
    TADOIBQuery q;
    q.SQL << QStringLiteral("SELECT CDOPERADOR FROM OPERADOR ORDER BY CDOPERADOR");
    q.Open();
    EXPECT_EQ(q.RecordCount(), 3);
    q.SQL.clear();
    q.SQL << QStringLiteral("SELECT NMOPERADOR FROM OPERADOR WHERE CDOPERADOR = :P_CD");
    // P_CD exists only in the new text, so the lookup has to read the current SQL and not the
    // names of the statement run before.
    q.ParamByName(QStringLiteral("P_CD")).setValue(QStringLiteral("1002"));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("NMOPERADOR")).AsString(), QStringLiteral("Bruno Lima"));
    q.Close();
    q.ParamByName(QStringLiteral("P_CD")).setValue(QStringLiteral("1001"));
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("NMOPERADOR")).AsString(), QStringLiteral("Ana Souza"));
}

// DTCADASTRO is TEXT, so `>=` compares characters, and the bound date must take exactly the stored
// form. With a blank in place of the T, 10:30:01 would sort below the stored 10:30:00 and the last
// case would find a row; with added milliseconds, the equal case would find none. Operator 1003 is
// never counted, because a comparison with NULL is not true.
TEST_F(SqlTest, DateParametersCompareWithStoredDates) {
    TADOIBQuery q;
    q.SQL << QStringLiteral(
        "SELECT CDOPERADOR FROM OPERADOR WHERE DTCADASTRO >= :P_DATA ORDER BY 1");
    struct Case {
        QDateTime from;
        int count;
    };
    const Case cases[] = {
        {QDateTime(QDate(2025, 1, 1), QTime(0, 0)), 2},
        {QDateTime(QDate(2026, 3, 14), QTime(10, 30)), 1},
        {QDateTime(QDate(2026, 3, 14), QTime(10, 30, 1)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.toString(Qt::ISODate).toStdString());
        q.ParamByName(QStringLiteral("P_DATA")).setValue(c.from);
        q.Open();
        EXPECT_EQ(q.RecordCount(), c.count);
    }
}

// textFor picks the statement by Qt driver name: QOCI and QIBASE have a text of their own, and the
// other drivers asked for here get SQL. The second half checks the copy of a result into a
// DataPacket.
TEST_F(SqlTest, DialectTextsAndPacket) {
    TADOIBQuery q;
    q.SQL << QStringLiteral("SELECT 'padrao' AS T");
    q.SQL_ORACLE << QStringLiteral("SELECT 'oracle' AS T FROM DUAL");
    q.SQL_IB << QStringLiteral("SELECT 'ib' AS T FROM RDB$DATABASE");
    EXPECT_EQ(q.textFor(QStringLiteral("QSQLITE")), QStringLiteral("SELECT 'padrao' AS T"));
    EXPECT_EQ(q.textFor(QStringLiteral("QPSQL")), QStringLiteral("SELECT 'padrao' AS T"));
    EXPECT_EQ(q.textFor(QStringLiteral("QOCI")), QStringLiteral("SELECT 'oracle' AS T FROM DUAL"));
    EXPECT_EQ(q.textFor(QStringLiteral("QIBASE")),
              QStringLiteral("SELECT 'ib' AS T FROM RDB$DATABASE"));
    EXPECT_EQ(q.textFor(QStringLiteral("QODBC")),
              QStringLiteral("SELECT 'padrao' AS T"));  // no own text

    TADOIBQuery all;
    all.SQL << QStringLiteral(
        "SELECT CDOPERADOR, VRLIMITE, NRNIVEL, DSEMAIL FROM OPERADOR ORDER BY 1");
    all.Open();
    const DataPacket p = all.toPacket();
    // The column types hold although the last row has NULL in both numeric columns.
    ASSERT_EQ(p.fields.size(), 4);
    EXPECT_EQ(p.fields[0].type, FieldType::Text);
    EXPECT_EQ(p.fields[1].type, FieldType::Float);
    EXPECT_EQ(p.fields[2].type, FieldType::Integer);
    ASSERT_EQ(p.rowCount(), 3);
    // Packet rows count from 0, unlike RecNo, so row 1 is operator 1002 with its limit of 0.25.
    EXPECT_EQ(p.value(1, u"VRLIMITE").toDouble(), 0.25);
    EXPECT_EQ(p.value(0, u"NRNIVEL").toLongLong(), 2);
    EXPECT_TRUE(p.value(2, u"DSEMAIL").isNull());
    EXPECT_NO_THROW(p.validate());
    // Encoding and decoding must give back an equal packet, nulls included.
    EXPECT_EQ(DataPacket::fromCbor(p.toCbor()), p);
}

// SQLite keeps added functions per connection, so NVLSTR has to be registered on each one after it
// is opened. The same SELECT fails before the call and works after it, which shows that the
// function comes from the registration.
TEST(SqlNvlStr, RegistrationNeedsAnOpenSqliteConnection) {
    EXPECT_FALSE(registerSqliteNvlStr(QSqlDatabase()));
    const QString name = QStringLiteral("af-sql-test-memory");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_FALSE(q.exec(QStringLiteral("SELECT NVLSTR(NULL, 'x')")));
        ASSERT_TRUE(registerSqliteNvlStr(db));
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT NVLSTR(NULL, 'x')")) && q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("x"));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}
