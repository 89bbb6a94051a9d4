// GetAprovaAF, GetItAprovaGeral, GetGrupProd and VdGetFilialEnvio over raw HTTP against a
// real af-server holding the fixture of MethodsFixture.h.
#include "tests/integration/methods/MethodsFixture.h"

#include <gtest/gtest.h>

// In the fixture's namespace: its helpers without qualification.
namespace af::test {
namespace {

// Line feed before carriage return. It closes each inconsistency text, so in a string with two
// texts it stands between them and again at the end.
const QString LF_CR = QStringLiteral("\n\r");

// A suite type of its own gives ServerSuite a separate set of static members, among them server_,
// which the last test reads directly.
class AfListTest : public af::test::ServerSuite<AfListTest> {};

// The sixteen arguments as the filter dialog sends them; every criterion open.
struct Criteria {
    // The lists of suppliers, buyers, branches and AFs share one notation: "T" for all, or the
    // codes with an underscore before, between and after them, as in _1001_1003_. A lone "_" is a
    // valid list without codes and selects nothing.
    QString fornecedores = QStringLiteral("T"), compradores = QStringLiteral("T");
    // 30 December 1899, day zero of the OLE date count, stands for a date left blank. It does no
    // harm while the flags below are "T"; once a flag is empty, a bound still holding it is
    // refused as not informed.
    QVariant dtIniAF = dt(1899, 12, 30), dtFinAF = dt(1899, 12, 30), dtIniEntr = dt(1899, 12, 30),
             dtFinEntr = dt(1899, 12, 30);
    // "T" makes the method ignore the two dates of that pair, even if they are filled in. An empty
    // flag turns the filter on and makes both bounds compulsory.
    QString todasDatasAF = QStringLiteral("T"), todasEntregas = QStringLiteral("T");
    // Left empty or filled with blanks, no grouping is applied. Unlike the lists, it goes as plain
    // text and not by reference.
    QString agrup;
    // A selects automatic AFs and M manual ones. "A" and "_M" alone are accepted too, but at least
    // one known letter is needed and an unknown one is refused.
    QString tipos = QStringLiteral("A_M");
    QString filiais = QStringLiteral("T");
    // The bounds refer to the tree code of the product. An empty start and twenty Zs, the full
    // width of that code, leave the range open at both ends.
    QString prodIni, prodFin = QString(20, QLatin1Char('Z'));
    QString afs = QStringLiteral("T");
    // "T" switches the product range off, whatever the two bounds hold.
    QString todosProdutos = QStringLiteral("T");
    // "S" lists AFs with or without pending changes, "N" keeps only the ones with some.
    QString todosItens = QStringLiteral("S");

    // The order and the kind of each value are part of the contract: the lists and flags go
    // through ref(), while the dates, the grouping and the product bounds are plain. Positions
    // count from 0 here and from 1 in the server's messages, so index 8, the grouping, is
    // "argumento 9".
    QVariantList args() const {
        return {ref(fornecedores), ref(compradores),   dtIniAF,
                dtFinAF,           dtIniEntr,          dtFinEntr,
                ref(todasDatasAF), ref(todasEntregas), agrup,
                ref(tipos),        ref(filiais),       prodIni,
                prodFin,           ref(afs),           ref(todosProdutos),
                ref(todosItens)};
    }
};

// "12" -> "12" followed by "Z" up to 20 characters, as the dialog pads the upper bound.
QString padZ(const QString& code) {
    // "0101001" has 7 characters and gets 13 Zs. Z sorts after the digits, so a bound made from a
    // short code takes in all the codes that begin with it. The code must not be longer than 20
    // characters, or the count would be negative.
    return code + QString(20 - code.size(), QLatin1Char('Z'));
}

// Shortens 0000000003 to "3", which is enough because the AFs in the fixture differ in their last
// digit. Row order is kept, so the expected lists below check the sorting as well.
QStringList numbers(const DataPacket& p) {
    QStringList out;
    for (const QString& nr : column(p, QStringLiteral("NRAUTOFORN"))) out << nr.right(1);
    return out;
}

// Each case starts from the open criteria and changes a few fields, so a difference from the first
// list is the effect of that change. The lists follow the order of destination, launching branch
// and number, which is why AF 5 of branch 0002 comes before AF 3 of branch 0003.
TEST_F(AfListTest, GetAprovaAFAppliesEachCriterion) {
    struct Case {
        const char* name;
        // Changes a default Criteria in place; an empty function leaves everything open.
        std::function<void(Criteria&)> set;
        QStringList expected;
    };
    // Codes that match nothing give an empty list and no error, be it an unknown supplier, a buyer
    // written in the wrong case or the number of a closed AF. The flags win over the values: dates
    // or product bounds filled in beside a "T" do not narrow the list.
    const Case cases[] = {
        {"everything open: the open AFs only", [](Criteria&) {}, {"1", "2", "5", "3"}},
        {"one supplier", [](Criteria& c) { c.fornecedores = "_1001_"; }, {"1", "3"}},
        {"two suppliers", [](Criteria& c) { c.fornecedores = "_1001_1003_"; }, {"1", "5", "3"}},
        {"unknown supplier", [](Criteria& c) { c.fornecedores = "_9999_"; }, {}},
        {"list without keys", [](Criteria& c) { c.fornecedores = "_"; }, {}},
        {"one buyer", [](Criteria& c) { c.compradores = "_COMP02_"; }, {"2"}},
        {"buyer codes are exact", [](Criteria& c) { c.compradores = "_comp02_"; }, {}},
        {"AF dates, whole days",
         [](Criteria& c) {
             // The empty flag is what makes the two dates count; the same kind of dates with the
             // flag left at "T" returns all four AFs further down.
             c.todasDatasAF = "";
             c.dtIniAF = dt(2024, 3, 5);
             c.dtFinAF = dt(2024, 3, 10);
         },
         {"2", "3"}},
        {"AF dates, one day, time ignored",
         [](Criteria& c) {
             // As full date-times these bounds are inverted, 15:00 to 08:00 of the same day. The
             // method compares whole days, so the range is 10 March to 10 March: it is not refused
             // and finds AF 3.
             c.todasDatasAF = "";
             c.dtIniAF = dt(2024, 3, 10, 15);
             c.dtFinAF = dt(2024, 3, 10, 8);
         },
         {"3"}},
        {"AF dates given but flag T",
         [](Criteria& c) {
             c.dtIniAF = dt(2024, 3, 5);
             c.dtFinAF = dt(2024, 3, 5);
         },
         {"1", "2", "5", "3"}},
        {"delivery dates",
         [](Criteria& c) {
             // Filters by the programmed delivery date of the AF, not by the date of the AF
             // itself; a single day is given by repeating it in both bounds.
             c.todasEntregas = "";
             c.dtIniEntr = dt(2024, 3, 10);
             c.dtFinEntr = dt(2024, 3, 10);
         },
         {"1", "5"}},
        {"delivery dates given but flag T",
         [](Criteria& c) {
             c.dtIniEntr = dt(2024, 3, 10);
             c.dtFinEntr = dt(2024, 3, 10);
         },
         {"1", "2", "5", "3"}},
        {"branch grouping 1", [](Criteria& c) { c.agrup = "1"; }, {"1", "2", "5"}},
        {"branch grouping 2 as typed in the mask",
         [](Criteria& c) { c.agrup = "2         "; },
         {"3"}},
        {"blank grouping", [](Criteria& c) { c.agrup = "          "; }, {"1", "2", "5", "3"}},
        {"automatic only", [](Criteria& c) { c.tipos = "A"; }, {"1", "3"}},
        {"manual only", [](Criteria& c) { c.tipos = "_M"; }, {"2", "5"}},
        {"destination branches", [](Criteria& c) { c.filiais = "_0001_0003_"; }, {"1", "3"}},
        {"product range",
         [](Criteria& c) {
             // The range is over the tree code, 0101001, and not over the product code, 20001. An
             // AF is listed when one of its items falls inside.
             c.todosProdutos = "";
             c.prodIni = "0101001";
             c.prodFin = padZ("0101001");
         },
         {"1"}},
        {"product range over a subgroup",
         [](Criteria& c) {
             // From "0101" to "0101ZZ..." lie both 0101001 and 0101002, the items of AF 1. AF 5
             // comes in with 0101002.
             c.todosProdutos = "";
             c.prodIni = "0101";
             c.prodFin = padZ("0101");
         },
         {"1", "5"}},
        {"Z padding takes the whole branch of the tree",
         [](Criteria& c) {
             // The padding matters here: with a plain "12" as upper bound, a longer code such as
             // 1201 followed by more digits would sort after it and be left out.
             c.todosProdutos = "";
             c.prodIni = "12";
             c.prodFin = padZ("12");
         },
         {"3"}},
        {"product codes with the mask's dots",
         [](Criteria& c) {
             // The stored codes have no dots, as 0101001 shows, so the dots have to be dropped
             // from both bounds before the comparison. The Zs appended after the dotted code do
             // not disturb this.
             c.todosProdutos = "";
             c.prodIni = "01.02.001";
             c.prodFin = padZ("01.02.001");
         },
         {"2"}},
        {"product bounds given but flag T",
         [](Criteria& c) {
             c.prodIni = "12";
             c.prodFin = padZ("12");
         },
         {"1", "2", "5", "3"}},
        {"AF numbers", [](Criteria& c) { c.afs = "_0000000002_0000000003_"; }, {"2", "3"}},
        {"a closed AF is never listed", [](Criteria& c) { c.afs = "_0000000004_"; }, {}},
        {"only AFs with pending changes", [](Criteria& c) { c.todosItens = "N"; }, {"1", "5", "3"}},
        {"criteria combine",
         [](Criteria& c) {
             // Traced step by step: the two suppliers leave AFs 1, 2 and 3; pending changes drop
             // 2; automatic AFs keep 1 and 3; the branches drop 1. The order of the codes inside a
             // list does not matter.
             c.fornecedores = "_1001_1002_";
             c.todosItens = "N";
             c.tipos = "A";
             c.filiais = "_0003_0002_";
         },
         {"3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so no criterion carries over from the one before.
        Criteria k;
        c.set(k);
        const CallReply r = call(QStringLiteral("GetAprovaAF"), k.args());
        ASSERT_EQ(r.status, 200) << r.message.toStdString();
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        EXPECT_EQ(numbers(packetAt(r)), c.expected);
    }
}

// Here the arguments have the right number and kinds, but their contents break a rule of the
// dialog. The method answers with status 200, a failure flag and the text meant for the user.
TEST_F(AfListTest, GetAprovaAFRefusesCriteriaTheDialogCannotSend) {
    struct Case {
        const char* name;
        std::function<void(Criteria&)> set;
        QString message;
    };
    // A list needs its underscore at both ends and no empty code in the middle: "1001",
    // "_0000000001" and "_0001__0002_" each miss one of these. Most of the messages for the blank
    // and inverted ranges are written for the user and do not carry the method's name.
    const Case cases[] = {
        {"list without underscores", [](Criteria& c) { c.fornecedores = "1001"; },
         "GetAprovaAF: lista de fornecedores inválida (use \"T\" ou _código_código_)."},
        {"empty buyer list", [](Criteria& c) { c.compradores = ""; },
         "GetAprovaAF: lista de compradores inválida (use \"T\" ou _código_código_)."},
        {"list with an empty key", [](Criteria& c) { c.filiais = "_0001__0002_"; },
         "GetAprovaAF: lista de filiais destino inválida (código vazio na lista)."},
        {"AF list unterminated", [](Criteria& c) { c.afs = "_0000000001"; },
         "GetAprovaAF: lista de AFs inválida (use \"T\" ou _código_código_)."},
        {"date flag neither T nor empty", [](Criteria& c) { c.todasDatasAF = "S"; },
         "GetAprovaAF: o argumento 7 deve ser \"T\" ou vazio."},
        {"AF date from missing",
         [](Criteria& c) {
             // With the flag empty and only the end given, the start still holds 30 December 1899,
             // which is read as blank. Without that reading the range would be accepted as
             // starting in 1899.
             c.todasDatasAF = "";
             c.dtFinAF = dt(2024, 3, 1);
         },
         "Data Inicial da AF deve ser informada."},
        {"AF date to missing",
         [](Criteria& c) {
             c.todasDatasAF = "";
             c.dtIniAF = dt(2024, 3, 1);
         },
         "Data Final da AF deve ser informada."},
        {"AF dates inverted",
         [](Criteria& c) {
             // Start 2 March, end 1 March. The comparison is by day, so an inversion within the
             // same day is accepted, as the list test shows.
             c.todasDatasAF = "";
             c.dtIniAF = dt(2024, 3, 2);
             c.dtFinAF = dt(2024, 3, 1);
         },
         "Data da AF Inicial deve ser menor que a Data da AF Final."},
        {"delivery from missing",
         [](Criteria& c) {
             c.todasEntregas = "";
             c.dtFinEntr = dt(2024, 3, 1);
         },
         "Data de Entrega Inicial deve ser informada."},
        {"delivery dates inverted",
         [](Criteria& c) {
             c.todasEntregas = "";
             c.dtIniEntr = dt(2024, 3, 2);
             c.dtFinEntr = dt(2024, 3, 1);
         },
         "Data de Entrega Inicial deve ser menor que a Data de Entrega Final."},
        {"no AF type", [](Criteria& c) { c.tipos = ""; }, "Tipo da AF deve ser informado."},
        {"unknown AF type", [](Criteria& c) { c.tipos = "A_X"; }, "Tipo da AF deve ser informado."},
        {"product range inverted",
         [](Criteria& c) {
             // The text "13" sorts after "12ZZ...", since the second character already decides it.
             c.todosProdutos = "";
             c.prodIni = "13";
             c.prodFin = padZ("12");
         },
         "Produto inicial deve ser menor ou igual ao produto final."},
        {"product from missing",
         [](Criteria& c) {
             // The start keeps its default, an empty text. That is accepted while the flag is "T"
             // and refused once the range is in use.
             c.todosProdutos = "";
             c.prodFin = padZ("12");
         },
         "Produto Inicial deve ser informado."},
        {"all-items flag", [](Criteria& c) { c.todosItens = "T"; },
         "GetAprovaAF: o argumento 16 deve ser \"S\" ou \"N\"."},
        {"unknown grouping", [](Criteria& c) { c.agrup = "77"; },
         "Agrupamento de filial 77 não cadastrado."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Criteria k;
        c.set(k);
        const CallReply r = call(QStringLiteral("GetAprovaAF"), k.args());
        EXPECT_EQ(r.status, 200);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        // A refusal must not bring a list along with it, so the payload may be absent but may not
        // be a packet.
        EXPECT_FALSE(r.payload.isValid() && af::isPacket(r.payload));
    }
}

// The number and the kinds of the arguments are checked against the method's signature, and a
// mismatch ends in status 400. The refusals of the test above come from the method's own rules and
// have status 200.
TEST_F(AfListTest, WrongArgumentKindsAreRefusedBeforeTheMethodRuns) {
    struct Case {
        const char* method;
        QVariantList args;
        int status;
        QString message;
    };
    // The wrong arguments are made by replacing one value in an otherwise good list, so nothing
    // else can be the cause of the refusal.
    QVariantList textForRef = Criteria{}.args();
    textForRef[0] = QStringLiteral("T");
    QVariantList textForDate = Criteria{}.args();
    // A date written as text is not converted, even though it looks like a valid date.
    textForDate[2] = QStringLiteral("01/03/2024");
    QVariantList refForText = Criteria{}.args();
    // The check works both ways: a value by reference where plain text is expected is refused,
    // just as plain text is refused in place of a reference.
    refForText[8] = ref(QString());
    // mid(0, 15) leaves out the sixteenth argument, and the message gives both counts. The cases
    // of the other three methods show that the same check covers them, with the method's name in
    // front.
    const Case cases[] = {
        {"GetAprovaAF", textForRef, 400, "GetAprovaAF: argumento 1 deve ser texto por referência."},
        {"GetAprovaAF", textForDate, 400, "GetAprovaAF: argumento 3 deve ser data-hora."},
        {"GetAprovaAF", refForText, 400, "GetAprovaAF: argumento 9 deve ser texto."},
        {"GetAprovaAF", Criteria{}.args().mid(0, 15), 400,
         "GetAprovaAF: número de argumentos inválido (recebidos 15, esperados 16)."},
        {"GetItAprovaGeral",
         {QStringLiteral("0001"), ref("0001"), ref("0000000001")},
         400,
         "GetItAprovaGeral: argumento 1 deve ser texto por referência."},
        {"GetGrupProd",
         {QStringLiteral("0001"), QStringLiteral("0001"), QStringLiteral("0000000001"),
          QStringLiteral("1001")},
         400,
         "GetGrupProd: argumento 1 deve ser texto por referência."},
        {"VdGetFilialEnvio",
         {QStringLiteral("0001"), dt(2024, 1, 1)},
         400,
         "VdGetFilialEnvio: argumento 2 deve ser texto."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const CallReply r = call(QString::fromLatin1(c.method), c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
    }
}

// Checks the complete shape of the list and then its texts. The second part of the test addresses
// rows by position, so it depends on the order that CONCCAMPO confirms first.
TEST_F(AfListTest, GetAprovaAFAnswersTheAFListFieldsWithTheirSituationTexts) {
    const CallReply r = call(QStringLiteral("GetAprovaAF"), Criteria{}.args());
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    const DataPacket& p = packetAt(r);
    // Name, type and width of each field, in order. A new, renamed or moved field makes this
    // comparison fail, even if no row uses it.
    EXPECT_EQ(
        fieldSignature(p),
        (QStringList{"IDMARCADO:fixed:1",        "DTAUTOFORN:datetime:0",  "CDFILDEST:text:4",
                     "NRAUTOFORN:text:10",       "NMRAZSOCFORN:text:40",   "DTPROGENTAF:datetime:0",
                     "CDFILLANC:text:4",         "VRTOTALAF:float:0",      "CDOPERADOR:text:12",
                     "DSINCONSAF:text:2000",     "IDOBLIBAFMAN:text:1",    "IDTIPOLANCAF:text:1",
                     "CDFORNECED:text:21",       "IDGERAFDTENT:text:1",    "CONCCAMPO:text:18",
                     "IDAUDALTAF:text:1",        "IDTPENVAFFOR:text:1",    "NRSEQAPURAF:text:10",
                     "IDSITUATUAAF:text:1",      "IDAFFORALIM:text:1",     "IDBAIXAAF:text:1",
                     "IDATUSOLILAF:text:1",      "IDTPENVAFNORMAL:text:1", "CONCNOME:text:200",
                     "DSMOTIVOENVAFOR:text:250", "NRSEQENVIOAFORN:text:10"}));
    // Asserted and not just expected, because the rows 0 to 3 are read below.
    ASSERT_EQ(p.rowCount(), 4);
    EXPECT_NO_THROW(p.validate());
    EXPECT_EQ(column(p, QStringLiteral("IDMARCADO")), QStringList(4, QStringLiteral("N")));
    // The key of the AF in one text: destination (4), launching branch (4) and number (10), 18
    // characters in all, which is the width of the field. The order of the rows is the ascending
    // order of this key.
    EXPECT_EQ(column(p, QStringLiteral("CONCCAMPO")),
              (QStringList{"000100010000000001", "000200010000000002", "000200020000000005",
                           "000300030000000003"}));
    EXPECT_EQ(p.value(0, u"CONCNOME").toString(),
              QStringLiteral("Destino: 0001 / Lanç.: 0001 / AF: 0000000001"));
    EXPECT_EQ(p.value(0, u"NMRAZSOCFORN").toString(), QStringLiteral("Alfa Ltda."));
    EXPECT_EQ(p.value(0, u"DTAUTOFORN").toDateTime(), dt(2024, 3, 1).toDateTime());
    EXPECT_EQ(p.value(0, u"DTPROGENTAF").toDateTime(), dt(2024, 3, 10).toDateTime());
    EXPECT_EQ(p.value(0, u"NRSEQAPURAF").toString(), QStringLiteral("77"));

    struct Case {
        int row;
        QString text;
    };
    // Row 2 is AF 5 and row 3 is AF 3. AF 3 has two texts in one string, the confirmation first
    // and the total after it. AF 5 expects an empty string, which also matches a null cell.
    const Case cases[] = {
        // 1001 asks at least 1.000,00: with the new quantity the AF totals 5 x 10 + 5 x 10.
        {0, QStringLiteral("Total da AF com as alterações (100,00) abaixo do pedido mínimo do "
                           "fornecedor (1.000,00).") +
                LF_CR},
        {1, QStringLiteral("AF não habilitada para alteração nesta tela.") + LF_CR},
        {2, QString()},
        {3, QStringLiteral("AF confirmada pelo fornecedor.") + LF_CR +
                QStringLiteral("Total da AF com as alterações (200,00) abaixo do pedido mínimo do "
                               "fornecedor (1.000,00).") +
                LF_CR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(p.value(c.row, u"DSINCONSAF").toString(), c.text);
    }
}

// One call answers three packets for an AF: its items, the operators and the parameters. The three
// key values go by reference, unlike in GetDiasBloqAltAF, which takes them as plain text.
TEST_F(AfListTest, GetItAprovaGeralAnswersItemsOperatorsAndParameters) {
    const CallReply r =
        call(QStringLiteral("GetItAprovaGeral"), {ref("0001"), ref("0001"), ref("0000000001")});
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    ASSERT_EQ(r.payload.toList().size(), 3);
    const DataPacket& items = packetAt(r, 0);
    EXPECT_EQ(
        fieldSignature(items),
        (QStringList{"IDMARCADO3:fixed:1",      "IDMARCADO2:fixed:1",  "DTNOVAENTRAF:datetime:0",
                     "DTPROGITMAF:datetime:0",  "CDPRODUTO:text:10",   "CDARVPROD:text:20",
                     "NMPRODUTO:text:50",       "SGUNIDADE:text:10",   "CDMARCA:text:10",
                     "NMMARCA:text:20",         "QTORIG:float:0",      "QTNOVAPROGAF:float:0",
                     "DSJUSTITMAF:text:100",    "NRAUTOFORN:text:10",  "CDFILLANC:text:4",
                     "CDFILDEST:text:4",        "IDTIPOLANITM:text:1", "DTPROGENTAF:datetime:0",
                     "DSJUSTITMAFRPV:text:100", "CONCITEM:text:28",    "DSINCONSITAF:text:2000",
                     "DTOPERAITAF:text:19"}));
    // The two items are read by position from here on: row 0 is 20001, with a stored change, and
    // row 1 is 20002, without one.
    ASSERT_EQ(items.rowCount(), 2);
    EXPECT_NO_THROW(items.validate());
    EXPECT_EQ(column(items, QStringLiteral("CDARVPROD")), (QStringList{"0101001", "0101002"}));
    EXPECT_EQ(column(items, QStringLiteral("IDMARCADO2")), (QStringList{"N", "N"}));
    EXPECT_EQ(column(items, QStringLiteral("IDMARCADO3")), (QStringList{"N", "N"}));
    // The 18 characters of the AF key followed by the product code: 0001, 0001, 0000000001 and
    // 20001 give 23 characters. The field is 28 wide, room for a product code of ten.
    EXPECT_EQ(column(items, QStringLiteral("CONCITEM")),
              (QStringList{"00010001000000000120001", "00010001000000000120002"}));
    // The original quantity stays visible beside the new one: 10 was programmed and 5 is pending.
    EXPECT_EQ(items.value(0, u"QTORIG").toDouble(), 10.0);
    EXPECT_EQ(items.value(0, u"QTNOVAPROGAF").toDouble(), 5.0);
    // No change is a null and not a zero. The difference matters, because a new quantity of 0
    // means that the item is cancelled.
    EXPECT_TRUE(items.value(1, u"QTNOVAPROGAF").isNull());
    EXPECT_TRUE(items.value(0, u"DTNOVAENTRAF").isNull());
    EXPECT_EQ(items.value(0, u"DTPROGENTAF").toDateTime(), dt(2024, 3, 10).toDateTime());
    // The time of the operation travels as text of 19 characters, day first, and not as a
    // date-time. An item that nobody changed has a null there.
    EXPECT_EQ(items.value(0, u"DTOPERAITAF").toString(), QStringLiteral("02/03/2024 09:30:05"));
    EXPECT_TRUE(items.value(1, u"DTOPERAITAF").isNull());
    EXPECT_EQ(items.value(0, u"NMMARCA").toString(), QStringLiteral("Boa"));
    // The same wording that VerificaIncons uses for this item, 5 against a lot of 20.
    EXPECT_EQ(
        items.value(0, u"DSINCONSITAF").toString(),
        QStringLiteral("Nova quantidade 5,000 abaixo do lote mínimo do fornecedor (20,000).") +
            LF_CR);
    EXPECT_TRUE(items.value(1, u"DSINCONSITAF").isNull());

    const DataPacket& ops = packetAt(r, 1);
    EXPECT_EQ(fieldSignature(ops), QStringList{"CDOPERADOR:text:12"});
    EXPECT_EQ(column(ops, QStringLiteral("CDOPERADOR")), (QStringList{"COMP01", "GER01"}));
    const DataPacket& par = packetAt(r, 2);
    EXPECT_EQ(fieldSignature(par), QStringList{"DSDIRARQENVIOAF:text:250"});
    EXPECT_EQ(column(par, QStringLiteral("DSDIRARQENVIOAF")), QStringList{"AF"});
}

// The first case breaks the date limit: the stored new date, 20 April, lies after the AF limit of
// 10 April. The other two must give no text.
TEST_F(AfListTest, GetItAprovaGeralItemTextsFollowTheLimits) {
    struct Case {
        const char* dest;
        const char* lanc;
        const char* nr;
        QStringList texts;
        QStringList operators;
    };
    const Case cases[] = {
        {"0003",
         "0003",
         "0000000003",
         {QStringLiteral(
              "Nova data de entrega 20/04/2024 posterior à data limite da AF (10/04/2024).") +
          LF_CR},
         {"COMP01", "GER01"}},
        // No limit on the AF, no lot for the supplier: the new date is fine.
        {"0002", "0002", "0000000005", {QString()}, {"COMP01", "GER01"}},
        {"0002", "0001", "0000000002", {QString()}, {"COMP02"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nr);
        const CallReply r =
            call(QStringLiteral("GetItAprovaGeral"),
                 {ref(QString::fromLatin1(c.dest)), ref(QString::fromLatin1(c.lanc)),
                  ref(QString::fromLatin1(c.nr))});
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        // column() turns the cells into strings, so a null text of an item without problems
        // compares equal to QString().
        EXPECT_EQ(column(packetAt(r, 0), QStringLiteral("DSINCONSITAF")), c.texts);
        EXPECT_EQ(column(packetAt(r, 1), QStringLiteral("CDOPERADOR")), c.operators);
    }
    // Destination and number are those of a real AF and only the launching branch is wrong, which
    // shows that all three parts of the key are compared.
    const CallReply unknown =
        call(QStringLiteral("GetItAprovaGeral"), {ref("0001"), ref("0002"), ref("0000000001")});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(
        unknown.message,
        QStringLiteral("AF não encontrada: destino 0001, lançamento 0002, número 0000000001."));
}

// The four packets are the product groups of the AF, the branch, the supplier's delivery
// periodicity and the parameters of the branch and AF. The second and third may come without rows,
// as for AF 2, but they must still be there with their columns.
TEST_F(AfListTest, GetGrupProdAnswersItsFourPackets) {
    struct Case {
        const char* dest;
        const char* nr;
        const char* forn;
        // Each expected text is a row with its values joined by slashes; here group, subgroup and
        // two flags.
        QStringList groups;
        QStringList integra;
        QStringList peri;
        QStringList param;
    };
    // AF 2 is the case with the empty packets: its supplier, 1002, has no periodicity. The last
    // value of the parameters is "C" for AF 3, the AF whose list text says it is confirmed, and
    // "X" for the others.
    const Case cases[] = {
        {"0001",
         "0000000001",
         "1001",
         {"01/01/N/S"},
         {"0001"},
         {"02/Terça e Quinta"},
         {"0001/N/N/X"}},
        {"0002", "0000000002", "1002", {"01/02/S/N"}, {}, {}, {"0002/N/S/X"}},
        {"0003",
         "0000000003",
         "1001",
         {"12/01/N/N"},
         {"0003"},
         {"02/Terça e Quinta"},
         {"0003/N/N/C"}},
        // 1003 has no periodicity of its own: its related supplier's applies.
        {"0002",
         "0000000005",
         "1003",
         {"01/01/N/S"},
         {"0002"},
         {"02/Terça e Quinta"},
         {"0002/S/S/X"}},
    };
    // Turns a packet into one text per row, in row order. Nulls become empty pieces, and an empty
    // packet gives an empty list, equal to the {} of the cases above.
    auto rows = [](const DataPacket& p) {
        QStringList out;
        for (qsizetype r = 0; r < p.rowCount(); ++r) {
            QStringList v;
            for (const QVariant& x : p.rows[size_t(r)].values) v << x.toString();
            out << v.join(QLatin1Char('/'));
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nr);
        // The first argument stays 0001 while the destination changes, and the answers follow the
        // destination.
        const CallReply r = call(QStringLiteral("GetGrupProd"),
                                 {ref("0001"), QString::fromLatin1(c.dest),
                                  QString::fromLatin1(c.nr), QString::fromLatin1(c.forn)});
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        // Packets 0 to 3 are read below, so the size has to be certain first.
        ASSERT_EQ(r.payload.toList().size(), 4);
        EXPECT_EQ(fieldSignature(packetAt(r, 0)),
                  (QStringList{"CDGRUPPROD:text:10", "CDSUBGRUPPROD:text:10",
                               "IDBLOQFORNCOTAF:text:1", "IDCARPRECLAF:text:1"}));
        EXPECT_EQ(fieldSignature(packetAt(r, 1)), QStringList{"CDFILDEST:text:4"});
        EXPECT_EQ(fieldSignature(packetAt(r, 2)),
                  (QStringList{"CDPERIENTR:text:2", "NMPERIENTR:text:20"}));
        EXPECT_EQ(fieldSignature(packetAt(r, 3)),
                  (QStringList{"CDFILDEST:text:4", "USR_INTEGRAMESAP:fixed:1",
                               "IDPERALTAFCONF:text:1", "IDSITUATENDIMENTOAF:text:1"}));
        EXPECT_EQ(rows(packetAt(r, 0)), c.groups);
        EXPECT_EQ(rows(packetAt(r, 1)), c.integra);
        EXPECT_EQ(rows(packetAt(r, 2)), c.peri);
        EXPECT_EQ(rows(packetAt(r, 3)), c.param);
    }
    // AF 0000000001 exists at 0001 but belongs to supplier 1001. The supplier is part of the
    // search, so asking with 1002 finds nothing instead of answering with the AF's real supplier.
    const CallReply wrongSupplier =
        call(QStringLiteral("GetGrupProd"), {ref("0001"), QStringLiteral("0001"),
                                             QStringLiteral("0000000001"), QStringLiteral("1002")});
    EXPECT_FALSE(wrongSupplier.ok);
    EXPECT_EQ(
        wrongSupplier.message,
        QStringLiteral("AF não encontrada: destino 0001, número 0000000001, fornecedor 1002."));
}

// Answers up to two sorts of row: "F" with the branch's own address and "O" with an operator who
// manages AFs. Where both exist, the branch comes first.
TEST_F(AfListTest, VdGetFilialEnvioAnswersTheBranchAndItsAFManagers) {
    struct Case {
        const char* dest;
        const char* nr;
        QStringList rows;
    };
    const Case cases[] = {
        {"0001", "0000000001", {"0001/F/compras0001@teste.invalid", "GER01/O/ger01@teste.invalid"}},
        // No branch e-mail: only the manager; the screen then finds no "F" row.
        {"0002", "0000000002", {"GER01/O/ger01@teste.invalid"}},
        // A branch without AF managers.
        {"0003", "0000000003", {"0003/F/compras0003@teste.invalid"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dest);
        const CallReply r = call(QStringLiteral("VdGetFilialEnvio"),
                                 {QString::fromLatin1(c.dest), QString::fromLatin1(c.nr)});
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        const DataPacket& p = packetAt(r);
        EXPECT_EQ(fieldSignature(p),
                  (QStringList{"CDOPGESTOEMAF:text:12", "TIPO:fixed:1", "EMAIL:text:50"}));
        QStringList rows;
        for (qsizetype i = 0; i < p.rowCount(); ++i)
            rows << QStringList{p.value(i, u"CDOPGESTOEMAF").toString(),
                                p.value(i, u"TIPO").toString(), p.value(i, u"EMAIL").toString()}
                        .join(QLatin1Char('/'));
        EXPECT_EQ(rows, c.rows);
    }
    // The number exists, but at destination 0001. An AF that is not found is an error, so it
    // cannot be confused with a branch that has no addresses.
    const CallReply unknown = call(QStringLiteral("VdGetFilialEnvio"),
                                   {QStringLiteral("0003"), QStringLiteral("0000000001")});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.message,
              QStringLiteral("AF não encontrada: destino 0003, número 0000000001."));
}

// The e-mail field the module reads holds 50 characters: the store refuses a longer address,
// and one stored before that refusal existed is reported by name instead of being skipped
// (which the screen would read as "no e-mail").
TEST_F(AfListTest, AnAddressThatDoesNotFitIsRefusedWhenStoredAndReportedWhenRead) {
    const QString tooLong =
        QString(45, QLatin1Char('a')) + QStringLiteral("@x.invalid");  // 55 characters
    struct Case {
        // Table, address column and key column are names to be put into the SQL text; code is the
        // value of the key. dest and nr choose an AF whose answer reads that address.
        const char* table;
        const char* column;
        const char* key;
        const char* code;
        const char* dest;
        const char* nr;
        QString report;
    };
    // The operator is tested through branch 0002, which has no address of its own, so GER01 is the
    // single row there and the report can only be about the operator.
    const Case cases[] = {
        {"FILIAL", "DSEMAILFILIAL", "CDFILIAL", "0001", "0001", "0000000001",
         QStringLiteral("O e-mail cadastrado para a filial 0001 tem 55 caracteres; o limite é 50. "
                        "Corrija o cadastro.")},
        {"OPERADOR", "DSEMAILOPER", "CDOPERADOR", "GER01", "0002", "0000000002",
         QStringLiteral("O e-mail cadastrado para o operador GER01 tem 55 caracteres; o limite é "
                        "50. Corrija o cadastro.")},
    };
    // The limit is kept by a CHECK constraint in PostgreSQL and by triggers in the other dialect,
    // so removing and restoring it needs different SQL.
    const bool pg = db().dialect() == af::store::Dialect::Postgres;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const QString table = QString::fromLatin1(c.table), column = QString::fromLatin1(c.column);
        // Identifiers cannot be bound as parameters, so they are put in with arg(), while the
        // address and the code stay as bound values. The same statement serves for the refused,
        // the forced and the restoring update.
        const QString update = QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                                   .arg(table, column, QString::fromLatin1(c.key));
        // The address of the fixture, kept so that it can be put back at the end of the case.
        const QVariant before = db().scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                                .arg(column, table, QString::fromLatin1(c.key)),
                                            {QString::fromLatin1(c.code)});
        EXPECT_THROW(db().exec(update, {tooLong, QString::fromLatin1(c.code)}),
                     af::store::StoreError);
        // The refused update must have left the old address in place, so the method still answers
        // normally.
        const CallReply kept = call(QStringLiteral("VdGetFilialEnvio"),
                                    {QString::fromLatin1(c.dest), QString::fromLatin1(c.nr)});
        EXPECT_TRUE(kept.ok) << kept.message.toStdString();

        // A database from before the check: the address was stored as it came.
        const QString check = pg ? QStringLiteral("CK_%1_%2").arg(table, column)
                                 : QStringLiteral("TG_%1_%2_UPDATE").arg(table, column);
        // Removes the limit for updates, the one that the statement above ran into, so the same
        // update can now store the 55 characters.
        db().exec(pg ? QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT %2").arg(table, check)
                     : QStringLiteral("DROP TRIGGER %1").arg(check));
        db().exec(update, {tooLong, QString::fromLatin1(c.code)});
        const CallReply r = call(QStringLiteral("VdGetFilialEnvio"),
                                 {QString::fromLatin1(c.dest), QString::fromLatin1(c.nr)});
        // EXPECT and not ASSERT: a failed ASSERT would leave the function here, with the long
        // address stored and the limit removed for the tests that follow.
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.report);
        // The short address goes back before the limit does, so the table already respects the
        // limit when it is created again.
        db().exec(update, {before, QString::fromLatin1(c.code)});
        // NOT VALID makes PostgreSQL skip the rows already stored, while later inserts and updates
        // are still checked. The trigger behaves alike: it looks at the new value of an update and
        // not at existing rows. Both versions ignore blanks around the address, through TRIM.
        db().exec(
            pg ? QStringLiteral(
                     "ALTER TABLE %1 ADD CONSTRAINT %2 CHECK (LENGTH(TRIM(%3)) <= 50) NOT VALID")
                     .arg(table, check, column)
               : QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE ON %2 FOR EACH ROW WHEN "
                                "LENGTH(TRIM(NEW.%3)) > 50"
                                " BEGIN SELECT RAISE(ABORT, 'longo'); END")
                     .arg(check, table, column));
        // Shows that the restored limit works. If the new constraint or trigger had no effect,
        // this update would go through.
        EXPECT_THROW(db().exec(update, {tooLong, QString::fromLatin1(c.code)}),
                     af::store::StoreError);
    }
}

// Calls three of the reading methods and compares the number of items with a pending change before
// and after. The replies are not looked at, since the other tests check them.
TEST_F(AfListTest, ReadingMethodsChangeNothing) {
    // The lambda captures nothing and can still reach server_, because that is a static member. An
    // item counts once, whether it has a new date, a new quantity or both.
    auto fingerprint = [] {
        return server_->store()
            .scalar(QStringLiteral("SELECT COUNT(*) FROM ITEMAUTF WHERE DTNOVAENTRAF IS NOT NULL "
                                   "OR QTNOVAPROGAF IS NOT NULL"))
            .toLongLong();
    };
    const qint64 before = fingerprint();
    call(QStringLiteral("GetAprovaAF"), Criteria{}.args());
    call(QStringLiteral("GetItAprovaGeral"), {ref("0001"), ref("0001"), ref("0000000001")});
    call(QStringLiteral("GetGrupProd"), {ref("0001"), QStringLiteral("0001"),
                                         QStringLiteral("0000000001"), QStringLiteral("1001")});
    EXPECT_EQ(fingerprint(), before);
    // The fixture holds four such items. Without this check, a store with no pending changes at
    // all would pass the comparison above with 0 on both sides.
    EXPECT_EQ(before, 4);
}

}  // namespace
}  // namespace af::test
