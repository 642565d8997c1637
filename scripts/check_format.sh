#!/usr/bin/env bash
# Checks that every C++ file git knows is laid out as .clang-format says.
#   scripts/check_format.sh        report the files that differ, exit 1 if any
#   scripts/check_format.sh --fix  rewrite them in place
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v -E '(^|/)vendor/')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ "${#bad[@]}" -gt 0 ]; then
  echo "Не по .clang-format (исправить: make format):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "Оформление кода: ${#files[@]} файлов по .clang-format"
