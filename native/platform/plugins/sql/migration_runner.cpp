/*
 * Checks a database's recorded migrations against the list the caller passes, then runs those not
 * yet recorded. The checks for partly applied and unknown versions come before the loop, so either
 * stops the load before any migration runs. In the loop each checksum is compared or, for a
 * pending migration, its script and bookkeeping row are committed together. The list is walked in
 * the order given; nothing here sorts it by version.
 */
#include "migration_runner.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <chrono>
#include <map>

namespace hym::platform::sql {
namespace {

using Json = nlohmann::json;

// The result is the raw 48-byte digest, not text, so it may hold zero bytes and must travel with
// its length.
std::string sha384(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha384(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The unsigned type keeps the shift in range: 0xAF gives indexes 10 and 15, so "af", while a
  // negative char would index before the table.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The bookkeeping row of a migration, its checksum bound as bytes.
void record(SqliteDatabase& db, const Migration& m, const std::string& checksum) {
  const std::string sql = std::string("INSERT INTO ") + kMigrationsTable +
                          " (version, description, success, checksum, execution_time) VALUES (?, ?, 1, ?, -1)";
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(stmt, 1, m.version);
    sqlite3_bind_text(stmt, 2, m.description.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(stmt, 3, checksum.data(), static_cast<int>(checksum.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(stmt) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
  }
  // Read before the finalize, which may replace the connection's error message.
  std::string message = sqlite3_errmsg(db.handle());
  sqlite3_finalize(stmt);
  if (rc != SQLITE_OK) throw SqliteError(message);
}

}  // namespace

void apply_migrations(SqliteDatabase& db, const std::vector<Migration>& migrations) {
  const std::string table = kMigrationsTable;
  db.exec_script("CREATE TABLE IF NOT EXISTS " + table +
                 " (version BIGINT PRIMARY KEY, description TEXT NOT NULL, "
                 "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL, "
                 "checksum BLOB NOT NULL, execution_time BIGINT NOT NULL);");

  Json dirty = db.select("SELECT version FROM " + table + " WHERE success = 0 ORDER BY version LIMIT 1", nullptr);
  if (!dirty.empty()) {
    throw SqliteError("migration " + dirty[0]["version"].dump() + " is partially applied; fix and remove row from `" +
                      table + "` table");
  }

  // Checksums compared as hex text: the select answers blobs in a text form of its own.
  std::map<std::int64_t, std::string> applied;
  for (const Json& row :
       db.select("SELECT version, hex(checksum) AS checksum FROM " + table + " ORDER BY version", nullptr)) {
    applied.emplace(row["version"].get<std::int64_t>(), row["checksum"].get<std::string>());
  }
  std::map<std::int64_t, const Migration*> known;
  // On a repeated version emplace keeps the first entry. The pointers refer to the caller's
  // vector.
  for (const Migration& m : migrations) known.emplace(m.version, &m);
  for (const auto& [version, checksum] : applied) {
    if (!known.count(version)) {
      throw SqliteError("migration " + std::to_string(version) +
                        " was previously applied but is missing in the resolved migrations");
    }
  }

  for (const Migration& m : migrations) {
    const std::string checksum = sha384(m.sql);
    if (auto it = applied.find(m.version); it != applied.end()) {
      std::string recorded = it->second;
      // SQLite's hex() writes capitals and the helper above small letters, so "0A" must become
      // "0a" before the comparison.
      for (char& c : recorded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (recorded != hex(checksum)) {
        throw SqliteError("migration " + std::to_string(m.version) + " was previously applied but has been modified");
      }
      continue;
    }
    const auto started = std::chrono::steady_clock::now();
    db.exec_script("BEGIN");
    try {
      db.exec_script(m.sql);
      // Inside the transaction, so a schema change is never committed without its row, nor a row
      // without its change.
      record(db, m, checksum);
      db.exec_script("COMMIT");
    } catch (const SqliteError& e) {
      try {
        db.exec_script("ROLLBACK");
      } catch (const SqliteError&) {
        // Some errors end the transaction themselves.
      }
      // The original error is reported even when the rollback failed too.
      throw SqliteError("while executing migration " + std::to_string(m.version) + ": " + e.what());
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    // Replaces the -1 written by record. It runs after the commit so that the time, in
    // nanoseconds, includes it.
    db.execute("UPDATE " + table + " SET execution_time = ? WHERE version = ?",
               Json::array({static_cast<std::int64_t>(elapsed), m.version}));
  }
}

}  // namespace hym::platform::sql
