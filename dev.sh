#!/usr/bin/env bash
# ./dev.sh run    builds the client and starts it
# ./dev.sh test   builds everything and runs every test
# ./dev.sh demo   builds the client and starts it with a local server and a companion in #demo
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc)

configure() {  # folder, cmake options...
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
}

case "${1:-}" in
  run | demo)
    "$top/scripts/deps.sh" "$1"
    configure "$top/build" -DCMAKE_BUILD_TYPE=Release -DORVELLAN_TESTS=OFF -DORVELLAN_BENCH=OFF
    cmake --build "$top/build" -j "$jobs" --target orvellan
    if [ "$1" = demo ]; then
      exec python3 "$top/e2e/demo.py" "$top/build/app/orvellan"
    fi
    exec "$top/build/app/orvellan"
    ;;
  test)
    "$top/scripts/deps.sh" test
    exec "$top/scripts/test.sh"
    ;;
  *)
    echo "usage: $0 run|test|demo" >&2
    exit 2
    ;;
esac
