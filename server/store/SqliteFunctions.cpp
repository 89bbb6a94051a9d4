/*
 * Gives a SQLite connection opened through Qt the NVLSTR function, by reaching the native handle
 * under the Qt driver and registering a C callback on it; the registration belongs to that one
 * connection and has to be repeated on a new one.
 */
#include "server/store/SqliteFunctions.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

namespace af::store {

namespace {

void nvlstr(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc != 2) {
        sqlite3_result_error(ctx, "NVLSTR takes two arguments", -1);
        return;
    }
    sqlite3_value* a = argv[0];
    const int type = sqlite3_value_type(a);
    // A number 0 or a single space is not empty: NVLSTR(0, 5) gives 0.
    const bool empty = type == SQLITE_NULL || (type == SQLITE_TEXT && sqlite3_value_bytes(a) == 0);
    sqlite3_result_value(ctx, empty ? argv[1] : a);
}

}  // namespace

bool registerSqliteFunctions(QSqlDatabase& db)
{
    if (!db.isOpen() || !db.driver()) return false;
    const QVariant handle = db.driver()->handle();
    // The type name must be checked before the cast, which would misread another driver's handle.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return false;
    sqlite3* h = *static_cast<sqlite3* const*>(handle.constData());
    if (!h) return false;
    return sqlite3_create_function_v2(h, "NVLSTR", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &nvlstr,
                                      nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace af::store
