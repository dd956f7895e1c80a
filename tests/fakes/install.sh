#!/usr/bin/env bash
# Installs the stand-ins where the tool installers keep their tools: $1 is the application's
# local data folder ($XDG_DATA_HOME/com.hymnarion.app). The version files carry the pinned
# release tags, so ensure_yt_dlp and ensure_ffmpeg find a valid install and download nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/build.sh"
bin="$1/bin"
mkdir -p "$bin"
cp "$here/out/yt-dlp" "$here/out/yt-dlp-fixture.m4a" "$here/out/ffmpeg" "$bin/"
printf '2026.03.17' > "$bin/yt-dlp.version"
printf 'b6.0' > "$bin/ffmpeg.version"
