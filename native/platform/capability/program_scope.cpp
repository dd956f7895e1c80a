#include "platform/capability/program_scope.h"

#include <algorithm>

#include "platform/capability/path_scope.h"

namespace hym::platform {
namespace {

namespace fs = std::filesystem;

// "$VAR" or "$VAR/relative/path" as a path below that application folder.
std::optional<fs::path> resolve_app_path(const std::string& text, const AppPaths& paths) {
  const auto slash = text.find('/');
  std::optional<fs::path> path = app_folder(text.substr(0, slash), paths);
  if (!path || path->empty()) return std::nullopt;
  if (slash != std::string::npos) *path /= text.substr(slash + 1);
  return path;
}

fs::path normal_folder(const fs::path& folder) {
  fs::path normal = folder.lexically_normal();
  return normal.filename().empty() ? normal.parent_path() : normal;
}

// A file directly in the folder, as written and with links followed.
bool directly_in(const std::string& value, const fs::path& folder) {
  const fs::path written(value);
  if (!written.is_absolute()) return false;
  const fs::path normal = written.lexically_normal();
  if (normal.filename().empty()) return false;  // the folder itself, or "/"
  const fs::path parent = normal.parent_path();
  if (parent != normal_folder(folder)) return false;
  std::error_code parent_error, folder_error;
  const fs::path linked_parent = fs::weakly_canonical(parent, parent_error);
  const fs::path linked_folder = fs::weakly_canonical(folder, folder_error);
  return !parent_error && !folder_error && linked_parent == linked_folder;
}

bool admitted_value(const ProgramOption& option, const std::string& value, const ArgumentFiles& files) {
  if (!option.values.empty() && std::find(option.values.begin(), option.values.end(), value) == option.values.end()) {
    return false;
  }
  switch (option.rule) {
    case ValueRule::any: return true;
    case ValueRule::read_file:
      // An absolute path: "concat:", "file:", "pipe:", "http:" and every other protocol prefix
      // fail here.
      return fs::path(value).is_absolute() && files.readable(value);
    case ValueRule::file_in_folder: {
      const std::optional<fs::path> folder = resolve_app_path(option.folder, files.paths);
      return folder && directly_in(value, *folder);
    }
  }
  return false;
}

bool admitted_output(const ShellProgram& program, const std::string& value, bool discarding,
                     const ArgumentFiles& files) {
  if (value == "-") return discarding;
  const fs::path path(value);
  if (!path.is_absolute()) return false;
  if (files.writable(path)) return true;
  return std::any_of(program.output_folders.begin(), program.output_folders.end(), [&](const OutputFolder& folder) {
    return path.extension() == folder.extension && PathScope({folder.folder + "/**"}).admits(path, files.paths);
  });
}

}  // namespace

std::optional<ShellProgram> ProgramScope::find(const std::string& name, const AppPaths& paths) const {
  for (const ProgramEntry& entry : entries_) {
    if (entry.name != name) continue;
    const std::optional<fs::path> command = resolve_app_path(entry.command, paths);
    if (!command) return std::nullopt;
    ShellProgram program{entry.name, *command, entry.any_args, entry.options, entry.operands, entry.output_folders};
    // A program whose folders cannot be resolved does not run: it would write elsewhere.
    for (const std::string& arg : entry.leading_args) {
      if (arg.empty() || arg[0] != '$') {
        program.leading_args.push_back(arg);
        continue;
      }
      const std::optional<fs::path> folder = resolve_app_path(arg, paths);
      if (!folder) return std::nullopt;
      program.leading_args.push_back(folder->string());
    }
    if (!entry.working_folder.empty()) {
      const std::optional<fs::path> folder = resolve_app_path(entry.working_folder, paths);
      if (!folder) return std::nullopt;
      program.working_folder = *folder;
    }
    return program;
  }
  return std::nullopt;
}

std::optional<std::string> refused_argument(const ShellProgram& program, const std::vector<std::string>& args,
                                            const ArgumentFiles& files) {
  // The program would see such an argument cut short at the NUL, not as it was checked.
  for (const std::string& arg : args) {
    if (arg.find('\0') != std::string::npos) return arg;
  }
  if (program.options.empty()) return std::nullopt;
  const bool free_operands = program.operands == Operands::free;
  std::optional<std::string> output;
  bool discarding = false;  // "-f null": the program writes no file
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (free_operands && arg == "--") return std::nullopt;
    if (arg.size() < 2 || arg[0] != '-') {  // an operand
      if (free_operands) continue;
      if (i + 1 != args.size()) return arg;  // only the last argument is the output
      output = arg;
      continue;
    }
    // Exact names only: "--opt=value", glued short values and abbreviations are refused, so
    // no spelling reaches an option that is not on the list.
    const auto option = std::find_if(program.options.begin(), program.options.end(),
                                     [&](const ProgramOption& o) { return o.name == arg; });
    if (option == program.options.end()) return arg;
    if (option->takes_value) {
      if (i + 1 == args.size()) return arg;
      const std::string& value = args[++i];
      if (!admitted_value(*option, value, files)) return value;
      if (arg == "-f" && value == "null") discarding = true;
    }
  }
  if (free_operands) return std::nullopt;
  if (!output) return std::string("no output file");
  if (!admitted_output(program, *output, discarding, files)) return output;
  return std::nullopt;
}

}  // namespace hym::platform
