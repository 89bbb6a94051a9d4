// Index orders, filters, and the cursor under them.
#include "Fixtures.h"

using namespace af;
using namespace af::test;

// An empty index name means load order, and field names given directly form an order of their own:
// setIndexFieldNames clears IndexName, and setIndexName("") then drops the QTORIG order as well.
// PADRAO sorts by date before anything else, so P4, loaded last, comes out first.
TEST(Order, NamedOrdersSortTheRows) {
    auto ds = itemTable();
    EXPECT_EQ(walk(*ds), "P1,P2,P3,P1,P4");  // natural: load order
    ds->setIndexName("PADRAO");              // DTPROGITMAF;CDARVPROD
    EXPECT_EQ(walk(*ds), "P4,P2,P3,P1,P1");
    // Two rows share B, so the date ranks them; the walk reads the leading key and does not show
    // which of the two came first.
    ds->setIndexName("ALTERACAO");  // CDARVPROD;DTPROGITMAF
    EXPECT_EQ(walk(*ds, "CDARVPROD"), "A,B,B,C,D");
    ds->setIndexFieldNames("QTORIG");
    EXPECT_EQ(ds->IndexName(), "");
    EXPECT_EQ(walk(*ds, "QTORIG"), "10,20,30,40,50");
    ds->setIndexName("");
    EXPECT_EQ(walk(*ds), "P1,P2,P3,P1,P4");
}

struct OrderSwitchCase {
    const char* name;
    const char* from;
    const char* to;
    int startRecNo;  // row made current before the switch
    int recNoAfter;  // its position in the new order
};

class OrderSwitch : public ::testing::TestWithParam<OrderSwitchCase> {};

TEST_P(OrderSwitch, KeepsTheCurrentRow) {
    const auto& c = GetParam();
    auto ds = itemTable();
    ds->setIndexName(c.from);
    ds->setRecNo(c.startRecNo);
    // RecNo is relative to the active order, so the row is identified by its bookmark and by
    // QTORIG, which differs in all five rows.
    const Bookmark b = ds->GetBookmark();
    const QString qt = ds->FieldByName(u"QTORIG").AsString();
    ds->setIndexName(c.to);
    EXPECT_EQ(ds->FieldByName(u"QTORIG").AsString(), qt);
    EXPECT_EQ(ds->GetBookmark(), b);
    EXPECT_EQ(ds->RecNo(), c.recNoAfter);
}

// The positions follow from the walks in NamedOrdersSortTheRows. Natural row 2 is P2, also second
// under PADRAO; natural row 5 is P4, first under PADRAO. That same P4 holds D and so is fifth
// under ALTERACAO. ALTERACAO row 4 holds C and is P3, natural row 3.
INSTANTIATE_TEST_SUITE_P(
    Orders, OrderSwitch,
    ::testing::Values(OrderSwitchCase{"NaturalToPadrao", "", "PADRAO", 2, 2},
                      OrderSwitchCase{"NaturalToPadraoLast", "", "PADRAO", 5, 1},
                      OrderSwitchCase{"PadraoToAlteracao", "PADRAO", "ALTERACAO", 1, 5},
                      OrderSwitchCase{"AlteracaoToNatural", "ALTERACAO", "", 4, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Order, PostedRowTakesItsPlaceInTheOrder) {
    auto ds = itemTable();
    ds->setIndexName("PADRAO");
    ds->First();  // P4, 01/05
    ds->Edit();
    // The date goes from the earliest of the five to the latest, so Post carries P4 from position
    // 1 to 5 and the cursor goes with it.
    ds->FieldByName(u"DTPROGITMAF").setAsDateTime(dt(2024, 6, 1));
    ds->Post();
    EXPECT_EQ(cur(*ds), "P4");
    EXPECT_EQ(ds->RecNo(), 5);
    // Append does not fix the row at the end: once posted, 1 January sorts before the other dates
    // and RecNo becomes 1.
    ds->Append();
    ds->FieldByName(u"CDPRODUTO").setAsString("P0");
    ds->FieldByName(u"DTPROGITMAF").setAsDateTime(dt(2024, 1, 1));
    ds->Post();
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_EQ(walk(*ds), "P0,P2,P3,P1,P1,P4");
}

TEST(Order, InsertPlacesTheRowBeforeTheCurrentOne) {
    auto ds = itemTable();
    ds->setRecNo(3);
    ds->Insert();
    // The pending row takes position 3 and pushes P3 down. DisplayRowCount includes it at once,
    // whereas RecordCount stays at 5 until Post.
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_EQ(ds->DisplayRowCount(), 6);
    EXPECT_EQ(ds->RecordCount(), 5);
    ds->FieldByName(u"CDPRODUTO").setAsString("NEW");
    ds->Post();
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_EQ(walk(*ds), "P1,P2,NEW,P3,P1,P4");
}

TEST(Order, UnknownIndexIsRefusedAndTheOrderStays) {
    auto ds = itemTable();
    ds->setIndexName("PADRAO");
    // A refused name must leave the sort untouched as well as IndexName, hence the walk after the
    // throw.
    EXPECT_THROW(ds->setIndexName("NOPE"), DataSetError);
    EXPECT_EQ(ds->IndexName(), "PADRAO");
    EXPECT_EQ(walk(*ds), "P4,P2,P3,P1,P1");
}

// --- filters ------------------------------------------------------------------------------

struct FilterToggleCase {
    const char* name;
    const char* filter;
    int startRecNo;
    const char* currentAfter;  // product current once the filter is on
    int recNoAfter;
    int afterScrolls;  // AfterScroll events while switching on and off
};

class FilterToggle : public ::testing::TestWithParam<FilterToggleCase> {};

TEST_P(FilterToggle, KeepsTheCursorOnItsRowWhileVisible) {
    const auto& c = GetParam();
    auto ds = itemTable();
    ds->setFilter(c.filter);
    ds->setRecNo(c.startRecNo);
    int scrolls = 0;
    // The hook is attached after setRecNo, so placing the cursor is not counted. The count covers
    // three switches (on, off, on), and just the first can move the cursor: from then on the
    // current row passes the filter.
    ds->AfterScroll = [&](ClientDataSet&) { ++scrolls; };
    ds->setFiltered(true);
    EXPECT_EQ(cur(*ds), c.currentAfter);
    EXPECT_EQ(ds->RecNo(), c.recNoAfter);
    const Bookmark b = ds->GetBookmark();
    ds->setFiltered(false);
    EXPECT_EQ(ds->GetBookmark(), b) << "switching off keeps the row";
    ds->setFiltered(true);
    EXPECT_EQ(ds->GetBookmark(), b) << "switching on again keeps the row";
    EXPECT_EQ(scrolls, c.afterScrolls);
}

// The rows marked S are P2, P3 and P4, at filtered positions 1 to 3. Start row 3 is P3 and becomes
// 2. Start row 4 is the second P1, which is hidden, so the cursor falls to P2 with one scroll
// event. The third filter also asks for CDFILDEST 0003, which leaves P4 at position 1; its
// brackets, lower-case operator and extra spaces must all parse.
INSTANTIATE_TEST_SUITE_P(
    Filters, FilterToggle,
    ::testing::Values(
        FilterToggleCase{"RowStaysVisible", "IDMARCADO2 = 'S'", 3, "P3", 2, 0},
        FilterToggleCase{"RowHiddenGoesToFirstVisible", "IDMARCADO2 = 'S'", 4, "P2", 1, 1},
        FilterToggleCase{"BracketsAndAnd", "[CDFILDEST] = '0003' and  [IDMARCADO2]  = 'S'", 5, "P4",
                         1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Filter, CursorCountsUnderFilterAndOrder) {
    auto ds = itemTable();
    ds->setIndexName("PADRAO");
    ds->setFilter("IDMARCADO2 = 'S'");
    ds->setFiltered(true);
    EXPECT_EQ(ds->RecordCount(), 3);
    ds->First();
    EXPECT_TRUE(ds->Bof());
    EXPECT_FALSE(ds->Eof());
    EXPECT_EQ(cur(*ds), "P4");
    ds->Next();
    EXPECT_FALSE(ds->Bof());
    EXPECT_EQ(ds->RecNo(), 2);
    EXPECT_EQ(cur(*ds), "P2");
    ds->Last();
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_EQ(cur(*ds), "P3");
    // Next on the last row keeps the cursor in place with Eof set; Prior then goes to row 2 and
    // clears Eof.
    ds->Next();
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->RecNo(), 3);
    ds->Prior();
    EXPECT_FALSE(ds->Eof());
    // MoveBy returns the distance covered, not the one asked for: from row 2 a single step back is
    // possible, so -5 gives -1 and sets Bof.
    EXPECT_EQ(ds->MoveBy(-5), -1);
    EXPECT_TRUE(ds->Bof());
    EXPECT_EQ(ds->RecNo(), 1);

    // a posted row that leaves the filter disappears; the next row becomes current
    ds->Edit();
    ds->FieldByName(u"IDMARCADO2").setAsString("N");
    ds->Post();
    EXPECT_EQ(ds->RecordCount(), 2);
    EXPECT_EQ(cur(*ds), "P2");

    // deleting the last visible row lands on the new last one with Eof set
    ds->Last();
    ds->Delete();
    EXPECT_EQ(ds->RecordCount(), 1);
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(cur(*ds), "P2");
    ds->Delete();
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_TRUE(ds->Eof());
    EXPECT_TRUE(ds->Bof());
    EXPECT_EQ(ds->RecNo(), 0);
    ds->setFiltered(false);
    // Two of the five rows were deleted. P4, marked N above, and the two P1 rows remain.
    EXPECT_EQ(ds->RecordCount(), 3);
}

TEST(Filter, HidingEveryRowLeavesAnEmptyCursor) {
    auto ds = itemTable();
    ds->setRecNo(2);
    ds->setFilter("CDFILDEST = '9999'");
    ds->setFiltered(true);
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_TRUE(ds->Eof());
    EXPECT_TRUE(ds->Bof());
    EXPECT_EQ(ds->RecNo(), 0);
    EXPECT_TRUE(ds->FieldByName(u"CDPRODUTO").IsNull());
    ds->setFiltered(false);
    // The old position does not survive an empty view: the cursor stood on row 2 before, yet it
    // comes back on row 1.
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_EQ(cur(*ds), "P1");
}

TEST(Filter, DeleteWhileWalkingVisitsEveryRow) {
    auto ds = itemTable();
    ds->First();
    int deleted = 0;
    // Delete already makes the following row current, so Next belongs in the other branch: once P2
    // is gone P3 is current, and a further Next would skip it. Deleting P4, the last row, sets Eof
    // and ends the loop.
    while (!ds->Eof()) {
        if (ds->FieldByName(u"IDMARCADO2").AsString() == "S") {
            ds->Delete();
            ++deleted;
        } else {
            ds->Next();
        }
    }
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(walk(*ds), "P1,P1");
}

TEST(Filter, BadFilterLeavesThePreviousOneInForce) {
    auto ds = itemTable();
    ds->setFilter("IDMARCADO2 = 'S'");
    ds->setFiltered(true);
    // While the filter is on, setFilter checks field names as well as syntax; either failure
    // leaves the old text and its three rows in place.
    EXPECT_THROW(ds->setFilter("IDMARCADO2 = 'S' and ("), FilterError);
    EXPECT_THROW(ds->setFilter("NOFIELD = 'S'"), FilterError);
    EXPECT_EQ(ds->Filter(), "IDMARCADO2 = 'S'");
    EXPECT_EQ(ds->RecordCount(), 3);
    ds->setFiltered(false);
    ds->setFilter("NOFIELD = 'S'");  // syntax is fine; fields are checked when it applies
    EXPECT_THROW(ds->setFiltered(true), FilterError);
    EXPECT_FALSE(ds->Filtered());
    EXPECT_EQ(ds->RecordCount(), 5);
}

TEST(Bookmark, InvalidAfterDeleteAndReload) {
    auto ds = itemTable();
    ds->setRecNo(2);
    const Bookmark b = ds->GetBookmark();
    ds->Last();
    ds->GotoBookmark(b);
    EXPECT_EQ(cur(*ds), "P2");
    ds->Delete();
    EXPECT_FALSE(ds->BookmarkValid(b));
    EXPECT_THROW(ds->GotoBookmark(b), DataSetError);
    // Undoing the delete brings the row back under its old bookmark, whereas setData replaces the
    // rows and makes the bookmark invalid.
    ds->CancelUpdates();
    EXPECT_TRUE(ds->BookmarkValid(b));
    ds->setData(itemPacket());
    EXPECT_FALSE(ds->BookmarkValid(b));
}
