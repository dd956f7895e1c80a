/*
 * Offers, downloads and installs program updates through the commands check, download, install and
 * download_and_install. A check reads a feed and stores a newer release as an Update under a
 * numeric rid, which the later commands pass back. Download streams the program into a hidden file
 * beside the target and records it in the Update only once its signature verifies; install renames
 * that file over the target, so it needs a successful download for the same rid first. mutex_
 * guards the shared map and is not held during network or file work.
 */
#include "platform/plugins/updater/updater_plugin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/core/app_context.h"
#include "platform/core/args.h"
#include "platform/core/program_file.h"
#include "platform/plugins/plugins.h"
#include "platform/plugins/updater/https_download.h"
#include "platform/plugins/updater/minisign.h"
#include "platform/plugins/updater/version_order.h"

namespace hym::platform {
namespace {

// One offer made by check(). An empty file means there is nothing to install: not downloaded yet,
// or already installed.
struct Update {
  std::string version;
  std::string url;
  std::string signature;
  std::filesystem::path file;  // the verified download beside the install target, once there
};

// The downloaded program goes beside the target, so that installing it is one rename and the
// program file is never half written.
std::filesystem::path download_file_for(const std::filesystem::path& target, std::uint64_t rid) {
  // For target hymnarion and rid 1 this is .hymnarion.update-1; the rid keeps downloads of
  // different offers apart.
  return target.parent_path() / ("." + target.filename().string() + ".update-" + std::to_string(rid));
}

// Streams the answer into `file`; throws, leaving no file, when the download fails. The file is
// closed on exec: a program started meanwhile that kept it open for writing would make the
// relaunch into it fail ("text file busy").
void download_to_file(const std::string& url, std::uint64_t max_bytes, const std::filesystem::path& file,
                      const DownloadProgress& progress) {
  std::FILE* out = std::fopen(file.c_str(), "wbe");
  try {
    if (!out) throw std::runtime_error("update download: cannot write " + file.string());
    https_download(
        url, "update download", max_bytes,
        [&](std::string_view chunk) {
          if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size())
            throw std::runtime_error("cannot write " + file.string());
        },
        progress);
    // fclose writes out what stdio still buffers, so a full disk may show only here. Clearing out
    // before the check keeps the catch block from closing the file twice.
    const bool closed = std::fclose(out) == 0;
    out = nullptr;
    if (!closed) throw std::runtime_error("update download: cannot write " + file.string());
  } catch (...) {
    if (out) std::fclose(out);
    // The error_code overload reports instead of throwing, so the original failure is what reaches
    // the caller.
    std::error_code ec;
    std::filesystem::remove(file, ec);
    throw;
  }
}

// Sets the mode before the rename, so the program is executable from the moment it has the
// target's name. Both paths are in one folder, so the rename replaces the target in one step; if
// it fails, the old program stays.
void install_file(const std::filesystem::path& downloaded, const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::permissions(downloaded, std::filesystem::perms(0755), ec);
  std::filesystem::rename(downloaded, target, ec);
  if (ec) throw std::runtime_error("install: cannot replace " + target.string() + ": " + ec.message());
}

class UpdaterPlugin : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterOptions options) : Plugin("updater"), options_(std::move(options)) {
    on("check", [this](const Invocation& inv) { return check(inv); });
    on("download", [this](const Invocation& inv) -> Json {
      download(inv);
      return nullptr;
    });
    on("install", [this](const Invocation& inv) -> Json {
      install(inv);
      return nullptr;
    });
    on("download_and_install", [this](const Invocation& inv) -> Json {
      download(inv);
      install(inv);
      return nullptr;
    });
  }

  // Downloads that were never installed are not left beside the program.
  ~UpdaterPlugin() override {
    for (const auto& [rid, update] : updates_) {
      std::error_code ec;
      if (!update.file.empty()) std::filesystem::remove(update.file, ec);
    }
  }

 private:
  // Tries the endpoints in order; the first usable feed decides, even when it offers nothing
  // newer. A failed request, bad JSON or an incomplete feed moves on to the next, and only the
  // last error is reported.
  Json check(const Invocation& inv) {
    if (options_.endpoints.empty()) throw CommandError("Updater does not have any endpoints set.");
    std::string current_text = options_.current_version.empty() ? inv.app->context().package_info.version.to_string()
                                                                : options_.current_version;
    SemVer current = SemVer::parse(current_text);
    std::string last_error;
    for (const std::string& endpoint : options_.endpoints) {
      try {
        Json feed = Json::parse(https_download_text(endpoint, "update feed", options_.max_feed_bytes));
        return offer(feed, current);
      } catch (const Json::exception& e) {
        last_error = std::string("update feed is not valid JSON: ") + e.what();
      } catch (const std::exception& e) {
        last_error = e.what();
      }
    }
    throw CommandError(last_error);
  }

  Json offer(const Json& feed, const SemVer& current) {
    if (!feed.is_object() || !feed.contains("version") || !feed["version"].is_string()) {
      throw std::runtime_error("update feed has no version");
    }
    SemVer offered = parse_feed_version(feed["version"].get<std::string>());
    // Equal or older is no update: 0.20.2 or 0.19.9 offered to a running 0.20.2 gives null, which
    // check returns as its answer.
    if (compare_versions(offered, current) <= 0) return nullptr;
    const Json* entry = nullptr;
    if (feed.contains("platforms") && feed["platforms"].is_object() && feed["platforms"].contains(options_.platform)) {
      entry = &feed["platforms"][options_.platform];
    }
    // value() with a null default makes an absent field fail is_string() just like one of another
    // type.
    if (!entry || !entry->is_object() || !entry->value("url", Json()).is_string() ||
        !entry->value("signature", Json()).is_string()) {
      throw std::runtime_error("update feed has no download for platform " + options_.platform);
    }
    Update update{
        offered.to_string(), (*entry)["url"].get<std::string>(), (*entry)["signature"].get<std::string>(), {}};
    std::uint64_t id = next_id_.fetch_add(1);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      updates_[id] = update;
    }
    return {{"rid", id},
            {"currentVersion", current.to_string()},
            {"version", update.version},
            {"date", feed.value("pub_date", Json())},
            {"body", feed.value("notes", Json())},
            {"rawJson", feed}};
  }

  // Returns a copy, so the caller can work with it through a long download without holding the
  // lock.
  Update find(const Invocation& inv) {
    const Json& rid = arg_value(inv, "rid");
    std::lock_guard<std::mutex> lock(mutex_);
    // A rid that is not an integer goes to end() without get(), so it gets the same message as an
    // unknown one.
    auto it =
        rid.is_number_unsigned() || rid.is_number_integer() ? updates_.find(rid.get<std::uint64_t>()) : updates_.end();
    if (it == updates_.end()) throw CommandError("resource id " + rid.dump() + " is invalid");
    return it->second;
  }

  void download(const Invocation& inv) {
    Update update = find(inv);
    std::shared_ptr<Channel> channel;
    if (inv.args.contains("onEvent") && inv.args["onEvent"].is_string()) channel = arg_channel(inv, "onEvent");
    // Progress is optional: without a channel, or when sending fails, the download goes on.
    auto send = [&](const Json& message) {
      if (!channel) return;
      try {
        channel->send(message);
      } catch (const std::exception&) {
      }
    };
    // The key is checked first: without a valid one nothing could ever be accepted.
    MinisignPublicKey key = [&] {
      try {
        return MinisignPublicKey::parse(options_.pubkey);
      } catch (const std::exception& e) {
        throw CommandError(std::string("update signing key: ") + e.what());
      }
    }();
    DownloadProgress progress{
        [&](std::optional<std::uint64_t> length) {
          send({{"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json()}}}});
        },
        [&](std::size_t chunk) {
          send({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
        }};
    const std::uint64_t rid = inv.args["rid"].get<std::uint64_t>();
    const std::filesystem::path file = download_file_for(install_target(), rid);
    download_to_file(update.url, options_.max_download_bytes, file, progress);
    try {
      // The check reads the file back from disk after the whole answer is written. A rejected file
      // is deleted and its path is not recorded.
      minisign_verify_file(key, update.signature, file);
    } catch (const std::exception& e) {
      std::error_code ec;
      std::filesystem::remove(file, ec);
      throw CommandError(std::string("update signature rejected: ") + e.what());
    }
    // Sent only after the signature check; a rejected download ends without it.
    send({{"event", "Finished"}});
    std::lock_guard<std::mutex> lock(mutex_);
    updates_[rid].file = file;
  }

  void install(const Invocation& inv) {
    Update update = find(inv);
    if (update.file.empty()) throw CommandError("the update has not been downloaded");
    install_file(update.file, install_target());
    std::lock_guard<std::mutex> lock(mutex_);
    // The rename took the file from its old path. Clearing the field makes a second install report
    // that nothing was downloaded, and leaves the destructor nothing to remove.
    updates_[inv.args["rid"].get<std::uint64_t>()].file.clear();
  }

  std::filesystem::path install_target() const {
    return options_.install_target.empty() ? program_file() : options_.install_target;
  }

  UpdaterOptions options_;
  std::mutex mutex_;
  // Entries stay for the plugin's lifetime, so a rid can be downloaded again after its install.
  std::map<std::uint64_t, Update> updates_;
  std::atomic<std::uint64_t> next_id_{1};
};

}  // namespace

// Takes endpoints and pubkey from the configuration and leaves the other options at their
// defaults. Endpoints that are empty or not strings are skipped, and with none left check reports
// that there are none. The key's form is not checked until a download.
UpdaterOptions updater_options(const Json& config) {
  UpdaterOptions options;
  if (!config.is_object()) return options;
  if (auto it = config.find("endpoints"); it != config.end() && it->is_array()) {
    for (const Json& e : *it) {
      if (e.is_string() && !e.get<std::string>().empty()) options.endpoints.push_back(e.get<std::string>());
    }
  }
  options.pubkey = config.value("pubkey", "");
  return options;
}

std::shared_ptr<Plugin> make_updater_plugin(UpdaterOptions options) {
  return std::make_shared<UpdaterPlugin>(std::move(options));
}

std::shared_ptr<Plugin> make_updater_plugin(const Json& config) { return make_updater_plugin(updater_options(config)); }

}  // namespace hym::platform
