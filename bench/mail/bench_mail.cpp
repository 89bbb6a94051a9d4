// 100 notifications through EnviaEmailOperSMTP end to end (HTTP + CBOR to af-server, the
// recipient and the branch's SMTP data read, the sealed password opened, the MIME message
// built and sent over SMTP with libcurl) against 100 messages of the same size sent by
// libcurl alone from this process, a connection each, both to the same local aiosmtpd sink;
// every batch counts the messages the sink stored. Goal: ratio <= 1.3. The server's workers
// keep their SMTP connection between messages, as a relay does; the kept-connection libcurl
// run shows what that alone is worth.

#include "platform/packet/DataPacket.h"
#include "platform/packet/Variant.h"
#include "server/mail/MailSecrets.h"
#include "server/mail/MimeMessage.h"
#include "server/mail/SmtpClient.h"
#include "server/methods/Auth.h"
#include "server/methods/MailMethods.h"
#include "server/store/DemoData.h"
#include "server/store/Migrations.h"
#include "server/store/Store.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "bench/Median.h"
#include "bench/support/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kMessages = 100;
const QString kUser = QStringLiteral("bench-relay");
const QString kPassword = QStringLiteral("bench-relay-senha");

const QString kSubject =
    QStringLiteral("Aprovação de Alteração da AF: 0000100001 - 0001 - Matriz São Paulo");
const QString kBody = QStringLiteral(
    "Marcos Prado,  \r\nAbaixo seguem as informações da autorização de fornecimento cuja "
    "alteração deve ser analisada por você. São elas: \r\nFilial destino 0001 - Matriz "
    "São Paulo, AF 0000100001, data de entrega 10/03/2027, comprador Ana Souza e "
    "fornecedor Distribuidora Alfa Ltda.");

struct Env {
    QTemporaryDir dir;
    af::bench::SmtpSinkProcess sink;
    std::unique_ptr<QProcess> server;
    quint16 sinkPort = 0, port = 0;
    QString token, error;
    std::unique_ptr<QNetworkAccessManager> nam;
    QByteArray message;  // what the libcurl side sends: the same MIME message
};

Env& env() {
    static Env e;
    return e;
}

QNetworkReply* post(const QString& path, const QByteArray& body, const QByteArray& type) {
    Env& e = env();
    QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(e.port).arg(path)));
    req.setHeader(QNetworkRequest::ContentTypeHeader, type);
    if (!e.token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + e.token.toUtf8());
    QNetworkReply* r = e.nam->post(req, body);
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!r->isFinished()) loop.exec();
    return r;
}

bool setUp() {
    Env& e = env();
    e.error = e.sink.start(e.dir.path(), kUser, kPassword);
    if (!e.error.isEmpty()) return false;
    e.sinkPort = e.sink.port();

    const QString db = e.dir.filePath(QStringLiteral("bench.sqlite"));
    const QString keyFile = e.dir.filePath(QStringLiteral("af-server.key"));
    try {
        if (!af::server::initCrypto())
            throw af::store::StoreError(QStringLiteral("sodium_init failed"));
        QString keyError;
        const auto key = af::mail::SecretKey::loadOrCreate(keyFile, &keyError);
        if (!key) throw af::store::StoreError(keyError);
        auto s = af::store::Store::openSqlite(db);
        af::store::migrate(*s);
        af::store::Transaction tx(*s);
        af::store::fillDemoData(*s, &af::server::hashPassword);
        af::server::setOperatorPassword(*s, QStringLiteral("COMP01"), QStringLiteral("bench"));
        af::server::BranchSmtp smtp;
        smtp.host = QStringLiteral("127.0.0.1");
        smtp.port = e.sinkPort;
        smtp.login = kUser;
        smtp.password = kPassword;
        const QString err = af::server::setBranchSmtp(*s, *key, QStringLiteral("0001"), smtp);
        if (!err.isEmpty()) throw af::store::StoreError(err);
        tx.commit();
    } catch (const std::exception& ex) {
        e.error = QString::fromUtf8(ex.what());
        return false;
    }

    e.server = std::make_unique<QProcess>();
    e.server->setStandardErrorFile(e.dir.filePath(QStringLiteral("server.log")));
    e.server->start(QStringLiteral(AF_BUILD_DIR "/bin/af-server"),
                    {QStringLiteral("--db"), db, QStringLiteral("--key-file"), keyFile,
                     QStringLiteral("--port"), QStringLiteral("0")});
    e.port = af::bench::waitForListening(
        *e.server, QRegularExpression(QStringLiteral("^listening on [^:]+:(\\d+)")));
    if (!e.port) {
        e.error = QStringLiteral("af-server did not start");
        return false;
    }
    e.nam = std::make_unique<QNetworkAccessManager>();
    const QJsonObject login{{QStringLiteral("operador"), QStringLiteral("COMP01")},
                            {QStringLiteral("senha"), QStringLiteral("bench")},
                            {QStringLiteral("filial"), QStringLiteral("0001")}};
    QNetworkReply* r =
        post(QStringLiteral("/login"), QJsonDocument(login).toJson(), "application/json");
    e.token =
        QJsonDocument::fromJson(r->readAll()).object().value(QStringLiteral("token")).toString();
    r->deleteLater();
    if (e.token.isEmpty()) {
        e.error = QStringLiteral("log-in failed");
        return false;
    }
    af::mail::MimeMessage m;
    m.from = {QStringLiteral("Ana Souza"), QStringLiteral("comp01@demo.invalid")};
    m.to = {{QStringLiteral("Marcos Prado"), QStringLiteral("ger01@demo.invalid")}};
    m.subject = kSubject;
    m.body = kBody;
    e.message = af::mail::buildMessage(m);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
}

QByteArray callBody(bool send) {
    auto ref = [](const QString& t) { return QVariant::fromValue(af::TextRef{t}); };
    QCborArray a;
    for (const QVariant& v : QVariantList{QStringLiteral("COMP01"), QStringLiteral("0001"),
                                          QStringLiteral("0001"), ref(QStringLiteral("GER01")),
                                          ref(QString()), ref(kSubject), ref(kBody), send})
        a.append(af::encodeVariant(v));
    QCborMap m;
    m.insert(QStringLiteral("args"), a);
    return QCborValue(m).toCbor();
}

bool callServer(const QByteArray& body) {
    QNetworkReply* r =
        post(QStringLiteral("/CMP07600.rdmAprova/EnviaEmailOperSMTP"), body, "application/cbor");
    const QByteArray bytes = r->readAll();
    r->deleteLater();
    const af::ReplyEnvelope reply = af::decodeReplyCbor(bytes);
    if (!reply.ok || !af::isPacket(reply.payload)) return false;
    const af::DataPacket& p = af::packetOf(reply.payload);
    const int err = p.fieldIndex(u"DSERROR");
    return p.rowCount() == 1 && err >= 0 && p.rows[0].values[err].toString().isEmpty();
}

// One notification through the server; false unless it reports the message as sent.
bool viaServer() {
    static const QByteArray body = callBody(true);
    return callServer(body);
}

// The same call answering the recipient only (the workstation's mail-client mode): what the
// server costs besides SMTP.
bool serverWithoutSmtp() {
    static const QByteArray body = callBody(false);
    return callServer(body);
}

struct Upload {
    const QByteArray* data;
    qsizetype pos = 0;
};

size_t readBody(char* buffer, size_t size, size_t count, void* userp) {
    auto* u = static_cast<Upload*>(userp);
    const size_t n = std::min(size * count, size_t(u->data->size() - u->pos));
    std::memcpy(buffer, u->data->constData() + u->pos, n);
    u->pos += qsizetype(n);
    return n;
}

// The same message by libcurl alone. `handle` null: a new connection, AUTH and QUIT for every
// message (the goal's baseline); otherwise that handle and the connection it keeps, as the
// server's workers do.
bool curlSend(CURL* handle) {
    Env& e = env();
    CURL* c = handle ? handle : curl_easy_init();
    if (!c) return false;
    const QByteArray url = "smtp://127.0.0.1:" + QByteArray::number(e.sinkPort);
    const QByteArray user = kUser.toUtf8(), pass = kPassword.toUtf8();
    curl_slist* rcpt = curl_slist_append(nullptr, "<ger01@demo.invalid>");
    Upload up{&e.message};
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, pass.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, "<comp01@demo.invalid>");
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(c, CURLOPT_READDATA, &up);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    const CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(rcpt);
    if (!handle) curl_easy_cleanup(c);
    return rc == CURLE_OK;
}

bool viaCurl() {
    return curlSend(nullptr);
}

bool viaCurlKeptConnection() {
    static CURL* kept = curl_easy_init();
    return curlSend(kept);
}

// The server's own SMTP routine run in this process: what its libcurl options cost.
bool viaSendSmtp() {
    Env& e = env();
    af::mail::SmtpSettings st;
    st.host = QStringLiteral("127.0.0.1");
    st.port = e.sinkPort;
    st.login = kUser;
    st.password = kPassword;
    return af::mail::sendSmtp(st, QStringLiteral("comp01@demo.invalid"),
                              {QStringLiteral("ger01@demo.invalid")}, e.message)
        .ok;
}

// 100 messages; -1 unless each was sent and, when it goes by SMTP, stored by the sink.
double batchMs(bool (*send)(), bool delivered = true) {
    const int before = env().sink.stored();
    const double ms = af::bench::timedMs([send] {
        for (int i = 0; i < kMessages; ++i)
            if (!send()) return false;
        return true;
    });
    if (ms < 0 || (delivered && env().sink.stored() - before != kMessages)) return -1;
    return ms;
}

void BM_Notifications_EnviaEmailOperSMTP(benchmark::State& state) {
    for (auto _ : state)
        if (batchMs(viaServer) < 0) return state.SkipWithError("a notification was not sent");
}
BENCHMARK(BM_Notifications_EnviaEmailOperSMTP)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Messages_LibcurlAlone(benchmark::State& state) {
    for (auto _ : state)
        if (batchMs(viaCurl) < 0) return state.SkipWithError("libcurl did not send a message");
}
BENCHMARK(BM_Messages_LibcurlAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

// Not the goal's baseline: libcurl at its best, one connection for all; how far the server's
// HTTP hop and handler weigh against SMTP alone.
void BM_Messages_LibcurlAloneKeptConnection(benchmark::State& state) {
    for (auto _ : state)
        if (batchMs(viaCurlKeptConnection) < 0)
            return state.SkipWithError("libcurl did not send a message");
}
BENCHMARK(BM_Messages_LibcurlAloneKeptConnection)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Messages_ServerSmtpRoutineInProcess(benchmark::State& state) {
    for (auto _ : state)
        if (batchMs(viaSendSmtp) < 0) return state.SkipWithError("a message was not sent");
}
BENCHMARK(BM_Messages_ServerSmtpRoutineInProcess)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Calls_WithoutSmtp(benchmark::State& state) {
    for (auto _ : state)
        if (batchMs(serverWithoutSmtp, false) < 0) return state.SkipWithError("a call failed");
}
BENCHMARK(BM_Calls_WithoutSmtp)->Unit(benchmark::kMillisecond)->Iterations(3);

// Both sides alternated batch by batch, so drift of the machine weighs on both alike.
void BM_Ratio_Interleaved(benchmark::State& state) {
    std::vector<double> server, curl;
    for (auto _ : state) {
        const double a = batchMs(viaServer);
        const double b = batchMs(viaCurl);
        if (a < 0 || b < 0) return state.SkipWithError("a message was not sent");
        server.push_back(a);
        curl.push_back(b);
    }
    const double s = af::bench::median(server), c = af::bench::median(curl);
    state.counters["server_ms_per_100"] = s;
    state.counters["curl_ms_per_100"] = c;
    state.counters["ratio"] = s / c;
    state.counters["goal_ratio"] = 1.3;
    // The server's own time per call, from its log (whole milliseconds).
    QFile log(env().dir.filePath(QStringLiteral("server.log")));
    std::vector<int> handler;
    if (log.open(QIODevice::ReadOnly))
        for (const QByteArray& line : log.readAll().split('\n'))
            if (line.startsWith("call CMP07600.rdmAprova.EnviaEmailOperSMTP")) {
                const qsizetype at = line.indexOf(" ms=");
                if (at > 0) handler.push_back(line.mid(at + 4).split(' ').first().toInt());
            }
    state.counters["server_log_ms_per_call"] = af::bench::median(handler);
    std::fprintf(
        stderr,
        "EnviaEmailOperSMTP x100: %.1f ms, libcurl alone x100: %.1f ms, ratio %.3f (goal <= 1.3)\n",
        s, c, s / c);
}
BENCHMARK(BM_Ratio_Interleaved)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!setUp()) {
        std::fprintf(stderr, "bench_mail: %s\n", qPrintable(env().error));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    af::bench::stopProcess(env().server.get());
    env().sink.stop();
    return 0;
}
