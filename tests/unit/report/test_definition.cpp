// Report definitions: every shipped file reads, malformed ones are refused with the file and
// the point, the list match behaves in SQL, values get their pt_BR texts.

#include "platform/report/ReportData.h"
#include "platform/report/ReportDefinition.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace af::report;

namespace {

// The smallest valid definition, with two places to add to. Both texts must start with their own
// comma: extraColumn goes inside the columns list after "A", so it becomes columns[1], and
// extraRoot follows the closing bracket as further members of the root.
QByteArray minimal(const QByteArray& extraColumn = {}, const QByteArray& extraRoot = {}) {
    return QByteArray(R"({"format": "af-report/1", "code": "T01", "title": "Título",
 "query": {"SQL": "SELECT A FROM T"},
 "columns": [{"field": "A", "title": "A", "format": "number"})") +
           extraColumn + "]" + extraRoot + "}";
}

TEST(ReportDefinition, EveryShippedDefinitionReads) {
    const QDir dir(QStringLiteral(AF_SOURCE_DIR "/reportdefs"));
    const QStringList files = dir.entryList({QStringLiteral("*.QR2")}, QDir::Files);
    // Without this an empty or wrongly named directory would let the loop below pass with nothing
    // read.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& f : files) {
        ReportDefinition def;
        QString error;
        EXPECT_TRUE(readDefinition(dir.filePath(f), &def, &error)) << error.toStdString();
        EXPECT_FALSE(def.columns.isEmpty()) << f.toStdString();
        // The macro has to be expanded while reading; left in the text, it would reach the
        // database, which does not know it.
        EXPECT_FALSE(def.sql.contains(QLatin1String("@list"))) << f.toStdString();
        // The code is the file's name after the report prefix.
        EXPECT_TRUE(QFileInfo(f).completeBaseName().endsWith(def.code)) << f.toStdString();
    }
}

TEST(ReportDefinition, ReadsColumnsGroupsAndTotals) {
    // The "js" delimiter is needed because the SQL contains a closing parenthesis followed by a
    // quote, which would end a plain raw string. The SQL comes as a list of lines that are joined
    // with line breaks, and the field "a" is written in lower case to show that names are turned
    // to upper case.
    const QByteArray json = R"js({"format": "af-report/1", "code": "X", "title": "Ação",
  "orientation": "landscape",
  "query": {"SQL": ["SELECT A, B", "FROM T WHERE @list(L_A, T.A)"], "SQL_IB": "SELECT 1"},
  "columns": [{"field": "a", "title": "Código", "width": 3, "align": "right", "format": "integer"},
              {"field": "B", "title": "Data", "format": "date"}],
  "groups": [{"field": "C", "header": "Grupo {C}", "totalLabel": "Total {COUNT}", "totals": ["A"]}],
  "grandTotal": {"label": "Geral", "totals": ["A"]}})js";
    ReportDefinition d;
    QString error;
    ASSERT_TRUE(parseDefinition(json, QStringLiteral("x.QR2"), &d, &error)) << error.toStdString();
    EXPECT_EQ(d.title, QStringLiteral("Ação"));
    EXPECT_TRUE(d.landscape);
    // The column becomes the pattern and the list is the text searched: for T.A = 0001 the pattern
    // is %\_0001\_%, which is found in "_0001_0003_". The escape makes the underscores around the
    // key literal. A list of just "T" skips the match and takes every row.
    EXPECT_EQ(d.sql, QStringLiteral("SELECT A, B\nFROM T WHERE (:L_A = 'T' OR :L_A LIKE '%\\_' || "
                                    "T.A || '\\_%' ESCAPE '\\')"));
    EXPECT_EQ(d.sqlIb, QStringLiteral("SELECT 1"));
    ASSERT_EQ(d.columns.size(), 2);
    EXPECT_EQ(d.columns[0].field, QStringLiteral("A"));
    EXPECT_EQ(d.columns[0].align, Align::Right);
    EXPECT_EQ(d.columns[0].format, Format::Integer);
    EXPECT_EQ(d.columns[0].width, 3);
    EXPECT_EQ(d.columns[1].format, Format::Date);
    // The group is on C, which is not among the columns, and that is accepted. Its totals, on the
    // other hand, have to name numeric columns, as the refusals in the next test show.
    ASSERT_EQ(d.groups.size(), 1);
    EXPECT_EQ(d.groups[0].totals, QStringList{QStringLiteral("A")});
    EXPECT_TRUE(d.hasGrandTotal);
}

TEST(ReportDefinition, RefusesMalformedWithFileAndPoint) {
    struct Case {
        const char* name;
        QByteArray json;
        const char* point;  // expected in the message
    };
    // Syntax errors are placed by line and column, the others by a path that counts from 0, so a
    // column added through minimal() is reported as columns[1]. The field "a" repeats "A" because
    // names are compared after the change to upper case. The second argument of @list must be a
    // plain column name: "1 OR 1=1" is refused, so a definition cannot slip a condition into the
    // match.
    const Case cases[] = {
        {"broken JSON", "{\n \"format\": \"af-report/1\",\n \"code\": ,\n}", "linha 3, coluna"},
        {"not an object", "[1, 2]", "linha 1, coluna 1"},
        {"unknown format",
         R"({"format": "qr/9", "code": "X", "title": "t", "query": {"SQL": "S"}, "columns": [{"field": "A", "title": "A"}]})",
         "format: formato desconhecido 'qr/9'"},
        {"unknown member", minimal({}, R"(, "colour": "red")"), "colour: membro desconhecido"},
        {"missing title",
         R"({"format": "af-report/1", "code": "X", "query": {"SQL": "S"}, "columns": [{"field": "A", "title": "A"}]})",
         "title: membro obrigatório ausente"},
        {"empty query",
         R"({"format": "af-report/1", "code": "X", "title": "t", "query": {"SQL": " "}, "columns": [{"field": "A", "title": "A"}]})",
         "query.SQL: consulta vazia"},
        {"no columns",
         R"({"format": "af-report/1", "code": "X", "title": "t", "query": {"SQL": "S"}, "columns": []})",
         "columns: deve ser uma lista não vazia"},
        {"unknown column format", minimal(R"(, {"field": "B", "title": "B", "format": "money"})"),
         "columns[1].format: formato desconhecido 'money'"},
        {"bad width", minimal(R"(, {"field": "B", "title": "B", "width": -1})"),
         "columns[1].width"},
        {"repeated field", minimal(R"(, {"field": "a", "title": "B"})"),
         "columns[1].field: campo repetido"},
        {"bad field name", minimal(R"(, {"field": "B; DROP", "title": "B"})"),
         "columns[1].field: nome de campo inválido"},
        {"total of a text column",
         minimal(R"(, {"field": "B", "title": "B"})",
                 R"(, "grandTotal": {"label": "G", "totals": ["B"]})"),
         "grandTotal.totals[0]: coluna 'B' não é numérica"},
        {"total of no column", minimal({}, R"(, "groups": [{"field": "A", "totals": ["Z"]}])"),
         "groups[0].totals[0]: campo 'Z' não é uma coluna"},
        {"bad list macro",
         R"js({"format": "af-report/1", "code": "X", "title": "t", "query": {"SQL": "SELECT 1 WHERE @list(L_A)"}, "columns": [{"field": "A", "title": "A"}]})js",
         "query.SQL: @list(L_A)"},
        {"list macro with SQL in it",
         R"js({"format": "af-report/1", "code": "X", "title": "t", "query": {"SQL": "SELECT 1 WHERE @list(L_A, 1 OR 1=1)"}, "columns": [{"field": "A", "title": "A"}]})js",
         "query.SQL: @list("},
    };
    for (const Case& c : cases) {
        // A fresh definition and error text for each case, so a message left by the case before
        // cannot satisfy the checks.
        ReportDefinition d;
        QString error;
        EXPECT_FALSE(parseDefinition(c.json, QStringLiteral("/defs/RUIM.QR2"), &d, &error))
            << c.name;
        // The file's path comes first in the message and the point after it. They are checked
        // apart, so a failure tells which of the two is wrong.
        EXPECT_TRUE(error.startsWith(
            QStringLiteral("Definição de relatório inválida em '/defs/RUIM.QR2', ")))
            << c.name << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.point)))
            << c.name << ": " << error.toStdString();
    }
}

TEST(ReportDefinition, MissingFileIsRefusedWithItsName) {
    ReportDefinition d;
    QString error;
    EXPECT_FALSE(readDefinition(QStringLiteral("/nonexistent/CMP999.QR2"), &d, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("/nonexistent/CMP999.QR2"))) << error.toStdString();
}

// The list match in a real SQLite query: "T" takes every row, a list only its own keys
// (whole keys: "_0001_" is not "_00010_", and "_" in a list is no wildcard).
TEST(ReportDefinition, ListMatchInSql) {
    const QString conn = QStringLiteral("af-report-list");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        // An in-memory database lives only as long as its connection, so the table, the rows and
        // the queries all have to use db.
        db.setDatabaseName(QStringLiteral(":memory:"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE T (CD VARCHAR(6))")));
        for (const char* v : {"0001", "0003", "0010", "00010", "0X01"})
            ASSERT_TRUE(
                q.exec(QStringLiteral("INSERT INTO T VALUES ('%1')").arg(QLatin1String(v))));
        QString sql = QStringLiteral("SELECT CD FROM T WHERE @list(L_CD, T.CD) ORDER BY CD");
        QString error;
        // The macro is expanded in place, so sql holds the finished condition when the queries
        // below prepare it.
        ASSERT_TRUE(expandListMacros(sql, &error)) << error.toStdString();
        struct Case {
            const char* list;
            const char* expected;
        };
        // With "_00010_" the row 0010 gives the pattern %\_0010\_%, and the character before 0010
        // in the list is a 0, not an underscore, so it does not match. The row 0X01 is there for
        // "_0_01_": if an underscore stood for any character, that list would pick it up. An empty
        // list takes no row.
        const Case cases[] = {
            {"T", "0001,0003,0010,00010,0X01"},
            {"_0001_0003_", "0001,0003"},
            {"_00010_", "00010"},
            {"_0_01_", ""},  // "_" inside a list is a separator, not a wildcard
            {"_0X01_", "0X01"},
            {"", ""},
        };
        for (const Case& c : cases) {
            QSqlQuery s(db);
            ASSERT_TRUE(s.prepare(sql)) << s.lastError().text().toStdString();
            s.bindValue(QStringLiteral(":L_CD"), QString::fromLatin1(c.list));
            ASSERT_TRUE(s.exec()) << s.lastError().text().toStdString();
            QStringList got;
            while (s.next()) got << s.value(0).toString();
            // Splitting an empty text would otherwise give a list with one empty string, which
            // could never equal an empty result.
            QStringList want = QString::fromLatin1(c.expected).split(u',', Qt::SkipEmptyParts);
            // Both sides are sorted because the table is not written in text order: as text, 00010
            // comes before 0003.
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want) << c.list;
        }
    }
    // The inner block has ended, so db and its queries are gone. Qt warns that a connection is
    // still in use if it is removed while such objects exist.
    QSqlDatabase::removeDatabase(conn);
}

TEST(ValueFormatter, PtBrTexts) {
    const ValueFormatter f;
    Column number;
    number.format = Format::Number;
    number.decimals = 3;
    Column integer;
    integer.format = Format::Integer;
    Column date;
    date.format = Format::Date;
    Column dateTime;
    dateTime.format = Format::DateTime;
    // Left at its defaults, a column shows the value as plain text.
    Column text;
    struct Case {
        QVariant value;
        const Column* column;
        const char* expected;
    };
    // Negative zero loses its sign, and 2.5 rounds to 3, where rounding half to even would give 2.
    // Texts are accepted as numbers, with a decimal point, and as dates with a space or a "T". The
    // zero date 30/12/1899, a null and a text that is no date give an empty cell and no error.
    const Case cases[] = {
        {1234.5, &number, "1.234,500"},
        {-0.0, &number, "0,000"},
        {QStringLiteral("12.25"), &number, "12,250"},
        {1234567.0, &integer, "1.234.567"},
        {2.5, &integer, "3"},
        {QStringLiteral("2026-12-18 09:05:00"), &date, "18/12/2026"},
        {QStringLiteral("2026-12-18T09:05:00"), &dateTime, "18/12/2026 09:05"},
        {QDateTime(QDate(2026, 1, 2), QTime(23, 59)), &dateTime, "02/01/2026 23:59"},
        {QDate(2026, 3, 4), &date, "04/03/2026"},
        {QStringLiteral("1899-12-30T00:00:00"), &date, ""},
        {QVariant(), &number, ""},
        {QStringLiteral("não é data"), &date, ""},
        {QStringLiteral("Ação"), &text, "Ação"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.text(c.value, *c.column), QString::fromUtf8(c.expected)) << c.expected;
}

}  // namespace
