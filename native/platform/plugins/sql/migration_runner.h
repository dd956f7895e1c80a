// Brings a database to the newest schema: applies the migrations it has not had, each in
// its own transaction, and records them (version, SHA-384 checksum, time taken).
#pragma once

#include <vector>

#include "platform/plugins/plugins.h"
#include "sqlite_database.h"

namespace hym::platform::sql {

// The bookkeeping table of applied migrations.
inline constexpr const char* kMigrationsTable = "_hym_migrations";

// Throws SqliteError with the runner's message when the database cannot be brought up to date.
void apply_migrations(SqliteDatabase& db, const std::vector<Migration>& migrations);

}  // namespace hym::platform::sql
