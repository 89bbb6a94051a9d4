// The approval run's server calls on the fixture: log numbers, decisions recorded once, the
// rights and the manager's confirmation the server itself requires.
#include "tests/integration/methods/MethodsFixture.h"

#include "server/methods/Auth.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <random>

#include <gtest/gtest.h>

namespace af::test {
namespace {

// Drives the server's log, decision and password methods through real calls and checks both the
// replies and the rows left in AUTFORN, ITEMAUTF and HISTITEMAF. A test seeds an AF and items with
// pending changes straight into the database, obtains a log number from SetProximoLog, and sends
// UpdItm once per item with the argument list built from a Decision. It then reads the item row
// and the history back with direct SQL, so a wrong write shows even when the reply says ok. The
// log number has to come before the decisions, because UpdItm refuses one that was not given to
// the session's operator. ApproveCrash builds on the same helpers to repeat whole runs around a
// killed server.
class ApproveTest : public ServerSuite<ApproveTest> {
  protected:
    // Stands for "no date" in the new-date argument, which carries a date-time value even when the
    // item has no pending date. It is 1899-12-30 at midnight, the zero of the date-time numbering.
    static QVariant zero() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0)); }

    // AF 0001/0001/<nr> of buyer COMP01 (supplier 1002: no limits).
    static void addAf(const QString& nr, const char* obligMan = "N", const char* tipo = "A") {
        // The total is seeded as 0 although items are added afterwards, so a later match between
        // VRTOTALAF and the sum of the items can only come from the server having recalculated it.
        store::Store& s = db();
        s.exec(QStringLiteral("INSERT INTO AUTFORN (CDFILDEST, CDFILLANC, NRAUTOFORN, DTAUTOFORN, "
                              "CDFORNECED, CDOPERADOR,"
                              " DTPROGENTAF, IDTIPOLANCAF, IDOBLIBAFMAN, IDSITUATUAAF, VRTOTALAF)"
                              " VALUES ('0001', '0001', ?, ?, '1002', 'COMP01', ?, ?, ?, 'A', 0)"),
               {nr, s.dateParam(QDateTime(QDate(2024, 3, 1), QTime())),
                s.dateParam(QDateTime(QDate(2024, 3, 10), QTime())), QString::fromLatin1(tipo),
                QString::fromLatin1(obligMan)});
    }
    static void addItem(const QString& nr, const QString& prod, const QDate& date, double qty,
                        const QVariant& newDate, const QVariant& newQty) {
        // The unit price is fixed at 1, so an AF's total equals the sum of its quantities. A null
        // newDate or newQty is bound as a typed null and means that no such change is pending. A
        // newQty of 0 is different: it is a pending cancellation.
        store::Store& s = db();
        s.exec(
            QStringLiteral(
                "INSERT INTO ITEMAUTF (CDFILDEST, CDFILLANC, NRAUTOFORN, CDPRODUTO, CDMARCA, "
                "DTPROGITMAF,"
                " QTPROGITMAF, VRPREUNIAF, DTNOVAENTRAF, QTNOVAPROGAF, DSJUSTITMAF, IDTIPOLANITM)"
                " VALUES ('0001', '0001', ?, ?, '00001', ?, ?, 1, ?, ?, 'Pedido', 'M')"),
            {nr, prod, s.dateParam(QDateTime(date, QTime())), qty,
             newDate.isNull() ? QVariant(QMetaType(QMetaType::QString))
                              : s.dateParam(newDate.toDateTime()),
             newQty.isNull() ? QVariant(QMetaType(QMetaType::Double)) : newQty});
    }
    // With no token the call goes through the fixture's own session, otherwise through the session
    // given. Failures are reported with EXPECT because ASSERT macros cannot be used in a function
    // that returns a value, so after a failure the caller goes on with whatever the payload held.
    static QString newLog(const QString& token = {}) {
        const CallReply r = token.isEmpty()
                                ? call(QStringLiteral("SetProximoLog"), {})
                                : server_->callAs(token, QStringLiteral("SetProximoLog"), {});
        EXPECT_TRUE(r.ok) << r.message.toStdString();
        return r.payload.toString();
    }

    // One operator decision on one pending item, including the state the operator saw when loading
    // it. The defaults match an item added with date 2024-03-10 and quantity 10. The new date and
    // quantity must equal what is pending in ITEMAUTF or the server answers that the item was
    // changed, and log must be filled in before sending.
    struct Decision {
        explicit Decision(QString n, QString p = QStringLiteral("20001"))
            : nr(std::move(n)), prod(std::move(p)) {}
        QString nr;
        QString prod;
        QDate date{2024, 3, 10};
        QVariant newDate;  // null: none
        QVariant newQty;   // null: none
        double qtOrig = 10;
        bool rejected = false;
        QString justRpv = QStringLiteral("Preço alto");
        QString log;
        QString op = QStringLiteral("COMP01");
        QString op2 = QStringLiteral("COMP01");
    };
    // Builds the 23 positional arguments of UpdItm, so their order is the contract with the
    // server. The tests refer to them in two ways: byref.value(15) counts from 0 and is the ref
    // holding "A", while the refusal cases named "argument 12" and "argument 19" count from 1 and
    // are op and op2.
    static QVariantList args(const Decision& d) {
        const bool hasDate = !d.newDate.isNull();
        // The text tells "no new quantity" from "new quantity zero", which the numeric argument
        // cannot. A date-only approval sends 0.0 with an empty text, while a cancellation sends
        // 0.0 with "0".
        const QString qtText = d.newQty.isNull() ? QString() : QString::number(d.newQty.toDouble());
        return {QStringLiteral("0001"),
                QStringLiteral("0001"),
                d.nr,
                hasDate ? d.newDate : zero(),
                d.rejected ? d.qtOrig : (d.newQty.isNull() ? 0.0 : d.newQty.toDouble()),
                QDateTime(d.date, QTime()),
                d.prod,
                QStringLiteral("00001"),
                d.qtOrig,
                d.rejected || !hasDate
                    ? QString()
                    : d.newDate.toDateTime().toString(QStringLiteral("dd/MM/yyyy")),
                qtText,
                d.op,
                QDateTime(QDate(2024, 3, 5), QTime(10, 0)),
                d.rejected ? QString() : QStringLiteral("Pedido"),
                ref(QStringLiteral("Alteração")),
                ref(QStringLiteral("A")),
                QStringLiteral("N"),
                false,
                d.op2,
                QStringLiteral("AF Manual(Alteração/Aprovação)"),
                ref(d.log),
                d.rejected ? d.justRpv : QString(),
                d.rejected ? QStringLiteral("S") : QStringLiteral("N")};
    }
    // Dates and the pending quantity are kept as text so that a NULL column reads as an empty
    // string, which the tests check with isEmpty().
    struct ItemRow {
        bool found = false;
        QString dtProg, dtNova, qtNova, just, justRpv, canc;
        double qt = 0;
    };
    // Looks up by AF number and product only and takes the first row, so it suits AFs where a
    // product appears once. The crash runs repeat a product on two dates and therefore query with
    // the date as well.
    static ItemRow item(const QString& nr, const QString& prod = QStringLiteral("20001")) {
        af::store::Rows q = db().exec(
            QStringLiteral(
                "SELECT DTPROGITMAF, QTPROGITMAF, DTNOVAENTRAF, QTNOVAPROGAF, DSJUSTITMAF,"
                " DSJUSTITMAFRPV, COALESCE(IDCANCITEM, 'N') FROM ITEMAUTF"
                " WHERE NRAUTOFORN = ? AND CDPRODUTO = ?"),
            {nr, prod});
        ItemRow r;
        if (!q.next()) return r;
        r.found = true;
        r.dtProg = store::Store::dateValue(q.value(0)).date().toString(Qt::ISODate);
        r.qt = q.value(1).toDouble();
        r.dtNova = q.value(2).isNull()
                       ? QString()
                       : store::Store::dateValue(q.value(2)).date().toString(Qt::ISODate);
        r.qtNova = q.value(3).isNull() ? QString() : QString::number(q.value(3).toDouble());
        r.just = q.value(4).toString();
        r.justRpv = q.value(5).toString();
        r.canc = q.value(6).toString();
        return r;
    }
    // Renders each history row as one line, in log and sequence order, so a whole AF can be
    // compared with a string list. An approval from 10 to 8 reads "<log> 20001 A 10>8  COMP01",
    // with two blanks because the rejection reason is empty. A rejected item without a new
    // quantity shows "-" after the ">".
    static QStringList history(const QString& nr) {
        af::store::Rows q = db().exec(
            QStringLiteral("SELECT NRLOGPLANITEMAF, CDPRODUTO, IDDECISAO, QTORIG, QTNOVAPROGAF,"
                           " DSJUSTITMAFRPV, CDOPERADOR FROM HISTITEMAF WHERE NRAUTOFORN = ?"
                           " ORDER BY NRLOGPLANITEMAF, NRSEQHIST"),
            {nr});
        QStringList out;
        while (q.next())
            out << QStringLiteral("%1 %2 %3 %4>%5 %6 %7")
                       .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                            QString::number(q.value(3).toDouble()),
                            q.value(4).isNull() ? QStringLiteral("-")
                                                : QString::number(q.value(4).toDouble()),
                            q.value(5).toString(), q.value(6).toString());
        return out;
    }
    // Stores the password before logging in, so the test does not depend on what the seed data
    // holds for that operator. Each call opens a separate session, which the manager test relies
    // on when it logs the same operator in twice.
    static QString loginAs(const QString& op, const QString& pw) {
        server::setOperatorPassword(db(), op, pw);
        QString msg;
        const QString t = server_->process().login(op, pw, QStringLiteral("0001"), &msg);
        EXPECT_FALSE(t.isEmpty()) << msg.toStdString();
        return t;
    }
};

TEST_F(ApproveTest, LogNumbersAreUniqueAndIncreasingAcrossSessions) {
    const QString other = loginAs(QStringLiteral("COMP01"), QStringLiteral("senha-de-teste"));
    QSet<qint64> seen;
    // Starting from 0 also requires the first number to be positive. A reply that does not parse
    // gives 0 and fails the comparison.
    qint64 last = 0;
    for (int i = 0; i < 20; ++i) {
        // Even rounds use the fixture's session and odd rounds the second one, so the numbers must
        // rise across sessions and not merely within each.
        const qint64 n = newLog(i % 2 ? other : QString()).toLongLong();
        EXPECT_GT(n, last);
        last = n;
        seen.insert(n);
    }
    EXPECT_EQ(seen.size(), 20);
    // Counts the stored rows in the window of the last 20 numbers. If the last is 25, rows above 5
    // are counted, and 20 are found only when 6 to 25 were all recorded for COMP01 without a gap.
    EXPECT_EQ(
        db().scalar(QStringLiteral("SELECT COUNT(*) FROM LOGAPROVACAO WHERE CDOPERADOR = 'COMP01'"
                                   " AND NRLOGPLANITEMAF > ?"),
                    {last - 20})
            .toInt(),
        20);
}

TEST_F(ApproveTest, TwoServerInstancesOnOneDatabaseNeverHandOutTheSameLogNumber) {
    // A separate server process on the database of the fixture's server, so uniqueness cannot come
    // from a counter held in one process's memory.
    AfServerProcess second;
    ASSERT_TRUE(second.startOnDatabaseOf(server_->process())) << second.error().toStdString();
    // Sessions are stored: the same token serves on both.
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        // The body is encoded by hand because the request is posted to a chosen process directly,
        // not through the fixture's call().
        const QByteArray b = QCborValue(QCborMap{{QStringLiteral("args"), QCborArray()}}).toCbor();
        const HttpReply r = (i % 2 ? second : server_->process())
                                .post(QStringLiteral("/CMP07600.rdmAprova/SetProximoLog"), b,
                                      "application/cbor", server_->token());
        ASSERT_EQ(r.status, 200) << r.body.toStdString();
        const QCborMap m = QCborValue::fromCbor(r.body).toMap();
        ASSERT_TRUE(m.value(QStringLiteral("ok")).toBool());
        seen.insert(decodeVariant(m.value(QStringLiteral("payload"))).toString());
    }
    EXPECT_EQ(seen.size(), 20);
}

TEST_F(ApproveTest, DecisionsApplyOnceAndLeaveOneHistoryRowEach) {
    addAf(QStringLiteral("9000000001"));
    const QDateTime nova(QDate(2024, 3, 20), QTime());
    addItem(QStringLiteral("9000000001"), QStringLiteral("20001"), {2024, 3, 10}, 10, nova,
            8.0);  // date and qty
    // A pending quantity of 0 with no pending date: approving it cancels the item instead of
    // merely reducing it.
    addItem(QStringLiteral("9000000001"), QStringLiteral("20002"), {2024, 3, 10}, 5, QVariant(),
            0.0);  // cancel
    addItem(QStringLiteral("9000000001"), QStringLiteral("20003"), {2024, 3, 10}, 7, nova,
            QVariant());  // rejected
    const QString log = newLog();

    // Each decision repeats exactly what was seeded for its item: a approves date and quantity, e
    // approves the cancellation, and r rejects a new date.
    Decision a{QStringLiteral("9000000001")};
    a.newDate = nova;
    a.newQty = 8.0;
    a.log = log;
    Decision e{QStringLiteral("9000000001"), QStringLiteral("20002")};
    e.newQty = 0.0;
    e.qtOrig = 5;
    e.log = log;
    Decision r{QStringLiteral("9000000001"), QStringLiteral("20003")};
    r.newDate = nova;
    r.qtOrig = 7;
    r.rejected = true;
    r.log = log;

    for (int round = 0; round < 2; ++round) {
        // The second round is a run sent again: answered ok, nothing changes.
        const QString log2 = round ? newLog() : log;
        for (Decision d : {a, e, r}) {
            d.log = log2;
            const CallReply rep = call(QStringLiteral("UpdItm"), args(d));
            EXPECT_TRUE(rep.ok) << d.prod.toStdString() << " round " << round << ": "
                                << rep.message.toStdString();
            // The argument goes out as "A" and comes back as "E" when the approval cancelled the
            // item. It is checked in the first round only, where the decision actually takes
            // effect, and not for rejections.
            if (round == 0 && !d.rejected) {
                EXPECT_EQ(rep.byref.value(15), d.prod == QLatin1String("20002")
                                                   ? QStringLiteral("E")
                                                   : QStringLiteral("A"));
            }
        }
        const ItemRow i1 = item(QStringLiteral("9000000001"));
        EXPECT_EQ(i1.dtProg, QStringLiteral("2024-03-20"));
        EXPECT_EQ(i1.qt, 8);
        // An approval moves the pending date and quantity into the programmed columns and clears
        // the pending ones together with their justification, so the item no longer waits for a
        // decision.
        EXPECT_TRUE(i1.dtNova.isEmpty() && i1.qtNova.isEmpty() && i1.just.isEmpty());
        const ItemRow i2 = item(QStringLiteral("9000000001"), QStringLiteral("20002"));
        EXPECT_EQ(i2.canc, QStringLiteral("S"));
        EXPECT_EQ(i2.qt, 0);
        // A rejection leaves the programmed date and quantity alone, drops the pending change and
        // keeps the reason on the item.
        const ItemRow i3 = item(QStringLiteral("9000000001"), QStringLiteral("20003"));
        EXPECT_EQ(i3.dtProg, QStringLiteral("2024-03-10"));
        EXPECT_EQ(i3.qt, 7);
        EXPECT_TRUE(i3.dtNova.isEmpty());
        EXPECT_EQ(i3.justRpv, QStringLiteral("Preço alto"));
        // Also checked after the second round: there are still three rows, all under the first log
        // number, so the repeat added no history under the new one.
        EXPECT_EQ(history(QStringLiteral("9000000001")),
                  (QStringList{log + QStringLiteral(" 20001 A 10>8  COMP01"),
                               log + QStringLiteral(" 20002 A 5>0  COMP01"),
                               log + QStringLiteral(" 20003 R 7>- Preço alto COMP01")}));
    }
}

TEST_F(ApproveTest, RefusalsChangeNothing) {
    addAf(QStringLiteral("9000000002"));
    addItem(QStringLiteral("9000000002"), QStringLiteral("20001"), {2024, 3, 10}, 10, QVariant(),
            4.0);
    const QString log = newLog();
    // A log number handed to someone else.
    db().exec(
        QStringLiteral("INSERT INTO LOGAPROVACAO (CDOPERADOR, DTCRIACAO) VALUES ('COMP02', ?)"),
        {db().dateParam(QDateTime::currentDateTime())});
    // The insert does not choose the number, so it is read back as the highest one belonging to
    // COMP02.
    const QString alheio =
        db()
            .scalar(QStringLiteral(
                "SELECT MAX(NRLOGPLANITEMAF) FROM LOGAPROVACAO WHERE CDOPERADOR = 'COMP02'"))
            .toString();
    // Each case spoils one aspect of a decision that would otherwise be accepted, so the expected
    // message points to a single cause.
    struct Case {
        const char* name;
        std::function<void(Decision&)> change;
        QString message;
    };
    const Case cases[] = {
        {"operator argument 12", [](Decision& d) { d.op = QStringLiteral("COMP02"); },
         QStringLiteral("UpdItm: o operador informado não é o da sessão.")},
        {"operator argument 19", [](Decision& d) { d.op2 = QStringLiteral("COMP02"); },
         QStringLiteral("UpdItm: o operador informado não é o da sessão.")},
        {"log never handed out", [](Decision& d) { d.log = QStringLiteral("999999999"); },
         QStringLiteral(
             "UpdItm: o número de log \"999999999\" não foi fornecido a este operador.")},
        {"log of another operator", [&](Decision& d) { d.log = alheio; },
         QStringLiteral("UpdItm: o número de log \"%1\" não foi fornecido a este operador.")
             .arg(alheio)},
        {"log not a number", [](Decision& d) { d.log = QStringLiteral("T"); },
         QStringLiteral("UpdItm: o número de log \"T\" não foi fornecido a este operador.")},
        {"changed since loaded", [](Decision& d) { d.newQty = 6.0; },
         QStringLiteral(
             "O item 20001 da AF 9000000002 foi alterado por outro operador depois de carregado. "
             "Nada foi gravado; verifique a AF novamente.")},
        {"a date the item never asked",
         [](Decision& d) { d.newDate = QDateTime(QDate(2024, 3, 11), QTime()); },
         QStringLiteral(
             "O item 20001 da AF 9000000002 foi alterado por outro operador depois de carregado. "
             "Nada foi gravado; verifique a AF novamente.")},
        {"rejection without justification",
         [](Decision& d) {
             // Blanks alone count as no justification, so a plain test for an empty string on the
             // server would not satisfy this case.
             d.rejected = true;
             d.justRpv = QStringLiteral("  ");
         },
         QStringLiteral("Justificativa de reprovação deve ser informada.")},
        {"item not on the AF", [](Decision& d) { d.prod = QStringLiteral("20005"); },
         QStringLiteral("UpdItm: o item 20005 não está na AF 9000000002.")},
        {"AF unknown", [](Decision& d) { d.nr = QStringLiteral("9999999999"); },
         QStringLiteral("AF não encontrada: destino 0001, lançamento 0001, número 9999999999.")},
    };
    for (const Case& c : cases) {
        // A fresh decision for every case, equal to the pending change of quantity 4, so that one
        // case's alteration does not leak into the next.
        Decision d{QStringLiteral("9000000002")};
        d.newQty = 4.0;
        d.log = log;
        c.change(d);
        const CallReply r = call(QStringLiteral("UpdItm"), args(d));
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
    }
    // Checked once after all the cases: the pending quantity is still 4, the programmed one still
    // 10 and no history exists. A refusal that wrote anything to this item would show up here.
    const ItemRow i = item(QStringLiteral("9000000002"));
    EXPECT_EQ(i.qtNova, QStringLiteral("4"));
    EXPECT_EQ(i.qt, 10);
    EXPECT_TRUE(history(QStringLiteral("9000000002")).isEmpty());

    // An operator without "APAF" gets no log number and decides nothing.
    const QString semDireito = loginAs(QStringLiteral("COMP02"), QStringLiteral("outra-senha"));
    const CallReply log2 = server_->callAs(semDireito, QStringLiteral("SetProximoLog"), {});
    EXPECT_FALSE(log2.ok);
    EXPECT_EQ(log2.message,
              QStringLiteral("Operador sem direito de aprovar alterações de AF (APAF)."));
    // The operator fields match the session and the log number belongs to COMP02, so the missing
    // right is the reason left for refusing this decision.
    Decision d{QStringLiteral("9000000002")};
    d.newQty = 4.0;
    d.log = alheio;
    d.op = d.op2 = QStringLiteral("COMP02");
    const CallReply upd = server_->callAs(semDireito, QStringLiteral("UpdItm"), args(d));
    EXPECT_FALSE(upd.ok);
    EXPECT_EQ(upd.message,
              QStringLiteral("Operador sem direito de aprovar alterações de AF (APAF)."));
    EXPECT_EQ(item(QStringLiteral("9000000002")).qtNova, QStringLiteral("4"));
}

TEST_F(ApproveTest, AnAfThatNeedsTheManagerIsDecidedOnlyInASessionWhereHeConfirmed) {
    // "S" in IDOBLIBAFMAN together with type "M" makes this an AF that needs the manager's
    // confirmation; the defaults used by the other tests do not.
    addAf(QStringLiteral("9000000003"), "S", "M");
    addItem(QStringLiteral("9000000003"), QStringLiteral("20001"), {2024, 3, 10}, 10, QVariant(),
            4.0);
    // The manager never logs in here. His password is only set so that ConfereSenha, called within
    // the buyer's session, can check it.
    server::setOperatorPassword(db(), QStringLiteral("GER01"), QStringLiteral("senha-do-gerente"));
    const QString sessao = loginAs(QStringLiteral("COMP01"), QStringLiteral("senha-de-teste"));
    Decision d{QStringLiteral("9000000003")};
    d.newQty = 4.0;
    d.log = newLog(sessao);
    const QString bloqueada = QStringLiteral(
        "A AF 9000000003 só pode ser aprovada mediante senha da gerência do comprador, que não foi "
        "confirmada nesta sessão.");

    // Captures the decision by reference and sends it unchanged every time, so a different outcome
    // can come only from the session and what was confirmed in it.
    auto decide = [&](const QString& token) {
        return server_->callAs(token, QStringLiteral("UpdItm"), args(d));
    };
    CallReply r = decide(sessao);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, bloqueada);
    // A wrong password, and the right password of someone who manages nobody, confirm nothing.
    EXPECT_FALSE(server_
                     ->callAs(sessao, QStringLiteral("ConfereSenha"),
                              {QStringLiteral("GER01"), QStringLiteral("errada")})
                     .payload.toBool());
    // The password is right, so ConfereSenha answers true, yet the next attempt is still blocked.
    // A true answer alone is therefore not the confirmation; it must come from the buyer's
    // manager.
    EXPECT_TRUE(server_
                    ->callAs(sessao, QStringLiteral("ConfereSenha"),
                             {QStringLiteral("COMP01"), QStringLiteral("senha-de-teste")})
                    .payload.toBool());
    r = decide(sessao);
    EXPECT_EQ(r.message, bloqueada);
    EXPECT_TRUE(server_
                    ->callAs(sessao, QStringLiteral("ConfereSenha"),
                             {QStringLiteral("GER01"), QStringLiteral("senha-do-gerente")})
                    .payload.toBool());
    // Another session of the same operator has no confirmation.
    const QString outra = loginAs(QStringLiteral("COMP01"), QStringLiteral("senha-de-teste"));
    r = decide(outra);
    EXPECT_EQ(r.message, bloqueada);
    // Read before the successful attempt, to show that none of the refused ones touched the
    // pending quantity.
    EXPECT_EQ(item(QStringLiteral("9000000003")).qtNova, QStringLiteral("4"));
    // The first session still holds its confirmation after another login of the same operator, and
    // the decision refused before now goes through.
    r = decide(sessao);
    EXPECT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(item(QStringLiteral("9000000003")).qt, 4);
}

TEST_F(ApproveTest, ARequestSentAgainGetsItsReplyAndDoesNothingTwice) {
    addAf(QStringLiteral("9000000004"));
    addItem(QStringLiteral("9000000004"), QStringLiteral("20001"), {2024, 3, 10}, 10, QVariant(),
            3.0);
    const QString token = server_->token();
    // Both calls carry the same request identifier, so the second must return the first one's
    // reply instead of taking another number.
    const CallReply l1 = server_->callAs(token, QStringLiteral("SetProximoLog"), {}, "req-log-1");
    const CallReply l2 = server_->callAs(token, QStringLiteral("SetProximoLog"), {}, "req-log-1");
    ASSERT_TRUE(l1.ok && l2.ok);
    EXPECT_EQ(l1.payload.toString(), l2.payload.toString());
    // A call without that identifier gets a different number, which shows that the equality above
    // comes from the identifier.
    EXPECT_NE(newLog(), l1.payload.toString());

    Decision d{QStringLiteral("9000000004")};
    d.newQty = 3.0;
    d.log = l1.payload.toString();
    ASSERT_TRUE(server_->callAs(token, QStringLiteral("UpdItm"), args(d), "req-upd-1").ok);
    // A new pending change arrives; the old request sent again must not decide it.
    db().exec(
        QStringLiteral("UPDATE ITEMAUTF SET QTNOVAPROGAF = 3 WHERE NRAUTOFORN = '9000000004'"));
    // The pending change set just before has the same quantity, 3, as the resent request. The
    // quantity left pending and the single history row show that the stored reply was returned
    // without running the decision again.
    const CallReply again = server_->callAs(token, QStringLiteral("UpdItm"), args(d), "req-upd-1");
    EXPECT_TRUE(again.ok) << again.message.toStdString();
    EXPECT_EQ(item(QStringLiteral("9000000004")).qtNova, QStringLiteral("3"));
    EXPECT_EQ(history(QStringLiteral("9000000004")).size(), 1);

    // An identifier with an accented letter and a slash is turned down with status 400 before a
    // log number is given.
    const CallReply bad = server_->callAs(token, QStringLiteral("SetProximoLog"), {}, "não/válido");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.message, QStringLiteral("SetProximoLog: identificador de requisição inválido."));
}

// The server killed (SIGKILL) between two decisions and at random points of a bounded load of
// runs, started again on the same database, every run sent again whole: each decision is
// applied once and whole, and the database is intact.
class ApproveCrash : public ApproveTest {
  protected:
    // One more than the five products, so item 5 reuses the product of item 0 on the next day:
    // 20001 on 2024-03-10 and again on 2024-03-11. Looking up an item of a run therefore needs its
    // date too.
    static constexpr int kItems = 6;
    static QString product(int i) { return QStringLiteral("2000%1").arg(i % 5 + 1); }
    static QDate date(int i) { return QDate(2024, 3, 10).addDays(i / 5); }
    // Item i: even approved with a new quantity, 1 and 3 approved with a new date, 5 rejected.
    static Decision decision(const QString& nr, int i, const QString& log) {
        // Everything follows from nr and i, so seeding, sending and checking rebuild the same
        // decision without sharing state. Only the log number differs between sendings, and the
        // callers that do not send leave it empty.
        Decision d{nr, product(i)};
        d.date = date(i);
        d.qtOrig = 10 + i;
        d.log = log;
        // Tested before the odd case, because 5 is odd too and would otherwise be approved with a
        // new date.
        if (i == 5) {
            d.newDate = QDateTime(QDate(2024, 5, 1), QTime());
            d.rejected = true;
        } else if (i % 2) {
            d.newDate = QDateTime(QDate(2024, 4, 1 + i), QTime());
        } else {
            // Item 0 gets quantity 0 and is thus a cancellation, while items 2 and 4 get 2 and 4.
            d.newQty = double(i);
        }
        return d;
    }
    static void addRun(const QString& nr) {
        addAf(nr);
        for (int i = 0; i < kItems; ++i) {
            const Decision d = decision(nr, i, {});
            addItem(nr, d.prod, d.date, d.qtOrig, d.newDate, d.newQty);
        }
    }
    // Sends the whole run; stops at the first call that does not get an answer.
    static int send(const QString& nr, int upTo = kItems) {
        const CallReply l = call(QStringLiteral("SetProximoLog"), {});
        // Returns -1 when not even a log number arrived, as distinct from 0, which means that the
        // first decision got no answer.
        if (l.status != 200) return -1;
        EXPECT_TRUE(l.ok) << l.message.toStdString();
        int sent = 0;
        for (int i = 0; i < upTo; ++i) {
            const CallReply r =
                call(QStringLiteral("UpdItm"), args(decision(nr, i, l.payload.toString())));
            // The count covers answered calls only. The decision whose reply was lost may or may
            // not have been applied, which is why a later sending repeats the whole run and does
            // not resume from this point.
            if (r.status != 200) return sent;
            EXPECT_TRUE(r.ok) << nr.toStdString() << " item " << i << ": "
                              << r.message.toStdString();
            ++sent;
        }
        // The closing check belongs to a complete run. If the server dies during it the method
        // still returns kItems, since all the decisions were answered.
        if (upTo == kItems) {
            const CallReply c =
                call(QStringLiteral("VerificaIncons"),
                     {QStringLiteral("0001"), QStringLiteral("0001"), nr, QStringLiteral("COMP01"),
                      QStringLiteral("0001"), QStringLiteral("S"), QString(), QString(), false});
            if (c.status != 200) return sent;
            EXPECT_TRUE(c.ok) << c.message.toStdString();
        }
        return sent;
    }
    static void restart() {
        // A failed ASSERT leaves only this function, so a caller that must stop has to check
        // HasFatalFailure() itself.
        ASSERT_TRUE(server_->process().restart()) << server_->process().error().toStdString();
    }
    // Every decision of the run applied once and whole, the AF's total that of its items.
    static void expectDecidedOnce(const QString& nr) {
        for (int i = 0; i < kItems; ++i) {
            SCOPED_TRACE(QStringLiteral("%1 item %2").arg(nr).arg(i).toStdString());
            const Decision d = decision(nr, i, {});
            // An approved new date moves the row: item 1 is seeded on 2024-03-10 and must be found
            // on 2024-04-02. Rejected items and those with only a new quantity stay on their
            // original date.
            const QDate where = d.rejected || d.newDate.isNull() ? d.date : d.newDate.toDate();
            af::store::Rows q = db().exec(
                QStringLiteral(
                    "SELECT QTPROGITMAF, DTNOVAENTRAF, QTNOVAPROGAF, DSJUSTITMAFRPV"
                    " FROM ITEMAUTF WHERE NRAUTOFORN = ? AND CDPRODUTO = ? AND DTPROGITMAF = ?"),
                {nr, d.prod, db().dateParam(QDateTime(where, QTime()))});
            ASSERT_TRUE(q.next());
            EXPECT_EQ(q.value(0).toDouble(),
                      d.newQty.isNull() || d.rejected ? d.qtOrig : d.newQty.toDouble());
            EXPECT_TRUE(q.value(1).isNull() && q.value(2).isNull());
            EXPECT_EQ(q.value(3).toString(), d.rejected ? d.justRpv : QString());
            // The history row is looked up by the original date even when the item has moved.
            // Exactly one is required: 0 would mean an item changed without a record, and 2 a
            // decision applied twice.
            EXPECT_EQ(
                db().scalar(
                        QStringLiteral(
                            "SELECT COUNT(*) FROM HISTITEMAF WHERE NRAUTOFORN = ? AND CDPRODUTO = ?"
                            " AND DTPROGITMAF = ?"),
                        {nr, d.prod, db().dateParam(QDateTime(d.date, QTime()))})
                    .toInt(),
                1);
        }
        // With unit price 1 the total of a decided run is 11 + 2 + 13 + 4 + 15 = 45, the cancelled
        // item adding nothing. The tolerance covers floating-point sums.
        EXPECT_NEAR(
            db().scalar(QStringLiteral("SELECT VRTOTALAF FROM AUTFORN WHERE NRAUTOFORN = ?"), {nr})
                .toDouble(),
            db().scalar(
                    QStringLiteral(
                        "SELECT SUM(QTPROGITMAF * VRPREUNIAF) FROM ITEMAUTF WHERE NRAUTOFORN = ?"
                        " AND COALESCE(IDCANCITEM, 'N') <> 'S'"),
                    {nr})
                .toDouble(),
            1e-6);
    }
    static void expectIntact() {
        if (db().dialect() == store::Dialect::Sqlite) {
            EXPECT_EQ(db().scalar(QStringLiteral("PRAGMA integrity_check")).toString(),
                      QStringLiteral("ok"));
            return;
        }
        // Every index of the schema checked against its table (amcheck).
        db().exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS amcheck"));
        // The function reports damage by raising an error, not through its result. Its second
        // argument, true, also checks that the table's rows have their index entries.
        af::store::Rows q =
            db().exec(QStringLiteral("SELECT bt_index_parent_check(c.oid, true) FROM pg_index i "
                                     "JOIN pg_class c ON c.oid = i.indexrelid"
                                     " JOIN pg_am a ON a.oid = c.relam WHERE a.amname = 'btree' "
                                     "AND c.relnamespace = 'public'::regnamespace"));
        int checked = 0;
        while (q.next()) ++checked;
        // Guards against a query that matched few or no indexes and so proved nothing.
        EXPECT_GT(checked, 10);
    }
};

TEST_F(ApproveCrash, KilledBetweenTwoDecisionsTheRunSentAgainDecidesEachOnce) {
    const QString nr = QStringLiteral("9700000001");
    addRun(nr);
    // Items 0 to 2 are answered before the kill, so the full sending below repeats three decisions
    // and makes three for the first time, under a new log number.
    EXPECT_EQ(send(nr, 3), 3);
    server_->process().kill();
    restart();
    EXPECT_EQ(send(nr), kItems);
    expectDecidedOnce(nr);
    expectIntact();
}

TEST_F(ApproveCrash, KilledAtRandomPointsOfALoadOfRunsEveryDecisionIsAppliedOnceAndWhole) {
    // A fixed seed repeats the same delays, though where each kill lands still depends on the
    // speed of the machine.
    std::mt19937 rng(1705);
    std::uniform_int_distribution<int> delayMs(0, 25);
    constexpr int kRuns = 8;
    int killedMidRun = 0;
    for (int run = 0; run < kRuns; ++run) {
        // Every run has its own AF, for example 9800000003 for run 3, so the history counts of one
        // run are not mixed with another's.
        const QString nr = QStringLiteral("98000000%1").arg(run, 2, 10, QLatin1Char('0'));
        addRun(nr);
        bool killed = false;
        // The timer belongs to this thread, so it can fire during send() only while a call is
        // running the event loop.
        QTimer::singleShot(delayMs(rng), [&] {
            server_->process().kill();
            killed = true;
        });
        const int sent = send(nr);
        // The kill may land after the run: let it fire, so every run meets one.
        for (int i = 0; i < 200 && !killed; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::msleep(5);
        }
        // The kill must have happened before the restart; a timer still pending would hit the new
        // server during the second sending. The wait above allows about a second.
        ASSERT_TRUE(killed);
        // Leaves out -1, where no log number arrived, and kItems, where the kill came after the
        // last decision was answered.
        if (sent >= 0 && sent < kItems) ++killedMidRun;
        restart();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(send(nr), kItems);
        expectDecidedOnce(nr);
    }
    expectIntact();
    // The bounded load is only worth its time if some kills landed inside a run.
    EXPECT_GT(killedMidRun, 0);
}

}  // namespace
}  // namespace af::test
