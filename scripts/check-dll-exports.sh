#!/usr/bin/env bash
# check-dll-exports.sh DLL DEF HEADER OBJECT...
# Checks a 32-bit Windows build of the engine against its module-definition
# file and public header:
#  - DLL is a 32-bit PE (pei-i386) importing no MinGW runtime DLL;
#  - its export table holds exactly the names of DEF, undecorated, each at
#    the ordinal DEF gives it, and nothing else (no ordinal-only entries);
#  - the OBJECTs define every export as a __stdcall symbol _Name@N, where N is
#    the byte size of the arguments declared in HEADER (the convention a
#    32-bit host binds with).
# Exit status 0 when all holds, 1 otherwise.
set -euo pipefail
[ $# -ge 4 ] || { echo "usage: $0 DLL DEF HEADER OBJECT..." >&2; exit 2; }
dll=$1 def=$2 header=$3
shift 3
OBJDUMP=${OBJDUMP:-i686-w64-mingw32-objdump}
NM=${NM:-i686-w64-mingw32-nm}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C
fail=0

"$OBJDUMP" -p "$dll" > "$tmp/dump"
grep -q 'file format pei-i386' "$tmp/dump" || { echo "FAIL: $dll is not a 32-bit PE (pei-i386)"; fail=1; }

# "ordinal name" as DEF declares them (lines "    Name @N" under EXPORTS).
awk '/^EXPORTS/ { e = 1; next }
     e && NF >= 2 && $2 ~ /^@[0-9]+$/ { print substr($2, 2), $1 }' "$def" | sort -n > "$tmp/expected"
[ -s "$tmp/expected" ] || { echo "FAIL: no exports found in $def"; exit 1; }
count=$(wc -l < "$tmp/expected")

# objdump prints the name table as "[index] Name", index counted from the
# ordinal base: the ordinal is base + index.
awk '/^Ordinal Base/ { base = $3 }
     /^\[Ordinal\/Name Pointer\] Table/ { t = 1; next }
     t && /^[ \t]*$/ { t = 0 }
     t { line = $0; sub(/^[ \t]*\[ */, "", line); idx = line + 0
         sub(/^[0-9]+\] /, "", line); print base + idx, line }' "$tmp/dump" | sort -n > "$tmp/actual"
if ! diff -u "$tmp/expected" "$tmp/actual" > "$tmp/diff"; then
  echo "FAIL: export table differs from $def (ordinal name; - expected, + actual):"
  cat "$tmp/diff"
  fail=1
fi

# Every slot of the Export Address Table must be one of the named exports:
# a larger table means gaps or exports without a name.
eat=$(awk '/^Number in:/ { t = 1; next } t && /Export Address Table/ { print $4; exit }' "$tmp/dump")
if [ "$((0x${eat:-0}))" -ne "$count" ]; then
  echo "FAIL: Export Address Table has $((0x${eat:-0})) entries, expected $count"
  fail=1
fi

if grep -Eiq 'DLL Name: (libgcc_s|libstdc\+\+|libwinpthread)' "$tmp/dump"; then
  echo "FAIL: $dll needs MinGW runtime DLLs:"
  grep -Ei 'DLL Name: (libgcc_s|libstdc\+\+|libwinpthread)' "$tmp/dump"
  fail=1
fi

# Argument bytes per export from the header: int, unsigned int and pointers
# take 4 bytes on the stack, double 8, (void) none.
tr '\n' ' ' < "$header" | grep -o 'QUILVANE_CALL [A-Za-z0-9_]* *([^)]*)' |
  sed -E 's/QUILVANE_CALL ([A-Za-z0-9_]+) *\((.*)\)/\1|\2/' |
  awk -F'|' '{ n = 0; k = split($2, arg, ",")
               for (i = 1; i <= k; i++) {
                 a = arg[i]; gsub(/^ +| +$/, "", a)
                 if (a == "void" || a == "") continue
                 if (a ~ /\*/) n += 4; else if (a ~ /^double/) n += 8
                 else if (a ~ /^(unsigned )?int /) n += 4
                 else { print "?", $1, a; next }
               }
               print "_" $1 "@" n }' | sort > "$tmp/decorated_expected"
if grep -q '^?' "$tmp/decorated_expected"; then
  echo "FAIL: argument type not known to this check:"; grep '^?' "$tmp/decorated_expected"; fail=1
fi
awk '{ print "_" $2 }' "$tmp/expected" | sort > "$tmp/def_names"
sed 's/@.*//' "$tmp/decorated_expected" | sort > "$tmp/header_names"
if ! diff -u "$tmp/def_names" "$tmp/header_names" > "$tmp/diff"; then
  echo "FAIL: $header and $def name different functions:"; cat "$tmp/diff"; fail=1
fi
# Defined code symbols of the objects whose undecorated name is an export.
"$NM" -g --defined-only "$@" | awk '$2 == "T" { print $3 }' | sort -u > "$tmp/symbols"
awk 'NR == FNR { want[$1] = 1; next }
     { base = $1; sub(/@[0-9]+$/, "", base) } base in want' \
  "$tmp/def_names" "$tmp/symbols" > "$tmp/decorated_actual"
if ! diff -u "$tmp/decorated_expected" "$tmp/decorated_actual" > "$tmp/diff"; then
  echo "FAIL: exported functions are not the expected __stdcall symbols (- expected, + actual):"
  cat "$tmp/diff"
  fail=1
fi

if [ $fail -eq 0 ]; then
  echo "ok: $(basename "$dll") exports $count plain names at the ordinals of $(basename "$def"), all __stdcall"
fi
exit $fail
