// GetPesqMarca, GetVdItemAutf, the best price of GetPesqProduto and SetIncluItemAF over raw
// HTTP against a real af-server holding the fixture of MethodsFixture.h plus the rows each
// test writes itself.
#include "tests/integration/methods/MethodsFixture.h"

#include "contract/InclusionPackets.h"

#include "platform/packet/Variant.h"
#include "server/methods/Auth.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

#include <gtest/gtest.h>

// In the fixture's namespace: its helpers without qualification.
namespace af::test {
namespace {

// Exercises the inclusion calls from both ends: each test writes the rows it needs straight into
// the database, sends the call over HTTP, then checks the reply and, for the writing calls, the
// rows left behind. The database handle is reached from static helpers, so it is not tied to one
// test object. SetIncluItemAF requests are mostly built by rowsPacket() and include(), which turn
// short row literals into the packet and the separate arguments the call takes. Refusals are
// compared by their full text and by an unchanged ITEMAUTF count, so changing a message on the
// server means changing it here too.
class InclusionTest : public af::test::ServerSuite<InclusionTest> {
  protected:
    static int count(const QString& sql, const QVariantList& params = {}) {
        // A result that does not convert to a number reads as 0, so the query has to be one that
        // yields a count.
        return db().scalar(sql, params).toInt();
    }
    // Counts the whole table and not one AF, so a refused call that wrote a row under some other
    // AF would show as well.
    static int itemCount() { return count(QStringLiteral("SELECT COUNT(*) FROM ITEMAUTF")); }
};

TEST_F(InclusionTest, GetPesqMarcaAnswersTheBrandsOfAProductTreeCode) {
    struct Case {
        const char* arv;
        QStringList brands;
    };
    // A code without brands and a code such as 9999999 are both expected to give a successful
    // reply with no rows, not an error.
    const Case cases[] = {{"0101001", {"00001", "00002"}}, {"0101002", {}}, {"9999999", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arv);
        const CallReply r = call(QStringLiteral("GetPesqMarca"), {QString::fromLatin1(c.arv)});
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        // Checked for the empty answers too: the packet has to carry its field definitions even
        // when it holds no row.
        EXPECT_EQ(af::test::fieldSignature(packetAt(r)),
                  (QStringList{"CDMARCA:text:5", "NMMARCA:text:20"}));
        // The list comparison is ordered, so 00001 has to come before 00002.
        EXPECT_EQ(column(packetAt(r), QStringLiteral("CDMARCA")), c.brands);
    }
}

TEST_F(InclusionTest, GetVdItemAutfFindsTheSameItemAndTheParticularitiesThatApply) {
    // A NULL brand or supplier leaves that side open. Kind 4 is tied to supplier 1001, kind 1 to
    // brand 00002 and kind 9 to both 00002 and 1002. Kind 3 is open on both sides but belongs to
    // branch 0002, so it would turn up in every case for 20002 if the branch were ignored.
    db().exec(
        QStringLiteral("INSERT INTO PARTICULAR (CDPRODUTO, CDFILIAL, PARTICULAR, DSPATICULA, "
                       "CDMARCA, CDFORNECED) VALUES"
                       " ('20002', '0001', '4', 'Fornecedor homologado', NULL, '1001'),"
                       " ('20002', '0001', '1', 'Marca do laboratório', '00002', NULL),"
                       " ('20002', '0001', '9', 'Par restrito', '00002', '1002'),"
                       " ('20002', '0002', '3', 'Outra filial', NULL, NULL)"));
    struct Case {
        const char* name;
        const char* prod;
        const char* brand;
        QVariant date;
        const char* forn;
        int items;
        QStringList kinds;
    };
    // The first three cases change one part of the item's key at a time: product 20001 with brand
    // 00001 on 10 March is found, while another brand or another day gives 0 rows. The rest fix
    // which particularities apply and in what order. Brand 00002 with supplier 1002 gives 9, then
    // 1, since kind 4 asks for 1001; the same brand with supplier 1001 gives 1, then 4.
    const Case cases[] = {
        {"the AF's own item", "20001", "00001", dt(2024, 3, 10), "1001", 1, {}},
        {"another brand is no duplicate", "20001", "00002", dt(2024, 3, 10), "1001", 0, {}},
        {"another date is no duplicate", "20001", "00001", dt(2024, 3, 11), "1001", 0, {}},
        {"supplier particularity only", "20002", "00001", dt(2024, 3, 20), "1001", 0, {"4"}},
        {"brand particularity for any supplier",
         "20002",
         "00002",
         dt(2024, 3, 20),
         "1003",
         0,
         {"1"}},
        {"brand and supplier first", "20002", "00002", dt(2024, 3, 20), "1002", 0, {"9", "1"}},
        {"both open ones", "20002", "00002", dt(2024, 3, 20), "1001", 0, {"1", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CallReply r =
            call(QStringLiteral("GetVdItemAutf"),
                 {ref("0001"), ref("0001"), ref("0000000001"), QString::fromLatin1(c.prod),
                  QString::fromLatin1(c.brand), c.date, QString::fromLatin1(c.forn)});
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        // The first packet answers whether the AF already holds the item, the second lists the
        // particularities; the two are independent, so a case can have no item and still have
        // kinds.
        EXPECT_EQ(packetAt(r, 0).rowCount(), c.items);
        EXPECT_EQ(af::test::fieldSignature(packetAt(r, 1)),
                  (QStringList{"PARTICULAR:text:1", "DSPATICULA:text:63"}));
        EXPECT_EQ(column(packetAt(r, 1), QStringLiteral("PARTICULAR")), c.kinds);
    }
    // Same product, brand, date and supplier as the case that finds an item; only the AF number
    // differs. It is sent as "1" and not "0000000001", and the message repeats it as sent: the
    // number is matched without padding it with zeros.
    const CallReply unknown =
        call(QStringLiteral("GetVdItemAutf"),
             {ref("0001"), ref("0001"), ref("1"), QStringLiteral("20001"), QStringLiteral("00001"),
              dt(2024, 3, 10), QStringLiteral("1001")});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.message,
              QStringLiteral("AF não encontrada: destino 0001, lançamento 0001, número 1."));
}

// The lowest valid price of the supplier or its related supplier held by the central
// purchasing branch (or by none), ties to the most recent quotation.
TEST_F(InclusionTest, TheBestPriceIsTheLowestValidQuotationTiesToTheMostRecent) {
    db().exec(QStringLiteral(
        "INSERT INTO MARCA (CDMARCA, NMMARCA) VALUES ('00003', 'Terceira'), ('00004', 'Quarta')"));
    // Quotation and validity dates are built at midnight, so a validity of 1 March is stored as
    // the start of that day.
    auto d = [](int m, int day) {
        return db().dateParam(QDateTime(QDate(2024, m, day), QTime(0, 0)));
    };
    // The values go in the order supplier, brand, quotation date, price, holding branch, end of
    // validity; the product is fixed in the text.
    const QString ins = QStringLiteral(
        "INSERT INTO COTACAO (CDFORNECED, CDPRODUTO, CDMARCA, DTCOTACAO, VRPRECUNIITM, CDFILCOMPRA,"
        " DTVALIDADE) VALUES (?, '20004', ?, ?, ?, ?, ?)");
    // A null value of string type, bound as SQL NULL: as branch it means the quotation is held by
    // none, as validity that it has no end.
    const QVariant none = QVariant(QMetaType(QMetaType::QString));
    // 1001: 00001 and 00002 at 5.00 (00002 quoted later), 00003 at 4.00 until 1 March,
    // 00004 at 3.00 held by branch 0003. 1002 quotes 1.00, but is no AF supplier here.
    db().exec(ins, {"1001", "00001", d(2, 1), 5.0, none, none});
    db().exec(ins, {"1001", "00002", d(2, 5), 5.0, none, none});
    db().exec(ins, {"1001", "00003", d(1, 10), 4.0, none, d(3, 1)});
    db().exec(ins, {"1001", "00004", d(1, 10), 3.0, "0003", none});
    db().exec(ins, {"1002", "00001", d(1, 10), 1.0, none, none});
    struct Case {
        const char* name;
        const char* forn;
        const char* central;
        QVariant date;
        const char* best;
    };
    // On 10 March with central branch 0001, the 4.00 has expired and the 3.00 belongs to 0003,
    // which leaves two quotations at 5.00; 00002, quoted on 5 February, beats 00001 of 1 February.
    // On 20 February, and still on 1 March itself, the 4.00 wins. Supplier 1003 has no quotation
    // inserted here and gets the price of 1001, but not the 1.00 of 1002. An empty central branch
    // falls back to destination 0001, so the 3.00 stays out of reach.
    const Case cases[] = {
        {"tie to the most recent", "1001", "0001", dt(2024, 3, 10), "00002/5"},
        {"a quotation valid on the date", "1001", "0001", dt(2024, 2, 20), "00003/4"},
        {"valid on its last day", "1001", "0001", dt(2024, 3, 1, 15), "00003/4"},
        {"the central branch's own quotation", "1001", "0003", dt(2024, 3, 10), "00004/3"},
        {"the related supplier's quotations", "1003", "0001", dt(2024, 3, 10), "00002/5"},
        {"no central branch given: the destination's", "1001", "", dt(2024, 3, 10), "00002/5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The product is sent once as a plain text and once wrapped by ref(); both forms have to
        // find the same best price.
        for (bool validation : {false, true}) {
            const QVariant product = validation ? ref("20004") : QVariant(QStringLiteral("20004"));
            const CallReply r =
                call(QStringLiteral("GetPesqProduto"),
                     {product, "12", "01", "0001", ref(QString::fromLatin1(c.central)),
                      QString::fromLatin1(c.forn), c.date, ref("CMP")});
            ASSERT_TRUE(r.ok) << r.message.toStdString();
            const DataPacket& best = packetAt(r, 1);
            ASSERT_EQ(best.rowCount(), 1);
            // Brand and price are joined into one text so that a single comparison covers both; a
            // price of 5.0 prints as "5", hence "00002/5".
            EXPECT_EQ(best.value(0, u"CDMARCA").toString() + QLatin1Char('/') +
                          best.value(0, u"VRPRECUNIITM").toString(),
                      QString::fromLatin1(c.best));
        }
    }
    // Product 20004 is also used by the refusal test, so its quotations are taken out again.
    db().exec(QStringLiteral("DELETE FROM COTACAO WHERE CDPRODUTO = '20004'"));
}

// A packet of new rows as the inclusion screen sends it.
struct NewRow {
    const char* prod;
    const char* brand;
    QVariant date;
    double qty;
    double price;
    const char* just;
};
// The AF key is written into every row as well as being sent as separate arguments of the call.
// Taking it as parameters lets a test build rows that belong to a different AF than the one the
// call names.
QVariant rowsPacket(const QString& dest, const QString& lanc, const QString& nr,
                    std::initializer_list<NewRow> rows) {
    // The inclusion screen's table: the fields it does not fill here stay null.
    DataPacket p(af::contract::newItemFields());
    for (const NewRow& r : rows) {
        QVariantList values(p.fields.size());
        const std::pair<const char*, QVariant> given[] = {
            {"DTPROGENTAF", r.date},
            {"QTPROGENTAF", r.qty},
            {"VRPREUNIAF", r.price},
            {"CDARVPROD", QString()},
            {"CDMARCA", QString::fromLatin1(r.brand)},
            {"CDPRODUTO", QString::fromLatin1(r.prod)},
            {"NRAUTOFORN", nr},
            {"CDFILLANC", lanc},
            {"CDFILDEST", dest},
            {"DSJUSTITMAF", QString::fromUtf8(r.just)}};
        // The index is used unchecked, so each name listed above has to exist in newItemFields();
        // a field renamed in the contract must be renamed here too.
        for (const auto& [name, value] : given)
            values[p.fieldIndex(QString::fromLatin1(name))] = value;
        // The row state marks the row as new, as opposed to one read from the server and edited.
        p.appendRow(values, RowState::Inserted);
    }
    return af::packetVariant(std::move(p));
}

// Sends the rows together with the single-row arguments of the call. It stands outside the fixture
// class, so the caller hands in the server.
CallReply include(const QString& dest, const QString& lanc, const QString& nr,
                  std::initializer_list<NewRow> rows, const af::test::MethodsServer& server) {
    // The last row doubles as the current one whose values fill the separate arguments. The list
    // must not be empty, or this would read before its start.
    const NewRow& cur = *(rows.end() - 1);
    return server.call(QStringLiteral("SetIncluItemAF"),
                       {ref(dest), ref(lanc), ref(nr), QString::fromLatin1(cur.prod),
                        QString::fromLatin1(cur.brand), cur.date, cur.qty,
                        QString::fromUtf8(cur.just), cur.price, rowsPacket(dest, lanc, nr, rows)});
}

// Each bad row is sent between two good ones. The first shows that rows already accepted are not
// kept, and the last fills the separate arguments, so the bad values reach the server only inside
// the packet and have to be found there.
TEST_F(InclusionTest, SetIncluItemAFRefusesAWholePacketWithOneBadRowAndWritesNothing) {
    const QString af1 = QStringLiteral("0000000001");
    const NewRow good1{"20002", "00001", dt(2024, 3, 25), 4, 10, "Novo item"};
    const NewRow good2{"20004", "00001", dt(2024, 3, 25), 2, 3.5, "Novo item"};
    struct Case {
        const char* name;
        const char* dest;
        const char* lanc;
        const char* nr;
        NewRow bad;
        QString message;
    };
    // Rows are numbered from 1 in the messages, so the middle one is "Item novo 2". The repeated
    // row equals good1, which is not in the table yet: the duplicate can only be found by
    // comparing the packet's rows with each other. A justification of two spaces counts as
    // missing. For the last two cases the AF itself is refused, so the message names the AF and no
    // row.
    const Case cases[] = {
        {"quantity 0 in the middle",
         "0001",
         "0001",
         "0000000001",
         {"20001", "00002", dt(2024, 3, 25), 0, 9, "j"},
         QStringLiteral(
             "Item novo 2: Quantidade deve ser maior que zero. Nenhum item foi incluído.")},
        {"negative price",
         "0001",
         "0001",
         "0000000001",
         {"20001", "00002", dt(2024, 3, 25), 1, -1, "j"},
         QStringLiteral("Item novo 2: Preço deve ser maior que zero. Nenhum item foi incluído.")},
        {"an item the AF holds",
         "0001",
         "0001",
         "0000000001",
         {"20001", "00001", dt(2024, 3, 10), 1, 1, "j"},
         QStringLiteral("Item novo 2: Item de AF já cadastrado. Nenhum item foi incluído.")},
        {"the same new row twice", "0001", "0001", "0000000001", good1,
         QStringLiteral("Item novo 2: Item de AF já cadastrado. Nenhum item foi incluído.")},
        {"a brand the product lacks",
         "0001",
         "0001",
         "0000000001",
         {"20003", "00001", dt(2024, 3, 25), 1, 1, "j"},
         QStringLiteral("Item novo 2: Marca não cadastrada para o produto informado. Nenhum item "
                        "foi incluído.")},
        {"an unknown product",
         "0001",
         "0001",
         "0000000001",
         {"99999", "00001", dt(2024, 3, 25), 1, 1, "j"},
         QStringLiteral("Item novo 2: Produto não cadastrado. Nenhum item foi incluído.")},
        {"a date before the AF's",
         "0001",
         "0001",
         "0000000001",
         {"20001", "00002", dt(2024, 2, 1), 1, 1, "j"},
         QStringLiteral("Item novo 2: Data de Entrega do Produto deve ser maior que a data da AF. "
                        "Nenhum item foi incluído.")},
        {"no justification",
         "0001",
         "0001",
         "0000000001",
         {"20001", "00002", dt(2024, 3, 25), 1, 1, "  "},
         QStringLiteral(
             "Item novo 2: Justificativa deve ser informada. Nenhum item foi incluído.")},
        {"a closed AF",
         "0001",
         "0001",
         "0000000004",
         {"20001", "00002", dt(2024, 3, 25), 1, 1, "j"},
         QStringLiteral("A AF 0000000004 não está aberta e não pode ser alterada.")},
        {"an AF that may not change",
         "0002",
         "0001",
         "0000000002",
         {"20001", "00002", dt(2024, 3, 25), 1, 1, "j"},
         QStringLiteral("A AF 0000000002 não permite alteração.")},
    };
    // Makes the brand valid for both good rows, so that only the bad row can cause a refusal. The
    // pair 20003 with 00002 serves the branch check further down, while 20003 with 00001 stays
    // unregistered for the missing brand case.
    db().exec(QStringLiteral(
        "INSERT INTO PRODMARCA (CDPRODUTO, CDMARCA) VALUES ('20002', '00001'), ('20004', '00001'),"
        " ('20003', '00002')"));
    const int before = itemCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CallReply r = include(QString::fromLatin1(c.dest), QString::fromLatin1(c.lanc),
                                    QString::fromLatin1(c.nr), {good1, c.bad, good2}, *server_);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        // Compared after each case and not just at the end, so a partial write is reported under
        // the case that caused it.
        EXPECT_EQ(itemCount(), before);
    }
    // Not purchasable for the destination branch: 0002 may not buy 20003.
    const CallReply np =
        include(QStringLiteral("0002"), QStringLiteral("0002"), QStringLiteral("0000000005"),
                {{"20001", "00002", dt(2024, 3, 25), 1, 1, "j"},
                 {"20003", "00002", dt(2024, 3, 25), 1, 1, "j"}},
                *server_);
    // Brand 00002 is registered for 20003, so the brand check passes and the branch rule is what
    // refuses the second row.
    EXPECT_EQ(np.message, QStringLiteral("Item novo 2: Produto não pode ser comprado para a filial "
                                         "destino informada. Nenhum item foi incluído."));
    EXPECT_EQ(itemCount(), before);
    // A row of another AF.
    const CallReply other =
        server_->call(QStringLiteral("SetIncluItemAF"),
                      {ref("0001"), ref("0001"), ref(af1), QStringLiteral("20002"),
                       QStringLiteral("00001"), dt(2024, 3, 25), 4.0, QStringLiteral("j"), 10.0,
                       rowsPacket(QStringLiteral("0002"), QStringLiteral("0001"),
                                  QStringLiteral("0000000002"), {good1})});
    // The arguments name AF 0000000001 while the row carries the key of 0000000002. The call is
    // written out because include() uses one key for both.
    EXPECT_EQ(
        other.message,
        QStringLiteral("Item novo 1: o item não é da AF informada. Nenhum item foi incluído."));
    EXPECT_EQ(itemCount(), before);
}

TEST_F(InclusionTest, SetIncluItemAFInsertsEveryRowAsAPendingChangeOnce) {
    db().exec(
        QStringLiteral("INSERT INTO PRODMARCA (CDPRODUTO, CDMARCA) VALUES ('20005', '00001'), "
                       "('20005', '00002')"));
    // Shared by the counts and the reading of the new rows; it starts with a space because it is
    // appended directly to a column list.
    const QString where = QStringLiteral(
        " FROM ITEMAUTF WHERE CDFILDEST = '0003' AND CDFILLANC = '0003' AND NRAUTOFORN = "
        "'0000000003'");
    const int before = count(QStringLiteral("SELECT COUNT(*)") + where);
    // A deliberately wrong total, so the final check proves that the call recalculated it. The new
    // items are worth 6 x 1.25 + 3 x 2.5 = 15; counting them before approval would give 215
    // instead of the expected 200.
    db().exec(
        QStringLiteral("UPDATE AUTFORN SET VRTOTALAF = 12345 WHERE NRAUTOFORN = '0000000003'"));
    // The two rows share product and date and differ in brand, which is enough to make them
    // separate items.
    const CallReply r =
        include(QStringLiteral("0003"), QStringLiteral("0003"), QStringLiteral("0000000003"),
                {{"20005", "00001", dt(2024, 4, 5), 6, 1.25, "Falta no estoque"},
                 {"20005", "00002", dt(2024, 4, 5), 3, 2.5, "Falta no estoque"}},
                *server_);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    // On success the payload is the number of rows included.
    EXPECT_EQ(r.payload.toInt(), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*)") + where), before + 2);
    af::store::Rows q = db().exec(
        QStringLiteral(
            "SELECT CDMARCA, QTPROGITMAF, QTNOVAPROGAF, VRPREUNIAF, DSJUSTITMAF, IDTIPOLANITM,"
            " CDOPERALTITM, DTOPERAITAF") +
        where + QStringLiteral(" AND CDPRODUTO = '20005' ORDER BY CDMARCA"));
    QStringList rows;
    // The change time differs from run to run, so it is reduced to whether one was stored.
    while (q.next())
        rows
            << QStringList{q.value(0).toString(),
                           q.value(1).toString(),
                           q.value(2).toString(),
                           q.value(3).toString(),
                           q.value(4).toString(),
                           q.value(5).toString(),
                           q.value(6).toString(),
                           q.value(7).isNull() ? QStringLiteral("no time") : QStringLiteral("time")}
                   .join(QLatin1Char('/'));
    // The asked quantity lands in QTNOVAPROGAF while QTPROGITMAF stays 0, which is what makes the
    // row a pending change. COMP01 is the operator whose session sent the call.
    EXPECT_EQ(rows, (QStringList{"00001/0/6/1.25/Falta no estoque/I/COMP01/time",
                                 "00002/0/3/2.5/Falta no estoque/I/COMP01/time"}));
    // The total follows the quantities in force (the new items wait for approval).
    EXPECT_DOUBLE_EQ(
        db().scalar(QStringLiteral("SELECT VRTOTALAF FROM AUTFORN WHERE NRAUTOFORN = '0000000003'"))
            .toDouble(),
        200.0);

    // They are pending changes of the AF, so the approval list shows them.
    const CallReply items =
        call(QStringLiteral("GetItAprovaGeral"), {ref("0003"), ref("0003"), ref("0000000003")});
    ASSERT_TRUE(items.ok) << items.message.toStdString();
    // Two entries, one for each brand of the product.
    EXPECT_EQ(
        column(packetAt(items, 0), QStringLiteral("CDPRODUTO")).count(QStringLiteral("20005")), 2);

    // Sent again: refused, still once on the server.
    const CallReply again =
        include(QStringLiteral("0003"), QStringLiteral("0003"), QStringLiteral("0000000003"),
                {{"20005", "00001", dt(2024, 4, 5), 6, 1.25, "Falta no estoque"}}, *server_);
    // The first row of the earlier packet alone: its key now exists in the table, so a client that
    // repeats a request after losing the reply cannot create the item twice.
    EXPECT_EQ(again.message,
              QStringLiteral("Item novo 1: Item de AF já cadastrado. Nenhum item foi incluído."));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*)") + where), before + 2);
}

TEST_F(InclusionTest, SetIncluItemAFRefusesAnOperatorWithoutTheRightToChangeAFs) {
    // COMP02 logs in but holds no "APAF".
    af::server::setOperatorPassword(db(), QStringLiteral("COMP02"), QStringLiteral("outra-senha"));
    QString message;
    // A separate session is needed for COMP02, so the request below is put together by hand with
    // this token instead of going through call().
    const QString token = server_->process().login(
        QStringLiteral("COMP02"), QStringLiteral("outra-senha"), QStringLiteral("0001"), &message);
    // Without a valid session the refusal could come from the log-in and would say nothing about
    // the missing right.
    ASSERT_FALSE(token.isEmpty()) << message.toStdString();
    const int before = itemCount();
    QCborArray args;
    // Same ten arguments in the same order as include() sends them, each encoded on its own.
    for (const QVariant& v :
         QVariantList{ref("0001"), ref("0001"), ref("0000000001"), QStringLiteral("20002"),
                      QStringLiteral("00001"), dt(2024, 3, 25), 4.0, QStringLiteral("j"), 10.0,
                      rowsPacket(QStringLiteral("0001"), QStringLiteral("0001"),
                                 QStringLiteral("0000000001"),
                                 {{"20002", "00001", dt(2024, 3, 25), 4, 10, "j"}})})
        args.append(af::encodeVariant(v));
    // The request body is a CBOR map whose "args" entry holds the positional arguments.
    QCborMap body;
    body.insert(QStringLiteral("args"), args);
    const af::test::HttpReply r =
        server_->process().post(QStringLiteral("/CMP07600.rdmAprova/SetIncluItemAF"),
                                QCborValue(body).toCbor(), "application/cbor", token);
    const QCborMap reply = QCborValue::fromCbor(r.body).toMap();
    // The default of true makes a reply without a boolean "ok" fail here, instead of passing as a
    // refusal.
    EXPECT_FALSE(reply.value(QStringLiteral("ok")).toBool(true));
    EXPECT_EQ(reply.value(QStringLiteral("message")).toString(),
              QStringLiteral("Operador sem direito de alterar AF (APAF)."));
    EXPECT_EQ(itemCount(), before);
}

}  // namespace
}  // namespace af::test
