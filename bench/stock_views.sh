#!/usr/bin/env bash
# Browser benchmark of the stock views on the generated shop
# (bench/generate_shop.py: 10,000 products with their stock; then
# bench/generate_lots.py: a lot for each good of the first store), through the
# real agent in front of the real service, in Debian's Chromium driven by
# playwright-core: "Estoque Crítico", "Lotes e Validade" and "Patrimônio em
# Estoque" opened until their tables are drawn, and their requests straight
# from the service.
#
# Usage: bench/stock_views.sh
# Environment:
#   BENCH_RUNS        measured runs of each case (default 15)
#   BENCH_SHOP_DIR    where the generated shop is kept between runs
#                     (default $TMPDIR/mervana-stock-views-shop; made on the first run)
#   MERVANA_BUILD_DIR measure that build instead of building build-bench/
#   BENCH_NO_BUILD=1  do not (re)build build-bench/ first
# The agent's port is fixed: do not run this while tests start agents.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

run_browser_bench stock_views
