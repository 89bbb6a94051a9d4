#pragma once
// Loads the module library, binds its plain exports and runs Initialize after loading and
// Finalize before unloading. A missing or broken file leaves a message naming the file and
// the reason; the host stays up without the module.

#include "platform/framework/ModuleContract.h"

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <memory>

namespace afhost {

class ModuleLoader {
  public:
    using Proc = void (*)();

    ModuleLoader() = default;
    ~ModuleLoader();
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    // Loads `path` and calls Initialize. False with error() on failure (nothing stays loaded).
    bool load(const QString& path);
    // Calls Finalize and unloads. The module's windows must be gone by then.
    void unload();

    bool loaded() const { return lib_ != nullptr; }
    QString path() const { return path_; }
    QString error() const { return error_; }
    // Opens the approval screen; exceptions of the module reach the caller.
    void iniProc() const;
    // The package information table (units contained, packages required); nullptr when
    // no module is loaded.
    const PackageInfoTable* packageInfo() const;
    // The same as readable lines ("unit Cli_cmp07600", "requires afplatform").
    QStringList packageInfoLines() const;

  private:
    std::unique_ptr<QLibrary> lib_;
    QString path_;
    QString error_;
    Proc initialize_ = nullptr;
    Proc finalize_ = nullptr;
    Proc iniProc_ = nullptr;
    const PackageInfoTable* (*packageInfo_)() = nullptr;
};

}  // namespace afhost
