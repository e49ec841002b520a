#!/bin/sh
# check_imports.sh PE_FILE...
# Each 32-bit Windows program or DLL may import only DLLs that every Windows
# has: no MinGW runtime (libgcc_s, libstdc++, libwinpthread), no libtiff or
# OpenJPEG DLL beside it.
set -eu
OBJDUMP=${OBJDUMP:-i686-w64-mingw32-objdump}
fail=0
for f in "$@"; do
  dlls=$("$OBJDUMP" -p "$f" | awk '/DLL Name:/ { print $3 }' | sort -u | tr '\n' ' ')
  bad=0
  for d in $dlls; do
    case $(printf '%s' "$d" | tr 'A-Z' 'a-z') in
      kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|gdi32.dll|shell32.dll|ws2_32.dll) ;;
      *) echo "FAIL: $(basename "$f") imports $d"; bad=1; fail=1 ;;
    esac
  done
  [ $bad -eq 1 ] || echo "ok: $(basename "$f") imports only $dlls"
done
exit $fail
