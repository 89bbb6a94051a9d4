#pragma once
// A real af-server on a database holding only a small fixture written through the server's
// own store (no demo data), so every expected answer below follows from a few rows.
//
// Fixture (dates are fixed, 2024):
//   branches 0001 (grouping "1", e-mail), 0002 (grouping "1", no e-mail), 0003 (grouping "2")
//   suppliers 1001 (minimum order 1.000,00, minimum lot 20, periodicity "02" Tue/Thu,
//             changes after confirmation not allowed), 1002 (no limits, no periodicity),
//             1003 (related to 1001, no periodicity of its own)
//   operators COMP01 (right APAF), COMP02 (buyers, 0 and 5 blocking days), GER01 (manager of
//             COMP01, AF manager of 0001 and 0002); deadline hour 12:00:00 for branch 0003 only
//   products 0101001 (20001), 0101002 (20002), 0102001 (20003), 1201001 (20004),
//            1300001 (20005, on offer); 0002 may not buy 0102001; 1001 quotes 20001 at
//            9,50 (brand 00001) and 8,75 (brand 00002)
//   AFs (destination/issuing/number, AF date, supplier, buyer, delivery, type):
//     1  0001/0001/0000000001  2024-03-01  1001  COMP01  2024-03-10  A
//        20001 qty 10 x 10,00 new qty 5 (below the lot); 20002 qty 5 x 10,00 unchanged
//     2  0002/0001/0000000002  2024-03-05  1002  COMP02  2024-03-20  M  not changeable here
//        20003 qty 8 x 2,50 unchanged
//     3  0003/0003/0000000003  2024-03-10  1001  COMP01  2024-04-01  A  confirmed, limit 2024-04-10
//        20004 qty 20 x 10,00 new date 2024-04-20 (past the limit)
//     4  0001/0001/0000000004  2024-03-10  1002  COMP02  2024-03-15  A  closed (never listed)
//     5  0002/0002/0000000005  2024-02-28  1003  COMP01  2024-03-10  M
//        20002 qty 30 x 1,00 new date 2024-03-12

#include "platform/packet/DataPacket.h"
#include "platform/packet/Variant.h"
#include "server/store/Store.h"
#include "tests/support/AfServerProcess.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable QStrings in test failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace af::test {

struct CallReply {
    int status = 0;
    bool ok = false;
    QString message;
    QVariant payload;
    QMap<int, QString> byref;
    QString error;  // transport or decoding trouble
};

QVariant ref(const QString& text);
QVariant dt(int y, int m, int d, int h = 0, int mi = 0, int s = 0);

class MethodsServer {
  public:
    // Starts the server (with any further flags, such as --clock) and writes the fixture;
    // false with error().
    bool start(const QStringList& extraArgs = {});
    QString error() const { return error_; }
    AfServerProcess& process() { return *server_; }

    // A call as the client makes it (CBOR).
    CallReply call(const QString& method, const QVariantList& args) const;
    // The same in another session (token), optionally with a request id.
    CallReply callAs(const QString& token, const QString& method, const QVariantList& args,
                     const QByteArray& requestId = {}) const;
    QString token() const { return token_; }
    // A second connection to the server's database, for fixtures and checks.
    store::Store& store() { return *store_; }

    ~MethodsServer();

  private:
    void writeFixture();
    std::unique_ptr<AfServerProcess> server_;
    std::unique_ptr<store::Store> store_;
    QString token_;
    QString error_;
};

// A test suite with one af-server on the fixture, started before its first test and stopped
// after its last; each suite (the template argument) has its own.
template <typename Suite>
class ServerSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!AfServerProcess::skipReason().isEmpty()) return;
        server_ = new MethodsServer();
        if (!server_->start()) startError_ = server_->error();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        AF_SKIP_WITHOUT_SERVER_DB();
        ASSERT_TRUE(startError_.isEmpty()) << startError_.toStdString();
    }
    static CallReply call(const QString& m, const QVariantList& args) {
        return server_->call(m, args);
    }
    static store::Store& db() { return server_->store(); }

    static inline MethodsServer* server_ = nullptr;
    static inline QString startError_;
};

// The packet of a payload (or of one element of an array payload); fails the test when
// the payload is not one.
const DataPacket& packetAt(const CallReply& r, int element = -1);

// The field definitions of a packet as "NAME:type:size" texts, for exact comparisons.
QStringList fieldSignature(const DataPacket& p);

// The values of one column over all rows, as texts.
QStringList column(const DataPacket& p, const QString& field);

}  // namespace af::test
