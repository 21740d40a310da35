#!/usr/bin/env bash
# Sets up this machine, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Any sanitizer report fails.
# Then links the fuzz targets with clang's libFuzzer, from the same build of
# the libraries, and runs them from their corpora for a fixed total time; a
# crash, leak, timeout or failed build fails the run. Arguments go to ctest
# (-R program-name selects test programs; GTEST_FILTER selects cases, see
# "Test shards" in cmake/Npoveq.cmake). At the end it prints how long each
# phase took.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z ${NPOVEQ_PHASE_LOG:-} ]]; then
  NPOVEQ_PHASE_LOG=$(mktemp)
  export NPOVEQ_PHASE_LOG
fi
# The platform layers keep their log, temporary files and printed documents
# under the user's data and cache folders by default. Each test program
# makes scratch folders of its own; what else the run starts (the
# stand-in's plays, the fuzz targets) uses these, removed at the end, so a
# run leaves nothing in the user's folders.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/npoveq-run-XXXXXX")
export XDG_DATA_HOME=$scratch/data XDG_CACHE_HOME=$scratch/cache
trap 'rm -rf "$scratch"; scripts/phase-times.sh report' EXIT
phase() { scripts/phase-times.sh mark "$1"; }

phase setup
scripts/setup.sh
phase "sanitizer build"
# One build serves the tests and the fuzzers: clang compiles every library
# once with the sanitizers and libFuzzer's coverage instrumentation (the test
# programs themselves without it), so the fuzz phase only links.
build=build/test
# A build directory made with another compiler (the GCC one of earlier
# checkouts) cannot change compiler in place: it is configured afresh.
if [[ -f $build/CMakeCache.txt ]] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-16$' "$build/CMakeCache.txt"; then
  echo "test: $build was configured with another compiler; configuring it afresh"
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DNPOVEQ_SANITIZE=ON -DNPOVEQ_WERROR=ON -DNPOVEQ_TESTS=ON -DNPOVEQ_LIBFUZZER=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

phase tests
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --no-tests=error "$@"

# Coverage-guided fuzzing. The runs share a fixed budget of wall time,
# NPOVEQ_FUZZ_BUDGET seconds (default 120), spread over the cores: each
# target gets budget x jobs / targets seconds, at least
# NPOVEQ_FUZZ_MIN_SECONDS (default 5), so more targets or fewer cores do not
# lengthen the phase much. NPOVEQ_FUZZ_SECONDS, when set, is each target's
# time instead (0 skips fuzzing).
fuzz_seconds=${NPOVEQ_FUZZ_SECONDS:-}
if [[ $fuzz_seconds == 0 ]]; then exit 0; fi
phase "fuzz build"
fuzz=$build
cmake --build "$fuzz" -j "$(nproc)" --target npoveq_fuzz_targets

phase "fuzz runs"

# Leaks that system libraries report of their own caches are suppressed by
# library name only.
export LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp:print_suppressions=0"
runs="$fuzz/fuzz-runs"
rm -rf "$runs"
mkdir -p "$runs"

# One target: its corpus is copied to a scratch directory so the fuzzer's new
# inputs never land in the repository. The target's own options (a slow
# reader's input size or time limit, from fuzz-targets.txt) come after the
# common ones, so they win. Prints "pass" or "FAIL" last.
fuzz_one() {
  local name=$1 exe=$2 corpus=$3 dir="$runs/$1"
  local -a own=()
  if [[ $4 != - ]]; then read -r -a own <<<"$4"; fi
  mkdir -p "$dir/corpus"
  if [[ $corpus != - && -d $corpus ]]; then
    cp -R "$corpus/." "$dir/corpus/"
  fi
  if "$exe" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 "${own[@]}" \
       -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus" >"$dir/log" 2>&1; then
    echo "pass"
  else
    echo "FAIL"
  fi
}

fuzz_jobs=${NPOVEQ_FUZZ_JOBS:-$(nproc)}
if [[ -z $fuzz_seconds ]]; then
  targets=$(wc -l <"$fuzz/fuzz-targets.txt")
  fuzz_seconds=$((${NPOVEQ_FUZZ_BUDGET:-120} * fuzz_jobs / (targets > 0 ? targets : 1)))
  fuzz_seconds=$((fuzz_seconds < ${NPOVEQ_FUZZ_MIN_SECONDS:-5} ? ${NPOVEQ_FUZZ_MIN_SECONDS:-5} : fuzz_seconds))
fi
echo "fuzz: $(wc -l <"$fuzz/fuzz-targets.txt") targets, $fuzz_seconds s each, $fuzz_jobs at a time"
declare -a names=()
while IFS=$'\t' read -r name exe corpus options; do
  names+=("$name")
  fuzz_one "$name" "$exe" "$corpus" "${options:--}" >"$runs/$name.result" &
  while (($(jobs -rp | wc -l) >= fuzz_jobs)); do wait -n || true; done
done <"$fuzz/fuzz-targets.txt"
wait

passed=0
failed=0
for name in "${names[@]}"; do
  if [[ $(cat "$runs/$name.result") == pass ]]; then
    passed=$((passed + 1))
    echo "fuzz $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$runs/$name/log" | grep -o '[0-9]*$') runs, no failure"
  else
    failed=$((failed + 1))
    echo "fuzz $name FAILED (log $runs/$name/log):"
    tail -n 60 "$runs/$name/log"
  fi
done
# The phase times, then the fuzzers' count as the closing line.
trap - EXIT
rm -rf "$scratch"
scripts/phase-times.sh report
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
