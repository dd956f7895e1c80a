// One SQLite connection: prepared statements kept for reuse, values bound (never spliced),
// rows answered as JSON objects keyed by column name, or as lists under the column names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace hym::platform::sql {

// A failure reported by SQLite; what() is the database's own message.
class SqliteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ExecuteResult {
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};

class SqliteDatabase {
 public:
  // Opens (creating the folder and the file when missing) with foreign keys on.
  explicit SqliteDatabase(const std::filesystem::path& file);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Runs every statement of the text; the values fill the "?" parameters in order.
  ExecuteResult execute(std::string_view query, const nlohmann::json& values);
  // Rows of the last statement of the text, INTEGER and REAL as numbers, TEXT as strings, NULL as null.
  nlohmann::json select(std::string_view query, const nlohmann::json& values);
  // The same rows in a smaller answer: {columns: [name, ...], rows: [[value, ...], ...]}, the
  // names once in the statement's order and each row's values in that order.
  nlohmann::json select_columns(std::string_view query, const nlohmann::json& values);
  // A script of statements without parameters (migrations, BEGIN/COMMIT).
  void exec_script(const std::string& sql);

  sqlite3* handle() const { return db_; }

 private:
  template <typename OnRow, typename OnDone>
  void run(std::string_view query, const nlohmann::json& values, OnRow on_row, OnDone on_done);
  sqlite3_stmt* prepare(std::string_view sql, const char** tail, bool& cached);
  [[noreturn]] void fail();

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
  std::string refusal_;  // why the authorizer refused the statement being prepared
};

}  // namespace hym::platform::sql
