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

}  // namespace
}  // namespace hym::host

#if __has_include("host/embedded_migrations.inc")
namespace hym::host {
namespace {
#include "host/embedded_migrations.inc"
}  // namespace
}  // namespace hym::host
#define HYM_MIGRATIONS_EMBEDDED 1
#else
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <stdexcept>
#endif

namespace hym::host {

#ifdef HYM_MIGRATIONS_EMBEDDED
const platform::MigrationSet& migration_set() {
  static const platform::MigrationSet set = [] {
    platform::MigrationSet s{"sqlite:hymnarion.db", {}};
    for (const EmbeddedMigration& m : kEmbeddedMigrations) {
      s.migrations.push_back({m.version, m.description, std::string(reinterpret_cast<const char*>(m.data), m.size)});
    }
    return s;
  }();
  return set;
}
#else
// Build without the generated table (migrations/ not yet part of the CMake tree): the same
// files are read from the source tree this program was built from.
const platform::MigrationSet& migration_set() {
  static const platform::MigrationSet set = [] {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(__FILE__).parent_path().parent_path().parent_path() / "migrations";
    std::set<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() == ".sql") files.insert(entry.path());
    }
    platform::MigrationSet s{"sqlite:hymnarion.db", {}};
    static const std::regex name(R"(^([0-9]+)_(.+)$)");
    for (const fs::path& file : files) {
      std::smatch m;
      const std::string stem = file.stem().string();
      if (!std::regex_match(stem, m, name)) throw std::runtime_error("bad migration file name: " + file.string());
      std::ifstream in(file, std::ios::binary);
      std::string sql((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      s.migrations.push_back({std::stoll(m[1].str()), m[2].str(), std::move(sql)});
    }
    return s;
  }();
  return set;
}
#endif

}  // namespace hym::host
