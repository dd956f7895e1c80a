/*
 * Turns the embedded migration table into the set the SQL plugin takes, built on the first call
 * and shared by later ones.
 */
#include "host/migrations.h"

#include <cstddef>
#include <cstdint>

namespace hym::host {
namespace {

struct EmbeddedMigration {
  std::int64_t version;
  const char* description;
  const unsigned char* data;
  std::size_t size;
};

// Generated from migrations/*.sql when CMake configures (migrations/CMakeLists.txt).
#include "host/embedded_migrations.inc"

}  // namespace

const platform::MigrationSet& migration_set() {
  static const platform::MigrationSet set = [] {
    platform::MigrationSet s{"sqlite:hymnarion.db", {}};
    for (const EmbeddedMigration& m : kEmbeddedMigrations) {
      // The explicit size copies the exact bytes; a zero byte would not cut the text short.
      s.migrations.push_back({m.version, m.description, std::string(reinterpret_cast<const char*>(m.data), m.size)});
    }
    return s;
  }();
  return set;
}

}  // namespace hym::host
