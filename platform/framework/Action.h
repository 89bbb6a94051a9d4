#pragma once
// The one dispatcher every widget event goes through, and the RAII guards a handler uses
// for whatever it turns on.
//
//   af::connectAction(button, &QAbstractButton::clicked, this, [this] { sbtAprovarClick(); });
//
// A handler ends a user action by throwing af::EAbort (Consiste::MensErro with abort,
// CheckResultServ, af::Abort()); runAction catches it so the event loop goes on. Handlers
// call other handlers directly (sbtXClick()), not through their widgets' signals, so an
// abort ends the whole action.

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <type_traits>
#include <utility>

namespace af {

// Runs `action`. EAbort (and EServerError) end it silently: false. Any other exception is
// shown as an error box ("Erro inesperado: ...") and also gives false, so no exception
// leaves an event handler. True when the action ran to its end.
bool runAction(const std::function<void()>& action);

// How many actions are running now (nested ones through modal dialogs included).
int runningActions();

// Connects `signal` of `sender` to `handler` (a callable taking the signal's arguments or
// none), run through runAction, in `context`'s lifetime.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection connectAction(Sender* sender, Signal signal, const QObject* context,
                                      Handler handler) {
    return QObject::connect(sender, signal, context, [handler](auto&&... args) {
        runAction([&] {
            if constexpr (std::is_invocable_v<const Handler&, decltype(args)...>)
                handler(std::forward<decltype(args)>(args)...);
            else
                handler();
        });
    });
}

// Runs `handler` (a member of `screen`) whenever `button` becomes checked, by a click or by
// code; unchecking runs nothing.
template <typename Button, typename Screen>
QMetaObject::Connection onChecked(Button* button, Screen* screen, void (Screen::*handler)()) {
    return connectAction(button, &Button::toggled, screen, [screen, handler](bool checked) {
        if (checked) (screen->*handler)();
    });
}

}  // namespace af
