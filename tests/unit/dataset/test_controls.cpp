// DisableControls / EnableControls and the signals a grid receives.
#include "Fixtures.h"

#include "platform/dataset/DataSource.h"
#include "platform/packet/Errors.h"

using namespace af;
using namespace af::test;

namespace {

struct Counts {
    int state = 0, record = 0, layout = 0, current = 0, onState = 0, onData = 0;
    std::vector<DataSetState> states;
};

// Counts both ways a control can listen, the Qt signals and the `On...` callbacks, in separate
// counters, and keeps the states in the order they were sent.
Counts& watch(DataSource& src, Counts& c) {
    QObject::connect(&src, &DataSource::stateChanged, [&c](DataSetState s) {
        ++c.state;
        c.states.push_back(s);
    });
    QObject::connect(&src, &DataSource::recordChanged, [&c](int, int) { ++c.record; });
    QObject::connect(&src, &DataSource::layoutChanged, [&c] { ++c.layout; });
    QObject::connect(&src, &DataSource::currentChanged, [&c](int) { ++c.current; });
    src.OnStateChange = [&c](DataSource&) { ++c.onState; };
    src.OnDataChange = [&c](DataSource&, Field*) { ++c.onData; };
    return c;
}

}  // namespace

TEST(Controls, SignalsFollowTheDataset) {
    auto ds = itemTable();
    DataSource src(ds.get());
    Counts c;
    watch(src, c);
    ds->Next();
    EXPECT_EQ(c.current, 1);
    ds->Edit();
    EXPECT_EQ(c.states, std::vector<DataSetState>{dsEdit});
    EXPECT_EQ(src.State(), dsEdit);
    // No row or field has index -2, so the checks fail if the signal does not come.
    int row = -2, field = -2;
    QObject::connect(&src, &DataSource::recordChanged, [&](int r, int f) { row = r, field = f; });
    ds->FieldByName(u"QTORIG").setAsFloat(3);
    // Rows in signals count from 0: the second row is 1, while its `RecNo()` is 2.
    EXPECT_EQ(row, 1);
    EXPECT_EQ(field, ds->FieldByName(u"QTORIG").Index());
    ds->Post();
    EXPECT_EQ(c.states, (std::vector<DataSetState>{dsEdit, dsBrowse}));
    EXPECT_EQ(c.onState, 2);
    // Compared with the count so far, since only the one refresh for the index switch matters
    // here.
    const int layouts = c.layout;
    ds->setIndexName("PADRAO");
    EXPECT_EQ(c.layout, layouts + 1);
}

TEST(Controls, NestedDisableSendsNothingUntilTheOutermostEnable) {
    auto ds = itemTable();
    DataSource src(ds.get());
    Counts c;
    watch(src, c);
    ds->DisableControls();
    ds->DisableControls();
    EXPECT_TRUE(ds->ControlsDisabled());
    for (ds->First(); !ds->Eof(); ds->Next()) {
        ds->Edit();
        ds->FieldByName(u"IDMARCADO2").setAsString("S");
        ds->Post();
    }
    // Left open on purpose: the state now differs from the one before the controls were disabled,
    // so the outermost enable has one state change to report. The edits and posts in the loop are
    // not replayed.
    ds->Edit();
    ds->EnableControls();
    EXPECT_TRUE(ds->ControlsDisabled());
    EXPECT_EQ(c.state + c.record + c.layout + c.current + c.onState + c.onData, 0);
    ds->EnableControls();
    EXPECT_FALSE(ds->ControlsDisabled());
    EXPECT_EQ(c.layout, 1) << "one full refresh";
    EXPECT_EQ(c.states, std::vector<DataSetState>{dsEdit}) << "state changed while disabled";
    EXPECT_EQ(c.record, 0);
    ds->EnableControls();  // unbalanced: ignored
    EXPECT_FALSE(ds->ControlsDisabled());
}

// Abort() in `BeforePost` throws out of `bulk` before its end; the guard's destructor enables the
// controls during unwinding, where a plain call after `Post()` would be skipped.
TEST(Controls, GuardReleasesOnEveryPath) {
    auto ds = itemTable();
    ds->BeforePost = [](ClientDataSet&) { Abort(); };
    auto bulk = [&] {
        ControlsGuard guard(*ds);
        EXPECT_TRUE(ds->ControlsDisabled());
        ds->Edit();
        ds->FieldByName(u"QTORIG").setAsFloat(1);
        ds->Post();
    };
    EXPECT_THROW(bulk(), EAbort);
    EXPECT_FALSE(ds->ControlsDisabled());
}

// The dataset is destroyed first; the source must drop its pointer and report itself inactive.
TEST(Controls, DataSourceOutlivesItsDataset) {
    DataSource src;
    {
        auto ds = itemTable();
        src.setDataSet(ds.get());
        EXPECT_EQ(src.State(), dsBrowse);
    }
    EXPECT_EQ(src.DataSet(), nullptr);
    EXPECT_EQ(src.State(), dsInactive);
}

TEST(Controls, GridRowsIncludeThePendingInsert) {
    auto ds = itemTable();
    // `RecNo` counts from 1 and display rows from 0. The insert goes in front of P2, so the grid
    // shows P1, NEW, P2 and so on: six rows with NEW at index 1. Cancelling returns to P2.
    ds->setRecNo(2);
    ds->Insert();
    EXPECT_EQ(ds->DisplayRowCount(), 6);
    EXPECT_EQ(ds->DisplayCurrentRow(), 1);
    ds->FieldByName(u"CDPRODUTO").setAsString("NEW");
    EXPECT_EQ(ds->DisplayValue(1, ds->FieldByName(u"CDPRODUTO").Index()).toString(), "NEW");
    EXPECT_EQ(ds->DisplayValue(2, ds->FieldByName(u"CDPRODUTO").Index()).toString(), "P2");
    ds->Cancel();
    EXPECT_EQ(ds->DisplayRowCount(), 5);
    EXPECT_EQ(cur(*ds), "P2");
}
