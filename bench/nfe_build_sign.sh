#!/usr/bin/env bash
# Building, validating against the official schema and signing an outgoing
# invoice of 100 items (the service's fiscal engine, in-process, no network).
# Target: at most 50 ms each. Prints the median and the 95th percentile.
#   bench/nfe_build_sign.sh [build-dir]     (default build/; NFE_BENCH_RUNS=200)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
dir="${1:-build}"
exe="$dir/service/tests/service_tests"
[[ -x "$exe" ]] || die "no $exe: build first (scripts/build.sh $dir)"
"$exe" --gtest_also_run_disabled_tests --gtest_filter='InvoiceBench.*' 2>&1 | grep '^nfe_build_sign' || die "the bench did not run"
