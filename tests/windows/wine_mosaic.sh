#!/bin/sh
# wine_mosaic.sh LINUX_COMPOSE WINDOWS_COMPOSE WORK
# Composes the same mosaic with the Linux build and with the Windows build
# under wine (which binds quilvane.dll through its import library): the raw
# row file, the coefficient dump and every coordinate query must be the same
# bytes, which they are only when both do IEEE double arithmetic alike.
set -eu
linux=$1 windows=$2 work=$3
rm -rf "$work"
mkdir -p "$work/data"
"$linux" make "$work/data"
cd "$work/data"
echo "== Linux"
"$linux" run ../linux
echo "== Windows, under wine"
${WINE:-wine} "$windows" run ../windows </dev/null
fail=0
for f in .kqr -coefficients.txt -queries.txt; do
  if cmp "../linux$f" "../windows$f"; then
    echo "ok: $f identical ($(wc -c < "../linux$f") bytes)"
  else
    echo "FAIL: $f differs between Linux and Windows"
    fail=1
  fi
done
exit $fail
