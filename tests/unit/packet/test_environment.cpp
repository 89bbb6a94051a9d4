// Every GoogleTest case CTest runs gets the whole environment its af_gtest() entry names, not
// only the first variable of the list.
#include <gtest/gtest.h>

#include <QByteArray>

#include <string>

TEST(TestEnvironment, EveryVariableOfTheListReachesTheTest) {
    const QByteArray qpa = qgetenv("QT_QPA_PLATFORM"), build = qgetenv("AF_BUILD_DIR"),
                     source = qgetenv("AF_SOURCE_DIR");
    if (qpa.isEmpty() && build.isEmpty() && source.isEmpty())
        GTEST_SKIP() << "run outside CTest: no test environment to check";
    EXPECT_EQ(qpa.toStdString(), "offscreen");
    EXPECT_EQ(build.toStdString(), AF_EXPECTED_BUILD_DIR);
    EXPECT_EQ(source.toStdString(), AF_EXPECTED_SOURCE_DIR);
}
