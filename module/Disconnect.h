#pragma once
// Closing a screen leaves its server connection disconnected: the request is repeated for
// as long as the connection still reports being connected.

namespace afmodule {

template <typename Connection>
void disconnectFully(Connection& connection) {
    do {
        connection.setConnected(false);
    } while (connection.Connected());
}

}  // namespace afmodule
