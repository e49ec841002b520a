#!/usr/bin/env bash
# ostrevo with the classic block coder, ostrevo with the high-throughput one
# (QUILVANE_JP2_CODER=HT, what quilvane-mosaic --fast sets) and OpenJPEG's own
# `opj_compress -r 10 -threads 2` on the same bytes, side by side in one run:
# wall time, Mpixel/s, peak memory, achieved ratio and PSNR against the raw
# image. Each configuration runs ROUNDS times, alternating, so that load from
# other work on the machine falls on all of them alike; the table gives the
# median wall time and the ratios to opj_compress timed in the same run, the
# median CPU time (user + system: less sensitive to other load than the wall
# time), and the load average is printed after each image.
#
#   bench/ostrevo/run_benchmark.sh [build dir]
#
# Environment: IMAGES (default "10000:3 20000:3 20000:1", edge:samples),
# ROUNDS (default 2), OPJ_EDGE_LIMIT (largest edge given to opj_compress, which
# holds the whole image: about 2 GiB at 10000 RGB; default 10000), TMPDIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
images=${IMAGES:-"10000:3 20000:3 20000:1"}
rounds=${ROUNDS:-2}
opj_limit=${OPJ_EDGE_LIMIT:-10000}

cmake --build "$build" --target ostrevo ostrevo_bench_raw ostrevo_bench_psnr >/dev/null
ostrevo=$build/converters/ecw/ostrevo
make_raw=$build/bench/ostrevo/ostrevo_bench_raw
psnr=$build/bench/ostrevo/ostrevo_bench_psnr
for tool in opj_compress opj_decompress; do
  command -v $tool >/dev/null || { echo "$tool is missing (libopenjp2-tools)"; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (package time)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrevo-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# run <name> <dir> <output> <command...>: one timed run, "wall peak_kib cpu" appended to $work/<name>.times
run() {
  local name=$1 dir=$2 output=$3
  shift 3
  rm -f "$output"
  (cd "$dir" && /usr/bin/time -f '%e %M %U %S' -o "$work/time" "$@" </dev/null >"$work/stdout" 2>&1) ||
    { echo "$name failed:"; tail -c 400 "$work/stdout"; exit 1; }
  awk '{ print $1, $2, $3 + $4 }' "$work/time" >>"$work/$name.times"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

quality() {  # quality <image> <raw> <samples>: PSNR of the image against the raw bytes
  cp "$1" "$work/q.jp2"
  opj_decompress -quiet -i "$work/q.jp2" -o "$work/q.raw" >/dev/null
  "$psnr" "$2" "$work/q.raw" "$3"
  rm -f "$work/q.jp2" "$work/q.raw"
}

echo "machine: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg); rounds: $rounds (median wall time)"
echo
loads=""
echo "| image | run | wall s | Mpixel/s | x opj_compress | CPU s | peak MiB | ratio | PSNR dB |"
echo "|---|---|---|---|---|---|---|---|---|"
for spec in $images; do
  edge=${spec%%:*}
  samples=${spec##*:}
  label="${edge}x${edge} $([ "$samples" = 3 ] && echo RGB || echo grey)"
  dir=$work/img
  mkdir -p "$dir"
  pnm=""
  [ "$edge" -le "$opj_limit" ] && pnm="$dir/img.pnm"
  "$make_raw" "$edge" "$edge" "$samples" "$work/source.raw" $pnm
  printf '%s\n%s\n%s\n%s\n' "$dir/img.kqr" "$samples" "$edge" "$edge" >"$dir/inparam.txt"
  rm -f "$work"/*.times

  configs="classic fast"
  [ -n "$pnm" ] && configs="$configs opj"
  for ((round = 0; round < rounds; round++)); do
    for config in $configs; do
      case $config in
        classic)
          cp "$work/source.raw" "$dir/img.kqr"
          run classic "$dir" "$dir/img.ecw" env -u QUILVANE_JP2_CODER "$ostrevo"
          mv "$dir/img.ecw" "$work/classic.jp2" ;;
        fast)
          cp "$work/source.raw" "$dir/img.kqr"
          run fast "$dir" "$dir/img.ecw" env QUILVANE_JP2_CODER=HT "$ostrevo"
          mv "$dir/img.ecw" "$work/fast.jp2" ;;
        opj)
          run opj "$dir" "$work/opj.jp2" opj_compress -i "$pnm" -o "$work/opj.jp2" -r 10 -threads 2 ;;
      esac
    done
  done

  raw_bytes=$((edge * edge * samples))
  opj_wall=""
  [ -n "$pnm" ] && opj_wall=$(cut -d' ' -f1 "$work/opj.times" | median)
  for config in $configs; do
    wall=$(cut -d' ' -f1 "$work/$config.times" | median)
    cpu=$(cut -d' ' -f3 "$work/$config.times" | median)
    peak=$(cut -d' ' -f2 "$work/$config.times" | sort -n | tail -1)
    bytes=$(stat -c %s "$work/$config.jp2")
    q=$(quality "$work/$config.jp2" "$work/source.raw" "$samples")
    name=$config
    [ "$config" = opj ] && name="opj_compress -r 10 -threads 2"
    awk -v l="$label" -v n="$name" -v w="$wall" -v c="$cpu" -v e="$edge" -v o="$opj_wall" -v p="$peak" \
        -v rb="$raw_bytes" -v b="$bytes" -v q="$q" 'BEGIN {
      x = (o == "") ? "-" : sprintf("%.1f", o / w)
      printf "| %s | %s | %.2f | %.1f | %s | %.2f | %.0f | %.2f | %s |\n", l, n, w, e * e / 1e6 / w, x, c, p / 1024, rb / b, q }'
  done
  rm -rf "$dir" "$work"/*.jp2 "$work/source.raw"
  loads="$loads, after $label $(cut -d' ' -f1-3 /proc/loadavg)"
done
echo
echo "load average (1, 5, 15 min)${loads}"
