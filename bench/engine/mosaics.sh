# shellcheck shell=bash
# The engine benchmark's mosaics as the host benchmarks use them; sourced.
#   make_engine_mosaics BUILD DIR   makes aligned, rotated and grid in DIR once
#                                   (the engine benchmark times itself on the way)
#   engine_mosaic_args DIR NAME     the output table, then the source tables, one per line

make_engine_mosaics() {
  "$1/bench/engine/quilvane_engine_bench" --data "$2" aligned rotated grid
}

engine_mosaic_args() {
  local dir=$1 name=$2 n k
  case $name in aligned | rotated) n=4 ;; grid) n=100 ;; esac
  echo "$dir/${name}_output.txt"
  for ((k = 0; k < n; k++)); do echo "$dir/${name}_$k.txt"; done
}
