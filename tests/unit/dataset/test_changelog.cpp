// Change log: delta, merge, cancel; packets in and out.
#include "Fixtures.h"

#include "platform/packet/Variant.h"

using namespace af;
using namespace af::test;

namespace {

// One change of each kind, plus an insert that is edited and one that is deleted.
void makeChanges(ClientDataSet& ds) {
    // The steps depend on the load order of `itemPacket()` and on where each delete leaves the
    // cursor; another row order in the fixture would change which products are touched.
    ds.First();  // row 1 (P1) modified twice
    ds.Edit();
    ds.FieldByName(u"QTORIG").setAsFloat(11);
    ds.Post();
    ds.Edit();
    ds.FieldByName(u"DSJUSTITMAF").setAsString("mais");
    ds.Post();
    ds.Next();  // row 2 (P2) modified then deleted
    ds.Edit();
    ds.FieldByName(u"QTORIG").setAsFloat(21);
    ds.Post();
    ds.Delete();  // now on P3
    ds.Delete();  // P3 deleted untouched; now on row 4
    ds.Append();  // inserted then edited
    ds.FieldByName(u"CDPRODUTO").setAsString("N1");
    ds.Post();
    ds.Edit();
    ds.FieldByName(u"QTORIG").setAsFloat(5);
    ds.Post();
    ds.Append();  // inserted then deleted: leaves the log
    ds.FieldByName(u"CDPRODUTO").setAsString("N2");
    ds.Post();
    ds.Delete();
}

// Finds the first row with this product. P1 occurs twice in the fixture (rows 1 and 4), but
// `makeChanges()` touches only row 1, so in a delta the name is unique. The pointer refers into
// `p.rows` and is valid only while that packet lives unchanged.
const PacketRow* rowOf(const DataPacket& p, const char* product) {
    const int f = p.fieldIndex(u"CDPRODUTO");
    for (const auto& r : p.rows)
        if (r.values[f].toString() == product) return &r;
    return nullptr;
}

}  // namespace

TEST(ChangeLog, DeltaCarriesInsertedModifiedAndDeletedRowsWithOriginals) {
    auto ds = itemTable();
    makeChanges(*ds);
    // P1, P2, P3 and N1: the two posts on P1 share one entry, the edit of N1 stays part of its
    // insert, and N2 leaves nothing.
    EXPECT_EQ(ds->ChangeCount(), 4);
    const DataPacket delta = ds->Delta();
    ASSERT_EQ(delta.rowCount(), 4);
    EXPECT_EQ(delta.fields, ds->FieldDefs());
    const int qt = delta.fieldIndex(u"QTORIG"), just = delta.fieldIndex(u"DSJUSTITMAF");

    const PacketRow* p1 = rowOf(delta, "P1");
    ASSERT_TRUE(p1);
    EXPECT_EQ(p1->state, RowState::Modified);
    EXPECT_EQ(p1->values[qt].toDouble(), 11.0);
    EXPECT_EQ(p1->values[just].toString(), "mais");
    // The second post on P1 must not replace the original with the values after the first one,
    // which would give 11 here.
    EXPECT_EQ(p1->original[qt].toDouble(), 10.0) << "original is the value before the first change";
    // Row 1 is loaded with a null justification, and the original keeps that null although the
    // current value is now "mais".
    EXPECT_TRUE(p1->original[just].isNull());

    const PacketRow* p2 = rowOf(delta, "P2");
    ASSERT_TRUE(p2);
    EXPECT_EQ(p2->state, RowState::Deleted);
    // P2 was posted with 21 before it was deleted; the original is still the loaded 20, the value
    // a server would know the row by.
    EXPECT_EQ(p2->original[qt].toDouble(), 20.0);

    const PacketRow* p3 = rowOf(delta, "P3");
    ASSERT_TRUE(p3);
    EXPECT_EQ(p3->state, RowState::Deleted);
    EXPECT_EQ(p3->original[qt].toDouble(), 30.0);

    const PacketRow* n1 = rowOf(delta, "N1");
    ASSERT_TRUE(n1);
    EXPECT_EQ(n1->state, RowState::Inserted);
    EXPECT_EQ(n1->values[qt].toDouble(), 5.0);
    // A new row has no earlier version, and its later edit does not create one.
    EXPECT_TRUE(n1->original.isEmpty());

    EXPECT_EQ(rowOf(delta, "N2"), nullptr);
    EXPECT_NO_THROW(delta.validate());
    // State and originals must survive the encoding too, since the comparison covers the whole
    // packet.
    EXPECT_EQ(DataPacket::fromCbor(delta.toCbor()), delta);
}

// After a merge the current values count as the loaded ones: the deleted P2 and P3 are gone for
// good, and N1 is an ordinary row.
TEST(ChangeLog, MergeKeepsTheValuesAndEmptiesTheLog) {
    auto ds = itemTable();
    makeChanges(*ds);
    ds->MergeChangeLog();
    EXPECT_EQ(ds->ChangeCount(), 0);
    EXPECT_EQ(ds->Delta().rowCount(), 0);
    // The second P1 is the untouched row 4 of the fixture.
    EXPECT_EQ(walk(*ds), "P1,P1,P4,N1");
    // `walk()` left the cursor on N1; the edited P1 is the first row.
    ds->First();
    EXPECT_EQ(ds->FieldByName(u"QTORIG").AsFloat(), 11.0);
    // a later edit logs against the merged values
    ds->Edit();
    ds->FieldByName(u"QTORIG").setAsFloat(12);
    ds->Post();
    const DataPacket delta = ds->Delta();
    ASSERT_EQ(delta.rowCount(), 1);
    // The original is 11, the merged value, and no longer the 10 that was loaded.
    EXPECT_EQ(delta.rows[0].original[delta.fieldIndex(u"QTORIG")].toDouble(), 11.0);
}

TEST(ChangeLog, CancelUpdatesRestoresTheLoadedTable) {
    auto ds = itemTable();
    // Taken while the log is empty, so the comparison below also proves that no row state or
    // original is left behind.
    const DataPacket before = ds->Data();
    makeChanges(*ds);
    ds->Edit();  // a pending edit is dropped too
    ds->FieldByName(u"QTORIG").setAsFloat(999);
    ds->CancelUpdates();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->ChangeCount(), 0);
    EXPECT_EQ(ds->Data(), before);
    EXPECT_EQ(walk(*ds), "P1,P2,P3,P1,P4");
}

// With logging off, an edit, a delete and an insert change the table directly. P1 is edited, P2 is
// deleted and N is appended, which leaves five rows and nothing to send in a delta.
TEST(ChangeLog, LogChangesOffPostsWithoutLogging) {
    auto ds = itemTable();
    ds->setLogChanges(false);
    ds->Edit();
    ds->FieldByName(u"QTORIG").setAsFloat(1);
    ds->Post();
    ds->Next();
    ds->Delete();
    ds->Append();
    ds->FieldByName(u"CDPRODUTO").setAsString("N");
    ds->Post();
    EXPECT_EQ(ds->ChangeCount(), 0);
    EXPECT_EQ(ds->Delta().rowCount(), 0);
    EXPECT_EQ(walk(*ds), "P1,P3,P1,P4,N");
}

// `Data()` carries the change log along with the visible rows. The copy can therefore report the
// same delta, and can even undo changes made in the other dataset: cancelling brings back the
// deleted P2 and P3 and drops N1.
TEST(Packets, DataRoundTripKeepsRowsAndTheLog) {
    auto ds = itemTable();
    makeChanges(*ds);
    const DataPacket data = ds->Data();
    ClientDataSet copy;
    // Passing through CBOR makes this a test of the encoded form and not only of copying a packet
    // in memory.
    copy.setData(DataPacket::fromCbor(data.toCbor()));
    EXPECT_EQ(copy.ChangeCount(), ds->ChangeCount());
    EXPECT_EQ(copy.Delta(), ds->Delta());
    EXPECT_EQ(walk(copy), walk(*ds));
    copy.CancelUpdates();
    EXPECT_EQ(walk(copy), "P1,P2,P3,P1,P4");
}

TEST(Packets, EmptyDateAndTextsLoadAsNull) {
    DataPacket p;
    p.addField("DT", FieldType::DateTime)
        .addField("FX", FieldType::FixedText, 3)
        .addField("TX", FieldType::Text, 4);
    // One row with values that are trimmed or cut on load: the zero date becomes null, "S" loses
    // its padding blanks, and "abcdef" is cut to the four characters of the field.
    p.appendRow({dateTimeZero(), "S  ", "abcdef"});
    // Here the texts are the empty ones: three blanks in the fixed field and an empty string in
    // the other both load as null.
    p.appendRow({dt(2024, 1, 2), "   ", ""});
    ClientDataSet ds;
    ds.setData(p);
    EXPECT_TRUE(ds.FieldByName(u"DT").IsNull());
    EXPECT_EQ(ds.FieldByName(u"DT").Text(), "");
    EXPECT_EQ(ds.FieldByName(u"FX").AsString(), "S");
    EXPECT_EQ(ds.FieldByName(u"TX").AsString(), "abcd");
    ds.Next();
    EXPECT_TRUE(ds.FieldByName(u"FX").IsNull());
    EXPECT_TRUE(ds.FieldByName(u"TX").IsNull());
}

// --- a load that fails changes nothing ----------------------------------------------------

struct BadPacketCase {
    // Becomes the suffix of the test name, so it may hold only letters, digits and underscores.
    const char* name;
    // Changes a fresh `itemPacket()` in one respect, so that the refusal can have only that cause.
    std::function<void(DataPacket&)> spoil;
    const char* mentions;  // part of the message
};

class BadPacket : public ::testing::TestWithParam<BadPacketCase> {};

TEST_P(BadPacket, IsRefusedAndTheDatasetStaysAsItWas) {
    const auto& c = GetParam();
    auto ds = itemTable();
    // Everything a load could disturb is set to something other than its default first: index,
    // filter, cursor, a logged change and a field property. A partly applied load would then show
    // up in at least one of the checks at the end.
    ds->setIndexName("PADRAO");
    ds->setFilter("IDMARCADO2 = 'S'");
    ds->setFiltered(true);
    ds->Next();
    ds->Edit();
    ds->FieldByName(u"QTORIG").setAsFloat(77);
    ds->Post();
    // The address is compared after the failed load: the same Field object must still be in use,
    // not an equal new one.
    Field* keep = &ds->FieldByName(u"QTORIG");
    keep->setDisplayLabel("Qtde.");
    const DataPacket data = ds->Data();
    const QList<FieldDef> defs = ds->FieldDefs();
    // `walk()` moves the cursor to the last row, so the position is saved before it and restored
    // after it.
    const Bookmark b = ds->GetBookmark();
    const std::string order = walk(*ds);
    ds->GotoBookmark(b);

    DataPacket bad = itemPacket();
    c.spoil(bad);
    try {
        ds->setData(bad);
        FAIL() << "accepted";
    } catch (const PacketError& e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.mentions))) << e.what();
    }
    EXPECT_EQ(ds->FieldDefs(), defs);
    EXPECT_EQ(ds->Data(), data);
    EXPECT_EQ(ds->ChangeCount(), 1);
    // Checked before the final `walk()`, which moves the cursor again.
    EXPECT_EQ(ds->GetBookmark(), b);
    EXPECT_EQ(&ds->FieldByName(u"QTORIG"), keep);
    EXPECT_EQ(keep->DisplayLabel(), "Qtde.");
    EXPECT_TRUE(ds->Filtered());
    EXPECT_EQ(ds->IndexName(), "PADRAO");
    EXPECT_EQ(walk(*ds), order);
}

// Row numbers in the messages count from 1, so `rows[1]` is reported as "linha 2". "cdfildest"
// collides with CDFILDEST because field names are compared without regard to case. The last two
// packets are consistent in themselves; they are refused because the active filter needs
// IDMARCADO2 and the index PADRAO needs CDARVPROD.
INSTANTIATE_TEST_SUITE_P(
    Packets, BadPacket,
    ::testing::Values(
        BadPacketCase{"WrongKind", [](DataPacket& p) { p.rows[2].values[7] = "dez"; }, "QTORIG"},
        BadPacketCase{"ShortRow", [](DataPacket& p) { p.rows[1].values.removeLast(); }, "linha 2"},
        BadPacketCase{"DuplicateField", [](DataPacket& p) { p.fields[1].name = "cdfildest"; },
                      "cdfildest"},
        BadPacketCase{"NoFields", [](DataPacket& p) { p = DataPacket(); }, "campos"},
        BadPacketCase{"ModifiedWithoutOriginal",
                      [](DataPacket& p) { p.rows[3].state = RowState::Modified; }, "linha 4"},
        BadPacketCase{"FilterFieldMissing", [](DataPacket& p) { p.fields[8].name = "OUTRO"; },
                      "IDMARCADO2"},
        BadPacketCase{"OrderFieldMissing", [](DataPacket& p) { p.fields[6].name = "OUTRO"; },
                      "CDARVPROD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Packets, LoadKeepsFieldObjectsByName) {
    auto ds = itemTable();
    Field& qt = ds->FieldByName(u"QTORIG");
    qt.setDisplayFormat("###,##0.000");
    Field& gone = ds->FieldByName(u"DSJUSTITMAF");
    DataPacket p;
    // The lower-case name still finds the existing QTORIG object, which keeps its display format:
    // 1234.5 is shown as "1.234,500" in the Brazilian locale set in Fixtures.h.
    p.addField("qtorig", FieldType::Float).addField("NOVO", FieldType::Text, 3);
    p.appendRow({1234.5, "x"});
    ds->setData(p);
    EXPECT_EQ(&ds->FieldByName(u"QTORIG"), &qt);
    EXPECT_EQ(qt.DisplayText(), "1.234,500");
    EXPECT_EQ(ds->FieldCount(), 2);
    EXPECT_THROW(gone.AsString(), DataSetError);  // dropped by the load, still safe to touch
}

// Emptying removes the rows but leaves the dataset open; closing makes it inactive, so moving the
// cursor throws. The ten field definitions survive both, which is why `CreateDataSet()` can open
// it again without any `addField()`.
TEST(Packets, EmptyDataSetAndCloseKeepTheFields) {
    auto ds = itemTable();
    ds->EmptyDataSet();
    EXPECT_TRUE(ds->Active());
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_EQ(ds->ChangeCount(), 0);
    ds->Close();
    EXPECT_FALSE(ds->Active());
    EXPECT_EQ(ds->FieldCount(), 10);
    EXPECT_THROW(ds->First(), DataSetError);
    ds->CreateDataSet();
    EXPECT_TRUE(ds->IsEmpty());
    ds->Append();
    ds->FieldByName(u"CDPRODUTO").setAsString("Z");
    ds->Post();
    EXPECT_EQ(ds->RecordCount(), 1);
}

// One server reply of several packets: every element is decoded and checked before any table
// changes, so a bad element leaves every table as it was; a good reply replaces all.
TEST(Packets, AReplyLoadsAllItsTablesOrNone) {
    // A table of one text field and one row, enough to tell old content from new.
    const auto small = [](const char* field, const char* value) {
        DataPacket p;
        p.addField(field, FieldType::Text, 12);
        p.appendRow({QString::fromLatin1(value)});
        return p;
    };
    DataPacket wide = small("DSDIRARQENVIOAF", "/new");
    // Two values for one field: it decodes as a packet and fails only when checked against its
    // fields.
    wide.rows.front().values.append(QStringLiteral("a value no field holds"));
    struct Case {
        const char* name;
        QVariantList reply;
        bool loads;
    };
    // Each bad reply starts with a good items packet. Loading the tables one after the other would
    // already have replaced `items` when the error is found, which the checks below would notice.
    const Case cases[] = {
        {"good",
         {packetVariant(itemPacket()), packetVariant(small("CDOPERADOR", "NEW")),
          packetVariant(small("DSDIRARQENVIOAF", "/new"))},
         true},
        {"second element no packet",
         {packetVariant(itemPacket()), QStringLiteral("texto"),
          packetVariant(small("DSDIRARQENVIOAF", "/new"))},
         false},
        {"last packet refused",
         {packetVariant(itemPacket()), packetVariant(small("CDOPERADOR", "NEW")),
          packetVariant(wide)},
         false},
        {"an element short",
         {packetVariant(itemPacket()), packetVariant(small("CDOPERADOR", "NEW"))},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientDataSet items, operators, params;
        items.setData(small("CDPRODUTO", "OLD"));
        operators.setData(small("CDOPERADOR", "OLD"));
        params.setData(small("DSDIRARQENVIOAF", "/old"));
        if (c.loads) {
            loadReply(c.reply, {&items, &operators, &params});
        } else {
            EXPECT_THROW(loadReply(c.reply, {&items, &operators, &params}), PacketError);
        }
        // `itemPacket()` has five rows and the old table one, and a loaded table stands on its
        // first row, P1.
        EXPECT_EQ(items.RecordCount(), c.loads ? 5 : 1);
        EXPECT_EQ(cur(items), c.loads ? "P1" : "OLD");
        EXPECT_EQ(operators.FieldByName(u"CDOPERADOR").AsString(), c.loads ? "NEW" : "OLD");
        EXPECT_EQ(params.FieldByName(u"DSDIRARQENVIOAF").AsString(), c.loads ? "/new" : "/old");
    }
}
