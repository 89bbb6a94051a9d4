#!/usr/bin/env bash
# Builds the fuzz harnesses (clang, libFuzzer, ASan/UBSan) in build/fuzz, replays their
# regression inputs, then fuzzes each for a bounded time from its seed corpus. Exits
# non-zero on any finding; the input that caused it is left in build/fuzz/findings/.
#   tests/fuzz/run-fuzzers.sh [seconds per harness, default 30]
# Environment: AF_FUZZ_BUILD (build folder, default build/fuzz), AF_JOBS (build jobs).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-30}
build=${AF_FUZZ_BUILD:-build/fuzz}
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset fuzz -B "$build" >/dev/null
fi
cmake --build "$build" -j "${AF_JOBS:-4}" --target af_fuzzers
mkdir -p "$build/findings"
status=0
for name in packet variant reply filter; do
  bin="$build/bin/fuzz_$name"
  echo "== fuzz_$name: regression inputs"
  "$bin" -timeout=10 tests/fuzz/regress/"$name"/* || status=1
  echo "== fuzz_$name: ${seconds}s from the seed corpus"
  work=$(mktemp -d)
  cp tests/fuzz/corpus/"$name"/* "$work"/
  rc=0
  "$bin" -max_total_time="$seconds" -max_len=8192 -timeout=10 -malloc_limit_mb=512 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$name-" \
    "$work" tests/fuzz/regress/"$name" >"$build/fuzz_$name.log" 2>&1 || rc=$?
  if [ $rc -ne 0 ]; then
    tail -n 60 "$build/fuzz_$name.log"
    status=1
  fi
  grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units)' "$build/fuzz_$name.log" || true
  rm -rf "$work"
done
exit $status
