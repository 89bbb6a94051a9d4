#pragma once
// One af-server on the demo data for a whole test suite, with the demo buyer COMP01 logged in
// at branch 0001: started before the suite's first test and stopped after its last. Each
// suite (the template argument) has its own; a suite declares a static options() to start the
// server otherwise.

#include "tests/support/AfServerProcess.h"

#include <QString>

#include <gtest/gtest.h>

namespace af::test {

template <typename Suite>
class DemoServerSuite : public ::testing::Test {
  protected:
    static AfServerProcess::Options options() { return {}; }

    static void SetUpTestSuite() {
        if (!AfServerProcess::skipReason().isEmpty()) return;
        server_ = new AfServerProcess(Suite::options());
        if (!server_->start()) {
            startError_ = server_->error();
            return;
        }
        token_ =
            server_->login(QStringLiteral("COMP01"),
                           server_->demoPassword(QStringLiteral("COMP01")), QStringLiteral("0001"));
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        token_.clear();
        startError_.clear();
    }
    void SetUp() override {
        AF_SKIP_WITHOUT_SERVER_DB();
        ASSERT_TRUE(server_ && server_->running()) << startError_.toStdString();
        ASSERT_FALSE(token_.isEmpty()) << "log-in of the demo buyer failed";
    }

    static inline AfServerProcess* server_ = nullptr;
    static inline QString token_;
    static inline QString startError_;
};

}  // namespace af::test
