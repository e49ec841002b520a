#!/usr/bin/env bash
# Compressed forms in bands, side by side in one run, as ratios:
#   - -f cog --jobs 2 against --jobs 1 (the tiles and overviews made in the
#     bands), and against gdal_translate -of COG -co NUM_THREADS=ALL_CPUS
#     from the same mosaic's raw row file (made first, not timed);
#   - -f ostrevo, classic and --fast, --jobs 2 against --jobs 1 (both
#     coders then code in the bands), with the fast coder's ratio and PSNR
#     either way (each of its bands steers to its own share of the ratio);
#   - quilvane-cluster on 2 local workers against --jobs 2 for -f cog, the
#     cluster's start reported apart;
#   - the peak memory of every process of a 40 000 x 40 000 COG.
# Mosaics: the engine benchmark's aligned (8 000 x 8 000, 4 sheets), rotated
# (8 495 x 8 495, 4 sheets turned 15 degrees) and grid20k (20 000 x 20 000,
# 25 sheets), all RGB. Outputs of the runs compared are compared byte for
# byte.
#
#   bench/bands/compressed_bench.sh [BUILD] [DATA] [ROUNDS]
#
# Rounds alternate the order of the runs they compare, so that a busy moment
# of a shared machine hits both alike; the summary gives the best and the
# median of the rounds, and their ratio.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=bench/engine/mosaics.sh
source "$root/bench/engine/mosaics.sh"
build=${1:-$root/build}
data=${2:-${TMPDIR:-/tmp}/quilvane-compressed-bench}
rounds=${3:-3}
mosaic="$build/host/quilvane-mosaic"
driver="$root/cluster/quilvane-cluster"
mkdir -p "$data"
results="$data/results.txt"
: >"$results"
: >"$data/driver-timings.txt"
# shellcheck source=bench/bands/timing.sh
source "$root/bench/bands/timing.sh"

echo "== Sources (the engine benchmark makes them once and times itself)"
make_engine_mosaics "$build" "$data/engine" aligned rotated grid20k big40k

# A raw row file seen by GDAL.
raw_vrt() {
  local raw=$1 width=$2 height=$3
  echo "<VRTDataset rasterXSize=\"$width\" rasterYSize=\"$height\">"
  for b in 1 2 3; do
    echo "<VRTRasterBand dataType=\"Byte\" band=\"$b\" subClass=\"VRTRawRasterBand\">"
    echo "<SourceFilename relativeToVRT=\"0\">$raw</SourceFilename>"
    echo "<ImageOffset>$((b - 1))</ImageOffset><PixelOffset>3</PixelOffset><LineOffset>$((width * 3))</LineOffset>"
    echo "</VRTRasterBand>"
  done
  echo "</VRTDataset>"
}

echo "== -f cog and -f ostrevo, --jobs 2 against --jobs 1, $rounds rounds"
for ((r = 1; r <= rounds; r++)); do
  for name in aligned rotated grid20k; do
    mapfile -t args < <(engine_mosaic_args "$data/engine" "$name")
    order=(1 2)
    ((r % 2 == 0)) && order=(2 1)
    for j in "${order[@]}"; do
      timed "$name-cog-jobs$j" "$mosaic" -q --jobs "$j" -f cog -o "$data/$name-cog-jobs$j.tif" -- "${args[@]}"
      timed "$name-ostrevo-jobs$j" "$mosaic" -q --jobs "$j" -f ostrevo -o "$data/$name-ostrevo-jobs$j.ecw" -- "${args[@]}"
      timed "$name-fast-jobs$j" "$mosaic" -q --jobs "$j" -f ostrevo --fast -o "$data/$name-fast-jobs$j.ecw" -- "${args[@]}"
    done
    cmp "$data/$name-cog-jobs1.tif" "$data/$name-cog-jobs2.tif"
    # ostrevo's image against the bands': their sizes (a band's tiles may
    # code a pass less where its own header takes from their budget).
    for f in ostrevo-jobs1 ostrevo-jobs2; do
      echo "$name-$f-bytes $(stat -c %s "$data/$name-$f.ecw")" >>"$results"
    done
    if cmp -s "$data/$name-ostrevo-jobs1.ecw" "$data/$name-ostrevo-jobs2.ecw"; then
      echo "$name-ostrevo-same 1" >>"$results"
    else
      echo "$name-ostrevo-same 0" >>"$results"
    fi
    # The same mosaic's raw rows, then GDAL's COG driver on them.
    "$mosaic" -q --jobs 2 -f raw -o "$data/$name.kqr" -- "${args[@]}" 2>/dev/null
    read -r width height < <(gdalinfo "$data/$name-cog-jobs1.tif" | sed -n 's/^Size is \([0-9]*\), \([0-9]*\)/\1 \2/p')
    # The fast coder's ratio and quality, one process and bands, as GDAL
    # decodes them (once: they do not change between rounds).
    if ((r == 1)); then
      /usr/bin/python3 - "$data/$name.kqr" "$name" "$data/$name-fast-jobs1.ecw" "$data/$name-fast-jobs2.ecw" \
        >>"$results" <<'PY'
import math, os, sys
import numpy
from osgeo import gdal
raw, name = sys.argv[1], sys.argv[2]
for jobs, path in enumerate(sys.argv[3:], 1):
    image = gdal.Open(path)
    width, height = image.RasterXSize, image.RasterYSize
    rows = numpy.memmap(raw, dtype=numpy.uint8, mode="r").reshape(height, width, 3)
    squares = 0.0
    for top in range(0, height, 512):
        n = min(512, height - top)
        decoded = image.ReadAsArray(0, top, width, n).transpose(1, 2, 0).astype(numpy.float64)
        squares += float(((decoded - rows[top:top + n]) ** 2).sum())
    mse = squares / (width * height * 3.0)
    print("%s-fast-jobs%d-ratio %.4f" % (name, jobs, width * height * 3.0 / os.path.getsize(path)))
    print("%s-fast-jobs%d-psnr %.4f" % (name, jobs, 10 * math.log10(255.0 ** 2 / mse)))
PY
    fi
    raw_vrt "$data/$name.kqr" "$width" "$height" >"$data/$name.vrt"
    timed "$name-gdal-translate" env GDAL_VRT_RAWRASTERBAND_ALLOWED_SOURCE=ALL \
      gdal_translate -q -of COG -co NUM_THREADS=ALL_CPUS "$data/$name.vrt" "$data/$name-gdal.tif"
    rm -f "$data/$name"-*.tif "$data/$name"-*.ecw "$data/$name.kqr" "$data/$name.vrt" "$data"/*.aux.xml \
      "$data"/*.tfw "$data"/*.eww "$data/inparam.txt"
  done
done

echo "== quilvane-cluster (2 local workers) against --jobs 2, -f cog on grid20k, $rounds rounds"
mapfile -t args < <(engine_mosaic_args "$data/engine" grid20k)
for ((r = 1; r <= rounds; r++)); do
  run_host() { timed "cluster-host" "$mosaic" -q --jobs 2 -f cog -o "$data/host.tif" -- "${args[@]}"; }
  run_driver() {
    local start end
    start=$(now)
    "$driver" --timings --workers 2 --mosaic "$mosaic" -- -q -f cog -o "$data/driver.tif" "${args[@]}" \
      >/dev/null 2>"$data/driver-err.txt" || { cat "$data/driver-err.txt" >&2; exit 1; }
    end=$(now)
    echo "cluster-driver $(echo "$end - $start" | bc -l)" >>"$results"
    grep -o 'timings: .*' "$data/driver-err.txt" >>"$data/driver-timings.txt"
  }
  if ((r % 2)); then run_host; run_driver; else run_driver; run_host; fi
  cmp "$data/host.tif" "$data/driver.tif"
  rm -f "$data/host.tif" "$data/driver.tif"
done

echo "== Peak memory of every process: -f cog --jobs 2 of big40k (40 000 x 40 000 RGB)"
mapfile -t args < <(engine_mosaic_args "$data/engine" big40k)
rm -f "$data/sampler-stop"
/usr/bin/python3 - "$data/sampler-stop" "$data/peaks.txt" <<'PY' &
import os, re, sys, time
stop, out = sys.argv[1], sys.argv[2]
peaks = {}
while not os.path.exists(stop):
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if open("/proc/%s/comm" % pid).read().strip() != "quilvane-mosaic":
                continue
            cmd = open("/proc/%s/cmdline" % pid, "rb").read().split(b"\0")
            hwm = int(re.search(r"VmHWM:\s+(\d+)", open("/proc/%s/status" % pid).read()).group(1))
        except (OSError, AttributeError):
            continue
        kind = "band " + cmd[cmd.index(b"--rows") + 1].decode() if b"--rows" in cmd else "job"
        peaks[pid] = (kind, max(hwm, peaks.get(pid, ("", 0))[1]))
    time.sleep(0.02)
with open(out, "w") as f:
    for kind, kib in sorted(peaks.values(), key=lambda p: (p[0] != "job", p[0])):
        f.write("%s %.1f\n" % (kind.replace(" ", "_"), kib / 1024))
PY
sampler=$!
timed "big40k-cog-jobs2" "$mosaic" -q --jobs 2 -f cog -o "$data/big40k.tif" -- "${args[@]}"
touch "$data/sampler-stop"
wait "$sampler"
rm -f "$data/big40k.tif" "$data/sampler-stop"

echo
echo "== Summary (seconds: best, median of $rounds rounds)"
/usr/bin/python3 - "$results" "$data/driver-timings.txt" "$data/peaks.txt" <<'PY'
import re, statistics, sys
times = {}
for line in open(sys.argv[1]):
    key, value = line.split()
    times.setdefault(key, []).append(float(value))
def show(key):
    v = times[key]
    return min(v), statistics.median(v)
for name in ("aligned", "rotated", "grid20k"):
    for form in ("cog", "ostrevo", "fast"):
        b1, m1 = show("%s-%s-jobs1" % (name, form)); b2, m2 = show("%s-%s-jobs2" % (name, form))
        label = {"cog": "-f cog", "ostrevo": "-f ostrevo", "fast": "-f ostrevo --fast"}[form]
        print("%-8s %-18s --jobs 1 %6.2f / %6.2f   --jobs 2 %6.2f / %6.2f   speed-up %.2fx (best) %.2fx (median)"
              % (name, label, b1, m1, b2, m2, b1 / b2, m1 / m2))
    print("%-8s -f ostrevo --fast: ratio %.2f, PSNR %.2f dB with --jobs 1; ratio %.2f, PSNR %.2f dB in bands"
          % (name, times[name + "-fast-jobs1-ratio"][0], times[name + "-fast-jobs1-psnr"][0],
             times[name + "-fast-jobs2-ratio"][0], times[name + "-fast-jobs2-psnr"][0]))
    same = all(v == 1 for v in times[name + "-ostrevo-same"])
    print("%-8s -f ostrevo: bands' image %d bytes against ostrevo's %d (%s)" % (name,
          times[name + "-ostrevo-jobs2-bytes"][-1], times[name + "-ostrevo-jobs1-bytes"][-1],
          "the same bytes" if same else "not the same bytes"))
    bg, mg = show(name + "-gdal-translate"); b2, m2 = show(name + "-cog-jobs2")
    print("%-8s gdal_translate -of COG -co NUM_THREADS=ALL_CPUS from the raw rows %6.2f / %6.2f: "
          "-f cog --jobs 2 is %.2fx (best) %.2fx (median)" % (name, bg, mg, bg / b2, mg / m2))
bh, mh = show("cluster-host"); bd, md = show("cluster-driver")
stages = {}
for line in open(sys.argv[2]):
    for stage, value in re.findall(r"(\w+) ([0-9.]+) s", line):
        stages.setdefault(stage, []).append(float(value))
med = {k: statistics.median(v) for k, v in stages.items()}
work = md - med.get("cluster", 0.0)
print("grid20k  -f cog: --jobs 2 %.2f / %.2f; driver on 2 workers %.2f / %.2f in all, cluster start %.2f (medians)"
      % (bh, mh, bd, md, med.get("cluster", 0.0)))
print("         driver against --jobs 2, cluster start left out: %.2fx (with it: %.2fx)" % (mh / work, mh / md))
b, _ = show("big40k-cog-jobs2")
print("big40k   -f cog --jobs 2 %.1f s; peak memory (MiB) of every process:" % b)
for line in open(sys.argv[3]):
    kind, mib = line.split()
    print("         %-22s %s" % (kind.replace("_", " "), mib))
PY
