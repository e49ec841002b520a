#!/bin/sh
# wine_ostrevo.sh LINUX_COMPOSE WINDOWS_OSTREVO PNM_PSNR WORK
# Compresses a raw row file with ostrevo.exe under wine, then decodes the
# image with the Linux opj_decompress: it must have the mosaic's size and
# bands and come close to its samples.
set -eu
compose=$1 windows=$2 psnr=$3 work=$4
rm -rf "$work"
mkdir -p "$work/data" "$work/windows"
"$compose" make "$work/data"
(cd "$work/data" && "$compose" run ../mosaic >/dev/null)
read -r samples width height < "$work/mosaic-size.txt"
cp "$work/mosaic.kqr" "$work/windows/mosaic.kqr"
printf 'mosaic.kqr\r\n%s\r\n%s\r\n%s\r\n' "$samples" "$width" "$height" > "$work/windows/inparam.txt"
if ! (cd "$work/windows" && ${WINE:-wine} "$windows" </dev/null >out.txt); then
  tr '\r' '\n' < "$work/windows/out.txt"; echo "FAIL: ostrevo.exe exited with an error"; exit 1
fi
[ ! -e "$work/windows/mosaic.kqr" ] || { echo "FAIL: ostrevo.exe kept the raw row file"; exit 1; }
grep -q 'Compression finished' "$work/windows/out.txt" || { echo "FAIL: ostrevo.exe did not finish"; exit 1; }
# opj_decompress goes by the file name's extension.
cp "$work/windows/mosaic.ecw" "$work/mosaic.jp2"
opj_decompress -quiet -i "$work/mosaic.jp2" -o "$work/mosaic.ppm" >/dev/null
"$psnr" "$work/mosaic.ppm" "$work/mosaic.kqr" "$width" "$height" "$samples" 30
