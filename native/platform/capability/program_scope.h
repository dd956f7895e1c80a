// A scope of programs: each entry names a program and the file that runs for it, written as
// "$VAR/relative/path" below one of the application's folders, and the arguments the page may
// pass it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/paths.h"

namespace hym::platform {

// What the value of an option must be.
enum class ValueRule {
  any,
  read_file,       // an absolute path that the fs read scope admits
  file_in_folder,  // an absolute path of a file directly in the option's `folder`
};

// An option a program accepts from the page: alone, or taking the next argument as its value.
struct ProgramOption {
  std::string name;  // "-o", "--print"
  bool takes_value = false;
  std::vector<std::string> values = {};  // when not empty, the only values admitted
  ValueRule rule = ValueRule::any;
  std::string folder = {};  // "$VAR/sub", for ValueRule::file_in_folder
};

// How the arguments that are neither options nor their values are checked.
enum class Operands {
  free,  // anything; "--" ends the options and everything after it is the program's own
  // Exactly one, the last argument: the file the program writes, where the fs write check
  // admits it or in one of the output folders; "-" (no file) only after "-f null".
  output_file,
};

// A folder outside the fs scope where a program may write files with one extension.
struct OutputFolder {
  std::string folder;     // "$DOWNLOAD"
  std::string extension;  // ".mp3"
};

struct ProgramEntry {
  std::string name;     // "tool"
  std::string command;  // "$APPLOCALDATA/bin/tool"
  bool any_args = true;
  // When not empty, the only options the page may pass. A program whose options can run other
  // programs or reach other files gets such a list.
  std::vector<ProgramOption> options = {};
  Operands operands = Operands::free;
  std::vector<OutputFolder> output_folders = {};
  // The host's own arguments, placed before the page's; one written "$VAR" or "$VAR/sub"
  // names that application folder.
  std::vector<std::string> leading_args = {};
  // "$VAR/sub": the folder the program works in unless the page names another; the host
  // makes it when it is missing. Empty: the program's own folder.
  std::string working_folder = {};
};

struct ShellProgram {
  std::string name;
  std::filesystem::path command;  // the resolved file
  bool any_args = true;
  std::vector<ProgramOption> options = {};
  Operands operands = Operands::free;
  std::vector<OutputFolder> output_folders = {};
  std::vector<std::string> leading_args = {};  // folders resolved
  std::filesystem::path working_folder = {};   // resolved; empty: the program's own folder
};

// How the files that arguments name are judged: by the fs scope the page's own calls have.
struct ArgumentFiles {
  std::function<bool(const std::filesystem::path&)> readable;
  std::function<bool(const std::filesystem::path&)> writable;
  const AppPaths& paths;
};

// The first argument that the program's rules do not admit, or nothing.
std::optional<std::string> refused_argument(const ShellProgram& program, const std::vector<std::string>& args,
                                            const ArgumentFiles& files);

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
