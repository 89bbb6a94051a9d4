/*
 * Starts an af-server process without demo data, fills its database over a second connection, logs
 * in and then exchanges CBOR calls with it. start() has to succeed before calls are made or the
 * store is used, since it creates the process, the connection and the session token in that order;
 * when it fails, the reason is in error(). Calls go through callAs(), which turns the HTTP reply
 * into a CallReply. The free functions at the end reduce such a reply to a packet and then to
 * plain texts that a test can compare exactly.
 */
#include "tests/integration/methods/MethodsFixture.h"

#include "server/methods/Auth.h"
#include "server/store/Migrations.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

#include <gtest/gtest.h>

namespace af::test {

// Wrapped as a TextRef, so the argument stays distinguishable from a plain QString when the call
// is encoded.
QVariant ref(const QString& text) {
    return QVariant::fromValue(TextRef{text});
}

// The result is in local time. An impossible date or time is not reported; it gives an invalid
// QDateTime.
QVariant dt(int y, int m, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, m, d), QTime(h, mi, s));
}

// The connection closes before the server that owns the database stops. Spelling it out keeps that
// order even if the members are rearranged.
MethodsServer::~MethodsServer() {
    store_.reset();
    server_.reset();
}

// Any failing step leaves its text in error_ and returns false; exceptions from the store do not
// reach the caller. What was created up to then stays until the destructor runs.
bool MethodsServer::start(const QStringList& extraArgs) {
    AfServerProcess::Options o;
    o.demo = false;
    o.extraArgs = extraArgs;
    server_ = std::make_unique<AfServerProcess>(o);
    if (!server_->start()) {
        error_ = server_->error();
        return false;
    }
    try {
        // Opened only once the server runs: writeFixture() inserts rows but creates no tables, so
        // they must exist by now.
        store_ = AfServerProcess::usesPostgres() ? store::Store::openPostgres(server_->pgConnInfo())
                                                 : store::Store::openSqlite(server_->sqliteFile());
        // libsodium has to be initialised in each process that uses it. The server's own
        // initialisation does not cover this one, which stores a password in writeFixture().
        if (!server::initCrypto()) throw store::StoreError(QStringLiteral("sodium_init failed"));
        // The whole fixture is one transaction: if any insert throws, commit() is not reached and
        // no partial fixture is committed.
        store::Transaction tx(*store_);
        writeFixture();
        tx.commit();
    } catch (const std::exception& e) {
        error_ = QString::fromUtf8(e.what());
        return false;
    }
    // Has to follow the commit, because the server reads over its own connection and sees only
    // committed rows. Operator and password must match those stored by writeFixture().
    token_ = server_->login(QStringLiteral("COMP01"), QStringLiteral("senha-de-teste"),
                            QStringLiteral("0001"), &error_);
    return !token_.isEmpty();
}

// Runs inside the transaction of start(). Rows that others refer to are written first: branches
// and suppliers before AFs, AFs before their items.
void MethodsServer::writeFixture() {
    store::Store& s = *store_;
    // Both are nulls that still carry a type, and isNull() is true for them. The item loop below
    // relies on that to tell unchanged items from changed ones.
    const QVariant none = QVariant(QMetaType(QMetaType::QString));
    const QVariant noNumber = QVariant(QMetaType(QMetaType::Double));
    // Midnight of the day, passed through the store's own conversion so that it is bound in the
    // form the open database expects.
    auto d = [&s](int y, int m, int day) {
        return s.dateParam(QDateTime(QDate(y, m, day), QTime(0, 0)));
    };

    for (const auto& b : {QVariantList{QStringLiteral("0001"), QStringLiteral("Matriz"),
                                       QStringLiteral("compras0001@teste.invalid")},
                          QVariantList{QStringLiteral("0002"), QStringLiteral("Filial Dois"), none},
                          QVariantList{QStringLiteral("0003"), QStringLiteral("Filial Três"),
                                       QStringLiteral("compras0003@teste.invalid")}})
        s.exec(QStringLiteral(
                   "INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DSEMAILFILIAL) VALUES (?, ?, ?)"),
               b);
    s.exec(QStringLiteral(
        "INSERT INTO GRUPFILI (CDGRUPFILI, NMGRUPFILI) VALUES ('1', 'Um'), ('2', 'Dois')"));
    s.exec(
        QStringLiteral("INSERT INTO FILIGRUPFILI (CDGRUPFILI, CDFILIAL) VALUES ('1', '0001'), "
                       "('1', '0002'), ('2', '0003')"));
    s.exec(
        QStringLiteral("INSERT INTO PERIENTR (CDPERIENTR, NMPERIENTR, IDTERCA, IDQUINTA) VALUES "
                       "('02', 'Terça e Quinta', 'S', 'S')"));
    s.exec(
        QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, IDTPIJURFORN, NRINSJURFORN, "
                       "NMRAZSOCFORN, CDPERIENTR, VRMINIMOAF, QTLOTEMIN,"
                       " IDPERALTAFCONF, USR_INTEGRAMESAP) VALUES"
                       " ('1001', 'J', '1', 'Alfa Ltda.', '02', 1000, 20, 'N', 'N'),"
                       " ('1002', 'J', '2', 'Beta Ltda.', NULL, 0, 0, 'S', 'N'),"
                       " ('1003', 'J', '3', 'Gama Ltda.', NULL, 0, 0, 'S', 'S')"));
    // Set in a second step, when the supplier it points to is certain to exist in the same table.
    s.exec(QStringLiteral("UPDATE FORNECEDOR SET CDFORNERELAC = '1001' WHERE CDFORNECED = '1003'"));
    for (const char* op : {"COMP01", "COMP02", "GER01"})
        s.exec(QStringLiteral("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSEMAILOPER, "
                              "CDFILIAL) VALUES (?, ?, ?, '0001')"),
               {QString::fromLatin1(op), QStringLiteral("Operador %1").arg(QString::fromLatin1(op)),
                QString::fromLatin1(op).toLower() + QStringLiteral("@teste.invalid")});
    // Pairs every operator with every branch, 3 x 3 = 9 rows. An operator or branch inserted after
    // this statement would get no pairing.
    s.exec(
        QStringLiteral("INSERT INTO OPERFILIAL (CDOPERADOR, CDFILIAL) SELECT O.CDOPERADOR, "
                       "F.CDFILIAL FROM OPERADOR O, FILIAL F"));
    s.exec(QStringLiteral(
        "INSERT INTO COMPRADOR (CDOPERADOR, VRDIASBLOQALTAF) VALUES ('COMP01', 0), ('COMP02', 5)"));
    s.exec(
        QStringLiteral("INSERT INTO GERECOMP (CDOPERCOMP, CDOPERGERE) VALUES ('COMP01', 'GER01')"));
    s.exec(QStringLiteral(
        "INSERT INTO GESTORAF (CDFILIAL, CDOPERADOR) VALUES ('0001', 'GER01'), ('0002', 'GER01')"));
    // Uses the server's own routine, so the stored form is one that its login can check. COMP01 is
    // the only operator given a password here.
    server::setOperatorPassword(s, QStringLiteral("COMP01"), QStringLiteral("senha-de-teste"));
    // The right APAF reaches COMP01 in three steps: the group, the operator's membership, and the
    // right granted to the group. COMP02 is in no group and so does not get it this way.
    s.exec(QStringLiteral(
        "INSERT INTO GRUPOPER (CDGRUPOPER, NMGRUPOPER) VALUES ('COMPRAS', 'Compradores')"));
    s.exec(QStringLiteral(
        "INSERT INTO OPERGRUPOP (CDGRUPOPER, CDOPERADOR) VALUES ('COMPRAS', 'COMP01')"));
    s.exec(QStringLiteral(
        "INSERT INTO AUTGRUPOP (CDGRUPOPER, IDAUTGRUPOP) VALUES ('COMPRAS', 'APAF')"));
    s.exec(QStringLiteral(
        "INSERT INTO PARAMFILIAL (CDFILIAL, HRLIMITEALTERAAF) VALUES ('0003', '12:00:00')"));

    s.exec(
        QStringLiteral("INSERT INTO GRUPPROD (CDGRUPPROD, CDSUBGRUPPROD, NMGRUPPROD, "
                       "IDBLOQFORNCOTAF, IDCARPRECLAF) VALUES"
                       " ('01', '01', 'Grãos', 'N', 'S'), ('01', '02', 'Laticínios', 'S', 'N'), "
                       "('12', '01', 'Papel', 'N', 'N'),"
                       " ('13', '00', 'Copos', 'N', 'N')"));
    struct Prod {
        const char* code;
        const char* arv;
        const char* name;
        const char* g;
        const char* sg;
        const char* oferta;
    };
    // The first four digits of arv repeat the group and subgroup: 0102001 is group 01, subgroup
    // 02, and 1300001 is group 13, subgroup 00. A new product must keep them in step. Names are
    // read as UTF-8 because of their accents; the codes are plain ASCII.
    for (const Prod& p : {Prod{"20001", "0101001", "Arroz 5 kg", "01", "01", "N"},
                          Prod{"20002", "0101002", "Feijão 1 kg", "01", "01", "N"},
                          Prod{"20003", "0102001", "Leite 1 L", "01", "02", "N"},
                          Prod{"20004", "1201001", "Papel toalha", "12", "01", "N"},
                          Prod{"20005", "1300001", "Copo 200 ml", "13", "00", "S"}})
        s.exec(
            QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, CDNVPRODUTO, NMPRODUTO, "
                           "SGUNIDADE, CDGRUPPROD,"
                           " CDSUBGRUPPROD, IDOFERTA) VALUES (?, ?, '3', ?, 'UN', ?, ?, ?)"),
            {QString::fromLatin1(p.code), QString::fromLatin1(p.arv), QString::fromUtf8(p.name),
             QString::fromLatin1(p.g), QString::fromLatin1(p.sg), QString::fromLatin1(p.oferta)});
    s.exec(QStringLiteral(
        "INSERT INTO MARCA (CDMARCA, NMMARCA) VALUES ('00001', 'Boa'), ('00002', 'Outra')"));
    // Branch 0002 may not buy 0102001.
    s.exec(QStringLiteral("INSERT INTO PRODNCMP (CDFILIAL, CDPRODUTO) VALUES ('0002', '20003')"));

    struct Af {
        const char* dest;
        const char* lanc;
        const char* nr;
        QVariant date;
        const char* forn;
        const char* buyer;
        QVariant delivery;
        const char* type;
        const char* situ;
        const char* conf;
        const char* perm;
        QVariant limit;
    };
    const Af afs[] = {
        {"0001", "0001", "0000000001", d(2024, 3, 1), "1001", "COMP01", d(2024, 3, 10), "A", "A",
         "N", "S", none},
        {"0002", "0001", "0000000002", d(2024, 3, 5), "1002", "COMP02", d(2024, 3, 20), "M", "A",
         "N", "N", none},
        {"0003", "0003", "0000000003", d(2024, 3, 10), "1001", "COMP01", d(2024, 4, 1), "A", "A",
         "S", "S", d(2024, 4, 10)},
        {"0001", "0001", "0000000004", d(2024, 3, 10), "1002", "COMP02", d(2024, 3, 15), "A", "F",
         "N", "S", none},
        {"0002", "0002", "0000000005", d(2024, 2, 28), "1003", "COMP01", d(2024, 3, 10), "M", "A",
         "N", "S", none},
    };
    // The stored total is a constant 0 and is not computed from the items: those of AF 1 come to
    // 10 x 10 + 5 x 10 = 150, yet its row still says 0.
    for (const Af& a : afs)
        s.exec(QStringLiteral("INSERT INTO AUTFORN (CDFILDEST, CDFILLANC, NRAUTOFORN, DTAUTOFORN, "
                              "CDFORNECED, CDOPERADOR,"
                              " DTPROGENTAF, IDTIPOLANCAF, IDSITUATUAAF, IDCONFFORN, IDPERMALTAF, "
                              "DTLIMENTAF, VRTOTALAF,"
                              " NRSEQAPURAF) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, '77')"),
               {QString::fromLatin1(a.dest), QString::fromLatin1(a.lanc), QString::fromLatin1(a.nr),
                a.date, QString::fromLatin1(a.forn), QString::fromLatin1(a.buyer), a.delivery,
                QString::fromLatin1(a.type), QString::fromLatin1(a.situ),
                QString::fromLatin1(a.conf), QString::fromLatin1(a.perm), a.limit});

    struct Item {
        const char* dest;
        const char* lanc;
        const char* nr;
        const char* prod;
        QVariant date;
        double qty;
        double price;
        QVariant newDate;
        QVariant newQty;
    };
    const Item items[] = {
        {"0001", "0001", "0000000001", "20001", d(2024, 3, 10), 10, 10, none, 5.0},
        {"0001", "0001", "0000000001", "20002", d(2024, 3, 12), 5, 10, none, noNumber},
        {"0002", "0001", "0000000002", "20003", d(2024, 3, 20), 8, 2.5, none, noNumber},
        {"0003", "0003", "0000000003", "20004", d(2024, 4, 1), 20, 10, d(2024, 4, 20), noNumber},
        {"0001", "0001", "0000000004", "20001", d(2024, 3, 15), 1, 1, d(2024, 3, 16), noNumber},
        {"0002", "0002", "0000000005", "20002", d(2024, 3, 10), 30, 1, d(2024, 3, 12), noNumber},
    };
    for (const Item& it : items) {
        // A new date or a new quantity is enough. Justification, type, operator and time of change
        // are then filled together, otherwise all four are null. The first item has only a new
        // quantity, 5, and counts as changed; 20003 in AF 2 has neither and does not.
        const bool changed = !it.newDate.isNull() || !it.newQty.isNull();
        s.exec(
            QStringLiteral("INSERT INTO ITEMAUTF (CDFILDEST, CDFILLANC, NRAUTOFORN, CDPRODUTO, "
                           "CDMARCA, DTPROGITMAF, QTPROGITMAF,"
                           " VRPREUNIAF, DTNOVAENTRAF, QTNOVAPROGAF, DSJUSTITMAF, IDTIPOLANITM, "
                           "CDOPERALTITM, DTOPERAITAF)"
                           " VALUES (?, ?, ?, ?, '00001', ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {QString::fromLatin1(it.dest), QString::fromLatin1(it.lanc), QString::fromLatin1(it.nr),
             QString::fromLatin1(it.prod), it.date, it.qty, it.price, it.newDate, it.newQty,
             changed ? QVariant(QStringLiteral("Pedido da filial")) : none,
             changed ? QVariant(QStringLiteral("A")) : none,
             changed ? QVariant(QStringLiteral("COMP01")) : none,
             changed ? s.dateParam(QDateTime(QDate(2024, 3, 2), QTime(9, 30, 5))) : none});
    }
    // Quoted prices of 20001 by the AF's supplier 1001: the lower one is the best price.
    s.exec(
        QStringLiteral("INSERT INTO PRODMARCA (CDPRODUTO, CDMARCA) VALUES ('20001', '00001'), "
                       "('20001', '00002')"));
    // Supplier 1002 quotes the same product at 1.0, so a search that ignored the supplier would
    // find that instead of 8.75. The text MENOR stands on the 9.5 row, not on the lowest price.
    s.exec(QStringLiteral("INSERT INTO COTACAO (CDFORNECED, CDPRODUTO, CDMARCA, DTCOTACAO, "
                          "VRPRECUNIITM, IDMOTIVPRESC) VALUES"
                          " ('1001', '20001', '00001', ?, 9.5, 'MENOR'), ('1001', '20001', "
                          "'00002', ?, 8.75, NULL),"
                          " ('1002', '20001', '00001', ?, 1.0, NULL)"),
           {d(2024, 2, 1), d(2024, 2, 2), d(2024, 2, 3)});
}

CallReply MethodsServer::call(const QString& method, const QVariantList& args) const {
    return callAs(token_, method, args);
}

// Posts a CBOR map whose "args" array holds the encoded arguments in order. Failures are reported
// in the result and not as a test failure, so the test has to look at status, ok and error itself.
CallReply MethodsServer::callAs(const QString& token, const QString& method,
                                const QVariantList& args, const QByteArray& requestId) const {
    CallReply out;
    QCborArray a;
    for (const QVariant& v : args) a.append(encodeVariant(v));
    QCborMap body;
    body.insert(QStringLiteral("args"), a);
    QList<QPair<QByteArray, QByteArray>> headers;
    // Without an id the header is left out altogether, not sent empty.
    if (!requestId.isEmpty()) headers.append({"X-Request-Id", requestId});
    const HttpReply r =
        server_->request("POST", QStringLiteral("/CMP07600.rdmAprova/") + method,
                         QCborValue(body).toCbor(), "application/cbor", token, 30000, headers);
    out.status = r.status;
    out.error = r.error;
    // A body that is empty or not CBOR becomes an empty map: ok stays false, the message is empty
    // and there is no payload.
    const QCborMap m = QCborValue::fromCbor(r.body).toMap();
    out.ok = m.value(QStringLiteral("ok")).toBool();
    out.message = m.value(QStringLiteral("message")).toString();
    // A payload that cannot be decoded replaces any transport text in error. As ok was taken from
    // the reply before, it can be true while error is set.
    try {
        if (m.contains(QStringLiteral("payload")))
            out.payload = decodeVariant(m.value(QStringLiteral("payload")));
    } catch (const PacketError& e) {
        out.error = e.message();
    }
    // The keys arrive as text, so "2" becomes the int 2 under which a test looks the value up.
    const QCborMap br = m.value(QStringLiteral("byref")).toMap();
    for (auto it = br.cbegin(); it != br.cend(); ++it)
        out.byref.insert(it.key().toString().toInt(), it.value().toString());
    return out;
}

// A wrong payload is recorded as a failure but does not stop the test; the caller gets a shared
// empty packet and goes on with that. A negative element means the payload itself.
const DataPacket& packetAt(const CallReply& r, int element) {
    static const DataPacket empty;
    QVariant v = r.payload;
    if (element >= 0) {
        const QVariantList l = v.toList();
        // Elements count from 0, so asking for element 2 of a two-element array fails here before
        // the list is indexed.
        if (variantKind(v) != VariantKind::Array || element >= l.size()) {
            ADD_FAILURE() << "payload is not an array with element " << element;
            return empty;
        }
        v = l[element];
    }
    if (!isPacket(v)) {
        ADD_FAILURE() << "not a packet: " << variantKindName(variantKind(v)).toStdString();
        return empty;
    }
    return packetOf(v);
}

// The packet's field order is kept, so a comparison also catches fields that were merely
// reordered.
QStringList fieldSignature(const DataPacket& p) {
    QStringList out;
    for (const FieldDef& f : p.fields)
        out << QStringLiteral("%1:%2:%3").arg(f.name, fieldTypeName(f.type)).arg(f.size);
    return out;
}

// One text per row, in row order; a packet without rows gives an empty list. Date-times go through
// formatIsoDateTime() instead of QVariant's own conversion, so expected texts need to follow that
// one format.
QStringList column(const DataPacket& p, const QString& field) {
    QStringList out;
    for (qsizetype r = 0; r < p.rowCount(); ++r) {
        const QVariant v = p.value(r, field);
        out << (v.metaType().id() == QMetaType::QDateTime ? formatIsoDateTime(v.toDateTime())
                                                          : v.toString());
    }
    return out;
}

}  // namespace af::test
