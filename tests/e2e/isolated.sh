#!/usr/bin/env bash
# Runs a command with a loopback of its own (a network namespace), so the stand-in's fixed port,
# the drivers' ports and the program's loopback servers meet nothing else on this computer: two
# runs side by side, or a developer's own stand-in on the default port, cannot disturb a run.
# Where no namespace can be made (not root), the command runs as it is.
set -uo pipefail
if [[ -n "${HYM_ISOLATED:-}" ]] || ! unshare -n true 2>/dev/null; then exec "$@"; fi
exec unshare -n env HYM_ISOLATED=1 bash -c 'ip link set lo up && exec "$@"' isolated "$@"
