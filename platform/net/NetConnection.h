#pragma once
// The connection to an application server object and its late-bound method calls.
//
//   af::TNetConnection netAprova;
//   netAprova.setServerName("CMP07600.rdmAprova");
//   netAprova.BeforeConnect = [](af::TNetConnection& c) { c.setHost(...); c.setPort(...); };
//   netAprova.Open();                                  // shows the failure and throws
//   QString log;
//   QVariant r = netAprova.AppServer().call("SetProximoLog", {operador, af::ByRef(log)});
//   QVariant payload = Consiste::CheckResultServ(r, true, 0);
//
// A call posts `/<ServerName>/<Method>` with {"args": [...]} (CBOR by default) and the
// session token, waits in a local event loop (user input excluded) for at most the
// environment's timeout, and returns a variant holding an af::ServerResult. It never
// throws: a transport failure, a timeout or a reply that is not a result envelope become a
// failed result whose message names the server's host and port.

#include "platform/net/ServerResult.h"
#include "platform/packet/DataPacket.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <initializer_list>
#include <memory>

namespace af {

class HttpChannel;

// A text argument passed by reference: sent as kind "ref" and, when the call succeeds,
// overwritten with the text the server wrote back for it.
class ByRef {
  public:
    explicit ByRef(QString& target) : target_(&target) {}
    QString& target() const { return *target_; }

  private:
    QString* target_;
};

// One argument of a server call: a plain variant or a text by reference.
class CallArg {
  public:
    CallArg(const QVariant& v) : value_(v) {}
    CallArg(const QString& s) : value_(s) {}
    CallArg(const char* s) : value_(QString::fromUtf8(s)) {}
    CallArg(double d) : value_(d) {}
    CallArg(int i) : value_(qint64(i)) {}
    CallArg(qint64 i) : value_(i) {}
    CallArg(bool b) : value_(b) {}
    CallArg(const QDateTime& dt) : value_(dt) {}
    CallArg(const DataPacket& p);
    CallArg(const QVariantList& list) : value_(list) {}
    CallArg(ByRef ref);

    // The variant sent (a TextRef for a text by reference).
    const QVariant& value() const { return value_; }
    QString* refTarget() const { return ref_; }

  private:
    QVariant value_;
    QString* ref_ = nullptr;
};

enum class WireFormat { Cbor, Json };

// What a connection takes from its surroundings, handed in by whoever sets it up: the
// framework hands its log-in token, its "server/timeoutMs" setting and its error box
// (af::frameworkNetEnvironment). Each part is asked at the moment it is needed.
struct NetEnvironment {
    static constexpr int kDefaultTimeoutMs = 30000;
    std::function<QString()> token;                 // none: calls carry no session token
    std::function<int()> timeoutMs;                 // none, or not > 0: kDefaultTimeoutMs
    std::function<void(const QString&)> showError;  // none: Open() shows nothing
    std::function<bool()> https;                    // none: plain http
    std::function<QString()> caFile;                // none or empty: the system's CAs
};

class TNetConnection;

// The late-bound face of the server object: `AppServer().call(method, {args...})`.
class AppServerProxy {
  public:
    explicit AppServerProxy(TNetConnection& c) : conn_(&c) {}
    QVariant call(const QString& method, std::initializer_list<CallArg> args) const;
    // Every element is sent as a plain variant (a TextRef element travels as "ref" but is
    // not written back: use the CallArg form with ByRef for that).
    QVariant call(const QString& method, const QVariantList& args) const;

  private:
    TNetConnection* conn_;
};

class TNetConnection : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString ServerName READ ServerName WRITE setServerName)
    Q_PROPERTY(QString Host READ Host WRITE setHost)
    Q_PROPERTY(int Port READ Port WRITE setPort)
    Q_PROPERTY(bool Connected READ Connected WRITE setConnected)

  public:
    explicit TNetConnection(QObject* parent = nullptr);
    ~TNetConnection() override;

    QString ServerName() const { return serverName_; }
    void setServerName(const QString& name) { serverName_ = name; }
    QString Host() const { return host_; }
    void setHost(const QString& host) { host_ = host; }
    int Port() const { return port_; }
    void setPort(int port) { port_ = port; }

    // The session token sent with every call. When none was set, the environment's.
    QString Token() const;
    void setToken(const QString& token) { token_ = token; }

    // A new connection starts with the default environment (see setDefaultEnvironment).
    const NetEnvironment& environment() const { return env_; }
    void setEnvironment(NetEnvironment env) { env_ = std::move(env); }
    // The environment connections created from now on start with; the framework sets it
    // when a host installs itself.
    static void setDefaultEnvironment(NetEnvironment env);

    WireFormat Format() const { return format_; }
    void setFormat(WireFormat f) { format_ = f; }

    // Run before every connection attempt; screens set Host and Port here.
    std::function<void(TNetConnection&)> BeforeConnect;

    bool Connected() const { return connected_; }
    // true: Open(); false: Close().
    void setConnected(bool on);
    // Runs BeforeConnect and checks that the server answers. On failure shows the message
    // through the environment and throws af::EServerError; Connected stays false.
    void Open();
    void Close();

    AppServerProxy AppServer() { return AppServerProxy(*this); }

    // "host:port", as the messages name the server.
    QString address() const;
    // Milliseconds a call may take: the environment's, kDefaultTimeoutMs when it has none.
    int timeoutMs() const;

  private:
    friend class AppServerProxy;

    ServerResult invoke(const QString& method, const QList<CallArg>& args);
    // Connects without showing anything; false with *message on failure.
    bool connectQuietly(QString* message);
    HttpChannel& channel();

    QString serverName_;
    QString host_ = QStringLiteral("127.0.0.1");
    int port_ = 0;
    QString token_;
    WireFormat format_ = WireFormat::Cbor;
    bool connected_ = false;
    NetEnvironment env_;
    std::unique_ptr<HttpChannel> channel_;
};

// The reply of POST /login.
struct LoginResult {
    bool ok = false;
    bool reached = false;  // the server answered (a refusal), not a transport failure
    QString field;         // the reply's optional "campo": the field the refusal names
    QString message;
    QString token;
    QString nomeOperador;
    QString nomeFilial;
    QDateTime expira;
};

// Ends the session of `token` at host:port (POST /logout), so the token is of no more use.
// False with *message when the server could not be reached or refused; a server that has no
// /logout (404) has no session to end and counts as done.
bool logoutFromServer(const QString& host, int port, const QString& token, QString* message,
                      int timeoutMs = 5000);

// Logs the operator in at host:port (never throws; the password is sent, not kept).
LoginResult loginToServer(const QString& host, int port, const QString& operador,
                          const QString& senha, const QString& filial,
                          int timeoutMs = NetEnvironment::kDefaultTimeoutMs);

}  // namespace af
