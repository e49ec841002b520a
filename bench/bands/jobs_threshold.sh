#!/usr/bin/env bash
# Where bands start to pay: every output form with --jobs 2 against --jobs 1
# on square crops of the engine benchmark's aligned and rotated mosaics (the
# top-left S x S pixels, RGB), from 1 000² (3 MB) to 4 000² (48 MB). Below
# the size where --jobs 2 stops losing, the default is one process.
#
#   bench/bands/jobs_threshold.sh [BUILD] [DATA] [ROUNDS] [SIZES...]
#
# Rounds alternate the order of the two runs; the table gives the best of
# the rounds and their ratio (above 1: the bands are faster).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=bench/engine/mosaics.sh
source "$root/bench/engine/mosaics.sh"
build=${1:-$root/build}
data=${2:-${TMPDIR:-/tmp}/quilvane-jobs-threshold}
rounds=${3:-3}
shift $(($# > 3 ? 3 : $#))
sizes=("$@")
((${#sizes[@]})) || sizes=(1000 1500 2000 2500 3000 4000)
mosaic="$build/host/quilvane-mosaic"
mkdir -p "$data"
results="$data/results.txt"
: >"$results"
# shellcheck source=bench/bands/timing.sh
source "$root/bench/bands/timing.sh"

echo "== Sources (the engine benchmark makes them once and times itself)"
make_engine_mosaics "$build" "$data/engine" aligned rotated

forms=("tiff:tif" "raw:kqr" "lindorra:tif" "cog:tif" "ostrevo:ecw" "fast:ecw")
echo "== ${#forms[@]} forms, --jobs 2 against --jobs 1, sizes ${sizes[*]}, $rounds rounds"
for name in aligned rotated; do
  mapfile -t args < <(engine_mosaic_args "$data/engine" "$name")
  for size in "${sizes[@]}"; do
    for entry in "${forms[@]}"; do
      form=${entry%:*} ext=${entry#*:}
      options=(-f "$form")
      [ "$form" = fast ] && options=(-f ostrevo --fast)
      for ((r = 1; r <= rounds; r++)); do
        order=(1 2)
        ((r % 2 == 0)) && order=(2 1)
        for j in "${order[@]}"; do
          timed "$name-$size-$form-jobs$j" "$mosaic" -q --jobs "$j" -s "${size}x$size" "${options[@]}" \
            -o "$data/out.$ext" -- "${args[@]}"
          rm -f "$data"/out.* "$data"/*.aux.xml "$data/inparam.txt"
        done
      done
    done
  done
done

echo
echo "== Summary: best of $rounds rounds, seconds; speed-up of --jobs 2"
/usr/bin/python3 - "$results" "${sizes[@]}" <<'PY'
import sys
times = {}
for line in open(sys.argv[1]):
    key, value = line.split()
    times.setdefault(key, []).append(float(value))
sizes = sys.argv[2:]
forms = ["tiff", "raw", "lindorra", "cog", "ostrevo", "fast"]
for name in ("aligned", "rotated"):
    print("%s (MB: %s)" % (name, ", ".join("%s² %.0f" % (s, int(s) ** 2 * 3 / 1e6) for s in sizes)))
    for form in forms:
        cells = []
        for s in sizes:
            one = min(times["%s-%s-%s-jobs1" % (name, s, form)])
            two = min(times["%s-%s-%s-jobs2" % (name, s, form)])
            cells.append("%5.2f/%5.2f %.2fx" % (one, two, one / two))
        print("  %-9s %s" % (form, "  ".join(cells)))
PY
