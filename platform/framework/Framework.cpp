#include "platform/framework/Framework.h"

#include "platform/framework/Environments.h"

#include <stdexcept>

namespace af {

namespace {
Framework* g_framework = nullptr;
}

Framework::~Framework() = default;
FtpClient::~FtpClient() = default;
ReportRunner::~ReportRunner() = default;

Framework& Framework::instance() {
    if (!g_framework) throw std::logic_error("no host framework installed");
    return *g_framework;
}

bool Framework::installed() {
    return g_framework != nullptr;
}

void Framework::install(Framework* fw) {
    g_framework = fw;
    // The layers below read nothing of the framework: it hands them what they need.
    TNetConnection::setDefaultEnvironment(frameworkNetEnvironment());
    setSqlEnvironment(frameworkSqlEnvironment());
}

}  // namespace af
