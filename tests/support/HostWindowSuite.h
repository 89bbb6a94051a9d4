#pragma once
// A test suite of af-host in a real X window: one demo af-server and one Xvfb for the whole
// suite (the template argument gives each suite its own), a temporary directory per test.
//
//   class MyE2E : public af::test::HostWindowSuite<MyE2E> {
//       void SetUp() override {
//           HostWindowSuite::SetUp();
//           if (IsSkipped() || HasFatalFailure()) return;
//           ...
//       }
//   };

#include "tests/support/AfServerProcess.h"
#include "tests/support/XvfbProcess.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace af::test {

template <typename Suite>
class HostWindowSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ensureApplication();
        server_ = new AfServerProcess();
        if (!server_->start()) serverError_ = server_->error();
        xvfb_ = new XvfbProcess();
        xvfbOk_ = xvfb_->start();
    }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
        delete server_;
        server_ = nullptr;
    }
    // Skips without an X server; fails without the demo server or a temporary directory.
    void SetUp() override {
        if (!xvfbOk_) GTEST_SKIP() << xvfb_->error().toStdString();
        ASSERT_TRUE(serverError_.isEmpty()) << serverError_.toStdString();
        ASSERT_TRUE(dir_.isValid());
    }
    // A file of the test's directory, readable by its owner only (it may hold a password).
    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }

    static inline AfServerProcess* server_ = nullptr;
    static inline QString serverError_;
    static inline XvfbProcess* xvfb_ = nullptr;
    static inline bool xvfbOk_ = false;
    QTemporaryDir dir_;
};

}  // namespace af::test
