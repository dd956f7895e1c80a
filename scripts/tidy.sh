#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over our own C++ as the build compiles it
# (build/compile_commands.json, written by scripts/build.sh), one unit per core; fails on any
# finding. Usage: scripts/tidy.sh [regex of source paths], e.g. scripts/tidy.sh native/commands
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HYM_BUILD_DIR:-$root/build}
database="$build/compile_commands.json"
if [[ ! -f $database ]]; then
  echo "tidy: $database is missing; run scripts/build.sh first" >&2
  exit 2
fi
tidy=$(command -v clang-tidy-14 || command -v clang-tidy) || {
  echo "tidy: clang-tidy is not installed" >&2
  exit 2
}
filter=${1:-}

# Each unit once: the program's test builds compile the same switches file, each with its own
# definitions; one of them stands for all.
mapfile -d '' -t units < <(python3 - "$database" "$root" "$filter" <<'PY'
import json, re, sys
database, root, wanted = sys.argv[1], sys.argv[2], sys.argv[3]
seen = set()
for entry in json.load(open(database)):
    unit = entry["file"]
    if not unit.startswith(root + "/") or re.search(r"/CMakeFiles/hymnarion_[a-z_]+\.dir/", unit):
        continue
    if wanted:
        text = open(unit, errors="replace").read() if unit.startswith(root + "/build") else unit
        if not re.search(wanted, text):
            continue
    if unit not in seen:
        seen.add(unit)
        sys.stdout.write(unit + "\0")
PY
)
echo "tidy: ${#units[@]} units, $(nproc) at a time"

# A unit's findings come out together, after it is done; the counts of findings suppressed in
# headers outside our code ("N warnings generated.") are left out.
check_unit() {
  local out
  if out=$("$TIDY" -p "$BUILD" --quiet "$1" 2>&1); then return 0; fi
  printf '%s\n' "$out" | grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' >&2
  return 1
}
export -f check_unit
export TIDY="$tidy" BUILD="$build"
if printf '%s\0' "${units[@]}" | xargs -0 -r -n 1 -P "$(nproc)" bash -c 'check_unit "$1"' _; then
  echo "tidy: no findings"
else
  echo "tidy: findings above" >&2
  exit 1
fi
