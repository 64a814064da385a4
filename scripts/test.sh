#!/usr/bin/env bash
# Builds and runs every test, in two sanitized builds, then fuzzes:
#   build-asan  clang, AddressSanitizer with its leak checker and UndefinedBehaviorSanitizer: the
#               whole suite (unit, integration and end-to-end), the benchmarks (built, not run:
#               their figures mean nothing in a sanitized build, but they must keep compiling)
#               and the libFuzzer targets, which need clang and these sanitizers anyway.
#   build-tsan  g++, ThreadSanitizer: the tests of the loops, threads, connections and windows.
#   fuzzers     each target of build-asan replays its seed corpus, then fuzzes for 60 seconds,
#               as many at a time as there are processors.
# Every sanitizer report fails the test it happens in (see cmake/OrvellanSanitizers.cmake); the
# reports found in all the tests' output are counted at the end as well.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${ORVELLAN_JOBS:-$(nproc)}
status=0
started=$SECONDS

# Sanitized code is compiled -O1 with line tables only, and the test code -O0: reports still name
# file and line, and the two builds take less than half the processor time of -O2 -g (the test
# code, heavy with GoogleTest's templates, was most of it), which matters on a small machine.
asan_flags="-O1 -gline-tables-only -DNDEBUG"
tsan_flags="-O1 -g1 -DNDEBUG"
test_options="-O0"
fuzz_seconds=60
test_labels='loops|threads|connection|ui|interface|menus'

elapsed() {
  echo "($((SECONDS - started)) s since the start)"
}

# The reports of any sanitizer in what the tests of a build printed.
count_reports() {  # build folder
  local log="$1/Testing/Temporary/LastTest.log"
  [ -f "$log" ] || { echo 0; return; }
  grep -cE '^(==[0-9]+==ERROR: [A-Za-z]+Sanitizer|WARNING: ThreadSanitizer|[^ ]+:[0-9]+:[0-9]+: runtime error:)' \
    "$log" || true
}

run_tests() {  # build folder, ctest options...
  local dir=$1; shift
  local reports
  (cd "$dir" && ctest -j "$jobs" --output-on-failure "$@") || status=1
  reports=$(count_reports "$dir")
  echo "sanitizer reports in the test output: $reports"
  [ "$reports" -eq 0 ] || status=1
}

echo "== build: AddressSanitizer and UndefinedBehaviorSanitizer (clang) $(elapsed)"
asan="$top/build-asan"
CC=clang CXX=clang++ cmake -S "$top" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$asan_flags" "-DORVELLAN_TEST_COMPILE_OPTIONS=$test_options" \
  -DORVELLAN_ASAN=ON -DORVELLAN_FUZZ=ON >/dev/null
cmake --build "$asan" -j "$jobs"
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer $(elapsed)"
run_tests "$asan"

echo "== build: ThreadSanitizer (g++) $(elapsed)"
tsan="$top/build-tsan"
CC=gcc CXX=g++ cmake -S "$top" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$tsan_flags" "-DORVELLAN_TEST_COMPILE_OPTIONS=$test_options" \
  -DORVELLAN_TSAN=ON -DORVELLAN_BENCH=OFF >/dev/null
cmake --build "$tsan" -j "$jobs"
echo "== loop, thread, connection and window tests under ThreadSanitizer $(elapsed)"
run_tests "$tsan" -L "$test_labels"

echo "== fuzzers, $fuzz_seconds s each, $jobs at a time $(elapsed)"
# New inputs go to a scratch folder, so that the seeds in the tree stay as they are; a crash, a
# failed property, a leak or a hang fails the run and its input is kept there.
fuzz_work=$(mktemp -d)
fuzz() {  # target
  local target=$1
  local fuzzer="$asan/fuzz/$target"
  local log="$fuzz_work/$target.log"
  local corpora=("$fuzz_work/$target")
  mkdir -p "$fuzz_work/$target"
  : >"$log"
  if [ -d "$top/fuzz/corpus/$target" ]; then
    corpora+=("$top/fuzz/corpus/$target")
    "$fuzzer" -runs=0 "$top/fuzz/corpus/$target" >>"$log" 2>&1 || { found "$target"; return; }
  fi
  if "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -artifact_prefix="$fuzz_work/$target-" \
       "${corpora[@]}" >>"$log" 2>&1; then
    echo "$target: $(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1)"
  else
    found "$target"
  fi
}
found() {  # target
  echo "$1: FINDING"
  tail -n 40 "$fuzz_work/$1.log"
  touch "$fuzz_work/found"
}
targets=()
for source in "$top"/fuzz/*_fuzzer.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  fuzz "$target" &
done
wait
if [ -e "$fuzz_work/found" ]; then
  echo "fuzzer inputs and logs kept in $fuzz_work"
  status=1
else
  rm -rf "$fuzz_work"
fi

echo "== done $(elapsed): $([ $status -eq 0 ] && echo passed || echo FAILED)"
exit $status
