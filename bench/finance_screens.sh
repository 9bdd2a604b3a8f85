#!/usr/bin/env bash
# Browser benchmark of the finance screens on the generated shop with two
# years of accounts (bench/generate_shop.py, then bench/generate_accounts.py:
# about 50,000 accounts over three stores), through the real agent in front
# of the real service, in Debian's Chromium driven by playwright-core:
#   1. "Contas a Receber" opened with its totals, until its table is drawn
#   2. "Financeiro", the overview, opened with its five totals
#   3. a year of cash flow applied, realised and projected
#   4. a client's statement with hundreds of accounts (once the built page
#      has that screen)
# then the same requests timed straight from the service.
#
# Usage: bench/finance_screens.sh
# Environment:
#   BENCH_RUNS        measured runs of each case (default 15)
#   BENCH_SHOP_DIR    where the shop with its accounts is kept between runs
#                     (default $TMPDIR/mervana-bench-finance-shop; made on the
#                     first run, or again when it lacks the finance mark)
#   MERVANA_BUILD_DIR measure that build instead of building build-bench/
#   BENCH_NO_BUILD=1  do not (re)build build-bench/ first
# The agent's port is fixed: do not run this while tests start agents.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

run_browser_bench finance_screens
