#!/usr/bin/env bash
# Supplier invoice import benchmark, on loopback: previewing and importing
# an authorised invoice (nfeProc) of many items.
#
# Starts mervana-service with --demo on a fresh data directory, stops it,
# grows the catalogue with python3's sqlite3 (bench/seed_catalogue.py),
# restarts it and signs in as "gerente". bench/generate_invoice.py writes the
# invoices: BENCH_ITEMS items each, the first half carrying the EANs of
# stocked products (matched), the rest codes no product has (registered as
# new products by the import), three instalments. One preview is sent first
# and timed apart: it compiles the official schemas, once per process. Then
# the same file is previewed BENCH_RUNS times (POST /fiscal/entrada/xml/preview:
# read, schema validation, matching), and BENCH_RUNS different invoices
# (each its own access key) are imported into deposit 1 (POST
# /fiscal/entrada/xml/importar: purchase, a stock entry and cost update per
# line, new products, three payables, in one write transaction), each timed
# with curl (time to the whole answer). Before anything is counted the
# answers are checked: the preview's items and matches, the first import's
# new products and payables, and a second import of the same file refused
# with 409. Afterwards purchases, imported invoices, stock entries and
# payables are counted against what was sent.
#
# Usage: bench/invoice_import_bench.sh
# Environment:
#   BENCH_RUNS         previews and imports timed (default 30)
#   BENCH_ITEMS        items per invoice (default 500)
#   BENCH_PRODUCTS     active products after seeding (default 2000)
#   BENCH_NO_BUILD=1   do not (re)build build-bench/ first
#   MERVANA_SERVICE    service binary (default build-bench/service/mervana-service;
#                      giving one also skips the build)
#   SERVICE_PORT       first port tried on 127.0.0.1 (default 18966)
# Needs curl and python3. Prints a Markdown table and writes it to
# bench/results/invoice_import.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"

runs="${BENCH_RUNS:-30}"
items="${BENCH_ITEMS:-500}"
products="${BENCH_PRODUCTS:-2000}"
first_port="${SERVICE_PORT:-18966}"
service="${MERVANA_SERVICE:-$root/build-bench/service/mervana-service}"
out_dir="$root/bench/results"
out_file="$out_dir/invoice_import.md"
target_preview_ms=200  # p50 and p95 of a preview of 500 items
target_import_ms=500   # p50 and p95 of an import of 500 items

for tool in curl python3; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool not found"
done
[[ "$runs" =~ ^[0-9]+$ && "$runs" -ge 2 ]] || die "BENCH_RUNS must be a number >= 2"
[[ "$items" =~ ^[0-9]+$ && "$items" -ge 2 && "$items" -le 990 ]] || die "BENCH_ITEMS must be 2..990"
matching=$((items / 2))
[[ "$products" =~ ^[0-9]+$ && "$products" -ge $((matching + 60)) ]] || die "BENCH_PRODUCTS too small for BENCH_ITEMS"

port=$(free_port "$first_port")
base="http://127.0.0.1:$port"

commit=$(bench_commit)
build_bench service "$service" "${MERVANA_SERVICE:-}"

bench_service_home invoice-bench

log "creating the demo company in $data ..."
start_service --demo
stop_service
log "seeding $products active products ..."
read -r seeded_active _ < <(python3 "$root/bench/seed_catalogue.py" "$db" "$products")
[[ "$seeded_active" == "$products" ]] || die "seeded $seeded_active active products, wanted $products"
# The EANs the matched half carries: distinct stocked products.
eans=$(python3 - "$db" "$matching" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
rows = db.execute("SELECT gtin_ean FROM produtos WHERE tipo_cadastro = 'PRODUTO' AND length(gtin_ean) = 13 "
                  "ORDER BY id DESC LIMIT ?", (int(sys.argv[2]),)).fetchall()
print(",".join(r[0] for r in rows))
PY
)
[[ $(tr ',' '\n' <<<"$eans" | sort -u | wc -l) == "$matching" ]] || die "not $matching distinct EANs in the catalogue"

log "writing $((runs + 1)) invoices of $items items ..."
python3 "$root/bench/generate_invoice.py" "$tmp/preview.xml" 1000 "$items" "$eans"
for ((n = 0; n < runs; n++)); do
  python3 "$root/bench/generate_invoice.py" "$tmp/import-$n.xml" $((2001 + n)) "$items" "$eans"
done

start_service
token=$(curl -fsS --max-time 30 -H 'Content-Type: application/json' \
  -d "{\"usuario\":\"gerente\",\"senha\":\"$demo_password\"}" "$base/auth/login" |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["access_token"])') ||
  die "login as gerente failed: $(tail -n 5 "$tmp/service.log")"
auth="Authorization: Bearer $token"

upload() { # path file -> "status seconds", the answer in $tmp/answer.json
  curl -sS --max-time 60 -o "$tmp/answer.json" -w '%{http_code} %{time_total}\n' -H "$auth" \
    -F "file=@$2;type=text/xml" "$base$1"
}
import_path="/fiscal/entrada/xml/importar?unidade_id=1&deposito_id=1&atualizar_custo=true&cadastrar_produtos=true&gerar_financeiro=true"

read -r status first_preview < <(upload /fiscal/entrada/xml/preview "$tmp/preview.xml")
[[ "$status" == 200 ]] || die "the preview answered $status: $(cat "$tmp/answer.json")"
python3 - "$tmp/answer.json" "$items" "$matching" <<'PY' || die "the preview is not what was sent: $(head -c 400 "$tmp/answer.json")"
import json, sys
a = json.load(open(sys.argv[1]))
items = a["nota"]["itens"]
assert len(items) == int(sys.argv[2]), len(items)
assert sum(1 for i in items if i["produto_id"]) == int(sys.argv[3])
assert a["avisos_validacao"] == [], a["avisos_validacao"]
PY
first_preview_ms=$(awk -v s="$first_preview" 'BEGIN { printf "%.1f", s * 1000 }')

: >"$tmp/preview-times.txt"
log "previewing $runs times ..."
for ((n = 0; n < runs; n++)); do
  read -r status seconds < <(upload /fiscal/entrada/xml/preview "$tmp/preview.xml")
  [[ "$status" == 200 ]] || die "preview answered $status: $(cat "$tmp/answer.json")"
  echo "$seconds" >>"$tmp/preview-times.txt"
done

: >"$tmp/import-times.txt"
log "importing $runs invoices ..."
for ((n = 0; n < runs; n++)); do
  read -r status seconds < <(upload "$import_path" "$tmp/import-$n.xml")
  [[ "$status" == 201 ]] || die "import $n answered $status: $(cat "$tmp/answer.json")"
  if ((n == 0)); then
    python3 - "$tmp/answer.json" "$((items - matching))" <<'PY' || die "the first import: $(cat "$tmp/answer.json")"
import json, sys
a = json.load(open(sys.argv[1]))
assert a["produtos_cadastrados"] == int(sys.argv[2]), a
assert a["contas_pagar_geradas"] == 3, a
PY
    read -r again _ < <(upload "$import_path" "$tmp/import-0.xml")
    [[ "$again" == 409 ]] || die "a second import of the same file answered $again: $(cat "$tmp/answer.json")"
  fi
  echo "$seconds" >>"$tmp/import-times.txt"
done
stop_service

read -r purchases notes movements payables < <(python3 - "$db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
q = lambda s: db.execute(s).fetchone()[0]
print(q("SELECT COUNT(*) FROM compras WHERE origem = 'NFE'"), q("SELECT COUNT(*) FROM notas_entrada"),
      q("SELECT COUNT(*) FROM movimentos_estoque WHERE origem = 'COMPRA'"),
      q("SELECT COUNT(*) FROM contas_financeiras WHERE origem = 'COMPRA'"))
PY
)
[[ "$purchases" == "$runs" && "$notes" == "$runs" ]] || die "$purchases purchases and $notes invoices for $runs imports"
[[ "$movements" == $((runs * items)) ]] || die "$movements stock entries for $((runs * items)) items"
[[ "$payables" == $((runs * 3)) ]] || die "$payables payables for $((runs * 3)) instalments"

percentiles() {
  python3 - "$1" <<'PY'
import sys
t = sorted(float(x) * 1000 for x in open(sys.argv[1]) if x.strip())
def pct(p):
    return t[min(len(t) - 1, max(0, int(round(p / 100 * len(t) + 0.5)) - 1))]
print(f"{pct(50):.1f} {pct(95):.1f} {t[-1]:.1f}")
PY
}
read -r preview_p50 preview_p95 preview_max < <(percentiles "$tmp/preview-times.txt")
read -r import_p50 import_p95 import_max < <(percentiles "$tmp/import-times.txt")
verdict() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { print (a <= t && b <= t) ? "meets" : "MISSES" }'; }
size=$(wc -c <"$tmp/preview.xml")

mkdir -p "$out_dir"
{
  echo "## Supplier invoice import benchmark"
  echo
  echo "Commit $commit, $(date -u +%Y-%m-%d), $(nproc) cores, data in ${TMPDIR:-/tmp} ($(df -T "${TMPDIR:-/tmp}" | awk 'NR == 2 { print $2 }'))."
  echo "$products active products; invoices of $items items ($(fmt_bytes "$size")), $matching matching products by EAN, $((items - matching)) new, three instalments."
  echo
  echo "| Measure | p50 | p95 | max | Target |"
  echo "|---|---|---|---|---|"
  echo "| POST /fiscal/entrada/xml/preview, $items items, $runs runs | $preview_p50 ms | $preview_p95 ms | $preview_max ms | ≤ $target_preview_ms ms ($(verdict "$preview_p50" "$preview_p95" "$target_preview_ms")) |"
  echo "| POST /fiscal/entrada/xml/importar, $items items, $runs invoices | $import_p50 ms | $import_p95 ms | $import_max ms | ≤ $target_import_ms ms ($(verdict "$import_p50" "$import_p95" "$target_import_ms")) |"
  echo
  echo "The first preview after start, which also compiles the official schemas, took $first_preview_ms ms."
  echo "Checked: $purchases purchases and $notes imported invoices for $runs imports, $movements stock entries for $((runs * items)) items, $payables payables for $((runs * 3)) instalments, $((items - matching)) products registered by the first import, a second import of the same file refused with 409."
} | tee "$out_file"
