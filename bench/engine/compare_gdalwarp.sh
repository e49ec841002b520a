#!/usr/bin/env bash
# Runs the axis-aligned and the 15-degree rotated mosaic through our engine and
# through gdalwarp (nearest neighbour, one thread, uncompressed output, white
# where nothing is covered), and prints our speed as a ratio to gdalwarp's.
# Needs Debian's gdal-bin, which the product itself does not use.
#
#   bench/engine/compare_gdalwarp.sh [BUILD_DIR] [DATA_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
data=${2:-${TMPDIR:-/tmp}/quilvane-bench}
bench=$build/bench/engine/quilvane_engine_bench
command -v gdalwarp >/dev/null || { echo "gdalwarp not found: apt-get install gdal-bin" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found: apt-get install time" >&2; exit 1; }
[ -x "$bench" ] || { echo "build the target quilvane_engine_bench in $build first" >&2; exit 1; }

# Field of our result line: "wall S s = R Mpx/s, cpu S s = R Mpx/s".
ours() { "$bench" --data "$data" "$1" | tee /dev/stderr | sed -E "s/.*wall ([0-9.]+) s.*cpu ([0-9.]+) s.*/\\1 \\2/"; }

printf '%-10s %14s %14s %14s %14s %8s %8s\n' mosaic "ours wall s" "gdal wall s" "ours cpu s" "gdal cpu s" "x wall" "x cpu" > "$data/summary.txt"
for mosaic in aligned rotated; do
    read -r our_wall our_cpu < <(ours "$mosaic")
    out=$data/gdal_$mosaic.tif
    rm -f "$out"
    # -wm keeps gdalwarp's working memory near ours.
    /usr/bin/time -f "%e %U %S" -o "$data/gdal_time.txt" \
        gdalwarp -q -r near -wo INIT_DEST=255 -wo NUM_THREADS=1 -wm 64 \
        -te 0 0 8000 8000 -ts 8000 8000 -of GTiff -co COMPRESS=NONE -co TILED=NO \
        "$data/${mosaic}"_[0-3].tif "$out" >/dev/null
    read -r gdal_wall gdal_cpu < <(awk '{print $1, $2 + $3}' "$data/gdal_time.txt")
    rm -f "$out"
    printf '%-10s %14.2f %14.2f %14.2f %14.2f %8.1f %8.1f\n' "$mosaic" "$our_wall" "$gdal_wall" "$our_cpu" \
        "$gdal_cpu" "$(awk -v g="$gdal_wall" -v o="$our_wall" 'BEGIN {print g / o}')" \
        "$(awk -v g="$gdal_cpu" -v o="$our_cpu" 'BEGIN {print g / o}')" \
        >> "$data/summary.txt"
done
echo
echo "8000 x 8000 RGB output; x = our output Mpx/s divided by gdalwarp's"
cat "$data/summary.txt"
