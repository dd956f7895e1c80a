// The local database's schema migrations, embedded in the program from migrations/*.sql.
#pragma once

#include "platform/plugins/plugins.h"

namespace hym::host {

// The eight migrations of "sqlite:hymnarion.db", in version order, with their exact bytes.
const platform::MigrationSet& migration_set();

}  // namespace hym::host
