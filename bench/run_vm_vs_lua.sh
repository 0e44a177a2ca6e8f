#!/usr/bin/env bash
# The interpreter against Lua 5.4: the same programs in our language (bench/lum/NAME.lum) and
# in Lua (bench/lua/NAME.lua), each pair run side by side, alternating which goes first, for a
# number of rounds. Every run must exit cleanly and print the same "checksum N" line as its
# partner. Prints the median CPU time (user + system) of each side and the lumo/Lua ratio.
#
#   bench/run_vm_vs_lua.sh [BUILD_DIR]     default build-bench (a Release tree, made if missing)
#
# LUMO_BENCH_ROUNDS sets the number of rounds (default 5). Both sides run on the same CPU (the
# highest this script may use, where taskset is there), which takes most of the spread that
# moves between CPUs adds to the figures. Installs Debian's lua5.4 when it is missing. A
# benchmark, never a test: nothing here passes or fails on time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
rounds=${LUMO_BENCH_ROUNDS:-5}
jobs=$(nproc 2>/dev/null || echo 2)
((jobs > 4)) && jobs=4

die() {
  echo "run_vm_vs_lua: $*" >&2
  exit 1
}

[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "LUMO_BENCH_ROUNDS must be a positive number"

if ! command -v lua5.4 >/dev/null; then
  echo "installing: lua5.4"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q lua5.4
fi

# An existing tree keeps its options, but must be a Release build: timings of another build
# type would say nothing. Configuring again picks up programs added since it was made.
if [ -f "$build/CMakeCache.txt" ]; then
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  [ "$type" = Release ] || die "$build is a '$type' build; give a Release tree or a new directory"
  cmake -S "$root" -B "$build" >/dev/null
else
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "$jobs" --target lumo lumo_bench_games >/dev/null

lumo=$build/lumo
games=$build/games
[ -x "$lumo" ] || die "no lumo in $build"

# The rows: name, game and Lua program (bench/lum/GAME.lum, bench/lua/GAME.lua), lumo options,
# and what lumo reads as typed commands (WORD*COUNT: the word on COUNT lines; none: no input).
# The property stores run with an undo log of the default size given explicitly, and once more
# without one. The log records changes only after a savepoint, and savepoints are written
# before each command: start-up code has none, so with the log on these stores pay for the
# question whether to record, not for records. The "props undo" row runs them in commands, so
# that every store writes its undo record.
rows=(
  "startup|empty||"
  "fib|fib||"
  "loops|loops||"
  "methods|methods||"
  "lists|lists||"
  "strings|strings||"
  "props|props|-u 60000|"
  "props -u 0|props|-u 0|"
  "props undo|props_undo|-u 60000|run*5000"
)

out=$(mktemp)
tfile=$(mktemp)
input=$(mktemp -d)
trap 'rm -f "$out" "$tfile"; rm -rf "$input"' EXIT

# The typed commands of each row, written once: $input/ROW_INDEX (empty for none).
for i in "${!rows[@]}"; do
  IFS='|' read -r _ _ _ typed <<<"${rows[$i]}"
  : >"$input/$i"
  if [ -n "$typed" ]; then
    [[ $typed =~ ^([a-z]+)\*([1-9][0-9]*)$ ]] || die "row $i: typed commands must be WORD*COUNT"
    for ((k = 0; k < BASH_REMATCH[2]; k++)); do echo "${BASH_REMATCH[1]}"; done >"$input/$i"
  fi
done

pin=()
if command -v taskset >/dev/null; then
  cpu=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | sed 's/.*[-,]//')
  [[ $cpu =~ ^[0-9]+$ ]] && pin=(taskset -c "$cpu")
fi

# run_one SIDE ROW_INDEX: runs one side of a row once; appends its CPU seconds to the row's
# list and checks its checksum against the row's.
declare -A times sums
run_one() {
  local side=$1 i=$2 name game opts secs sum rc=0 stdin=/dev/null
  IFS='|' read -r name game opts _ <<<"${rows[$i]}"
  local TIMEFORMAT='%3U %3S'
  local -a cmd
  if [ "$side" = lumo ]; then
    # shellcheck disable=SC2206  # the options are words
    cmd=("$lumo" $opts "$games/bench_$game.gam")
    stdin=$input/$i
  else
    cmd=(lua5.4 "$root/bench/lua/$game.lua")
  fi
  { time "${pin[@]}" "${cmd[@]}" >"$out" 2>&1 <"$stdin"; } 2>"$tfile" || rc=$?
  secs=$(tail -n 1 "$tfile")
  ((rc == 0)) || { cat "$out" >&2; die "$name: $side exited with $rc"; }
  sum=$(sed -n 's/^checksum //p' "$out")
  [ -n "$sum" ] || { cat "$out" >&2; die "$name: $side printed no checksum"; }
  if [ -z "${sums[$i]:-}" ]; then
    sums[$i]=$sum
  elif [ "${sums[$i]}" != "$sum" ]; then
    die "$name: $side computed $sum, the other side ${sums[$i]}"
  fi
  times[$side.$i]+="$(awk '{ printf "%.3f", $1 + $2 }' <<<"$secs") "
}

median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for ((round = 1; round <= rounds; round++)); do
  echo "round $round of $rounds" >&2
  for i in "${!rows[@]}"; do
    if ((round % 2)); then
      run_one lumo "$i"
      run_one lua "$i"
    else
      run_one lua "$i"
      run_one lumo "$i"
    fi
  done
done

echo "Median CPU seconds (user + system) of $rounds alternated runs; checksums agree."
printf '%-12s %10s %10s %10s\n' program lumo lua lumo/lua
for i in "${!rows[@]}"; do
  IFS='|' read -r name _ _ _ <<<"${rows[$i]}"
  a=$(median "${times[lumo.$i]}")
  b=$(median "${times[lua.$i]}")
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  printf '%-12s %10s %10s %10s\n' "$name" "$a" "$b" "$ratio"
done
