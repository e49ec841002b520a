#!/usr/bin/env bash
# The angle sweep: each sheet set, layout and angle composed by the engine
# (quilvane_engine_bench sweep-SET-LAYOUT-DEGREES, raw row file, one process)
# and by gdalwarp -r near on the same grid, one after the other in the same
# run, with wall time, processor time (user + system, which a machine
# shared with other work inflates less) and peak memory of each. Prints a
# Markdown table: our processor time against the same layout's at 0 degrees
# per output pixel (the output grows with the angle), and gdalwarp's times
# against ours. With BASE_LIB set to
# the folder of another build's libquilvane.so.1, the same benchmark program
# composes each mosaic with that library too (through LD_LIBRARY_PATH, which
# the program's run path gives way to), stopped after BASE_LIMIT seconds
# (default 60), and that output is compared with ours byte for byte (the
# rows it wrote, when stopped).
# Needs Debian's gdal-bin and time, which the product itself does not use.
#
#   bench/engine/angle_sweep.sh [BUILD_DIR] [DATA_DIR] [SETS] [LAYOUTS] [ANGLES]
#   e.g. bench/engine/angle_sweep.sh build /tmp/sweep "4x4000 2x8000" "strip1 lzw16" "0 45"
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
data=${2:-${TMPDIR:-/tmp}/quilvane-sweep}
sets=${3:-"4x4000 2x8000"}
layouts=${4:-"strip1 lzw16 tile256 jpeg512"}
angles=${5:-"0 5 15 30 45 60 90"}
bench=$build/bench/engine/quilvane_engine_bench
base_limit=${BASE_LIMIT:-60}
command -v gdalwarp >/dev/null || { echo "gdalwarp not found: apt-get install gdal-bin" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found: apt-get install time" >&2; exit 1; }
[ -x "$bench" ] || { echo "build the target quilvane_engine_bench in $build first" >&2; exit 1; }
mkdir -p "$data"

# "wall S s ... cpu C s ... peak RSS M MiB" of the bench's line.
ours() {
    "$1" --data "$data" --keep "$2" |
        sed -E 's/.*wall ([0-9.]+) s.*cpu ([0-9.]+) s.*peak RSS ([0-9.]+) MiB.*/\1 \2 \3/'
}

echo "| sheets | layout | angle | output | ours wall s | ours cpu s | ours MiB | cpu x 0 deg per px | gdalwarp wall s | gdalwarp cpu s | gdalwarp MiB | gdalwarp / ours wall | gdalwarp / ours cpu |${BASE_LIB:+ before: wall / cpu s / MiB | same bytes |}"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|${BASE_LIB:+---|---|}"
for set in $sets; do
    for layout in $layouts; do
        zero=""
        for deg in $angles; do
            scenario=sweep-$set-$layout-$deg
            name=sweep_${set}_${layout}_a$deg
            read -r our_s our_cpu our_mib < <(ours "$bench" "$scenario")
            read -r x0 y0 x1 y1 w h < "$data/$name.grid"
            px=$((w * h))
            [ -n "$zero" ] || zero="$our_cpu $px"
            out=$data/gdal_$name.tif
            rm -f "$out"
            # -wm 64: gdalwarp's working memory near our cache's.
            /usr/bin/time -f "%e %U %S %M" -o "$data/gdal_time.txt" \
                gdalwarp -q -r near -wo INIT_DEST=255 -wo NUM_THREADS=1 -wm 64 \
                -te "$x0" "$y0" "$x1" "$y1" -ts "$w" "$h" -of GTiff -co COMPRESS=NONE -co TILED=NO \
                "$data/${name}"_[0-9].tif "$out" >/dev/null
            rm -f "$out"
            read -r gdal_s gdal_user gdal_sys gdal_kib < "$data/gdal_time.txt"
            line=$(awk -v s="$set" -v l="$layout" -v d="$deg" -v w="$w" -v h="$h" -v o="$our_s" -v oc="$our_cpu" \
                -v om="$our_mib" -v z="$zero" -v px="$px" -v g="$gdal_s" -v gc="$(awk -v u="$gdal_user" \
                -v y="$gdal_sys" 'BEGIN {print u + y}')" -v gk="$gdal_kib" 'BEGIN {
                    split(z, zz, " ");
                    printf "| %s | %s | %s | %sx%s | %.2f | %.2f | %.0f | %.2f | %.2f | %.2f | %.0f | %.1f | %.1f |",
                        s, l, d, w, h, o, oc, om, (oc / px) / (zz[1] / zz[2]), g, gc, gk / 1024, g / o, gc / oc }')
            if [ -n "${BASE_LIB:-}" ]; then
                mv "$data/$name.kqr" "$data/$name.ours.kqr"
                if LD_LIBRARY_PATH=$BASE_LIB timeout "$base_limit" "$bench" --data "$data" --keep "$scenario" \
                    >"$data/base.txt" 2>/dev/null; then
                    before=$(sed -E 's/.*wall ([0-9.]+) s.*cpu ([0-9.]+) s.*peak RSS ([0-9.]+) MiB.*/\1 \/ \2 \/ \3/' \
                        "$data/base.txt")
                    same=$(cmp -s "$data/$name.kqr" "$data/$name.ours.kqr" && echo yes || echo NO)
                else
                    before="stopped at $base_limit s"
                    written=$(stat -c %s "$data/$name.kqr" 2>/dev/null || echo 0)
                    rows=$((written / (w * 3)))
                    same=$(cmp -s -n $((rows * w * 3)) "$data/$name.kqr" "$data/$name.ours.kqr" &&
                        echo "first $rows rows" || echo NO)
                fi
                line="$line $before | $same |"
                rm -f "$data/$name.ours.kqr"
            fi
            rm -f "$data/$name.kqr"
            echo "$line"
        done
    done
done
