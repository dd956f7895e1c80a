// Running external programs without a shell in between: each child gets a process group of
// its own, so ending it ends the programs it started too, and none outlives the program: the
// kernel ends a child when the program ends (also when it is killed), and the program ends
// the children's groups when it exits.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hym::platform {

struct SpawnSpec {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> cwd;
  std::map<std::string, std::string> env;  // added to (or replacing in) the inherited environment
};

struct ExitStatus {
  std::optional<int> code;  // absent when a signal ended the program
  std::optional<int> signal;
};

enum class OutputStream { stdout_stream, stderr_stream };

struct ChildCallbacks {
  // One line of output, without its line break (and a trailing carriage return), as valid UTF-8.
  std::function<void(OutputStream, std::string)> on_line;
  // Called once, after the last line, when the program has ended.
  std::function<void(ExitStatus)> on_exit;
};

// Starts the program; the callbacks run on a thread of the child's own. Throws
// std::runtime_error when the program cannot be started. Answers the process id, which is
// also the id of the child's process group.
pid_t spawn_child(const SpawnSpec& spec, ChildCallbacks callbacks);

// Runs the program to its end and collects its output.
struct Completed {
  ExitStatus status;
  std::string stdout_text, stderr_text;
};
Completed run_child(const SpawnSpec& spec);

// Ends the child's whole process group.
void kill_process_group(pid_t pgid);

// Ends the process groups of every child that still runs; for the program's exit.
void end_all_children();

// Starts a program detached (no output is read) and reaps it in the background.
void start_detached(const std::string& program, const std::vector<std::string>& args);

// Replaces byte sequences that are not UTF-8 with U+FFFD.
std::string to_valid_utf8(const std::string& bytes);

}  // namespace hym::platform
