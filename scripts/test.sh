#!/usr/bin/env bash
# Builds and runs every test: the whole suite, then the thread tests again under ThreadSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
status=0

echo "== build"
cmake -S "$top" -B "$top/build-test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build-test" -j "$jobs"
echo "== tests"
(cd "$top/build-test" && ctest -j "$jobs" --output-on-failure) || status=1

echo "== thread tests under ThreadSanitizer"
cmake -S "$top" -B "$top/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVELLAN_TSAN=ON -DORVELLAN_BENCH=OFF >/dev/null
cmake --build "$top/build-tsan" -j "$jobs"
(cd "$top/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
   ctest -j "$jobs" -L 'loops|threads' --output-on-failure) || status=1

echo "== fuzzers"
# Each libFuzzer target in fuzz/ replays its seed corpus, then fuzzes for 60 seconds. New inputs
# go to a scratch folder, so that the seeds in the tree stay as they are; a crash, a failed
# property, a leak or a hang fails the run and its input is kept there.
if command -v clang >/dev/null 2>&1 && command -v clang++ >/dev/null 2>&1; then
  fuzz_build="$top/build-fuzz"
  if CC=clang CXX=clang++ cmake -S "$top" -B "$fuzz_build" -G Ninja \
       -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELLAN_FUZZ=ON -DORVELLAN_TESTS=OFF \
       -DORVELLAN_BENCH=OFF >/dev/null &&
     cmake --build "$fuzz_build" -j "$jobs" --target fuzzers; then
    fuzz_work=$(mktemp -d)
    fuzz_found=0
    for seeds in "$top"/fuzz/corpus/*/; do
      target=$(basename "$seeds")
      fuzzer="$fuzz_build/fuzz/$target"
      mkdir -p "$fuzz_work/$target"
      log="$fuzz_work/$target.log"
      if "$fuzzer" -runs=0 "$seeds" >"$log" 2>&1 &&
         "$fuzzer" -max_total_time=60 -timeout=10 -artifact_prefix="$fuzz_work/$target-" \
           "$fuzz_work/$target" "$seeds" >>"$log" 2>&1; then
        echo "$target: $(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1)"
      else
        echo "$target: FINDING"
        tail -n 40 "$log"
        fuzz_found=1
        status=1
      fi
    done
    if [ "$fuzz_found" -eq 0 ]; then
      rm -rf "$fuzz_work"
    else
      echo "fuzzer inputs and logs kept in $fuzz_work"
    fi
  else
    echo "fuzzers did not build"
    status=1
  fi
else
  echo "clang not found: fuzzers skipped"
fi

exit $status
