// Locate over several fields, without regard to case, and its hash index kept current.
#include "Fixtures.h"

using namespace af;
using namespace af::test;

namespace {

// Field names are separated by semicolons, and the value list must give one value for each name in
// the same order.
const QString kKey = "CDFILDEST;CDFILLANC;NRAUTOFORN;CDPRODUTO;CDMARCA;DTPROGITMAF";

struct LocateCase {
    const char* name;
    QString fields;
    QVariantList values;
    LocateOptions options;
    const char* found;  // product of the row found, "" when none
};

}  // namespace

class LocateCases : public ::testing::TestWithParam<LocateCase> {};

// Locate returns whether it found a row and moves the cursor only if it did. Both are checked,
// because a caller may go on to edit the current row.
TEST_P(LocateCases, FindsTheFirstMatchingRow) {
    const LocateCase& c = GetParam();
    auto ds = itemTable();
    // Starting on the last row, P4, shows two things: the search covers rows before the cursor,
    // and a failed search leaves the cursor where it was.
    ds->Last();
    const bool ok = ds->Locate(c.fields, c.values, c.options);
    EXPECT_EQ(ok, *c.found != 0);
    EXPECT_EQ(cur(*ds), *c.found ? c.found : "P4");  // not found: the cursor stays
}

// A date can be given as a date-time, a QDate or text, and a number as text, because values are
// converted to the kind of the field. The time counts: P4 is stored with 14:30, so the bare date,
// which means midnight, does not find it. loPartialKey accepts a prefix only, so "p" finds P1 but
// "y" does not find a brand that has it further on. A null value finds a null field.
INSTANTIATE_TEST_SUITE_P(
    Keys, LocateCases,
    ::testing::Values(
        LocateCase{"SixFieldsExact",
                   kKey,
                   {"0001", "0002", "0000000010", "P3", "M2", dt(2024, 5, 7)},
                   {},
                   "P3"},
        LocateCase{"SixFieldsOtherCase",
                   kKey,
                   {"0001", "0002", "0000000010", "p3", "m2", dt(2024, 5, 7)},
                   {loCaseInsensitive},
                   "P3"},
        LocateCase{"OtherCaseWithoutOption",
                   kKey,
                   {"0001", "0002", "0000000010", "p3", "m2", dt(2024, 5, 7)},
                   {},
                   ""},
        LocateCase{"OtherDateNotFound",
                   kKey,
                   {"0001", "0002", "0000000010", "P3", "M2", dt(2024, 5, 8)},
                   {loCaseInsensitive},
                   ""},
        LocateCase{"DateGivenAsQDate",
                   kKey,
                   {"0001", "0002", "0000000010", "P3", "M2", QDate(2024, 5, 7)},
                   {loCaseInsensitive},
                   "P3"},
        LocateCase{"DateGivenAsText",
                   kKey,
                   {"0001", "0002", "0000000010", "P3", "M2", "07/05/2024"},
                   {loCaseInsensitive},
                   "P3"},
        LocateCase{"DateWithTime",
                   kKey,
                   {"0003", "0002", "0000000011", "p4", "XY", dt(2024, 5, 1, 14, 30)},
                   {loCaseInsensitive},
                   "P4"},
        LocateCase{"DateWithoutItsTime",
                   kKey,
                   {"0003", "0002", "0000000011", "p4", "XY", dt(2024, 5, 1)},
                   {loCaseInsensitive},
                   ""},
        LocateCase{"FirstOfSeveral", "CDPRODUTO;CDMARCA", {"p1", "M1"}, {loCaseInsensitive}, "P1"},
        LocateCase{"PartialKey",
                   "NRAUTOFORN;CDPRODUTO",
                   {"0000000011", "p"},
                   {loCaseInsensitive, loPartialKey},
                   "P1"},
        LocateCase{
            "PartialKeyNeedsThePrefix", "CDMARCA", {"y"}, {loCaseInsensitive, loPartialKey}, ""},
        LocateCase{"NumberField", "QTORIG", {"30"}, {}, "P3"},
        LocateCase{"NullValue", "DSJUSTITMAF;CDPRODUTO", {QVariant(), "P4"}, {}, "P4"}),
    [](const auto& info) { return std::string(info.param.name); });

// When several rows match, the first one in the current order wins, and rows hidden by the filter
// are not considered. The two P1 rows differ in CDFILDEST, which tells them apart.
TEST(Locate, FollowsTheCurrentOrderAndTheFilter) {
    auto ds = itemTable();
    // P1 exists twice (rows 1 and 4); with ALTERACAO both sort on CDARVPROD "B", then date
    ds->setIndexName("ALTERACAO");
    ASSERT_TRUE(ds->Locate("CDPRODUTO", QVariant("P1")));
    EXPECT_EQ(ds->FieldByName(u"CDFILDEST").AsString(), "0001");
    // Descending order puts the "0003" rows first, so the other P1 is now found, as record 1.
    ds->AddIndex("DESC", "CDFILDEST", {ixDescending});
    ds->setIndexName("DESC");
    ASSERT_TRUE(ds->Locate("CDPRODUTO", QVariant("P1")));
    EXPECT_EQ(ds->FieldByName(u"CDFILDEST").AsString(), "0003");
    EXPECT_EQ(ds->RecNo(), 1);

    // The filter hides the P1 that came first in this order, so the same search must now give the
    // "0001" row.
    ds->setFilter("CDFILDEST = '0001'");
    ds->setFiltered(true);
    EXPECT_FALSE(ds->Locate("CDPRODUTO", QVariant("P4")));  // hidden by the filter
    ASSERT_TRUE(ds->Locate("CDPRODUTO", QVariant("P1")));
    EXPECT_EQ(ds->FieldByName(u"CDFILDEST").AsString(), "0001");
}

TEST(Locate, HashIndexFollowsEditsInsertsDeletesAndLoads) {
    auto ds = itemTable();
    const LocateOptions ci{loCaseInsensitive};
    // The fields and options are the same in each call, so the index built by the first call is
    // the one that has to follow the later changes.
    auto find = [&](const char* product, const char* brand) {
        return ds->Locate("CDPRODUTO;CDMARCA", QVariantList{product, brand}, ci);
    };
    ASSERT_TRUE(find("p3", "m2"));  // builds the index

    // The search above left the cursor on P3, so this edit changes the key of that row. Afterwards
    // the old key must miss and the new one must hit.
    ds->Edit();
    ds->FieldByName(u"CDMARCA").setAsString("M9");
    ds->Post();
    EXPECT_FALSE(find("P3", "M2"));
    EXPECT_TRUE(find("P3", "m9"));

    ds->Append();
    ds->FieldByName(u"CDPRODUTO").setAsString("P7");
    ds->FieldByName(u"CDMARCA").setAsString("Zz");
    ds->Post();
    // Moving off the new row first makes the search work for its result.
    ds->First();
    EXPECT_TRUE(find("p7", "ZZ"));

    // This removes P7 only because the search just before it put the cursor there. Keep the two in
    // this order.
    ds->Delete();
    EXPECT_FALSE(find("p7", "zz"));

    ds->CancelUpdates();  // P3 back to M2, P7 gone
    EXPECT_TRUE(find("P3", "M2"));
    EXPECT_FALSE(find("P3", "M9"));

    // Loading a packet replaces all rows at once. Value 3 is the product, so the first row changes
    // from P1 to Q1, and an index left from the earlier rows would answer wrongly.
    DataPacket p = itemPacket();
    p.rows[0].values[3] = "Q1";
    ds->setData(p);
    EXPECT_TRUE(find("q1", "m1"));
    // The other P1 row may still match, so a hit alone is no error. The test fails only if the hit
    // is the "0001" row, which is now Q1.
    EXPECT_FALSE(find("P1", "M1") && ds->FieldByName(u"CDFILDEST").AsString() == "0001");
}

// One result field gives its plain value, and several give a list in the order asked for. No match
// gives null. The cursor stays on the first row throughout.
TEST(Locate, LookupReturnsValuesWithoutMoving) {
    auto ds = itemTable();
    EXPECT_EQ(ds->Lookup("CDPRODUTO;CDMARCA", {"P3", "M2"}, "QTORIG").toDouble(), 30.0);
    EXPECT_EQ(ds->Lookup("CDPRODUTO", {"P4"}, "CDFILDEST;QTORIG"),
              QVariant(QVariantList{"0003", 50.0}));
    EXPECT_TRUE(ds->Lookup("CDPRODUTO", {"P9"}, "QTORIG").isNull());
    EXPECT_EQ(cur(*ds), "P1");
}

TEST(Locate, UnknownFieldAndWrongValueCountAreRefused) {
    auto ds = itemTable();
    try {
        ds->Locate("CDPRODUTO;NOPE", QVariantList{"P1", "x"});
        FAIL();
    } catch (const DataSetError& e) {
        EXPECT_TRUE(e.message().contains("'NOPE'")) << e.what();
    }
    // Two fields with one value must throw instead of searching on the first field alone.
    EXPECT_THROW(ds->Locate("CDPRODUTO;CDMARCA", QVariantList{"P1"}), DataSetError);
}

// The case-insensitive index must put texts that a case-insensitive compare calls equal in
// the same place, whatever their length (texts are hashed four units at a time) and
// characters; texts next to the A-Z range stay apart.
TEST(Locate, CaseInsensitiveIndexAgreesWithTheCaseInsensitiveCompare) {
    struct Pair {
        QString stored, probe;
        bool equal;
    };
    // Both letters lie outside the 16-bit range, so each takes two units in a QString. Upper and
    // lower case differ only in the second unit, so folding single units would miss the match.
    const QString deseretUpper = QString::fromUcs4(U"\U00010400"),
                  deseretLower = QString::fromUcs4(U"\U00010428");
    // Nine letters leave a remainder after two groups of four units. The Kelvin sign is a case
    // variant of k although it is far from the ASCII letters. "@" and "[" differ from "`" and "{"
    // by the same single bit as "A" from "a", so folding by that bit alone would wrongly make them
    // equal. A trailing blank counts as a difference.
    const std::vector<Pair> pairs = {
        {"A", "a", true},
        {"AbCd", "aBcD", true},
        {"AbCdEfGhI", "abcdefghi", true},
        {"ÉDSON", "édson", true},
        {"SÃO PAULO", "são paulo", true},
        {"Kelvin \u212A", "kelvin k", true},
        {"abc" + deseretUpper + "x", "ABC" + deseretLower + "X",
         true},  // the pair straddles a word
        {"@[", "`{", false},
        {"Z", "z ", false},
        {"abcd", "abce", false},
    };
    for (const Pair& pr : pairs) {
        SCOPED_TRACE(pr.stored.toStdString() + " / " + pr.probe.toStdString());
        // Qt's own compare is asked first, so a wrong entry in the table is not mistaken for an
        // error in the index.
        ASSERT_EQ(pr.stored.compare(pr.probe, Qt::CaseInsensitive) == 0,
                  pr.equal);  // the table itself
        ClientDataSet ds;
        ds.addField("NOME", FieldType::Text, 40);
        ds.addField("N", FieldType::Integer);
        ds.CreateDataSet();
        // The fillers are numbered from 0 and the wanted row is 99. After First, a failed search
        // therefore leaves N at 0 and a hit moves it to 99.
        for (int i = 0; i < 50; ++i) ds.AppendRecord({QStringLiteral("outro %1").arg(i), i});
        ds.AppendRecord({pr.stored, 99});
        ds.First();
        EXPECT_EQ(ds.Locate("NOME", pr.probe, loCaseInsensitive), pr.equal);
        EXPECT_EQ(ds.FieldByName(u"N").AsInteger(), pr.equal ? 99 : 0);
    }
}

// Rows removed from and put back into a large index (mark tables hold tens of thousands)
// are found exactly as the rows that are there.
TEST(Locate, LargeIndexStaysExactThroughDeletesAndAppends) {
    ClientDataSet ds;
    ds.addField("CDPRODUTO", FieldType::Text, 10);
    ds.addField("NRAUTOFORN", FieldType::Text, 10);
    ds.CreateDataSet();
    const int n = 6000;
    // The two parts together are unique, but each alone repeats: 400 products times 15 numbers
    // make the 6000 rows. For i = 401 the key is "20001" and "0000000001".
    auto key = [](int i) {
        return QVariantList{QString::number(20000 + i % 400),
                            QStringLiteral("%1").arg(i / 400, 10, 10, QLatin1Char('0'))};
    };
    for (int i = 0; i < n; ++i) ds.AppendRecord(key(i));
    ASSERT_TRUE(ds.Locate("CDPRODUTO;NRAUTOFORN", key(0), loCaseInsensitive));  // builds the index
    // Every third row goes, 2000 in all, with the index already built, so each Delete has to take
    // its entry out of it.
    for (int i = 0; i < n; i += 3) {
        ASSERT_TRUE(ds.Locate("CDPRODUTO;NRAUTOFORN", key(i), loCaseInsensitive));
        ds.Delete();
    }
    int wrong = 0;
    // A search counts as wrong when its result differs from what is expected: rows with i
    // divisible by 3 must be missing and the others found. Counting gives one failure message
    // instead of thousands.
    for (int i = 0; i < n; ++i)
        wrong += ds.Locate("CDPRODUTO;NRAUTOFORN", key(i), loCaseInsensitive) != (i % 3 != 0);
    EXPECT_EQ(wrong, 0);
    // The same keys come back as new rows at the end of the table, so their entries must lead to
    // the new places and not to the deleted ones.
    for (int i = 0; i < n; i += 3) {
        ds.Append();
        ds.FieldByName(u"CDPRODUTO").setAsVariant(key(i)[0]);
        ds.FieldByName(u"NRAUTOFORN").setAsVariant(key(i)[1]);
        ds.Post();
    }
    for (int i = 0; i < n; ++i)
        wrong += !ds.Locate("CDPRODUTO;NRAUTOFORN", key(i), loCaseInsensitive);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ds.RecordCount(), n);
}

// One key list looked up in two tables, and changed in place between look-ups: each
// look-up answers for the values the list holds then, in the kinds of its own table.
TEST(Locate, AKeyListReusedAcrossTablesAndChangedInPlaceFindsItsCurrentValues) {
    auto textTable = [] {
        auto ds = std::make_unique<ClientDataSet>();
        ds->addField("CDPRODUTO", FieldType::Text, 10);
        ds->addField("CDMARCA", FieldType::Text, 10);
        ds->CreateDataSet();
        for (int i = 0; i < 20; ++i)
            ds->AppendRecord({QStringLiteral("P%1").arg(i), QStringLiteral("m%1").arg(i % 3)});
        return ds;
    };
    auto approved = textTable(), rejected = textTable();
    rejected->First();
    // The tables now differ in one row, so an answer remembered for the key list from the first
    // table would be wrong for the second.
    rejected->Delete();  // P0 is only approved
    ClientDataSet numbers;
    numbers.addField("CDPRODUTO", FieldType::Text, 10);
    // The brand is an Integer here but Text in the other tables, so the same key value has to be
    // converted differently for this one.
    numbers.addField("CDMARCA", FieldType::Integer);
    numbers.CreateDataSet();
    numbers.AppendRecord({"P1", 1});

    QVariantList key{QStringLiteral("P0"), QStringLiteral("M0")};
    EXPECT_TRUE(approved->Locate("CDPRODUTO;CDMARCA", key, loCaseInsensitive));
    EXPECT_FALSE(rejected->Locate("CDPRODUTO;CDMARCA", key, loCaseInsensitive));
    // Only the contents of the list change, not the list object, so recognising it by its address
    // would bring back old results. For i = 5 the key is "P5" and "M2", which matches the stored
    // "m2" without regard to case.
    for (int i = 1; i < 20; ++i) {
        key[0] = QStringLiteral("P%1").arg(i);
        key[1] = QStringLiteral("M%1").arg(i % 3);
        EXPECT_TRUE(approved->Locate("CDPRODUTO;CDMARCA", key, loCaseInsensitive)) << i;
        // The row found is checked as well, because a stale result could still return true while
        // standing on the previous product.
        EXPECT_EQ(approved->FieldByName(u"CDPRODUTO").AsString(), key[0].toString());
        EXPECT_TRUE(rejected->Locate("CDPRODUTO;CDMARCA", key, loCaseInsensitive)) << i;
        EXPECT_EQ(rejected->FieldByName(u"CDPRODUTO").AsString(), key[0].toString());
    }
    key = {QStringLiteral("P1"), QStringLiteral("1")};
    EXPECT_FALSE(approved->Locate("CDPRODUTO;CDMARCA", key, loCaseInsensitive));  // "m1" is not "1"
    EXPECT_TRUE(
        numbers.Locate("CDPRODUTO;CDMARCA", key, loCaseInsensitive));  // the text "1" as a number
}
