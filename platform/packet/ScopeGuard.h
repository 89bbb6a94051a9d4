#pragma once
// One scope guard for every "undo this on the way out" that has no guard of its own:
//   auto restore = af::onExit([&] { ... });     runs on every way out of the scope
//   auto undo = af::onFailure([&] { ... });     runs only when an exception leaves the scope
// dismiss() disarms either. The action runs in a destructor: it must not throw.

#include <exception>
#include <utility>

namespace af {

enum class GuardWhen { Always, OnFailure };

template <GuardWhen When, typename F>
class [[nodiscard]] ScopeGuard {
  public:
    explicit ScopeGuard(F action) : action_(std::move(action)) {}
    ~ScopeGuard() {
        if (!armed_) return;
        if (When == GuardWhen::OnFailure && std::uncaught_exceptions() <= exceptions_) return;
        action_();
    }
    void dismiss() { armed_ = false; }

    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

  private:
    F action_;
    // Exceptions already in flight when the guard was made: a guard made inside a
    // destructor during unwinding fails only for an exception of its own scope.
    int exceptions_ = std::uncaught_exceptions();
    bool armed_ = true;
};

template <typename F>
[[nodiscard]] ScopeGuard<GuardWhen::Always, F> onExit(F action) {
    return ScopeGuard<GuardWhen::Always, F>(std::move(action));
}

template <typename F>
[[nodiscard]] ScopeGuard<GuardWhen::OnFailure, F> onFailure(F action) {
    return ScopeGuard<GuardWhen::OnFailure, F>(std::move(action));
}

}  // namespace af
