/*
 * Brings one shared library into the process and keeps four of its functions callable until it is
 * unloaded. load() works on a local QLibrary and hands it to the member last, so lib_ is set once
 * initialization has succeeded. The function pointers follow the library: the failure paths and
 * unload() null them, after which iniProc() does nothing and packageInfo() gives nullptr.
 */
#include "host/ModuleLoader.h"

#include <QFileInfo>

#include <exception>

namespace afhost {

ModuleLoader::~ModuleLoader() {
    unload();
}

// The previous module is dropped before the new path is looked at, so a failed load leaves no
// module rather than the old one.
bool ModuleLoader::load(const QString& path) {
    unload();
    path_ = path;
    error_.clear();
    const QFileInfo info(path);
    if (!info.exists()) {
        error_ = QStringLiteral("Módulo %1 não encontrado.").arg(path);
        return false;
    }
    if (!info.isFile() || !info.isReadable()) {
        error_ = QStringLiteral("Não foi possível ler o módulo %1.").arg(path);
        return false;
    }
    auto lib = std::make_unique<QLibrary>(info.absoluteFilePath());
    lib->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!lib->load()) {
        error_ = QStringLiteral("Não foi possível carregar o módulo %1: %2")
                     .arg(path, lib->errorString());
        return false;
    }
    auto need = [&](const char* name) -> QFunctionPointer {
        QFunctionPointer f = lib->resolve(name);
        // Keeps the first missing name: with Finalize and IniProc both absent, the message names
        // Finalize.
        if (!f && error_.isEmpty())
            error_ = QStringLiteral("O módulo %1 não é válido: falta a entrada %2.")
                         .arg(path, QString::fromLatin1(name));
        return f;
    };
    initialize_ = reinterpret_cast<Proc>(need("Initialize"));
    finalize_ = reinterpret_cast<Proc>(need("Finalize"));
    iniProc_ = reinterpret_cast<Proc>(need("IniProc"));
    packageInfo_ = reinterpret_cast<const PackageInfoTable* (*)()>(need("GetPackageInfoTable"));
    if (!error_.isEmpty()) {
        lib->unload();
        initialize_ = finalize_ = iniProc_ = nullptr;
        packageInfo_ = nullptr;
        return false;
    }
    try {
        initialize_();
    } catch (const std::exception& e) {
        error_ = QStringLiteral("O módulo %1 falhou ao iniciar: %2")
                     .arg(path, QString::fromLocal8Bit(e.what()));
    }
    // Unloading waits until the handler above has ended, since the exception object's code may
    // live in the library.
    if (!error_.isEmpty()) {
        lib->unload();
        initialize_ = finalize_ = iniProc_ = nullptr;
        packageInfo_ = nullptr;
        return false;
    }
    lib_ = std::move(lib);
    return true;
}

void ModuleLoader::unload() {
    if (!lib_) return;
    // The finalizer is code inside the library, so it has to run while that is still mapped.
    if (finalize_) finalize_();
    lib_->unload();
    lib_.reset();
    initialize_ = finalize_ = iniProc_ = nullptr;
    packageInfo_ = nullptr;
}

void ModuleLoader::iniProc() const {
    if (iniProc_) iniProc_();
}

const PackageInfoTable* ModuleLoader::packageInfo() const {
    return packageInfo_ ? packageInfo_() : nullptr;
}

QStringList ModuleLoader::packageInfoLines() const {
    QStringList out;
    const PackageInfoTable* t = packageInfo();
    if (!t) return out;
    out << QStringLiteral("package %1").arg(QString::fromUtf8(t->packageName));
    for (int i = 0; i < t->unitCount; ++i)
        out << QStringLiteral("unit %1%2")
                   .arg(QString::fromUtf8(t->units[i].name),
                        (t->units[i].flags & pufMainUnit) ? QStringLiteral(" (main)") : QString());
    for (int i = 0; i < t->requiresCount; ++i)
        out << QStringLiteral("requires %1").arg(QString::fromUtf8(t->required[i]));
    return out;
}

}  // namespace afhost
