#!/usr/bin/env bash
# Sales orders benchmark, on loopback: the sales centre's first page over two
# years of history, and finalising orders of many lines.
#
# Starts mervana-service with --demo on a fresh data directory, stops it,
# gives unit 1 two years of orders and sales with python3's sqlite3
# (bench/generate_sales_history.py), restarts it and signs in as "gerente".
# Then (a) asks GET /central-vendas?unidade_id=1&busca= BENCH_CENTRE times,
# and with a client's name as the search as many times; (b) opens till 1,
# writes BENCH_ORDERS orders of BENCH_LINES lines paid by PIX and finalises
# each once into deposit 1, timing every finalisation with curl (time to the
# whole answer). Before anything is counted, the first page is checked to
# hold 500 rows, newest first, and the first finalisation to answer 201 with
# a venda_id that a second request answers again with 200.
#
# Usage: bench/sales_orders_bench.sh
# Environment:
#   BENCH_HISTORY_ORDERS  orders of the history (default 30000; half finalised)
#   BENCH_HISTORY_SALES   counter sales of the history (default 60000)
#   BENCH_CENTRE          requests of the first page (default 40)
#   BENCH_ORDERS          orders finalised (default 30)
#   BENCH_LINES           lines per order (default 50)
#   BENCH_NO_BUILD=1      do not (re)build build-bench/ first
#   MERVANA_SERVICE       service binary (default build-bench/service/mervana-service;
#                         giving one also skips the build)
#   SERVICE_PORT          first port tried on 127.0.0.1 (default 18966)
# Needs curl and python3. Prints a Markdown table and writes it to
# bench/results/sales_orders.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"

history_orders="${BENCH_HISTORY_ORDERS:-30000}"
history_sales="${BENCH_HISTORY_SALES:-60000}"
centre_runs="${BENCH_CENTRE:-40}"
orders="${BENCH_ORDERS:-30}"
lines="${BENCH_LINES:-50}"
first_port="${SERVICE_PORT:-18966}"
service="${MERVANA_SERVICE:-$root/build-bench/service/mervana-service}"
out_dir="$root/bench/results"
out_file="$out_dir/sales_orders.md"
target_centre_ms=300    # the service's part of drawing the first page
target_finalise_ms=100  # p50 and p95 of finalising an order of 50 lines

for tool in curl python3; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool not found"
done
[[ "$orders" =~ ^[0-9]+$ && "$orders" -ge 2 ]] || die "BENCH_ORDERS must be a number >= 2"
[[ "$centre_runs" =~ ^[0-9]+$ && "$centre_runs" -ge 2 ]] || die "BENCH_CENTRE must be a number >= 2"
[[ "$lines" =~ ^[0-9]+$ && "$lines" -ge 1 && "$lines" -le 1000 ]] || die "BENCH_LINES must be 1..1000"

port=$(free_port "$first_port")
base="http://127.0.0.1:$port"

commit=$(bench_commit)
build_bench service "$service" "${MERVANA_SERVICE:-}"

bench_service_home sales-orders-bench

log "creating the demo company in $data ..."
start_service --demo
stop_service
log "generating $history_orders orders and $history_sales sales over two years ..."
python3 "$root/bench/generate_sales_history.py" "$db" --orders "$history_orders" --sales "$history_sales"

start_service
token=$(curl -fsS --max-time 30 -H 'Content-Type: application/json' \
  -d "{\"usuario\":\"gerente\",\"senha\":\"$demo_password\"}" "$base/auth/login" |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["access_token"])') ||
  die "login as gerente failed: $(tail -n 5 "$tmp/service.log")"
auth="Authorization: Bearer $token"

# timed <file-of-seconds> curl-args...: appends the time, answers the status.
timed() {
  local file=$1 status seconds
  shift
  read -r status seconds < <(curl -sS --max-time 60 -o "$tmp/answer.json" -w '%{http_code} %{time_total}\n' \
    -H "$auth" -H 'Content-Type: application/json' "$@")
  echo "$seconds" >>"$file"
  echo "$status"
}
percentiles() { # file -> "p50 p95 max" in ms
  python3 - "$1" <<'PY'
import sys
t = sorted(float(x) * 1000 for x in open(sys.argv[1]) if x.strip())
def pct(p):
    return t[min(len(t) - 1, max(0, int(round(p / 100 * len(t) + 0.5)) - 1))]
print(f"{pct(50):.1f} {pct(95):.1f} {t[-1]:.1f}")
PY
}

log "reading the sales centre's first page $centre_runs times ..."
: >"$tmp/centre.txt"
: >"$tmp/search.txt"
for ((n = 0; n < centre_runs; n++)); do
  status=$(timed "$tmp/centre.txt" "$base/central-vendas?unidade_id=1&busca=")
  [[ "$status" == 200 ]] || die "the sales centre answered $status: $(head -c 300 "$tmp/answer.json")"
  if ((n == 0)); then
    python3 - "$tmp/answer.json" <<'PY' || die "the first page is not the newest 500 rows"
import json, sys
rows = json.load(open(sys.argv[1]))
assert len(rows) == 500, len(rows)
key = lambda r: (r["data"][6:10], r["data"][3:5], r["data"][0:2], r["data"][11:])
assert all(key(a) >= key(b) for a, b in zip(rows, rows[1:]))
assert {r["tipo"] for r in rows} == {"PEDIDO", "VENDA"}
PY
  fi
  status=$(timed "$tmp/search.txt" "$base/central-vendas?unidade_id=1&busca=souza")
  [[ "$status" == 200 ]] || die "the search answered $status"
done

log "writing $orders orders of $lines lines ..."
python3 - "$tmp" "$orders" "$lines" <<'PY'
import json, random, sys
tmp, orders, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(16)
for n in range(orders):
    items = [{"produto_id": random.randint(1, 49), "quantidade": random.randint(1, 4),
              "preco": round(random.uniform(1, 90), 2), "desconto": 0} for _ in range(lines)]
    body = {"unidade_id": 1, "cliente_id": None, "vendedor_id": None, "forma_pagamento": "PIX", "desconto": 0,
            "observacao": "", "observacao_interna": "", "itens": items}
    with open(f"{tmp}/order-{n}.json", "w") as f:
        json.dump(body, f)
PY
answer_field() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get(sys.argv[2]))' "$tmp/answer.json" "$1"; }
: >"$tmp/ignored.txt"
status=$(timed "$tmp/ignored.txt" -d '{"unidade_id":1,"caixa_terminal_id":1,"valor_abertura":100}' "$base/caixa/abrir")
[[ "$status" == 201 ]] || die "opening till 1 answered $status: $(cat "$tmp/answer.json")"
order_ids=()
for ((n = 0; n < orders; n++)); do
  status=$(timed "$tmp/ignored.txt" --data-binary "@$tmp/order-$n.json" "$base/pedidos-venda")
  [[ "$status" == 201 ]] || die "a new order answered $status: $(cat "$tmp/answer.json")"
  order_ids+=("$(answer_field id)")
done

log "finalising each order once ..."
printf '{"deposito_id":1,"caixa_terminal_id":1,"valor_recebido":0}' >"$tmp/finalise.json"
: >"$tmp/finalise.txt"
for ((n = 0; n < orders; n++)); do
  id=${order_ids[$n]}
  status=$(timed "$tmp/finalise.txt" --data-binary "@$tmp/finalise.json" "$base/pedidos-venda/$id/finalizar")
  [[ "$status" == 201 ]] || die "finalising order $id answered $status: $(cat "$tmp/answer.json")"
  if ((n == 0)); then
    sale=$(answer_field venda_id)
    [[ "$sale" =~ ^[0-9]+$ ]] || die "the finalisation has no venda_id: $(cat "$tmp/answer.json")"
    again=$(timed "$tmp/ignored.txt" --data-binary "@$tmp/finalise.json" "$base/pedidos-venda/$id/finalizar")
    [[ "$again" == 200 && "$(answer_field venda_id)" == "$sale" ]] || die "a second finalisation answered $again"
  fi
done
stop_service

read -r sales items < <(python3 - "$db" "$lines" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
# The history's sales have no till shift; the benchmark's are in till 1's.
print(db.execute("SELECT COUNT(*) FROM vendas WHERE origem = 'PEDIDO' AND caixa_id IS NOT NULL").fetchone()[0],
      db.execute("SELECT COUNT(*) FROM venda_itens i JOIN vendas v ON v.id = i.venda_id "
                 "WHERE v.caixa_id IS NOT NULL AND v.origem = 'PEDIDO'").fetchone()[0])
PY
)
[[ "$sales" == "$orders" ]] || die "$sales sales made for $orders orders"
[[ "$items" == $((orders * lines)) ]] || die "$items sale items for $((orders * lines)) lines"

read -r c50 c95 cmax < <(percentiles "$tmp/centre.txt")
read -r s50 s95 smax < <(percentiles "$tmp/search.txt")
read -r f50 f95 fmax < <(percentiles "$tmp/finalise.txt")
verdict() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { print (a <= t && b <= t) ? "meets" : "MISSES" }'; }

mkdir -p "$out_dir"
{
  echo "## Sales orders service benchmark"
  echo
  echo "Commit $commit, $(date -u +%Y-%m-%d), $(nproc) cores, data in ${TMPDIR:-/tmp} ($(df -T "${TMPDIR:-/tmp}" | awk 'NR == 2 { print $2 }'))."
  echo "Unit 1 with $history_orders orders (half finalised) and $history_sales counter sales over two years; $orders orders of $lines lines finalised by PIX at an open till."
  echo
  echo "| Measure | p50 | p95 | max | Target |"
  echo "|---|---|---|---|---|"
  echo "| GET /central-vendas, first page (500 rows) | $c50 ms | $c95 ms | $cmax ms | ≤ $target_centre_ms ms drawn ($(verdict "$c50" "$c95" "$target_centre_ms")) |"
  echo "| GET /central-vendas, search by a client's name | $s50 ms | $s95 ms | $smax ms | — |"
  echo "| POST /pedidos-venda/{id}/finalizar, $lines lines | $f50 ms | $f95 ms | $fmax ms | ≤ $target_finalise_ms ms ($(verdict "$f50" "$f95" "$target_finalise_ms")) |"
  echo
  echo "Checked: the first page holds 500 rows of both kinds, newest first; $sales sales with $items items for $orders orders of $lines lines; a second finalisation answered the same sale with 200."
} | tee "$out_file"
