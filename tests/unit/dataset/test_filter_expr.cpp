// The filter language: what it selects, and clear errors for malformed texts.
#include "Fixtures.h"

using namespace af;
using namespace af::test;

struct FilterCase {
    const char* name;
    QString text;
    const char* products;  // visible rows, natural order
};

class FilterSelects : public ::testing::TestWithParam<FilterCase> {};

// The expected texts list the product of each visible row in order, so P1 can appear twice: the
// table has five rows, two of them for P1.
TEST_P(FilterSelects, TheMatchingRows) {
    const auto& c = GetParam();
    auto ds = itemTable();
    ds->setFilter(c.text);
    ds->setFiltered(true);
    EXPECT_EQ(walk(*ds), c.products);
}

// Text is compared by character code, so 'M1' does not match a lower-case brand, and brands
// starting with M or X are less than 'm'. A null text counts as empty: it equals '' and also
// differs from 'it''s', which is why that case shows all five rows. Both date notations mean
// midnight, so "<" on 7 May leaves P3 out and "<=" lets it in. A filter of blanks selects
// everything.
INSTANTIATE_TEST_SUITE_P(
    Language, FilterSelects,
    ::testing::Values(
        FilterCase{"BareField", "IDMARCADO2 = 'S'", "P2,P3,P4"},
        FilterCase{"Brackets", "[IDMARCADO2] = 'N'", "P1,P1"},
        FilterCase{"KeywordsAnyCase", "cdfildest = '0001' AND Not (CDPRODUTO = 'P1')", "P2,P3"},
        FilterCase{"TwoBlanksBeforeEquals", "[CDFILDEST] = '0003' and [CDFILLANC]  = '0002'",
                   "P1,P4"},
        FilterCase{"Or", "CDPRODUTO = 'P1' or CDPRODUTO = 'P4'", "P1,P1,P4"},
        FilterCase{"AndBindsTighterThanOr",
                   "CDPRODUTO = 'P4' or CDFILDEST = '0001' and QTORIG > 15", "P2,P3,P4"},
        FilterCase{"Parentheses", "(CDPRODUTO = 'P4' or CDFILDEST = '0001') and QTORIG > 15",
                   "P2,P3,P4"},
        FilterCase{"NumberCompare", "QTORIG >= 30", "P3,P1,P4"},
        FilterCase{"NumberNotEqual", "QTORIG <> 30", "P1,P2,P1,P4"},
        FilterCase{"TextCaseSensitive", "CDMARCA = 'M1'", ""},
        FilterCase{"TextLess", "CDMARCA < 'm'", "P3,P4"},
        FilterCase{"DateLiteral", "DTPROGITMAF < '07/05/2024'", "P2,P4"},
        FilterCase{"IsoDateLiteral", "DTPROGITMAF <= '2024-05-07'", "P2,P3,P4"},
        FilterCase{"IsNull", "DSJUSTITMAF is null", "P1,P3,P1,P4"},
        FilterCase{"IsNotNull", "DSJUSTITMAF IS NOT NULL", "P2"},
        FilterCase{"EmptyTextMatchesNull", "DSJUSTITMAF = ''", "P1,P3,P1,P4"},
        FilterCase{"DoubledQuote", "DSJUSTITMAF <> 'it''s'", "P1,P2,P3,P1,P4"},
        FilterCase{"FieldAgainstField", "CDFILDEST = CDFILLANC", ""},
        FilterCase{"EmptyFilterShowsAll", "   ", "P1,P2,P3,P1,P4"}),
    [](const auto& info) { return std::string(info.param.name); });

// quoteFilterValue wraps a value in quotes and doubles the ones inside, so it's becomes 'it''s'.
// Code that builds a filter from data needs it: otherwise the value's own quote would end the
// literal and the rest would be read as filter syntax.
TEST(FilterExpr, QuotedValuesRoundTrip) {
    auto ds = itemTable();
    // The cursor is on the first row, so only that P1 gets the text. The result is therefore a
    // single P1 and not both.
    ds->Edit();
    ds->FieldByName(u"DSJUSTITMAF").setAsString("it's [x] = 'y' or 1=1");
    ds->Post();
    EXPECT_EQ(quoteFilterValue("it's"), "'it''s'");
    ds->setFilter("DSJUSTITMAF = " + quoteFilterValue("it's [x] = 'y' or 1=1"));
    ds->setFiltered(true);
    EXPECT_EQ(walk(*ds), "P1");
}

struct BadFilterCase {
    const char* name;
    QString text;
    // Counted from 1, in characters of the filter text.
    int position;
    const char* message;
};

class BadFilter : public ::testing::TestWithParam<BadFilterCase> {};

// Both calls stand inside the try, so the test does not care which of them parses the text and
// throws.
TEST_P(BadFilter, NamesThePositionAndWhatWasExpected) {
    const auto& c = GetParam();
    auto ds = itemTable();
    try {
        ds->setFilter(c.text);
        ds->setFiltered(true);
        FAIL() << "accepted: " << c.text.toStdString();
    } catch (const FilterError& e) {
        EXPECT_EQ(e.position(), c.position);
        EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
    }
    // A refused filter must leave the dataset as it was: not filtered, with all five rows visible.
    EXPECT_FALSE(ds->Filtered());
    EXPECT_EQ(ds->RecordCount(), 5);
}

// The position is where the parser gave up, or where the unfinished item began. "(IDMARCADO2 =
// 'S'" has 17 characters, so the missing parenthesis is reported at 18, one past the end. An open
// text or bracket is reported at its opening mark instead, at 14 and at 1. For the nesting limit
// it is the start of level 1025: a "not " takes four characters, which gives 1024 * 4 + 1 = 4097.
// Each "(not " takes five and opens two levels, so 512 of them fill the limit and the next starts
// at 512 * 5 + 1 = 2561.
INSTANTIATE_TEST_SUITE_P(
    Malformed, BadFilter,
    ::testing::Values(
        BadFilterCase{"MissingCloseParen", "(IDMARCADO2 = 'S'", 18,
                      "Filtro inválido na posição 18: esperado ')'."},
        BadFilterCase{"StrayCloseParen", "IDMARCADO2 = 'S')", 17,
                      "Filtro inválido na posição 17: ')' sem '(' correspondente."},
        BadFilterCase{"UnterminatedText", "IDMARCADO2 = 'S", 14,
                      "Filtro inválido na posição 14: texto sem a aspa de fechamento."},
        BadFilterCase{"MissingOperator", "IDMARCADO2 'S'", 12,
                      "Filtro inválido na posição 12: esperado um operador de comparação (=, <>, "
                      "<, <=, >, >=)."},
        BadFilterCase{"MissingValue", "IDMARCADO2 = ", 14,
                      "Filtro inválido na posição 14: esperado um campo ou um valor."},
        BadFilterCase{"DanglingAnd", "IDMARCADO2 = 'S' and", 21,
                      "Filtro inválido na posição 21: esperado um campo ou um valor."},
        BadFilterCase{"TwoComparisons", "IDMARCADO2 = 'S' IDMARCADO3 = 'N'", 18,
                      "Filtro inválido na posição 18: esperado 'and' ou 'or'."},
        BadFilterCase{"UnclosedBracket", "[IDMARCADO2 = 'S'", 1,
                      "Filtro inválido na posição 1: esperado ']'."},
        BadFilterCase{"BadCharacter", "IDMARCADO2 = 'S' & QTORIG > 1", 18,
                      "Filtro inválido na posição 18: caractere inesperado '&'."},
        BadFilterCase{"IsWithoutNull", "DSJUSTITMAF is empty", 16,
                      "Filtro inválido na posição 16: esperado 'null'."},
        BadFilterCase{"UnknownField", "IDMARCADO2 = 'S' and NOPE = 1", 22,
                      "Filtro inválido na posição 22: campo 'NOPE' não encontrado."},
        BadFilterCase{
            "TextForNumber", "QTORIG > 'muito'", 10,
            "Filtro inválido na posição 10: valor 'muito' não é um número para o campo 'QTORIG'."},
        BadFilterCase{"TextForDate", "DTPROGITMAF = '32/01/2024'", 15,
                      "Filtro inválido na posição 15: valor '32/01/2024' não é uma data para o "
                      "campo 'DTPROGITMAF'."},
        // Nesting past 1,024 levels is refused where it goes past, before the stack runs out.
        BadFilterCase{"TooManyParentheses",
                      QString(5000, '(') + "IDMARCADO2 = 'S'" + QString(5000, ')'), 1025,
                      "Filtro inválido na posição 1025: expressão aninhada além de 1024 níveis."},
        BadFilterCase{"TooManyNots", QStringLiteral("not ").repeated(5000) + "IDMARCADO2 = 'S'",
                      4097,
                      "Filtro inválido na posição 4097: expressão aninhada além de 1024 níveis."},
        BadFilterCase{
            "ParenthesesAndNotsTogether",
            QStringLiteral("(not ").repeated(513) + "IDMARCADO2 = 'S'" + QString(513, ')'), 2561,
            "Filtro inválido na posição 2561: expressão aninhada além de 1024 níveis."}),
    [](const auto& info) { return std::string(info.param.name); });

// As deep as the limit, and chains of any length: a long "or" of keys is what code that
// builds a filter from a list of rows writes.
TEST(FilterExpr, DeepNestingUpToTheLimitAndLongChainsSelectTheirRows) {
    const QString p4 = QStringLiteral("CDPRODUTO = 'P4'");
    // None of these terms matches a row, so P4 is found only if the chain is followed to its very
    // last term.
    QStringList orChain(100'000, QStringLiteral("CDPRODUTO = 'X'"));
    orChain.append(p4);
    // For P4 each of these terms is true, so again the last term decides. A parser or evaluator
    // that recursed once per term could exhaust the stack at this length.
    QStringList andChain(100'000, QStringLiteral("QTORIG > 0"));
    andChain.append(p4);
    // An even number of nots cancels out, so 1024 of them select P4, while 1023 select the four
    // other rows. In the last case 1023 parentheses leave almost no room below the limit, which
    // shows that the terms of a chain do not each count as a level.
    const struct {
        const char* name;
        QString text;
        const char* products;
    } cases[] = {
        {"1024Parentheses", QString(1024, '(') + p4 + QString(1024, ')'), "P4"},
        {"1024Nots", QStringLiteral("not ").repeated(1024) + p4, "P4"},
        {"1023NotsAndOne", QStringLiteral("not ").repeated(1023) + p4, "P1,P2,P3,P1"},
        {"LongOr", orChain.join(QStringLiteral(" or ")), "P4"},
        {"LongAnd", andChain.join(QStringLiteral(" and ")), "P4"},
        {"LongOrInsideDeepParentheses",
         QString(1023, '(') + orChain.join(QStringLiteral(" OR ")) + QString(1023, ')'), "P4"},
    };
    for (const auto& c : cases) {
        // Each case gets a new table, so no filter is left over from the case before.
        auto ds = itemTable();
        ds->setFilter(c.text);
        ds->setFiltered(true);
        EXPECT_EQ(walk(*ds), c.products) << c.name;
    }
}
