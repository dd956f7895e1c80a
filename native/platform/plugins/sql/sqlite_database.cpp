#include "sqlite_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/core/base64.h"

namespace hym::platform::sql {
namespace {

using Json = nlohmann::json;

// Statements of recent distinct queries kept prepared; the front end repeats a small set.
constexpr std::size_t kCacheLimit = 256;

bool only_space_or_comments(const char* text) {
  // sqlite3_complete-free check: the tail of a script after its last statement.
  while (*text) {
    if (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n' || *text == ';') {
      ++text;
    } else if (text[0] == '-' && text[1] == '-') {
      while (*text && *text != '\n') ++text;
    } else if (text[0] == '/' && text[1] == '*') {
      const char* end = text + 2;
      while (*end && !(end[0] == '*' && end[1] == '/')) ++end;
      text = *end ? end + 2 : end;
    } else {
      return false;
    }
  }
  return true;
}

Json column_value(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(stmt, i);
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, i);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
    }
    case SQLITE_BLOB: {
      const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt, i));
      return base64_encode(std::string_view(blob, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
    }
    default: return nullptr;
  }
}

// The connection stays inside its own file: no other database file is attached or detached
// (VACUUM INTO attaches its target too). A nameless attachment is SQLite's private temporary
// database, which a plain VACUUM uses; it names no file.
int authorize(void* refusal, int action, const char* first, const char*, const char*, const char*) {
  const char* reason = nullptr;
  if (action == SQLITE_ATTACH && first && *first) {
    reason = "attaching another database file is not allowed (ATTACH, VACUUM INTO)";
  } else if (action == SQLITE_DETACH) {
    reason = "detaching a database is not allowed";
  }
  if (!reason) return SQLITE_OK;
  *static_cast<std::string*>(refusal) = reason;
  return SQLITE_DENY;
}

}  // namespace

SqliteDatabase::SqliteDatabase(const std::filesystem::path& file) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) throw SqliteError("unable to create the folder " + file.parent_path().string() + ": " + ec.message());
  int rc =
      sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw SqliteError(message);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 5000);
  // Statements come from the page: the schema cannot be corrupted by writing it directly
  // (defensive mode), and no extension library can be loaded.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_set_authorizer(db_, authorize, &refusal_);
  // WAL with normal syncing: every statement of the front end commits by itself, and a full
  // sync per commit would make a pass of thousands of rows wait on the disk each time.
  exec_script("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
}

SqliteDatabase::~SqliteDatabase() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

void SqliteDatabase::fail() {
  if (!refusal_.empty()) {
    std::string reason = std::move(refusal_);
    refusal_.clear();
    throw SqliteError(reason);
  }
  throw SqliteError(sqlite3_errmsg(db_));
}

void SqliteDatabase::exec_script(const std::string& sql) {
  char* error = nullptr;
  refusal_.clear();
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = !refusal_.empty() ? refusal_ : error ? error : sqlite3_errmsg(db_);
    refusal_.clear();
    sqlite3_free(error);
    throw SqliteError(message);
  }
}

sqlite3_stmt* SqliteDatabase::prepare(std::string_view sql, const char** tail, bool& cached) {
  // Only a text that is one whole statement is kept: it is the key of its own statement.
  auto it = cache_.find(std::string(sql));
  if (it != cache_.end()) {
    *tail = sql.data() + sql.size();
    cached = true;
    return it->second;
  }
  sqlite3_stmt* stmt = nullptr;
  refusal_.clear();
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, tail) !=
      SQLITE_OK) {
    fail();
  }
  cached = false;
  const bool whole = *tail == sql.data() + sql.size() || only_space_or_comments(*tail);
  if (stmt && whole) {
    if (cache_.size() >= kCacheLimit) {
      for (auto& [text, old] : cache_) sqlite3_finalize(old);
      cache_.clear();
    }
    cache_.emplace(std::string(sql), stmt);
    cached = true;
  }
  return stmt;
}

template <typename OnRow, typename OnDone>
void SqliteDatabase::run(std::string_view query, const Json& values, OnRow on_row, OnDone on_done) {
  if (!values.is_null() && !values.is_array()) throw SqliteError("values must be a list");
  const std::size_t given = values.is_array() ? values.size() : 0;
  std::size_t next_value = 0;
  const char* const end = query.data() + query.size();
  const char* rest = query.data();
  while (rest < end && !only_space_or_comments(rest)) {
    const char* tail = nullptr;
    bool cached = false;
    sqlite3_stmt* stmt = prepare(std::string_view(rest, static_cast<std::size_t>(end - rest)), &tail, cached);
    rest = tail;
    if (!stmt) continue;  // a comment or an empty statement
    struct Release {
      sqlite3_stmt* stmt;
      bool cached;
      ~Release() {
        if (cached) {
          sqlite3_reset(stmt);
          sqlite3_clear_bindings(stmt);
        } else {
          sqlite3_finalize(stmt);
        }
      }
    } release{stmt, cached};

    const int params = sqlite3_bind_parameter_count(stmt);
    if (next_value + static_cast<std::size_t>(params) > given) {
      throw SqliteError("the statement takes " + std::to_string(next_value + params) + " values but " +
                        std::to_string(given) + " were given");
    }
    for (int i = 1; i <= params; ++i) {
      const Json& v = values[next_value++];
      int rc = SQLITE_OK;
      switch (v.type()) {
        case Json::value_t::null: rc = sqlite3_bind_null(stmt, i); break;
        case Json::value_t::boolean: rc = sqlite3_bind_int64(stmt, i, v.get<bool>() ? 1 : 0); break;
        case Json::value_t::number_integer: rc = sqlite3_bind_int64(stmt, i, v.get<std::int64_t>()); break;
        case Json::value_t::number_unsigned: {
          auto u = v.get<std::uint64_t>();
          rc = u > static_cast<std::uint64_t>(INT64_MAX) ? sqlite3_bind_double(stmt, i, static_cast<double>(u))
                                                         : sqlite3_bind_int64(stmt, i, static_cast<std::int64_t>(u));
          break;
        }
        case Json::value_t::number_float: rc = sqlite3_bind_double(stmt, i, v.get<double>()); break;
        case Json::value_t::string: {
          const auto& s = v.get_ref<const std::string&>();
          rc = sqlite3_bind_text64(stmt, i, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
          break;
        }
        default: {
          // Lists and objects are stored as their JSON text.
          std::string text = v.dump();
          rc = sqlite3_bind_text64(stmt, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
          break;
        }
      }
      if (rc != SQLITE_OK) fail();
    }

    const bool last = rest >= end || only_space_or_comments(rest);
    const std::int64_t changes_before = sqlite3_total_changes64(db_);
    for (;;) {
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW) {
        if (last) on_row(stmt);
        continue;
      }
      if (rc == SQLITE_DONE) break;
      fail();
    }
    // sqlite3_changes64 keeps the count of the last writing statement, so it counts only when
    // this statement wrote.
    on_done(sqlite3_total_changes64(db_) != changes_before);
  }
  if (next_value != given) {
    throw SqliteError("the statement takes " + std::to_string(next_value) + " values but " + std::to_string(given) +
                      " were given");
  }
}

ExecuteResult SqliteDatabase::execute(std::string_view query, const Json& values) {
  ExecuteResult result;
  run(
      query, values, [](sqlite3_stmt*) {},
      [&](bool wrote_rows) {
        if (wrote_rows) result.rows_affected += sqlite3_changes64(db_);
      });
  result.last_insert_id = sqlite3_last_insert_rowid(db_);
  return result;
}

Json SqliteDatabase::select(std::string_view query, const Json& values) {
  Json rows = Json::array();
  auto& list = rows.get_ref<Json::array_t&>();
  // Column names in key order, so every row's object is filled at its end without searching.
  std::vector<std::pair<std::string, int>> columns;
  run(
      query, values,
      [&](sqlite3_stmt* stmt) {
        const int count = sqlite3_column_count(stmt);
        if (columns.size() != static_cast<std::size_t>(count)) {
          columns.clear();
          for (int i = 0; i < count; ++i) columns.emplace_back(sqlite3_column_name(stmt, i), i);
          // Of two columns with one name the later wins, as in a JavaScript object.
          std::sort(columns.begin(), columns.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : a.second > b.second;
          });
          columns.erase(std::unique(columns.begin(), columns.end(),
                                    [](const auto& a, const auto& b) { return a.first == b.first; }),
                        columns.end());
        }
        Json row = Json::object();
        auto& fields = row.get_ref<Json::object_t&>();
        for (const auto& [name, index] : columns) fields.emplace_hint(fields.end(), name, column_value(stmt, index));
        list.push_back(std::move(row));
      },
      [](bool) {});
  return rows;
}

Json SqliteDatabase::select_columns(std::string_view query, const Json& values) {
  Json columns = Json::array();
  Json rows = Json::array();
  auto& list = rows.get_ref<Json::array_t&>();
  int count = -1;
  run(
      query, values,
      [&](sqlite3_stmt* stmt) {
        if (count < 0) {
          count = sqlite3_column_count(stmt);
          for (int i = 0; i < count; ++i) columns.push_back(sqlite3_column_name(stmt, i));
        }
        Json row = Json::array();
        auto& cells = row.get_ref<Json::array_t&>();
        cells.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) cells.push_back(column_value(stmt, i));
        list.push_back(std::move(row));
      },
      [](bool) {});
  return Json{{"columns", std::move(columns)}, {"rows", std::move(rows)}};
}

}  // namespace hym::platform::sql
