#pragma once
// One af-server on the methods fixture and one authenticating SMTP sink; branch 0001 set up
// through the server's own admin command to relay through the sink.

#include "contract/MailPackets.h"
#include "server/mail/MailSecrets.h"
#include "tests/integration/methods/MethodsFixture.h"
#include "tests/support/SmtpSink.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace af::test {

inline const QString kRelayUser = QStringLiteral("relay-0001");
inline const QString kRelayPassword = QStringLiteral("Sênha-SMTP-7f3a");

// af-server admin command on the running server's database; stdin fed with `input`.
inline QString runAdmin(AfServerProcess& server, const QString& keyFile, const QStringList& args,
                        const QString& input = {}) {
    QStringList all;
    if (AfServerProcess::usesPostgres())
        all << QStringLiteral("--pg") << server.pgConnInfo();
    else
        all << QStringLiteral("--db") << server.sqliteFile();
    all << QStringLiteral("--key-file") << keyFile << args;
    QProcess p;
    p.start(QStringLiteral(AF_BUILD_DIR "/bin/af-server"), all);
    p.write(input.toUtf8() + '\n');
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) return QStringLiteral("admin command did not finish");
    if (p.exitCode() != 0) return QString::fromUtf8(p.readAllStandardError());
    return {};
}

template <typename Suite>
class MailSuite : public ::testing::Test {
  public:
    static void SetUpTestSuite() { startServer({}); }
    // The sink, then af-server with `serverArgs` besides its key file, then branch 0001 set
    // to relay through the sink; a failure left in startError_.
    static void startServer(const QStringList& serverArgs) {
        if (!AfServerProcess::skipReason().isEmpty()) return;
        keyDir_ = new QTemporaryDir();
        sink_ = new SmtpSink({kRelayUser, kRelayPassword, SmtpSink::Tls::None});
        if (!sink_->start()) {
            startError_ = sink_->error();
            return;
        }
        server_ = new MethodsServer();
        if (!server_->start(QStringList{QStringLiteral("--key-file"), keyFile()} + serverArgs)) {
            startError_ = server_->error();
            return;
        }
        startError_ = runAdmin(
            server_->process(), keyFile(),
            {QStringLiteral("--set-smtp"), QStringLiteral("0001"), QStringLiteral("--smtp-host"),
             QStringLiteral("127.0.0.1"), QStringLiteral("--smtp-port"),
             QString::number(sink_->port()), QStringLiteral("--smtp-login"), kRelayUser,
             QStringLiteral("--smtp-password-stdin")},
            kRelayPassword);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete sink_;
        delete keyDir_;
        server_ = nullptr;
        sink_ = nullptr;
        keyDir_ = nullptr;
    }
    void SetUp() override {
        AF_SKIP_WITHOUT_SERVER_DB();
        ASSERT_TRUE(startError_.isEmpty()) << startError_.toStdString();
    }
    static QString keyFile() { return keyDir_->filePath(QStringLiteral("af-server.key")); }
    static CallReply call(const QString& m, const QVariantList& args) {
        return server_->call(m, args);
    }
    static store::Store& db() { return server_->store(); }

    static inline MethodsServer* server_ = nullptr;
    static inline SmtpSink* sink_ = nullptr;
    static inline QTemporaryDir* keyDir_ = nullptr;
    static inline QString startError_;
};

// The one row of a cdsDadosEmailOper answer as texts.
inline QMap<QString, QString> dadosEmail(const CallReply& r) {
    QMap<QString, QString> out;
    const DataPacket& p = packetAt(r);
    // The packet the screen defines cdsDadosEmailOper from.
    EXPECT_EQ(p.fields, contract::dadosEmailOperFields());
    if (p.rows.size() != 1) {
        ADD_FAILURE() << "expected one row, got " << p.rows.size();
        return out;
    }
    for (int i = 0; i < p.fields.size(); ++i)
        out.insert(p.fields[i].name, p.rows[0].values[i].toString());
    return out;
}

}  // namespace af::test
