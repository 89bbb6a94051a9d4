/*
 * Loads shared libraries from disk through ModuleLoader and checks both outcomes. A refused file
 * must leave the loader unloaded, with an error naming the path and the reason. The real module
 * must load, list its units and requirements, and give up its package table on unload.
 */
#include "host/ModuleLoader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The build directory comes in as a macro, so the tests use the libraries of the same build.
const QString kLib = QStringLiteral(AF_BUILD_DIR "/lib");

TEST(ModuleLoader, RefusesMissingBrokenAndForeignFilesNamingFileAndReason) {
    QTemporaryDir dir;
    // Carries the real module's file name, so the refusal must come from the contents.
    const QString garbage = dir.filePath(QStringLiteral("libcmp07600.so"));
    QFile g(garbage);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("isto não é uma biblioteca");
    g.close();
    struct Case {
        const char* name;
        QString path;
        QString reason;
    };
    const Case cases[] = {
        {"missing", dir.filePath(QStringLiteral("nao.so")), QStringLiteral("não encontrado")},
        {"not a library", garbage, QStringLiteral("Não foi possível carregar o módulo")},
        // A real library that is not the module: it lacks the entries.
        {"foreign library", kLib + QStringLiteral("/libafpacket.so"),
         QStringLiteral("falta a entrada Initialize")},
    };
    for (const Case& c : cases) {
        afhost::ModuleLoader m;
        EXPECT_FALSE(m.load(c.path)) << c.name;
        EXPECT_FALSE(m.loaded()) << c.name;
        EXPECT_TRUE(m.error().contains(c.path)) << c.name << ": " << m.error().toStdString();
        EXPECT_TRUE(m.error().contains(c.reason)) << c.name << ": " << m.error().toStdString();
        m.iniProc();  // nothing loaded: does nothing
    }
}

TEST(ModuleLoader, LoadsTheModuleAndReadsItsPackageTable) {
    afhost::ModuleLoader m;
    ASSERT_TRUE(m.load(kLib + QStringLiteral("/libcmp07600.so"))) << m.error().toStdString();
    const QStringList lines = m.packageInfoLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("unit Pkg_cmp07600 (main)")))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("unit Cli_cmp07603")));
    EXPECT_TRUE(lines.contains(QStringLiteral("requires afplatform")));
    m.unload();
    EXPECT_FALSE(m.loaded());
    // The table belongs to the loaded library, so the pointer must not outlive unload().
    EXPECT_EQ(m.packageInfo(), nullptr);
}

}  // namespace
