#!/bin/sh
# wine_lindorra.sh LINUX_COMPOSE LINUX_LINDORRA WINDOWS_LINDORRA WORK
# Converts the same raw row file with the Linux lindorra and with
# lindorra.exe under wine: both must finish, delete the raw row file, and
# write the same TIFF, byte for byte.
set -eu
compose=$1 linux=$2 windows=$3 work=$4
rm -rf "$work"
mkdir -p "$work/data" "$work/linux" "$work/windows"
"$compose" make "$work/data"
(cd "$work/data" && "$compose" run ../mosaic >/dev/null)
read -r samples width height < "$work/mosaic-size.txt"
for side in linux windows; do
  cp "$work/mosaic.kqr" "$work/$side/mosaic.kqr"
  printf 'mosaic.kqr\r\n%s\r\n%s\r\n%s\r\n' "$samples" "$width" "$height" > "$work/$side/inparam.txt"
done
(cd "$work/linux" && "$linux" </dev/null >out.txt)
if ! (cd "$work/windows" && ${WINE:-wine} "$windows" </dev/null >out.txt); then
  tr '\r' '\n' < "$work/windows/out.txt"; echo "FAIL: lindorra.exe exited with an error"; exit 1
fi
fail=0
for side in linux windows; do
  if [ -e "$work/$side/mosaic.kqr" ]; then echo "FAIL: $side lindorra kept the raw row file"; fail=1; fi
  grep -q 'Convertation finished' "$work/$side/out.txt" || { echo "FAIL: $side lindorra did not finish"; fail=1; }
done
if cmp "$work/linux/mosaic.tif" "$work/windows/mosaic.tif"; then
  echo "ok: lindorra.exe wrote the same TIFF as lindorra ($(wc -c < "$work/linux/mosaic.tif") bytes)"
else
  fail=1
fi
exit $fail
