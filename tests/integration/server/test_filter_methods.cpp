// The filter dialog's server methods against a real af-server on its demo database:
// GetAF answers the same AFs as GetAprovaAF for the same criteria, the branch groupings,
// the bounds of list arguments (long lists served in one parameter, too long ones
// refused), and the saved options of an operator per screen.
#include "contract/FilterPackets.h"
#include "platform/packet/DataPacket.h"
#include "platform/packet/Variant.h"
#include "tests/integration/server/DemoServerSuite.h"
#include "tests/support/AfServerProcess.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QElapsedTimer>
#include <QSet>

#include <gtest/gtest.h>

#include <optional>

using af::test::AfServerProcess;
using af::test::HttpReply;

namespace {

// Drives the filter methods over HTTP with CBOR bodies and checks the decoded packets. A Criteria
// holds one set of choices and lays it out as the positional arguments of either list method, so
// the two answers can be compared. call() sends the arguments and unpacks the reply, while keys()
// and column() pull one field out of its packet, as a set or in row order. Expected values mostly
// come from an unfiltered call made first, not from fixed demo data. The tests share the suite's
// server and its database, so saved options outlive the test that wrote them.
const QString kAprova = QStringLiteral("/CMP07600.rdmAprova/");

// Wraps the text as af::TextRef, where txt() passes a plain QString. encodeVariant() thus receives
// two different types, and the argument lists below choose between them position by position.
QVariant ref(const QString& t) {
    return QVariant::fromValue(af::TextRef{t});
}
QVariant txt(const QString& t) {
    return t;
}
// 30 December 1899 is day zero of the OLE date type. Criteria uses it for "no date chosen" and
// compares against it to set the date flag.
QVariant zeroDate() {
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}
QVariant date(int y, int m, int d) {
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

// The payload is filled only when ok is true; after a refusal it stays an invalid QVariant and
// message holds the reason.
struct Reply {
    int status = 0;
    bool ok = false;
    QString message;
    QVariant payload;
};

// The criteria as the dialog holds them, sent in either method's order and spelling.
struct Criteria {
    // Lists are written with an underscore around every code, such as "_F1_F2_".
    QString fornecedores, compradores, filiais;  // "" nothing chosen
    QString agrup;
    // Both kinds by default; the cases below narrow it to "A" for automatic and "_M" for manual.
    QString tipos = QStringLiteral("A_M");
    bool todosItens = true;
    QVariant dtIniAF = zeroDate(), dtFinAF = zeroDate();
    QString prodIni, prodFin;

    // Sixteen arguments whose meaning lies in their position. This method spells an empty list as
    // "T", whereas getAF() sends it empty.
    QVariantList aprovaAF() const {
        auto orT = [](const QString& l) { return l.isEmpty() ? QStringLiteral("T") : l; };
        // Only the start date is looked at, so a case that wants a date range has to set both
        // dates.
        const bool noDates = dtIniAF == zeroDate();
        // The upper product bound is padded with Z to 20 characters: "1" becomes "1" and 19 Zs, so
        // that longer codes beginning with 1 stay inside the range, and an empty bound becomes 20
        // Zs. A longer text is not cut.
        return {ref(orT(fornecedores)),
                ref(orT(compradores)),
                dtIniAF,
                dtFinAF,
                zeroDate(),
                zeroDate(),
                ref(noDates ? QStringLiteral("T") : QString()),
                ref(QStringLiteral("T")),
                txt(agrup),
                ref(tipos),
                ref(orT(filiais)),
                txt(prodIni),
                txt(prodFin.leftJustified(20, QLatin1Char('Z'))),
                ref(QStringLiteral("T")),
                ref(prodIni.isEmpty() && prodFin.isEmpty() ? QStringLiteral("T") : QString()),
                ref(todosItens ? QStringLiteral("S") : QStringLiteral("N"))};
    }
    // Fifteen arguments in an order of their own: the date flag comes before the second pair of
    // dates, the branches have a separate flag right after their text, and there is no flag for
    // the product range.
    QVariantList getAF() const {
        const bool noDates = dtIniAF == zeroDate();
        return {ref(fornecedores),
                ref(compradores),
                dtIniAF,
                dtFinAF,
                ref(noDates ? QStringLiteral("T") : QString()),
                zeroDate(),
                zeroDate(),
                ref(QStringLiteral("T")),
                txt(agrup),
                ref(tipos),
                ref(filiais),
                ref(filiais.isEmpty() ? QStringLiteral("T") : QString()),
                txt(prodIni),
                txt(prodFin.leftJustified(20, QLatin1Char('Z'))),
                ref(todosItens ? QStringLiteral("S") : QStringLiteral("N"))};
    }
};

class FilterMethodsTest : public af::test::DemoServerSuite<FilterMethodsTest> {
  protected:
    // Posts {"args": [...]} as CBOR, under the suite's token unless another is given. A body that
    // is not a CBOR map decodes to an empty map, so a failed request shows up as ok false with an
    // empty message and the HTTP status kept.
    static Reply call(const QString& method, const QVariantList& args,
                      const QString& token = token_) {
        QCborArray a;
        for (const QVariant& v : args) a.append(af::encodeVariant(v));
        QCborMap req;
        req.insert(QStringLiteral("args"), a);
        const HttpReply h =
            server_->post(kAprova + method, QCborValue(req).toCbor(), "application/cbor", token);
        Reply r;
        r.status = h.status;
        const QCborMap m = QCborValue::fromCbor(h.body).toMap();
        r.ok = m.value(QStringLiteral("ok")).toBool();
        r.message = m.value(QStringLiteral("message")).toString();
        if (r.ok) r.payload = af::decodeVariant(m.value(QStringLiteral("payload")));
        return r;
    }
    // The AF keys (CDFILDEST + CDFILLANC + NRAUTOFORN) of a packet's `field`.
    static QSet<QString> keys(const Reply& r, const char* field) {
        // A set ignores row order and repeated keys, so comparing two of them says only that the
        // same AFs were answered.
        QSet<QString> out;
        // ADD_FAILURE is used because googletest's ASSERT macros need a function returning void.
        // The test goes on with an empty set.
        if (!af::isPacket(r.payload)) {
            ADD_FAILURE() << "no packet: " << r.message.toStdString();
            return out;
        }
        const af::DataPacket& p = af::packetOf(r.payload);
        for (int i = 0; i < p.rowCount(); ++i)
            out.insert(p.value(i, QString::fromLatin1(field)).toString());
        return out;
    }
    // Keeps row order and repeats, so callers can count rows per supplier. Unlike keys() it
    // reports nothing when there is no packet, so callers check ok or the size themselves.
    static QStringList column(const Reply& r, const char* field) {
        QStringList out;
        if (!af::isPacket(r.payload)) return out;
        const af::DataPacket& p = af::packetOf(r.payload);
        for (int i = 0; i < p.rowCount(); ++i)
            out << p.value(i, QString::fromLatin1(field)).toString();
        return out;
    }
};

TEST_F(FilterMethodsTest, GetAFAnswersTheAFsOfTheListForTheSameCriteria) {
    const Reply all = call(QStringLiteral("GetAprovaAF"), Criteria{}.aprovaAF());
    ASSERT_TRUE(all.ok) << all.message.toStdString();
    const QStringList forn = column(all, "CDFORNECED");
    const QStringList dest = column(all, "CDFILDEST");
    // With three suppliers or more, choosing two of them must leave some AFs out.
    ASSERT_GE(QSet<QString>(forn.begin(), forn.end()).size(), 3)
        << "the demo needs AFs of several suppliers";
    // The codes come from the first and the last row, which must belong to different suppliers:
    // the row count checked further down adds up the rows of both.
    const QString twoSuppliers =
        QLatin1Char('_') + forn.first() + QLatin1Char('_') + forn.last() + QLatin1Char('_');
    const QString oneBranch = QLatin1Char('_') + dest.first() + QLatin1Char('_');

    const Reply groups = call(QStringLiteral("GetAgrupFili"), {});
    ASSERT_TRUE(groups.ok) << groups.message.toStdString();
    const QStringList grupos = column(groups, "CDGRUPFILI");
    ASSERT_FALSE(grupos.isEmpty());

    struct Case {
        const char* name;
        Criteria k;
    };
    Criteria suppliers;
    suppliers.fornecedores = twoSuppliers;
    Criteria branch;
    branch.filiais = oneBranch;
    Criteria both;
    both.fornecedores = twoSuppliers;
    both.filiais = oneBranch;
    Criteria grouping;
    grouping.agrup = grupos.first();
    Criteria automatic;
    automatic.tipos = QStringLiteral("A");
    Criteria manual;
    manual.tipos = QStringLiteral("_M");
    Criteria changed;
    changed.todosItens = false;
    Criteria dates;
    dates.dtIniAF = date(2000, 1, 1);
    dates.dtFinAF = date(2100, 1, 1);
    Criteria noDates;
    // A range before the demo's AFs, where both methods have to agree on an empty answer.
    noDates.dtIniAF = date(1990, 1, 1);
    noDates.dtFinAF = date(1990, 1, 2);
    Criteria products;
    products.prodIni = QStringLiteral("0");
    products.prodFin = QStringLiteral("1");
    Criteria nobody;
    nobody.compradores = QStringLiteral("_NINGUEM_");
    const Case cases[] = {{"all", {}},
                          {"two suppliers", suppliers},
                          {"one branch", branch},
                          {"suppliers and branch", both},
                          {"grouping", grouping},
                          {"automatic", automatic},
                          {"manual", manual},
                          {"changed items", changed},
                          {"AF dates", dates},
                          {"no AF in the dates", noDates},
                          {"product range", products},
                          {"unknown buyer", nobody}};
    int narrowed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply list = call(QStringLiteral("GetAprovaAF"), c.k.aprovaAF());
        const Reply afs = call(QStringLiteral("GetAF"), c.k.getAF());
        ASSERT_TRUE(list.ok) << list.message.toStdString();
        ASSERT_TRUE(afs.ok) << afs.message.toStdString();
        // The two methods name the key field differently, CONC in GetAF and CONCCAMPO in
        // GetAprovaAF, but the values must match.
        EXPECT_EQ(keys(afs, "CONC"), keys(list, "CONCCAMPO"));
        // Equal answers prove little if both are empty or both hold everything, so only a real
        // subset counts: of 40 AFs, an answer of 12 would count, 0 or 40 would not. At least four
        // of the twelve cases have to narrow the list this way.
        if (!keys(list, "CONCCAMPO").isEmpty() && keys(list, "CONCCAMPO").size() < forn.size())
            ++narrowed;
    }
    EXPECT_GE(narrowed, 4) << "the criteria did not narrow the list";

    // Two suppliers: only theirs, and all of theirs.
    const Reply two = call(QStringLiteral("GetAprovaAF"), suppliers.aprovaAF());
    const QStringList twoForn = column(two, "CDFORNECED");
    EXPECT_EQ(QSet<QString>(twoForn.begin(), twoForn.end()),
              (QSet<QString>{forn.first(), forn.last()}));
    // The set above shows that no other supplier slipped in; this row count shows that none of the
    // two suppliers' AFs is missing.
    EXPECT_EQ(twoForn.size(), forn.count(forn.first()) + forn.count(forn.last()));

    // GetAF's own spellings: "T" for suppliers is also all; the branches' own flag wins over the
    // text.
    Criteria spelled;
    QVariantList args = spelled.getAF();
    // Edited by position in getAF(): 0 is the suppliers, 10 the branches' text and 11 the
    // branches' flag. A change in that order has to be repeated here.
    args[0] = ref(QStringLiteral("T"));
    args[10] = ref(oneBranch);
    args[11] = ref(QStringLiteral("T"));
    // Index 10 names one branch, yet the full list is expected because the flag says "T".
    EXPECT_EQ(keys(call(QStringLiteral("GetAF"), args), "CONC").size(), forn.size());
}

// Each reply of the filter dialogs' methods carries its packet schema of the contract, whole
// (names, kinds and sizes) after the trip through the wire.
TEST_F(FilterMethodsTest, RepliesCarryTheContractsSchemas) {
    const Reply groups = call(QStringLiteral("GetAgrupFili"), {});
    ASSERT_TRUE(groups.ok) << groups.message.toStdString();
    const QStringList codes = column(groups, "CDGRUPFILI");
    ASSERT_FALSE(codes.isEmpty());
    struct Case {
        const char* method;
        QVariantList args;
        const QList<af::FieldDef>& fields;
    };
    // GetAF appears twice: once with all fifteen arguments and once with the first alone, which
    // must also succeed and carry the same fields.
    const Case cases[] = {
        {"GetAgrupFili", {}, af::contract::agrupFiliFields()},
        {"GetFiliAgrupFili", {txt(codes.first())}, af::contract::filiAgrupFiliFields()},
        {"GetAF", Criteria{}.getAF(), af::contract::afPickFields()},
        {"GetAF", {ref(QStringLiteral("T"))}, af::contract::afPickFields()},
        {"GetOpcaoFiltro", {txt(QStringLiteral("CMP07601"))}, af::contract::opcaoFiltroFields()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const Reply r = call(QString::fromLatin1(c.method), c.args);
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        ASSERT_TRUE(af::isPacket(r.payload));
        // Compares the complete field lists, so a changed order of the fields fails as well.
        EXPECT_EQ(af::packetOf(r.payload).fields, c.fields);
    }
}

TEST_F(FilterMethodsTest, GroupingsAndTheirBranches) {
    const Reply groups = call(QStringLiteral("GetAgrupFili"), {});
    ASSERT_TRUE(groups.ok);
    const QStringList codes = column(groups, "CDGRUPFILI");
    ASSERT_GE(codes.size(), 2);
    // Sorted by QString's own comparison, so the server's order has to agree with character code
    // order and not with that of a language.
    QStringList sorted = codes;
    sorted.sort();
    EXPECT_EQ(codes, sorted);
    // A null QString equals an empty one, so this finds names that are missing as well as names
    // that are blank.
    EXPECT_FALSE(column(groups, "NMGRUPFILI").contains(QString()));

    const Reply members = call(QStringLiteral("GetFiliAgrupFili"), {txt(codes.first())});
    ASSERT_TRUE(members.ok) << members.message.toStdString();
    const QStringList fili = column(members, "CDFILIAL");
    ASSERT_FALSE(fili.isEmpty());
    for (const QString& g : column(members, "CDGRUPFILI")) EXPECT_EQ(g, codes.first());
    for (const QString& m : column(members, "IDMARCADO")) EXPECT_EQ(m, QStringLiteral("N"));
    EXPECT_FALSE(column(members, "NMFILIAL").contains(QString()));

    // The AF list of the grouping holds only its branches.
    Criteria k;
    k.agrup = codes.first();
    const QStringList dest = column(call(QStringLiteral("GetAprovaAF"), k.aprovaAF()), "CDFILDEST");
    // Branches of the grouping without an AF are fine; an AF of a branch outside it is not.
    for (const QString& d : dest) EXPECT_TRUE(fili.contains(d)) << d.toStdString();

    // An unknown code and an empty one get the same refusal, not an empty packet.
    for (const char* unknown : {"9999999999", ""}) {
        SCOPED_TRACE(unknown);
        const Reply r =
            call(QStringLiteral("GetFiliAgrupFili"), {txt(QString::fromLatin1(unknown))});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, QStringLiteral("Agrupamento de Filial não cadastrado."));
    }
}

// Long lists are parsed in one pass and bound as one parameter; past the bound a clear refusal.
TEST_F(FilterMethodsTest, LongListsAreServedAndTooLongOnesRefused) {
    const Reply all = call(QStringLiteral("GetAprovaAF"), Criteria{}.aprovaAF());
    ASSERT_TRUE(all.ok);
    const QString real = column(all, "CDFORNECED").first();
    // Builds a list of n made-up keys and then the extra one: bulk(2, "F") gives
    // "_X0000000_X0000001_F_". Each made-up key takes nine characters with its underscore, which
    // is where the reserve comes from.
    auto bulk = [](int n, const QString& extra) {
        QString l = QStringLiteral("_");
        l.reserve(n * 9 + extra.size() + 2);
        for (int i = 0; i < n; ++i) l += QStringLiteral("X%1_").arg(i, 7, 10, QLatin1Char('0'));
        if (!extra.isEmpty()) l += extra + QLatin1Char('_');
        return l;
    };
    const QString one = QStringLiteral("_") + real + QStringLiteral("_");
    // The same key 200,001 times. The list is expected to be served, so repeats must not count
    // towards the bound of 100,000 codes.
    const QString repeated = one + QString(real + QLatin1Char('_')).repeated(200000);

    struct Case {
        const char* name;
        QString list;
        std::optional<QString> refusal;
    };
    // The real key adds one to each bulk() count: 79,999 gives 80,000 keys, 99,999 lands exactly
    // on the bound, and 100,001 gives 100,002, which is refused. The long key has 65 characters
    // against a limit of 64, and "_a__b_" has an empty key between its two middle underscores.
    const Case cases[] = {
        {"80,000 keys", bulk(79999, real), std::nullopt},
        {"the bound", bulk(99999, real), std::nullopt},
        {"200,000 repeats of one key", repeated, std::nullopt},
        {"past the bound", bulk(100001, real),
         QStringLiteral("GetAprovaAF: lista de fornecedores inválida (mais de 100000 códigos).")},
        {"a key too long", QLatin1Char('_') + QString(65, QLatin1Char('9')) + QLatin1Char('_'),
         QStringLiteral(
             "GetAprovaAF: lista de fornecedores inválida (código com mais de 64 caracteres).")},
        {"an empty key", QStringLiteral("_a__b_"),
         QStringLiteral("GetAprovaAF: lista de fornecedores inválida (código vazio na lista).")},
    };
    // The made-up keys match no supplier, so every served list has to answer just the rows of the
    // one real supplier.
    const int expected = column(all, "CDFORNECED").count(real);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Criteria k;
        k.fornecedores = c.list;
        QElapsedTimer t;
        t.start();
        const Reply r = call(QStringLiteral("GetAprovaAF"), k.aprovaAF());
        const qint64 ms = t.elapsed();
        // Refusals also arrive with status 200; the "ok" value and the message tell them apart
        // from an answer.
        EXPECT_EQ(r.status, 200);
        if (c.refusal) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.message, *c.refusal);
        } else {
            ASSERT_TRUE(r.ok) << r.message.toStdString();
            EXPECT_EQ(column(r, "CDFORNECED").size(), expected);
        }
        // Not a speed check (bench/ measures that): a record of what it took here.
        RecordProperty(c.name, int(ms));
    }
    // The same bound for GetAF's lists.
    Criteria k;
    // Without an extra key this is 100,001 codes, the smallest count past the bound.
    k.compradores = bulk(100001, QString());
    const Reply r = call(QStringLiteral("GetAF"), k.getAF());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message,
              QStringLiteral("GetAF: lista de compradores inválida (mais de 100000 códigos)."));
}

TEST_F(FilterMethodsTest, SavedOptionsBelongToTheOperatorAndTheScreen) {
    // Builds a packet of name and value rows exactly as given. Repeated or empty names are not
    // filtered, which the refused cases further down rely on.
    auto options = [](std::initializer_list<std::pair<const char*, QString>> values) {
        af::DataPacket p(af::contract::opcaoFiltroFields());
        for (const auto& [n, v] : values) p.appendRow({QString::fromLatin1(n), v});
        return af::packetVariant(std::move(p));
    };
    // Returns the saved options as a map. It expects ok even where nothing was saved, so a screen
    // without options must answer an empty packet and not a refusal.
    auto read = [&](const QString& screen, const QString& token) {
        QMap<QString, QString> out;
        const Reply r = call(QStringLiteral("GetOpcaoFiltro"), {txt(screen)}, token);
        EXPECT_TRUE(r.ok) << r.message.toStdString();
        if (!r.ok) return out;
        const af::DataPacket& p = af::packetOf(r.payload);
        for (int i = 0; i < p.rowCount(); ++i)
            out.insert(p.value(i, u"NMOPCAO").toString(), p.value(i, u"DSVALOR").toString());
        return out;
    };
    const QString screen = QStringLiteral("CMP07601");
    // One underscore and 20,000 pieces of 11 characters, 220,001 characters in all, so the
    // comparison below also shows that a long value comes back uncut.
    const QString longList = QStringLiteral("_") + QStringLiteral("0000012345_").repeated(20000);
    // This first set holds stPesqAF, which the next one lacks. The exact map compared below would
    // show it if the second save merged instead of replacing.
    ASSERT_TRUE(
        call(QStringLiteral("SetOpcaoFiltro"),
             {txt(screen), options({{"stPesqFornecedor", longList}, {"stPesqAF", QString()}})})
            .ok);
    // Saving again replaces the whole set.
    const Reply again = call(QStringLiteral("SetOpcaoFiltro"),
                             {txt(screen), options({{"stPesqFornecedor", QStringLiteral("_F1_")},
                                                    {"stPesqComprador", longList}})});
    ASSERT_TRUE(again.ok) << again.message.toStdString();

    // A new log-in of the same operator finds them; another operator and another screen do not.
    const QString newSession =
        server_->login(QStringLiteral("COMP01"), server_->demoPassword(QStringLiteral("COMP01")),
                       QStringLiteral("0001"));
    ASSERT_FALSE(newSession.isEmpty());
    const QMap<QString, QString> back = read(screen, newSession);
    EXPECT_EQ(back,
              (QMap<QString, QString>{{QStringLiteral("stPesqFornecedor"), QStringLiteral("_F1_")},
                                      {QStringLiteral("stPesqComprador"), longList}}));
    EXPECT_TRUE(read(QStringLiteral("CMP07603"), newSession).isEmpty());
    const QString other =
        server_->login(QStringLiteral("GER01"), server_->demoPassword(QStringLiteral("GER01")),
                       QStringLiteral("0001"));
    ASSERT_FALSE(other.isEmpty());
    EXPECT_TRUE(read(screen, other).isEmpty());

    struct Bad {
        const char* name;
        QVariantList args;
        QString message;
    };
    af::DataPacket many(af::contract::opcaoFiltroFields());
    // The 201 names o0 to o200 are all different, so it is the limit of 200 that refuses the
    // packet and not the rule against repeats.
    for (int i = 0; i < 201; ++i) many.appendRow({QStringLiteral("o%1").arg(i), QString()});
    // Only the first of the contract's fields and no rows: the packet has to be refused for its
    // shape alone.
    af::DataPacket noValue;
    noValue.fields = {af::contract::opcaoFiltroFields().at(0)};
    const Bad bad[] = {
        {"too many",
         {txt(screen), af::packetVariant(many)},
         QStringLiteral("Opções demais para salvar (máximo 200).")},
        {"repeated name",
         {txt(screen), options({{"a", QString()}, {"a", QString()}})},
         QStringLiteral("Nome de opção inválido ou repetido: \"a\".")},
        {"empty name",
         {txt(screen), options({{"", QStringLiteral("x")}})},
         QStringLiteral("Nome de opção inválido ou repetido: \"\".")},
        {"no value field",
         {txt(screen), af::packetVariant(noValue)},
         QStringLiteral("SetOpcaoFiltro: o pacote deve ter os campos NMOPCAO e DSVALOR.")},
        {"no screen",
         {txt(QString()), options({})},
         QStringLiteral("Código de tela inválido para as opções salvas.")},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const Reply r = call(QStringLiteral("SetOpcaoFiltro"), b.args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, b.message);
    }
    // The two options are those of the second save. Had a refused save cleared the set first or
    // stored part of its rows, the count would differ. It is read with the suite's first token,
    // which must still work after the later log-ins.
    EXPECT_EQ(read(screen, token_).size(), 2) << "a refused save changed the saved options";
}

}  // namespace
