/*
 * Keeps the plugin's open resources under numeric ids, with one mutex guarding both the map and
 * the id counter.
 */
#include "fs_handles.h"

#include <unistd.h>

#include "platform/core/ipc.h"

namespace hym::platform::fs_plugin {

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::uint32_t rid = next_++;
  items_.emplace(rid, std::move(resource));
  return rid;
}

bool ResourceTable::remove(std::uint32_t rid) {
  std::lock_guard<std::mutex> lock(mu_);
  // Drops only the table's reference: a call that still holds the resource keeps it, and its
  // descriptor, open until it finishes.
  return items_.erase(rid) > 0;
}

std::shared_ptr<Resource> ResourceTable::find(std::uint32_t rid) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = items_.find(rid);
  return it == items_.end() ? nullptr : it->second;
}

void ResourceTable::throw_missing(std::uint32_t rid) {
  throw CommandError("resource id " + std::to_string(rid) + " is invalid");
}

FileHandle::~FileHandle() { ::close(fd_); }

}  // namespace hym::platform::fs_plugin
