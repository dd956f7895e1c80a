// The SQL plugin: SQLite databases named "sqlite:<file>" in the configuration folder, each
// with a worker thread of its own that runs its statements in order. Loading a database
// applies its migrations before the load answers.
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "migration_runner.h"
#include "platform/core/args.h"
#include "platform/core/thread_pool.h"
#include "platform/plugins/plugins.h"
#include "sqlite_database.h"

namespace hym::platform {
namespace {

namespace fs = std::filesystem;
using sql::SqliteDatabase;

constexpr const char* kPrefix = "sqlite:";

// "sqlite:hymnarion.db" -> <config folder>/hymnarion.db. Only names inside that folder are
// accepted: the page must not reach other files through the connection string.
fs::path database_file(const std::string& db, const fs::path& config_dir) {
  const std::string prefix = kPrefix;
  if (db.rfind(prefix, 0) != 0) throw CommandError("invalid database url: " + db);
  const fs::path relative(db.substr(prefix.size()));
  bool ok = !relative.empty() && relative.is_relative() && db.find('\0') == std::string::npos;
  for (const auto& part : relative) ok = ok && part != ".." && part != ".";
  if (!ok) throw CommandError("invalid database url: " + db);
  return config_dir / relative;
}

class SqlPlugin : public Plugin {
 public:
  explicit SqlPlugin(std::vector<MigrationSet> sets) : Plugin("sql"), sets_(std::move(sets)) {
    on_async("load", [this](Invocation inv) { load(inv); });
    on_async("execute", [this](Invocation inv) { execute(inv, false); });
    on_async("select", [this](Invocation inv) { execute(inv, true); });
    on_async("close", [this](Invocation inv) { close(inv); });
  }

 private:
  struct Connection {
    explicit Connection(const std::string& name) : worker(1, "sql:" + name) {}
    std::unique_ptr<SqliteDatabase> db;  // touched only on the worker
    std::string error;                   // why the load failed
    ThreadPool worker;  // one thread, statements in order; last member: joined before the database closes
  };

  const std::vector<Migration>* migrations_for(const std::string& db) const {
    for (const MigrationSet& set : sets_) {
      if (set.connection == db) return &set.migrations;
    }
    return nullptr;
  }

  void load(Invocation& inv) {
    const std::string db = arg_string(inv, "db");
    const fs::path file = database_file(db, inv.app->paths().app_config);
    std::shared_ptr<Connection> conn;
    bool fresh = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto& slot = connections_[db];
      if (!slot) {
        slot = std::make_shared<Connection>(file.filename().string());
        fresh = true;
      }
      conn = slot;
    }
    auto responder = inv.responder;
    const std::vector<Migration>* migrations = migrations_for(db);
    conn->worker.post([this, conn, fresh, file, db, migrations, responder] {
      if (fresh) {
        try {
          conn->db = std::make_unique<SqliteDatabase>(file);
          if (migrations) sql::apply_migrations(*conn->db, *migrations);
        } catch (const std::exception& e) {
          conn->db.reset();
          conn->error = e.what();
          forget(db, conn);  // the next load starts again
        }
      }
      if (conn->db) {
        responder->resolve(db);
      } else {
        responder->reject(conn->error);
      }
    });
  }

  void execute(Invocation& inv, bool rows) {
    const std::string db = arg_string(inv, "db");
    std::string query = arg_string(inv, "query");
    Json values = inv.args.is_object() && inv.args.contains("values") ? inv.args["values"] : Json::array();
    if (!values.is_null() && !values.is_array()) {
      throw CommandError("invalid args `values` for command `" + inv.command +
                         "`: invalid type: " + json_type_name(values) + ", expected a sequence");
    }
    // "columnar": the rows as lists under the column names given once, a far smaller answer
    // for the page to parse than one object per row.
    const bool columnar = rows && inv.args.is_object() && inv.args.value("columnar", false);
    std::shared_ptr<Connection> conn = find(db);
    auto responder = inv.responder;
    conn->worker.post([conn, rows, columnar, query = std::move(query), values = std::move(values), responder, db] {
      if (!conn->db) {
        responder->reject("database " + db + " not loaded");
        return;
      }
      try {
        if (columnar) {
          responder->resolve(conn->db->select_columns(query, values));
        } else if (rows) {
          responder->resolve(conn->db->select(query, values));
        } else {
          auto result = conn->db->execute(query, values);
          responder->resolve(Json{{"rowsAffected", result.rows_affected}, {"lastInsertId", result.last_insert_id}});
        }
      } catch (const std::exception& e) {
        responder->reject(e.what());
      }
    });
  }

  void close(Invocation& inv) {
    std::optional<std::string> db = arg_optional_string(inv, "db");
    std::vector<std::shared_ptr<Connection>> closing;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (db) {
        auto it = connections_.find(*db);
        if (it == connections_.end()) throw CommandError("database " + *db + " not loaded");
        closing.push_back(it->second);
        connections_.erase(it);
      } else {
        for (auto& [name, conn] : connections_) closing.push_back(conn);
        connections_.clear();
      }
    }
    // Statements already queued finish first; the last owner closes the file.
    auto responder = inv.responder;
    auto remaining = std::make_shared<std::atomic<std::size_t>>(closing.size());
    if (closing.empty()) responder->resolve(true);
    for (auto& conn : closing) {
      conn->worker.post([conn, responder, remaining] {
        conn->db.reset();
        if (--*remaining == 0) responder->resolve(true);
      });
    }
  }

  std::shared_ptr<Connection> find(const std::string& db) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = connections_.find(db);
    if (it == connections_.end()) throw CommandError("database " + db + " not loaded");
    return it->second;
  }

  void forget(const std::string& db, const std::shared_ptr<Connection>& conn) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = connections_.find(db);
    if (it != connections_.end() && it->second == conn) connections_.erase(it);
  }

  std::vector<MigrationSet> sets_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Connection>> connections_;
};

}  // namespace

std::shared_ptr<Plugin> make_sql_plugin(std::vector<MigrationSet> migrations) {
  return std::make_shared<SqlPlugin>(std::move(migrations));
}

}  // namespace hym::platform
