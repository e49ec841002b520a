#!/usr/bin/env bash
# The whole test run: the sources' format against .clang-format
# (scripts/check-format.sh), then the normal build's suite, then the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, then a short timed run of
# every fuzz target (scripts/fuzz.sh; FUZZ_SECONDS sets the time per target),
# then the 32-bit Windows build and its runs under wine (scripts/windows-cross.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/deps.sh"
echo "== format"
"$root/scripts/check-format.sh"

"$root/scripts/build.sh" "$root/build"
echo "== tests (Release)"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

"$root/scripts/build.sh" "$root/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILVANE_SANITIZE=ON -DQUILVANE_BUILD_BENCHMARKS=OFF
echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
# abort_on_error makes every report a SIGABRT, so a program tested for its
# exit code 1 cannot hide a sanitizer report behind that same code.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1 \
  ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs"

# The fuzzers run one at a time: meanwhile the other core gets the Windows
# check's packages and static libraries ready (at low priority).
mkdir -p "$root/build-win32"
nice -n 10 "$root/scripts/windows-cross.sh" --prepare "$root/build-win32" \
  >"$root/build-win32/prepare.log" 2>&1 &
prepare=$!
echo "== fuzzing (${FUZZ_SECONDS:-30} s per target)"
fuzz_status=0
"$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-30}" || fuzz_status=$?
# Whatever the preparation missed, the check itself does (and reports).
wait "$prepare" || true
[ $fuzz_status -eq 0 ] || exit $fuzz_status

echo "== Windows (32-bit): cross-build, export table, runs under wine"
"$root/scripts/windows-cross.sh" "$root/build-win32"
