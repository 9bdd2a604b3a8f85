#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour
# sanitizers) into build-fuzz/ and runs each on its corpus for the given
# seconds, one after the other on one core. Fails on any crash, leak,
# sanitizer report, broken invariant, time-out or excess of memory.
# Usage: scripts/fuzz.sh [seconds-per-target] [target...]
#   (default 10 s; targets by name, e.g. "sale_queue", default all)
#
# New inputs found along the way go to build-fuzz/found/<target>, never into
# the corpus kept in fuzz/corpus/; a crashing input is written to
# build-fuzz/artifacts/ and named in the output.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
shift || true

# The dictionary each target's mutations draw from.
declare -A dictionary=(
  [agent_request]=http [http_server]=http [store_files]=json [sale_queue]=json [cached_stock]=json
  [json_body]=json [multipart]=multipart [nfe_reader]=xml)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(agent_request http_server store_files sale_queue cached_stock json_body multipart nfe_reader)

scripts/build.sh build-fuzz -DMERVANA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo

mkdir -p build-fuzz/artifacts
# Where the targets write the agent's files: in memory when possible, and
# removed at the end even when a crash left a target's own directory behind.
scratch_base=/dev/shm
[ -d "$scratch_base" ] && [ -w "$scratch_base" ] || scratch_base="${TMPDIR:-/tmp}"
export MERVANA_FUZZ_SCRATCH="$(mktemp -d "$scratch_base/mervana-fuzz-run-XXXXXX")"
trap 'rm -rf "$MERVANA_FUZZ_SCRATCH"' EXIT
failed=()
for name in "${targets[@]}"; do
  [ -n "${dictionary[$name]:-}" ] || { echo "unknown fuzz target: $name" >&2; exit 2; }
  found="build-fuzz/found/$name"
  mkdir -p "$found"
  echo "== fuzz_$name for ${seconds} s"
  # An input taking over 10 s is a hang. Leaks are checked during the run,
  # not only at its end.
  if ! ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      "build-fuzz/fuzz/fuzz_$name" "$found" "fuzz/corpus/$name" \
      -dict="fuzz/dict/${dictionary[$name]}.dict" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/artifacts/$name-" 2>"build-fuzz/fuzz_$name.log"; then
    tail -n 60 "build-fuzz/fuzz_$name.log" >&2
    failed+=("$name")
    continue
  fi
  grep -E "^stat::number_of_executed_units|^stat::new_units_added" "build-fuzz/fuzz_$name.log" | tr '\n' ' '
  echo
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]} (inputs in build-fuzz/artifacts/, logs in build-fuzz/fuzz_<target>.log)" >&2
  exit 1
fi
echo "fuzzing: every target ran ${seconds} s without a finding"
