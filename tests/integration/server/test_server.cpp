// af-server over raw HTTP: log-in, tokens, argument checks, bad bodies, limits, the call
// log, the demo database. Each suite runs a real server on a fresh database.
#include "platform/packet/DataPacket.h"
#include "platform/packet/Variant.h"
#include "platform/sql/ClientDatabase.h"
#include "server/store/Migrations.h"
#include "tests/integration/server/DemoServerSuite.h"
#include "tests/support/AfServerProcess.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

using af::test::AfServerProcess;
using af::test::HttpReply;

namespace {

// Callers append the bare method name, so the closing slash matters: kAprova + "GetParamGeral"
// gives "/CMP07600.rdmAprova/GetParamGeral". The call log writes the same object name with a dot
// before the method.
const QString kAprova = QStringLiteral("/CMP07600.rdmAprova/");
// One text stands for an absent, unknown, altered and expired token alike; the token tests compare
// with this constant to hold the replies identical.
const QString kSessionInvalid = QStringLiteral("Sessão inválida ou expirada. Entre novamente.");
// A wrong password and an unknown operator must give this same text, so the reply does not tell
// which of the two was wrong.
const QString kLoginInvalid = QStringLiteral("Operador ou senha inválidos.");

// A body that is not a JSON object yields an empty object instead of an error. Lookups on it then
// return the caller's default, which is why refusals are checked with toBool(true): a missing "ok"
// fails the check instead of passing as false.
QJsonObject jsonOf(const HttpReply& r) {
    return QJsonDocument::fromJson(r.body).object();
}

// Builds the body that the method calls post. For example, jsonArgs({text("x")}) gives
// {"args":[{"k":"text","v":"x"}]} and jsonArgs({}) gives {"args":[]}, which is how a method
// without arguments is called.
QByteArray jsonArgs(const QJsonArray& args) {
    return QJsonDocument(QJsonObject{{QStringLiteral("args"), args}})
        .toJson(QJsonDocument::Compact);
}

// One argument on the wire: "k" names the kind and "v" holds the value. The kind is written as
// given, so a test can also send a kind that the method does not accept, such as "null" with a
// null value.
QJsonObject arg(const char* kind, const QJsonValue& v) {
    return {{QStringLiteral("k"), QString::fromLatin1(kind)}, {QStringLiteral("v"), v}};
}
QJsonObject text(const QString& v) {
    return arg("text", v);
}
// A text passed by reference. It differs from text() in the kind alone, yet the server treats the
// two as different: signatures ask for one or the other, and the values sent this way return under
// "byref" in the reply.
QJsonObject ref(const QString& v) {
    return arg("ref", v);
}
// A fixed date keeps the calls the same on each run; the tests that use it check signatures and
// refusals, not the date itself.
QJsonObject dt() {
    return arg("datetime", QStringLiteral("2024-05-06T00:00:00"));
}
// JSON writes 10.0 as plain 10, so the number alone would not show that a double is meant. The
// "double" kind carries that.
QJsonObject dbl(double v) {
    return arg("double", v);
}
QJsonObject boolean(bool v) {
    return arg("boolean", v);
}

// A read connection to the server's own database (SQLite file or PostgreSQL).
class ServerDb {
  public:
    // Qt keeps connections in a process-wide table by name, and adding a name twice replaces the
    // first connection. The random name lets several ServerDb objects exist in one test run
    // without disturbing each other.
    explicit ServerDb(const AfServerProcess& server) : name_(QUuid::createUuid().toString()) {
        if (AfServerProcess::usesPostgres()) {
            db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
            // The connection text is a list of key=value pairs parted by spaces, so the values
            // themselves must hold no space. Runs of spaces are skipped and yield no empty pairs.
            for (const QString& part :
                 server.pgConnInfo().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                // The value is everything after the first equals sign, so a value that contains
                // one survives: "password=a=b" gives k = "password" and v = "a=b".
                const QString k = part.section(QLatin1Char('='), 0, 0),
                              v = part.section(QLatin1Char('='), 1);
                // Keys outside these five are passed over without notice.
                if (k == QLatin1String("host")) db_.setHostName(v);
                if (k == QLatin1String("port")) db_.setPort(v.toInt());
                if (k == QLatin1String("dbname")) db_.setDatabaseName(v);
                if (k == QLatin1String("user")) db_.setUserName(v);
                if (k == QLatin1String("password")) db_.setPassword(v);
            }
            // The result is not looked at here, since a constructor cannot end the test. Callers
            // assert isOpen() before their first query and print error().
            db_.open();
        } else {
            db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
            db_.setDatabaseName(server.sqliteFile());
            // Options take effect when the connection opens, so this has to come before open().
            // Read-only mode keeps a query of the tests from changing the file that the running
            // server uses.
            db_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db_.open()) {
                // SQLite functions belong to one open connection, so the server's own registration
                // does not reach this one. Without this call the queries that use NVLSTR would
                // fail here. It must follow a successful open().
                af::registerSqliteNvlStr(db_);
                // The server's own view: the secrets file too (the client never opens it).
                QSqlQuery attach(db_);
                // SQLite looks up an unqualified table name in attached databases too, so the
                // queries need no "secret." prefix. A failed attach is not reported here; it shows
                // up as a failed query on a table of that file.
                attach.prepare(QStringLiteral("ATTACH DATABASE ? AS secret"));
                attach.addBindValue(server.secretsFile());
                attach.exec();
            }
        }
    }
    // Order matters: Qt wants no QSqlDatabase handle left on a connection when it is removed.
    // Members are destroyed only after this body has run, so db_ is emptied by hand first;
    // otherwise removeDatabase() would warn that the connection is still in use.
    ~ServerDb() {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    bool isOpen() const { return db_.isOpen(); }
    QString error() const { return db_.lastError().text(); }

    // Returns the first column of the first row. With no row, or after a failed query, the result
    // is an invalid QVariant, which converts to 0 or an empty text; a failed query also marks the
    // test as failed, so that 0 cannot pass for a real count.
    QVariant scalar(const QString& sql, const QVariantList& params = {}) {
        QSqlQuery q(db_);
        q.prepare(sql);
        // Values are bound by position, so params must follow the order of the question marks in
        // the SQL.
        for (const QVariant& p : params) q.addBindValue(p);
        if (!q.exec()) {
            ADD_FAILURE() << "query failed: " << q.lastError().text().toStdString() << " ["
                          << sql.toStdString() << "]";
            return {};
        }
        return q.next() ? q.value(0) : QVariant();
    }
    // Same binding and failure rules as scalar(), but it keeps each row with its columns in SELECT
    // order. A failed query returns an empty list and marks the test as failed, so an expected
    // empty result cannot hide an SQL error.
    QList<QVariantList> rows(const QString& sql, const QVariantList& params = {}) {
        QSqlQuery q(db_);
        q.prepare(sql);
        for (const QVariant& p : params) q.addBindValue(p);
        QList<QVariantList> out;
        if (!q.exec()) {
            ADD_FAILURE() << "query failed: " << q.lastError().text().toStdString();
            return out;
        }
        while (q.next()) {
            QVariantList r;
            // The column count comes from the result itself, so the caller need not say how many
            // columns the SELECT has.
            for (int i = 0; i < q.record().count(); ++i) r << q.value(i);
            out << r;
        }
        return out;
    }
    // Row count of every table the server writes or reads: a fingerprint of the data.
    QMap<QString, qint64> counts() {
        QMap<QString, qint64> out;
        // SQL cannot bind a table name as a parameter, so the name is put into the text. That
        // works because the names are the constants of this list; values go through scalar()'s
        // params instead.
        for (const char* t :
             {"FILIAL", "OPERADOR", "OPERSENHA", "SESSAO", "AUTFORN", "ITEMAUTF", "HISTITEMAF",
              "ENVIOAF", "SEQUENCIA", "PARAMGERAL", "PRODUTO", "FORNECEDOR"})
            out.insert(QString::fromLatin1(t),
                       scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(t)))
                           .toLongLong());
        // Row counts miss an UPDATE. This extra key counts the items that hold a new date or a new
        // quantity, so a call that sets the first one on an item, or clears the last, changes the
        // fingerprint too. The lower-case key cannot clash with a table name.
        out.insert(QStringLiteral("pending"),
                   scalar(QStringLiteral("SELECT COUNT(*) FROM ITEMAUTF WHERE DTNOVAENTRAF IS NOT "
                                         "NULL OR QTNOVAPROGAF IS NOT NULL"))
                       .toLongLong());
        return out;
    }

  private:
    // Kept beside the handle because the destructor needs the name after db_ has been emptied.
    QString name_;
    QSqlDatabase db_;
};

// One demo server for the suite.
class ServerTest : public af::test::DemoServerSuite<ServerTest> {
  public:
    // With POST /echo, which the transport tests call.
    static AfServerProcess::Options options() {
        AfServerProcess::Options o;
        o.echo = true;
        return o;
    }

  protected:
    // The default token is read at each call, so it is the suite's session at that moment. Passing
    // another token replaces it, and an empty one serves for a call without a session. The reply
    // comes back unchecked; callers judge status and body.
    static HttpReply callJson(const QString& method, const QJsonArray& args,
                              const QString& token = token_) {
        return server_->post(kAprova + method, jsonArgs(args), "application/json", token);
    }
    // Run after bad input. Success shows two things: the process still answers, and the suite's
    // own session has survived. It uses a method without arguments that reads parameters, so it
    // does not disturb the data comparisons.
    static void expectStillServing() {
        const HttpReply r = callJson(QStringLiteral("GetParamGeral"), {});
        EXPECT_EQ(r.status, 200) << r.error.toStdString() << r.body.toStdString();
        EXPECT_TRUE(jsonOf(r).value(QStringLiteral("ok")).toBool());
    }
};

// --- log-in -----------------------------------------------------------------------------

TEST_F(ServerTest, LogInAnswersTokenOnlyForTheRightOperatorPasswordAndBranch) {
    const QString pw = server_->demoPassword(QStringLiteral("GER01"));
    // With an empty password the "good" and "empty password" rows would send the same body and
    // expect different answers, so the test stops here instead of giving confusing failures.
    ASSERT_FALSE(pw.isEmpty());
    struct Case {
        const char* name;
        QString operador, senha, filial;
        int status;
    };
    // Each refused row differs from the good one in a single field, so the 401 can be put down to
    // that field. The last row uses a real operator with the password of another.
    const Case cases[] = {
        {"good", QStringLiteral("GER01"), pw, QStringLiteral("0001"), 200},
        {"wrong password", QStringLiteral("GER01"), pw + QStringLiteral("x"),
         QStringLiteral("0001"), 401},
        {"empty password", QStringLiteral("GER01"), QString(), QStringLiteral("0001"), 401},
        {"unknown operator", QStringLiteral("NINGUEM"), pw, QStringLiteral("0001"), 401},
        {"another operator's password", QStringLiteral("COMP02"), pw, QStringLiteral("0001"), 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject body{{QStringLiteral("operador"), c.operador},
                               {QStringLiteral("senha"), c.senha},
                               {QStringLiteral("filial"), c.filial}};
        const HttpReply r = server_->post(QStringLiteral("/login"), QJsonDocument(body).toJson());
        EXPECT_EQ(r.status, c.status);
        const QJsonObject o = jsonOf(r);
        if (c.status == 200) {
            EXPECT_TRUE(o.value(QStringLiteral("ok")).toBool());
            // Only a lower bound on the length is fixed; the exact form of the token is left to
            // the server.
            EXPECT_GE(o.value(QStringLiteral("token")).toString().size(), 32);
            EXPECT_EQ(o.value(QStringLiteral("nomeOperador")).toString(),
                      QStringLiteral("Marcos Prado"));
            EXPECT_EQ(o.value(QStringLiteral("nomeFilial")).toString(),
                      QStringLiteral("Matriz São Paulo"));
            // The expiry need only parse as an ISO date and time. Its value depends on the clock
            // and on the configured token lifetime, so it is not compared.
            EXPECT_TRUE(
                af::parseIsoDateTime(o.value(QStringLiteral("expira")).toString()).has_value());
        } else {
            // The default of true makes a reply without "ok" fail here, where a plain toBool()
            // would read the absence as a refusal.
            EXPECT_FALSE(o.value(QStringLiteral("ok")).toBool(true));
            EXPECT_EQ(o.value(QStringLiteral("message")).toString(), kLoginInvalid);
            EXPECT_FALSE(o.contains(QStringLiteral("token")));
        }
    }
}

TEST_F(ServerTest, LogInInCborAnswersCborAndTheTokenWorks) {
    QCborMap m;
    m.insert(QStringLiteral("operador"), QStringLiteral("COMP02"));
    m.insert(QStringLiteral("senha"), server_->demoPassword(QStringLiteral("COMP02")));
    m.insert(QStringLiteral("filial"), QStringLiteral("0002"));
    const HttpReply r =
        server_->post(QStringLiteral("/login"), QCborValue(m).toCbor(), "application/cbor");
    // Stops before decoding: the body of an error would give an empty map and a misleading failure
    // about the token.
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(r.contentType.startsWith("application/cbor"));
    const QCborMap reply = QCborValue::fromCbor(r.body).toMap();
    const QString token = reply.value(QStringLiteral("token")).toString();
    ASSERT_FALSE(token.isEmpty());
    // The session was opened in CBOR and is used in a JSON call, which shows that a token is not
    // tied to the form it was issued in.
    EXPECT_EQ(callJson(QStringLiteral("GetParamGeral"), {}, token).status, 200);
}

TEST_F(ServerTest, EachLogInGetsItsOwnTokenStoredOnlyAsAHash) {
    const QString a =
        server_->login(QStringLiteral("COMP03"), server_->demoPassword(QStringLiteral("COMP03")),
                       QStringLiteral("0004"));
    const QString b =
        server_->login(QStringLiteral("COMP03"), server_->demoPassword(QStringLiteral("COMP03")),
                       QStringLiteral("0004"));
    ASSERT_FALSE(a.isEmpty());
    // The same operator, password and branch log in twice, so a token derived from those alone
    // would repeat and fail here.
    EXPECT_NE(a, b);
    ServerDb db(*server_);
    ASSERT_TRUE(db.isOpen()) << db.error().toStdString();
    // Searches the hash column for both tokens as the client received them. Zero hits means that
    // neither is stored in plain form.
    EXPECT_EQ(db.scalar(QStringLiteral(
                            "SELECT COUNT(*) FROM SESSAO WHERE DSHASHTOKEN = ? OR DSHASHTOKEN = ?"),
                        {a, b})
                  .toInt(),
              0);
    // A second log-in must leave the first session's row in place, hence two rows. It is a lower
    // bound because the server is shared by the suite and other tests may log in as the same
    // operator.
    EXPECT_GE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM SESSAO WHERE CDOPERADOR = ?"),
                        {QStringLiteral("COMP03")})
                  .toInt(),
              2);
    // Password hashes are Argon2id strings, never the password.
    const QString hash =
        db.scalar(QStringLiteral("SELECT DSHASHSENHA FROM OPERSENHA WHERE CDOPERADOR = ?"),
                  {QStringLiteral("COMP03")})
            .toString();
    EXPECT_TRUE(hash.startsWith(QStringLiteral("$argon2id$"))) << hash.toStdString();
    EXPECT_FALSE(hash.contains(server_->demoPassword(QStringLiteral("COMP03"))));
}

// --- tokens -----------------------------------------------------------------------------

TEST_F(ServerTest, CallsWithoutAValidTokenAreRefused) {
    struct Case {
        const char* name;
        QByteArray authorization;
    };
    // The last row keeps the length and changes just the final letter: a token ending in A gets B,
    // and any other ending gets A. Either way the result differs from the real token, even when
    // that already ends in A.
    const Case cases[] = {
        {"no header", {}},
        {"unknown token", "Bearer AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        {"token with a changed letter", "Bearer " + token_.left(token_.size() - 1).toUtf8() +
                                            (token_.endsWith(QLatin1Char('A')) ? "B" : "A")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the seven characters of "Bearer ", because callJson() takes the bare token. The
        // row without a header has nothing to drop and gives an empty token.
        const QString token = QString::fromUtf8(c.authorization).mid(7);
        const HttpReply r = callJson(QStringLiteral("GetParamGeral"), {}, token);
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(jsonOf(r).value(QStringLiteral("message")).toString(), kSessionInvalid);
    }
    // The suite's real token must still work after a near copy of it has been refused.
    expectStillServing();
}

// A plain TEST with a server of its own, because the token lifetime is set at start and the
// suite's shared server needs tokens that last.
TEST(ServerTokenExpiry, AnExpiredTokenIsRefused) {
    AF_SKIP_WITHOUT_SERVER_DB();
    AfServerProcess::Options o;
    // With a lifetime of zero the log-in still succeeds, but the token has expired by its first
    // use, so the test needs no waiting.
    o.tokenMinutes = 0;
    AfServerProcess server(o);
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    QString message;
    const QString token =
        server.login(QStringLiteral("COMP01"), server.demoPassword(QStringLiteral("COMP01")),
                     QStringLiteral("0001"), &message);
    // The log-in itself must work. Otherwise the 401 below would come from an empty token and
    // prove nothing about expiry.
    ASSERT_FALSE(token.isEmpty()) << message.toStdString();
    const HttpReply r = server.post(kAprova + QStringLiteral("GetParamGeral"), jsonArgs({}),
                                    "application/json", token);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(jsonOf(r).value(QStringLiteral("message")).toString(), kSessionInvalid);
}

// --- methods ----------------------------------------------------------------------------

TEST_F(ServerTest, GetParamGeralAnswersTheGeneralParametersInBothForms) {
    // The same method is called once in JSON and once in CBOR; each reply must come in the form of
    // its request and carry the same content.
    const HttpReply j = callJson(QStringLiteral("GetParamGeral"), {});
    ASSERT_EQ(j.status, 200) << j.body.toStdString();
    EXPECT_TRUE(j.contentType.startsWith("application/json"));

    QCborMap req;
    req.insert(QStringLiteral("args"), QCborArray());
    const HttpReply c = server_->post(kAprova + QStringLiteral("GetParamGeral"),
                                      QCborValue(req).toCbor(), "application/cbor", token_);
    ASSERT_EQ(c.status, 200);
    EXPECT_TRUE(c.contentType.startsWith("application/cbor"));

    // Turning the JSON reply into a CBOR map lets one loop check both replies with the same
    // decoder, so the two forms cannot drift apart in what is checked.
    const QCborMap fromJson =
        QCborValue::fromJsonValue(QJsonDocument::fromJson(j.body).object()).toMap();
    const QCborMap fromCbor = QCborValue::fromCbor(c.body).toMap();
    for (const QCborMap& m : {fromJson, fromCbor}) {
        EXPECT_TRUE(m.value(QStringLiteral("ok")).toBool());
        // A successful reply carries an empty message.
        EXPECT_EQ(m.value(QStringLiteral("message")).toString(), QString());
        const QVariant payload = af::decodeVariant(m.value(QStringLiteral("payload")));
        // packetOf() below needs a packet, so a payload of another kind ends the test here.
        ASSERT_TRUE(af::isPacket(payload));
        const af::DataPacket& p = af::packetOf(payload);
        ASSERT_EQ(p.rowCount(), 1);
        const int f = p.fieldIndex(u"IDSISDOS");
        // A missing field must stop the test before the index is used on p.fields in the next
        // line.
        ASSERT_GE(f, 0);
        EXPECT_EQ(p.fields[f].size, 1);
        EXPECT_EQ(p.value(0, u"IDSISDOS").toString(), QStringLiteral("1"));
    }
}

TEST_F(ServerTest, ConfereSenhaTellsWhetherThePasswordIsTheOperatorsAndNeverLogsIt) {
    const QString pw = server_->demoPassword(QStringLiteral("GER02"));
    struct Case {
        const char* name;
        QString operador, senha;
        bool expected;
    };
    // A wrong password is an answer here, not an error: the three rows get status 200 and "ok"
    // true, and just the Boolean payload differs. An unknown operator gives false as well.
    const Case cases[] = {
        {"right", QStringLiteral("GER02"), pw, true},
        {"wrong", QStringLiteral("GER02"), QStringLiteral("naoehasenha"), false},
        {"unknown operator", QStringLiteral("XPTO"), pw, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply r =
            callJson(QStringLiteral("ConfereSenha"), {text(c.operador), text(c.senha)});
        ASSERT_EQ(r.status, 200) << r.body.toStdString();
        const QJsonObject o = jsonOf(r);
        EXPECT_TRUE(o.value(QStringLiteral("ok")).toBool());
        const QVariant v =
            af::decodeVariant(QCborValue::fromJsonValue(o.value(QStringLiteral("payload"))));
        // The kind is checked apart from the value because toBool() also turns numbers and texts
        // into a Boolean, so an integer 1 would pass the next line.
        EXPECT_EQ(af::variantKind(v), af::VariantKind::Boolean);
        EXPECT_EQ(v.toBool(), c.expected);
    }
    const QString log = server_->serverLog();
    // The logged operator is the one of the session, COMP01, not the GER02 being asked about.
    // Finding this line also proves that the log was read: on an empty log the absence checks
    // below would pass without meaning.
    EXPECT_TRUE(log.contains(QStringLiteral("ConfereSenha operador=COMP01"))) << log.toStdString();
    EXPECT_FALSE(log.contains(pw));
    EXPECT_FALSE(log.contains(QStringLiteral("naoehasenha")));
    // The fifth space-separated field of a demo line, index 4, is the password. The loop covers
    // the other operators too, so log-ins made elsewhere in the suite are checked. If a line had
    // fewer fields, secret would be empty, which every text contains, and the check would fail
    // instead of passing unnoticed.
    for (const QString& line : server_->demoLines()) {
        const QString secret = line.section(QLatin1Char(' '), 4, 4);
        EXPECT_FALSE(log.contains(secret)) << "a password reached the log";
    }
}

TEST_F(ServerTest, ArgumentsAreCheckedAgainstTheMethodsSignatures) {
    // This list passes the signature check, so it serves as the base for the altered copy below.
    // The log number "T", by reference near the end, is what the method itself then refuses.
    QJsonArray updItm;  // the approved form of UpdItm, 23 arguments
    updItm << text("0001") << text("0001") << text("0000100001") << dt() << dbl(10) << dt()
           << text("20001") << text("00001") << dbl(5) << text("06/05/2024") << text("10")
           << text("COMP01") << dt() << text("j") << ref("") << ref("A") << text("N")
           << boolean(false) << text("COMP01") << text("AF Manual(Alteração/Aprovação)") << ref("T")
           << text("") << text("N");
    // Assigning to the copy leaves updItm as it was, since Qt arrays detach on write. Index 4 is
    // argument 5 in the messages, which count from 1. The text "10" in place of the number 10
    // shows that numeric text is not converted.
    QJsonArray updItmBadQty = updItm;
    updItmBadQty[4] = text("10");
    QJsonArray lookup;  // GetPesqProduto, lookup form: all by value
    lookup << text("") << text("01") << text("01") << text("9999") << text("") << text("1001")
           << dt() << text("");
    // GetPesqProduto has two accepted forms, told apart by which texts come by reference. Indexes
    // 0, 4 and 7 are arguments 1, 5 and 8.
    QJsonArray validation = lookup;  // validation form: 1, 5 and 8 by reference
    validation[0] = ref("20001");
    validation[4] = ref("0001");
    validation[7] = ref("CMP");
    // One reference alone matches neither form. The expected message names argument 5 and asks for
    // plain text, so it describes the mismatch with the by-value form.
    QJsonArray mixed = lookup;  // by reference at 5 only: no form
    mixed[4] = ref("0001");

    struct Case {
        const char* name;
        const char* method;
        QJsonArray args;
        int status;
        QString message;
    };
    // Two kinds of refusal. Status 400 means that the arguments do not fit the signature, and the
    // message gives the count or the first wrong position. Status 200 means that they fit and the
    // method refused for its own reasons, such as branch 9999 not being registered. The 200 rows
    // therefore prove that a form is accepted without changing data. An integer counts as a
    // number, while a text does not.
    const Case cases[] = {
        {"no args expected",
         "GetParamGeral",
         {text("x")},
         400,
         QStringLiteral(
             "GetParamGeral: número de argumentos inválido (recebidos 1, esperados 0).")},
        {"text where a reference is due",
         "GetItAprovaGeral",
         {text("0001"), ref("0001"), ref("0000100001")},
         400,
         QStringLiteral("GetItAprovaGeral: argumento 1 deve ser texto por referência.")},
        {"too few",
         "GetItAprovaGeral",
         {ref("0001")},
         400,
         QStringLiteral(
             "GetItAprovaGeral: número de argumentos inválido (recebidos 1, esperados 3).")},
        {"text where a number is due", "UpdItm", updItmBadQty, 400,
         QStringLiteral("UpdItm: argumento 5 deve ser número.")},
        {"boolean where text is due",
         "ConfereSenha",
         {boolean(true), text("x")},
         400,
         QStringLiteral("ConfereSenha: argumento 1 deve ser texto.")},
        {"packet expected",
         "SetItemAutF",
         {text("x"), text(""), text("0001"), text("0001"), text("1"), text("COMP01")},
         400,
         QStringLiteral("SetItemAutF: argumento 1 deve ser pacote de dados ou array.")},
        {"GetAF: neither form",
         "GetAF",
         {ref("T"), ref("T")},
         400,
         QStringLiteral("GetAF: número de argumentos inválido (recebidos 2, esperados 15 ou 1).")},
        {"GetPesqProduto: no form by reference at 5 only", "GetPesqProduto", mixed, 400,
         QStringLiteral("GetPesqProduto: argumento 5 deve ser texto.")},
        {"UpdItm well formed", "UpdItm", updItm, 200,
         QStringLiteral("UpdItm: o número de log \"T\" não foi fornecido a este operador.")},
        {"GetAF short form, no list",
         "GetAF",
         {ref("0001")},
         200,
         QStringLiteral("GetAF: lista de filiais inválida: use \"T\" ou _código_código_")},
        {"GetPesqProduto lookup form", "GetPesqProduto", lookup, 200,
         QStringLiteral("Filial 9999 não cadastrada.")},
        {"GetPesqProduto validation form", "GetPesqProduto", validation, 200,
         QStringLiteral("Filial 9999 não cadastrada.")},
        {"SetEnviaAfAlt with its texts by reference",
         "SetEnviaAfAlt",
         {text("1001"), text("0001"), ref("_0001_"), ref("_1_"), ref("_"), ref("S"), ref("AF.pdf"),
          text("OUTRO"), text("1001"), ref(""), text(""), text("")},
         200,
         QStringLiteral("SetEnviaAfAlt: o operador informado não é o da sessão.")},
        {"an integer stands for a double",
         "SetIncluItemAF",
         {ref("0001"), ref("0001"), ref("0000100001"), text("20001"), text("00001"), dt(),
          arg("integer", 5), text("j"), dbl(1.5), arg("array", QJsonArray())},
         200,
         QStringLiteral("SetIncluItemAF: o argumento 10 deve ser o pacote dos itens novos.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply r = callJson(QString::fromLatin1(c.method), c.args);
        EXPECT_EQ(r.status, c.status) << r.body.toStdString();
        const QJsonObject o = jsonOf(r);
        // Holds for the 200 rows too: a refusal by the method is told by "ok", not by the HTTP
        // status, so clients must look at both.
        EXPECT_FALSE(o.value(QStringLiteral("ok")).toBool(true));
        EXPECT_EQ(o.value(QStringLiteral("message")).toString(), c.message);
    }
    expectStillServing();
}

TEST_F(ServerTest, TextsByReferenceComeBackInByref) {
    const HttpReply r =
        callJson(QStringLiteral("GetItAprovaGeral"), {ref("0001"), ref("0002"), ref("0000100001")});
    ASSERT_EQ(r.status, 200);
    // The keys are argument positions written as text and counted from 0, unlike the error
    // messages, which count from 1. The three values sent differ, so a swapped position would be
    // seen.
    const QJsonObject byref = jsonOf(r).value(QStringLiteral("byref")).toObject();
    EXPECT_EQ(byref.value(QStringLiteral("0")).toString(), QStringLiteral("0001"));
    EXPECT_EQ(byref.value(QStringLiteral("1")).toString(), QStringLiteral("0002"));
    EXPECT_EQ(byref.value(QStringLiteral("2")).toString(), QStringLiteral("0000100001"));
    // Nothing beyond the three references sent may appear.
    EXPECT_EQ(byref.size(), 3);
}

TEST_F(ServerTest, EveryMethodOfTheIndexIsKnownAndNoneAnswersMadeUpData) {
    // A new server method needs its name added here to be covered; the list is written by hand and
    // not read from the server.
    const char* const methods[] = {"GetItAprovaGeral",
                                   "GetGrupProd",
                                   "VdGetFilialEnvio",
                                   "GetHoraAtual",
                                   "GetDiasBloqAltAF",
                                   "Carrega_PeriForn",
                                   "GetPesqProduto",
                                   "SetProximoLog",
                                   "UpdItm",
                                   "VerificaIncons",
                                   "SetItemAutF",
                                   "GetFornecedor",
                                   "GetParamEcommerce",
                                   "GetQtItemAF",
                                   "EnviaAFviaSMTP",
                                   "SetEnviaAfAlt",
                                   "EnviaEmailOperSMTP",
                                   "SetCdOperadorItmAF",
                                   "GetAprovaAF",
                                   "GetAgrupFili",
                                   "GetFiliAgrupFili",
                                   "GetAF",
                                   "GetPesqMarca",
                                   "GetVdItemAutf",
                                   "SetIncluItemAF"};
    for (const char* m : methods) {
        SCOPED_TRACE(m);
        // Known methods check their arguments (400 naming the method), unknown ones are 404.
        const HttpReply r = callJson(QString::fromLatin1(m), {arg("null", QJsonValue())});
        // The probe sends a single null argument, which fits none of these signatures: it fails on
        // the count or on the kind. The methods that write are thus recognised without being run.
        EXPECT_EQ(r.status, 400) << r.body.toStdString();
        // The colon is part of the check, so the message must name this exact method and not a
        // longer one that starts the same: "GetAF:" does not match "GetAFx:".
        EXPECT_TRUE(jsonOf(r)
                        .value(QStringLiteral("message"))
                        .toString()
                        .startsWith(QString::fromLatin1(m) + QLatin1Char(':')));
    }
    // The report list: the location line first.
    const HttpReply q = server_->post(QStringLiteral("/Qrd.rdmQRDesign/GetReports"),
                                      jsonArgs({text("LIB045")}), "application/json", token_);
    EXPECT_EQ(q.status, 200);
    EXPECT_TRUE(jsonOf(q).value(QStringLiteral("ok")).toBool()) << q.body.toStdString();
    // Searched in the raw body, because the line sits inside the encoded payload and only its
    // presence matters here.
    EXPECT_TRUE(q.body.contains("Qrd.rdmQRDesign/reportdefs")) << q.body.toStdString();
}

// --- bad requests -----------------------------------------------------------------------

TEST_F(ServerTest, BadRequestsAreAnsweredWithAPortugueseMessageAndTheServerGoesOn) {
    // These four maps are valid CBOR, so the refusal has to come from what they mean: "args" as a
    // number, a kind that does not exist, and a packet whose value is a text. The fourth is a good
    // request by itself and becomes bad only through the byte added to it in the table.
    QCborMap notArray;
    notArray.insert(QStringLiteral("args"), 5);
    QCborMap badVariant;
    badVariant.insert(QStringLiteral("args"),
                      QCborArray{QCborMap{{QStringLiteral("k"), QStringLiteral("xyz")}}});
    QCborMap badPacket;
    badPacket.insert(QStringLiteral("args"),
                     QCborArray{QCborMap{{QStringLiteral("k"), QStringLiteral("packet")},
                                         {QStringLiteral("v"), QStringLiteral("lixo")}}});
    QCborMap emptyArgs;
    emptyArgs.insert(QStringLiteral("args"), QCborArray());
    struct Case {
        const char* name;
        QString path;
        QByteArray type;
        QByteArray body;
        QByteArray verb;
        int status;
    };
    const QString gp = kAprova + QStringLiteral("GetParamGeral");
    // Unreadable or ill-formed bodies give 400, unknown objects, methods and paths 404, and a
    // known path with the wrong verb 405. The junk body is built with an explicit length because
    // it contains a zero byte, at which a plain C string would end.
    const Case cases[] = {
        {"truncated JSON", gp, "application/json", "{\"args\": [", "POST", 400},
        {"JSON array body", gp, "application/json", "[]", "POST", 400},
        {"JSON without args", gp, "application/json", "{}", "POST", 400},
        {"empty body", gp, "application/json", "", "POST", 400},
        {"binary junk as CBOR", gp, "application/cbor", QByteArray("\xff\xfe\x1c\x00\x9f", 5),
         "POST", 400},
        {"CBOR text, not a map", gp, "application/cbor", QCborValue(QStringLiteral("oi")).toCbor(),
         "POST", 400},
        {"CBOR args not a list", gp, "application/cbor", QCborValue(notArray).toCbor(), "POST",
         400},
        // What the tree parse alone lets through: a second item, -2^64 (read as 0).
        {"CBOR with bytes after the body", gp, "application/cbor",
         QCborValue(emptyArgs).toCbor() + QByteArray(1, '\0'), "POST", 400},
        {"CBOR with -2^64 beside the args", gp, "application/cbor",
         QByteArray::fromHex("a26461726773806178") + QByteArray::fromHex("3bffffffffffffffff"),
         "POST", 400},
        {"unknown variant kind", kAprova + QStringLiteral("ConfereSenha"), "application/cbor",
         QCborValue(badVariant).toCbor(), "POST", 400},
        {"packet that is not a packet", kAprova + QStringLiteral("SetItemAutF"), "application/cbor",
         QCborValue(badPacket).toCbor(), "POST", 400},
        {"unsupported content type", gp, "text/plain", "{\"args\":[]}", "POST", 400},
        {"login with numbers", QStringLiteral("/login"), "application/json",
         "{\"operador\":1,\"senha\":2,\"filial\":3}", "POST", 400},
        {"login junk", QStringLiteral("/login"), "application/json", "{{{{", "POST", 400},
        {"unknown method", kAprova + QStringLiteral("NaoExiste"), "application/json",
         "{\"args\":[]}", "POST", 404},
        {"unknown server object", QStringLiteral("/Outro.rdm/GetParamGeral"), "application/json",
         "{\"args\":[]}", "POST", 404},
        {"unknown path", QStringLiteral("/a/b/c"), "application/json", "{}", "POST", 404},
        {"GET of a method", gp, "application/json", "", "GET", 405},
        {"PUT of the log-in", QStringLiteral("/login"), "application/json", "{}", "PUT", 405},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The valid token goes with each request, so a bad call cannot be answered with 401 and
        // hide the status under test.
        const HttpReply r = server_->request(c.verb, c.path, c.body, c.type, token_);
        EXPECT_EQ(r.status, c.status) << r.error.toStdString() << r.body.toStdString();
        // The envelope comes in the request's form (JSON when the form is not known).
        QCborMap m = r.contentType.startsWith("application/cbor")
                         ? QCborValue::fromCbor(r.body).toMap()
                         : QCborValue::fromJsonValue(jsonOf(r)).toMap();
        EXPECT_FALSE(m.value(QStringLiteral("ok")).toBool(true));
        EXPECT_FALSE(m.value(QStringLiteral("message")).toString().isEmpty());
        // Asked after each row, not once at the end, so the trace names the request that stopped
        // the server.
        expectStillServing();
    }
}

TEST(ServerBodyLimit, OversizedBodiesAre413AndTheServerGoesOn) {
    AF_SKIP_WITHOUT_SERVER_DB();
    AfServerProcess::Options o;
    // Small enough to pass with a short body, yet the log-in and the plain calls of this test
    // still fit. The suite's shared server keeps its own limit, hence the separate process.
    o.maxBody = 4096;
    o.echo = true;
    AfServerProcess server(o);
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const QString token =
        server.login(QStringLiteral("COMP01"), server.demoPassword(QStringLiteral("COMP01")),
                     QStringLiteral("0001"));
    ASSERT_FALSE(token.isEmpty());
    // 5000 letters plus 30 characters of JSON around them make 5030 bytes, over the limit of 4096.
    // The body is well formed, so its size is the one thing wrong with it as a call.
    const QByteArray big = jsonArgs({text(QString(5000, QLatin1Char('a')))});
    struct Case {
        const char* name;
        QString path;
        QByteArray body;
        int status;
    };
    // The same body goes to three routes. It lacks the log-in fields, so 413 from /login instead
    // of 400 shows that the size is judged before the content. The last row sends 11 bytes and
    // must pass.
    const Case cases[] = {
        {"call over the limit", kAprova + QStringLiteral("ConfereSenha"), big, 413},
        {"log-in over the limit", QStringLiteral("/login"), big, 413},
        {"echo over the limit", QStringLiteral("/echo"), big, 413},
        {"call under the limit", kAprova + QStringLiteral("GetParamGeral"), jsonArgs({}), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply r = server.post(c.path, c.body, "application/json", token);
        EXPECT_EQ(r.status, c.status) << r.error.toStdString();
        if (c.status == 413) {
            EXPECT_FALSE(jsonOf(r).value(QStringLiteral("message")).toString().isEmpty());
        }
    }
    // Far past the limit the connection is dropped instead of read whole; the server lives on.
    const HttpReply huge = server.post(QStringLiteral("/echo"), QByteArray(4 * 1024 * 1024, 'x'),
                                       "application/json", token);
    // 4 MiB is 1024 times the limit. The client may read a refusal or just see the connection
    // break while it is still sending, so the exact status is left open and only success is ruled
    // out.
    EXPECT_NE(huge.status, 200);
    const HttpReply after = server.post(kAprova + QStringLiteral("GetParamGeral"), jsonArgs({}),
                                        "application/json", token);
    // A fresh call with the same token shows that neither the process nor the session was lost
    // with the dropped connection.
    EXPECT_EQ(after.status, 200) << after.error.toStdString();
}

TEST_F(ServerTest, EchoAnswersTheBodyBackUnchanged) {
    const QByteArray cbor = QCborValue(QCborMap{{QStringLiteral("x"), 1}}).toCbor();
    const HttpReply r = server_->post(QStringLiteral("/echo"), cbor, "application/cbor");
    EXPECT_EQ(r.status, 200);
    // Compared byte for byte, which would show any decoding and re-encoding that altered the body
    // on the way. The call passes no token.
    EXPECT_EQ(r.body, cbor);
    EXPECT_TRUE(r.contentType.startsWith("application/cbor"));
}

TEST_F(ServerTest, FailedAndRefusedCallsLeaveTheDataAsItWas) {
    ServerDb db(*server_);
    ASSERT_TRUE(db.isOpen()) << db.error().toStdString();
    const auto before = db.counts();
    // Guards the comparison: with an empty item table, unchanged counts would say little about the
    // calls that write items.
    ASSERT_GT(before.value(QStringLiteral("ITEMAUTF")), 0);
    // Bad log-ins open no session; bad and refused calls change nothing.
    server_->login(QStringLiteral("COMP01"), QStringLiteral("errada"), QStringLiteral("0001"));
    server_->login(QStringLiteral("NINGUEM"), QStringLiteral("errada"), QStringLiteral("0001"));
    // One argument where the signature has 23, so the call is refused on the count before any item
    // could be touched.
    callJson(QStringLiteral("UpdItm"), {text("0001")});
    callJson(QStringLiteral("SetProximoLog"), {});
    // An array is one of the kinds that argument 1 accepts, so unlike the calls above this one is
    // not turned away for the kind of its first argument; being empty, it brings no item to
    // change.
    callJson(QStringLiteral("SetItemAutF"), {arg("array", QJsonArray()), text(""), text("0001"),
                                             text("0001"), text("0000100001"), text("COMP01")});
    // The body is cut off in the middle of an argument, so it cannot be parsed at all.
    server_->post(kAprova + QStringLiteral("SetIncluItemAF"), "{\"args\":[{\"k\":\"ref\"",
                  "application/json", token_);
    // The replies above are not examined; this test judges the calls by the data alone. The counts
    // are read anew over the same connection, and the two maps must agree in every key.
    EXPECT_EQ(db.counts(), before);
    expectStillServing();
}

TEST_F(ServerTest, EveryCallWritesOneLogLineWithMethodOperatorDurationAndOutcome) {
    // The log is shared by the suite and other tests call this method too, so the test works with
    // the difference: if the name stood there once, it must stand there three times after two
    // calls.
    const int before = server_->serverLog().count(QStringLiteral("GetFiliAgrupFili"));
    // This call fits the signature and is refused by the method, while the next one has no
    // argument and fails the check. Together they produce the two outcomes looked for in the log.
    callJson(QStringLiteral("GetFiliAgrupFili"), {text("9999999999")});
    callJson(QStringLiteral("GetFiliAgrupFili"), {});
    const QString log = server_->serverLog();
    // The name may appear once per call, so the text logged for a bad request must not repeat it:
    // the error message sent to the client begins with the method name, and logging it would raise
    // the count.
    EXPECT_EQ(log.count(QStringLiteral("GetFiliAgrupFili")), before + 2) << log.toStdString();
    // The pattern stops at "ms=" because the duration differs from run to run.
    EXPECT_TRUE(log.contains(
        QStringLiteral("call CMP07600.rdmAprova.GetFiliAgrupFili operador=COMP01 ms=")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("status=200 outcome=refused: Agrupamento de Filial não cadastrado.")));
    EXPECT_TRUE(log.contains(QStringLiteral("status=400 outcome=bad-request")));
}

// --- demo data and schema ---------------------------------------------------------------

TEST_F(ServerTest, DemoDataHasWhatTheScreensNeed) {
    // One line per demo operator; the table below expects the same number of rows in OPERADOR.
    EXPECT_EQ(server_->demoLines().size(), 6);
    ServerDb db(*server_);
    ASSERT_TRUE(db.isOpen()) << db.error().toStdString();
    struct Case {
        const char* name;
        const char* sql;
        qint64 min;
        qint64 max;
    };
    // Equal bounds ask for an exact count. An upper bound of 19 on the 20 suppliers means that at
    // least one has the property and at least one lacks it, so both cases can be seen on a screen.
    // A wide range such as 1 to 100000 just asks for some rows, and 0 to 0 forbids them.
    const Case cases[] = {
        {"branches", "SELECT COUNT(*) FROM FILIAL", 5, 100},
        {"branch with a central purchasing branch",
         "SELECT COUNT(*) FROM FILIAL WHERE CDFILCENTCMP <> ''", 1, 100},
        {"branch groupings", "SELECT COUNT(*) FROM GRUPFILI", 2, 100},
        {"suppliers", "SELECT COUNT(*) FROM FORNECEDOR", 20, 20},
        {"suppliers with AF by delivery date",
         "SELECT COUNT(*) FROM FORNECEDOR WHERE IDGERAFDTENT = 'S'", 1, 19},
        {"suppliers with a periodicity",
         "SELECT COUNT(*) FROM FORNECEDOR WHERE CDPERIENTR IS NOT NULL", 1, 19},
        {"related supplier", "SELECT COUNT(*) FROM FORNECEDOR WHERE CDFORNERELAC IS NOT NULL", 1,
         1},
        {"products", "SELECT COUNT(*) FROM PRODUTO WHERE CDNVPRODUTO = '3'", 200, 200},
        {"quoted prices", "SELECT COUNT(DISTINCT CDPRODUTO) FROM COTACAO", 200, 200},
        {"expired quotations", "SELECT COUNT(*) FROM COTACAO WHERE DTVALIDADE < CURRENT_TIMESTAMP",
         1, 100000},
        {"products an AF's supplier quotes",
         "SELECT COUNT(DISTINCT C.CDPRODUTO) FROM COTACAO C JOIN AUTFORN A ON A.CDFORNECED = "
         "C.CDFORNECED",
         1, 200},
        {"particularity kinds", "SELECT COUNT(DISTINCT PARTICULAR) FROM PARTICULAR", 9, 9},
        {"particularities of one brand",
         "SELECT COUNT(*) FROM PARTICULAR WHERE CDMARCA IS NOT NULL", 1, 100},
        {"operators", "SELECT COUNT(*) FROM OPERADOR", 6, 6},
        {"managers of buyers", "SELECT COUNT(*) FROM GERECOMP", 1, 100},
        {"open AFs", "SELECT COUNT(*) FROM AUTFORN WHERE IDSITUATUAAF = 'A'", 60, 60},
        {"AFs confirmed by the supplier", "SELECT COUNT(*) FROM AUTFORN WHERE IDCONFFORN = 'S'", 1,
         59},
        {"AFs that may not be changed", "SELECT COUNT(*) FROM AUTFORN WHERE IDPERMALTAF = 'N'", 1,
         59},
        {"fewest items",
         "SELECT MIN(N) FROM (SELECT COUNT(*) AS N FROM ITEMAUTF GROUP BY CDFILDEST, CDFILLANC, "
         "NRAUTOFORN) X",
         1, 1},
        {"most items",
         "SELECT MAX(N) FROM (SELECT COUNT(*) AS N FROM ITEMAUTF GROUP BY CDFILDEST, CDFILLANC, "
         "NRAUTOFORN) X",
         40, 40},
        {"new date only",
         "SELECT COUNT(*) FROM ITEMAUTF WHERE DTNOVAENTRAF IS NOT NULL AND QTNOVAPROGAF IS NULL", 1,
         100000},
        {"new quantity only",
         "SELECT COUNT(*) FROM ITEMAUTF WHERE DTNOVAENTRAF IS NULL AND QTNOVAPROGAF IS NOT NULL", 1,
         100000},
        {"both",
         "SELECT COUNT(*) FROM ITEMAUTF WHERE DTNOVAENTRAF IS NOT NULL AND QTNOVAPROGAF IS NOT "
         "NULL",
         1, 100000},
        {"changes without justification",
         "SELECT COUNT(*) FROM ITEMAUTF WHERE (DTNOVAENTRAF IS NOT NULL OR QTNOVAPROGAF IS NOT "
         "NULL) AND DSJUSTITMAF IS NULL",
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed query gives 0 here, which would satisfy the 0-to-0 row, but scalar() has then
        // already marked the test as failed.
        const qint64 n = db.scalar(QString::fromLatin1(c.sql)).toLongLong();
        EXPECT_GE(n, c.min);
        EXPECT_LE(n, c.max);
    }
}

TEST_F(ServerTest, DirectQueriesOfTheScreensRunOnTheSchema) {
    ServerDb db(*server_);
    ASSERT_TRUE(db.isOpen()) << db.error().toStdString();
    // Rights through groups.
    const QString rights = QStringLiteral(
        "SELECT AUTGRUPOP.IDAUTGRUPOP FROM AUTGRUPOP JOIN OPERGRUPOP ON OPERGRUPOP.CDGRUPOPER = "
        "AUTGRUPOP.CDGRUPOPER "
        "WHERE AUTGRUPOP.IDAUTGRUPOP IN ('APAF', 'GEAF') AND OPERGRUPOP.CDOPERADOR = ? ORDER BY 1");
    // The outer parentheses keep the commas inside the braces from being read as separate macro
    // arguments. The query has no DISTINCT, so a right granted through two groups would appear
    // twice and fail the comparison; ORDER BY fixes the order of the two rows.
    EXPECT_EQ(db.rows(rights, {QStringLiteral("GER01")}),
              (QList<QVariantList>{{QStringLiteral("APAF")}, {QStringLiteral("GEAF")}}));
    EXPECT_EQ(db.rows(rights, {QStringLiteral("COMP01")}),
              (QList<QVariantList>{{QStringLiteral("APAF")}}));
    // An operator without either right gives no row at all, not a row with an empty value.
    EXPECT_TRUE(db.rows(rights, {QStringLiteral("CONS01")}).isEmpty());
    // Central purchasing branch with NVLSTR: the central one, else the branch itself
    // (also for an empty text).
    const QString central = QStringLiteral(
        "SELECT FILIAL.CDFILIAL, CAST(NVLSTR(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) AS VARCHAR(4)) "
        "AS CDFILCENTCMP "
        "FROM FILIAL JOIN FILIAL FIL ON FIL.CDFILIAL = NVLSTR(FILIAL.CDFILCENTCMP, "
        "FILIAL.CDFILIAL) WHERE FILIAL.CDFILIAL = ?");
    struct Case {
        const char* branch;
        const char* central;
    };
    // Branch 0003 has 0001 as its central branch; 0002 and 0001 fall back to themselves. The join
    // uses the same NVLSTR expression, so a branch without a central one still finds a partner row
    // instead of vanishing from the result.
    for (const Case& c : {Case{"0003", "0001"}, Case{"0002", "0002"}, Case{"0001", "0001"}}) {
        SCOPED_TRACE(c.branch);
        const auto r = db.rows(central, {QString::fromLatin1(c.branch)});
        // Must come before r[0], which would be out of range on an empty result.
        ASSERT_EQ(r.size(), 1);
        EXPECT_EQ(r[0][1].toString(), QString::fromLatin1(c.central));
    }
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT NVLSTR(NULL, 'b')")).toString(),
              QStringLiteral("b"));
    // The empty text is what sets NVLSTR apart from COALESCE, which would return the empty text
    // instead of 'b'.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT NVLSTR('', 'b')")).toString(), QStringLiteral("b"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT NVLSTR('a', 'b')")).toString(), QStringLiteral("a"));
    // Manager lookup, justifications, brand register, not-purchasable check.
    EXPECT_EQ(db.rows(QStringLiteral("SELECT GERECOMP.CDOPERCOMP, GERECOMP.CDOPERGERE, "
                                     "OPERADOR.NMOPERADOR FROM GERECOMP "
                                     "JOIN OPERADOR ON GERECOMP.CDOPERGERE = OPERADOR.CDOPERADOR "
                                     "WHERE GERECOMP.CDOPERCOMP = ? ORDER BY GERECOMP.CDOPERGERE"),
                      {QStringLiteral("COMP01")})
                  .size(),
              2);
    EXPECT_EQ(
        db.rows(QStringLiteral("SELECT CDJUSTSOL, DSJUSTSOL FROM JUSTSOLI ORDER BY CDJUSTSOL"))
            .size(),
        6);
    // The inner join drops a buyer that has no OPERADOR row, so a count of 3 also confirms that
    // the demo buyers are registered operators.
    EXPECT_EQ(
        db.rows(QStringLiteral(
                    "SELECT COMPRADOR.CDOPERADOR, OPERADOR.NMOPERADOR FROM COMPRADOR JOIN OPERADOR "
                    "ON OPERADOR.CDOPERADOR = COMPRADOR.CDOPERADOR ORDER BY COMPRADOR.CDOPERADOR"))
            .size(),
        3);
    EXPECT_EQ(db.rows(QStringLiteral("SELECT IDTPIJURFORN, NRINSJURFORN, NMRAZSOCFORN, NMFANTFORN, "
                                     "CDFORNECED FROM FORNECEDOR "
                                     "ORDER BY NRINSJURFORN"))
                  .size(),
              20);
    // Counts the blocking entries of a branch whose tree code is a prefix of the product's code.
    // An entry counts only if its code sorts after the highest matching code in PRODCMPFILI. Both
    // are prefixes of the same text and the longer sorts later, so the more specific entry wins: a
    // block at '0102' beats a permission at '01', and on a tie the permission wins. Without a
    // permission NVLSTR supplies '0', which sorts before '01'.
    const QString notPurchasable = QStringLiteral(
        "SELECT CAST(COUNT(*) AS INTEGER) AS CONTA FROM PRODNCMP JOIN PRODUTO ON PRODUTO.CDPRODUTO "
        "= PRODNCMP.CDPRODUTO "
        "WHERE PRODNCMP.CDFILIAL = ? AND ? LIKE PRODUTO.CDARVPROD || '%' AND PRODUTO.CDARVPROD > "
        "NVLSTR((SELECT MAX(P.CDARVPROD) FROM PRODCMPFILI C JOIN PRODUTO P ON P.CDPRODUTO = "
        "C.CDPRODUTO "
        "WHERE C.CDFILIAL = ? AND ? LIKE P.CDARVPROD || '%'), '0')");
    struct Buy {
        const char* branch;
        const char* product;
        int conta;
    };
    // The first row is blocked. The second changes just the product and the third just the branch,
    // and both give 0, so the block depends on the two together.
    for (const Buy& b :
         {Buy{"0002", "0102002", 1}, Buy{"0002", "0102001", 0}, Buy{"0001", "0102002", 0}}) {
        SCOPED_TRACE(std::string(b.branch) + " " + b.product);
        const QString br = QString::fromLatin1(b.branch), pr = QString::fromLatin1(b.product);
        // The SQL has four question marks, a branch and a product for the outer query and the same
        // pair for the subquery, so both values are passed twice in that order.
        EXPECT_EQ(db.scalar(notPurchasable, {br, pr, br, pr}).toInt(), b.conta);
    }
}

TEST(ServerMigrations, AFreshDatabaseGetsEveryMigrationRecordedOnce) {
    AF_SKIP_WITHOUT_SERVER_DB();
    // Default options are enough here, and the server must be this test's own, since the log has
    // to show the first start on a new database.
    AfServerProcess server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const QString log = server.serverLog();
    // The expected number comes from the migration list itself, so adding a migration needs no
    // change in this test.
    const int all = af::store::migrationCount();
    EXPECT_TRUE(log.contains(QStringLiteral("migrations: %1 applied").arg(all)))
        << log.toStdString();
    ServerDb db(server);
    ASSERT_TRUE(db.isOpen());
    // The log line tells what the server reported; this count checks what it stored. A migration
    // recorded twice or left out would make the number of rows differ from the list.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM MIGRACAO")).toInt(), all);
}

}  // namespace
