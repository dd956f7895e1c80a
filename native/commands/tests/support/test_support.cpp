/*
 * Builds what the command tests work on: a temporary folder tree with a CommandEnv pointing into
 * it, repeatable byte strings, and gzip streams of given or all-zero content. The digest comes
 * straight from OpenSSL, so it can check a hash computed by other code. File and zlib failures
 * surface as std::runtime_error, while error_of turns only a CommandError into text, so a broken
 * fixture is not mistaken for a rejected command.
 */
#include "support/test_support.h"

#include <openssl/sha.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/core/ipc.h"

namespace hym::commands::test {
namespace fs = std::filesystem;

Scratch::Scratch() {
  std::string templ = (fs::temp_directory_path() / "hym-commands-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // canonical() follows links in the temporary folder's own path, so root_ and the folders derived
  // from it contain none.
  root_ = fs::canonical(templ);
  for (const auto& folder : {local(), data(), cache(), outside()}) fs::create_directories(folder);
}

Scratch::~Scratch() {
  // Errors are dropped because a destructor must not throw. Owner rights are added back to the
  // root first, since remove_all cannot empty a folder it may not write to.
  std::error_code ignored;
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

CommandEnv Scratch::env() const {
  CommandEnv env;
  env.app_local_data = local();
  // outside() exists on disk but lies under none of these roots.
  env.allowed_roots = {local(), data(), cache()};
  return env;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string patterned_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 0x12345678u;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat after a short period.
    // The fixed seed gives equal bytes for equal sizes.
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string openssl_sha256_hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : digest) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

std::string gzip(const std::string& bytes) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer.
  if (deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // deflateBound leaves room for the whole stream, so a single Z_FINISH call can end it.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::string gzip_of_zeros(std::size_t count) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    // The same block is fed again until count reaches 0: 2.5 MiB goes in as 1, 1 and 0.5 MiB, and
    // the last load already runs with Z_FINISH.
    std::size_t size = std::min(zeros.size(), count);
    if (stream.avail_in == 0) {
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
      stream.avail_in = static_cast<uInt>(size);
      count -= size;
    }
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = deflate(&stream, count == 0 ? Z_FINISH : Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  deflateEnd(&stream);
  return out;
}

std::string error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const platform::CommandError& error) {
    return error.what();
  }
  return "<no error>";
}

std::string run_and_capture(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");  // NOLINT(cert-env33-c): the tests' own fixed commands
  if (pipe == nullptr) return output;
  std::array<char, 4096> buffer;
  std::size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
  ::pclose(pipe);
  return output;
}

}  // namespace hym::commands::test
