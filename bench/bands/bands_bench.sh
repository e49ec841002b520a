#!/usr/bin/env bash
# Bands of rows: quilvane-mosaic --jobs 2 against --jobs 1 on the engine
# benchmark's aligned, rotated and 100-sheet grid mosaics; then
# quilvane-cluster (2 local workers) against quilvane-mosaic --jobs 2 on the
# archive benchmark's grid of 10 000 small sheets. Every output goes to a raw
# row file, and each pair of outputs is compared byte for byte.
#
#   bench/bands/bands_bench.sh [BUILD] [DATA] [ROUNDS]
#
# Rounds alternate the order of the runs they compare, so that a busy moment
# of a shared machine hits both alike; the summary gives the best and the
# median of the rounds, and their ratio.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=bench/engine/mosaics.sh
source "$root/bench/engine/mosaics.sh"
build=${1:-$root/build}
data=${2:-${TMPDIR:-/tmp}/quilvane-bands-bench}
rounds=${3:-3}
mosaic="$build/host/quilvane-mosaic"
driver="$root/cluster/quilvane-cluster"
mkdir -p "$data"
results="$data/results.txt"
: >"$results"

# shellcheck source=bench/bands/timing.sh
source "$root/bench/bands/timing.sh"

echo "== Sources (the engine benchmark makes them once and times itself)"
make_engine_mosaics "$build" "$data/engine"

echo "== quilvane-mosaic --jobs 2 against --jobs 1, $rounds rounds"
for ((r = 1; r <= rounds; r++)); do
  for name in aligned rotated grid; do
    mapfile -t args < <(engine_mosaic_args "$data/engine" "$name")
    order=(1 2)
    ((r % 2 == 0)) && order=(2 1)
    for j in "${order[@]}"; do
      timed "$name-jobs$j" "$mosaic" -q --jobs "$j" -f raw -o "$data/$name-jobs$j.kqr" -- "${args[@]}"
    done
    cmp "$data/$name-jobs1.kqr" "$data/$name-jobs2.kqr"
    rm -f "$data/$name"-jobs*.kqr "$data/inparam.txt"
  done
done

echo "== 10 000 sheets (the archive benchmark makes them once and times itself)"
"$build/bench/archive/quilvane_archive_bench" --data "$data/archive" --rounds 1 --args 10000
sheets="$data/archive/sheets-10000"
mapfile -t list < <(grep -v '^#' "$sheets/sources.txt")
echo "== quilvane-cluster (2 local workers) against quilvane-mosaic --jobs 2, $rounds rounds"
for ((r = 1; r <= rounds; r++)); do
  run_host() { timed "archive-host" "$mosaic" -q --jobs 2 -f raw -o "$data/archive-host.kqr" -- "$sheets/output.txt" "${list[@]}"; }
  run_driver() {
    local start end
    start=$(now)
    "$driver" --timings --workers 2 --mosaic "$mosaic" -- -q -f raw -o "$data/archive-driver.kqr" \
      "$sheets/output.txt" "${list[@]}" >/dev/null 2>"$data/driver-err.txt" || { cat "$data/driver-err.txt" >&2; exit 1; }
    end=$(now)
    echo "archive-driver $(echo "$end - $start" | bc -l)" >>"$results"
    grep -o 'timings: .*' "$data/driver-err.txt" | tee -a "$data/driver-timings.txt"
  }
  if ((r % 2)); then run_host; run_driver; else run_driver; run_host; fi
  cmp "$data/archive-host.kqr" "$data/archive-driver.kqr"
  rm -f "$data"/archive-*.kqr "$data/inparam.txt"
done

echo
echo "== Summary (seconds: best, median of $rounds rounds)"
/usr/bin/python3 - "$results" "$data/driver-timings.txt" <<'PY'
import re, statistics, sys
times = {}
for line in open(sys.argv[1]):
    key, value = line.split()
    times.setdefault(key, []).append(float(value))
def show(key):
    v = times[key]
    return min(v), statistics.median(v)
for name in ("aligned", "rotated", "grid"):
    b1, m1 = show(name + "-jobs1"); b2, m2 = show(name + "-jobs2")
    print("%-8s --jobs 1 %.3f / %.3f   --jobs 2 %.3f / %.3f   speed-up %.2fx (best) %.2fx (median)"
          % (name, b1, m1, b2, m2, b1 / b2, m1 / m2))
bh, mh = show("archive-host"); bd, md = show("archive-driver")
stages = {}
for line in open(sys.argv[2]):
    for stage, value in re.findall(r"(\w+) ([0-9.]+) s", line):
        stages.setdefault(stage, []).append(float(value))
    m = re.search(r"(\d+) bands; peak memory: driver ([0-9.]+) MiB, quilvane-mosaic ([0-9.]+) MiB", line)
    bands, driver_mib, host_mib = int(m.group(1)), float(m.group(2)), float(m.group(3))
med = {k: statistics.median(v) for k, v in stages.items()}
work = med["planning"] + med["bands"] + med["finishing"]
print("10 000 sheets: host --jobs 2 %.3f / %.3f s; driver %.3f / %.3f s in all, of which cluster start %.3f s, "
      "planning %.3f s, bands %.3f s, finishing %.3f s (medians)" % (bh, mh, bd, md, med["cluster"], med["planning"],
      med["bands"], med["finishing"]))
print("  driver throughput against --jobs 2, cluster start left out: %.2fx (with it: %.2fx)" % (mh / work, mh / md))
print("  per-band overhead against --jobs 2: %.3f s over %d bands" % ((work - mh) / bands, bands))
print("  peak memory: driver %.1f MiB, quilvane-mosaic planning %.1f MiB" % (driver_mib, host_mib))
PY
