#!/usr/bin/env bash
# lumo's developer commands. Installs what the build needs (Debian packages), then:
#   ./dev.sh play [lumo options] [game]   build lumo and play
#   ./dev.sh test                         build and run the whole suite, then again under ASan+UBSan
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc 2>/dev/null || echo 2)

need_packages() {
  local missing=()
  for p in cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
  fi
}

# build DIR [cmake options...]
build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DLUMO_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_suite() {
  local dir=$1
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300
}

case "${1:-}" in
  play)
    shift
    need_packages
    build build
    exec build/lumo "$@"
    ;;
  test)
    need_packages
    build build
    run_suite build
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DLUMO_SANITIZE=ON -DLUMO_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      run_suite build-asan
    ;;
  *)
    echo "usage: ./dev.sh play [lumo options] [game] | ./dev.sh test" >&2
    exit 2
    ;;
esac
