// Prints how the hash and the download commands compare with the system's sha256sum and curl
// on the same 200 MB (or argv[1] MB) of data. Not a test: it asserts nothing.
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "commands/commands.h"
#include "testing/http_fixture.h"

namespace fs = std::filesystem;
using namespace hym::commands;

namespace {

// Keeps the fastest run, since other load on the machine can only add time. The start value is
// larger than any real duration, so the first run replaces it.
double best_seconds(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Collects standard output only. A command that could not be started gives an empty string, and
// the exit status is not looked at.
std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");  // NOLINT(cert-env33-c): the benchmark's own fixed commands
  char buffer[4096];
  std::size_t got;
  while (pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  if (pipe) ::pclose(pipe);
  return output;
}

// A xorshift generator with a fixed seed: the same size gives the same bytes on every run. A tail
// shorter than 8 bytes would stay zero, but sizes in whole megabytes leave none.
std::string make_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    std::memcpy(bytes.data() + i, &state, 8);
  }
  return bytes;
}

void report(const char* what, double ours, double theirs, const char* other, std::size_t bytes) {
  double megabytes = static_cast<double>(bytes) / (1 << 20);
  std::printf("%-10s ours %8.1f MB/s (%.3f s)   %-9s %8.1f MB/s (%.3f s)   ratio ours/theirs time %.2f\n", what,
              megabytes / ours, ours, other, megabytes / theirs, theirs, ours / theirs);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 200;
  // A megabyte is 2^20 bytes here, so 200 gives 209,715,200.
  std::size_t size = megabytes << 20;
  std::string templ = (fs::temp_directory_path() / "hym-bench-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters, so templ holds the real path afterwards.
  if (::mkdtemp(templ.data()) == nullptr) return 1;
  fs::path root = templ;
  CommandEnv env;
  env.app_local_data = root;
  env.allowed_roots = {root};

  auto body = std::make_shared<const std::string>(make_bytes(size));
  fs::path file = root / "input.bin";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the first hash run reads it.
  std::ofstream(file, std::ios::binary).write(body->data(), static_cast<std::streamsize>(body->size()));
  std::printf("%zu MB, best of 3 runs each, file in %s\n", megabytes, root.c_str());

  std::string ours_digest, their_digest;
  double hash_ours = best_seconds(3, [&] { ours_digest = cloud_storage_hash_file(env, file.string()); });
  // sha256sum prints the digest first and then the file name, so the first 64 characters are the
  // digest. The time includes starting a shell and the tool.
  double hash_theirs = best_seconds(3, [&] { their_digest = run("sha256sum '" + file.string() + "'").substr(0, 64); });
  report("hash", hash_ours, hash_theirs, "sha256sum", size);
  if (ours_digest != their_digest)
    std::printf("  digests differ: %s vs %s\n", ours_digest.c_str(), their_digest.c_str());

  hym::testing::HttpFixtureServer server;
  server.serve("/big", hym::testing::Response::bytes(body));
  fs::path ours_file = root / "ours.bin", curl_file = root / "curl.bin";
  DownloadResult written;
  // Our command also digests the bytes while it writes them, and curl only writes, so the two
  // times do not cover equal work.
  double download_ours = best_seconds(3, [&] {
    written = cloud_storage_download_to_file(env, server.url("/big"), ours_file.string(), std::nullopt, nullptr);
  });
  double download_theirs =
      best_seconds(3, [&] { run("curl -s -o '" + curl_file.string() + "' '" + server.url("/big") + "'"); });
  report("download", download_ours, download_theirs, "curl", size);
  if (written.bytes != size || fs::file_size(curl_file) != size) std::printf("  sizes differ\n");
  if (written.sha256 != ours_digest) std::printf("  the download's digest is not the file's\n");

  fs::remove_all(root);
  return 0;
}
