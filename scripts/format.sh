#!/usr/bin/env bash
# Formats the tree in place (or, with --check, only reports files that differ): Prettier for
# the TypeScript, JavaScript and CSS, clang-format for the C++. Configs: .prettierrc.json,
# .clang-format. The migrations are left byte for byte as they are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mode=write
[[ ${1:-} == --check ]] && mode=check

mapfile -t scripts < <(git ls-files '*.ts' '*.tsx' '*.js' '*.mjs' '*.cjs' '*.css')
mapfile -t cxx < <(git ls-files '*.cpp' '*.h' '*.cc' '*.hpp' '*.c')
prettier=web/node_modules/.bin/prettier

if [[ $mode == check ]]; then
  status=0
  "$prettier" --check --log-level warn "${scripts[@]}" || status=1
  clang-format --dry-run -Werror "${cxx[@]}" || status=1
  exit $status
fi
"$prettier" --write --log-level warn "${scripts[@]}"
clang-format -i "${cxx[@]}"
