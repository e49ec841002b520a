# shellcheck shell=bash
# Timing for the band benchmarks; sourced. Needs $data (a folder) and
# $results (a file of "KEY SECONDS" lines).
#   timed KEY COMMAND...   runs COMMAND, appends "KEY SECONDS" to $results;
#                          stops the benchmark with COMMAND's errors if it fails

now() { date +%s.%N; }

timed() {
  local key=$1
  shift
  local start end
  start=$(now)
  "$@" >/dev/null 2>"$data/last-err.txt" || { cat "$data/last-err.txt" >&2; exit 1; }
  end=$(now)
  echo "$key $(echo "$end - $start" | bc -l)" >>"$results"
}
