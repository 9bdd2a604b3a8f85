#!/usr/bin/env bash
# Commission report benchmark, on loopback: a month's report over 20 sellers.
#
# Starts mervana-service with --demo on a fresh data directory, stops it,
# adds BENCH_SELLERS sellers of unit 1 and, with python3's sqlite3, their
# completed sales: BENCH_SALES each in the current month and as many in each
# of the BENCH_MONTHS months before it, three items each with their cost, one
# in ten on account with a receivable (paid or open), one in fifty
# cancelled. It then restarts the service, signs in as "gerente" and asks
# GET /vendedores/comissoes for the current month (dates left empty) on each
# base, with and without somente_quitadas, BENCH_RUNS times each, timing
# every request with curl (time to the whole answer). Before anything is
# counted, the first answer is checked: one row per seller, and the sales it
# counts equal the month's completed sales counted straight from the database.
#
# Usage: bench/commissions_bench.sh
# Environment:
#   BENCH_SELLERS      sellers (default 20)
#   BENCH_SALES        sales per seller per month (default 1500)
#   BENCH_MONTHS       earlier months of sales (default 11)
#   BENCH_RUNS         requests per variant (default 30)
#   BENCH_NO_BUILD=1   do not (re)build build-bench/ first
#   MERVANA_SERVICE    service binary (default build-bench/service/mervana-service;
#                      giving one also skips the build)
#   SERVICE_PORT       first port tried on 127.0.0.1 (default 18966)
# Needs curl and python3. Prints a Markdown table and writes it to
# bench/results/commissions.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"

sellers="${BENCH_SELLERS:-20}"
per_month="${BENCH_SALES:-1500}"
months="${BENCH_MONTHS:-11}"
runs="${BENCH_RUNS:-30}"
first_port="${SERVICE_PORT:-18966}"
service="${MERVANA_SERVICE:-$root/build-bench/service/mervana-service}"
out_dir="$root/bench/results"
out_file="$out_dir/commissions.md"
target_ms=200  # p50 of a month's report over 20 sellers

for tool in curl python3; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool not found"
done
for v in sellers per_month runs; do
  [[ "${!v}" =~ ^[0-9]+$ && "${!v}" -ge 1 ]] || die "$v must be a number >= 1"
done
[[ "$months" =~ ^[0-9]+$ ]] || die "BENCH_MONTHS must be a number"

port=$(free_port "$first_port")
base="http://127.0.0.1:$port"

commit=$(bench_commit)
build_bench service "$service" "${MERVANA_SERVICE:-}"

bench_service_home commissions-bench

log "creating the demo company in $data ..."
start_service --demo
stop_service
log "adding $sellers sellers with $per_month sales each a month over $((months + 1)) months ..."
month_sales=$(python3 - "$db" "$sellers" "$per_month" "$months" <<'PY'
import datetime, random, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
sellers, per_month, months = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
random.seed(11)
now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None, microsecond=0)
first = now.replace(day=1, hour=0, minute=0, second=0)
products = db.execute("SELECT id, custo, preco FROM produtos WHERE tipo_cadastro <> 'SERVICO'").fetchall()
ids = []
for s in range(sellers):
    cur = db.execute("INSERT INTO vendedores (unidade_id, nome, comissao_pct, comissao_max_pct, ativo) "
                     "VALUES (1, ?, ?, 500, 1)", (f"Vendedor {s + 1:02d}", 150 + 25 * s))
    ids.append(cur.lastrowid)
next_sale = (db.execute("SELECT COALESCE(MAX(id), 0) FROM vendas").fetchone()[0] or 0) + 1
sales, items, accounts = [], [], []
this_month = 0
for m in range(months + 1):
    # Month m back: from its first day to its last second (this month: up to now).
    start = first
    for _ in range(m):
        start = (start - datetime.timedelta(days=1)).replace(day=1)
    end = now if m == 0 else (start + datetime.timedelta(days=32)).replace(day=1) - datetime.timedelta(seconds=1)
    span = max(1, int((end - start).total_seconds()))
    for seller in ids:
        for _ in range(per_month):
            at = (start + datetime.timedelta(seconds=random.randrange(span))).strftime("%Y-%m-%dT%H:%M:%S")
            lines = random.sample(products, 3)
            total = 0
            for pid, cost, price in lines:
                q = random.randint(1, 5) * 1000
                line_total = price * q // 1000
                total += line_total
                items.append((next_sale, pid, q, price, line_total, cost))
            on_account = random.random() < 0.1
            status = "CANCELADA" if random.random() < 0.02 else "CONCLUIDA"
            if m == 0 and status == "CONCLUIDA":
                this_month += 1
            sales.append((next_sale, 1, 1, 1, seller, "PRAZO" if on_account else "PIX", total, total, status, at, at))
            if on_account:
                paid = random.random() < 0.5
                accounts.append((1, "PAGO" if paid else "ABERTO", f"Venda #{next_sale}", total, total if paid else 0,
                                 next_sale, at))
            next_sale += 1
db.executemany("INSERT INTO vendas (id, unidade_id, deposito_id, cliente_id, vendedor_id, forma_pagamento, subtotal, "
               "total, status, origem, vendido_em, registrada_em) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'PDV', ?, ?)", sales)
db.executemany("INSERT INTO venda_itens (venda_id, produto_id, quantidade, preco_unitario, total, custo_unitario) "
               "VALUES (?, ?, ?, ?, ?, ?)", items)
db.executemany("INSERT INTO contas_financeiras (unidade_id, tipo, status, descricao, valor, valor_baixado, origem, "
               "origem_id, criado_em) VALUES (?, 'RECEITA', ?, ?, ?, ?, 'VENDA', ?, ?)", accounts)
db.commit()
db.execute("ANALYZE")
db.commit()
print(this_month)
PY
)

start_service
token=$(curl -fsS --max-time 30 -H 'Content-Type: application/json' \
  -d "{\"usuario\":\"gerente\",\"senha\":\"$demo_password\"}" "$base/auth/login" |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["access_token"])') ||
  die "login as gerente failed: $(tail -n 5 "$tmp/service.log")"
auth="Authorization: Bearer $token"

# Counted sales of the generated sellers (the demo's own sellers may have
# sales of their own this month).
counted=$(curl -fsS --max-time 60 -H "$auth" "$base/vendedores/comissoes?unidade_id=1&base=VENDAS&somente_quitadas=false&data_ini=&data_fim=" |
  python3 -c 'import json, sys; rows = [r for r in json.load(sys.stdin) if r["nome"].startswith("Vendedor ")]; print(len(rows), sum(r["vendas"] for r in rows))')
[[ "$counted" == "$sellers $month_sales" ]] ||
  die "the report counts (rows, sales) $counted, the database $sellers $month_sales"

rows=()
for variant in "VENDAS false" "LUCRO false" "VENDAS true" "LUCRO true"; do
  read -r b paid <<<"$variant"
  : >"$tmp/times.txt"
  for ((n = 0; n < runs; n++)); do
    read -r status seconds < <(curl -sS --max-time 60 -o /dev/null -w '%{http_code} %{time_total}\n' -H "$auth" \
      "$base/vendedores/comissoes?unidade_id=1&base=$b&somente_quitadas=$paid&data_ini=&data_fim=")
    [[ "$status" == 200 ]] || die "the report answered $status"
    echo "$seconds" >>"$tmp/times.txt"
  done
  read -r p50 p95 max < <(python3 - "$tmp/times.txt" <<'PY'
import sys
t = sorted(float(x) * 1000 for x in open(sys.argv[1]) if x.strip())
def pct(p):
    return t[min(len(t) - 1, max(0, int(round(p / 100 * len(t) + 0.5)) - 1))]
print(f"{pct(50):.1f} {pct(95):.1f} {t[-1]:.1f}")
PY
)
  verdict=$(awk -v a="$p50" -v t="$target_ms" 'BEGIN { print (a <= t) ? "meets" : "MISSES" }')
  rows+=("| GET /vendedores/comissoes, base $b, somente_quitadas=$paid | $p50 ms | $p95 ms | $max ms | ≤ $target_ms ms ($verdict) |")
done
stop_service

mkdir -p "$out_dir"
{
  echo "## Commission report benchmark"
  echo
  echo "Commit $commit, $(date -u +%Y-%m-%d), $(nproc) cores, data in ${TMPDIR:-/tmp} ($(df -T "${TMPDIR:-/tmp}" | awk 'NR == 2 { print $2 }'))."
  echo "$sellers sellers of unit 1 with $per_month sales each a month (three items, one in ten on account, one in fifty cancelled) over $((months + 1)) months; the current month's report, $runs requests per row."
  echo
  echo "| Measure | p50 | p95 | max | Target |"
  echo "|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
  echo
  echo "Checked: one row per generated seller, counting the $month_sales completed sales of the month in the database."
} | tee "$out_file"
