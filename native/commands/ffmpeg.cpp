// ensure_ffmpeg: the pinned static ffmpeg build, downloaded as a gzip stream.
#include "commands/installer.h"

#ifndef HYM_FFMPEG_RELEASE_BASE
#error "HYM_FFMPEG_RELEASE_BASE must be set by the build"
#endif

namespace hym::commands {

// Describes the release for install_tool. The asset name goes into the address and is also a key
// of the digest table, so changing the tag or an asset means changing the digests with it. On
// Linux the address ends in "/releases/download/b6.0/ffmpeg-linux-x64.gz".
ToolRelease ffmpeg_release() {
  ToolRelease release;
#ifdef _WIN32
  release.executable_name = "ffmpeg.exe";
  release.asset = "ffmpeg-win32-x64.gz";
#else
  release.executable_name = "ffmpeg";
  release.asset = "ffmpeg-linux-x64.gz";
#endif
  release.tag = "b6.0";
  release.download_url =
      std::string(HYM_FFMPEG_RELEASE_BASE) + "/releases/download/" + release.tag + "/" + release.asset;
  // Keyed by asset name. The branches above can select only the win32-x64 and linux-x64 entries;
  // the others are never chosen by this function.
  release.expected_sha256 = {
      {"ffmpeg-win32-x64.gz", "450d66226c79405c724e821f291cab0911e934bfa9fa2231adcab587f3e07b50"},
      {"ffmpeg-darwin-arm64.gz", "6be74d6f449889c2e87a75873894f8520cad56c08ac76f2a628d85b0519daaca"},
      {"ffmpeg-darwin-x64.gz", "a12354fce7eb62361473bbe10d53a1893695babd35869ec8e92e5dfea8d0440b"},
      {"ffmpeg-linux-x64.gz", "17c1ae10b52ac499180679fe6ba77e17642390c4eedb0f1e3b0ac045da55128f"},
      {"ffmpeg-linux-arm64.gz", "2b708b2d15041d2a192c1db24c7a8a1d24f645a8242dce1c744ff2392b86ada1"},
  };
  release.min_executable_size = 10'000'000;
  // The two values are 128 × 2^20 and 80 × 2^20.
  release.gzip = GzipAsset{134'217'728, 83'886'080};
  // The words in braces, such as {error} and {tag}, are stored as they stand; nothing in this
  // function fills them in.
  release.messages.network = "falha de rede ao baixar ffmpeg: {error}";
  release.messages.http_status = "download retornou HTTP {status} — asset {asset} pode não existir na tag {tag}";
  release.messages.body_read = "falha lendo bytes do ffmpeg: {error}";
  release.messages.digest_mismatch =
      "hash do ffmpeg não bate (esperado {expected}, obtido {actual}) — release pode ter sido alterada";
  release.messages.gzip_corrupt = "falha descomprimindo gz do ffmpeg: {error}";
  release.messages.gzip_limit =
      "ffmpeg descompactado excedeu o limite de {limit} bytes — release possivelmente maliciosa";
  release.messages.gzip_task_failed = "task de descompressão falhou: {error}";
  return release;
}

std::string ensure_ffmpeg(const CommandEnv& env) { return install_tool(env, ffmpeg_release()); }

}  // namespace hym::commands
