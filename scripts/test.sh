#!/usr/bin/env bash
# Sets up this machine, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Any sanitizer report fails.
# Then builds the fuzz targets with clang's libFuzzer and runs each one for a
# short fixed time from its corpus; a crash, leak, timeout or failed build
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DNPOVEQ_SANITIZE=ON -DNPOVEQ_WERROR=ON -DNPOVEQ_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --no-tests=error "$@"

# Coverage-guided fuzzing, for NPOVEQ_FUZZ_SECONDS per target (0 skips it).
# Clang's warnings differ from GCC's, so -Werror stays with the GCC build
# above. -O1 keeps the fuzzers fast and the assertions on.
fuzz_seconds=${NPOVEQ_FUZZ_SECONDS:-20}
if ((fuzz_seconds == 0)); then exit 0; fi
fuzz=build/fuzz
cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 \
  -DNPOVEQ_LIBFUZZER=ON -DNPOVEQ_TESTS=OFF >/dev/null
cmake --build "$fuzz" -j "$(nproc)" --target npoveq_fuzz_targets

# Leaks that system libraries report of their own caches are suppressed by
# library name only.
export LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp:print_suppressions=0"
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
runs="$fuzz/runs"
rm -rf "$runs"
mkdir -p "$runs"

# One target: its corpus is copied to a scratch directory so the fuzzer's new
# inputs never land in the repository. Prints "pass" or "FAIL" last.
fuzz_one() {
  local name=$1 exe=$2 corpus=$3 dir="$runs/$1"
  mkdir -p "$dir/corpus"
  if [[ $corpus != - && -d $corpus ]]; then
    cp -R "$corpus/." "$dir/corpus/"
  fi
  if "$exe" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 \
       -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus" >"$dir/log" 2>&1; then
    echo "pass"
  else
    echo "FAIL"
  fi
}

fuzz_jobs=${NPOVEQ_FUZZ_JOBS:-$(nproc)}
declare -a names=()
while IFS=$'\t' read -r name exe corpus; do
  names+=("$name")
  fuzz_one "$name" "$exe" "$corpus" >"$runs/$name.result" &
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
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
