#!/usr/bin/env bash
# Browser benchmark of the web client through the agent, with the demo
# company on loopback and Debian's Chromium driven by playwright-core:
#   1. navigation to a usable landing page (its script has run and
#      "Acessar sistema" can be clicked): a first visit on a new browser
#      profile, and later visits once the service worker holds the page
#   2. pressing "Entrar" until the first screen is drawn (the content area
#      filled and the next frame painted)
#   3. the point of sale with a catalogue of BENCH_PRODUCTS products: opening
#      it, and one keystroke in its search until the list is redrawn
#
# Usage: bench/web_client_bench.sh
# Environment:
#   BENCH_RUNS       measured runs of each case (default 20)
#   BENCH_PRODUCTS   products in the point of sale's catalogue (default 10000)
#   BENCH_NO_BUILD=1 do not (re)build build-bench/ first
# The agent's port is fixed: do not run this while tests start agents.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

scripts/deps.sh test >/dev/null
build_bench "agent and service" build-bench/agent/mervana-desktop ""
(cd tests/browser && npm ci --no-audit --no-fund --silent)
mkdir -p bench/results
export MERVANA_BUILD_DIR=build-bench MERVANA_TEST_OUTPUT="${TMPDIR:-/tmp}/mervana-web-bench"
node bench/web_client_bench.mjs | tee bench/results/web_client.md
node bench/point_of_sale_bench.mjs | tee bench/results/point_of_sale.md
