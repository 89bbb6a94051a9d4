// What a hostile or broken peer can send the decoders: every input ends in a value or in a
// PacketError, never in a crash, a loop or unbounded memory.
#include "platform/packet/CborWriter.h"
#include "platform/packet/DataPacket.h"
#include "platform/packet/MessageBody.h"
#include "platform/packet/Variant.h"

#include <QCborStreamReader>
#include <QCborValue>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>

using namespace af;

namespace {

// Hand-made CBOR, so that an item can be anything at all.
QByteArray head(int major, quint64 n) {
    // The major type takes the top three bits and the count the low five. Counts below 24 fit
    // there directly, so head(5, 2) is 0xa2. Larger ones put a code from 24 to 27 there and follow
    // in 1, 2, 4 or 8 bytes.
    QByteArray out(1, char(major << 5));
    int extra = 0;
    if (n < 24)
        out[0] = char(out[0] | char(n));
    else
        for (int bytes = 1, code = 24; bytes <= 8; bytes *= 2, ++code)
            if (bytes == 8 || n < (quint64(1) << (8 * bytes))) {
                // The narrowest width that holds n wins: 70 fits one byte (code 24), 300 needs two
                // (code 25). The condition tests bytes == 8 first because shifting a quint64 by 64
                // would be undefined.
                out[0] = char(out[0] | char(code));
                extra = bytes;
                break;
            }
    // High byte first, as CBOR requires: 300 goes out as 01 2c. For n below 24, extra is 0 and the
    // head stays one byte.
    for (int i = extra - 1; i >= 0; --i) out += char(n >> (8 * i));
    return out;
}
QByteArray txt(QByteArrayView raw) {
    // The length counts bytes, not characters, and the bytes go in unchecked. That lets the UTF-8
    // tests put ill-formed text under a correct head.
    return head(3, quint64(raw.size())) + raw.toByteArray();
}
QByteArray arrayOf(std::initializer_list<QByteArray> items) {
    // Items must be encoded already, and each argument counts as one. A case that needs a false
    // count joins kHuge and its items with + instead.
    QByteArray out = head(4, items.size());
    for (const QByteArray& i : items) out += i;
    return out;
}
QByteArray mapOf(std::initializer_list<std::pair<QByteArray, QByteArray>> entries) {
    // Keys are raw and get their head here, while values must be encoded already. Order and
    // duplicates stay as given.
    QByteArray out = head(5, entries.size());
    for (const auto& [k, v] : entries) out += txt(k) + v;
    return out;
}
QByteArray variantOf(QByteArrayView kind, const QByteArray& value) {
    // The kind is not checked against the value, so a case can pair a kind with an item that does
    // not belong to it.
    return mapOf({{"k", txt(kind)}, {"v", value}});
}
QByteArray packetOfCell(QByteArrayView type, const QByteArray& cell) {
    // One field "A" and one row of one cell, so tests find the decoded cell at rows[0].values[0].
    return mapOf({{"fields", arrayOf({mapOf({{"name", txt("A")}, {"type", txt(type)}})})},
                  {"rows", arrayOf({arrayOf({cell})})}});
}
QByteArray replyOf(const QByteArray& payload) {
    // 0xf5 is CBOR true: the reply reports success and the payload is the part under test.
    return mapOf({{"ok", "\xf5"}, {"payload", payload}});
}
QByteArray nestedArrays(int levels, const QByteArray& inner) {
    // Each level is {"k": "array", "v": [ <the level below> ]}: a head, no tail.
    const QByteArray level = head(5, 2) + txt("k") + txt("array") + txt("v") + head(4, 1);
    // Each level opens two containers, the map and its list, and the nesting limits tested below
    // count both.
    return level.repeated(levels) + inner;
}

// The three ways bytes from a peer are decoded on the client.
using Decode = std::function<QVariant(const QByteArray&)>;
QVariant asPacket(const QByteArray& b) {
    // Wrapped in a QVariant so that packets fit the same Decode signature as the other two;
    // packetOf() gets the packet back.
    return packetVariant(DataPacket::fromCbor(b));
}
QVariant asVariant(const QByteArray& b) {
    QCborStreamReader r(b);
    return readVariantCbor(r);
}
QVariant asReply(const QByteArray& b) {
    // Only the payload is returned, but the whole reply is decoded first, so a fault in byref or
    // message still ends in a refusal.
    return decodeReplyCbor(b).payload;
}

// The error of a refused input, or "" with a note when it was accepted.
std::string refusal(const Decode& decode, const QByteArray& bytes) {
    // Only a PacketError counts as a refusal. Another exception passes through and fails the
    // calling test.
    try {
        decode(bytes);
    } catch (const PacketError& e) {
        return e.what();
    }
    // Callers rely on empty meaning accepted: searching this string for an expected word then
    // finds nothing, so the check fails as it should.
    return "";
}

struct Hostile {
    // Becomes the last part of the test's name, so it must be unique in its table and made of
    // letters, digits or underscores.
    const char* name;
    QByteArray bytes;
    Decode decode;
    const char* mentions;  // part of the error
};

// GoogleTest finds this overload by argument lookup and prints the name instead of the bytes of
// the struct.
void PrintTo(const Hostile& c, std::ostream* os) {
    *os << c.name;
}

class HostileInput : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileInput, IsRefusedWithAClearError) {
    const Hostile& c = GetParam();
    const std::string error = refusal(c.decode, c.bytes);
    // ASSERT ends the test on acceptance, since there is no error text to search. The hex dump is
    // enough to reproduce the input.
    ASSERT_FALSE(error.empty()) << "accepted " << c.bytes.toHex().constData();
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
}

// 0x9a is major type 4 (0x80) plus code 26 for a four-byte count. The tables below copy this value
// at start-up, so it must stay above them, as must kHugeMap: globals of one file are initialised
// from top to bottom.
const QByteArray kHuge = QByteArray::fromHex("9a7fffffff");  // a list of 2^31-1 items
// The same count under major type 5: 0xa0 + 26 = 0xba, a map of 2^31-1 entries.
const QByteArray kHugeMap = QByteArray::fromHex("ba7fffffff");
// The error has to name the break itself, so a refusal for some other reason does not pass these
// cases.
const char* const kBreak = "'break'";

// A break byte where a definite list or map still expects items.
const Hostile kStrayBreaks[] = {
    {"PacketRows", QByteArray::fromHex("a164726f7773819a7fffffff6161ff"), asPacket, kBreak},
    {"ReplyByref", QByteArray::fromHex("a2626f6bf5656279726566ba7fffffff61306161ff"), asReply,
     kBreak},
    {"PacketFields", mapOf({{"fields", kHuge + mapOf({{"name", txt("A")}}) + "\xff"}}), asPacket,
     kBreak},
    {"FieldMap", mapOf({{"fields", arrayOf({kHugeMap + txt("name") + txt("A") + "\xff"})}}),
     asPacket, kBreak},
    {"PacketStates",
     mapOf({{"rows", arrayOf({arrayOf({txt("x")})})},
            {"states", kHuge + QByteArray::fromHex("00ff")}}),
     asPacket, kBreak},
    {"PacketOriginal", mapOf({{"original", kHuge + "\xf6\xff"}}), asPacket, kBreak},
    {"RowCells",
     mapOf({{"fields", arrayOf({mapOf({{"name", txt("A")}, {"type", txt("text")}})})},
            {"rows", arrayOf({kHuge + txt("x") + "\xff"})}}),
     asPacket, kBreak},
    {"VariantArray", variantOf("array", kHuge + variantOf("text", txt("x")) + "\xff"), asVariant,
     kBreak},
    {"VariantMap", kHugeMap + txt("k") + txt("text") + "\xff", asVariant, kBreak},
    {"ReplyMap", kHugeMap + txt("ok") + "\xf5\xff", asReply, kBreak},
    {"PacketInReply", replyOf(variantOf("packet", mapOf({{"rows", kHuge + "\xff"}}))), asReply,
     kBreak},
};
// In each case a container promises 2^31-1 items or entries and 0xff comes after one or none.
// RowCells sends the text "x" and then the break: a decoder that took 0xff as the end of the list
// would accept a row with a false count.
INSTANTIATE_TEST_SUITE_P(StrayBreak, HostileInput, ::testing::ValuesIn(kStrayBreaks),
                         [](const auto& info) { return std::string(info.param.name); });

// Lengths that promise more than the input holds are refused before anything that size
// is allocated.
const Hostile kOverlongHeads[] = {
    {"TextOf2GB", variantOf("text", QByteArray::fromHex("7a7fffffff") + "abc"), asVariant, "CBOR"},
    {"KeyOf64MB", QByteArray::fromHex("a17a04000000") + "k", asVariant, "CBOR"},
    {"RowsOf2G", mapOf({{"rows", kHuge}}), asPacket, "CBOR"},
};
// KeyOf64MB declares 0x04000000 = 67,108,864 bytes and supplies one; RowsOf2G declares 2^31-1 rows
// and supplies none.
INSTANTIATE_TEST_SUITE_P(OverlongHead, HostileInput, ::testing::ValuesIn(kOverlongHeads),
                         [](const auto& info) { return std::string(info.param.name); });

// What follows the one item of a body is an error, not ignored.
const Hostile kTrailing[] = {
    {"AfterPacket", packetOfCell("text", txt("x")) + QByteArray(1, '\0'), asPacket,
     "depois do fim"},
    {"AfterReply", replyOf(variantOf("text", txt("x"))) + "\xff", asReply, "depois do fim"},
    {"SecondReply", replyOf(variantOf("null", "\xf6")) + replyOf(variantOf("null", "\xf6")),
     asReply, "depois do fim"},
};
// AfterPacket builds its zero byte with QByteArray(1, '\0') because a "\0" literal converts to an
// empty string and would add nothing to the packet.
INSTANTIATE_TEST_SUITE_P(TrailingBytes, HostileInput, ::testing::ValuesIn(kTrailing),
                         [](const auto& info) { return std::string(info.param.name); });

// Bodies read whole as a tree (requests on the server, replies the client reads as a tree):
// what QCborValue::fromCbor lets through is refused too.
std::optional<QCborMap> bodyMap(const QByteArray& bytes, QString* refusal = nullptr) {
    BodyFault fault;
    auto map = parseBodyMap(bytes, BodyForm::Cbor, &fault);
    // The text is written only when the parse failed and the caller passed a pointer; on success
    // the caller's string is left alone.
    if (!map && refusal) *refusal = bodyFaultText(fault, BodyForm::Cbor);
    return map;
}

TEST(BodyTree, RefusesWhatTheTreeParseLetsThrough) {
    const QByteArray reply =
        replyOf(variantOf("integer", QByteArray::fromHex("3b7fffffffffffffff")));
    // A negative CBOR integer with argument n means -1 - n. The payload above has n = 2^63 - 1,
    // which is INT64_MIN; here n = 2^64 - 1 gives -2^64, far below what a qint64 holds.
    const QByteArray minus2To64 = QByteArray::fromHex("3bffffffffffffffff");
    // After the byte 0xa1 it opens a map of one entry, and the cases that use it append the value
    // by hand.
    const QByteArray key = txt("a");
    const struct {
        const char* name;
        QByteArray bytes;
        const char* mentions;  // nullptr: accepted
    } cases[] = {
        {"Reply", reply, nullptr},
        {"TaggedItems",
         "\xa1" + key + QByteArray::fromHex("c074323031332d30332d32315432303a30343a30305a"),
         nullptr},
        {"TagsInList", "\xa1" + key + QByteArray::fromHex("82c11a514b67b0d74401020304"), nullptr},
        {"IndefiniteLists", QByteArray::fromHex("bf61610161629f0203ffff"), nullptr},
        {"EmptyMapLast", "\xa1" + key + QByteArray::fromHex("8201a0"), nullptr},
        {"DeepestAllowed", "\xa1" + key + QByteArray(1023, '\x81') + '\x00', nullptr},
        {"TrailingZero", reply + QByteArray(1, '\0'), "bytes após o fim do corpo"},
        {"TrailingBreak", reply + "\xff", "bytes após o fim do corpo"},
        {"TwoBodies", reply + reply, "bytes após o fim do corpo"},
        {"Minus2To64InAnArgument", mapOf({{"args", arrayOf({variantOf("integer", minus2To64)})}}),
         "fora da faixa"},
        {"Minus2To64Tagged", "\xa1" + key + "\xc1" + minus2To64, "fora da faixa"},
        {"TooDeep", "\xa1" + key + QByteArray(1024, '\x81') + '\x00', "aninhamento além de 1024"},
        {"FarTooDeep", "\xa1" + key + QByteArray(50'000, '\x81') + '\x00',
         "aninhamento além de 1024"},
        {"StrayBreak", QByteArray::fromHex("a164726f7773819a7fffffff6161ff"), "CBOR malformado"},
        {"BadUtf8", mapOf({{"ok", txt("\xc3\x28")}}), "CBOR malformado"},
        {"Truncated", reply.first(reply.size() - 1), "CBOR malformado"},
        {"NotAMap", minus2To64.mid(0, 1) + QByteArray(8, '\x01'), "mapa CBOR"},
        {"Empty", QByteArray(), "vazio"},
    };
    // The outer map counts as a level. DeepestAllowed opens 1 map + 1,023 lists = 1,024 containers
    // and passes; TooDeep opens 1 + 1,024 = 1,025 and is refused.
    for (const auto& c : cases) {
        QString refusal;
        const auto map = bodyMap(c.bytes, &refusal);
        if (!c.mentions) {
            ASSERT_TRUE(map.has_value()) << c.name << ": " << refusal.toStdString();
            // Both sides are encoded again before comparing, so an accepted body must hold what
            // Qt's own parse finds, whether the input used definite or indefinite lengths.
            EXPECT_EQ(QCborValue(*map).toCbor(), QCborValue::fromCbor(c.bytes).toCbor()) << c.name;
        } else {
            ASSERT_FALSE(map.has_value()) << c.name << ": accepted";
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.mentions)))
                << c.name << ": " << refusal.toStdString();
        }
    }
    // INT64_MIN from our writer goes through the tree form unchanged.
    EXPECT_EQ(decodeVariant(bodyMap(reply)->value(QStringLiteral("payload"))).toLongLong(),
              std::numeric_limits<qint64>::min());
}

// The decoders nest no deeper than the server's tree parse: 1,024 open lists and maps.
// Deeper input is refused, not read by recursion until the stack runs out.
TEST(HostileNesting, VariantsNestAsDeepAsTheServerAcceptsAndNoDeeper) {
    // The leaf is a map too, so a variant of 511 levels opens 2 * 511 + 1 = 1,023 containers and
    // one of 512 opens 1,025. The reply adds its own map, giving 1,024 and 1,026, so both forms
    // cross the limit between the same two counts.
    const QByteArray leaf = variantOf("integer", "\x07");
    int deepestTree = -1;
    // A variant level is a map and a list: the limit falls between 511 and 512 levels.
    for (int levels : {100, 510, 511, 512, 513}) {
        for (const auto& [name, decode, bytes] :
             {std::tuple{"variant", Decode(asVariant), nestedArrays(levels, leaf)},
              std::tuple{"reply", Decode(asReply), replyOf(nestedArrays(levels, leaf))}}) {
            QCborParserError err;
            // Qt's tree parser is the reference here: the decoders are compared with what it
            // accepts, not with a number written in the test.
            QCborValue::fromCbor(bytes, &err);
            const bool treeAccepts = err.error == QCborError::NoError;
            // Levels are tried in rising order, so the last one accepted is the deepest.
            if (treeAccepts && std::string(name) == "variant") deepestTree = levels;
            const std::string error = refusal(decode, bytes);
            // Holds in both directions: a decoder stricter than the tree fails here just as a
            // laxer one does.
            EXPECT_EQ(error.empty(), treeAccepts)
                << name << " at " << levels << " levels: " << error;
        }
    }
    // Pins the reference itself. If the tree parser's limit moved, the comparisons above could
    // still agree and hide the change.
    EXPECT_EQ(deepestTree, 511);
    // Far deeper input ends in the same refusal.
    for (int levels : {5'000, 50'000}) {
        const std::string error = refusal(asVariant, nestedArrays(levels, leaf));
        // The message must be about nesting, so an input of 100,001 open containers has to be
        // stopped by the depth count and not by another error.
        EXPECT_NE(error.find("aninhamento"), std::string::npos) << levels << ": " << error;
        EXPECT_NE(refusal(asReply, replyOf(nestedArrays(levels, leaf))).find("aninhamento"),
                  std::string::npos);
    }
}

TEST(HostileNesting, PacketsInsideDeepArraysCountTheirOwnLevels) {
    DataPacket p;
    p.addField("A", FieldType::Text, 4);
    p.appendRow({"x"});
    // The packet variant takes the place of the leaf, so the decoder has to carry the depth
    // already reached into the packet.
    const QByteArray packet = variantOf("packet", p.toCbor());
    // A packet holds three levels below its variant's map (fields, a field; rows, a row):
    // 510 levels of arrays above it reach 1,024, one more goes past.
    QVariant inner = asVariant(nestedArrays(510, packet));
    // Peels one list per level. On the way down, 510 levels open 1,020 containers, the variant's
    // map makes 1,021, and the packet's map, its list and the entry in it make 1,024.
    for (int i = 0; i < 510; ++i) inner = inner.toList().value(0);
    EXPECT_EQ(packetOf(inner).value(0, u"A").toString(), "x");
    EXPECT_NE(refusal(asVariant, nestedArrays(511, packet)).find("aninhamento"), std::string::npos);
}

// Integers at the edges of what CBOR and qint64 hold, in every place an integer is read.
struct IntegerEdge {
    const char* name;
    // One encoded integer, head included, ready to be placed as a value.
    QByteArray item;
    std::optional<qint64> value;  // nullopt: refused
};

TEST(IntegerEdges, AreReadExactlyOrRefusedNeverWrapped) {
    // The refused items sit just past each end or at the far end of 64 bits. Careless arithmetic
    // would hide them: 0x1bffffffffffffffff cast to qint64 is -1, and -1 - n for Minus2To64 wraps
    // to 0.
    const IntegerEdge edges[] = {
        {"MinusOne", QByteArray::fromHex("20"), -1},
        {"Int64Min", QByteArray::fromHex("3b7fffffffffffffff"), std::numeric_limits<qint64>::min()},
        {"Int64Max", QByteArray::fromHex("1b7fffffffffffffff"), std::numeric_limits<qint64>::max()},
        {"BelowInt64Min", QByteArray::fromHex("3b8000000000000000"), std::nullopt},
        {"AboveInt64Max", QByteArray::fromHex("1b8000000000000000"), std::nullopt},
        {"Minus2To64", QByteArray::fromHex("3bffffffffffffffff"), std::nullopt},
        {"Uint64Max", QByteArray::fromHex("1bffffffffffffffff"), std::nullopt},
    };
    for (const IntegerEdge& e : edges) {
        // A bare integer is read in three settings: under a variant's "v", in a typed cell, and as
        // a byref value. The last needs its own lambda because asReply() returns only the payload.
        const struct {
            const char* where;
            QByteArray bytes;
            Decode decode;
        } places[] = {
            {"integer variant", variantOf("integer", e.item), asVariant},
            {"integer cell", packetOfCell("integer", e.item), asPacket},
            {"byref value", mapOf({{"ok", "\xf5"}, {"byref", mapOf({{"0", e.item}})}}),
             [](const QByteArray& b) { return decodeReplyCbor(b).byref.value(0).second; }},
        };
        for (const auto& p : places) {
            try {
                QVariant v = p.decode(p.bytes);
                // The cell case yields a packet, so its single cell is taken out and the checks
                // below serve all three places.
                if (isPacket(v)) v = packetOf(v).rows.at(0).values.at(0);
                if (!e.value) {
                    ADD_FAILURE() << e.name << " in " << p.where << " read as " << v.toLongLong();
                    // Leaves before the comparisons, which dereference e.value and need it to be
                    // set.
                    continue;
                }
                // The type is checked as well because toLongLong() also converts doubles and
                // strings, which would let a wrongly typed result pass.
                EXPECT_EQ(v.metaType().id(), QMetaType::LongLong) << e.name << " in " << p.where;
                EXPECT_EQ(v.toLongLong(), *e.value) << e.name << " in " << p.where;
            } catch (const PacketError& err) {
                // A refusal is right only for items without a value, and it must give the range as
                // the reason.
                EXPECT_FALSE(e.value.has_value())
                    << e.name << " in " << p.where << ": " << err.what();
                EXPECT_NE(std::string(err.what()).find("fora da faixa"), std::string::npos)
                    << err.what();
            }
        }
    }
}

TEST(IntegerEdges, WhatOurWriterWritesIsReadBack) {
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    CborWriter w;
    // The argument written is -1 - kMin = 2^63 - 1 under major type 1, hence 0x3b (0x20 + 27) and
    // eight bytes. Negating kMin itself would overflow.
    w.append(kMin);
    EXPECT_EQ(w.take().toHex(), "3b7fffffffffffffff");

    DataPacket p;
    p.addField("N", FieldType::Integer).addField("F", FieldType::Float);
    // double(kMin) is exactly -2^63, a power of two, so the round trip can be compared without a
    // tolerance.
    p.appendRow({kMin, double(kMin)});
    p.appendRow({kMax, -0.0});
    EXPECT_EQ(DataPacket::fromCbor(p.toCbor()), p);

    ReplyEnvelope sent;
    sent.ok = true;
    // The packet goes into the list beside the integers, so the edge values are also read inside a
    // packet that is itself inside a reply.
    sent.payload = QVariantList{kMin, kMax, packetVariant(p)};
    const QByteArray body = encodeReplyCbor(sent);
    // One body goes through both readers, the streaming one and the one that works on a parsed
    // map, and both must give the same payload.
    for (const ReplyEnvelope& got :
         {decodeReplyCbor(body), replyFromMap(QCborValue::fromCbor(body).toMap())}) {
        const QVariantList list = got.payload.toList();
        // ASSERT, because the lines below index the list up to 2.
        ASSERT_EQ(list.size(), 3);
        EXPECT_EQ(list[0].toLongLong(), kMin);
        EXPECT_EQ(list[1].toLongLong(), kMax);
        EXPECT_EQ(packetOf(list[2]), p);
    }
}

// Ill-formed UTF-8 in a text of known length, in every place the decoders read a text.
TEST(InvalidUtf8, IsRefusedWhereverATextIsRead) {
    const struct {
        const char* name;
        // Raw bytes with no head. txt() adds the true length later, so the CBOR around them is
        // well formed and only the UTF-8 is wrong.
        QByteArray bytes;
    } sequences[] = {
        {"BadContinuation", "\xc3\x28"},       {"LoneContinuation", "\x80"},
        {"Surrogate", "\xed\xa0\x80"},         {"PastU10FFFF", "\xf4\x90\x80\x80"},
        {"OverlongSlash", "\xc0\xaf"},         {"OverlongThreeBytes", "\xe0\x80\xaf"},
        {"TruncatedAtEnd", "ok\xe2\x82"},      {"ByteFF", "\xff"},
        {"FiveBytes", "\xf8\x88\x80\x80\x80"},
    };
    using Place = std::function<std::pair<QByteArray, Decode>(const QByteArray& text)>;
    const QByteArray longPrefix(70, 'x');  // past the length up to which cells are shared
    const std::pair<const char*, Place> places[] = {
        {"text cell",
         [](const QByteArray& t) {
             return std::pair{packetOfCell("text", t), Decode(asPacket)};
         }},
        {"long text cell",
         [&](const QByteArray& t) {
             // mid(1) drops the head txt() gave t, which is one byte because the sequences are
             // shorter than 24. "\xff" thus becomes a text of 71 bytes with the fault at its end.
             return std::pair{packetOfCell("text", txt(longPrefix + t.mid(1))), Decode(asPacket)};
         }},
        {"memo cell",
         [](const QByteArray& t) {
             return std::pair{packetOfCell("memo", t), Decode(asPacket)};
         }},
        {"date cell",
         [](const QByteArray& t) {
             // The bytes are no date either, but the error has to mention UTF-8, so the encoding
             // must be reported before the date is.
             return std::pair{packetOfCell("datetime", t), Decode(asPacket)};
         }},
        {"field name",
         [](const QByteArray& t) {
             return std::pair{
                 mapOf({{"fields", arrayOf({mapOf({{"name", t}, {"type", txt("text")}})})}}),
                 Decode(asPacket)};
         }},
        {"packet key",
         [](const QByteArray& t) {
             // Built by hand, since mapOf() would put a second head on the key. 0xa1 opens one
             // entry and 0x80 is an empty list as its value.
             return std::pair{QByteArray("\xa1") + t + "\x80", Decode(asPacket)};
         }},
        {"skipped value",
         [](const QByteArray& t) {
             // Text under "notes" has to be checked even though it is skipped, and here it sits
             // one list further down.
             return std::pair{mapOf({{"fields", "\x80"}, {"notes", arrayOf({t})}}),
                              Decode(asPacket)};
         }},
        {"text variant",
         [](const QByteArray& t) {
             return std::pair{variantOf("text", t), Decode(asVariant)};
         }},
        {"ref variant",
         [](const QByteArray& t) {
             return std::pair{variantOf("ref", t), Decode(asVariant)};
         }},
        {"kind",
         [](const QByteArray& t) {
             // There is no "v" at all: the bad text must be reported rather than an unknown kind
             // or a missing value.
             return std::pair{mapOf({{"k", t}}), Decode(asVariant)};
         }},
        {"reply message",
         [](const QByteArray& t) {
             return std::pair{mapOf({{"ok", "\xf4"}, {"message", t}}), Decode(asReply)};
         }},
        {"byref value",
         [](const QByteArray& t) {
             return std::pair{mapOf({{"ok", "\xf5"}, {"byref", mapOf({{"0", t}})}}),
                              Decode(asReply)};
         }},
        {"chunk of a streamed text",
         [](const QByteArray& t) {
             // 0x7f opens a text of unknown length and 0xff closes it. The first chunk is good, so
             // checking only the start of the text would miss the fault in the second.
             return std::pair{variantOf("text", "\x7f" + txt("ok") + t + "\xff"),
                              Decode(asVariant)};
         }},
    };
    for (const auto& s : sequences) {
        const QByteArray text = txt(s.bytes);
        for (const auto& [where, place] : places) {
            const auto [bytes, decode] = place(text);
            const std::string error = refusal(decode, bytes);
            // Accepted input leaves error empty, so the search fails for it too and the message
            // says "accepted".
            EXPECT_NE(error.find("UTF-8"), std::string::npos)
                << s.name << " in " << where << ": " << (error.empty() ? "accepted" : error);
        }
    }
    // Well-formed texts at the edges of UTF-8 still decode.
    for (const QString& good :
         {QStringLiteral("ção"), QString::fromUcs4(U"\U0010FFFF"),
          QString::fromUcs4(U"\U0000FFFD\U00010000"), QString(70, QChar(0x7ff))}) {
        // The last string is 70 times U+07FF, the highest two-byte character: 140 bytes, so a long
        // text is covered as well as short ones.
        EXPECT_EQ(asVariant(variantOf("text", txt(good.toUtf8()))).toString(), good);
        EXPECT_EQ(packetOf(asPacket(packetOfCell("text", txt(good.toUtf8()))))
                      .rows[0]
                      .values[0]
                      .toString(),
                  good);
    }
}

// The examples of RFC 8949 Appendix A, decoded by a reader nobody here wrote ("decoded" or
// "diagnostic"), each put where our encoding holds a value: as the value of a variant of
// the kind its major type suggests (streamed, and through the tree form the server reads),
// and as the cell of a packet field of that kind. Our
// model holds texts, qint64, doubles, booleans, null and lists of variants, so integers
// past qint64, byte strings, tags, simple values, maps and lists of bare values are refused;
// `undefined` is an empty cell (as null) but no variant kind.
TEST(AppendixA, EachExampleDecodesToItsValueOrIsRefused) {
    QFile file(QStringLiteral(AF_PACKET_TEST_DATA "/rfc8949-appendix-a.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QJsonArray examples = QJsonDocument::fromJson(file.readAll()).array();
    // A file that fails to parse gives an empty array, and the loop would then pass without
    // checking anything.
    ASSERT_EQ(examples.size(), 82);
    for (const QJsonValue& e : examples) {
        const QJsonObject o = e.toObject();
        const QByteArray item = QByteArray::fromHex(o.value("hex").toString().toLatin1());
        const std::string hex = o.value("hex").toString().toStdString();
        const QJsonValue want = o.value("decoded");
        const QString diag = o.value("diagnostic").toString();
        const uchar first = uchar(item[0]);
        // Floats, booleans, null and undefined share major type 7 (0xf9 >> 5 is 7), so the
        // branches below tell them apart by the whole first byte.
        const int major = first >> 5;

        // The kind of variant and field that could hold it, and what it should decode to.
        const char* kind = "text";
        const char* type = "memo";
        // Items that match no branch keep the text kind, the memo type and no expected value, so
        // they must be refused everywhere.
        std::optional<QVariant> expected;  // nullopt: refused
        std::optional<QVariant> expectedCell;
        if (major == 0 || major == 1) {
            kind = "integer";
            type = "integer";
            // A JSON number past qint64 comes back from Qt as a double, not a LongLong. Such an
            // example keeps no expected value and must be refused.
            if (want.toVariant().metaType().id() == QMetaType::LongLong)
                expected = want.toVariant();
        } else if (first >= 0xf9 && first <= 0xfb) {
            kind = "double";
            type = "float";
            // JSON has no NaN or infinities, so for these the file gives a diagnostic text in
            // place of a decoded number.
            const double d = diag == "NaN"         ? std::nan("")
                             : diag == "Infinity"  ? HUGE_VAL
                             : diag == "-Infinity" ? -HUGE_VAL
                                                   : want.toDouble();
            expected = d;
        } else if (major == 3) {
            expected = want.toString();
        } else if (first == 0xf4 || first == 0xf5) {
            kind = "boolean";
            type = "boolean";
            expected = want.toBool();
        } else if (first == 0xf6) {
            kind = "null";
            // An optional holding an empty QVariant, meaning accepted as null. That differs from
            // nullopt, which means refused.
            expected = QVariant();
        } else if (first == 0xf7) {
            expectedCell = QVariant();
        } else if (major == 4) {
            kind = "array";
            // Only the empty list can pass, as the items of the others are bare values and not
            // variants. A cell takes no list at all, not even an empty one.
            if (want.toArray().isEmpty()) expected = QVariantList();
            expectedCell = std::nullopt;
        }
        // Lists and undefined differ between variant and cell and were settled above; for the
        // rest, both places expect the same.
        if (major != 4 && first != 0xf7) expectedCell = expected;

        // decode is passed as a callable so that it runs inside the try and its PacketError is
        // judged here.
        const auto check = [&](const char* where, const std::optional<QVariant>& exp, auto decode) {
            try {
                const QVariant got = decode();
                if (!exp) {
                    ADD_FAILURE() << hex << " as " << where << ": accepted as "
                                  << got.toString().toStdString();
                    // Returns before exp is dereferenced below.
                    return;
                }
                if (exp->metaType().id() == QMetaType::Double) {
                    const double g = got.toDouble(), x = exp->toDouble();
                    EXPECT_EQ(got.metaType().id(), QMetaType::Double) << hex << " as " << where;
                    // NaN is unequal to itself, so a plain comparison would fail on a correct
                    // result.
                    if (std::isnan(x)) {
                        EXPECT_TRUE(std::isnan(g)) << hex << " as " << where;
                    } else {
                        EXPECT_EQ(g, x) << hex << " as " << where;
                    }
                    // -0.0 == 0.0 holds, so the comparison above cannot notice a lost sign.
                    if (hex == "f98000") {
                        EXPECT_TRUE(std::signbit(g)) << "-0.0 keeps its sign";
                    }
                } else {
                    EXPECT_EQ(got, *exp)
                        << hex << " as " << where << ": " << got.toString().toStdString();
                }
            } catch (const PacketError& err) {
                EXPECT_FALSE(exp.has_value()) << hex << " as " << where << ": " << err.what();
            }
        };
        check("variant", expected, [&] { return asVariant(variantOf(kind, item)); });
        check("tree", expected, [&] {
            QString refusal;
            const auto map = bodyMap(variantOf(kind, item), &refusal);
            // Turns a refused body into the exception the other decoders throw, so check() treats
            // the three paths alike.
            if (!map) throw PacketError(refusal);
            return decodeVariant(QCborValue(*map));
        });
        check("cell", expectedCell,
              [&] { return packetOf(asPacket(packetOfCell(type, item))).rows[0].values[0]; });
        // Texts are tried in both field types, since the cell check above used memo.
        if (major == 3)
            check("text cell", expectedCell,
                  [&] { return packetOf(asPacket(packetOfCell("text", item))).rows[0].values[0]; });
    }
}

}  // namespace
