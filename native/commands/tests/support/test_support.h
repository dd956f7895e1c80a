// Shared helpers of the command tests: a scratch folder with the application's data folders,
// file helpers, an independent SHA-256, gzip, and the message of a rejected call.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "commands/commands.h"

namespace hym::commands::test {

// A fresh folder holding local/ ($APPLOCALDATA), data/ ($APPDATA) and cache/ ($APPCACHE).
class Scratch {
 public:
  Scratch();
  ~Scratch();
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path local() const { return root_ / "local"; }
  std::filesystem::path data() const { return root_ / "data"; }
  std::filesystem::path cache() const { return root_ / "cache"; }
  std::filesystem::path outside() const { return root_ / "outside"; }  // not an application folder
  CommandEnv env() const;

 private:
  std::filesystem::path root_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);
std::string patterned_bytes(std::size_t size);
std::string openssl_sha256_hex(const std::string& bytes);
std::string gzip(const std::string& bytes);
// The gzip stream of `count` zero bytes, made without holding them.
std::string gzip_of_zeros(std::size_t count);

// The message of the CommandError that the call throws, or "<no error>".
std::string error_of(const std::function<void()>& call);

// Output of a shell command.
std::string run_and_capture(const std::string& command);

}  // namespace hym::commands::test
