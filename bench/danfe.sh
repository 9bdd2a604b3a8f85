#!/usr/bin/env bash
# DANFE benchmark: the PDF of an authorised invoice of 100 items (three A4
# pages, the key's barcode), from the nfeProc's text to the PDF's bytes,
# in-process (service/tests/danfe_bench.cpp; the drawing code is the
# service's own library, optimised as the build says), and the NFC-e's
# receipt with its QR code. One DANFE is drawn first and not counted (fonts
# loaded once per process, as in a running service).
#
# Usage: bench/danfe.sh
# Environment:
#   BENCH_RUNS         DANFEs timed (default 100)
#   BENCH_NO_BUILD=1   do not (re)build the program in build/ first
# Prints a Markdown table and writes it to bench/results/danfe.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"

runs="${BENCH_RUNS:-100}"
[[ "$runs" =~ ^[0-9]+$ && "$runs" -ge 2 ]] || die "BENCH_RUNS must be a number >= 2"
target_ms=200  # p95 of a DANFE of 100 items
program="$root/build/service/tests/danfe_bench"
if [[ "${BENCH_NO_BUILD:-}" != 1 ]]; then
  log "building danfe_bench in build/ ..."
  MERVANA_BUILD_TARGET=danfe_bench scripts/build.sh build >/dev/null
fi
[[ -x "$program" ]] || die "$program not found (build with MERVANA_TESTS on)"

nfe=$("$program" "$runs")
nfce=$("$program" "$runs" --nfce)
p95=$(sed -n 's/.*p95 \([0-9.]*\) ms.*/\1/p' <<<"$nfe")
verdict=$(awk -v p="$p95" -v t="$target_ms" 'BEGIN { print (p <= t ? "within" : "OVER") }')

mkdir -p bench/results
{
  echo "# DANFE benchmark"
  echo
  echo "$(date -u +%Y-%m-%d), commit $(git rev-parse --short HEAD 2>/dev/null || echo '?'), $(nproc) cores, $runs runs each."
  echo
  echo "| Document | Result |"
  echo "|---|---|"
  echo "| $(cut -d: -f1 <<<"$nfe") | $(cut -d: -f2- <<<"$nfe" | sed 's/^ //') |"
  echo "| $(cut -d: -f1 <<<"$nfce") | $(cut -d: -f2- <<<"$nfce" | sed 's/^ //') |"
  echo
  echo "Target: a DANFE of 100 items in at most ${target_ms} ms (p95): $verdict."
} | tee bench/results/danfe.md
