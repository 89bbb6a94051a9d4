#pragma once
// The contract between the host and the module: the plain exports the host binds by name
// after loading libcmp07600.so. The three procedures take no arguments and return nothing.

extern "C" {

// One entry of the package information table.
struct PackageUnitEntry {
    const char* name;
    int flags;  // PackageUnitFlags
};

enum PackageUnitFlags : int {
    pufMainUnit = 1,   // the package's own unit
    pufContained = 2,  // a unit the package contains
};

struct PackageInfoTable {
    const char* packageName;
    int unitCount;
    const PackageUnitEntry* units;  // contained units
    int requiresCount;
    const char* const* required;  // host packages (shared libraries) required
};

// Runs every unit's start-up: flags false, texts empty.
void Initialize();
// Runs every unit's shut-down: texts emptied, the saved filter released, kept dialogs freed.
void Finalize();
// Opens the approval screen (creates it once).
void IniProc();
// The table above; static data, valid while the module is loaded.
const PackageInfoTable* GetPackageInfoTable();

}  // extern "C"
