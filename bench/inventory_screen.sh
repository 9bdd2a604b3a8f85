#!/usr/bin/env bash
# Browser benchmark of the stock count on the generated shop
# (bench/generate_shop.py: 10,000 products in every deposit), through the real
# agent in front of the real service, in Debian's Chromium driven by
# playwright-core:
#   1. "Inventário / Conferência de Estoque" opened until the first deposit's
#      10,000 rows are ready, those in view drawn (target 500 ms)
#   2. 1,000 differences posted from the page (target 300 ms)
#
# Usage: bench/inventory_screen.sh
# Environment:
#   BENCH_RUNS        measured runs of each case (default 15)
#   BENCH_SHOP_DIR    where the generated shop is kept between runs (shared
#                     with bench/catalogue_screens.sh)
#   MERVANA_BUILD_DIR measure that build instead of building build-bench/
#   BENCH_NO_BUILD=1  do not (re)build build-bench/ first
# The agent's port is fixed: do not run this while tests start agents.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

run_browser_bench inventory_screen
