#!/usr/bin/env bash
# How long headless Chromium takes to open and draw report pages (--html), and
# their size: per page, the best and median of ROUNDS runs of
#   - "read": the page's own clock when its last script runs, the whole
#     document parsed (its data-read-ms, from a --dump-dom run);
#   - "drawn": the wall time of a --screenshot run (loaded, laid out and
#     drawn once) less that of an empty page, Chromium's own start.
# Never run by CI: the figures go into docs/SCALING.md.
#
#   bench/archive/report_open.sh [--rounds N] PAGE.html...
#
# Pages of 10^4 and 10^5 sheets: quilvane_archive_bench --html 10000 100000
# writes them into its data folder (report-10000.html, report-100000.html).
set -euo pipefail
rounds=3
if [ "${1:-}" = "--rounds" ]; then
  rounds=$2
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: $0 [--rounds N] PAGE.html..." >&2; exit 2; }
chromium=$(command -v chromium) || { echo "no chromium (scripts/deps.sh installs it)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One headless run in a fresh profile, the network off; its wall seconds.
run() {
  local profile start end
  profile=$(mktemp -d "$work/profile-XXXXXX")
  start=$(date +%s.%N)
  timeout -k 10 300 "$chromium" --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --disable-quic \
    --no-first-run --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" "$@" >"$work/out" 2>/dev/null
  end=$(date +%s.%N)
  rm -rf "$profile"
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

url() { python3 -c 'import pathlib, sys; print(pathlib.Path(sys.argv[1]).resolve().as_uri())' "$1"; }

# best and median of the numbers on standard input
summary() { sort -g | awk '{ v[NR] = $1 } END { printf "%.2f %.2f", v[1], v[int((NR + 1) / 2)] }'; }

echo '<!DOCTYPE html><title>empty</title><p>empty</p>' >"$work/empty.html"
empty=$(url "$work/empty.html")
printf '%-40s %9s %17s %17s\n' page "MB" "read s best/med" "drawn s best/med"
for page in "$@"; do
  address=$(url "$page")
  reads=() draws=()
  for ((r = 0; r < rounds; r++)); do
    base=$(run --window-size=1280,1000 --screenshot="$work/empty.png" "$empty")
    shot=$(run --window-size=1280,1000 --screenshot="$work/page.png" "$address")
    draws+=("$(awk -v a="$base" -v b="$shot" 'BEGIN { print b - a }')")
    run --dump-dom "$address" >/dev/null
    reads+=("$(sed -n 's/.*data-read-ms="\([0-9]*\)".*/\1/p' "$work/out" | head -1 | awk '{ print $1 / 1000 }')")
  done
  size=$(stat -c %s "$page")
  printf '%-40s %9.2f %17s %17s\n' "$(basename "$page")" "$(awk -v s="$size" 'BEGIN { print s / 1e6 }')" \
    "$(printf '%s\n' "${reads[@]}" | summary)" "$(printf '%s\n' "${draws[@]}" | summary)"
done
