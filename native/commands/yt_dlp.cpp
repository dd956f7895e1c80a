// ensure_yt_dlp: the pinned yt-dlp release, downloaded as the executable itself.
#include "commands/installer.h"

#ifndef HYM_YTDLP_RELEASE_BASE
#error "HYM_YTDLP_RELEASE_BASE must be set by the build"
#endif

namespace hym::commands {

// The tag and the digests belong together: a new tag needs the digest of each asset listed. The
// asset name goes into the URL and is also a key of the digest table, so both must be spelled
// alike.
ToolRelease yt_dlp_release() {
  ToolRelease release;
#ifdef _WIN32
  release.executable_name = "yt-dlp.exe";
  release.asset = "yt-dlp.exe";
#else
  release.executable_name = "yt-dlp";
  release.asset = "yt-dlp_linux";
#endif
  release.tag = "2026.03.17";
  // Outside Windows the base is followed by
  // /yt-dlp/yt-dlp/releases/download/2026.03.17/yt-dlp_linux.
  release.download_url =
      std::string(HYM_YTDLP_RELEASE_BASE) + "/yt-dlp/yt-dlp/releases/download/" + release.tag + "/" + release.asset;
  release.expected_sha256 = {
      {"yt-dlp.exe", "3db811b366b2da47337d2fcfdfe5bbd9a258dad3f350c54974f005df115a1545"},
      {"yt-dlp_macos", "e80c47b3ce712acee51d5e3d4eace2d181b44d38f1942c3a32e3c7ff53cd9ed5"},
      {"yt-dlp_linux", "c2b0189f581fe4a2ddd41954f1bcb7d327db04b07ed0dea97e4f1b3e09b5dd8e"},
  };
  release.min_executable_size = 1'000'000;
  release.refuse_script_head = true;
  // The names in braces are placeholders in the form that fill() replaces, so they must survive
  // any rewording.
  release.messages.network = "falha de rede ao baixar yt-dlp: {error}";
  release.messages.http_status = "download retornou HTTP {status} — release {tag} pode não existir";
  release.messages.body_read = "falha lendo bytes do yt-dlp: {error}";
  release.messages.digest_mismatch =
      "hash do yt-dlp não bate (esperado {expected}, obtido {actual}) — release pode ter sido alterada";
  return release;
}

// Builds the release description afresh on each call and returns what install_tool returns.
std::string ensure_yt_dlp(const CommandEnv& env) { return install_tool(env, yt_dlp_release()); }

}  // namespace hym::commands
