// af-server --clock: the methods that tell the time answer the fixed moment, and a value
// that is not one stops the server before it listens.
#include "tests/integration/methods/MethodsFixture.h"

#include <gtest/gtest.h>

// In the fixture's namespace: its helpers without qualification.
namespace af::test {
namespace {

TEST(ServerClock, TheMethodsAnswerTheFixedMomentOnEveryCall) {
    AF_SKIP_WITHOUT_SERVER_DB();
    MethodsServer server;
    ASSERT_TRUE(server.start({QStringLiteral("--clock"), QStringLiteral("2027-03-14T12:00:01")}))
        << server.error().toStdString();
    // Twice: a fixed clock does not run on between calls.
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        // No date asked (the screen sends date-time 0): the earliest change moment is the
        // clock's day.
        const CallReply hora = server.call(QStringLiteral("GetHoraAtual"),
                                           {af::dateTimeZero(), QStringLiteral("0003")});
        ASSERT_TRUE(hora.ok) << hora.message.toStdString();
        const DataPacket& h = packetAt(hora, 0);
        ASSERT_EQ(h.rowCount(), 1);
        EXPECT_EQ(h.value(0, u"HORAATUAL").toString(), QStringLiteral("12:00:01"));
        EXPECT_EQ(h.value(0, u"DTMINALTERACAO").toDateTime(), dt(2027, 3, 14).toDateTime());
        EXPECT_EQ(packetAt(hora, 1).value(0, u"HRLIMITEALTERAAF").toString(),
                  QStringLiteral("12:00:00"));

        const CallReply dias = server.call(
            QStringLiteral("GetDiasBloqAltAF"),
            {QStringLiteral("0002"), QStringLiteral("0001"), QStringLiteral("0000000002")});
        ASSERT_TRUE(dias.ok) << dias.message.toStdString();
        ASSERT_EQ(packetAt(dias).rowCount(), 1);
        EXPECT_EQ(packetAt(dias).value(0, u"DTATUAL").toDateTime(), dt(2027, 3, 14).toDateTime());
    }
}

TEST(ServerClock, AMalformedClockEndsTheServerWithAClearMessage) {
    AF_SKIP_WITHOUT_SERVER_DB();
    const char* const values[] = {
        "2027-03-14 12:00:00",   // blank instead of T
        "14/03/2027T12:00:00",   // another date order
        "2027-02-30T12:00:00",   // no such day
        "2027-03-14T24:00:00",   // no such hour
        "2027-03-14T12:00",      // seconds missing
        "2027-03-14T12:00:00Z",  // a zone: the clock is local time
        "",
    };
    for (const char* v : values) {
        SCOPED_TRACE(v);
        AfServerProcess::Options o;
        o.demo = false;
        o.extraArgs = {QStringLiteral("--clock"), QString::fromLatin1(v)};
        AfServerProcess server(o);
        ASSERT_FALSE(server.start()) << "af-server listened with --clock \"" << v << '"';
        const QString expected =
            QStringLiteral(
                "(exit 2): af-server: invalid --clock \"%1\": expected a local date and "
                "time as YYYY-MM-DDTHH:MM:SS, for example 2027-03-14T12:00:00")
                .arg(QString::fromLatin1(v));
        EXPECT_TRUE(server.error().contains(expected)) << server.error().toStdString();
    }
}

}  // namespace
}  // namespace af::test
