#!/bin/sh
# Compares the dynamic symbols a library defines with the expected list.
set -eu
lib=$1
expected=$2
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TWDBRVi]$/ {sub(/@.*/, "", $3); print $3}' | LC_ALL=C sort)
if [ "$actual" != "$(LC_ALL=C sort "$expected")" ]; then
  echo "exported symbols differ from $expected:"
  printf '%s\n' "$actual" | diff "$expected" - || true
  exit 1
fi
echo "$(printf '%s\n' "$actual" | wc -l) exports, as expected"
