#!/usr/bin/env bash
# What nodata costs: quilvane-mosaic on the engine benchmark's aligned,
# rotated and 100-sheet grid mosaics as they are (no sheet has nodata, so the
# engine's rows are the mosaic), with --srcnodata 0 (every sheet has nodata:
# each row is composed in layers and laid by the host) and with --dstnodata
# 255 (layers for the fill alone). The sheets hold no 0, so all three give
# the same pixels; the outputs are compared byte for byte.
#
#   bench/nodata/nodata_bench.sh [BUILD] [DATA] [ROUNDS]
#
# Rounds rotate the order of the runs, so that a busy moment of a shared
# machine hits each alike; the summary gives the median time and peak memory
# of each, and the ratio to the run without nodata.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=bench/engine/mosaics.sh
source "$root/bench/engine/mosaics.sh"
build=${1:-$root/build}
data=${2:-${TMPDIR:-/tmp}/quilvane-nodata-bench}
rounds=${3:-3}
mosaic="$build/host/quilvane-mosaic"
mkdir -p "$data"
results="$data/results.txt"
: >"$results"

echo "== Sources (the engine benchmark makes them once and times itself)"
make_engine_mosaics "$build" "$data/engine"

variant_options() {
  case $1 in
    plain) ;;
    srcnodata) echo --srcnodata 0 ;;
    dstnodata) echo --dstnodata 255 ;;
  esac
}

echo "== plain, --srcnodata 0, --dstnodata 255: $rounds rounds"
variants=(plain srcnodata dstnodata)
for ((r = 0; r < rounds; r++)); do
  for name in aligned rotated grid; do
    mapfile -t args < <(engine_mosaic_args "$data/engine" "$name")
    for ((k = 0; k < 3; k++)); do
      v=${variants[$(((k + r) % 3))]}
      # shellcheck disable=SC2046
      /usr/bin/time -f "%e %M" -o "$data/time.txt" "$mosaic" -q --jobs 1 $(variant_options "$v") \
        -o "$data/$name-$v.tif" -- "${args[@]}" 2>"$data/last-err.txt" || { cat "$data/last-err.txt" >&2; exit 1; }
      echo "$name-$v $(cat "$data/time.txt")" >>"$results"
    done
    # The TIFFs differ only in the .aux.xml beside the filled one.
    cmp "$data/$name-plain.tif" "$data/$name-srcnodata.tif"
    cmp "$data/$name-plain.tif" "$data/$name-dstnodata.tif"
    rm -f "$data/$name"-*.tif "$data/$name"-*.tfw "$data/$name"-*.aux.xml
  done
done

echo
echo "== Summary (median seconds and peak MiB of $rounds rounds; ratio to plain)"
/usr/bin/python3 - "$results" <<'PY'
import statistics, sys
seconds, peak = {}, {}
for line in open(sys.argv[1]):
    key, s, kib = line.split()
    seconds.setdefault(key, []).append(float(s))
    peak.setdefault(key, []).append(int(kib) / 1024)
for name in ("aligned", "rotated", "grid"):
    base = statistics.median(seconds[name + "-plain"])
    cells = []
    for v in ("plain", "srcnodata", "dstnodata"):
        m = statistics.median(seconds[name + "-" + v])
        cells.append("%s %.3f s %.0f MiB %.2fx" % (v, m, statistics.median(peak[name + "-" + v]), m / base))
    print("%-8s %s" % (name, "   ".join(cells)))
PY
