/*
 * Gives the host C entry points to load, start and unload the module: a static table of its units
 * and required libraries, start-up and shut-down calls passed on to the units, and a procedure
 * that opens the approval screen.
 */
#include "platform/framework/ModuleContract.h"

#include "module/Units.h"

namespace {

const PackageUnitEntry kUnits[] = {
    {"Pkg_cmp07600", pufMainUnit},  {"Cli_cmp07600", pufContained}, {"Cli_cmp07601", pufContained},
    {"Cli_cmp07602", pufContained}, {"Cli_cmp07603", pufContained}, {"Cli_cmp07604", pufContained},
    {"Cli_cmp07605", pufContained},
};

const char* const kRequired[] = {
    "afplatform", "Qt6Core", "Qt6Gui", "Qt6Widgets", "Qt6Network", "Qt6Sql",
};

const PackageInfoTable kTable = {
    "cmp07600", int(std::size(kUnits)), kUnits, int(std::size(kRequired)), kRequired,
};

}  // namespace

extern "C" {

void Initialize() {
    Cli_cmp07600::Initialization();
    Cli_cmp07601::Initialization();
    Cli_cmp07605::Initialization();
}

void Finalize() {
    // Screens first (they read the others' variables while closing), then the dialogs.
    Cli_cmp07605::Finalization();
    Cli_cmp07600::Finalization();
    Cli_cmp07601::Finalization();
    Cli_cmp07602::Finalization();
    Cli_cmp07603::Finalization();
    Cli_cmp07604::Finalization();
}

// Can be called repeatedly: while the approval screen exists, it is brought to the front again
// instead of a second one being created.
void IniProc() {
    Cli_cmp07600::CriaAprovaAlteracao();
}

const PackageInfoTable* GetPackageInfoTable() {
    return &kTable;
}

}  // extern "C"
