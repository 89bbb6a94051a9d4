#pragma once
// The host-framework service: everything the module asks of the host. The host installs
// its Qt implementation before it calls the module's Initialize; the tests install the
// scripted one. The routine namespaces (Consiste, Orvalis, ...) forward to it.

#include <QString>
#include <QStringList>
#include <QVariant>

namespace af {

enum class MsgKind { Error, Warning, Information, Confirmation };

// What the operator's log-in gave the host.
struct LoginData {
    QString operador;       // Orvalis::Operador
    QString nomeOperador;   // Orvalis::NomeOperador
    QString filiProc;       // Orvalis::FiliProc, processing branch
    QString nomeFiliProc;   // Orvalis::NomeFiliProc
    QString webUrl = QStringLiteral("127.0.0.1");  // application server host
    int webPort = 0;                                // application server port
    QString token;          // session token from the server's /login
    bool moduFili = false;  // Orvalis::ModuFili
    int moduloAtiv = 4;     // Geral::ModuloAtiv: 4 purchasing, 34 supply
};

class Framework {
public:
    virtual ~Framework();

    // Message box of the given kind; returns when the user closed it.
    virtual void showMessage(MsgKind kind, const QString& text, const QString& caption = {}) = 0;
    // Yes/no question; true for yes.
    virtual bool askYesNo(const QString& text, const QString& caption = {}) = 0;

    virtual const LoginData& login() const = 0;
    // Workstation setting (host settings file); `def` when absent.
    virtual QVariant setting(const QString& key, const QVariant& def = {}) const = 0;

    // The installed service; throws std::logic_error when none is installed.
    static Framework& instance();
    static bool installed();
    // Installs `fw` (not owned); nullptr uninstalls.
    static void install(Framework* fw);
};

}  // namespace af
