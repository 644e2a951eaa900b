#!/usr/bin/env bash
# Fuzzes the parsers of outside input with libFuzzer.
#
#   scripts/fuzz.sh [target] [seconds]
#
# target: a folder of fuzz/corpus/ (frame_receiver, command_file, ...; "frame_receiver_fuzz"
# is taken too); none, or "all", runs every target in turn. seconds: how long each target
# runs (default 120).
#
# Builds with Debian's clang (installed through apt-get when missing) in its own build
# folder, build-fuzz/, with -fsanitize=fuzzer,address,undefined over the whole library, then
# runs each target over its seed corpus fuzz/corpus/<target>/ (read only) and its work
# corpus build-fuzz/corpus/<target>/ (the new inputs it finds; never in git).
#
# A fault stops the target and leaves its input in build-fuzz/crashes/<target>/
# (crash-<sha1>, leak-..., timeout-..., oom-...); the script prints where, and exits 1 once
# every target has run. To see it again: build-fuzz/fuzz/<target>_fuzz <that file>.
# To keep it as a regression input once the fault is mended, copy it into the seed corpus
# under a name that says what it holds:
#   cp build-fuzz/crashes/<target>/crash-<sha1> fuzz/corpus/<target>/<what_it_holds>
# Every build then replays it (CTest label "fuzz", part of the test command).
#
# Only loopback addresses are ever used; the targets open no socket.
set -euo pipefail
cd "$(dirname "$0")/.."
export IPLIB_LOOPBACK_ONLY=1

target=${1:-all}
seconds=${2:-120}
target=${target%_fuzz}
build=build-fuzz

if ! command -v clang++ >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y clang
fi
scripts/setup.sh

if [ "$target" = all ]; then
  targets=()
  for folder in fuzz/corpus/*/; do
    name=$(basename "$folder")
    [ -f "fuzz/${name}_fuzz.cpp" ] && targets+=("$name")
  done
else
  if [ ! -f "fuzz/${target}_fuzz.cpp" ]; then
    echo "no fuzz target fuzz/${target}_fuzz.cpp" >&2
    exit 2
  fi
  targets=("$target")
fi

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# The library itself is instrumented for coverage (fuzzer-no-link) and checked by the
# sanitizers (IPLIB_SANITIZE); the targets link libFuzzer's own main.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DIPLIB_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link "${launcher[@]}" >/dev/null
jobs=${IPLIB_FUZZ_JOBS:-2}
cmake --build "$build" -j "$jobs" --target "${targets[@]/%/_fuzz}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for name in "${targets[@]}"; do
  work="$build/corpus/$name"
  crashes="$build/crashes/$name"
  mkdir -p "$work" "$crashes"
  echo "== $name: ${seconds}s"
  log="$build/$name.log"
  # The targets that drive a whole library keep its root under $TMPDIR: a memory file
  # system makes the syncs of its atomic saves free, and the folder goes with the run,
  # also when a fault ended it.
  scratch=$(mktemp -d "$([ -w /dev/shm ] && echo /dev/shm || echo /tmp)/iplib-fuzz.XXXXXX")
  # Leaks are looked for once, when the run ends: several targets keep a whole library
  # from one input to the next, and a leak check after every input that left memory
  # allocated would cost more than the input itself.
  if TMPDIR="$scratch" "$build/fuzz/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 -detect_leaks=0 \
       -artifact_prefix="$crashes/" "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec' "$log" || true
  else
    failed+=("$name")
    tail -n 40 "$log"
    echo "== $name: FAULT; input kept in $crashes/ (log: $log)"
  fi
  rm -rf "$scratch"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "faults in: ${failed[*]}"
  exit 1
fi
