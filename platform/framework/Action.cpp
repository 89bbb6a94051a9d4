/*
 * Runs a handler so that a std::exception it throws ends here as a false result, and counts the
 * handlers now on the stack.
 */
#include "platform/framework/Action.h"
#include "platform/packet/ScopeGuard.h"

#include "platform/framework/Framework.h"
#include "platform/packet/Errors.h"

#include <exception>

namespace af {

namespace {
int g_running = 0;
}  // namespace

int runningActions() {
    return g_running;
}

bool runAction(const std::function<void()>& action) {
    ++g_running;
    // The guard lowers the count on every way out, a throw included.
    const auto running = onExit([] { --g_running; });
    try {
        action();
        return true;
    } catch (const EAbort&) {
        // The message, if any, was shown where the action was refused.
    } catch (const std::exception& e) {
        if (Framework::installed())
            Framework::instance().showMessage(
                MsgKind::Error,
                QStringLiteral("Erro inesperado: %1").arg(QString::fromUtf8(e.what())));
    }
    return false;
}

}  // namespace af
