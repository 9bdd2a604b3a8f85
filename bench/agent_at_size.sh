#!/usr/bin/env bash
# The desktop agent at the generated shop's size (bench/agent_at_size.mjs):
# a changed product list through the agent against the service, small reads
# while cache.json is rewritten, offline sales with 1,000 queued, and the
# time the queue takes to drain when the service is back.
#
# Usage: bench/agent_at_size.sh
# Environment:
#   BENCH_RUNS        changed-list reads each way (default 20)
#   BENCH_QUEUED      sales queued before the timed ones (default 1000)
#   BENCH_SALES       offline sales timed with that queue (default 300)
#   BENCH_SHOP_DIR    where the generated shop is kept between runs
#                     (default $TMPDIR/mervana-bench-shop; made on the first run)
#   MERVANA_BUILD_DIR measure that build instead of building build-bench/
#   BENCH_NO_BUILD=1  do not (re)build build-bench/ first
# The agent's port is fixed: do not run this while tests start agents.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

run_browser_bench agent_at_size
