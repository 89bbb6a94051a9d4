#pragma once
// What the framework hands the layers below it: the server connections' token, timeout and
// error box, and direct SQL's settings and error box. Each part asks the framework installed
// at the moment it is used; Framework::install makes them the defaults.

#include "platform/net/NetConnection.h"
#include "platform/sql/ClientDatabase.h"

namespace af {

NetEnvironment frameworkNetEnvironment();
SqlEnvironment frameworkSqlEnvironment();

}  // namespace af
