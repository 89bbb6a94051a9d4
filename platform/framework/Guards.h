#pragma once
// RAII guards: each turns something on for a scope and off again on every path.
// (ControlsGuard for DisableControls comes with the dataset; af::onExit / af::onFailure
// for a one-off undo.)

#include "platform/packet/ScopeGuard.h"

#include <QString>

class QWidget;

namespace af {

class ClientDataSet;

// Busy indicator (Showavi) shown for the scope.
class BusyGuard {
  public:
    BusyGuard(QWidget* owner, int kind, const QString& text = {});
    ~BusyGuard();
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
};

// A flag set to `value` for the scope; its former value is restored.
class FlagGuard {
  public:
    explicit FlagGuard(bool& flag, bool value = true) : flag_(flag), old_(flag) { flag_ = value; }
    ~FlagGuard() { flag_ = old_; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

  private:
    bool& flag_;
    bool old_;
};

// Moves the focus to `target` (and selects a line edit's text with `selectText`) when the
// scope is left by an exception: a refused value is where the user corrects it.
void focusAfterRefusal(QWidget* target, bool selectText);
inline auto focusOnFailure(QWidget* target, bool selectText = false) {
    return onFailure([target, selectText] { focusAfterRefusal(target, selectText); });
}

// Wait cursor for the scope (nested guards nest).
class CursorGuard {
  public:
    CursorGuard();
    ~CursorGuard();
    CursorGuard(const CursorGuard&) = delete;
    CursorGuard& operator=(const CursorGuard&) = delete;
};

}  // namespace af

namespace af {

// An index order switched for the scope (IndexName); the former order is restored.
class IndexGuard {
  public:
    IndexGuard(ClientDataSet& ds, const QString& indexName);
    ~IndexGuard();
    IndexGuard(const IndexGuard&) = delete;
    IndexGuard& operator=(const IndexGuard&) = delete;

  private:
    ClientDataSet& ds_;
    QString old_;
};

// The filter switched on or off for the scope; the former Filtered state is restored.
class FilterGuard {
  public:
    FilterGuard(ClientDataSet& ds, bool filtered);
    ~FilterGuard();
    FilterGuard(const FilterGuard&) = delete;
    FilterGuard& operator=(const FilterGuard&) = delete;

  private:
    ClientDataSet& ds_;
    bool old_;
};

}  // namespace af
