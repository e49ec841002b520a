#!/usr/bin/env bash
# Checks that the project's C and C++ sources follow .clang-format; with --fix
# rewrites the ones that do not. Run by scripts/test.sh before it builds.
#
#   scripts/check-format.sh [--fix]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# One version, the one Debian 12 installs: another formats some lines
# differently.
format=clang-format-14
command -v $format >/dev/null 2>&1 || "$root/scripts/deps.sh"

# Tracked files where this is a clone; every source file otherwise. Test
# data is other people's bytes, not ours to format.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.h' '*.c' '*.cpp' ':!tests/data/**')
else
  mapfile -t files < <(find . -path ./tests/data -prune -o -path './build*' -prune -o \
    -type f \( -name '*.h' -o -name '*.c' -o -name '*.cpp' \) -print | sed 's|^\./||' | sort)
fi

if [ "${1:-}" = "--fix" ]; then
  $format -i "${files[@]}"
  exit 0
fi

deviating=()
for f in "${files[@]}"; do
  $format --dry-run --Werror "$f" >/dev/null 2>&1 || deviating+=("$f")
done
if [ ${#deviating[@]} -gt 0 ]; then
  echo "These files differ from .clang-format:" >&2
  printf '  %s\n' "${deviating[@]}" >&2
  echo "Fix them with: scripts/check-format.sh --fix   (or $format -i FILE...)" >&2
  exit 1
fi
echo "Format: ${#files[@]} files follow .clang-format"
