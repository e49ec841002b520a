#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz and runs each
# for a fixed time from its seed corpus: fuzz.sh [SECONDS] [TARGET...]
# (default 30 s, every target). The corpus is copied to a scratch directory,
# so a run never adds files to the repository. Any crash, sanitizer report,
# leak or timeout fails the script; the input that caused it is kept in
# build-fuzz/artifacts/ (put it under fuzz/regressions/<target>/ once fixed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
shift || true
build=${QUILVANE_FUZZ_BUILD:-$root/build-fuzz}

"$root/scripts/deps.sh"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" "${generator[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILVANE_BUILD_FUZZERS=ON \
    -DQUILVANE_BUILD_TESTS=OFF -DQUILVANE_BUILD_BENCHMARKS=OFF >/dev/null
else
  cmake -S "$root" -B "$build" >/dev/null
fi
cmake --build "$build" --target quilvane_fuzzers --parallel "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/fuzz/fuzz_*; do
    [ -x "$program" ] && targets+=("$(basename "$program" | sed 's/^fuzz_//')")
  done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quilvane-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1

failed=()
summary=()
for target in "${targets[@]}"; do
  program=$build/fuzz/fuzz_$target
  corpus=$work/$target
  mkdir -p "$corpus"
  cp -r "$root/fuzz/corpus/$target/." "$corpus/"
  dict=()
  # Inputs a little larger than a real file of that kind keep the search fast.
  case $target in
    raster_reader) max_len=65536 ;;
    *) max_len=4096 ;;
  esac
  [ -f "$root/fuzz/dict/$target.dict" ] && dict=(-dict="$root/fuzz/dict/$target.dict")
  echo "== fuzz $target for ${seconds}s"
  log=$work/$target.log
  # stdin from /dev/null: a converter's failure report waits for a key.
  if "$program" "$corpus" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
       -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/$target-" </dev/null >"$log" 2>&1; then
    :
  else
    failed+=("$target")
    tail -n 60 "$log"
  fi
  runs=$(awk '/stat::number_of_executed_units:/ {print $2}' "$log" | tail -n 1)
  rate=$(awk '/stat::average_exec_per_sec:/ {print $2}' "$log" | tail -n 1)
  summary+=("$(printf '%-16s %10s runs %8s exec/s' "$target" "${runs:-?}" "${rate:-?}")")
done

echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]} (inputs in $build/artifacts/)"
  exit 1
fi
