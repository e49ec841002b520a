#!/usr/bin/env bash
# check-dll-exports.sh DLL DEF OBJECT...
# Checks the 32-bit Windows engine DLL's export table, as a host sees it:
#  - DLL is a 32-bit PE (pei-i386);
#  - it exports exactly 32 names, plain (no leading "_", no "@N"), at the
#    ordinals 1 to 32 in the byte order of the names, and nothing else (no
#    ordinal-only entries);
#  - those are the names and ordinals of DEF ("Name@N @ordinal" lines, the
#    list written from quilvane.h);
#  - the OBJECTs (the engine's compiled code) define each export as the
#    __stdcall symbol _Name@N with the N of DEF, as the compiler decorated it
#    from the header, and define no other __stdcall function.
# Exit status 0 when all holds, 1 otherwise.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 DLL DEF OBJECT..." >&2; exit 2; }
dll=$1 def=$2
shift 2
OBJDUMP=${OBJDUMP:-i686-w64-mingw32-objdump}
NM=${NM:-i686-w64-mingw32-nm}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C
fail=0
count=32

"$OBJDUMP" -p "$dll" > "$tmp/dump"
grep -q 'file format pei-i386' "$tmp/dump" || { echo "FAIL: $dll is not a 32-bit PE (pei-i386)"; fail=1; }

# objdump prints the name table as "[index] Name", the index counted from the
# ordinal base: the ordinal is base + index.
awk '/^Ordinal Base/ { base = $3 }
     /^\[Ordinal\/Name Pointer\] Table/ { t = 1; next }
     t && /^[ \t]*$/ { t = 0 }
     t { line = $0; sub(/^[ \t]*\[ */, "", line); idx = line + 0
         sub(/^[0-9]+\] /, "", line); print base + idx, line }' "$tmp/dump" | sort -n > "$tmp/actual"

# What a host expects without looking at our list: the names sorted, numbered.
awk '{ print $2 }' "$tmp/actual" | sort | awk '{ print NR, $1 }' > "$tmp/sorted"
n=$(wc -l < "$tmp/actual")
if [ "$n" -ne "$count" ]; then
  echo "FAIL: $n named exports, expected $count"; fail=1
fi
if grep -Ev '^[0-9]+ [A-Za-z][A-Za-z0-9]*$' "$tmp/actual" > "$tmp/odd"; then
  echo "FAIL: decorated or odd export names:"; cat "$tmp/odd"; fail=1
fi
if ! diff -u "$tmp/sorted" "$tmp/actual" > "$tmp/diff"; then
  echo "FAIL: ordinals are not 1..$n in the byte order of the names (- expected, + actual):"
  cat "$tmp/diff"; fail=1
fi

# The list's "ordinal name" pairs and "_Name@N" symbols.
awk '/^EXPORTS/ { e = 1; next }
     e && NF >= 2 && $2 ~ /^@[0-9]+$/ { name = $1; sub(/@[0-9]+$/, "", name); print substr($2, 2), name }' \
  "$def" | sort -n > "$tmp/expected"
awk '/^EXPORTS/ { e = 1; next } e && NF >= 2 && $2 ~ /^@[0-9]+$/ { print "_" $1 }' "$def" | sort \
  > "$tmp/decorated_expected"
if ! diff -u "$tmp/expected" "$tmp/actual" > "$tmp/diff"; then
  echo "FAIL: export table differs from $def (ordinal name; - expected, + actual):"
  cat "$tmp/diff"; fail=1
fi

# Every slot of the Export Address Table must be one of the named exports:
# a larger table means gaps or exports without a name.
eat=$(awk '/^Number in:/ { t = 1; next } t && /Export Address Table/ { print $4; exit }' "$tmp/dump")
if [ "$((0x${eat:-0}))" -ne "$n" ]; then
  echo "FAIL: Export Address Table has $((0x${eat:-0})) entries, expected $n"; fail=1
fi

# Every __stdcall function the engine defines (global code symbols _Name@N).
"$NM" -g --defined-only "$@" | awk '$2 == "T" && $3 ~ /^_[A-Za-z0-9_]+@[0-9]+$/ { print $3 }' | sort -u \
  > "$tmp/decorated_actual"
if ! diff -u "$tmp/decorated_expected" "$tmp/decorated_actual" > "$tmp/diff"; then
  echo "FAIL: the engine's __stdcall functions differ from $def (- expected, + actual):"
  cat "$tmp/diff"; fail=1
fi

if [ $fail -eq 0 ]; then
  echo "ok: $(basename "$dll") exports $n plain names at ordinals 1..$n in name order, each the" \
       "__stdcall _Name@N of $(basename "$def")"
fi
exit $fail
