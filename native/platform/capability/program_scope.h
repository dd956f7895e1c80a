// A scope of programs: each entry names a program and the file that runs for it, written as
// "$VAR/relative/path" below one of the application's folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/paths.h"

namespace hym::platform {

struct ProgramEntry {
  std::string name;     // "tool"
  std::string command;  // "$APPLOCALDATA/bin/tool"
  bool any_args = true;
};

struct ShellProgram {
  std::string name;
  std::filesystem::path command;  // the resolved file
  bool any_args = true;
};

class ProgramScope {
 public:
  explicit ProgramScope(std::vector<ProgramEntry> entries) : entries_(std::move(entries)) {}
  // The program of exactly that name with its file resolved, or nothing.
  std::optional<ShellProgram> find(const std::string& name, const AppPaths& paths) const;
  const std::vector<ProgramEntry>& entries() const { return entries_; }

 private:
  std::vector<ProgramEntry> entries_;
};

}  // namespace hym::platform
