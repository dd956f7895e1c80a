// Watching folders for changes (inotify); every change goes to the page's channel as
// {"type": "create" | "modify" | "remove" | "rename" | "other", "paths": [...]}.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "fs_handles.h"
#include "platform/core/ipc.h"

namespace hym::platform::fs_plugin {

class Watcher : public Resource {
 public:
  // Throws CommandError when a path cannot be watched.
  Watcher(const std::vector<std::filesystem::path>& paths, bool recursive, std::shared_ptr<Channel> channel);
  ~Watcher() override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace hym::platform::fs_plugin
