// ensure_ffmpeg: the pinned static ffmpeg build, downloaded as a gzip stream.
#include "commands/installer.h"

#ifndef HYM_FFMPEG_RELEASE_BASE
#error "HYM_FFMPEG_RELEASE_BASE must be set by the build"
#endif

namespace hym::commands {

ToolSpec ffmpeg_tool_spec() {
  ToolSpec spec;
#ifdef _WIN32
  spec.executable_name = "ffmpeg.exe";
  spec.asset = "ffmpeg-win32-x64.gz";
#else
  spec.executable_name = "ffmpeg";
  spec.asset = "ffmpeg-linux-x64.gz";
#endif
  spec.release_tag = "b6.0";
  spec.download_url = std::string(HYM_FFMPEG_RELEASE_BASE) + "/releases/download/" + spec.release_tag + "/" + spec.asset;
  spec.expected_sha256 = {
      {"ffmpeg-win32-x64.gz", "450d66226c79405c724e821f291cab0911e934bfa9fa2231adcab587f3e07b50"},
      {"ffmpeg-darwin-arm64.gz", "6be74d6f449889c2e87a75873894f8520cad56c08ac76f2a628d85b0519daaca"},
      {"ffmpeg-darwin-x64.gz", "a12354fce7eb62361473bbe10d53a1893695babd35869ec8e92e5dfea8d0440b"},
      {"ffmpeg-linux-x64.gz", "17c1ae10b52ac499180679fe6ba77e17642390c4eedb0f1e3b0ac045da55128f"},
      {"ffmpeg-linux-arm64.gz", "2b708b2d15041d2a192c1db24c7a8a1d24f645a8242dce1c744ff2392b86ada1"},
  };
  spec.min_executable_size = 10'000'000;
  spec.gzip = GzipAsset{134'217'728, 83'886'080};
  spec.messages.network = "falha de rede ao baixar ffmpeg: {error}";
  spec.messages.http_status = "download retornou HTTP {status} — asset {asset} pode não existir na tag {tag}";
  spec.messages.body_read = "falha lendo bytes do ffmpeg: {error}";
  spec.messages.digest_mismatch = "hash do ffmpeg não bate (esperado {expected}, obtido {actual}) — release pode ter sido alterada";
  spec.messages.gzip_corrupt = "falha descomprimindo gz do ffmpeg: {error}";
  spec.messages.gzip_limit = "ffmpeg descompactado excedeu o limite de {limit} bytes — release possivelmente maliciosa";
  spec.messages.gzip_task_failed = "task de descompressão falhou: {error}";
  return spec;
}

std::string ensure_ffmpeg(const CommandEnv& env) { return install_tool(env, ffmpeg_tool_spec()); }

}  // namespace hym::commands
