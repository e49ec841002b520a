#!/usr/bin/env bash
# Peak memory and throughput of ostrevo on a large RGB raw row file, and
# ostrevo side by side with OpenJPEG's own `opj_compress -r 10 -I` on the same
# bytes (as a PPM) with the same number of threads.
#
#   bench/ostrevo/run_benchmark.sh [build dir]
#
# Environment: THREADS (default: processors), BIG (edge of the memory run,
# default 20000), COMPARE (edge of the side-by-side run, default 10000; the
# opj_compress run holds the whole image, about 2 GiB at 10000), TMPDIR.
# Wall-clock figures need an otherwise idle machine; the CPU seconds (user +
# system) are less sensitive to other load.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
threads=${THREADS:-$(nproc)}
big=${BIG:-20000}
compare=${COMPARE:-10000}

cmake --build "$build" --target ostrevo ostrevo_bench_raw >/dev/null
ostrevo=$build/converters/ecw/ostrevo
make_raw=$build/bench/ostrevo/ostrevo_bench_raw
command -v opj_compress >/dev/null || { echo "opj_compress is missing (libopenjp2-tools)"; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (package time)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrevo-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# measure <label> <edge> <output file> <dir> <command...>: one line of the table.
measure() {
  local label=$1 edge=$2 output=$3 dir=$4
  shift 4
  (cd "$dir" && OPJ_NUM_THREADS=$threads /usr/bin/time -f '%e %M %U %S' -o "$work/time" "$@" \
      </dev/null >"$work/stdout" 2>&1) || { echo "$label failed:"; tail -c 400 "$work/stdout"; exit 1; }
  read -r wall rss_kib user sys <"$work/time"
  local raw_bytes=$((edge * edge * 3)) out_bytes
  out_bytes=$(stat -c %s "$output")
  awk -v l="$label" -v e="$edge" -v w="$wall" -v r="$rss_kib" -v rb="$raw_bytes" -v ob="$out_bytes" \
      -v c="$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" \
    'BEGIN { printf "| %-34s | %5dx%-5d | %8.1f | %8.2f | %8.1f | %8.0f | %6.2f |\n", l, e, e, w, e*e/1e6/w, c, r/1024, rb/ob }'
  echo "$wall $rss_kib" >"$work/last"
}

header() {
  echo "| run                                | image       |   wall s | Mpixel/s |    cpu s | peak MiB |  ratio |"
  echo "|------------------------------------|-------------|----------|----------|----------|----------|--------|"
}

ostrevo_job() {  # ostrevo_job <dir> <edge>: a raw row file and its parameter file
  mkdir -p "$1"
  printf '%s\n3\n%s\n%s\n' "$1/img.kqr" "$2" "$2" >"$1/inparam.txt"
}

echo "threads: $threads   (machine: $(nproc) processors, load $(cut -d' ' -f1 /proc/loadavg))"
header

# Side by side on the same bytes.
ostrevo_job "$work/cmp" "$compare"
"$make_raw" "$compare" "$compare" 3 "$work/cmp/img.kqr" "$work/cmp/img.ppm"
measure "ostrevo" "$compare" "$work/cmp/img.ecw" "$work/cmp" "$ostrevo"
read -r ostrevo_wall _ <"$work/last"
measure "opj_compress -r 10 -I -threads $threads" "$compare" "$work/cmp/opj.jp2" "$work/cmp" \
  opj_compress -i img.ppm -o opj.jp2 -r 10 -I -threads "$threads"
read -r opj_wall _ <"$work/last"
rm -rf "$work/cmp"

# Peak memory on the large image.
ostrevo_job "$work/big" "$big"
"$make_raw" "$big" "$big" 3 "$work/big/img.kqr"
measure "ostrevo" "$big" "$work/big/img.ecw" "$work/big" "$ostrevo"
read -r _ big_rss <"$work/last"

echo
awk -v o="$ostrevo_wall" -v j="$opj_wall" -v r="$big_rss" 'BEGIN {
  printf "throughput ostrevo / opj_compress at %dx%d: %.2fx (aim: at least 1.5x)\n", '"$compare"', '"$compare"', j/o
  printf "peak memory at %dx%d RGB: %.0f MiB (aim: under 256 MiB)\n", '"$big"', '"$big"', r/1024 }'
