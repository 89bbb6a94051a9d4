// The store's prepared statements, kept per connection between uses of the same text: two
// uses at once must not share one, a kept one takes the new values, and one that failed or
// lost its values is never reused as it was. On the fixture's database (SQLite, and
// PostgreSQL under the pg label).
#include "tests/integration/methods/MethodsFixture.h"

#include <gtest/gtest.h>

namespace af::test {
namespace {

class StoreStatements : public ServerSuite<StoreStatements> {};

const QString kBranchName = QStringLiteral(
    "SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL >= ?"
    " ORDER BY CDFILIAL");

QStringList names(store::Rows& rows) {
    QStringList out;
    while (rows.next()) out << rows.value(0).toString();
    return out;
}

TEST_F(StoreStatements, TheSameTextInUseTwiceAtOnceReadsTwoIndependentResults) {
    if (db().dialect() == store::Dialect::Postgres)
        GTEST_SKIP() << "a PostgreSQL connection reads one result at a time";
    store::Transaction tx(db());
    const QStringList all = [&] {
        store::Rows r = db().exec(kBranchName, {QStringLiteral("0001")});
        return names(r);
    }();
    ASSERT_EQ(all.size(), 3);
    // The outer reading stays where it was while the same text runs again inside it, as a
    // loop that looks up each row with the statement it is reading would.
    store::Rows outer = db().exec(kBranchName, {QStringLiteral("0001")});
    QStringList read;
    while (outer.next()) {
        read << outer.value(0).toString();
        store::Rows inner = db().exec(kBranchName, {QStringLiteral("0003")});
        EXPECT_EQ(names(inner), all.mid(2));
    }
    EXPECT_EQ(read, all);
}

TEST_F(StoreStatements, AKeptStatementRunsWithTheValuesOfEachUse) {
    store::Transaction tx(db());
    for (const auto& [from, count] : {std::pair{"0001", 3}, {"0003", 1}, {"0002", 2}, {"9", 0}}) {
        SCOPED_TRACE(from);
        store::Rows r = db().exec(kBranchName, {QString::fromLatin1(from)});
        EXPECT_EQ(names(r).size(), count);
    }
    // A row read only in part: the statement is back (reset) for the next use all the same.
    {
        store::Rows half = db().exec(kBranchName, {QStringLiteral("0001")});
        ASSERT_TRUE(half.next());
    }
    store::Rows again = db().exec(kBranchName, {QStringLiteral("0001")});
    EXPECT_EQ(names(again).size(), 3);
}

TEST_F(StoreStatements, FewerValuesThanTheTextAsksAreRefusedEvenAfterAUseWithAll) {
    store::Transaction tx(db());
    const QString text =
        QStringLiteral("SELECT COUNT(*) FROM FILIAL WHERE CDFILIAL = ? OR CDFILIAL = ?");
    EXPECT_EQ(db().scalar(text, {QStringLiteral("0001"), QStringLiteral("0002")}).toInt(), 2);
    // The statement kept from the call above still holds "0002": it must not be taken.
    // (PostgreSQL ends the transaction on the refusal: the savepoint takes it back.)
    db().exec(QStringLiteral("SAVEPOINT fewer"));
    EXPECT_THROW(db().scalar(text, {QStringLiteral("0001")}), store::StoreError);
    db().exec(QStringLiteral("ROLLBACK TO SAVEPOINT fewer"));
    EXPECT_EQ(db().scalar(text, {QStringLiteral("0003"), QStringLiteral("0009")}).toInt(), 1);
}

TEST_F(StoreStatements, AStatementThatFailedWorksOnItsNextUse) {
    store::Transaction tx(db(), store::Transaction::Write);
    const QString insert = QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES (?, ?)");
    db().exec(QStringLiteral("SAVEPOINT dup"));
    // The branch exists: the key refuses it.
    EXPECT_THROW(db().exec(insert, {QStringLiteral("0001"), QStringLiteral("Outra")}),
                 store::StoreError);
    db().exec(QStringLiteral("ROLLBACK TO SAVEPOINT dup"));
    EXPECT_EQ(db().exec(insert, {QStringLiteral("0099"), QStringLiteral("Nova")}).numRowsAffected(),
              1);
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = ?"),
                          {QStringLiteral("0099")})
                  .toString(),
              QStringLiteral("Nova"));
    // Not committed: the fixture stays as it was for the other tests.
}

// A table changed after its statement was kept, by another connection (another instance
// migrating, say) or by this one: on SQLite the kept statement is dropped before it runs (the
// driver does not survive the changed columns); PostgreSQL refuses it once, as a failure worth
// running the call again for. Either way the next reading has the table's new columns.
TEST_F(StoreStatements, AStatementKeptBeforeItsTableChangedReadsTheNewColumns) {
    db().exec(QStringLiteral("DROP TABLE IF EXISTS TESTE_MUDADA"));
    db().exec(QStringLiteral("CREATE TABLE TESTE_MUDADA (A INTEGER)"));
    db().exec(QStringLiteral("INSERT INTO TESTE_MUDADA (A) VALUES (?)"), {1});
    const QString text = QStringLiteral("SELECT * FROM TESTE_MUDADA WHERE A = ?");
    const bool pg = db().dialect() == store::Dialect::Postgres;
    auto columns = [&] {
        store::Transaction tx(db());
        store::Rows r = db().exec(text, {1});
        return r.next() ? r.record().count() : -1;
    };
    // Twice: the second runs on the kept statement.
    EXPECT_EQ(columns(), 1);
    EXPECT_EQ(columns(), 1);
    {
        AfServerProcess& p = server_->process();
        auto other = pg ? store::Store::openPostgres(p.pgConnInfo())
                        : store::Store::openSqlite(p.sqliteFile());
        other->exec(QStringLiteral("ALTER TABLE TESTE_MUDADA ADD COLUMN B INTEGER"));
    }
    if (pg) {
        try {
            columns();
            ADD_FAILURE() << "the kept statement ran on the changed table";
        } catch (const store::StoreError& e) {
            EXPECT_TRUE(e.busy()) << e.what();
        }
    }
    EXPECT_EQ(columns(), 2);
    EXPECT_EQ(columns(), 2);
    // Changed by this connection, inside a transaction that used the statement before.
    {
        store::Transaction tx(db(), store::Transaction::Write);
        {
            store::Rows r = db().exec(text, {1});
            ASSERT_TRUE(r.next());
        }
        db().exec(QStringLiteral("ALTER TABLE TESTE_MUDADA ADD COLUMN C INTEGER"));
        store::Rows r = db().exec(text, {1});
        ASSERT_TRUE(r.next());
        EXPECT_EQ(r.record().count(), 3);
        r.finish();
        tx.commit();
    }
    EXPECT_EQ(columns(), 3);
    db().exec(QStringLiteral("DROP TABLE TESTE_MUDADA"));
}

TEST_F(StoreStatements, ManyDistinctTextsStayCorrectPastWhatIsKept) {
    store::Transaction tx(db());
    // More texts than the connection keeps, twice over: each answers its own question.
    for (int round = 0; round < 2; ++round)
        for (int n = 0; n < 150; ++n) {
            const QString text =
                QStringLiteral("SELECT %1 + COUNT(*) FROM FILIAL WHERE CDFILIAL = ?").arg(n);
            ASSERT_EQ(db().scalar(text, {QStringLiteral("0002")}).toInt(), n + 1) << n;
        }
}

}  // namespace
}  // namespace af::test
