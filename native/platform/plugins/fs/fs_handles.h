// Open files, line readers and folder watchers of the fs plugin, reached by resource id.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace hym::platform::fs_plugin {

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<Resource> resource);
  // The resource of that id and kind; throws CommandError when there is none.
  template <typename T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    auto found = std::dynamic_pointer_cast<T>(find(rid));
    if (!found) throw_missing(rid);
    return found;
  }
  bool remove(std::uint32_t rid);

 private:
  std::shared_ptr<Resource> find(std::uint32_t rid) const;
  [[noreturn]] static void throw_missing(std::uint32_t rid);

  mutable std::mutex mu_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, std::shared_ptr<Resource>> items_;
};

// A file descriptor; operations on one handle are serialised.
class FileHandle : public Resource {
 public:
  FileHandle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~FileHandle() override;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  std::mutex& lock() { return mu_; }

 private:
  int fd_;
  std::string path_;
  std::mutex mu_;
};

}  // namespace hym::platform::fs_plugin
