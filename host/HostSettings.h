#pragma once
// The workstation settings of af-host: an INI file (default
// ~/.config/af-approval/af-host.ini) with command-line overrides on top.
//
//   [server]   host=127.0.0.1  port=8080  timeoutMs=30000
//   [database] driver=QSQLITE  file=...   (or host/port/name/user/password for QPSQL)
//   [module]   path=<dir of af-host>/../lib/libcmp07600.so  ModuFili=false  ModuloAtiv=4
//   [login]    operador=  filial=
//
// Keys are read as "group/key" (the names af::Framework::setting answers). A missing or
// unreadable file, a syntax error or a bad value leaves the default for what is affected
// and adds a Portuguese problem text that the host shows once.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace afhost {

class HostSettings {
  public:
    // Defaults only; `moduleDir` is where the module is looked for by default.
    explicit HostSettings(const QString& moduleDir = {});

    static QString defaultFile();

    // Reads `file` over the defaults. Problems go to problems().
    void load(const QString& file);
    // A command-line override (always wins over the file); the key is "group/key".
    void set(const QString& key, const QVariant& value);

    QVariant value(const QString& key, const QVariant& def = {}) const;
    QString text(const QString& key) const { return value(key).toString(); }
    int integer(const QString& key) const { return value(key).toInt(); }
    bool flag(const QString& key) const;

    QString serverHost() const { return text(QStringLiteral("server/host")); }
    int serverPort() const { return integer(QStringLiteral("server/port")); }
    QString modulePath() const { return text(QStringLiteral("module/path")); }

    QString file() const { return file_; }
    const QStringList& problems() const { return problems_; }

  private:
    void checkValues(const QVariantMap& fromFile);

    QVariantMap values_;
    QVariantMap defaults_;
    QString file_;
    QStringList problems_;
};

}  // namespace afhost
