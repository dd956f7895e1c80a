/*
 * Maps a command name from the page to the code that runs it. invoke_handler looks the name up in
 * a table built once, moves the invocation onto the runtime's blocking pool and returns. There the
 * entry's function reads its arguments, calls into commands and gives back JSON. The result
 * resolves the invocation's responder and a thrown std::exception rejects it, so argument errors
 * and command failures reach the caller by the same path.
 */
#include "host/dispatch.h"

#include <string_view>
#include <unordered_map>

#include "commands/commands.h"
#include "platform/core/app_handle.h"
#include "platform/core/args.h"
#include "platform/core/runtime.h"

namespace hym::host {
namespace {

using platform::Invocation;
using platform::Json;

// Without an application handle the command still runs, but with no allowed roots and an error
// text in place of the data folder.
commands::CommandEnv command_env(const Invocation& inv) {
  commands::CommandEnv env;
  if (inv.app) {
    const auto& p = inv.app->paths();
    env.app_local_data = p.app_local_data;
    env.allowed_roots = {p.app_local_data, p.app_data, p.app_cache};
  } else {
    env.app_local_data_error = "no application handle";
  }
  return env;
}

// A call of the binary transport carries raw bytes in place of a JSON payload: the first
// argument the command takes cannot be read from it.
void require_json_payload(const Invocation& inv, const char* first_key) {
  // JSON calls pass, and so do commands without arguments: ensure_ffmpeg has a null first_key, so
  // a bytes body does not stop it.
  if (!inv.body || !first_key) return;
  const std::string key = first_key;
  throw platform::CommandError("invalid args `" + key + "` for command `" + inv.command + "`: command " + inv.command +
                               " expected a value for key " + key + " but the IPC call used a bytes payload");
}

struct Command {
  const char* first_key;               // the first argument read from the payload; null when it takes none
  Json (*run)(const Invocation& inv);  // reads its arguments in order, runs, answers
};

// The application's commands by exact, case-sensitive name.
const std::unordered_map<std::string_view, Command>& command_table() {
  using platform::arg_channel;
  using platform::arg_string;
  using platform::arg_string_map;
  // The string_view keys point at string literals, which live as long as the program, so the table
  // can hold them without copies.
  static const std::unordered_map<std::string_view, Command> table = {
      {"cloud_storage_hash_file",
       {"path",
        [](const Invocation& inv) -> Json {
          const std::string path = arg_string(inv, "path");
          return commands::cloud_storage_hash_file(command_env(inv), path);
        }}},
      {"cloud_storage_file_size",
       {"path",
        [](const Invocation& inv) -> Json {
          const std::string path = arg_string(inv, "path");
          return commands::cloud_storage_file_size(command_env(inv), path);
        }}},
      {"cloud_storage_rename_file",
       {"from",
        [](const Invocation& inv) -> Json {
          // The order of the reads decides which error is reported: with both arguments missing,
          // the message names `from`.
          const std::string from = arg_string(inv, "from");
          const std::string to = arg_string(inv, "to");
          commands::cloud_storage_rename_file(command_env(inv), from, to);
          return nullptr;
        }}},
      {"cloud_storage_download_to_file",
       {"url",
        [](const Invocation& inv) -> Json {
          const std::string url = arg_string(inv, "url");
          const std::string dest = arg_string(inv, "destPath");
          const auto headers = arg_string_map(inv, "headers");
          auto channel = arg_channel(inv, "onProgress");
          auto sink = [channel](const commands::DownloadProgress& p) {
            channel->send({{"downloaded", p.downloaded}, {"total", p.total}});
          };
          const auto written = commands::cloud_storage_download_to_file(command_env(inv), url, dest, headers, sink);
          return Json{{"bytes", written.bytes}, {"sha256", written.sha256}};
        }}},
      {"ensure_ffmpeg",
       {nullptr, [](const Invocation& inv) -> Json { return commands::ensure_ffmpeg(command_env(inv)); }}},
      {"ensure_yt_dlp",
       {nullptr, [](const Invocation& inv) -> Json { return commands::ensure_yt_dlp(command_env(inv)); }}},
  };
  return table;
}

}  // namespace

bool invoke_handler(Invocation& inv) {
  const auto found = command_table().find(inv.command);
  // inv has not been moved from on this path, so the caller can still answer it.
  if (found == command_table().end()) return false;
  const Command command = found->second;
  // Taken before inv is moved into the task below; without an application the global runtime
  // serves.
  platform::Runtime& rt = inv.app ? inv.app->runtime() : platform::Runtime::global();
  // File work blocks: the whole command runs on the blocking pool, detached.
  rt.spawn_blocking([command, inv = std::move(inv)]() {
    try {
      require_json_payload(inv, command.first_key);
      inv.responder->resolve(command.run(inv));
    } catch (const std::exception& e) {
      inv.responder->reject(e.what());
    }
  });
  return true;
}

// The names come out in the hash table's order, which is unspecified, so callers must not rely on
// it.
std::vector<std::string> command_names() {
  std::vector<std::string> names;
  for (const auto& [name, command] : command_table()) names.emplace_back(name);
  return names;
}

}  // namespace hym::host
