#!/usr/bin/env bash
# Browser benchmark of the catalogue's screens on the generated shop
# (bench/generate_shop.py: 10,000 products, 200,000 sales with their stock
# movements), through the real agent in front of the real service, in
# Debian's Chromium driven by playwright-core:
#   1. "Produtos e Estoque" opened until its 10,000 rows are drawn, and its
#      category filter changed until the list is redrawn (once the built page
#      has that screen)
#   2. "Movimentações de Estoque" opened until its first page is drawn
#   3. "Tabela de Preços" opened until its rows are drawn
# and one opening of each taken apart (service, agent, JSON, HTML, layout).
#
# Usage: bench/catalogue_screens.sh
# Environment:
#   BENCH_RUNS        measured runs of each case (default 15)
#   BENCH_SHOP_DIR    where the generated shop is kept between runs
#                     (default $TMPDIR/mervana-bench-shop; made on the first run)
#   MERVANA_BUILD_DIR measure that build instead of building build-bench/
#   BENCH_NO_BUILD=1  do not (re)build build-bench/ first
# The agent's port is fixed: do not run this while tests start agents.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

run_browser_bench catalogue_screens
