#include "host/dispatch.h"

#include <cstring>
#include <string_view>

#include "platform/core/app_handle.h"
#include "platform/core/args.h"
#include "platform/core/runtime.h"

#if __has_include("commands/commands.h")
#include "commands/commands.h"
#define HYM_HAVE_COMMANDS 1
#endif

namespace hym::host {
namespace {

using platform::Invocation;
using platform::Json;

enum class Command { EnsureYtDlp, EnsureFfmpeg, HashFile, FileSize, RenameFile, DownloadToFile };

// Exact, case-sensitive match: by length first, then byte for byte.
bool match(std::string_view name, Command& out) {
  struct Name { std::string_view text; Command cmd; };
  static constexpr Name len13[] = {{"ensure_yt_dlp", Command::EnsureYtDlp}, {"ensure_ffmpeg", Command::EnsureFfmpeg}};
  static constexpr Name len23[] = {{"cloud_storage_hash_file", Command::HashFile},
                                   {"cloud_storage_file_size", Command::FileSize}};
  static constexpr Name len25[] = {{"cloud_storage_rename_file", Command::RenameFile}};
  static constexpr Name len30[] = {{"cloud_storage_download_to_file", Command::DownloadToFile}};
  auto scan = [&](auto& names) {
    for (const Name& n : names) {
      if (std::memcmp(n.text.data(), name.data(), name.size()) == 0) {
        out = n.cmd;
        return true;
      }
    }
    return false;
  };
  switch (name.size()) {
    case 13: return scan(len13);
    case 23: return scan(len23);
    case 25: return scan(len25);
    case 30: return scan(len30);
    default: return false;
  }
}

#ifdef HYM_HAVE_COMMANDS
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
#endif

// A call of the binary transport carries raw bytes in place of a JSON payload: the first
// argument the command takes cannot be read from it.
void require_json_payload(const Invocation& inv, const std::string& first_key) {
  if (!inv.body) return;
  throw platform::CommandError("invalid args `" + first_key + "` for command `" + inv.command + "`: command " +
                               inv.command + " expected a value for key " + first_key +
                               " but the IPC call used a bytes payload");
}

// Reads the command's arguments in order, runs its body and returns its answer.
Json run_command(Command cmd, const Invocation& inv) {
#ifdef HYM_HAVE_COMMANDS
  using namespace platform;
  switch (cmd) {
    case Command::HashFile:
    case Command::FileSize: require_json_payload(inv, "path"); break;
    case Command::RenameFile: require_json_payload(inv, "from"); break;
    case Command::DownloadToFile: require_json_payload(inv, "url"); break;
    case Command::EnsureFfmpeg:
    case Command::EnsureYtDlp: break;  // they take no argument from the payload
  }
  switch (cmd) {
    case Command::HashFile: {
      std::string path = arg_string(inv, "path");
      return commands::cloud_storage_hash_file(command_env(inv), path);
    }
    case Command::FileSize: {
      std::string path = arg_string(inv, "path");
      return commands::cloud_storage_file_size(command_env(inv), path);
    }
    case Command::RenameFile: {
      std::string from = arg_string(inv, "from");
      std::string to = arg_string(inv, "to");
      commands::cloud_storage_rename_file(command_env(inv), from, to);
      return nullptr;
    }
    case Command::DownloadToFile: {
      std::string url = arg_string(inv, "url");
      std::string dest = arg_string(inv, "destPath");
      auto headers = arg_string_map(inv, "headers");
      auto channel = arg_channel(inv, "onProgress");
      auto sink = [channel](const std::string& json) {
        Json message = Json::parse(json, nullptr, false);
        if (!message.is_discarded()) channel->send(message);
      };
      return commands::cloud_storage_download_to_file(command_env(inv), url, dest, headers, sink);
    }
    case Command::EnsureFfmpeg: return commands::ensure_ffmpeg(command_env(inv));
    case Command::EnsureYtDlp: return commands::ensure_yt_dlp(command_env(inv));
  }
  return nullptr;
#else
  throw platform::CommandError("command " + inv.command + " is not available yet");
#endif
}

}  // namespace

bool invoke_handler(Invocation& inv) {
  Command cmd;
  if (!match(inv.command, cmd)) return false;
  platform::Runtime& rt = inv.app ? inv.app->runtime() : platform::Runtime::global();
  // File work blocks: the whole command runs on the blocking pool, detached.
  rt.spawn_blocking([cmd, inv = std::move(inv)]() {
    try {
      inv.responder->resolve(run_command(cmd, inv));
    } catch (const std::exception& e) {
      inv.responder->reject(e.what());
    }
  });
  return true;
}

}  // namespace hym::host
