// A scope of programs: each entry names a program and the file that runs for it, written as
// "$VAR/relative/path" below one of the application's folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/paths.h"

namespace hym::platform {

// An option a program accepts from the page: alone, or taking the next argument as its value.
struct ProgramOption {
  std::string name;  // "-o", "--print"
  bool takes_value = false;
};

struct ProgramEntry {
  std::string name;     // "tool"
  std::string command;  // "$APPLOCALDATA/bin/tool"
  bool any_args = true;
  // When not empty, the only options the page may pass; operands and everything after "--"
  // are free. A program whose options can run other programs gets such a list.
  std::vector<ProgramOption> options = {};
};

struct ShellProgram {
  std::string name;
  std::filesystem::path command;  // the resolved file
  bool any_args = true;
  std::vector<ProgramOption> options = {};
};

// The first argument that the program's option list does not admit, or nothing.
std::optional<std::string> refused_argument(const ShellProgram& program, const std::vector<std::string>& args);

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
