// The SQL plugin against the real migrations: schema rules, upgrades of older databases,
// the runner's failures and the statement interface.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "platform/plugins/testing/plugin_test_host.h"
#include "platform/plugins/plugins.h"
#include "testing/test_env.h"

namespace hym::platform {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::TestApp;

// The plugin strips the prefix and puts the rest under the configuration folder, which is the path
// db_file() rebuilds.
const char* kDb = "sqlite:hymnarion.db";

// Reads the project's .sql files into the list the plugin takes. The set orders them by path, so
// the list follows file name order, not numeric order: a stem starting with "10_" would come
// before one starting with "2_".
std::vector<Migration> source_migrations() {
  std::set<fs::path> files;
  for (const auto& e : fs::directory_iterator(fs::path(hym::testing::test_env("HYM_SOURCE_DIR")) / "migrations")) {
    if (e.path().extension() == ".sql") files.insert(e.path());
  }
  std::vector<Migration> out;
  for (const fs::path& f : files) {
    // Binary mode keeps the bytes as they are on disk, since the checksum is taken over the exact
    // text.
    std::ifstream in(f, std::ios::binary);
    std::string stem = f.stem().string();
    auto bar = stem.find('_');
    // Only the first underscore splits the stem: "7_analytics_queue" gives version 7 and the
    // description "analytics_queue". A stem that does not start with a number makes stoll throw.
    out.push_back({std::stoll(stem.substr(0, bar)), stem.substr(bar + 1),
                   std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())});
  }
  return out;
}

// The list as an older build would have had it. Keep n within the number of files, because resize
// would otherwise pad the list with empty migrations.
std::vector<Migration> first(std::size_t n) {
  auto all = source_migrations();
  all.resize(n);
  return all;
}

// Gives each test an app and a plugin that knows every migration, with short helpers for calling
// it. Two helpers, recorded_versions and raw, go round the plugin and open the file with SQLite
// directly, for states the plugin would refuse or could not produce. The members are public
// because the case table of a later test calls them from lambdas.
class SqlTest : public ::testing::Test {
 public:
  std::shared_ptr<TestApp> app = std::make_shared<TestApp>();
  std::shared_ptr<Plugin> plugin = make_sql_plugin({MigrationSet{kDb, source_migrations()}});

  fs::path db_file() const { return app->paths().app_config / "hymnarion.db"; }

  Answer load() { return app->call_wait(*plugin, "load", {{"db", kDb}}); }
  // Returns the answer unchecked, so tests can use it for statements that are meant to fail.
  Answer exec(const std::string& sql, Json values = Json::array()) {
    return app->call_wait(*plugin, "execute", {{"db", kDb}, {"query", sql}, {"values", values}});
  }
  Json select(const std::string& sql, Json values = Json::array()) {
    Answer a = app->call_wait(*plugin, "select", {{"db", kDb}, {"query", sql}, {"values", values}});
    // An EXPECT, because the fatal ASSERT macros cannot be used in a function that returns a
    // value. After a failure the caller gets the error value in place of rows.
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
  void ok(const std::string& sql, Json values = Json::array()) {
    Answer a = exec(sql, std::move(values));
    // The ASSERT leaves only this helper; the calling test is marked failed but goes on.
    ASSERT_TRUE(a.ok) << sql << ": " << a.value.dump();
  }

  // Brings the database file to an older version with a plugin of its own.
  void prepare_version(std::size_t version, const std::vector<std::string>& statements) {
    // This plugin knows only the first migrations, so the load stops at that version. It shares
    // the app, so it writes the same file that the fixture's plugin opens later.
    auto old_plugin = make_sql_plugin({MigrationSet{kDb, first(version)}});
    ASSERT_TRUE(app->call_wait(*old_plugin, "load", {{"db", kDb}}).ok);
    for (const auto& s : statements) {
      // Without a "values" argument the plugin binds an empty list, so these statements cannot
      // have parameters.
      Answer a = app->call_wait(*old_plugin, "execute", {{"db", kDb}, {"query", s}});
      ASSERT_TRUE(a.ok) << s << ": " << a.value.dump();
    }
    // The close answers after the queued statements have run and the connection is released, so
    // the next opener finds the file free.
    ASSERT_TRUE(app->call_wait(*old_plugin, "close", {{"db", kDb}}).ok);
  }

  // Counts through a connection of its own, because after a failed load the plugin has none to
  // query.
  int recorded_versions() {
    sqlite3* db = nullptr;
    sqlite3_open(db_file().c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM _hym_migrations", -1, &st, nullptr);
    sqlite3_step(st);
    const int n = sqlite3_column_int(st, 0);
    // The statement has to go first: sqlite3_close refuses to close a connection that still has
    // one.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
  }

  // Writes the bookkeeping table directly, as a damaged or newer database would have it.
  void raw(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_file().c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    // Not fatal, so the error text is still freed and the connection closed when the statement
    // fails.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
  }
};

TEST_F(SqlTest, FreshDatabaseGetsAllEightMigrationsInOneLoad) {
  // The folder itself must be missing, so the load also has to create it.
  ASSERT_FALSE(fs::exists(app->paths().app_config));
  Answer loaded = load();
  ASSERT_TRUE(loaded.ok) << loaded.value.dump();
  EXPECT_EQ(loaded.value, kDb);
  EXPECT_TRUE(fs::exists(db_file()));

  Json rows = select("SELECT version, description, success, execution_time, hex(checksum) AS sum FROM _hym_migrations");
  ASSERT_EQ(rows.size(), 8u);
  // Entry i describes version i + 1. A new migration needs its name here and a higher count here
  // and in the other tests that expect 8.
  const char* names[] = {"initial_schema",       "groups_color_index", "song_type",       "playlist_horario_e_secao",
                         "org_settings_columns", "cloud_storage",      "analytics_queue", "playback_sessions"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(rows[i]["version"], i + 1);
    EXPECT_EQ(rows[i]["description"], names[i]);
    EXPECT_EQ(rows[i]["success"], 1);
    // The row is inserted with -1 and updated after the commit, so a value of zero or more shows
    // that the update ran.
    EXPECT_GE(rows[i]["execution_time"].get<std::int64_t>(), 0);
    // 48 bytes, two hex digits each.
    EXPECT_EQ(rows[i]["sum"].get<std::string>().size(), 96u);  // SHA-384
  }

  // The name pattern leaves out the indexes SQLite makes itself for keys and unique columns, which
  // start with "sqlite_autoindex".
  Json indexes = select("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name");
  std::set<std::string> names_found;
  for (const Json& r : indexes) names_found.insert(r["name"]);
  // Comparing whole sets catches an extra index as well as a missing one.
  EXPECT_EQ(names_found,
            (std::set<std::string>{"idx_groups_org_id", "idx_org_invite_codes_org_id", "idx_pending_uploads_org",
                                   "idx_playlists_org_id", "idx_role_permissions_role_id", "idx_songs_backup_status",
                                   "idx_songs_org_id", "idx_user_role_assignments_user_org"}));
  for (const char* table :
       {"orgs", "songs", "groups", "song_groups", "playlists", "playlist_songs", "sync_metadata", "org_invite_codes",
        "roles", "role_permissions", "user_role_assignments", "organization_members", "cloud_storage_accounts",
        "pending_cloud_uploads", "analytics_queue", "playback_sessions"}) {
    // A missing table fails the select, and a count above zero would mean that a migration had
    // inserted rows.
    EXPECT_EQ(select(std::string("SELECT count(*) AS n FROM ") + table)[0]["n"], 0) << table;
  }
  // SQLite keeps this setting per connection, so it has to be asked through the plugin's own.
  EXPECT_EQ(select("PRAGMA foreign_keys")[0]["foreign_keys"], 1);
  // The id is the row's number in its table, so the first insert into an empty table answers 1.
  EXPECT_EQ(exec("INSERT INTO analytics_queue (payload) VALUES ('{}')").value["lastInsertId"], 1);
  EXPECT_EQ(exec("INSERT INTO playback_sessions (song_id, started_at, last_tick_at) VALUES ('s', 'a', 'b')")
                .value["lastInsertId"],
            1);
}

// Walks one small data set through the rules of the final schema. The steps build on each other:
// the rows left by one block are what the next block counts, so moving or adding a statement
// changes later numbers.
TEST_F(SqlTest, SchemaRulesHold) {
  ASSERT_TRUE(load().ok);
  ok("INSERT INTO orgs (id, name, owner_id, updated_at) VALUES ('o1', 'Igreja', 'u1', 't')");
  // A column default fills in only for a column left out; an explicit NULL meets the NOT NULL rule
  // and fails.
  EXPECT_FALSE(
      exec("INSERT INTO orgs (id, name, owner_id, updated_at, timezone) VALUES ('o2', 'x', 'u', 't', NULL)").ok);
  // With OR REPLACE SQLite puts the default in place of a NULL in a NOT NULL column, so the same
  // values now pass and the time zone reads back as the default.
  ok("INSERT OR REPLACE INTO orgs (id, name, owner_id, updated_at, timezone) VALUES ('o2', 'x', 'u', 't', NULL)");
  EXPECT_EQ(select("SELECT timezone FROM orgs WHERE id = 'o2'")[0]["timezone"], "America/Sao_Paulo");
  // The name has no default to fall back on, so even OR REPLACE fails here.
  EXPECT_FALSE(exec("INSERT OR REPLACE INTO orgs (id, name, owner_id, updated_at) VALUES ('o3', NULL, 'u', 't')").ok);

  // Kept as one statement because running it again with "s1" further down is what replaces the
  // song.
  const std::string song =
      "INSERT OR REPLACE INTO songs (id, org_id, youtube_url, title, artist, created_at, "
      "updated_at) VALUES (?, 'o2', 'url', 'T', 'A', 'c', 'u')";
  ok(song, {"s1"});
  ok(song, {"s2"});
  ok("INSERT INTO groups (id, org_id, name, updated_at) VALUES ('g1', 'o2', 'Louvor', 'u')");
  ok("INSERT INTO playlists (id, org_id, name, created_at, updated_at) VALUES ('p1', 'o2', 'Culto', 'c', 'u')");
  ok("INSERT INTO song_groups (song_id, group_id) VALUES ('s1', 'g1'), ('s2', 'g1')");
  const std::string entry =
      "INSERT INTO playlist_songs (playlist_id, section_id, song_id, position, group_id) "
      "VALUES ('p1', ?, ?, ?, 'g1')";
  ok(entry, {"sec-a", "s1", 0});
  ok(entry, {"sec-b", "s1", 1});  // the same song in two sections of one service
  ok(entry, {"sec-b", "s2", 2});
  // The new position, 3, does not help: the same song in the same section of the same service is
  // the duplicate.
  Answer twice = exec(entry, {"sec-a", "s1", 3});
  EXPECT_FALSE(twice.ok);
  EXPECT_NE(twice.error().find("UNIQUE constraint failed"), std::string::npos) << twice.error();
  EXPECT_FALSE(exec(entry, {"sec-c", "missing-song", 4}).ok);  // foreign keys are enforced

  // Replacing a song removes it from every service and ministry until they are written again.
  ok(song, {"s1"});
  // REPLACE deletes the old row before inserting the new one, and that delete cascades through the
  // foreign keys. Both entries of s1 go, and the one of s2 stays.
  EXPECT_EQ(select("SELECT count(*) AS n FROM playlist_songs WHERE song_id = 's1'")[0]["n"], 0);
  EXPECT_EQ(select("SELECT count(*) AS n FROM song_groups WHERE song_id = 's1'")[0]["n"], 0);

  // Deleting a ministry keeps the entries of its sections, with no ministry.
  Answer deleted = exec("DELETE FROM groups WHERE id = ?", {"g1"});
  // Only the deleted ministry is counted. SQLite leaves rows changed by foreign key actions out of
  // this number, though the delete also touched an entry and a song link.
  EXPECT_EQ(deleted.value["rowsAffected"], 1);
  Json left = select("SELECT song_id, group_id FROM playlist_songs");
  // What remains is s2 in "sec-b", since the replacement above removed the two entries of s1.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0]["group_id"].is_null());
  EXPECT_EQ(select("SELECT count(*) AS n FROM song_groups")[0]["n"], 0);

  // Invite codes are unique across organisations.
  const std::string invite = " INTO org_invite_codes (id, org_id, code, created_by) VALUES (?, ?, 'ABC', 'u')";
  ok("INSERT" + invite, {"i1", "o1"});
  // Another organisation and another id, but the same code 'ABC'.
  EXPECT_FALSE(exec("INSERT" + invite, {"i2", "o2"}).ok);
  ok("INSERT OR REPLACE" + invite, {"i2", "o2"});
  Json codes = select("SELECT id, is_active FROM org_invite_codes");
  // The replacement removed i1, although it belonged to the other organisation, because the code
  // was the conflict.
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0]["id"], "i2");
  EXPECT_EQ(codes[0]["is_active"], 1);

  // Deleting a service removes its entries.
  ok("DELETE FROM playlists WHERE id = 'p1'");
  EXPECT_EQ(select("SELECT count(*) AS n FROM playlist_songs")[0]["n"], 0);
}

// Fills a version 1 database with rows that the later migrations have to convert, then loads it
// with the full list and checks the converted rows. The data covers a service with a date and one
// without, and a song that is used in both.
TEST_F(SqlTest, OlderDatabaseIsUpgraded) {
  prepare_version(1, {
                         "INSERT INTO orgs (id, name, owner_id, updated_at) VALUES ('o', 'n', 'u', 't')",
                         // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one statement on two lines
                         "INSERT INTO songs (id, org_id, youtube_url, title, artist, created_at, updated_at) "
                         "VALUES ('s1', 'o', 'y', 't', 'a', 'c', 'u'), ('s2', 'o', 'y', 't', 'a', 'c', 'u')",
                         "INSERT INTO groups (id, org_id, name, updated_at) VALUES ('g', 'o', 'n', 'u')",
                         "INSERT INTO playlists (id, org_id, name, scheduled_date, created_at, updated_at) VALUES "
                         "('dated', 'o', 'n', '2025-03-09', 'c', 'u'), ('undated', 'o', 'n', NULL, 'c', 'u')",
                         "INSERT INTO playlist_songs (playlist_id, song_id, position) VALUES "
                         "('dated', 's1', 0), ('dated', 's2', 1), ('undated', 's1', 0)",
                     });
  Answer loaded = load();
  ASSERT_TRUE(loaded.ok) << loaded.value.dump();

  Json dated = select("SELECT * FROM playlists WHERE id = 'dated'")[0];
  // A bare date becomes a two-hour service from 09:00 to 11:00.
  EXPECT_EQ(dated["scheduled_at"], "2025-03-09T09:00:00Z");
  EXPECT_EQ(dated["scheduled_end"], "2025-03-09T11:00:00Z");
  EXPECT_FALSE(dated.contains("scheduled_date"));
  // A service without a date gets the current day, in UTC as SQLite's 'now' gives it, so the
  // expected day is asked of SQLite and not of the local clock.
  Json today = select("SELECT strftime('%Y-%m-%d', 'now') AS d")[0];
  Json undated = select("SELECT scheduled_at, scheduled_end FROM playlists WHERE id = 'undated'")[0];
  EXPECT_EQ(undated["scheduled_at"], today["d"].get<std::string>() + "T09:00:00Z");
  EXPECT_EQ(undated["scheduled_end"], today["d"].get<std::string>() + "T11:00:00Z");

  Json entries = select("SELECT * FROM playlist_songs ORDER BY playlist_id, position");
  ASSERT_EQ(entries.size(), 3u);
  std::set<std::string> sections;
  // Checks only the 8-4-4-4-12 grouping of lowercase hex digits, not the version or variant digits
  // of a UUID.
  const std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  for (const Json& e : entries) {
    EXPECT_TRUE(std::regex_match(e["section_id"].get<std::string>(), shape)) << e.dump();
    EXPECT_TRUE(e["group_id"].is_null());
    EXPECT_TRUE(e["section_label"].is_null());
    sections.insert(e["section_id"]);
  }
  // Every old entry gets a section of its own, even the two that belong to the same service.
  EXPECT_EQ(sections.size(), 3u);
  // "dated" sorts before "undated", so the first two entries are those of the dated service and
  // must keep their positions.
  EXPECT_EQ(entries[0]["position"], 0);
  EXPECT_EQ(entries[1]["position"], 1);

  // Columns added by later migrations must give rows that already existed their default values.
  Json s = select("SELECT song_type, source, backup_status, cloud_file_id FROM songs WHERE id = 's1'")[0];
  EXPECT_EQ(s["song_type"], "normal");
  EXPECT_EQ(s["source"], "youtube");
  EXPECT_EQ(s["backup_status"], "pending");
  EXPECT_TRUE(s["cloud_file_id"].is_null());
  EXPECT_EQ(select("SELECT color_index FROM groups")[0]["color_index"], 0);
  EXPECT_EQ(select("SELECT timezone FROM orgs")[0]["timezone"], "America/Sao_Paulo");
  EXPECT_EQ(select("SELECT count(*) AS n FROM _hym_migrations")[0]["n"], 8);
}

// Each case damages the bookkeeping table in one way and expects the load to fail with the
// runner's exact message, leaving the table as it was. Together the cases cover its three
// refusals: a changed checksum, an unknown version and a row marked as unsuccessful.
TEST_F(SqlTest, RunnerRefusesDatabasesItCannotTrust) {
  struct Case {
    const char* name;
    std::function<void(SqlTest&)> arrange;
    std::string message;
    // Rows expected in the bookkeeping table after the refused load, including a row the case
    // added itself.
    int recorded;
  };
  const std::vector<Case> cases = {
      {"modified",
       [](SqlTest& t) {
         t.prepare_version(2, {});
         // A one-byte checksum reads back as "00", which cannot equal the 96 digits of a real one.
         t.raw("UPDATE _hym_migrations SET checksum = x'00' WHERE version = 2");
       },
       "migration 2 was previously applied but has been modified", 2},
      {"newer build",
       [](SqlTest& t) {
         t.prepare_version(1, {});
         // Marked successful so that it passes the check for partly applied rows and reaches the
         // one for unknown versions. The count of 2 is version 1 plus this row.
         t.raw(
             "INSERT INTO _hym_migrations (version, description, success, checksum, execution_time) "
             "VALUES (9, 'future', 1, x'00', 1)");
       },
       "migration 9 was previously applied but is missing in the resolved migrations", 2},
      {"partly applied",
       [](SqlTest& t) {
         t.prepare_version(3, {});
         // The runner looks for such a row before it compares versions or checksums, so this
         // message comes first.
         t.raw("UPDATE _hym_migrations SET success = 0 WHERE version = 3");
       },
       "migration 3 is partially applied; fix and remove row from `_hym_migrations` table", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a database of its own: a file left at version 2 by one case would stop the
    // next from preparing version 1.
    app = std::make_shared<TestApp>();
    plugin = make_sql_plugin({MigrationSet{kDb, source_migrations()}});
    c.arrange(*this);
    Answer a = load();
    EXPECT_FALSE(a.ok);
    // A rejected call carries the error text as its value.
    EXPECT_EQ(a.value, c.message);
    // Nothing of the list ran and nothing was recorded.
    EXPECT_EQ(recorded_versions(), c.recorded);
    // The page cannot use a database whose load failed.
    EXPECT_FALSE(exec("SELECT 1").ok);
  }
}

TEST_F(SqlTest, FailedMigrationRollsBackAndTheNextLoadResumesThere) {
  // Stops one version short and takes the table name that migration 7 creates, so that migration
  // fails while it runs.
  prepare_version(6, {"CREATE TABLE analytics_queue (id INTEGER)"});
  Answer a = load();
  ASSERT_FALSE(a.ok);
  // The runner adds the version in front of SQLite's own message.
  EXPECT_EQ(a.value, "while executing migration 7: table analytics_queue already exists");

  // Versions 1 to 6 stay recorded; nothing of 7 is.
  raw("DROP TABLE analytics_queue");
  // The same plugin can try again because a failed load drops its connection from the map. This
  // load finds versions 1 to 6 recorded and runs only 7 and 8.
  Answer again = load();
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(select("SELECT count(*) AS n FROM _hym_migrations WHERE success = 1")[0]["n"], 8);
  // The table made by hand had only an id, so a second column named "payload" shows that the real
  // migration created this one.
  EXPECT_EQ(select("SELECT name FROM pragma_table_info('analytics_queue') ORDER BY cid")[1]["name"], "payload");
}

TEST_F(SqlTest, StatementsBindValuesAndAnswerTypedRows) {
  ASSERT_TRUE(load().ok);
  ok("CREATE TABLE t (i INTEGER, r REAL, s TEXT, n TEXT)");
  // Would close the string and drop the table if it were spliced into the statement; bound as a
  // value it must come back unchanged.
  const std::string hostile = "x'); DROP TABLE t; --";
  Answer inserted = exec("INSERT INTO t VALUES (?, ?, ?, ?)", {42, 2.5, hostile, nullptr});
  ASSERT_TRUE(inserted.ok) << inserted.value.dump();
  EXPECT_EQ(inserted.value, (Json{{"rowsAffected", 1}, {"lastInsertId", 1}}));
  // Booleans are bound as integers, so true is stored as 1 and is found by "i = 1" below.
  ok("INSERT INTO t VALUES (?, ?, ?, ?)", {true, -1, "é", "n"});

  Json rows = select("SELECT i, r, s, n FROM t WHERE i = ?", {42});
  ASSERT_EQ(rows.size(), 1u);
  // The type is checked on its own because the JSON comparison treats 42 and 42.0 as equal.
  EXPECT_TRUE(rows[0]["i"].is_number_integer());
  EXPECT_EQ(rows[0]["i"], 42);
  EXPECT_DOUBLE_EQ(rows[0]["r"].get<double>(), 2.5);
  EXPECT_EQ(rows[0]["s"], hostile);
  EXPECT_TRUE(rows[0]["n"].is_null());
  EXPECT_EQ(select("SELECT i, s FROM t WHERE i = 1")[0]["s"], "é");
  // Of two columns with one name the later wins, so "a" is 3 and not 1.
  EXPECT_EQ(select("SELECT 1 AS a, 2 AS b, 3 AS a"), (Json::array({{{"a", 3}, {"b", 2}}})));

  EXPECT_EQ(exec("UPDATE t SET n = 'z'").value["rowsAffected"], 2);
  // SQLite still holds the 2 changes of the update before it; the answer is 0 because the
  // connection's total did not move during this statement.
  EXPECT_EQ(exec("CREATE TABLE u (x)").value["rowsAffected"], 0);

  struct Failure {
    std::string sql;
    Json values;
    std::string message;
  };
  // The two messages about value counts come from the database wrapper, the other two from SQLite.
  // All four must reach the page word for word.
  const std::vector<Failure> failures = {
      {"SELECT * FROM nowhere", Json::array(), "no such table: nowhere"},
      {"INSERT INTO t (i) VALUES (?)", Json::array(), "the statement takes 1 values but 0 were given"},
      {"INSERT INTO t (i) VALUES (?)", Json::array({1, 2}), "the statement takes 1 values but 2 were given"},
      {"SELEC 1", Json::array(), "near \"SELEC\": syntax error"},
  };
  for (const auto& f : failures) {
    Answer a = exec(f.sql, f.values);
    EXPECT_FALSE(a.ok) << f.sql;
    EXPECT_EQ(a.value, f.message);
  }
}

// The columnar answer holds the same rows as the object answer: names once, values in order.
TEST_F(SqlTest, ColumnarSelectAnswersTheSameRowsAsLists) {
  ASSERT_TRUE(load().ok);
  ok("CREATE TABLE t (i INTEGER, r REAL, s TEXT, n TEXT, b BLOB)");
  // The two rows cover each kind of value: integer, real, text, null and blob. The blob is written
  // as a literal because JSON values have no bytes to bind.
  ok("INSERT INTO t VALUES (?, ?, ?, ?, x'00ff'), (2, 0.5, 'é', 'n', NULL)", {1, 2.5, "x'); --", nullptr});
  const auto columnar = [&](const std::string& sql, Json values) {
    Answer a = app->call_wait(*plugin, "select", {{"db", kDb}, {"query", sql}, {"values", values}, {"columnar", true}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  };
  EXPECT_EQ(columnar("SELECT i, s FROM t WHERE i = ?", {1}),
            (Json{{"columns", {"i", "s"}}, {"rows", Json::array({Json::array({1, "x'); --"})})}}));
  // Column names are collected with the first row, so a result without rows has no names either,
  // even though the table has five columns.
  EXPECT_EQ(columnar("SELECT * FROM t WHERE i = 9", Json::array()),
            (Json{{"columns", Json::array()}, {"rows", Json::array()}}));

  // The third query repeats a column name, which only the list form can show in full, and the last
  // has a statement before its select, whose rows alone are answered.
  const std::pair<std::string, Json> queries[] = {
      {"SELECT * FROM t ORDER BY i", Json::array()},
      {"SELECT i, r * 2 AS twice, n FROM t WHERE s = ?", {"é"}},
      {"SELECT 1 AS a, 2 AS b, 3 AS a", Json::array()},
      {"CREATE TABLE u (x); SELECT count(*) AS c FROM t", Json::array()},
  };
  for (const auto& [sql, values] : queries) {
    Json answer = columnar(sql, values);
    Json objects = Json::array();
    for (const Json& cells : answer["rows"]) {
      Json row = Json::object();
      // Assigning by name in column order lets a later duplicate overwrite an earlier one: 1, 2, 3
      // under a, b, a becomes a = 3 and b = 2, as in the object answer.
      for (std::size_t c = 0; c < answer["columns"].size(); ++c)
        row[answer["columns"][c].get<std::string>()] = cells[c];
      objects.push_back(row);
    }
    // The last query has already created its table, so running all of it again would fail; only
    // its select is repeated.
    EXPECT_EQ(objects, select(sql == queries[3].first ? "SELECT count(*) AS c FROM t" : sql, values)) << sql;
  }
  Answer failed =
      app->call_wait(*plugin, "select", {{"db", kDb}, {"query", "SELECT * FROM nowhere"}, {"columnar", true}});
  EXPECT_EQ(failed.value, "no such table: nowhere");
}

TEST_F(SqlTest, ConnectionStringsStayInTheConfigurationFolder) {
  // In order: a step up, an absolute path, an empty name, another scheme, and a step up hidden in
  // the middle. Each is refused before a connection is made, so no file is opened.
  for (const char* db : {"sqlite:../escape.db", "sqlite:/tmp/abs.db", "sqlite:", "postgres:x", "sqlite:a/../../b.db"}) {
    Answer a = app->call_wait(*plugin, "load", {{"db", db}});
    EXPECT_FALSE(a.ok) << db;
    EXPECT_EQ(a.value, std::string("invalid database url: ") + db);
  }
  EXPECT_FALSE(fs::exists(app->root() / "config" / "escape.db"));
  // No migration set names this database, so it loads without running any.
  Answer other = app->call_wait(*plugin, "load", {{"db", "sqlite:other.db"}});
  EXPECT_TRUE(other.ok);
  EXPECT_TRUE(fs::exists(app->paths().app_config / "other.db"));
  // Only a load opens a database; a select on a name that was not loaded is refused.
  Answer not_loaded = app->call_wait(*plugin, "select", {{"db", "sqlite:never.db"}, {"query", "SELECT 1"}});
  EXPECT_EQ(not_loaded.value, "database sqlite:never.db not loaded");
}

TEST_F(SqlTest, StatementsStayInsideTheirDatabaseFile) {
  ASSERT_TRUE(load().ok);
  const fs::path outside = app->root() / "outside.db";
  // The path as an SQL string literal, which works as long as the path holds no single quote.
  const std::string q = "'" + outside.string() + "'";
  struct Refused {
    std::string sql, message;
  };
  // The first four are refused by the plugin's authorizer, with its own messages. The last two are
  // stopped by SQLite, so their texts are SQLite's.
  const std::vector<Refused> refused = {
      {"ATTACH " + q + " AS other", "attaching another database file is not allowed (ATTACH, VACUUM INTO)"},
      {"ATTACH 'file:" + outside.string() + "?mode=rwc' AS other",
       "attaching another database file is not allowed (ATTACH, VACUUM INTO)"},
      {"VACUUM INTO " + q, "attaching another database file is not allowed (ATTACH, VACUUM INTO)"},
      {"DETACH main", "detaching a database is not allowed"},
      // Defensive mode: the schema is not written by hand.
      {"PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE TABLE x(y)' WHERE name = 'songs'",
       "table sqlite_master may not be modified"},
      {"SELECT load_extension('/no/such/library.so')", "not authorized"},
  };
  for (const auto& r : refused) {
    Answer a = exec(r.sql);
    EXPECT_FALSE(a.ok) << r.sql;
    EXPECT_EQ(a.message(), r.message) << r.sql;
  }
  // The messages alone would not show whether a refused statement had already created its target.
  EXPECT_FALSE(fs::exists(outside));
  // The connection still works, and so does a plain VACUUM (its temporary copy names no file).
  EXPECT_TRUE(exec("VACUUM").ok);
  // A refusal must not spoil the connection for the statements that follow.
  EXPECT_EQ(select("SELECT count(*) AS n FROM _hym_migrations")[0]["n"], 8);
}

TEST_F(SqlTest, ConcurrentLoadsShareOneConnectionAndStatementsKeepTheirOrder) {
  // Neither call waits. The second finds the connection made by the first and queues behind it on
  // the same worker, so it is answered after the migrations have run, and they run once.
  auto a = app->call(*plugin, "load", {{"db", kDb}});
  auto b = app->call(*plugin, "load", {{"db", kDb}});
  ASSERT_TRUE(a->wait().ok);
  ASSERT_TRUE(b->wait().ok);
  EXPECT_EQ(select("SELECT count(*) AS n FROM _hym_migrations")[0]["n"], 8);

  std::vector<std::shared_ptr<testing::RecordingResponder>> writes;
  // All writes are sent before any answer is read, so they pile up in the worker's queue.
  for (int i = 0; i < 200; ++i) {
    writes.push_back(app->call(
        *plugin, "execute",
        {{"db", kDb}, {"query", "INSERT INTO analytics_queue (payload) VALUES (?)"}, {"values", {std::to_string(i)}}}));
  }
  // With one thread taking them in order, write 0 gets row 1 and write 199 gets row 200; any swap
  // would show as a wrong id.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(writes[i]->wait().value["lastInsertId"], i + 1);
  EXPECT_TRUE(app->call_wait(*plugin, "close", {{"db", kDb}}).ok);
  // The close removed the connection from the map, so a statement now needs a new load first.
  EXPECT_FALSE(exec("SELECT 1").ok);
}

}  // namespace
}  // namespace hym::platform
