#!/usr/bin/env bash
# Builds the library and the benchmarks in Release (folder build-bench) and runs the
# benchmarks against the real library program, on loopback addresses only.
#
#   bench/run.sh            the full run: 1000 terminals, 20 s per measurement
#   bench/run.sh --quick    100 terminals and short periods, for trying changes
#   bench/run.sh --before OLD --after NEW
#                           runs each benchmark against two library programs (for example
#                           the build of a `git worktree` of main and this one, of the same
#                           build type) and ends with their headline figures side by side
#   bench/run.sh --only "idle_bench sigkill_bench"   only these benchmarks
#   bench/run.sh [options] -- ARGS   ARGS are passed on to every benchmark
#
# The figures go to standard output and to build-bench/bench-results.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
export IPLIB_LOOPBACK_ONLY=1

all=(packets_bench commands_bench ack_latency_bench idle_bench sigkill_bench flapping_bench validation_bench macro_bench console_feed_bench stalled_consumer_bench descriptor_limit_bench soak_bench)
benches=("${all[@]}")
quick=0
before=""
after=""
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --before) before=$(realpath "$2"); shift ;;
    --after) after=$(realpath "$2"); shift ;;
    --only) read -r -a benches <<<"$2"; shift ;;
    --) shift; extra=("$@"); break ;;
    *) echo "unknown option $1 (see the head of $0)" >&2; exit 2 ;;
  esac
  shift
done
if { [ -n "$before" ] && [ -z "$after" ]; } || { [ -z "$before" ] && [ -n "$after" ]; }; then
  echo "--before and --after go together" >&2; exit 2
fi

quick_args() {
  case "$1" in
    packets_bench) echo --terminals 100 --period 5 --idle 3 --drain 5 ;;
    commands_bench) echo --terminals 100 --period 5 --drain 5 --round-trips 1000 ;;
    ack_latency_bench) echo --terminals 100 --period 5 --drain 5 ;;
    idle_bench) echo --terminals 100 --idle 5 --busy 5 --rate 10 ;;
    sigkill_bench) echo --kills 3 --drain 5 ;;
    flapping_bench) echo --terminals 100 --duration 10 --drain 10 ;;
    validation_bench) echo --period 5 ;;
    macro_bench) echo --terminals 20 --lines 1000 --after 3 ;;
    console_feed_bench) echo --terminals 100 --rate 10 --period 10 ;;
    stalled_consumer_bench) echo --duration 20 --sample 5 ;;
    descriptor_limit_bench) echo --terminals 150 --open-files 64 --duration 10 ;;
    soak_bench) echo --terminals 100 --rate 1 --duration 60 ;;
  esac
}

jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=("${benches[@]}")
[ -z "$before" ] && targets+=(iplib)
cmake --build build-bench -j "$jobs" --target "${targets[@]}"

# run_one BENCH PROGRAM OUTPUT
run_one() {
  local args=()
  [ "$quick" = 1 ] && read -r -a args <<<"$(quick_args "$1")"
  "build-bench/bench/$1" --iplib "$2" "${args[@]}" "${extra[@]}" 2>&1 | tee "$3" || echo "$1 ended with status $?"
}

results=build-bench/bench-results.txt
{
  echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -sr), commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
  if [ -z "$before" ]; then
    for b in "${benches[@]}"; do run_one "$b" build-bench/iplib "build-bench/$b.txt"; echo; done
  else
    echo "# before: $before"
    echo "# after:  $after"
    for b in "${benches[@]}"; do
      echo "---- $b, before"; run_one "$b" "$before" "build-bench/$b.before.txt"; echo
      echo "---- $b, after"; run_one "$b" "$after" "build-bench/$b.after.txt"; echo
    done
    echo "==== headline figures"
    printf '%-45s %12s %12s  %-12s %s\n' figure before after unit "aim, floor"
    for b in "${benches[@]}"; do
      awk -F'\t' '
        FNR == NR { if ($1 == "FIGURE") { if (!($2 in old)) order[++n] = $2; old[$2] = $3; unit[$2] = $4; aim[$2] = $5 } next }
        $1 == "FIGURE" { if (!($2 in old)) { order[++n] = $2; unit[$2] = $4; aim[$2] = $5 } new[$2] = $3 }
        END { for (i = 1; i <= n; ++i) { k = order[i]
                printf "%-45s %12s %12s  %-12s %s\n", k, (k in old) ? old[k] : "-", (k in new) ? new[k] : "-", unit[k], aim[k] } }
      ' "build-bench/$b.before.txt" "build-bench/$b.after.txt"
    done
  fi
} 2>&1 | tee "$results"
