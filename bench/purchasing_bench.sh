#!/usr/bin/env bash
# Purchasing benchmark, on loopback: receiving a purchase order of many lines.
#
# Starts mervana-service with --demo on a fresh data directory, stops it,
# grows the catalogue with python3's sqlite3 (bench/seed_catalogue.py) so an
# order can hold BENCH_LINES different products, restarts it and signs in as
# "gerente". It then writes BENCH_ORDERS purchase orders of BENCH_LINES lines
# each (products chosen at random, never a service) and receives each one
# once with POST /pedidos-compra/{id}/receber, into deposit 1, timing every
# receipt with curl (time to the whole answer). A receipt books the purchase,
# a stock entry and a cost update per line, and its payable, in one write
# transaction. Before anything is counted, the first receipt is checked: 201
# with a compra_id, and a second receipt of the same order is refused with
# 409. Afterwards the purchases booked are counted against the orders, and
# the stock movements against the lines.
#
# Usage: bench/purchasing_bench.sh
# Environment:
#   BENCH_ORDERS       orders received (default 30)
#   BENCH_LINES        lines per order (default 200)
#   BENCH_PRODUCTS     active products after seeding (default 2000)
#   BENCH_NO_BUILD=1   do not (re)build build-bench/ first
#   MERVANA_SERVICE    service binary (default build-bench/service/mervana-service;
#                      giving one also skips the build)
#   SERVICE_PORT       first port tried on 127.0.0.1 (default 18866)
# Needs curl and python3. Prints a Markdown table and writes it to
# bench/results/purchasing.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"

orders="${BENCH_ORDERS:-30}"
lines="${BENCH_LINES:-200}"
products="${BENCH_PRODUCTS:-2000}"
first_port="${SERVICE_PORT:-18866}"
service="${MERVANA_SERVICE:-$root/build-bench/service/mervana-service}"
out_dir="$root/bench/results"
out_file="$out_dir/purchasing.md"
target_receipt_ms=200  # p50 and p95 of a receipt of 200 lines

for tool in curl python3; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool not found"
done
[[ "$orders" =~ ^[0-9]+$ && "$orders" -ge 2 ]] || die "BENCH_ORDERS must be a number >= 2"
[[ "$lines" =~ ^[0-9]+$ && "$lines" -ge 1 && "$lines" -le 1000 ]] || die "BENCH_LINES must be 1..1000"
[[ "$products" =~ ^[0-9]+$ && "$products" -ge $((lines + 10)) ]] || die "BENCH_PRODUCTS must exceed BENCH_LINES"

port=$(free_port "$first_port")
base="http://127.0.0.1:$port"

commit=$(bench_commit)
build_bench service "$service" "${MERVANA_SERVICE:-}"

bench_service_home purchasing-bench

log "creating the demo company in $data ..."
start_service --demo
stop_service
log "seeding $products active products ..."
read -r seeded_active max_id service_ids _ < <(python3 "$root/bench/seed_catalogue.py" "$db" "$products")
[[ "$seeded_active" == "$products" ]] || die "seeded $seeded_active active products, wanted $products"

start_service
token=$(curl -fsS --max-time 30 -H 'Content-Type: application/json' \
  -d "{\"usuario\":\"gerente\",\"senha\":\"$demo_password\"}" "$base/auth/login" |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["access_token"])') ||
  die "login as gerente failed: $(tail -n 5 "$tmp/service.log")"
auth="Authorization: Bearer $token"

# The order bodies: BENCH_LINES distinct stocked products each, at random.
python3 - "$tmp" "$orders" "$lines" "$max_id" "$service_ids" <<'PY'
import json, random, sys
tmp, orders, lines, max_id, services = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
skip = {int(s) for s in services.split(",") if s.isdigit()}
pool = [p for p in range(1, max_id + 1) if p not in skip]
random.seed(7)
for n in range(orders):
    items = [{"produto_id": p, "quantidade": random.randint(1, 48), "preco": round(random.uniform(1, 90), 2), "desconto": 0}
             for p in random.sample(pool, lines)]
    body = {"unidade_id": 1, "fornecedor_id": 9, "previsao_entrega": "", "prazo_pagamento_dias": 28,
            "forma_pagamento": "Boleto", "desconto": 0, "observacao": "", "itens": items}
    with open(f"{tmp}/order-{n}.json", "w") as f:
        json.dump(body, f)
PY

post() { # path body-file -> "status" and the answer in $tmp/answer.json
  curl -sS --max-time 60 -o "$tmp/answer.json" -w '%{http_code}' -H "$auth" -H 'Content-Type: application/json' \
    --data-binary "@$2" "$base$1"
}
answer_field() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get(sys.argv[2]))' "$tmp/answer.json" "$1"; }

log "writing $orders orders of $lines lines ..."
order_ids=()
for ((n = 0; n < orders; n++)); do
  status=$(post /pedidos-compra "$tmp/order-$n.json")
  [[ "$status" == 201 ]] || die "new order answered $status: $(cat "$tmp/answer.json")"
  order_ids+=("$(answer_field id)")
done

printf '{"deposito_id":1,"documento":"NF bench","forma_pagamento":"","vencimento":"","observacao":""}' >"$tmp/receipt.json"
: >"$tmp/times.txt"
log "receiving each order once ..."
for ((n = 0; n < orders; n++)); do
  id=${order_ids[$n]}
  read -r status seconds < <(curl -sS --max-time 60 -o "$tmp/answer.json" -w '%{http_code} %{time_total}\n' \
    -H "$auth" -H 'Content-Type: application/json' --data-binary "@$tmp/receipt.json" \
    "$base/pedidos-compra/$id/receber")
  [[ "$status" == 201 ]] || die "receipt of order $id answered $status: $(cat "$tmp/answer.json")"
  if ((n == 0)); then
    purchase=$(answer_field compra_id)
    [[ "$purchase" =~ ^[0-9]+$ ]] || die "the receipt has no compra_id: $(cat "$tmp/answer.json")"
    again=$(post "/pedidos-compra/$id/receber" "$tmp/receipt.json")
    [[ "$again" == 409 ]] || die "a second receipt answered $again: $(cat "$tmp/answer.json")"
  fi
  echo "$seconds" >>"$tmp/times.txt"
done
stop_service

read -r purchases movements < <(python3 - "$db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
print(db.execute("SELECT COUNT(*) FROM compras").fetchone()[0],
      db.execute("SELECT COUNT(*) FROM movimentos_estoque WHERE origem = 'COMPRA'").fetchone()[0])
PY
)
[[ "$purchases" == "$orders" ]] || die "$purchases purchases booked for $orders orders"
[[ "$movements" == $((orders * lines)) ]] || die "$movements stock movements for $((orders * lines)) lines"

read -r p50 p95 max < <(python3 - "$tmp/times.txt" <<'PY'
import sys
t = sorted(float(x) * 1000 for x in open(sys.argv[1]) if x.strip())
def pct(p):
    return t[min(len(t) - 1, max(0, int(round(p / 100 * len(t) + 0.5)) - 1))]
print(f"{pct(50):.1f} {pct(95):.1f} {t[-1]:.1f}")
PY
)
verdict=$(awk -v a="$p50" -v b="$p95" -v t="$target_receipt_ms" 'BEGIN { print (a <= t && b <= t) ? "meets" : "MISSES" }')

mkdir -p "$out_dir"
{
  echo "## Purchasing service benchmark"
  echo
  echo "Commit $commit, $(date -u +%Y-%m-%d), $(nproc) cores, data in ${TMPDIR:-/tmp} ($(df -T "${TMPDIR:-/tmp}" | awk 'NR == 2 { print $2 }'))."
  echo "$products active products; $orders purchase orders of $lines lines, each received once into deposit 1."
  echo
  echo "| Measure | p50 | p95 | max | Target |"
  echo "|---|---|---|---|---|"
  echo "| POST /pedidos-compra/{id}/receber, $lines lines | $p50 ms | $p95 ms | $max ms | ≤ $target_receipt_ms ms ($verdict) |"
  echo
  echo "Checked: $purchases purchases booked for $orders orders, $movements stock entries for $((orders * lines)) lines, a second receipt refused with 409."
} | tee "$out_file"
