#include "platform/plugins/updater/updater_plugin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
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

struct Update {
  std::string version;
  std::string url;
  std::string signature;
  std::shared_ptr<const std::string> bytes;  // verified download, once there
};

// Writes beside the target and renames over it, so the program file is never half written.
void replace_file(const std::filesystem::path& target, const std::string& bytes) {
  std::filesystem::path temp = target.parent_path() / ("." + target.filename().string() + ".update");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) throw std::runtime_error("install: cannot write " + temp.string());
  }
  std::error_code ec;
  std::filesystem::permissions(temp, std::filesystem::perms(0755), ec);
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp);
    throw std::runtime_error("install: cannot replace " + target.string() + ": " + ec.message());
  }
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

 private:
  Json check(const Invocation& inv) {
    if (options_.endpoints.empty()) throw CommandError("Updater does not have any endpoints set.");
    std::string current_text = options_.current_version.empty() ? inv.app->context().package_info.version.to_string()
                                                                : options_.current_version;
    SemVer current = SemVer::parse(current_text);
    std::string last_error;
    for (const std::string& endpoint : options_.endpoints) {
      try {
        Json feed = Json::parse(https_download(endpoint, "update feed"));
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
    if (compare_versions(offered, current) <= 0) return nullptr;
    const Json* entry = nullptr;
    if (feed.contains("platforms") && feed["platforms"].is_object() && feed["platforms"].contains(options_.platform)) {
      entry = &feed["platforms"][options_.platform];
    }
    if (!entry || !entry->is_object() || !entry->value("url", Json()).is_string() ||
        !entry->value("signature", Json()).is_string()) {
      throw std::runtime_error("update feed has no download for platform " + options_.platform);
    }
    Update update{offered.to_string(), (*entry)["url"].get<std::string>(), (*entry)["signature"].get<std::string>(),
                  nullptr};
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

  Update find(const Invocation& inv) {
    const Json& rid = arg_value(inv, "rid");
    std::lock_guard<std::mutex> lock(mutex_);
    auto it =
        rid.is_number_unsigned() || rid.is_number_integer() ? updates_.find(rid.get<std::uint64_t>()) : updates_.end();
    if (it == updates_.end()) throw CommandError("resource id " + rid.dump() + " is invalid");
    return it->second;
  }

  void download(const Invocation& inv) {
    Update update = find(inv);
    std::shared_ptr<Channel> channel;
    if (inv.args.contains("onEvent") && inv.args["onEvent"].is_string()) channel = arg_channel(inv, "onEvent");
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
    auto bytes = std::make_shared<const std::string>(https_download(update.url, "update download", progress));
    try {
      minisign_verify(key, update.signature, *bytes);
    } catch (const std::exception& e) {
      throw CommandError(std::string("update signature rejected: ") + e.what());
    }
    send({{"event", "Finished"}});
    std::lock_guard<std::mutex> lock(mutex_);
    updates_[inv.args["rid"].get<std::uint64_t>()].bytes = std::move(bytes);
  }

  void install(const Invocation& inv) {
    Update update = find(inv);
    if (!update.bytes) throw CommandError("the update has not been downloaded");
    std::filesystem::path target = options_.install_target.empty() ? program_file() : options_.install_target;
    replace_file(target, *update.bytes);
  }

  UpdaterOptions options_;
  std::mutex mutex_;
  std::map<std::uint64_t, Update> updates_;
  std::atomic<std::uint64_t> next_id_{1};
};

}  // namespace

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
