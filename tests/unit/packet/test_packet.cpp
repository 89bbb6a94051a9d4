/*
 * Checks that packets, variants and reply envelopes survive the trip through CBOR and JSON, and
 * that malformed input raises PacketError with a message naming the faulty place. The sample()
 * packet feeds the round trips: it is encoded, decoded and compared as a whole, and then single
 * cells are read to pin types and nulls. Refusals are mostly table-driven, with a fragment of the
 * expected message beside the bad input. The later tests decode the same bytes by the streaming
 * reader and by the QCborValue tree and expect the same result from both.
 */
#include "platform/packet/DataPacket.h"
#include "platform/packet/Variant.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QCborArray>
#include <QCborMap>

#include <gtest/gtest.h>

using namespace af;

namespace {

// Two rows that between them cover the seven field types used here. The second holds the awkward
// values: nulls in a fixed-text and a memo field, a negative integer, false, and dateTimeZero(),
// which has to come back as a date and not as null. Tests refer to cells by position, so the order
// of the fields matters: 3 is QTORIG, 4 is DTPROGITMAF, 6 is DSOBS.
DataPacket sample() {
    DataPacket p;
    p.addField("CDFILDEST", FieldType::Text, 4, true)
        .addField("IDMARCADO", FieldType::FixedText, 1)
        .addField("NRITENS", FieldType::Integer)
        .addField("QTORIG", FieldType::Float)
        .addField("DTPROGITMAF", FieldType::DateTime)
        .addField("IDATIVO", FieldType::Boolean)
        .addField("DSOBS", FieldType::Memo);
    // The integers are wrapped in qint64 so that the variant already has the 64-bit type which
    // decoding yields. The memo has a line break and accented letters to exercise JSON escaping
    // and UTF-8.
    p.appendRow({"0001", "S", qint64(3), 12.5, QDateTime(QDate(2026, 3, 14), QTime(12, 0, 1)), true,
                 "linha 1\nlinha 2 çãé"});
    p.appendRow({"0002", QVariant(), qint64(-7), 0.125, dateTimeZero(), false, QVariant()});
    return p;
}

}  // namespace

TEST(DataPacket, RoundTripsCborToJsonAndBack) {
    DataPacket p = sample();
    // A delta: one modified row with its original values, one inserted, one deleted.
    p.rows[0].state = RowState::Modified;
    // The snapshot has to be taken before the next line changes the quantity: original[3] keeps
    // 12.5 while values[3] becomes 99.0, and the check on 12.5 further down depends on that.
    p.rows[0].original = p.rows[0].values;
    p.rows[0].values[3] = 99.0;
    p.appendRow({"0003", "N", qint64(0), 1.0, QVariant(), true, "novo"}, RowState::Inserted);
    // appendRow returns a reference to the stored row, so the original values can be filled in
    // after the row has been added.
    PacketRow& del =
        p.appendRow({"0004", "N", qint64(1), 2.0, QVariant(), false, ""}, RowState::Deleted);
    del.original = del.values;

    // Each conversion starts from the result of the one before, so a loss in CBOR or in JSON shows
    // in the comparison that follows it. Comparing whole packets covers fields, values, states and
    // originals in a single step.
    const DataPacket fromCbor = DataPacket::fromCbor(p.toCbor());
    EXPECT_EQ(fromCbor, p);
    const DataPacket fromJson = DataPacket::fromJson(fromCbor.toJson());
    EXPECT_EQ(fromJson, p);
    EXPECT_EQ(DataPacket::fromCbor(fromJson.toCbor()), p);
    EXPECT_EQ(DataPacket::fromCborValue(p.toCborValue()), p);
    EXPECT_TRUE(fromJson.isDelta());
    // The original is 12.5 although the current value is 99.0, which proves that the two lists of
    // values do not get mixed on the way.
    EXPECT_EQ(fromJson.rows[0].original[3].toDouble(), 12.5);
    EXPECT_EQ(fromJson.rows[1].values[4].toDateTime(), dateTimeZero());
    EXPECT_TRUE(fromJson.rows[1].values[1].isNull());
    EXPECT_EQ(fromJson.rows[0].values[6].toString(), QString("linha 1\nlinha 2 çãé"));
}

TEST(DataPacket, PlainPacketCarriesNoDeltaKeys) {
    const DataPacket p = sample();
    // The key is looked for in the encoded map itself, because a decoded packet could not show
    // whether "states" was written and then ignored.
    const QCborMap m = p.toCborValue().toMap();
    EXPECT_FALSE(m.contains(QLatin1String("states")));
    EXPECT_FALSE(p.isDelta());
    EXPECT_EQ(DataPacket::fromCbor(p.toCbor()), p);
}

// JSON has one number type, so the declared field type decides what a cell becomes: 5 in the float
// field is stored as a double, and 6.0 in the integer field as a 64-bit integer. A number with a
// real fraction, such as 1.5, is refused for an integer field in the table of malformed packets.
TEST(DataPacket, IntegralJsonNumbersFitFloatAndIntegerFields) {
    const QByteArray json =
        R"({"fields":[{"name":"A","type":"float"},{"name":"B","type":"integer"}],
                                "rows":[[5, 6.0]]})";
    const DataPacket p = DataPacket::fromJson(json);
    EXPECT_EQ(p.rows[0].values[0].metaType().id(), QMetaType::Double);
    EXPECT_EQ(p.rows[0].values[1].metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(p.rows[0].values[1].toLongLong(), 6);
}

TEST(DataPacket, FieldLookupIgnoresCase) {
    const DataPacket p = sample();
    EXPECT_EQ(p.fieldIndex(u"qtorig"), 3);
    // An unknown name gives -1 and does not throw, so a caller must test the index before using
    // it.
    EXPECT_EQ(p.fieldIndex(u"NOPE"), -1);
    EXPECT_EQ(p.value(0, u"cdfildest").toString(), QString("0001"));
}

// One malformed JSON text. The name becomes the suffix of the test's name, so it must be unique in
// the table and cannot contain spaces or hyphens.
struct BadPacket {
    const char* name;
    QByteArray json;
    const char* mentions;  // the error names what is wrong
};

// GoogleTest finds this overload through the argument's namespace and prints the short name for a
// parameter, where it would otherwise dump the bytes of the struct. It has to stay in the same
// namespace as BadPacket.
void PrintTo(const BadPacket& c, std::ostream* os) {
    *os << c.name;
}

class MalformedPacket : public ::testing::TestWithParam<BadPacket> {};

TEST_P(MalformedPacket, IsRefusedWithAClearError) {
    const BadPacket& c = GetParam();
    // FAIL() returns from the test and throws nothing the handler could take for a refusal. An
    // exception of another type is not caught here and fails the test too.
    try {
        DataPacket::fromJson(c.json);
        FAIL() << "accepted: " << c.json.constData();
    } catch (const PacketError& e) {
        // Only a fragment is searched for, so the rest of the message may change without touching
        // the table.
        EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos)
            << "message: " << e.what();
    }
}

// Fields and rows are counted from 1 in these messages: in "text_as_number" the first row is good
// and the second holds the number, hence "linha 2". "A" and "a" count as the same field, in line
// with the lookup that ignores case. In "bad_original" the current value 1 is valid, so the error
// can only come from the list of originals.
const BadPacket kBadPackets[] = {
    BadPacket{"not_json", "{\"fields\":", "JSON malformado"},
    BadPacket{"array_top", "[1,2]", "objeto JSON"},
    BadPacket{"no_fields", R"({"rows":[]})", "\"fields\""},
    BadPacket{"unknown_type", R"({"fields":[{"name":"A","type":"blob"}],"rows":[]})",
              "campo A: tipo \"blob\" desconhecido"},
    BadPacket{"unnamed_field", R"({"fields":[{"type":"text"}],"rows":[]})", "campo 1 sem nome"},
    BadPacket{"repeated_field",
              R"({"fields":[{"name":"A","type":"text"},{"name":"a","type":"text"}],"rows":[]})",
              "campo a repetido"},
    BadPacket{
        "short_row",
        R"({"fields":[{"name":"A","type":"text"},{"name":"B","type":"text"}],"rows":[["x"]]})",
        "linha 1 tem 1 valores para 2 campos"},
    BadPacket{"text_as_number", R"({"fields":[{"name":"A","type":"text"}],"rows":[["ok"],[12]]})",
              "linha 2, campo A"},
    BadPacket{"bad_date",
              R"({"fields":[{"name":"DT","type":"datetime"}],"rows":[["2026-02-30T00:00:00"]]})",
              "campo DT: valor \"2026-02-30T00:00:00\" não é datetime"},
    BadPacket{"fractional_integer", R"({"fields":[{"name":"N","type":"integer"}],"rows":[[1.5]]})",
              "campo N"},
    BadPacket{"row_not_list", R"({"fields":[{"name":"A","type":"text"}],"rows":["x"]})",
              "linha 1 de \"rows\" deve ser uma lista"},
    BadPacket{"states_count",
              R"({"fields":[{"name":"A","type":"text"}],"rows":[["x"]],"states":[0,1]})",
              "\"states\" tem 2 entradas para 1 linhas"},
    BadPacket{"unknown_state",
              R"({"fields":[{"name":"A","type":"text"}],"rows":[["x"]],"states":[7]})",
              "estado 7 da linha 1 desconhecido"},
    BadPacket{
        "bad_original",
        R"({"fields":[{"name":"A","type":"integer"}],"rows":[[1]],"states":[2],"original":[["x"]]})",
        "valor originais"},
};

INSTANTIATE_TEST_SUITE_P(Table, MalformedPacket, ::testing::ValuesIn(kBadPackets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DataPacket, TruncatedCborIsRefused) {
    const QByteArray bytes = sample().toCbor();
    // Cuts after the first byte, in the middle and just before the last byte. The cast on 1 gives
    // the three entries one type, without which the initializer list would not compile.
    for (qsizetype cut : {qsizetype(1), bytes.size() / 2, bytes.size() - 1}) {
        EXPECT_THROW(DataPacket::fromCbor(QByteArrayView(bytes).first(cut)), PacketError) << cut;
    }
    EXPECT_THROW(DataPacket::fromCbor(QByteArrayView()), PacketError);
}

TEST(DataPacket, AppendRowCoercesOrRefuses) {
    DataPacket p;
    p.addField("N", FieldType::Integer).addField("DT", FieldType::DateTime);
    // Texts are converted to the type of their field: "42" becomes the integer 42, and a date
    // without a time becomes midnight of that day.
    p.appendRow({"42", "2026-01-02"});
    EXPECT_EQ(p.rows[0].values[0].toLongLong(), 42);
    EXPECT_EQ(p.rows[0].values[1].toDateTime(), QDateTime(QDate(2026, 1, 2), QTime(0, 0)));
    // One value and then three values for two fields. The row count checked afterwards is still 1,
    // so a refused row leaves nothing behind in the packet.
    EXPECT_THROW(p.appendRow({"x"}), PacketError);
    EXPECT_THROW(p.appendRow({1, QVariant(), 3}), PacketError);
    EXPECT_EQ(p.rowCount(), 1);
}

// One text to parse. The expected date is read only when valid is true, so the refused forms leave
// it empty.
struct IsoCase {
    const char* text;
    bool valid;
    QDateTime expected;
};

TEST(IsoDateTime, ParsesTheFormsWeSendAndRefusesTheRest) {
    // The time may be absent, stop at the minutes or go down to milliseconds, and either "T" or a
    // space may precede it. Month 13, hour 24, a zone suffix, a day-first date and the empty text
    // are refused.
    const IsoCase cases[] = {
        {"2026-12-18", true, QDateTime(QDate(2026, 12, 18), QTime(0, 0))},
        {"2026-12-18T09:05", true, QDateTime(QDate(2026, 12, 18), QTime(9, 5))},
        {"2026-12-18 09:05:07", true, QDateTime(QDate(2026, 12, 18), QTime(9, 5, 7))},
        {"2026-12-18T09:05:07.250", true, QDateTime(QDate(2026, 12, 18), QTime(9, 5, 7, 250))},
        {"1899-12-30T00:00:00", true, dateTimeZero()},
        {"2026-13-01", false, {}},
        {"2026-12-18T24:00", false, {}},
        {"2026-12-18T09:05:07Z", false, {}},
        {"18/12/2026", false, {}},
        {"", false, {}},
    };
    for (const IsoCase& c : cases) {
        const auto dt = parseIsoDateTime(QString::fromLatin1(c.text));
        EXPECT_EQ(dt.has_value(), c.valid) << c.text;
        // Testing dt as well keeps a text that was wrongly refused from dereferencing an empty
        // optional; that failure has already been reported by the line above.
        if (c.valid && dt) {
            EXPECT_EQ(*dt, c.expected) << c.text;
            // Formatting and parsing again must give the same moment, so the 250 ms of the fourth
            // case may not be dropped by the formatter.
            EXPECT_EQ(parseIsoDateTime(formatIsoDateTime(*dt)), dt) << c.text;
        }
    }
}

TEST(Variant, RoundTripsEveryKind) {
    // The checks below use positions in this list: 2 is the TextRef, 3 the date-time, 7 a packet,
    // and 8 a nested list whose packet is reached through [1] and then [1].
    const QVariantList args = {
        QVariant(),
        QString("0001"),
        QVariant::fromValue(TextRef{"por referência"}),
        QDateTime(QDate(2026, 3, 15), QTime(8, 30)),
        2.5,
        qint64(-3),
        true,
        packetVariant(sample()),
        QVariantList{QString("a"), QVariantList{1.0, packetVariant(sample())}},
    };
    // Going through real bytes, and not just the QCborValue, also tests what the CBOR writer and
    // parser do with the tree.
    const QVariant back = decodeVariant(QCborValue::fromCbor(encodeVariant(args).toCbor()));
    const QVariantList out = back.toList();
    // The loop and the checks after it index out, so a wrong size has to end the test here.
    ASSERT_EQ(out.size(), args.size());
    for (qsizetype i = 0; i < args.size(); ++i)
        EXPECT_EQ(variantKind(out[i]), variantKind(args[i])) << i;
    EXPECT_EQ(out[2].value<TextRef>().text, QString("por referência"));
    EXPECT_EQ(out[3].toDateTime(), args[3].toDateTime());
    EXPECT_EQ(packetOf(out[7]), sample());
    EXPECT_EQ(packetOf(out[8].toList()[1].toList()[1]), sample());
    // The JSON form decodes to the same.
    const QVariant viaJson =
        decodeVariant(QCborValue::fromJsonValue(encodeVariant(args).toJsonValue()));
    EXPECT_EQ(packetOf(viaJson.toList()[7]), sample());
}

// Paths into arrays count from 0, unlike the row and field numbers in packet errors. In the fourth
// case element 0 is a valid null and element 1 is an array whose element 0 has a number for its
// text, which gives "valor[1][0]".
TEST(Variant, BadEncodingsNameWhereTheyAre) {
    const struct {
        const char* json;
        const char* mentions;
    } cases[] = {
        {R"({"v":"x"})", "falta o tipo"},
        {R"({"k":"datetime","v":"amanhã"})", "data-hora inválida"},
        {R"({"k":"array","v":[{"k":"text","v":1}]})", "valor[0]"},
        {R"({"k":"array","v":[{"k":"null"},{"k":"array","v":[{"k":"text","v":1}]}]})",
         "valor[1][0]: text"},
        {R"({"k":"blob","v":1})", "tipo \"blob\" desconhecido"},
        {R"({"k":"packet","v":{"rows":[]}})", "\"fields\""},
    };
    for (const auto& c : cases) {
        const QJsonDocument doc = QJsonDocument::fromJson(c.json);
        try {
            decodeVariant(QCborValue::fromJsonValue(doc.object()));
            // ADD_FAILURE records the failure and lets the loop go on, so one accepted encoding
            // does not hide the remaining cases.
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const PacketError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
}

TEST(ReplyEnvelope, StreamedReplyDecodesLikeTheTreeForm) {
    ReplyEnvelope sent;
    sent.ok = true;
    sent.message = "pronto";
    // The payload mixes a packet, a text, a null and a nested list. The packet in the nested list
    // has fields and no rows, which checks that the columns of an empty result still arrive.
    sent.payload = QVariantList{packetVariant(sample()), QString("x"), QVariant(),
                                QVariantList{packetVariant(DataPacket(sample().fields))}};
    // Pairs of key and value whose order is kept: the loop below expects "4" at position 1.
    sent.byref = {{"0", QString("0001")}, {"4", QString("SUP")}};
    const QByteArray body = encodeReplyCbor(sent);

    // Both decoders read the same bytes. The loop then puts one set of checks to both results, so
    // a difference between the two paths shows up as a failure in one of them.
    const ReplyEnvelope streamed = decodeReplyCbor(body);
    const ReplyEnvelope tree = replyFromMap(QCborValue::fromCbor(body).toMap());
    for (const ReplyEnvelope* got : {&streamed, &tree}) {
        EXPECT_TRUE(got->hasOk);
        EXPECT_TRUE(got->ok);
        EXPECT_EQ(got->message, QString("pronto"));
        const QVariantList list = got->payload.toList();
        ASSERT_EQ(list.size(), 4);
        EXPECT_EQ(packetOf(list[0]), sample());
        EXPECT_EQ(list[1].toString(), QString("x"));
        EXPECT_TRUE(list[2].isNull());
        EXPECT_EQ(packetOf(list[3].toList()[0]).fields, sample().fields);
        ASSERT_EQ(got->byref.size(), 2);
        EXPECT_EQ(got->byref[1].first, QString("4"));
        EXPECT_EQ(got->byref[1].second.toString(), QString("SUP"));
    }
}

TEST(ReplyEnvelope, MalformedStreamsAreRefused) {
    ReplyEnvelope sent;
    sent.ok = true;
    sent.payload = packetVariant(sample());
    const QByteArray body = encodeReplyCbor(sent);
    EXPECT_THROW(decodeReplyCbor(QByteArrayView(body).first(body.size() - 3)), PacketError);
    // The first byte, "<", is 0x3C: its low five bits are 28, which CBOR reserves, so no item can
    // start with it.
    EXPECT_THROW(decodeReplyCbor(QByteArray("<html>")), PacketError);
    EXPECT_THROW(decodeReplyCbor(QByteArray()), PacketError);
    // A value of the wrong kind inside the payload names where it is.
    QCborMap bad;
    // With "ok" valid, the date-time is the only fault in this map, and the "payload: " prefix in
    // the message shows that the error tells which member it came from.
    bad.insert(QStringLiteral("ok"), true);
    QCborMap payload;
    payload.insert(QStringLiteral("k"), QStringLiteral("datetime"));
    payload.insert(QStringLiteral("v"), QStringLiteral("ontem"));
    bad.insert(QStringLiteral("payload"), payload);
    try {
        decodeReplyCbor(QCborValue(bad).toCbor());
        ADD_FAILURE() << "accepted a bad date-time";
    } catch (const PacketError& e) {
        EXPECT_NE(std::string(e.what()).find("payload: data-hora inválida"), std::string::npos)
            << e.what();
    }
    // A reply without "ok" decodes, and says so.
    EXPECT_FALSE(
        decodeReplyCbor(
            QCborValue(QCborMap{{QStringLiteral("message"), QStringLiteral("m")}}).toCbor())
            .hasOk);
}

TEST(DataPacket, RowsBeforeFieldsDecodeAlsoInsideAnArrayOfPackets) {
    // Our writer puts "fields" first; a peer may not. The second packet must not read its
    // rows by the first packet's fields.
    QCborMap second;
    // QCborMap keeps the order of insertion, so inserting "rows" first puts it first in the bytes.
    // The reader then meets the text of the date before it knows that the column is a datetime.
    second.insert(QStringLiteral("rows"),
                  QCborArray{QCborArray{QStringLiteral("2026-03-15T00:00:00")}});
    second.insert(QStringLiteral("fields"),
                  QCborArray{QCborMap{{QStringLiteral("name"), QStringLiteral("DT")},
                                      {QStringLiteral("type"), QStringLiteral("datetime")}}});
    // The first packet has seven fields starting with a text, and the second has a single
    // datetime. Had the second row been read by the first packet's fields, one value would have
    // faced seven fields.
    const QCborMap array{
        {QStringLiteral("k"), QStringLiteral("array")},
        {QStringLiteral("v"), QCborArray{encodeVariant(packetVariant(sample())),
                                         QCborMap{{QStringLiteral("k"), QStringLiteral("packet")},
                                                  {QStringLiteral("v"), second}}}}};
    const QByteArray bytes = QCborValue(array).toCbor();
    QCborStreamReader reader(bytes);
    const QVariantList list = readVariantCbor(reader).toList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(packetOf(list[0]), sample());
    EXPECT_EQ(packetOf(list[1]).rows[0].values[0].toDateTime(),
              QDateTime(QDate(2026, 3, 15), QTime(0, 0)));
}

// Texts repeat down a column (the reader shares a repeated short text between rows) and a
// packet may hold more than 65,535 rows (the writer's longer heads): every cell decodes to
// its own value, streamed and through the tree form alike.
TEST(DataPacket, RepeatedTextsAndLongArraysDecodeCellByCell) {
    // The columns take values from small cycles of the row number, so the expected content of a
    // cell can be worked out from its index.
    DataPacket p;
    p.addField("CDFILDEST", FieldType::Text, 4)
        .addField("IDMARCADO", FieldType::FixedText, 1)
        .addField("NMRAZSOCFORN", FieldType::Text, 200)
        .addField("NRITENS", FieldType::Integer);
    const QString longText = QString(40, QChar('x')) + "ção";  // short enough to be shared
    const QString tooLong = QString(80, QChar('y'));           // read as it comes
    for (int i = 0; i < 70000; ++i) {
        const QString dest = i < 40000 ? "0001" : "0002";
        // The final digit, i % 2, gives texts that agree in all but the last character. Sharing
        // decided by length or by a prefix would therefore return the wrong one: row 3 must end in
        // "1" and row 6 in "0".
        const QString flag = i % 2 ? "S" : "N";
        const QVariant name = i % 7 == 0    ? QVariant()
                              : i % 11 == 0 ? QVariant(tooLong + QString::number(i % 2))
                                            : QVariant(i % 3 ? QString("Fornecedor ç")
                                                             : longText + QString::number(i % 2));
        // The conversion to qint64 comes before the multiplication: row 69999 gives 6,999,900,000,
        // which does not fit in 32 bits. Multiples of 5 are negative, so row 5 gives -500000.
        p.appendRow({dest, flag, name, qint64(i % 5 == 0 ? -i : i) * 100000});
    }
    const QByteArray bytes = p.toCbor();
    const DataPacket streamed = DataPacket::fromCbor(bytes);
    EXPECT_EQ(streamed, p);
    EXPECT_EQ(DataPacket::fromCborValue(QCborValue::fromCbor(bytes)), p);
    // The spot checks sit where a mistake in sharing would show: the last "0001" and the first
    // "0002", two long texts that differ in the digit, the null at row 7, and row 22, a multiple
    // of 11 that gets the text of 80 letters plus a digit.
    EXPECT_EQ(streamed.value(39999, u"CDFILDEST").toString(), "0001");
    EXPECT_EQ(streamed.value(40000, u"CDFILDEST").toString(), "0002");
    EXPECT_EQ(streamed.value(6, u"NMRAZSOCFORN").toString(), longText + "0");
    EXPECT_EQ(streamed.value(3, u"NMRAZSOCFORN").toString(), longText + "1");
    EXPECT_TRUE(streamed.value(7, u"NMRAZSOCFORN").isNull());
    EXPECT_EQ(streamed.value(22, u"NMRAZSOCFORN").toString(), tooLong + "0");
}
