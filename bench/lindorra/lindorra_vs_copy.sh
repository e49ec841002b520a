#!/usr/bin/env bash
# Times lindorra converting a 10000 x 10000 RGB raw row file (300 MB, in the
# page cache) against copying the same bytes with cat, and against
# gdal_translate reading the same file through an ENVI header, side by side
# in one run on one disk. Prints the best of a few rounds and the ratios.
# dd with 1 MiB blocks is timed too: cat may copy inside the kernel
# (copy_file_range), dd copies through a user buffer the way a converter must.
#
# usage: lindorra_vs_copy.sh <path to lindorra> [work dir on the disk to test] [rounds]
set -euo pipefail

lindorra=$(realpath "$1")
base=${2:-${TMPDIR:-/tmp}}
rounds=${3:-5}
width=10000
height=10000
samples=3
bytes=$((width * height * samples))

work=$(mktemp -d "$base/lindorra-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
best() { printf '%s\n' "$@" | sort -g | head -n1; }

echo "making a ${width}x${height} RGB raw row file ($bytes bytes) in $work"
head -c "$bytes" /dev/urandom > source.raw
cat > source.hdr <<HDR
ENVI
samples = $width
lines = $height
bands = $samples
header offset = 0
file type = ENVI Standard
data type = 1
interleave = bip
byte order = 0
HDR
printf 'job.kqr\n%d\n%d\n%d\n' "$samples" "$width" "$height" > inparam.txt
cat source.raw > /dev/null  # into the page cache
sync

have_gdal=1
command -v gdal_translate > /dev/null || have_gdal=0

cat_times=() dd_times=() lindorra_times=() gdal_times=() lindorra_kb=0
for round in $(seq "$rounds"); do
    # The copy doubles as lindorra's input, which it deletes when done.
    t0=$(now); cat source.raw > job.kqr; t1=$(now)
    cat_times+=("$(elapsed "$t0" "$t1")")
    sync

    t0=$(now); dd if=source.raw of=dd.copy bs=1M status=none; t1=$(now)
    dd_times+=("$(elapsed "$t0" "$t1")")
    rm -f dd.copy
    sync

    t0=$(now)
    /usr/bin/time -f '%M' -o lindorra.mem "$lindorra" < /dev/null > lindorra.out
    t1=$(now)
    lindorra_times+=("$(elapsed "$t0" "$t1")")
    lindorra_kb=$(tail -n1 lindorra.mem)
    [ -f job.tif ] && [ ! -e job.kqr ] || { echo "lindorra failed:"; cat lindorra.out; exit 1; }
    rm -f job.tif
    sync

    if [ "$have_gdal" = 1 ]; then
        t0=$(now); gdal_translate -q -of GTiff source.raw gdal.tif; t1=$(now)
        gdal_times+=("$(elapsed "$t0" "$t1")")
        rm -f gdal.tif
        sync
    fi
    echo "round $round: cat ${cat_times[-1]} s, dd ${dd_times[-1]} s, lindorra ${lindorra_times[-1]} s${gdal_times:+, gdal_translate ${gdal_times[-1]} s}"
done

cat_best=$(best "${cat_times[@]}")
dd_best=$(best "${dd_times[@]}")
lindorra_best=$(best "${lindorra_times[@]}")
printf 'best of %d: cat %.3f s, dd %.3f s, lindorra %.3f s (peak %d kB)\n' \
    "$rounds" "$cat_best" "$dd_best" "$lindorra_best" "$lindorra_kb"
echo "lindorra / cat = $(ratio "$lindorra_best" "$cat_best"), lindorra / dd = $(ratio "$lindorra_best" "$dd_best")"
if [ "$have_gdal" = 1 ]; then
    gdal_best=$(best "${gdal_times[@]}")
    printf 'gdal_translate %.3f s: gdal_translate / cat = %s, gdal_translate / lindorra = %s\n' \
        "$gdal_best" "$(ratio "$gdal_best" "$cat_best")" "$(ratio "$gdal_best" "$lindorra_best")"
else
    echo "gdal_translate not found (apt-get install gdal-bin) - skipped"
fi
