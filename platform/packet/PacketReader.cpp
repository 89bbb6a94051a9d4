// Packets, variants and replies in: one streaming CBOR reader for all three.
#include "platform/packet/DataPacket.h"
#include "platform/packet/PacketInternal.h"
#include "platform/packet/ScopeGuard.h"
#include "platform/packet/Variant.h"

#include <QCborStreamReader>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

namespace af {

using namespace iso;
using packetinternal::bad;
using packetinternal::kMaxNesting;

namespace {

// Well-formed UTF-8 (RFC 3629): no overlong forms, surrogates or code points past U+10FFFF.
// The stream reader checks the chunks of indefinite texts only.
bool isValidUtf8(const char* text, qsizetype n) {
    const auto* p = reinterpret_cast<const uchar*>(text);
    qsizetype i = 0;
    while (i < n) {
        // Texts are mostly ASCII: eight bytes at a time.
        if (i + 8 <= n) {
            quint64 word;
            std::memcpy(&word, p + i, sizeof word);
            // The mask tests the top bit of all eight bytes at once, so byte order does not
            // matter. A block holding any non-ASCII byte falls through and advances by one
            // character, then the fast path is tried again.
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const uchar c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        uchar lo = 0x80, hi = 0xbf;  // the range of the byte after the first
        if (c >= 0xc2 && c <= 0xdf) {
            extra = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2;
            if (c == 0xe0) lo = 0xa0;  // overlong
            if (c == 0xed) hi = 0x9f;  // surrogates
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3;
            if (c == 0xf0) lo = 0x90;  // overlong
            if (c == 0xf4) hi = 0x8f;  // past U+10FFFF
        } else {
            // Lead bytes refused here are stray continuation bytes (80..BF), C0 and C1, which
            // could only start overlong forms, and F5 and up.
            return false;
        }
        // The sequence needs extra + 1 bytes. For E2 82 AC extra is 2, so three bytes must be
        // left; 82 is tested against lo and hi, AC in the loop below, and i moves on by 3.
        if (n - i <= extra || p[i + 1] < lo || p[i + 1] > hi) return false;
        for (int k = 2; k <= extra; ++k)
            if ((p[i + k] & 0xc0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// A named constant because Where keeps a reference to its root, which has to outlive the whole
// read of the payload.
const QString kPayload = QStringLiteral("payload");

// The message is built only when the check fails: these checks run once per value.
#define AF_EXPECT(cond, message)    \
    do {                            \
        if (!(cond)) fail(message); \
    } while (false)

// Like AF_EXPECT, but the error names the place of the variant. Both macros call members of
// Reader, so they work only inside it.
#define AF_VARIANT_EXPECT(cond, where, message)   \
    do {                                          \
        if (!(cond)) failVariant(where, message); \
    } while (false)

// Where a variant stands ("payload[2][0]"), spelled out only for an error message: in a
// deep array, building the text for every element would cost its depth each time.
struct Where {
    // Root and parent are borrowed, not owned. A chain of these lives on the call stack of the
    // nested reads and is valid while those calls run.
    const QString& root;
    const Where* parent = nullptr;
    qsizetype index = -1;

    QString text() const {
        if (!parent) return root;
        return QStringLiteral("%1[%2]").arg(parent->text()).arg(index);
    }
};

// Recursive reader over a stream it does not own. A read method expects the stream at its item and
// leaves it just past that item; enter and leave go in pairs around a loop on more(). Errors are
// thrown as PacketError without closing what is open, so depth_ and the stream are not restored
// after a failure.
class Reader {
  public:
    // `size`: the length of the input when known, to refuse lengths it cannot hold before
    // anything that large is allocated.
    explicit Reader(QCborStreamReader& r, qsizetype size = -1) : r_(r), size_(size) {}

    // After the one item of a body: nothing may follow it.
    void expectEnd() {
        // With no known size (-1) the trailing bytes cannot be judged, and only the state of the
        // stream is checked.
        if (size_ >= 0 && r_.currentOffset() < size_)
            fail(QStringLiteral("%1 bytes depois do fim do item CBOR")
                     .arg(size_ - r_.currentOffset()));
        checkStream();
    }

    DataPacket readPacket() {
        // Packets nest (a variant array of packets): each one reads by its own fields.
        const auto restore =
            onExit([this, outer = std::exchange(fields_, nullptr)] { fields_ = outer; });
        DataPacket p;
        // The sections are gathered first and matched after the map has ended, because their keys
        // may come in any order.
        std::vector<QVariantList> originals;
        std::vector<RowState> states;
        bool haveFields = false, haveRows = false;
        std::vector<QVariantList> pendingRows;  // rows met before "fields"
        AF_EXPECT(r_.isMap(), QStringLiteral("esperado um mapa no início"));
        enter();
        while (more()) {
            const QString key = readKey();
            if (key == u"fields") {
                readFields(p);
                // Points into the local p, which stays put until the guard above puts back the
                // outer packet's list.
                fields_ = &p.fields;
                haveFields = true;
            } else if (key == u"rows") {
                pendingRows = readRowArrays(QStringLiteral("rows"));
                haveRows = true;
            } else if (key == u"states") {
                states = readStates();
            } else if (key == u"original") {
                originals = readRowArrays(QStringLiteral("original"), true);
            } else {
                // An unknown key is passed over together with its value, so extra entries do not
                // break the read.
                skip();
            }
        }
        leave();
        AF_EXPECT(haveFields, QStringLiteral("falta a lista \"fields\""));
        if (!haveRows) pendingRows.clear();
        // An absent list and an empty one are treated alike: the rows keep the state a new
        // PacketRow has. Otherwise the lists run in parallel by index, so 3 states for 2 rows are
        // refused.
        if (!states.empty() && states.size() != pendingRows.size())
            fail(QStringLiteral("\"states\" tem %1 entradas para %2 linhas")
                     .arg(states.size())
                     .arg(pendingRows.size()));
        if (!originals.empty() && originals.size() != pendingRows.size())
            fail(QStringLiteral("\"original\" tem %1 entradas para %2 linhas")
                     .arg(originals.size())
                     .arg(pendingRows.size()));
        p.rows.reserve(pendingRows.size());
        for (size_t i = 0; i < pendingRows.size(); ++i) {
            PacketRow row;
            row.values = std::move(pendingRows[i]);
            // Runs for rows read with and without known types. Rows that came before "fields" were
            // read as plain values and get their date-times and numbers converted here.
            convertRow(p, row.values, qsizetype(i), "");
            if (!states.empty()) row.state = states[i];
            // A null in "original" was stored as an empty list to hold its place, so an empty list
            // means that this row has no original values.
            if (!originals.empty() && !originals[i].isEmpty()) {
                row.original = std::move(originals[i]);
                convertRow(p, row.original, qsizetype(i), " originais");
            }
            p.rows.push_back(std::move(row));
        }
        return p;
    }

    // A variant {"k": kind, "v": value} (see Variant.h); "k" comes first, as we write it.
    QVariant readVariant(const Where& where) {
        // Together with readVariantValue and readPacket this is recursive: arrays hold variants,
        // and packets may hold more. The depth limit in enter() bounds the recursion.
        AF_VARIANT_EXPECT(r_.isMap(), where, QStringLiteral("esperado um mapa {\"k\", \"v\"}"));
        enter();
        QString kind;
        QVariant out;
        bool haveValue = false;
        while (more()) {
            const QString key = readKey();
            if (key == u"k") {
                AF_VARIANT_EXPECT(r_.isString(), where,
                                  QStringLiteral("o tipo \"k\" deve ser texto"));
                kind = readString();
            } else if (key == u"v") {
                // The value is read according to its kind, so a "v" that comes before "k" cannot
                // be interpreted and is refused.
                AF_VARIANT_EXPECT(!kind.isEmpty(), where, QStringLiteral("falta o tipo \"k\""));
                out = readVariantValue(kind, where);
                haveValue = true;
            } else {
                skip();
            }
        }
        leave();
        AF_VARIANT_EXPECT(!kind.isEmpty(), where, QStringLiteral("falta o tipo \"k\""));
        // {"k": "null"} may leave out "v"; the result is then the invalid QVariant that out
        // started as.
        AF_VARIANT_EXPECT(haveValue || kind == u"null", where,
                          QStringLiteral("falta o valor \"v\""));
        return out;
    }

    ReplyEnvelope readReply() {
        ReplyEnvelope env;
        // More lenient than a packet: a known key whose value has another type, such as a number
        // under "ok", falls to the last branch and is skipped. hasOk tells the caller whether a
        // real boolean was seen.
        AF_EXPECT(r_.isMap(), QStringLiteral("a resposta deve ser um mapa"));
        enter();
        while (more()) {
            const QString key = readKey();
            if (key == u"ok" && r_.isBool()) {
                env.hasOk = true;
                env.ok = r_.toBool();
                skip();
            } else if (key == u"message" && r_.isString()) {
                env.message = readString();
            } else if (key == u"payload") {
                // A null payload leaves env.payload as it was built, without asking for a variant
                // map.
                if (r_.isNull() || r_.isUndefined())
                    skip();
                else
                    env.payload = readVariant(Where{kPayload});
            } else if (key == u"byref" && r_.isMap()) {
                // Pairs are kept in wire order with their keys as text. Their values are plain
                // ones: readValue refuses lists and maps.
                enter();
                while (more()) {
                    const QString index = readKey();
                    env.byref.append({index, r_.isString() ? QVariant(readString()) : readValue()});
                }
                leave();
            } else {
                skip();
            }
        }
        leave();
        return env;
    }

  private:
    QCborStreamReader& r_;
    // Length of the whole input, or -1 when unknown.
    const qsizetype size_;
    int depth_ = 0;  // lists and maps open
    // Scratch space for readString. It grows to the longest text met and is overwritten by the
    // next one, so nothing may keep a pointer into it.
    QByteArray buf_;
    // Set once "fields" is read (our writer puts it first): rows are then read by type.
    const QList<FieldDef>* fields_ = nullptr;
    // Keyed by IsoParts::key(): 2024-03-05T14:30:15 gives 20240305143015000. The parts have a
    // fixed number of digits, so two different readings cannot share a key, even when one is an
    // impossible date.
    QHash<quint64, QDateTime> dateKeyCache_;

    // A date-time cell read from its UTF-8 bytes, without a QString; anything else (null,
    // another kind, a bad text) is read as it is and judged by convertRow.
    QVariant readDateTimeValue() {
        // The longest form parseIsoParts accepts has 23 characters, so 32 bytes hold any text that
        // could match. Longer or chunked texts take the general path.
        if (!r_.isString() || !r_.isLengthKnown() || r_.length() > 32) return readValue();
        char text[32];
        const qsizetype got = readTextBytes(text, qsizetype(r_.length()));
        const auto parts = parseIsoParts(text, got);
        if (parts) {
            const quint64 key = parts->key();
            const auto it = dateKeyCache_.constFind(key);
            if (it != dateKeyCache_.constEnd()) return QVariant(*it);
            // Digits in the right places may still be no date, such as 2024-02-30. Such a value is
            // not cached and goes on as text.
            if (const auto dt = dateTimeOfParts(*parts)) {
                // Dropping the whole cache at 65,536 entries bounds its memory; the cost is only
                // that later values are built again.
                if (dateKeyCache_.size() >= 65536) dateKeyCache_.clear();
                dateKeyCache_.insert(key, *dt);
                return QVariant(*dt);
            }
        }
        // The stream has already moved past this text, so it has to be returned from the local
        // bytes. convertRow then accepts or refuses it, naming row and field.
        return QVariant(utf8Text(text, got));
    }

    // The position is where the stream stands at the time of the error, which may be after the
    // faulty value.
    [[noreturn]] void failVariant(const Where& where, const QString& what) {
        throw PacketError(QStringLiteral("Variante inválida em %1: %2 (posição %3).")
                              .arg(where.text(), what)
                              .arg(r_.currentOffset()));
    }

    // Reads the value the kind calls for and leaves the stream after it. Each branch checks the
    // wire type before it takes the value, so a mismatch is reported with the variant's place.
    QVariant readVariantValue(const QString& k, const Where& where) {
        if (k == u"null") {
            // Whatever value comes with this kind is passed over; the result is null all the same.
            skip();
            return QVariant();
        }
        if (k == u"text" || k == u"ref") {
            AF_VARIANT_EXPECT(r_.isString(), where, QStringLiteral("%1 deve ser texto").arg(k));
            if (k == u"ref") return QVariant::fromValue(TextRef{readString()});
            return QVariant(readString());
        }
        if (k == u"datetime") {
            AF_VARIANT_EXPECT(r_.isString(), where, QStringLiteral("data-hora inválida"));
            const auto dt = dateTimeOf(readString());
            AF_VARIANT_EXPECT(dt.has_value(), where, QStringLiteral("data-hora inválida"));
            return QVariant(*dt);
        }
        if (k == u"double" || k == u"integer") {
            const QVariant v = readValue();
            const int id = variantTypeId(v);
            AF_VARIANT_EXPECT(id == QMetaType::Double || id == QMetaType::LongLong, where,
                              QStringLiteral("%1 deve ser número").arg(k));
            // Either number form will do for a double: an integer 3 on the wire becomes 3.0.
            if (k == u"double") return QVariant(v.toDouble());
            if (id == QMetaType::LongLong) return v;
            // A floating-point value passes as an integer only if coerceValue finds one for it.
            const auto n = coerceValue(FieldType::Integer, v);
            AF_VARIANT_EXPECT(n.has_value(), where,
                              QStringLiteral("integer deve ser número inteiro"));
            return *n;
        }
        if (k == u"boolean") {
            AF_VARIANT_EXPECT(r_.isBool(), where, QStringLiteral("boolean deve ser lógico"));
            const bool b = r_.toBool();
            skip();
            return QVariant(b);
        }
        if (k == u"packet") {
            // The packet's own message, said as where it stands.
            try {
                return packetVariant(readPacket());
            } catch (const PacketError& e) {
                failVariant(where, e.message());
            }
        }
        if (k == u"array") {
            AF_VARIANT_EXPECT(r_.isArray(), where, QStringLiteral("array deve ser uma lista"));
            // The Where made for each element points to this call's own, which outlives the nested
            // read. out.size() is the index of the element about to be read, as it is appended
            // only afterwards.
            QVariantList out;
            enter();
            while (more()) out.append(readVariant(Where{where.root, &where, out.size()}));
            leave();
            return out;
        }
        failVariant(where, QStringLiteral("tipo \"%1\" desconhecido").arg(k));
    }
    // Date-times repeat a lot in a packet, and building a local QDateTime asks the C
    // library for the zone every time (a stat of the zone file): parse each text once.
    QHash<QString, QDateTime> dateCache_;

    // Serves variants and the cells convertRow still finds as text. The key is the text itself, so
    // "2024-01-02" and "2024-01-02T00:00" take separate entries. Texts that do not parse are not
    // remembered.
    std::optional<QDateTime> dateTimeOf(const QString& text) {
        const auto it = dateCache_.constFind(text);
        if (it != dateCache_.constEnd()) return *it;
        auto dt = parseIsoDateTime(text);
        if (dt) {
            if (dateCache_.size() >= 65536) dateCache_.clear();
            dateCache_.insert(text, *dt);
        }
        return dt;
    }

    [[noreturn]] void fail(const QString& what) {
        throw PacketError(
            bad(QStringLiteral("%1 (posição %2).").arg(what).arg(r_.currentOffset())));
    }
    // Does nothing while the stream is sound. Callers run it before their own general message, so
    // that the stream's more exact error is the one reported.
    void checkStream() {
        if (r_.lastError() != QCborError::NoError)
            fail(QStringLiteral("CBOR malformado: %1").arg(r_.lastError().toString()));
    }
    // Whether the open list or map has another item. A stray break byte, for one, leaves
    // the reader in error while it still answers that items follow.
    bool more() {
        checkStream();
        return r_.hasNext();
    }
    // Bytes of input not read yet; a length past them cannot be right.
    quint64 bytesLeft() const {
        // With an unknown size the largest number is returned, so that every comparison with a
        // length passes.
        return size_ < 0 ? std::numeric_limits<quint64>::max()
                         : quint64(size_ - r_.currentOffset());
    }
    void enter() {
        // Counted before entering: level 1,024 is accepted and the next one is refused. As each
        // nested variant or packet enters a container, this also limits the depth of the C++ call
        // stack.
        if (++depth_ > kMaxNesting)
            fail(
                QStringLiteral("aninhamento de listas e mapas além de %1 níveis").arg(kMaxNesting));
        if (!r_.enterContainer()) {
            checkStream();
            fail(QStringLiteral("contêiner CBOR malformado"));
        }
    }
    // To be called once more() has answered false: the stream leaves a container only when its
    // items are used up.
    void leave() {
        if (!r_.leaveContainer()) {
            checkStream();
            fail(QStringLiteral("contêiner CBOR sem fim"));
        }
        --depth_;
    }
    void skip() {
        // What is skipped nests no deeper than what is read.
        if (!r_.next(kMaxNesting - depth_)) {
            checkStream();
            fail(QStringLiteral("CBOR malformado"));
        }
    }
    QString readString() {
        // Definite-length strings (what our writer emits) are read into one reused buffer:
        // one allocation per string instead of one per chunk plus the QString growth.
        if (r_.isLengthKnown() && r_.length() <= quint64(64 * 1024 * 1024)) {
            // Checked before the buffer grows: a text header that claims 50 MB within a body of
            // 100 bytes is refused without allocating them.
            AF_EXPECT(r_.length() <= bytesLeft(),
                      QStringLiteral("CBOR truncado: texto maior que a entrada"));
            const qsizetype len = qsizetype(r_.length());
            if (buf_.size() < len) buf_.resize(len);
            return utf8Text(buf_.data(), readTextBytes(buf_.data(), len));
        }
        // Chunked texts, and those over 64 MiB, are put together piece by piece without the shared
        // buffer.
        QString s;
        auto res = r_.readString();
        while (res.status == QCborStreamReader::Ok) {
            s += res.data;
            res = r_.readString();
        }
        // The loop ends on EndOfString or on Error; only the first means that the text is
        // complete.
        if (res.status == QCborStreamReader::Error) {
            checkStream();
            fail(QStringLiteral("texto CBOR malformado"));
        }
        checkStream();
        return s;
    }
    // The current text, of definite length `len`, into `out`; its length read.
    qsizetype readTextBytes(char* out, qsizetype len) {
        // The caller provides room for len bytes. Reading goes on until EndOfString, even when all
        // bytes are in, because only then has the stream gone past the text and can give the next
        // item.
        qsizetype got = 0;
        for (;;) {
            const auto res = r_.readStringChunk(out + got, len - got);
            if (res.status == QCborStreamReader::EndOfString) {
                checkStream();
                return got;
            }
            // The sum is compared with len so that got cannot pass the end of the caller's buffer.
            if (res.status == QCborStreamReader::Error || res.data < 0 || got + res.data > len) {
                checkStream();
                fail(QStringLiteral("texto CBOR malformado"));
            }
            got += res.data;
        }
    }
    // One-character ASCII texts (the flags "S", "N", ...) are one shared string each.
    static QString textOf(const char* data, qsizetype len) {
        // char may be signed, hence the cast: without it a byte from 0x80 up could compare as
        // negative and give a bad index.
        if (len == 1 && uchar(data[0]) < 0x80) {
            // Built at the first one-character text and kept for the life of the process; the
            // language makes this initialisation thread-safe. Copies share the string's data, so
            // such a cell allocates no new text.
            static const std::array<QString, 128> ascii = [] {
                std::array<QString, 128> a;
                for (int c = 0; c < 128; ++c) a[size_t(c)] = QString(QChar(c));
                return a;
            }();
            return ascii[uchar(data[0])];
        }
        return QString::fromUtf8(data, len);
    }
    // The text of definite-length bytes, refused unless they are well-formed UTF-8.
    QString utf8Text(const char* data, qsizetype len) {
        // QString::fromUtf8 would quietly put replacement characters for bad bytes, changing the
        // data, so the check comes first.
        AF_EXPECT(isValidUtf8(data, len), QStringLiteral("texto com UTF-8 inválido"));
        return textOf(data, len);
    }
    // A short text cell equal to the one above it in the same column (packets come sorted:
    // branch, operator, supplier repeat row after row) shares that row's string.
    QVariant readTextCell(qsizetype column) {
        if (!r_.isString() || !r_.isLengthKnown() || r_.length() > quint64(kRepeatMax))
            return readValue();
        char text[kRepeatMax];
        const qsizetype got = readTextBytes(text, qsizetype(r_.length()));
        // Columns are met as they come; the caller passes an index below the number of fields,
        // which bounds this growth.
        if (size_t(column) >= above_.size()) above_.resize(size_t(column) + 1);
        Above& a = above_[size_t(column)];
        // Compares raw bytes, so a hit needs neither a new string nor another UTF-8 check: these
        // bytes passed it when they were stored. For cells "SP", "SP", "RJ" the second returns the
        // first one's value and the third replaces it. The entry may stem from another list or a
        // nested packet, which does no harm as equal bytes give equal text.
        if (a.len == got && std::memcmp(a.bytes, text, size_t(got)) == 0) return a.value;
        a.len = got;
        std::memcpy(a.bytes, text, size_t(got));
        a.value = QVariant(utf8Text(text, got));
        return a.value;
    }
    static constexpr qsizetype kRepeatMax = 64;
    struct Above {
        // No text has length -1, so the first cell of a column cannot match, not even an empty
        // one.
        qsizetype len = -1;
        // Holds meaningful bytes only up to len.
        char bytes[kRepeatMax];
        QVariant value;
    };
    // One entry per column index, holding the last short text read there.
    std::vector<Above> above_;

    QString readKey() {
        // Applies to keys that would be skipped as well: a map with a number as key is refused.
        AF_EXPECT(r_.isString(), QStringLiteral("esperada uma chave de texto"));
        return readString();
    }
    qint64 readInteger(const QString& what) {
        AF_EXPECT(r_.isInteger(), QStringLiteral("%1 deve ser um número inteiro").arg(what));
        const QCborStreamReader::Type t = r_.type();
        qint64 v;
        const auto outOfRange = [&what] {
            return QStringLiteral("%1: inteiro fora da faixa de 64 bits").arg(what);
        };
        if (t == QCborStreamReader::UnsignedInteger) {
            const quint64 u = r_.toUnsignedInteger();
            // The stream's unsigned range goes to 2^64 - 1, while the result holds at most 2^63 -
            // 1; anything above would turn negative in the cast.
            AF_EXPECT(u <= quint64(std::numeric_limits<qint64>::max()), outOfRange());
            v = qint64(u);
        } else {
            // The magnitude -v: 2^63 for INT64_MIN; -2^64 wraps it to 0.
            const quint64 n = quint64(r_.toNegativeInteger());
            AF_EXPECT(n != 0 && n <= quint64(1) << 63, outOfRange());
            // Negated in unsigned arithmetic, where wrapping is defined: n = 1 gives 2^64 - 1,
            // which as qint64 is -1. Negating after the cast would overflow for 2^63.
            v = qint64(0 - n);
        }
        skip();
        return v;
    }
    // Reads one plain value by its wire type, without regard to the column it belongs to; fitting
    // it to the field is left to convertRow.
    QVariant readValue() {
        switch (r_.type()) {
            case QCborStreamReader::String:
                return QVariant(readString());
            case QCborStreamReader::UnsignedInteger:
            case QCborStreamReader::NegativeInteger:
                return QVariant(readInteger(QStringLiteral("valor")));
            case QCborStreamReader::Float16: {
                // Half and single precision widen to double without loss, so one stored type
                // serves all three float sizes.
                const double d = double(r_.toFloat16());
                skip();
                return QVariant(d);
            }
            case QCborStreamReader::Float: {
                const double d = double(r_.toFloat());
                skip();
                return QVariant(d);
            }
            case QCborStreamReader::Double: {
                const double d = r_.toDouble();
                skip();
                return QVariant(d);
            }
            case QCborStreamReader::SimpleType:
                if (r_.isBool()) {
                    const bool b = r_.toBool();
                    skip();
                    return QVariant(b);
                }
                // Undefined is taken as null: both give an invalid QVariant.
                if (r_.isNull() || r_.isUndefined()) {
                    skip();
                    return QVariant();
                }
                break;
            case QCborStreamReader::Invalid:
                checkStream();
                fail(QStringLiteral("CBOR truncado"));
            default:
                break;
        }
        // Lists, maps, byte strings, tags and other simple values end here.
        fail(QStringLiteral("tipo de valor não suportado"));
    }
    void readFields(DataPacket& p) {
        AF_EXPECT(r_.isArray(), QStringLiteral("\"fields\" deve ser uma lista"));
        enter();
        while (more()) {
            // Counted from 1, for the messages; it stands in for the name as long as that is not
            // known.
            const int idx = p.fields.size() + 1;
            AF_EXPECT(r_.isMap(), QStringLiteral("campo %1 deve ser um mapa").arg(idx));
            enter();
            FieldDef f;
            bool haveType = false;
            while (more()) {
                const QString key = readKey();
                if (key == u"name") {
                    AF_EXPECT(r_.isString(),
                              QStringLiteral("nome do campo %1 deve ser texto").arg(idx));
                    f.name = readString();
                } else if (key == u"type") {
                    AF_EXPECT(r_.isString(),
                              QStringLiteral("tipo do campo %1 deve ser texto").arg(idx));
                    const QString t = readString();
                    const auto type = fieldTypeFromName(t);
                    // The keys of a field may come in any order, so the message uses the name if
                    // it was already read and the number if not.
                    AF_EXPECT(type.has_value(),
                              QStringLiteral("campo %1: tipo \"%2\" desconhecido")
                                  .arg(f.name.isEmpty() ? QString::number(idx) : f.name, t));
                    f.type = *type;
                    haveType = true;
                } else if (key == u"size") {
                    const qint64 s = readInteger(QStringLiteral("tamanho do campo %1").arg(idx));
                    // The upper bound also keeps the narrowing to int below from losing anything.
                    AF_EXPECT(s >= 0 && s <= 1'000'000,
                              QStringLiteral("campo %1: tamanho %2 fora da faixa").arg(idx).arg(s));
                    f.size = int(s);
                } else if (key == u"required") {
                    AF_EXPECT(r_.isBool(),
                              QStringLiteral("\"required\" do campo %1 deve ser lógico").arg(idx));
                    f.required = r_.toBool();
                    skip();
                } else {
                    skip();
                }
            }
            leave();
            // The name is checked first because the two messages after it quote it.
            AF_EXPECT(!f.name.isEmpty(), QStringLiteral("campo %1 sem nome").arg(idx));
            AF_EXPECT(haveType, QStringLiteral("campo %1 sem tipo").arg(f.name));
            // Looked up before the field is appended, or it would find itself.
            AF_EXPECT(p.fieldIndex(f.name) < 0, QStringLiteral("campo %1 repetido").arg(f.name));
            p.fields.append(f);
        }
        leave();
    }
    std::vector<QVariantList> readRowArrays(const QString& what, bool nullable = false) {
        AF_EXPECT(r_.isArray(), QStringLiteral("\"%1\" deve ser uma lista").arg(what));
        // Reads "rows" and "original" alike: a list of lists, with the width of a row not checked
        // here but in convertRow, once the fields are known.
        std::vector<QVariantList> out;
        // Each item takes a byte at least: no more room than the input can fill.
        if (r_.isLengthKnown())
            out.reserve(size_t(std::min({r_.length(), bytesLeft(), quint64(1) << 20})));
        enter();
        while (more()) {
            if (nullable && r_.isNull()) {
                // Keeps its place in the list, so that entry i still belongs to row i.
                skip();
                out.emplace_back();
                continue;
            }
            AF_EXPECT(r_.isArray(), QStringLiteral("linha %1 de \"%2\" deve ser uma lista")
                                        .arg(out.size() + 1)
                                        .arg(what));
            QVariantList values;
            if (r_.isLengthKnown())
                values.reserve(qsizetype(std::min({r_.length(), bytesLeft(), quint64(4096)})));
            enter();
            while (more()) {
                const qsizetype i = values.size();
                // A value beyond the last field counts as Memo and is read as it stands;
                // convertRow later refuses the row for its length. With no fields read yet, all
                // values take that plain path.
                const FieldType t =
                    fields_ && i < fields_->size() ? (*fields_)[i].type : FieldType::Memo;
                if (fields_ && t == FieldType::DateTime)
                    values.append(readDateTimeValue());
                else if (fields_ && (t == FieldType::Text || t == FieldType::FixedText))
                    values.append(readTextCell(i));
                else
                    values.append(readValue());
            }
            leave();
            out.push_back(std::move(values));
        }
        leave();
        return out;
    }
    std::vector<RowState> readStates() {
        AF_EXPECT(r_.isArray(), QStringLiteral("\"states\" deve ser uma lista"));
        std::vector<RowState> out;
        enter();
        while (more()) {
            const qint64 s = readInteger(QStringLiteral("estado da linha %1").arg(out.size() + 1));
            // The range test comes before the cast to RowState, so no number outside 0..3 becomes
            // a state.
            AF_EXPECT(
                s >= 0 && s <= 3,
                QStringLiteral("estado %1 da linha %2 desconhecido").arg(s).arg(out.size() + 1));
            out.push_back(RowState(s));
        }
        leave();
        return out;
    }
    // Brings the values of one row in place to the stored type of their fields, or throws with the
    // row counted from 1 and the field's name. The text in which tells original values from
    // current ones in the message.
    void convertRow(const DataPacket& p, QVariantList& values, qsizetype row, const char* which) {
        // Must come first: the loop indexes values by field number.
        if (values.size() != p.fields.size())
            fail(QStringLiteral("linha %1 tem %2 valores%3 para %4 campos")
                     .arg(row + 1)
                     .arg(values.size())
                     .arg(QString::fromLatin1(which))
                     .arg(p.fields.size()));
        for (int i = 0; i < p.fields.size(); ++i) {
            QVariant& v = values[i];
            // Null is accepted for a field of any type; the required flag plays no part here.
            if (isNullVariant(v)) continue;
            const FieldType t = p.fields[i].type;
            const int id = variantTypeId(v);
            // The usual case: the value already has the stored type and is left untouched.
            bool ok = id == fieldTypeInfo(t).storedTypeId;
            // What the wire may carry for a kind: an integral double for an integer, an
            // integer for a float, an ISO text for a date-time.
            if (!ok && t == FieldType::Integer && id == QMetaType::Double) {
                const auto c = coerceValue(t, v);
                // Sets ok and tests it in one step; the value is replaced only if the conversion
                // gave a result.
                if ((ok = c.has_value())) v = *c;
            } else if (!ok && t == FieldType::Float && id == QMetaType::LongLong) {
                // Integers beyond 2^53 may be rounded here, as a double cannot hold them all.
                v = QVariant(double(v.toLongLong()));
                ok = true;
            } else if (!ok && t == FieldType::DateTime && id == QMetaType::QString) {
                // Reached for rows that came before "fields" and for texts that readDateTimeValue
                // handed on unparsed.
                const auto dt = dateTimeOf(v.toString());
                if ((ok = dt.has_value())) v = QVariant(*dt);
            }
            if (!ok)
                fail(QStringLiteral("linha %1, campo %2: valor%3 \"%4\" não é %5")
                         .arg(row + 1)
                         .arg(p.fields[i].name, QString::fromLatin1(which), v.toString(),
                              fieldTypeName(t)));
        }
    }
};

}  // namespace

DataPacket DataPacket::fromCbor(QByteArrayView bytes) {
    if (bytes.isEmpty()) throw PacketError(bad(QStringLiteral("vazio.")));
    // The bytes are not copied, so they must stay valid until the call returns. The packet itself
    // keeps none of them: its texts are decoded into strings of their own.
    QCborStreamReader stream(QByteArray::fromRawData(bytes.data(), bytes.size()));
    Reader reader(stream, bytes.size());
    DataPacket p = reader.readPacket();
    reader.expectEnd();
    return p;
}

QVariant readVariantCbor(QCborStreamReader& stream, const QString& where) {
    // The stream belongs to the caller and may hold more, so no end is expected and it is left
    // just past the variant. Its size is not known here, which turns off the checks of lengths
    // against the input. Nesting is counted from this variant, not from containers the caller has
    // open.
    Reader reader(stream);
    return reader.readVariant(Where{where});
}

ReplyEnvelope decodeReplyCbor(QByteArrayView body) {
    if (body.isEmpty()) throw PacketError(bad(QStringLiteral("resposta vazia.")));
    QCborStreamReader stream(QByteArray::fromRawData(body.data(), body.size()));
    Reader reader(stream, body.size());
    ReplyEnvelope env = reader.readReply();
    // Runs after the whole item has been read, so bytes after a good envelope still fail the
    // reply.
    reader.expectEnd();
    return env;
}

DataPacket DataPacket::fromCborValue(const QCborValue& value) {
    if (!value.isMap()) throw PacketError(bad(QStringLiteral("esperado um mapa.")));
    // Encodes the tree again and reads it as bytes, so that a packet from a tree passes the same
    // checks as one off the wire, at the cost of that extra pass.
    return fromCbor(value.toCbor());
}

DataPacket DataPacket::fromJson(QByteArrayView bytes) {
    QJsonParseError err;
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(bytes.data(), bytes.size()), &err);
    if (err.error != QJsonParseError::NoError)
        throw PacketError(bad(QStringLiteral("JSON malformado: %1 (posição %2).")
                                  .arg(err.errorString())
                                  .arg(err.offset)));
    if (!doc.isObject()) throw PacketError(bad(QStringLiteral("esperado um objeto JSON.")));
    // JSON has one number type, and Qt turns whole numbers into CBOR integers: 2.0 in a Float
    // column arrives as 2 and convertRow makes it a double again. QJsonObject keeps its keys
    // sorted, so "fields" comes before "rows" and "k" before "v" whatever their order in the text.
    return fromCborValue(QCborValue::fromJsonValue(doc.object()));
}

}  // namespace af
