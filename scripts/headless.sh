#!/usr/bin/env bash
# Runs a command on a virtual display of its own (Xvfb), the way the program, its tests and its
# benchmarks run on a machine without a screen.
#
# The display server allocates a window-sized buffer for every frame that the web view paints and
# frees it again. With the C library's defaults each of those buffers is fresh memory from the
# kernel, and on a virtual machine their page faults cost the server some 30 ms a frame, for
# which the program's UI thread waits: during the boot's animation that delayed every answer of
# the host by as much. The server's own wrapper (headless/Xvfb) keeps the memory it frees.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
HYM_XVFB=${HYM_XVFB:-$(command -v Xvfb)}
export HYM_XVFB
PATH="$here/headless:$PATH" exec xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
