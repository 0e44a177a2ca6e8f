#!/usr/bin/env bash
# A fuzzing campaign: every fuzz target (or those named) for SECONDS each, all at once under
# the lowest priority, each starting from its kept corpus (fuzz/corpus/<target>), its seeds and
# its regression inputs, with its dictionary when it has one. Afterwards each target's corpus
# is minimised (libFuzzer's -merge=1) into fuzz/corpus/<target>, so that the next campaign
# starts where this one ended, and a report gives per target the executions, the rate, the
# coverage (cov: edges, ft: features), the corpus kept and whether it found a fault.
#
#   fuzz/campaign.sh SECONDS [target...]
#
# Builds the targets first (./dev.sh fuzz-build, in LUMO_FUZZ_BUILD, default build-fuzz). Work,
# logs and any crash inputs go to its campaign/ folder; the report is also written to
# campaign/report.txt there. Exits 1 when a target found a fault (its input:
# campaign/crash-<target>-*).
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# < 1)) || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/campaign.sh SECONDS [target...]" >&2
  exit 2
fi
secs=$1
shift

./dev.sh fuzz-build >/dev/null
build=${LUMO_FUZZ_BUILD:-build-fuzz}
bin=$PWD/$build/fuzz
out=$PWD/$build/campaign
targets=("$@")
if ((${#targets[@]} == 0)); then
  for src in fuzz/fuzz_*.cpp; do
    t=$(basename "$src" .cpp)
    targets+=("${t#fuzz_}")
  done
fi

# The inputs a target starts from: its work folder (where new finds go) first.
inputs_of() {
  local t=$1
  echo "$out/work/$t" "$bin/corpus/$t"
  [ -d "fuzz/corpus/$t" ] && echo "$PWD/fuzz/corpus/$t"
  [ -d "fuzz/regressions/$t" ] && echo "$PWD/fuzz/regressions/$t"
  return 0
}

mkdir -p "$out"
for t in "${targets[@]}"; do
  [ -x "$bin/fuzz_$t" ] || { echo "no fuzz target $t" >&2; exit 2; }
  mkdir -p "$out/work/$t"
  rm -f "$out/rc-$t"
  opts=()
  [ -f "$bin/corpus/$t.dict" ] && opts+=("-dict=$bin/corpus/$t.dict")
  # -len_control as by default: a target with a mutator of its own would otherwise grow its
  # inputs without check.
  # shellcheck disable=SC2046
  (
    cd "$out"
    rc=0
    nice -n 19 "$bin/fuzz_$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
      -len_control=100 -print_final_stats=1 -artifact_prefix="$out/crash-$t-" "${opts[@]}" $(inputs_of "$t") \
      >"log-$t.txt" 2>&1 || rc=$?
    echo "$rc" >"rc-$t"
  ) &
done
wait

# Minimise: the smallest set of inputs with the same coverage replaces the kept corpus.
for t in "${targets[@]}"; do
  merged=$out/merged-$t
  rm -rf "$merged"
  mkdir -p "$merged"
  nice -n 19 "$bin/fuzz_$t" -merge=1 -timeout=10 -rss_limit_mb=2048 "$merged" \
    $(inputs_of "$t") >"$out/merge-$t.txt" 2>&1 || true
  if [ -n "$(ls -A "$merged")" ]; then
    rm -rf "fuzz/corpus/$t"
    mkdir -p fuzz/corpus
    mv "$merged" "fuzz/corpus/$t"
  fi
done

failed=0
{
  printf '%-8s %12s %8s %7s %8s %7s %9s  %s\n' target executions "exec/s" cov ft inputs bytes result
  for t in "${targets[@]}"; do
    log=$out/log-$t.txt
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    # The last status line that gives the coverage: "#N ... cov: C ft: F ...".
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
    files=$(find "fuzz/corpus/$t" -type f 2>/dev/null | wc -l)
    size=$(du -sb "fuzz/corpus/$t" 2>/dev/null | cut -f1)
    result=ok
    if [ "$(cat "$out/rc-$t" 2>/dev/null)" != 0 ]; then
      result="FAULT (log: $log)"
      failed=1
    fi
    printf '%-8s %12s %8s %7s %8s %7s %9s  %s\n' "$t" "${runs:-?}" "${rate:-?}" "${cov:-?}" \
      "${ft:-?}" "$files" "${size:-0}" "$result"
  done
  echo "($secs s per target; corpus: fuzz/corpus/<target>, minimised)"
} | tee "$out/report.txt"
exit "$failed"
