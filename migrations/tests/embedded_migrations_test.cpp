// The program carries the migrations byte for byte, in version order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/migrations.h"
#include "testing/test_env.h"

namespace {

// The position in the set is the rule here: entry i must have version i + 1, the description in
// the second string of pair i, and the exact bytes of the file named by the first string. The
// first entry is version 1 with the file 0001_initial_schema.sql.
TEST(EmbeddedMigrations, AreTheFilesOfMigrationsByteForByte) {
  const hym::platform::MigrationSet& set = hym::host::migration_set();
  EXPECT_EQ(set.connection, "sqlite:hymnarion.db");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"0001_initial_schema", "initial_schema"},
      {"0002_groups_color_index", "groups_color_index"},
      {"0003_song_type", "song_type"},
      {"0004_playlist_horario_e_secao", "playlist_horario_e_secao"},
      {"0005_org_settings_columns", "org_settings_columns"},
      {"0006_cloud_storage", "cloud_storage"},
      {"0007_analytics_queue", "analytics_queue"},
      {"0008_playback_sessions", "playback_sessions"},
  };
  // Ends the test on a count mismatch, because the loop uses the same index on both lists.
  ASSERT_EQ(set.migrations.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& m = set.migrations[i];
    EXPECT_EQ(m.version, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(m.description, expected[i].second);
    // Binary mode keeps the stream from translating CR LF, which would spoil the byte comparison
    // on platforms that do so.
    std::ifstream in(
        std::filesystem::path(hym::testing::test_env("HYM_SOURCE_DIR")) / "migrations" / (expected[i].first + ".sql"),
        std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(m.sql, file) << m.version;
    // Every line ends with CR LF.
    for (std::size_t at = m.sql.find('\n'); at != std::string::npos; at = m.sql.find('\n', at + 1)) {
      ASSERT_TRUE(at > 0 && m.sql[at - 1] == '\r') << "version " << m.version << " offset " << at;
    }
  }
}

}  // namespace
