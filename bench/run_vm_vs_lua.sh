#!/usr/bin/env bash
# The interpreter against Lua 5.4 and LuaJIT's interpreter (`luajit -joff`): the same programs
# in our language (bench/lum/NAME.lum) and in Lua (bench/lua/NAME.lua), and one program per
# store form into a property (bench/store_forms), each row run side by side, alternating which
# side goes first, for a number of rounds. Every run must exit cleanly and print the same
# "checksum N" line as its partners. Prints the median CPU time (user + system) of each side and
# the ratios. Then, for lumo alone: the demo's walkthrough per command net of start-up, loading
# games of 1k, 5k and 20k objects against reading their bytes, and "take red book" among 25
# to 199 red books.
#
#   bench/run_vm_vs_lua.sh [BUILD_DIR]     default build-bench (a Release tree, made if missing)
#
# LUMO_BENCH_ROUNDS sets the number of rounds (default 5). LUMO_BINARY times another lumo
# binary (an older build, say) with this tree's games. Everything runs on one CPU (the highest
# this script may use, where taskset is there), which takes most of the spread that moves
# between CPUs add to the figures. Installs Debian's lua5.4 and luajit when they are missing;
# without luajit its columns say "-", as they do for a row LuaJIT cannot run. A benchmark, never
# a test: nothing here passes or fails on time.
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

# install PROGRAM PACKAGE: Debian's package when the program is missing; false if that fails.
install() {
  command -v "$1" >/dev/null && return 0
  echo "installing: $2"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q >/dev/null &&
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "$2" >/dev/null &&
    command -v "$1" >/dev/null
}
install lua5.4 lua5.4 || die "lua5.4 is needed"
have_jit=1
install luajit luajit || { have_jit=0; echo "no luajit: its columns stay empty" >&2; }

# An existing tree keeps its options, but must be a Release build: timings of another build
# type would say nothing. Configuring again picks up programs added since it was made.
if [ -f "$build/CMakeCache.txt" ]; then
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  [ "$type" = Release ] || die "$build is a '$type' build; give a Release tree or a new directory"
  cmake -S "$root" -B "$build" >/dev/null
else
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "$jobs" --target lumo lumo_bench_games lumo_demo_game \
  bench_load_bench bench_parse_bench >/dev/null

lumo=${LUMO_BINARY:-$build/lumo}
games=$build/games
[ -x "$lumo" ] || die "no lumo at $lumo"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The rows, one a line: name, lumo's game (in $games) and options, the Lua 5.4 and the LuaJIT
# program, what lumo reads as typed commands (WORD*COUNT: the
# word on COUNT lines; none: no input), and how many runs one timing takes (for rows too short
# to time one run alone; their figures are per run). Fields are separated by the byte 0x1f,
# which no field holds (a tab would not do: read runs adjacent tabs together).
#
# The property stores run with an undo log of the default size given explicitly, and once more
# without one. The log records changes only after a savepoint, and savepoints are written
# before each command: start-up code has none, so with the log on these stores pay for the
# question whether to record, not for records. The "props undo" row runs them in commands, so
# that every store writes its undo record.
rows=()
sep=$'\x1f'
row() { rows+=("$(printf "%s$sep" "$@")"); }
lua=$root/bench/lua
row "startup" bench_empty.gam "-plain" "$lua/empty.lua" "$lua/empty.lua" "" 100
for name in fib loops methods lists strings; do
  row "$name" "bench_$name.gam" "" "$lua/$name.lua" "$lua/$name.lua" "" 1
done
row "props" bench_props.gam "-u 60000" "$lua/props.lua" "$lua/props.lua" "" 1
row "props -u 0" bench_props.gam "-u 0" "$lua/props.lua" "$lua/props.lua" "" 1
row "props undo" bench_props_undo.gam "-u 60000" "$lua/props_undo.lua" "$lua/props_undo.lua" \
  "run*5000" 1

# The store forms: their Lua programs written here from the template.
n=0
while IFS=$'\t' read -r name _ stmt jit; do
  [[ -z $name || $name == \#* ]] && continue
  n=$((n + 1))
  for side in lua jit; do
    s=$stmt
    [ "$side" = jit ] && [ -n "$jit" ] && s=$jit
    # The statement goes in as it is: & and \ are not special to this replacement.
    awk -v row="$name" -v stmt="$s" \
      '{ gsub(/@ROW@/, row); i = index($0, "@STATEMENT@");
         if (i) $0 = substr($0, 1, i - 1) stmt substr($0, i + 11); print }' \
      "$root/bench/store.lua.in" >"$work/store_$n.$side.lua"
  done
  row "$name" "bench_store_$n.gam" "-u 0" "$work/store_$n.lua.lua" "$work/store_$n.jit.lua" "" 1
done <"$root/bench/store_forms"

# The typed commands of each row, written once: $work/in.ROW_INDEX (empty for none).
for i in "${!rows[@]}"; do
  IFS=$sep read -r name _ _ _ _ typed _ <<<"${rows[$i]}"
  : >"$work/in.$i"
  if [ -n "$typed" ]; then
    [[ $typed =~ ^([a-z]+)\*([1-9][0-9]*)$ ]] || die "$name: typed commands must be WORD*COUNT"
    for ((k = 0; k < BASH_REMATCH[2]; k++)); do echo "${BASH_REMATCH[1]}"; done >"$work/in.$i"
  fi
done

pin=()
if command -v taskset >/dev/null; then
  cpu=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | sed 's/.*[-,]//')
  [[ $cpu =~ ^[0-9]+$ ]] && pin=(taskset -c "$cpu")
fi

# timed REPEAT STDIN OUT CMD...: runs CMD REPEAT times; prints the CPU seconds of one run (of
# all its processes) and returns the last run's exit status.
timed() {
  local repeat=$1 stdin=$2 out=$3 rc=0 k
  shift 3
  local TIMEFORMAT='%3U %3S'
  { time {
    for ((k = 0; k < repeat; k++)); do "${pin[@]}" "$@" >"$out" 2>&1 <"$stdin" || rc=$?; done
  }; } 2>"$work/time"
  awk -v n="$repeat" '{ printf "%.5f\n", ($1 + $2) / n }' "$work/time"
  return "$rc"
}

# run_one SIDE ROW_INDEX: runs one side of a row once; appends its CPU seconds to the row's
# list and checks its checksum against the row's. A LuaJIT run that fails or disagrees marks
# the row as one LuaJIT does not run.
declare -A times sums nojit
run_one() {
  local side=$1 i=$2 name game opts luaprog jitprog repeat secs sum rc=0 stdin=/dev/null
  IFS=$sep read -r name game opts luaprog jitprog _ repeat _ <<<"${rows[$i]}"
  local -a cmd
  # shellcheck disable=SC2206  # the options are words
  case $side in
    lumo) cmd=("$lumo" $opts "$games/$game") stdin=$work/in.$i ;;
    lua) cmd=(lua5.4 "$luaprog") ;;
    jit) cmd=(luajit -joff "$jitprog") ;;
  esac
  secs=$(timed "$repeat" "$stdin" "$work/out" "${cmd[@]}") || rc=$?
  sum=$(sed -n 's/^checksum //p' "$work/out")
  if [ "$side" = jit ] && { ((rc != 0)) || [ "$sum" != "${sums[$i]:-$sum}" ]; }; then
    nojit[$i]=1
    return
  fi
  ((rc == 0)) || { cat "$work/out" >&2; die "$name: $side exited with $rc"; }
  [ -n "$sum" ] || { cat "$work/out" >&2; die "$name: $side printed no checksum"; }
  if [ -z "${sums[$i]:-}" ]; then
    sums[$i]=$sum
  elif [ "${sums[$i]}" != "$sum" ]; then
    die "$name: $side computed $sum, another side ${sums[$i]}"
  fi
  times[$side.$i]+="$secs "
}

median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

sides=(lumo lua)
((have_jit)) && sides+=(jit)
for ((round = 1; round <= rounds; round++)); do
  echo "round $round of $rounds" >&2
  for i in "${!rows[@]}"; do
    # Each round starts from another side, so that none always runs first.
    for ((s = 0; s < ${#sides[@]}; s++)); do
      side=${sides[$(((s + round) % ${#sides[@]}))]}
      [ "$side" = jit ] && [ -n "${nojit[$i]:-}" ] && continue
      run_one "$side" "$i"
    done
  done
done

echo "Median CPU seconds (user + system) of $rounds alternated runs; checksums agree."
printf '%-12s %9s %9s %9s %9s %11s\n' program lumo lua lumo/lua luajit lumo/luajit
for i in "${!rows[@]}"; do
  IFS=$sep read -r name _ <<<"${rows[$i]}"
  a=$(median "${times[lumo.$i]}")
  b=$(median "${times[lua.$i]}")
  c=- rc=-
  if ((have_jit)) && [ -z "${nojit[$i]:-}" ]; then
    c=$(median "${times[jit.$i]}")
    rc=$(ratio "$a" "$c")
  fi
  printf '%-12s %9s %9s %9s %9s %11s\n' "$name" "$a" "$b" "$(ratio "$a" "$b")" "$c" "$rc"
done

# The demo's walkthrough: its run less a run that reads no command, per command.
demo=$games/demo.gam
walk=$root/games/demo/walkthrough.cmd
commands=$(grep -c '^>' "$walk")
: >"$work/none"
for ((round = 1; round <= rounds; round++)); do
  times[walk]+="$(timed 5 /dev/null "$work/out" "$lumo" -plain -i "$walk" "$demo") "
  times[start]+="$(timed 5 "$work/none" "$work/out" "$lumo" -plain "$demo") "
done
w=$(median "${times[walk]}")
s=$(median "${times[start]}")
echo
awk -v w="$w" -v s="$s" -v n="$commands" 'BEGIN {
  printf "demo walkthrough: %d commands, %.1f us per command net of start-up (%.2f ms, start-up %.2f ms)\n",
    n, (w - s) * 1e6 / n, w * 1e3, s * 1e3 }'

# Loading and parsing, from the Google Benchmark programs: the medians of `rounds` repetitions
# (at least 3, the fewest that give a median).
gbench() {
  "${pin[@]}" "$build/bench/$1" --benchmark_filter="$2" --benchmark_repetitions=$((rounds < 3 ? 3 : rounds)) \
    --benchmark_report_aggregates_only=true 2>/dev/null | grep '_median'
}
echo
echo "loading (counters: microseconds to read the bytes and to load, their ratio, per object and word):"
gbench bench_load_bench 'LoadVsRead'
echo
echo "parsing (\"take red book\" among N red books, per book; \"take all\" of 200 things):"
gbench bench_parse_bench 'TakeRedBookAmong|TakeAll'
