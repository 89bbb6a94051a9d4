/*
 * Fills an empty database with a linked set of purchasing data and returns the operators with
 * their plain passwords, which demoLine turns into text. The rows are written from the master
 * tables down to the AFs, and each section leaves codes, brands or prices in local lists that
 * later sections pick from, so the sections can't be reordered freely. Most variety comes from
 * remainders of the loop counter, the rest from one seeded generator; dates count from the current
 * day. A failed insert throws StoreError out of the fill, and no transaction is opened here, so
 * that is up to the caller.
 */
#include "server/store/DemoData.h"

#include <QDate>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <sodium.h>

#include <algorithm>

namespace af::store {

namespace {

// Demo-only seed: the same demo data in every demo database (passwords excepted).
constexpr quint32 kDemoSeed = 7600;

// A null that still carries the string type, so that it is bound as SQL NULL. It is not the same
// as an empty string: the branches below use both.
QVariant nullText() {
    return QVariant(QMetaType(QMetaType::QString));
}

// Bulk inserts: each statement prepared once and run for every row.
class Inserter {
  public:
    explicit Inserter(Store& s) : s_(s) {}
    // Binding is by position, so `values` needs one entry for each name in `cols`, in the same
    // order. A failure to prepare or to run throws StoreError with the driver's text, which ends
    // the whole fill.
    void operator()(const QString& table, const QStringList& cols, const QVariantList& values) {
        // The column list is part of the key because one table can be filled with different
        // columns: PRODUTO gets four for a group, six for a subgroup and eight for a product,
        // which makes three statements.
        const QString key = table + QLatin1Char('|') + cols.join(QLatin1Char(','));
        auto it = queries_.find(key);
        if (it == queries_.end()) {
            QStringList marks;
            for (qsizetype i = 0; i < cols.size(); ++i) marks << QStringLiteral("?");
            QSqlQuery q(s_.db());
            // Table and column names become part of the SQL text, so they must be constants of the
            // program; the values go through the placeholders. Three columns give "VALUES (?, ?,
            // ?)".
            const QString sql =
                QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(table, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
            if (!q.prepare(sql))
                throw StoreError(
                    QStringLiteral("prepare failed: %1 [%2]").arg(q.lastError().text(), sql));
            // insert() returns the iterator of the new entry, so the code below works alike for a
            // cached and a new statement.
            it = queries_.insert(key, q);
        }
        QSqlQuery& q = it.value();
        for (int i = 0; i < values.size(); ++i) q.bindValue(i, values[i]);
        if (!q.exec())
            throw StoreError(
                QStringLiteral("insert into %1 failed: %2").arg(table, q.lastError().text()));
    }

  private:
    // Held by reference: the store must outlive the inserter, whose prepared queries use its
    // connection.
    Store& s_;
    QHash<QString, QSqlQuery> queries_;
};

// Draws from libsodium's random source and not from the seeded generator, so passwords differ
// between databases and making them does not shift the seeded data.
QString generatePassword() {
    static const char alphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
    QString out;
    // The alphabet has 31 characters and leaves out i, l, o, 0 and 1, which are easily misread.
    // sizeof also counts the closing zero byte (32), hence the - 1: the index runs from 0 to 30.
    for (int i = 0; i < 12; ++i)
        out += QLatin1Char(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
    return out;
}

// The weekday list feeds both the S/N day columns of PERIENTR and the choice of delivery dates, so
// the stored periodicity and the dates of the AFs agree.
struct Periodicity {
    QString code;
    QString name;
    QList<int> weekdays;  // Qt: 1 Monday .. 7 Sunday
};

// Suppliers pick an entry by its position, 0 to 2, so the order matters and a shorter list would
// be read past its end.
const QList<Periodicity>& periodicities() {
    static const QList<Periodicity> list = {
        {QStringLiteral("01"), QStringLiteral("Semanal - Segunda"), {1}},
        {QStringLiteral("02"), QStringLiteral("Terça e Quinta"), {2, 4}},
        {QStringLiteral("03"), QStringLiteral("Dias úteis"), {1, 2, 3, 4, 5}},
    };
    return list;
}

// The first date at or after `d` on an allowed weekday (any day without a periodicity).
QDate allowedOnOrAfter(QDate d, const QList<int>& weekdays) {
    // Without this return an empty list would loop forever. For the same reason the list must hold
    // days from 1 to 7. With {2, 4} a Wednesday moves one day to Thursday; with {1} a Friday moves
    // three days to Monday.
    if (weekdays.isEmpty()) return d;
    while (!weekdays.contains(d.dayOfWeek())) d = d.addDays(1);
    return d;
}

}  // namespace

// Looks at the operators alone: rows in other tables do not make the database count as filled.
bool isEmptyDatabase(Store& s) {
    return s.scalar(QStringLiteral("SELECT COUNT(*) FROM OPERADOR")).toLongLong() == 0;
}

// The line holds the password in plain text. All five values are put in by one arg() call, so a
// percent sign inside a value is not taken for a placeholder.
QString demoLine(const DemoOperator& op) {
    return QStringLiteral("demo operador %1 senha %2 direitos %3 filial %4 nome %5")
        .arg(op.operador, op.senha, op.direitos, op.filial, op.nome);
}

// Expects an empty database: the codes are fixed, so a second run would write the same ones again.
// `hashPassword` is called once per operator, and its result is what goes into the table.
QList<DemoOperator> fillDemoData(Store& s, QString (*hashPassword)(const QString&)) {
    // All draws advance one fixed sequence. Adding, removing or moving a bounded() call changes
    // every seeded value after it, even in sections that were not touched.
    QRandomGenerator rng(kDemoSeed);
    Inserter ins(s);
    // Turns a plain day into its first moment and lets the store give it the form its date columns
    // take.
    auto date = [&s](const QDate& d) { return s.dateParam(d.startOfDay()); };
    // Read once, so that the relative dates below count from the same day even if the fill runs
    // past midnight.
    const QDate today = QDate::currentDate();

    // Branches: 0003 buys through the central branch 0001; 0002 has an empty central code.
    struct Branch {
        const char* code;
        const char* name;
        // Three cases are kept apart: nullptr becomes NULL, "" stays an empty string, and a code
        // names the central branch.
        const char* central;
    };
    const Branch branches[] = {
        {"0001", "Matriz São Paulo", nullptr},
        {"0002", "Filial Campinas", ""},
        {"0003", "Filial Santos", "0001"},
        {"0004", "Filial Curitiba", nullptr},
        {"0005", "Filial Porto Alegre", nullptr},
        {"0006", "Centro de Distribuição Jundiaí", nullptr},
    };
    QStringList branchCodes;
    for (const Branch& b : branches) {
        // The codes are plain ASCII. The names hold accented letters, which take more than one
        // byte in UTF-8, so they are decoded with fromUtf8 instead.
        const QString code = QString::fromLatin1(b.code);
        // The position in this list matters later: AFs and particularities choose their branch by
        // index.
        branchCodes << code;
        ins(QStringLiteral("FILIAL"),
            {QStringLiteral("CDFILIAL"), QStringLiteral("NMFILIAL"), QStringLiteral("CDFILCENTCMP"),
             QStringLiteral("DSEMAILFILIAL"), QStringLiteral("DSSMTPFILIAL"),
             QStringLiteral("NRPORTASMTP")},
            {code, QString::fromUtf8(b.name),
             b.central ? QVariant(QString::fromLatin1(b.central)) : nullText(),
             QStringLiteral("compras%1@demo.invalid").arg(code), QStringLiteral("127.0.0.1"),
             2525});
        // Branch 0004 alone gets a time in HRLIMITEALTERAAF; the others get NULL, so both cases
        // occur.
        ins(QStringLiteral("PARAMFILIAL"),
            {QStringLiteral("CDFILIAL"), QStringLiteral("DSLINKECOMMERCE"),
             QStringLiteral("HRLIMITEALTERAAF")},
            {code, QStringLiteral("https://portal.demo.invalid/fornecedor/%1").arg(code),
             code == QLatin1String("0004") ? QVariant(QStringLiteral("17:00:00")) : nullText()});
    }
    ins(QStringLiteral("GRUPFILI"), {QStringLiteral("CDGRUPFILI"), QStringLiteral("NMGRUPFILI")},
        {QStringLiteral("0000000001"), QStringLiteral("Filiais de São Paulo")});
    ins(QStringLiteral("GRUPFILI"), {QStringLiteral("CDGRUPFILI"), QStringLiteral("NMGRUPFILI")},
        {QStringLiteral("0000000002"), QStringLiteral("Filiais do Sul")});
    for (const char* b : {"0001", "0002", "0003", "0006"})
        ins(QStringLiteral("FILIGRUPFILI"),
            {QStringLiteral("CDGRUPFILI"), QStringLiteral("CDFILIAL")},
            {QStringLiteral("0000000001"), QString::fromLatin1(b)});
    for (const char* b : {"0004", "0005"})
        ins(QStringLiteral("FILIGRUPFILI"),
            {QStringLiteral("CDGRUPFILI"), QStringLiteral("CDFILIAL")},
            {QStringLiteral("0000000002"), QString::fromLatin1(b)});

    // Delivery periodicities.
    static const char* const dayCols[] = {"IDSEGUNDA", "IDTERCA",  "IDQUARTA", "IDQUINTA",
                                          "IDSEXTA",   "IDSABADO", "IDDOMINGO"};
    for (const Periodicity& p : periodicities()) {
        QStringList cols{QStringLiteral("CDPERIENTR"), QStringLiteral("NMPERIENTR")};
        QVariantList vals{p.code, p.name};
        // Qt counts days from 1 for Monday and the array starts at 0, hence d - 1. Periodicity 02
        // with {2, 4} gets S in IDTERCA and IDQUINTA and N in the other five columns.
        for (int d = 1; d <= 7; ++d) {
            cols << QString::fromLatin1(dayCols[d - 1]);
            vals << QString(p.weekdays.contains(d) ? QStringLiteral("S") : QStringLiteral("N"));
        }
        ins(QStringLiteral("PERIENTR"), cols, vals);
    }

    // Suppliers: every 4th generates AFs by delivery date, every 5th has a periodicity,
    // 1020 uses the settings of its related supplier 1001.
    static const char* const supplierNames[] = {
        "Alfa Distribuidora", "Beta Alimentos",     "Cereais do Vale",  "Delta Embalagens",
        "Estrela Laticínios", "Frigorífico Fortes", "Granja Boa Vista", "Higiene Total",
        "Indústria Ipê",      "Juta Têxtil",        "Kappa Bebidas",    "Limpeza Lírio",
        "Moinho Mineiro",     "Norte Frutas",       "Óleos Ouro",       "Papelaria Prado",
        "Química Quartzo",    "Rações Rio",         "Sabor do Sul",     "Transbordo Tupi"};
    struct Supplier {
        QString code;
        QList<int> weekdays;
        bool byDate;
    };
    QList<Supplier> suppliers;
    for (int i = 0; i < 20; ++i) {
        const QString code = QString::number(1001 + i);
        // True for i = 1, 5, 9, 13 and 17, which are suppliers 1002, 1006, 1010, 1014 and 1018.
        const bool byDate = i % 4 == 1;
        // -1 means no periodicity. i = 2, 7, 12 and 17 give entries 0, 1, 2 and again 0, so 1003
        // and 1018 deliver on Mondays. 1018 is also the one supplier that has both a periodicity
        // and AFs by delivery date.
        const int per = i % 5 == 2 ? (i / 5) % 3 : -1;
        // An empty weekday list stands for any day, as allowedOnOrAfter reads it.
        suppliers << Supplier{code, per >= 0 ? periodicities()[per].weekdays : QList<int>{},
                              byDate};
        const QString name = QString::fromUtf8(supplierNames[i]);
        // The settings turn on remainders with different divisors, so the suppliers show many
        // combinations. For i = 7 (1008) there is no copy address, IDTPENVAFNORMAL is F, the
        // periodicity is 02, VRMINIMOAF is 750 and QTLOTEMIN is 20.
        ins(QStringLiteral("FORNECEDOR"),
            {QStringLiteral("CDFORNECED"), QStringLiteral("IDTPIJURFORN"),
             QStringLiteral("NRINSJURFORN"), QStringLiteral("NMRAZSOCFORN"),
             QStringLiteral("NMFANTFORN"), QStringLiteral("DSEMAILCOT"),
             QStringLiteral("DSMAILCOTCOP"), QStringLiteral("IDUTILZIPAF"),
             QStringLiteral("IDTPENVAFNORMAL"), QStringLiteral("IDTPENVAFFOR"),
             QStringLiteral("IDGERAFDTENT"), QStringLiteral("CDPERIENTR"),
             QStringLiteral("IDPERALTAFCONF"), QStringLiteral("IDSITUATENDIMENTOAF"),
             QStringLiteral("USR_INTEGRAMESAP"), QStringLiteral("VRMINIMOAF"),
             QStringLiteral("QTLOTEMIN")},
            {code, QStringLiteral("J"),
             QStringLiteral("%1000100").arg(10203040 + i * 1111, 8, 10, QLatin1Char('0')),
             name + QStringLiteral(" Ltda."), name,
             QStringLiteral("vendas%1@demo.invalid").arg(code),
             i % 3 == 0 ? QVariant(QStringLiteral("copia%1@demo.invalid").arg(code)) : nullText(),
             QString(i % 6 == 0 ? QStringLiteral("S") : QStringLiteral("N")),
             QString(i % 2 == 0 ? QStringLiteral("E") : QStringLiteral("F")),
             QString(i % 3 == 0 ? QStringLiteral("1") : QStringLiteral("2")),
             QString(byDate ? QStringLiteral("S") : QStringLiteral("N")),
             per >= 0 ? QVariant(periodicities()[per].code) : nullText(),
             QString(i % 4 == 3 ? QStringLiteral("S") : QStringLiteral("N")),
             QString(i % 5 == 4 ? QStringLiteral("S") : QStringLiteral("N")), QStringLiteral("N"),
             double((i % 4) * 250), double(i % 3 == 1 ? 20 : 0)});
    }
    // Done after the loop, when the rows of both suppliers exist.
    s.exec(QStringLiteral("UPDATE FORNECEDOR SET CDFORNERELAC = ? WHERE CDFORNECED = ?"),
           {QStringLiteral("1001"), QStringLiteral("1020")});

    // Product groups and the product tree: level 1 group, level 2 subgroup, level 3 product.
    struct Group {
        const char* code;
        const char* name;
        // The position gives the subgroup code, the first being 01. A name inserted in the middle
        // renumbers those after it and moves the products to other tree paths, including the fixed
        // paths looked up further down.
        QList<const char*> subs;
    };
    const QList<Group> groups = {
        {"01", "Alimentos", {"Grãos", "Laticínios", "Carnes"}},
        {"02", "Bebidas", {"Refrigerantes", "Sucos"}},
        {"03", "Limpeza", {"Detergentes", "Papel", "Desinfetantes"}},
        {"04", "Embalagens", {"Plásticas", "Papelão"}},
    };
    static const char* const productBases[] = {
        "Arroz",        "Feijão",        "Leite", "Queijo",     "Carne",
        "Frango",       "Refrigerante",  "Suco",  "Detergente", "Papel toalha",
        "Desinfetante", "Saco plástico", "Caixa", "Fita",       "Copo",
        "Açúcar",       "Café",          "Sabão", "Esponja",    "Bandeja"};
    static const char* const sizes[] = {"1 kg", "5 kg",     "500 g",    "1 L",
                                        "2 L",  "fardo 12", "caixa 24", "pacote 10"};
    static const char* const units[] = {"KG", "UN", "CX", "PC", "L", "FD"};
    // Groups and subgroups share this counter: 4 groups and 10 subgroups take 1000 to 1013. The
    // products start again at 20001, so the ranges do not meet.
    int nextCode = 1000;
    QStringList leafProducts;
    QHash<QString, QString> arvOf;
    for (const Group& g : groups) {
        const QString gc = QString::fromLatin1(g.code);
        ins(QStringLiteral("PRODUTO"),
            {QStringLiteral("CDPRODUTO"), QStringLiteral("CDARVPROD"),
             QStringLiteral("CDNVPRODUTO"), QStringLiteral("NMPRODUTO")},
            {QString::number(nextCode++), gc, QStringLiteral("1"), QString::fromUtf8(g.name)});
        for (int si = 0; si < g.subs.size(); ++si) {
            const QString sc = QStringLiteral("%1").arg(si + 1, 2, 10, QLatin1Char('0'));
            // The second subgroup of each group gets S in IDBLOQFORNCOTAF, and both subgroups of
            // group 02 get S in IDCARPRECLAF. 0202 is therefore the one with both.
            ins(QStringLiteral("GRUPPROD"),
                {QStringLiteral("CDGRUPPROD"), QStringLiteral("CDSUBGRUPPROD"),
                 QStringLiteral("NMGRUPPROD"), QStringLiteral("IDBLOQFORNCOTAF"),
                 QStringLiteral("IDCARPRECLAF")},
                {gc, sc, QString::fromUtf8(g.subs[si]),
                 QString(si == 1 ? QStringLiteral("S") : QStringLiteral("N")),
                 QString(gc == QLatin1String("02") ? QStringLiteral("S") : QStringLiteral("N"))});
            // A subgroup is also a row of the product tree. Its path is the group's path plus two
            // digits, such as "0102", and a product adds three more, such as "0102001".
            ins(QStringLiteral("PRODUTO"),
                {QStringLiteral("CDPRODUTO"), QStringLiteral("CDARVPROD"),
                 QStringLiteral("CDNVPRODUTO"), QStringLiteral("NMPRODUTO"),
                 QStringLiteral("CDGRUPPROD"), QStringLiteral("CDSUBGRUPPROD")},
                {QString::number(nextCode++), gc + sc, QStringLiteral("2"),
                 QString::fromUtf8(g.subs[si]), gc, sc});
        }
    }
    // 200 products spread over the ten subgroups.
    QList<QPair<QString, QString>> subgroups;
    // Walks the groups in the same order as above, so the paths built from this list belong to
    // subgroups that were stored.
    for (const Group& g : groups)
        for (int si = 0; si < g.subs.size(); ++si)
            subgroups << qMakePair(QString::fromLatin1(g.code),
                                   QStringLiteral("%1").arg(si + 1, 2, 10, QLatin1Char('0')));
    nextCode = 20001;
    for (int i = 0; i < 200; ++i) {
        // The remainder picks the subgroup and the quotient numbers the product within it, so each
        // of the ten gets 20 products. i = 1 gives "0102001", i = 5 gives "0301001" and i = 199
        // gives "0402020".
        const auto& sg = subgroups[i % subgroups.size()];
        const QString arv =
            sg.first + sg.second +
            QStringLiteral("%1").arg(i / subgroups.size() + 1, 3, 10, QLatin1Char('0'));
        const QString code = QString::number(nextCode++);
        // The size changes after each full round of the 20 base names, and the running number
        // makes the name unique: i = 45 gives "Frango 500 g 46".
        const QString name = QStringLiteral("%1 %2 %3")
                                 .arg(QString::fromUtf8(productBases[i % 20]),
                                      QString::fromUtf8(sizes[(i / 20) % 8]))
                                 .arg(i + 1);
        ins(QStringLiteral("PRODUTO"),
            {QStringLiteral("CDPRODUTO"), QStringLiteral("CDARVPROD"),
             QStringLiteral("CDNVPRODUTO"), QStringLiteral("NMPRODUTO"),
             QStringLiteral("SGUNIDADE"), QStringLiteral("CDGRUPPROD"),
             QStringLiteral("CDSUBGRUPPROD"), QStringLiteral("IDOFERTA")},
            {code, arv, QStringLiteral("3"), name, QString::fromLatin1(units[i % 6]), sg.first,
             sg.second, QString(i % 9 == 0 ? QStringLiteral("S") : QStringLiteral("N"))});
        leafProducts << code;
        arvOf.insert(code, arv);
    }

    // Brands, brands per product, quoted prices.
    static const char* const brandNames[] = {
        "Bom Gosto", "Campeã", "Da Casa", "Econômica", "Fazenda", "Gold",     "Horizonte", "Ideal",
        "Jangada",   "Kiko",   "Limpão",  "Mestre",    "Nobre",   "Original", "Primor"};
    QStringList brands;
    for (int i = 0; i < 15; ++i) {
        const QString code = QStringLiteral("%1").arg(i + 1, 5, 10, QLatin1Char('0'));
        brands << code;
        ins(QStringLiteral("MARCA"), {QStringLiteral("CDMARCA"), QStringLiteral("NMMARCA")},
            {code, QString::fromUtf8(brandNames[i])});
    }
    QHash<QString, QStringList> brandsOf;
    // The key must be built the same way here and where the AF items read it. The price is the one
    // before the supplier's surcharge.
    QHash<QString, double> priceOf;  // product|brand -> a price
    for (int i = 0; i < leafProducts.size(); ++i) {
        const QString& p = leafProducts[i];
        const int n = 1 + int(rng.bounded(3));
        QStringList bs;
        for (int k = 0; k < n; ++k) {
            // Steps of 5 over 15 brands give up to three different ones: product 12 gets the
            // brands at 12, 2 and 7. The check below matters if the number of brands or the step
            // changes, as it keeps a pair from being stored twice.
            const QString b = brands[(i + k * 5) % brands.size()];
            if (bs.contains(b)) continue;
            bs << b;
            ins(QStringLiteral("PRODMARCA"),
                {QStringLiteral("CDPRODUTO"), QStringLiteral("CDMARCA")}, {p, b});
            // Gives 2.00 to 99.99, since the draw runs from 0 to 9799.
            const double base = 2.0 + double(rng.bounded(9800)) / 100.0;
            priceOf.insert(p + QLatin1Char('|') + b, base);
            // Two or three suppliers quote each product and brand.
            const int quotes = 2 + int(rng.bounded(2));
            for (int q = 0; q < quotes; ++q) {
                // Steps of 7 over 20 suppliers keep those of one pair apart: product 15 is quoted
                // by the suppliers at 15, 2 and 9, which are 1016, 1003 and 1010.
                const QString sup = suppliers[(i + q * 7) % suppliers.size()].code;
                // Each further quotation is 5% of the base dearer: a base of 10.00 gives 10.00,
                // 10.50 and 11.00. The first is thus the lowest and rightly carries MENOR. The
                // quotation dates lie 0 to 59 days back.
                ins(QStringLiteral("COTACAO"),
                    {QStringLiteral("CDFORNECED"), QStringLiteral("CDPRODUTO"),
                     QStringLiteral("CDMARCA"), QStringLiteral("DTCOTACAO"),
                     QStringLiteral("VRPRECUNIITM"), QStringLiteral("IDMOTIVPRESC"),
                     QStringLiteral("DTVALIDADE")},
                    {sup, p, b, date(today.addDays(-int(rng.bounded(60)))), base * (1.0 + 0.05 * q),
                     q == 0 ? QVariant(QStringLiteral("MENOR")) : nullText(),
                     // The third quotation ran out yesterday: it no longer counts as a price.
                     q == 2 ? QVariant(date(today.addDays(-1)))
                            : QVariant(date(today.addDays(120)))});
            }
        }
        // The list has at least one brand, because the first round of the loop always adds one.
        // The AF items rely on this when they draw a brand from it.
        brandsOf.insert(p, bs);
    }
    // Particularities of every kind (1 to 9) per branch; every third one names the product's
    // first brand, so it applies only to that brand.
    static const char* const particulars[] = {
        "Marca exigida pelo laboratório",     "Marca preferida pela filial",
        "Marca com reclamações de qualidade", "Fornecedor homologado",
        "Fornecedor com melhor prazo",        "Fornecedor com entregas atrasadas",
        "Par homologado pela qualidade",      "Par preferido pela filial",
        "Par com devoluções recentes"};
    // i moves on by ten products and n counts the rows, so 20 rows are written. i = 20 has n = 2:
    // branch 0003, kind 3 and the product's first brand.
    for (int i = 0, n = 0; i < leafProducts.size(); i += 10, ++n) {
        const QString& p = leafProducts[i];
        ins(QStringLiteral("PARTICULAR"),
            {QStringLiteral("CDPRODUTO"), QStringLiteral("CDFILIAL"), QStringLiteral("PARTICULAR"),
             QStringLiteral("DSPATICULA"), QStringLiteral("CDMARCA")},
            {p, branchCodes[i % branchCodes.size()], QString::number(1 + n % 9),
             QString::fromUtf8(particulars[n % 9]),
             n % 3 == 2 ? QVariant(brandsOf.value(p).value(0)) : nullText()});
    }
    // Branch 0002 may not buy the subgroup "0102" except its first product; 0005 not "0301001".
    const QString sub0102 =
        s.scalar(QStringLiteral("SELECT CDPRODUTO FROM PRODUTO WHERE CDARVPROD = ?"),
                 {QStringLiteral("0102")})
            .toString();
    // Found by tree path and not by code, since the codes come from running counters and would
    // change with the lists above. The lookups need the products to be stored already.
    const QString p0102001 =
        s.scalar(QStringLiteral("SELECT CDPRODUTO FROM PRODUTO WHERE CDARVPROD = ?"),
                 {QStringLiteral("0102001")})
            .toString();
    const QString p0301001 =
        s.scalar(QStringLiteral("SELECT CDPRODUTO FROM PRODUTO WHERE CDARVPROD = ?"),
                 {QStringLiteral("0301001")})
            .toString();
    // The ban names the product row of the subgroup itself. The exception for one product below it
    // goes into another table, PRODCMPFILI.
    ins(QStringLiteral("PRODNCMP"), {QStringLiteral("CDFILIAL"), QStringLiteral("CDPRODUTO")},
        {QStringLiteral("0002"), sub0102});
    ins(QStringLiteral("PRODCMPFILI"), {QStringLiteral("CDFILIAL"), QStringLiteral("CDPRODUTO")},
        {QStringLiteral("0002"), p0102001});
    ins(QStringLiteral("PRODNCMP"), {QStringLiteral("CDFILIAL"), QStringLiteral("CDPRODUTO")},
        {QStringLiteral("0005"), p0301001});

    // Standard change justifications.
    static const char* const justs[] = {
        "Atraso na produção do fornecedor", "Falta de estoque no fornecedor",
        "Antecipação a pedido da filial",   "Ajuste de quantidade ao consumo",
        "Problema de transporte",           "Alteração de embalagem"};
    // Kept because the changed AF items store the text of a justification, not its code.
    QStringList justTexts;
    for (int i = 0; i < 6; ++i) {
        justTexts << QString::fromUtf8(justs[i]);
        ins(QStringLiteral("JUSTSOLI"), {QStringLiteral("CDJUSTSOL"), QStringLiteral("DSJUSTSOL")},
            {QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0')), justTexts.last()});
    }

    // Operators: three buyers, two managers, one without rights.
    QList<DemoOperator> ops = {
        {QStringLiteral("COMP01"),
         QStringLiteral("Ana Souza"),
         {},
         QStringLiteral("APAF"),
         QStringLiteral("0001")},
        {QStringLiteral("COMP02"),
         QStringLiteral("Bruno Lima"),
         {},
         QStringLiteral("APAF"),
         QStringLiteral("0002")},
        {QStringLiteral("COMP03"),
         QStringLiteral("Carla Dias"),
         {},
         QStringLiteral("APAF"),
         QStringLiteral("0004")},
        {QStringLiteral("GER01"),
         QStringLiteral("Marcos Prado"),
         {},
         QStringLiteral("APAF,GEAF"),
         QStringLiteral("0001")},
        {QStringLiteral("GER02"),
         QStringLiteral("Paula Reis"),
         {},
         QStringLiteral("APAF,GEAF"),
         QStringLiteral("0004")},
        {QStringLiteral("CONS01"),
         QStringLiteral("Rui Alves"),
         {},
         QStringLiteral("-"),
         QStringLiteral("0001")},
    };
    // By reference, so that the new password stays in the list that is returned.
    for (DemoOperator& op : ops) {
        op.senha = generatePassword();
        ins(QStringLiteral("OPERADOR"),
            {QStringLiteral("CDOPERADOR"), QStringLiteral("NMOPERADOR"),
             QStringLiteral("DSEMAILOPER"), QStringLiteral("CDFILIAL")},
            {op.operador, op.nome, op.operador.toLower() + QStringLiteral("@demo.invalid"),
             op.filial});
        // Only the hash reaches the table.
        ins(QStringLiteral("OPERSENHA"),
            {QStringLiteral("CDOPERADOR"), QStringLiteral("DSHASHSENHA"),
             QStringLiteral("DTALTERACAO")},
            {op.operador, hashPassword(op.senha), s.dateParam(QDateTime::currentDateTime())});
    }
    // Who works where: managers everywhere, buyers in their own region, the viewer at home.
    const QList<QPair<const char*, QStringList>> worksIn = {
        {"COMP01", branchCodes},
        {"COMP02",
         {QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003"),
          QStringLiteral("0005")}},
        {"COMP03", {QStringLiteral("0003"), QStringLiteral("0004"), QStringLiteral("0006")}},
        {"GER01", branchCodes},
        {"GER02", branchCodes},
        {"CONS01", {QStringLiteral("0001")}},
    };
    for (const auto& w : worksIn)
        for (const QString& b : w.second)
            ins(QStringLiteral("OPERFILIAL"),
                {QStringLiteral("CDOPERADOR"), QStringLiteral("CDFILIAL")},
                {QString::fromLatin1(w.first), b});
    const QList<QPair<const char*, const char*>> groupsOper = {
        {"COMPRAS", "Compradores"}, {"GERENCIA", "Gerência de compras"}, {"CONSULTA", "Consulta"}};
    for (const auto& g : groupsOper)
        ins(QStringLiteral("GRUPOPER"),
            {QStringLiteral("CDGRUPOPER"), QStringLiteral("NMGRUPOPER")},
            {QString::fromLatin1(g.first), QString::fromUtf8(g.second)});
    // CONSULTA has no row here, so CONS01 belongs to a group but gains no right from it.
    const QList<QPair<const char*, const char*>> rights = {
        {"COMPRAS", "APAF"}, {"GERENCIA", "APAF"}, {"GERENCIA", "GEAF"}};
    for (const auto& r : rights)
        ins(QStringLiteral("AUTGRUPOP"),
            {QStringLiteral("CDGRUPOPER"), QStringLiteral("IDAUTGRUPOP")},
            {QString::fromLatin1(r.first), QString::fromLatin1(r.second)});
    const QList<QPair<const char*, const char*>> members = {
        {"COMPRAS", "COMP01"}, {"COMPRAS", "COMP02"}, {"COMPRAS", "COMP03"},
        {"GERENCIA", "GER01"}, {"GERENCIA", "GER02"}, {"CONSULTA", "CONS01"}};
    for (const auto& m : members)
        ins(QStringLiteral("OPERGRUPOP"),
            {QStringLiteral("CDGRUPOPER"), QStringLiteral("CDOPERADOR")},
            {QString::fromLatin1(m.first), QString::fromLatin1(m.second)});
    // COMP02 is the one buyer with a value other than zero.
    const QList<QPair<const char*, double>> buyers = {
        {"COMP01", 0.0}, {"COMP02", 2.0}, {"COMP03", 0.0}};
    for (const auto& b : buyers)
        ins(QStringLiteral("COMPRADOR"),
            {QStringLiteral("CDOPERADOR"), QStringLiteral("VRDIASBLOQALTAF")},
            {QString::fromLatin1(b.first), b.second});
    // Pairs of buyer and manager: COMP01 has two managers, COMP02 and COMP03 have one each.
    const QList<QPair<const char*, const char*>> managers = {
        {"COMP01", "GER01"}, {"COMP02", "GER01"}, {"COMP03", "GER02"}, {"COMP01", "GER02"}};
    for (const auto& m : managers)
        ins(QStringLiteral("GERECOMP"),
            {QStringLiteral("CDOPERCOMP"), QStringLiteral("CDOPERGERE")},
            {QString::fromLatin1(m.first), QString::fromLatin1(m.second)});
    // One manager per branch: GER02 for 0004 and 0005, GER01 for the other four.
    for (const QString& b : branchCodes)
        ins(QStringLiteral("GESTORAF"), {QStringLiteral("CDFILIAL"), QStringLiteral("CDOPERADOR")},
            {b, QString(b == QLatin1String("0004") || b == QLatin1String("0005")
                            ? QStringLiteral("GER02")
                            : QStringLiteral("GER01"))});

    // 60 open AFs with 1 to 40 items and pending changes of every kind.
    const QStringList itemCols = {QStringLiteral("CDFILDEST"),    QStringLiteral("CDFILLANC"),
                                  QStringLiteral("NRAUTOFORN"),   QStringLiteral("CDPRODUTO"),
                                  QStringLiteral("CDMARCA"),      QStringLiteral("DTPROGITMAF"),
                                  QStringLiteral("QTPROGITMAF"),  QStringLiteral("VRPREUNIAF"),
                                  QStringLiteral("DTNOVAENTRAF"), QStringLiteral("QTNOVAPROGAF"),
                                  QStringLiteral("DSJUSTITMAF"),  QStringLiteral("IDTIPOLANITM"),
                                  QStringLiteral("CDOPERALTITM"), QStringLiteral("DTOPERAITAF")};
    // The values of both tables are matched to these lists by position, so a column moved here
    // must be moved in the row below too.
    const QStringList afCols = {QStringLiteral("CDFILDEST"),    QStringLiteral("CDFILLANC"),
                                QStringLiteral("NRAUTOFORN"),   QStringLiteral("DTAUTOFORN"),
                                QStringLiteral("CDFORNECED"),   QStringLiteral("DTPROGENTAF"),
                                QStringLiteral("VRTOTALAF"),    QStringLiteral("CDOPERADOR"),
                                QStringLiteral("IDOBLIBAFMAN"), QStringLiteral("IDTIPOLANCAF"),
                                QStringLiteral("IDAUDALTAF"),   QStringLiteral("IDTPENVAFFOR"),
                                QStringLiteral("NRSEQAPURAF"),  QStringLiteral("IDSITUATUAAF"),
                                QStringLiteral("IDATUSOLILAF"), QStringLiteral("IDTPENVAFNORMAL"),
                                QStringLiteral("IDCONFFORN"),   QStringLiteral("IDPERMALTAF"),
                                QStringLiteral("DTLIMENTAF")};
    for (int i = 0; i < 60; ++i) {
        const QString dest = branchCodes[i % branchCodes.size()];
        // Every third AF is entered at 0001 whatever its destination: i = 3 goes to 0004 but is
        // entered at 0001.
        const QString lanc = i % 3 == 0 ? QStringLiteral("0001") : dest;
        const QString nr = QStringLiteral("%1").arg(100001 + i, 10, 10, QLatin1Char('0'));
        const Supplier& sup = suppliers[i % 19];  // 1020 only through its related supplier
        const QString buyer = QStringLiteral("COMP0%1").arg(1 + i % 3);
        const QDate afDate = today.addDays(-(1 + i % 20));
        // Starts 7 to 21 days ahead and moves on to the supplier's next allowed weekday, so the
        // open AFs are not yet due on the day of the fill.
        const QDate delivery = allowedOnOrAfter(today.addDays(7 + i % 15), sup.weekdays);
        // Six AFs, i = 9, 19 and so on up to 59, have no pending change at all.
        const bool noChanges = i % 10 == 9;
        // The first two AFs fix the smallest and the largest size, so both are certain to occur;
        // the others are drawn from 1 to 40.
        const int nItems = i == 0 ? 1 : i == 1 ? 40 : 1 + int(rng.bounded(40));

        QSet<QString> used;
        QList<QVariantList> items;
        double total = 0;
        // A product drawn twice is thrown away and drawn again, so an AF holds it once. This ends
        // because 200 products are more than the largest AF needs; a size above that number would
        // never be reached.
        while (items.size() < nItems) {
            const QString p = leafProducts[int(rng.bounded(leafProducts.size()))];
            if (used.contains(p)) continue;
            used.insert(p);
            const QStringList& bs = brandsOf.value(p);
            const QString b = bs[int(rng.bounded(bs.size()))];
            // Suppliers with AFs by delivery date get one date for all items. For the others an
            // item comes 0, 1 or 2 weeks later; whole weeks keep the weekday, so the date stays
            // allowed.
            const QDate itemDate =
                sup.byDate
                    ? delivery
                    : allowedOnOrAfter(delivery.addDays(7 * int(rng.bounded(3))), sup.weekdays);
            // Steps of ten from 10 to 500.
            const double qty = double(10 * (1 + rng.bounded(50)));
            const double price = priceOf.value(p + QLatin1Char('|') + b, 10.0);
            // Adds up the current quantities and prices; pending changes are not part of the AF's
            // total.
            total += qty * price;
            // 0 none, 1 new date, 2 new quantity, 3 both.
            const int kind = noChanges ? 0 : int(rng.bounded(4));
            QVariant newDate = nullText();
            QVariant newQty = QVariant(QMetaType(QMetaType::Double));
            // The new date lies at least 3 days after the current one, before it moves on to an
            // allowed weekday, so it is always a real change.
            if (kind == 1 || kind == 3)
                newDate = date(
                    allowedOnOrAfter(itemDate.addDays(3 + int(rng.bounded(10))), sup.weekdays));
            // Ten more or five less. The smallest quantity is 10, so the result is never below 5.
            if (kind == 2 || kind == 3) newQty = qty + (rng.bounded(2) ? 10.0 : -5.0);
            const bool changed = kind != 0;
            // In the order of itemCols. Justification, type, operator and time are filled together
            // when something changed and are otherwise all null. The time is yesterday at 09:00
            // plus i minutes, so AF 30 has 09:30.
            items << QVariantList{
                dest,
                lanc,
                nr,
                p,
                b,
                date(itemDate),
                qty,
                price,
                newDate,
                newQty,
                changed ? QVariant(justTexts[int(rng.bounded(justTexts.size()))]) : nullText(),
                changed ? QVariant(QStringLiteral("A")) : nullText(),
                changed ? QVariant(buyer) : nullText(),
                changed ? s.dateParam(today.addDays(-1).startOfDay().addSecs(9 * 3600 + i * 60))
                        : nullText()};
        }
        // By delivery date: one date per AF, so a new date applies to every changed item alike.
        if (sup.byDate) {
            // The first new date found replaces the later ones; items without a new date stay
            // without. Index 8 is DTNOVAENTRAF in itemCols. This works on the rows in memory, so
            // it must come before they are inserted.
            QVariant shared;
            for (QVariantList& it : items)
                if (!it[8].isNull()) {
                    if (shared.isNull()) shared = it[8];
                    it[8] = shared;
                }
        }
        // Written after the items are built, because the total is known only then, but before they
        // are stored, so that the AF row exists ahead of its items.
        ins(QStringLiteral("AUTFORN"), afCols,
            {dest, lanc, nr, date(afDate), sup.code, date(delivery), total, buyer,
             QString(i % 6 == 3 ? QStringLiteral("S") : QStringLiteral("N")),
             QString(i % 3 == 0 ? QStringLiteral("M") : QStringLiteral("A")),
             QString(i % 5 == 0 ? QStringLiteral("S") : QStringLiteral("N")),
             QString(i % 2 == 0 ? QStringLiteral("1") : QStringLiteral("2")),
             QStringLiteral("%1").arg(5001 + i), QStringLiteral("A"),
             QString(i % 8 == 0 ? QStringLiteral("S") : QStringLiteral("N")), QStringLiteral("E"),
             QString(i % 4 == 0 ? QStringLiteral("S") : QStringLiteral("N")),
             QString(i % 7 == 3 ? QStringLiteral("N") : QStringLiteral("S")),
             i % 2 == 0 ? date(delivery.addDays(14)) : nullText()});
        for (const QVariantList& it : items) ins(QStringLiteral("ITEMAUTF"), itemCols, it);
    }
    // The only way the plain passwords leave this function.
    return ops;
}

}  // namespace af::store
