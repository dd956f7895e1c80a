#!/usr/bin/env bash
# Formats the tree in place (or, with --check, only reports files that differ): Prettier for
# the TypeScript, JavaScript and CSS, clang-format for the C++. Configs: .prettierrc.json,
# .clang-format. The migrations are left byte for byte as they are. Prettier keeps a cache in the
# build folder, keyed by each file's content, its options and its own version, so a file that has
# not changed is not formatted again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mode=write
[[ ${1:-} == --check ]] && mode=check

mapfile -t scripts < <(git ls-files '*.ts' '*.tsx' '*.js' '*.mjs' '*.cjs' '*.css')
mapfile -t cxx < <(git ls-files '*.cpp' '*.h' '*.cc' '*.hpp' '*.c')
build=${HYM_BUILD_DIR:-$root/build}
mkdir -p "$build"
prettier=(web/node_modules/.bin/prettier --cache --cache-strategy content --cache-location "$build/prettier.cache")

if [[ $mode == check ]]; then
  status=0
  "${prettier[@]}" --check --log-level warn "${scripts[@]}" || status=1
  clang-format --dry-run -Werror "${cxx[@]}" || status=1
  exit $status
fi
"${prettier[@]}" --write --log-level warn "${scripts[@]}"
clang-format -i "${cxx[@]}"
