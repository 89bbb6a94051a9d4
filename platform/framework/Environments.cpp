/*
 * Builds two sets of callbacks that forward to the host framework. The lambdas capture nothing, so
 * they hold no framework pointer and stay usable after Framework::install swaps or removes the
 * host. Each checks installed() first, because instance() throws std::logic_error without a host.
 */
#include "platform/framework/Environments.h"

#include "platform/framework/Framework.h"

namespace af {

NetEnvironment frameworkNetEnvironment() {
    NetEnvironment env;
    env.token = [] {
        return Framework::installed() ? Framework::instance().login().token : QString();
    };
    env.timeoutMs = [] {
        if (!Framework::installed()) return 0;
        bool ok = false;
        const int ms =
            Framework::instance()
                .setting(QStringLiteral("server/timeoutMs"), NetEnvironment::kDefaultTimeoutMs)
                .toInt(&ok);
        // A missing setting yields kDefaultTimeoutMs, but one that is not an integer, such as
        // "30s", yields 0, as with no host.
        return ok ? ms : 0;
    };
    env.showError = [](const QString& message) {
        if (Framework::installed()) Framework::instance().showMessage(MsgKind::Error, message);
    };
    env.https = [] {
        // QVariant reads text as true unless it is empty, "0" or "false", so "no" would turn this
        // on.
        return Framework::installed() &&
               Framework::instance().setting(QStringLiteral("server/https"), false).toBool();
    };
    env.caFile = [] {
        return Framework::installed() ? Framework::instance()
                                            .setting(QStringLiteral("server/caFile"), QString())
                                            .toString()
                                      : QString();
    };
    return env;
}

SqlEnvironment frameworkSqlEnvironment() {
    SqlEnvironment env;
    env.setting = [](const QString& key, const QVariant& def) {
        // Without a host the caller gets its own default back.
        return Framework::installed() ? Framework::instance().setting(key, def) : def;
    };
    env.showError = [](const QString& message) {
        if (Framework::installed()) Framework::instance().showMessage(MsgKind::Error, message);
    };
    return env;
}

}  // namespace af
