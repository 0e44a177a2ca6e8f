#!/usr/bin/env bash
# lumo's developer commands. Installs what the build needs (Debian packages), then:
#   ./dev.sh play [lumo options] [game]   build lumo and play
#   ./dev.sh test                         build and run the whole suite, a short run of every fuzz
#                                         target, the suite again under ASan+UBSan, then the
#                                         browser build and its tests in chromium
#   ./dev.sh web [--serve]                build the browser build into build-web/site (and serve
#                                         it on http://127.0.0.1:8000/, LUMO_WEB_PORT to change)
#   ./dev.sh fuzz-build                   build the fuzz targets (fuzz/campaign.sh runs them long)
set -euo pipefail
cd "$(dirname "$0")"

jobs=${LUMO_JOBS:-$(nproc 2>/dev/null || echo 2)}   # LUMO_JOBS: fewer on a shared machine

# install_packages package...: installs the packages that are missing; fails when they cannot be.
install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
  fi
}

# need_packages [extra package...]: installs the build's packages and the extras when missing.
need_packages() {
  install_packages cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev tmux "$@"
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

# The fuzz build's directory: LUMO_FUZZ_BUILD, so that a second one can be built while the
# targets of the first run.
fuzz_dir=${LUMO_FUZZ_BUILD:-build-fuzz}

# fuzz_build: builds the fuzz targets with clang and the sanitizers, with their seeds and
# dictionaries in $fuzz_dir/fuzz/corpus.
fuzz_build() {
  # -O1 with line tables only: quick to build, fast enough to run, and reports still give lines.
  cmake -S . -B "$fuzz_dir" -DCMAKE_CXX_COMPILER=clang++ -DLUMO_SANITIZE=ON -DLUMO_FUZZ=ON \
    -DLUMO_BENCH=OFF -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -gline-tables-only" \
    >/dev/null
  cmake --build "$fuzz_dir" -j "$jobs" --target fuzz_all
}

# The fuzz step: runs each fuzz target for LUMO_FUZZ_SECONDS (default 15) from its seeds, the
# corpus kept in fuzz/corpus/<target>, its regression inputs and what earlier runs found, with
# its dictionary when it has one, as many at once as there are cores. A crash fails the step;
# its input is kept as build-fuzz/fuzz/crash-<target>-<hash>, to become a case in
# fuzz/regressions/<target>/.
fuzz_step() {
  local dir=$fuzz_dir secs=${LUMO_FUZZ_SECONDS:-15}
  fuzz_build
  local out=$dir/fuzz src t targets=()
  for src in fuzz/fuzz_*.cpp; do
    t=$(basename "$src" .cpp)
    targets+=("${t#fuzz_}")
  done
  for t in "${targets[@]}"; do
    mkdir -p "$out/work/$t"
    rm -f "$out/rc-$t"
    local inputs=("work/$t" "corpus/$t") opts=()
    [ -d "fuzz/corpus/$t" ] && inputs+=("$PWD/fuzz/corpus/$t")
    [ -d "fuzz/regressions/$t" ] && inputs+=("$PWD/fuzz/regressions/$t")
    [ -f "$out/corpus/$t.dict" ] && opts+=("-dict=corpus/$t.dict")
    (
      cd "$out"
      rc=0
      # A target with a mutator of its own would otherwise grow its inputs without check.
      ./"fuzz_$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -len_control=100 \
        -print_final_stats=1 -artifact_prefix="crash-$t-" "${opts[@]}" "${inputs[@]}" >"log-$t.txt" 2>&1 || rc=$?
      echo "$rc" >"rc-$t"
    ) &
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  done
  wait
  local failed=0
  for t in "${targets[@]}"; do
    local runs rate
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log-$t.txt")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$out/log-$t.txt")
    if [ "$(cat "$out/rc-$t" 2>/dev/null)" = 0 ]; then
      echo "fuzz_$t: ${runs:-?} runs in ${secs}s, ${rate:-?}/s"
    else
      failed=1
      echo "fuzz_$t: FAILED (log: $out/log-$t.txt)"
      tail -n 40 "$out/log-$t.txt"
    fi
  done
  return "$failed"
}

# The browser build in build-web: Emscripten's lumo with the page and the demo game of the
# native build in build/, as a static site in build-web/site. Emscripten's tools run on the
# Node.js on PATH, which must find Debian's JavaScript modules (the optimizer's parser).
web_build() {
  export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
  emcmake cmake -S . -B build-web -DLUMO_WERROR=ON -DCMAKE_BUILD_TYPE=MinSizeRel \
    "-DLUMO_WEB_GAME=$PWD/build/games/demo.gam" >/dev/null
  cmake --build build-web -j "$jobs"
  local wasm js
  wasm=$(stat -c %s build-web/site/lumo.wasm)
  js=$(stat -c %s build-web/site/lumo.js)
  echo "web: build-web/site: lumo.wasm $wasm bytes, lumo.js $js bytes"
}

# The browser tests (web/tests): Playwright, pinned in web/package-lock.json, drives the system's
# chromium (LUMO_CHROMIUM, else chromium on PATH; no browser is ever downloaded) against the
# site and the native build's test games served by Python's http.server. Skipped, and said
# so, when Emscripten, chromium or Playwright cannot be installed.
web_step() {
  if ! install_packages emscripten chromium python3; then
    echo "browser tests: SKIPPED (emscripten or chromium cannot be installed)"
    return 0
  fi
  if ! command -v npm >/dev/null && ! install_packages npm; then
    echo "browser tests: SKIPPED (Node.js and npm cannot be installed)"
    return 0
  fi
  web_build
  if ! (cd web && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund >/dev/null); then
    echo "browser tests: SKIPPED (playwright-core cannot be installed from the npm registry)"
    return 0
  fi
  (cd web && LUMO_SITE="$PWD/../build-web/site" LUMO_GAMES="$PWD/../build/games" npm test)
}

case "${1:-}" in
  play)
    shift
    need_packages
    build build
    # Without a game named (or a saved game, which names its own), play the demo. An argument
    # names a game when it is neither an option nor an option's value.
    game_named=""
    args=("$@")
    for ((k = 0; k < ${#args[@]}; k++)); do
      case "${args[k]}" in
        -r|-r?*) game_named=yes ;;
        -ctab|-i|-o|-l|-m|-mh|-ms|-s|-tf|-ts|-u) ((k++)) || true ;;
        -*) ;;
        *) game_named=yes ;;
      esac
    done
    if [ -n "$game_named" ]; then
      exec build/lumo "$@"
    fi
    exec build/lumo "$@" build/games/demo.gam
    ;;
  test)
    need_packages clang libclang-rt-14-dev
    build build
    run_suite build
    fuzz_step
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DLUMO_SANITIZE=ON -DLUMO_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      run_suite build-asan
    web_step
    ;;
  web)
    shift
    need_packages emscripten python3
    build build
    web_build
    if [ "${1:-}" = "--serve" ]; then
      port=${LUMO_WEB_PORT:-8000}
      echo "playing at http://127.0.0.1:$port/ (Ctrl+C to stop)"
      exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web/site
    fi
    ;;
  fuzz-build)
    need_packages clang libclang-rt-14-dev
    fuzz_build
    ;;
  *)
    echo "usage: ./dev.sh play [lumo options] [game] | ./dev.sh test | ./dev.sh web [--serve] | ./dev.sh fuzz-build" >&2
    exit 2
    ;;
esac
