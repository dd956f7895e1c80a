#include "platform/core/program_file.h"

#include <cstdlib>
#include <string>

namespace hym::platform {

std::filesystem::path program_file() {
  if (const char* image = std::getenv("APPIMAGE"); image && *image) return image;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  // Once an update has renamed a new file over ours, the link names the old inode.
  const std::string deleted = " (deleted)";
  if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
    exe.resize(exe.size() - deleted.size());
  }
  return exe;
}

}  // namespace hym::platform
