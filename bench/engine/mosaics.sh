# shellcheck shell=bash
# The engine benchmark's mosaics as the host benchmarks use them; sourced.
#   make_engine_mosaics BUILD DIR [NAME...]
#                                   makes the mosaics (aligned, rotated and grid
#                                   unless named) in DIR once (the engine
#                                   benchmark times itself on the way)
#   engine_mosaic_args DIR NAME     the output table, then the source tables, one per line

make_engine_mosaics() {
  local build=$1 dir=$2
  shift 2
  (($#)) || set -- aligned rotated grid
  "$build/bench/engine/quilvane_engine_bench" --data "$dir" "$@"
}

engine_mosaic_args() {
  local dir=$1 name=$2 n k
  case $name in aligned | rotated | big40k) n=4 ;; grid) n=100 ;; grid20k) n=25 ;; esac
  echo "$dir/${name}_output.txt"
  for ((k = 0; k < n; k++)); do echo "$dir/${name}_$k.txt"; done
}
