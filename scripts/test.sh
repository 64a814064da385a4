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

exit $status
