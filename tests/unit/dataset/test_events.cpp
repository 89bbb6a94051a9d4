// Order of the dataset events, and Abort() from a before-event.
#include "Fixtures.h"

#include "platform/packet/Errors.h"

#include <functional>

using namespace af;
using namespace af::test;

namespace {

struct Recorder {
    std::vector<std::string> log;
    void attach(ClientDataSet& ds) {
        // Builds a handler that only appends the event's name, so the log is the exact firing
        // order.
        auto rec = [this](const char* name) {
            return [this, name](ClientDataSet&) { log.emplace_back(name); };
        };
        ds.BeforeOpen = rec("BeforeOpen");
        ds.AfterOpen = rec("AfterOpen");
        ds.BeforeClose = rec("BeforeClose");
        ds.AfterClose = rec("AfterClose");
        ds.BeforeInsert = rec("BeforeInsert");
        ds.AfterInsert = rec("AfterInsert");
        ds.BeforeEdit = rec("BeforeEdit");
        ds.AfterEdit = rec("AfterEdit");
        ds.BeforePost = rec("BeforePost");
        ds.AfterPost = rec("AfterPost");
        ds.BeforeCancel = rec("BeforeCancel");
        ds.AfterCancel = rec("AfterCancel");
        ds.BeforeDelete = rec("BeforeDelete");
        ds.AfterDelete = rec("AfterDelete");
        ds.BeforeScroll = rec("BeforeScroll");
        ds.AfterScroll = rec("AfterScroll");
        ds.OnNewRecord = rec("OnNewRecord");
    }
    std::string joined() const {
        std::string s;
        // An empty log gives an empty string, which is how a case states that no event may fire.
        for (const auto& e : log) s += (s.empty() ? "" : " ") + e;
        return s;
    }
};

// One operation and the events it must fire, separated by single blanks. `setup` brings the
// dataset into the starting state and may be null.
struct EventCase {
    const char* name;
    std::function<void(ClientDataSet&)> setup;  // before recording
    std::function<void(ClientDataSet&)> op;
    const char* expected;
};

// Leaves the row changed but not posted, the starting point for the cases that post, cancel or
// move away.
void editQt(ClientDataSet& ds) {
    ds.Edit();
    ds.FieldByName(u"QTORIG").setAsFloat(99);
}

}  // namespace

class EventOrder : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventOrder, FiresInTheUsualOrder) {
    const EventCase& c = GetParam();
    auto ds = itemTable();
    // Runs before the recorder is attached, so its own events do not appear in the expected text.
    if (c.setup) c.setup(*ds);
    Recorder r;
    r.attach(*ds);
    c.op(*ds);
    EXPECT_EQ(r.joined(), c.expected);
}

// `BeforeScroll` fires before it is known whether the cursor can move, so `Next()` on the last row
// and a failed `Locate()` record it without an `AfterScroll`. Loading into an open dataset fires
// the open events but no close events. `Edit()` on an empty table turns into an insert, and
// `Delete()` during an insert into a cancel. Leaving a row posts it if a value was changed and
// cancels the edit otherwise, always before the scroll events.
INSTANTIATE_TEST_SUITE_P(
    Operations, EventOrder,
    ::testing::Values(
        EventCase{"CreateDataSet", [](ClientDataSet& ds) { ds.Close(); },
                  [](ClientDataSet& ds) { ds.CreateDataSet(); },
                  "BeforeOpen AfterOpen AfterScroll"},
        EventCase{"SetData", nullptr, [](ClientDataSet& ds) { ds.setData(itemPacket()); },
                  "BeforeOpen AfterOpen AfterScroll"},
        EventCase{"Close", nullptr, [](ClientDataSet& ds) { ds.Close(); },
                  "BeforeClose AfterClose"},
        EventCase{"Append", nullptr, [](ClientDataSet& ds) { ds.Append(); },
                  "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll"},
        EventCase{"Insert", nullptr, [](ClientDataSet& ds) { ds.Insert(); },
                  "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll"},
        EventCase{"Edit", nullptr, [](ClientDataSet& ds) { ds.Edit(); }, "BeforeEdit AfterEdit"},
        EventCase{"EditOnEmptyInserts", [](ClientDataSet& ds) { ds.EmptyDataSet(); },
                  [](ClientDataSet& ds) { ds.Edit(); },
                  "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll"},
        EventCase{"Post", editQt, [](ClientDataSet& ds) { ds.Post(); }, "BeforePost AfterPost"},
        EventCase{"Cancel", editQt, [](ClientDataSet& ds) { ds.Cancel(); },
                  "BeforeCancel AfterCancel"},
        EventCase{"PostInBrowseDoesNothing", nullptr, [](ClientDataSet& ds) { ds.Post(); }, ""},
        EventCase{"Delete", nullptr, [](ClientDataSet& ds) { ds.Delete(); },
                  "BeforeDelete BeforeScroll AfterDelete AfterScroll"},
        EventCase{"DeleteWhileInsertingCancels", [](ClientDataSet& ds) { ds.Append(); },
                  [](ClientDataSet& ds) { ds.Delete(); }, "BeforeCancel AfterCancel"},
        EventCase{"Next", nullptr, [](ClientDataSet& ds) { ds.Next(); },
                  "BeforeScroll AfterScroll"},
        EventCase{"NextOnLastRowDoesNotMove", [](ClientDataSet& ds) { ds.Last(); },
                  [](ClientDataSet& ds) { ds.Next(); }, "BeforeScroll"},
        EventCase{"First", nullptr, [](ClientDataSet& ds) { ds.First(); },
                  "BeforeScroll AfterScroll"},
        EventCase{"MovingOffAModifiedRowPostsIt", editQt, [](ClientDataSet& ds) { ds.Next(); },
                  "BeforePost AfterPost BeforeScroll AfterScroll"},
        EventCase{"MovingOffAnUntouchedEditCancelsIt", [](ClientDataSet& ds) { ds.Edit(); },
                  [](ClientDataSet& ds) { ds.Next(); },
                  "BeforeCancel AfterCancel BeforeScroll AfterScroll"},
        EventCase{
            "AppendWhileEditingPostsFirst", editQt, [](ClientDataSet& ds) { ds.Append(); },
            "BeforePost AfterPost BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll"},
        EventCase{"LocateFound", nullptr,
                  [](ClientDataSet& ds) { ds.Locate("CDPRODUTO", QVariant("P3")); },
                  "BeforeScroll AfterScroll"},
        EventCase{"LocateNotFound", nullptr,
                  [](ClientDataSet& ds) { ds.Locate("CDPRODUTO", QVariant("nope")); },
                  "BeforeScroll"},
        EventCase{"IndexSwitchKeepsRowWithoutScroll", nullptr,
                  [](ClientDataSet& ds) { ds.setIndexName("PADRAO"); }, ""},
        EventCase{"FilterHidingTheRowScrolls", nullptr,
                  [](ClientDataSet& ds) {
                      // The cursor stands on P1, which has "N" and is hidden by the filter. The
                      // row changes as a consequence and not by a request to move, so there is
                      // only an `AfterScroll`.
                      ds.setFilter("IDMARCADO2 = 'S'");
                      ds.setFiltered(true);
                  },
                  "AfterScroll"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Abort --------------------------------------------------------------------------------

TEST(Abort, InBeforePostKeepsTheRowInEditWithItsTypedValues) {
    auto ds = itemTable();
    // The handler is set after this move; the cursor is on a row other than the first, so a jump
    // back to the start would be noticed.
    ds->Next();  // P2
    ds->BeforePost = [](ClientDataSet&) { Abort(); };
    ds->Edit();
    // Typed text is read in the Brazilian form: "1.234,5" is 1234.5, and the date has the day
    // first.
    ds->FieldByName(u"QTORIG").setText("1.234,5");
    ds->FieldByName(u"DTPROGITMAF").setText("15/06/2024");
    ds->FieldByName(u"DSJUSTITMAF").setAsString("atraso");
    EXPECT_THROW(ds->Post(), EAbort);
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(ds->FieldByName(u"QTORIG").AsFloat(), 1234.5);
    EXPECT_EQ(ds->FieldByName(u"DTPROGITMAF").AsDateTime(), dt(2024, 6, 15));
    EXPECT_EQ(ds->FieldByName(u"DSJUSTITMAF").AsString(), "atraso");
    // The value from before the edit stays available while the row is being edited.
    EXPECT_EQ(ds->FieldByName(u"QTORIG").OldValue().toDouble(), 20.0);
    // The log is written by a successful post, so the refused one has left no entry.
    EXPECT_EQ(ds->ChangeCount(), 0);

    // moving away posts first; the refusal keeps the cursor on the row, still editing
    EXPECT_THROW(ds->Next(), EAbort);
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(ds->RecNo(), 2);
    EXPECT_EQ(cur(*ds), "P2");

    // Without the handler the same pending edit goes through; the typed values need not be entered
    // again, and the log gets its single entry.
    ds->BeforePost = nullptr;
    ds->Post();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->FieldByName(u"QTORIG").AsFloat(), 1234.5);
    EXPECT_EQ(ds->ChangeCount(), 1);
}

// One operation with the before-event that refuses it. `arm` is run after the test has positioned
// the cursor, so the handler cannot stop the preparation.
struct AbortCase {
    const char* name;
    std::function<void(ClientDataSet&)> arm;  // sets the aborting event
    std::function<void(ClientDataSet&)> op;
    DataSetState state;  // state afterwards
};

class AbortInBeforeEvent : public ::testing::TestWithParam<AbortCase> {};

TEST_P(AbortInBeforeEvent, CancelsTheOperationAndReachesTheCaller) {
    const AbortCase& c = GetParam();
    auto ds = itemTable();
    // Row 2 is neither the first nor the last, so a cursor moved in either direction by the
    // refused operation shows in `RecNo()`.
    ds->Next();
    const int recNo = ds->RecNo(), count = ds->RecordCount();
    const std::string product = cur(*ds);
    // A cancel needs an edit in progress to fire its event. This is the case whose expected state
    // is `dsEdit`: the refused cancel leaves the edit open.
    if (std::string(c.name) == "Cancel") {
        ds->Edit();
        ds->FieldByName(u"QTORIG").setAsFloat(7);
    }
    // Armed last: the cases that abort in `BeforeScroll` would otherwise already throw in the
    // `Next()` above.
    c.arm(*ds);
    EXPECT_THROW(c.op(*ds), EAbort);
    EXPECT_EQ(ds->State(), c.state);
    if (ds->Active()) {
        // The same count, position and product together show that neither the rows nor the cursor
        // were touched.
        EXPECT_EQ(ds->RecordCount(), count);
        EXPECT_EQ(ds->RecNo(), recNo);
        EXPECT_EQ(cur(*ds), product);
    }
}

// Takes a pointer to one of the event members and returns a function that installs an aborting
// handler there, so that each case below names only its event.
auto abortOn(ClientDataSet::DataSetEvent ClientDataSet::*ev) {
    return [ev](ClientDataSet& ds) { ds.*ev = [](ClientDataSet&) { Abort(); }; };
}

// "InsertScroll" is refused one step later than "Insert": `BeforeInsert` has passed, and the
// dataset must still be in browse state on the old row. "Scroll" and "Locate" use the same event,
// for a relative move and for a search that would find its row.
INSTANTIATE_TEST_SUITE_P(
    Events, AbortInBeforeEvent,
    ::testing::Values(AbortCase{"Insert", abortOn(&ClientDataSet::BeforeInsert),
                                [](ClientDataSet& ds) { ds.Append(); }, dsBrowse},
                      AbortCase{"InsertScroll", abortOn(&ClientDataSet::BeforeScroll),
                                [](ClientDataSet& ds) { ds.Insert(); }, dsBrowse},
                      AbortCase{"Edit", abortOn(&ClientDataSet::BeforeEdit),
                                [](ClientDataSet& ds) { ds.Edit(); }, dsBrowse},
                      AbortCase{"Delete", abortOn(&ClientDataSet::BeforeDelete),
                                [](ClientDataSet& ds) { ds.Delete(); }, dsBrowse},
                      AbortCase{"Scroll", abortOn(&ClientDataSet::BeforeScroll),
                                [](ClientDataSet& ds) { ds.Next(); }, dsBrowse},
                      AbortCase{"Locate", abortOn(&ClientDataSet::BeforeScroll),
                                [](ClientDataSet& ds) { ds.Locate("CDPRODUTO", QVariant("P4")); },
                                dsBrowse},
                      AbortCase{"Cancel", abortOn(&ClientDataSet::BeforeCancel),
                                [](ClientDataSet& ds) { ds.Cancel(); }, dsEdit},
                      AbortCase{"Close", abortOn(&ClientDataSet::BeforeClose),
                                [](ClientDataSet& ds) { ds.Close(); }, dsBrowse},
                      AbortCase{"Load", abortOn(&ClientDataSet::BeforeOpen),
                                [](ClientDataSet& ds) {
                                    DataPacket p = itemPacket();
                                    // Cut to one row so that a load carried out in spite of the
                                    // abort would change the record count from 5 to 1.
                                    p.rows.resize(1);
                                    ds.setData(p);
                                },
                                dsBrowse}),
    [](const auto& info) { return std::string(info.param.name); });

// `OnNewRecord` fires when the insert has already begun, so here the abort has to undo something:
// the new row with its "NEW" disappears, and the cursor returns from the end of the table to P2.
TEST(Abort, InOnNewRecordUndoesTheInsert) {
    auto ds = itemTable();
    ds->Next();
    ds->OnNewRecord = [](ClientDataSet& d) {
        d.FieldByName(u"CDPRODUTO").setAsString("NEW");
        Abort();
    };
    EXPECT_THROW(ds->Append(), EAbort);
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->RecordCount(), 5);
    EXPECT_EQ(cur(*ds), "P2");
}

TEST(Events, RequiredFieldRefusesThePostAndKeepsTheEdit) {
    ClientDataSet ds;
    // The last argument makes the field required; CODE is then left without a value on purpose.
    ds.addField("CODE", FieldType::Text, 4, true);
    ds.addField("NAME", FieldType::Text, 10);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName(u"NAME").setAsString("x");
    try {
        ds.Post();
        // Reached only if the post is accepted; the catch below takes DataSetError and checks that
        // the message names the field.
        FAIL() << "post accepted without CODE";
    } catch (const DataSetError& e) {
        EXPECT_TRUE(e.message().contains("CODE")) << e.what();
    }
    // The refused row is still being inserted with its typed value, so the user can fill in CODE
    // and post again.
    EXPECT_EQ(ds.State(), dsInsert);
    EXPECT_EQ(ds.FieldByName(u"NAME").AsString(), "x");
}

TEST(Events, ValuesSetInOnNewRecordAreNotAModification) {
    auto ds = itemTable();
    // Fills in a default as a form would. Such values must not set `Modified()`, since that
    // decides whether leaving the row posts or drops it.
    ds->OnNewRecord = [](ClientDataSet& d) { d.FieldByName(u"IDMARCADO2").setAsString("N"); };
    ds->Append();
    EXPECT_EQ(ds->FieldByName(u"IDMARCADO2").AsString(), "N");
    EXPECT_FALSE(ds->Modified());
    ds->First();  // an untouched new row is dropped
    // Had the default counted as a change, `First()` would have posted the row: six records and
    // one log entry.
    EXPECT_EQ(ds->RecordCount(), 5);
    EXPECT_EQ(ds->ChangeCount(), 0);
}
