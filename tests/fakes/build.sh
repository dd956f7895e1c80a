#!/usr/bin/env bash
# Builds the test stand-ins into tests/fakes/out (never committed):
#   yt-dlp               the fake yt-dlp, padded past the installer's 1,000,000-byte minimum
#   yt-dlp-fixture.m4a   the audio it "downloads": 6 s of AAC made with Debian's ffmpeg
#   ffmpeg               Debian's ffmpeg, padded past the installer's 10,000,000-byte minimum
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/out}
mkdir -p "$out"
if [[ ! -x "$out/yt-dlp" || "$here/yt-dlp.c" -nt "$out/yt-dlp" ]]; then
  cc -O2 -Wall -Wextra -o "$out/yt-dlp.tmp" "$here/yt-dlp.c"
  # Bytes after the ELF's last segment are never loaded; they only make the file large enough.
  truncate -s 1000001 "$out/yt-dlp.tmp"
  mv "$out/yt-dlp.tmp" "$out/yt-dlp"
fi
if [[ ! -s "$out/yt-dlp-fixture.m4a" ]]; then
  ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=6" -c:a aac -b:a 96k -f ipod -y "$out/yt-dlp-fixture.tmp.m4a"
  mv "$out/yt-dlp-fixture.tmp.m4a" "$out/yt-dlp-fixture.m4a"
fi
if [[ ! -x "$out/ffmpeg" || /usr/bin/ffmpeg -nt "$out/ffmpeg" ]]; then
  cp /usr/bin/ffmpeg "$out/ffmpeg.tmp"
  truncate -s 10000001 "$out/ffmpeg.tmp"
  mv "$out/ffmpeg.tmp" "$out/ffmpeg"
fi
