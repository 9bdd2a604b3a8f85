#!/usr/bin/env bash
# Browser benchmark of the sales centre ("Pedidos de Venda") on the generated
# shop with two years of orders and sales of Loja Centro (bench/generate_shop.py,
# then bench/generate_sales_history.py), through the real agent in front of the real
# service, in Debian's Chromium driven by playwright-core: the screen opened
# from the menu until its first page of rows is drawn and painted, then the
# whole list laid out, a search by client, and the same request timed straight
# from the service.
#
# Usage: bench/sales_centre_screen.sh
# Environment:
#   BENCH_RUNS        measured runs of each case (default 15)
#   BENCH_SHOP_DIR    where the shop is kept between runs (default
#                     $TMPDIR/mervana-bench-sales-centre-shop; made on the
#                     first run, or again when it lacks its mark)
#   MERVANA_BUILD_DIR measure that build instead of building build-bench/
#   BENCH_NO_BUILD=1  do not (re)build build-bench/ first
# The agent's port is fixed: do not run this while tests start agents.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

run_browser_bench sales_centre_screen
