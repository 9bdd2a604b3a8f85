#!/usr/bin/env bash
# Business service benchmark, all on loopback.
#
# Starts mervana-service with --demo on a fresh data directory (the demo
# company: units 1 and 2, deposits 1 and 2 in unit 1, ~50 products), stops
# it, and with python3's sqlite3 grows the catalogue to BENCH_PRODUCTS active
# products (realistic names, codes, EAN-13 barcodes and prices), giving every
# stocked product ample stock (a thousand million units, with its ENTRADA movement) in deposits 1
# and 2 so that no sale is refused for stock. It then restarts the service,
# signs in as "caixa" and uses wrk to measure:
#   1. GET /produtos?unidade_id=1, the full list of every active product with
#      its stock in the unit, on 1 connection and on 8 connections / 2 threads
#   2. POST /vendas: two items per sale, random products (never the service
#      product 50), on 1 connection (latency) and on 8 connections / 2 threads
#      (sales per second); a second 8-connection run gives every sale a
#      unique client_operation_id (the exactly-once path)
#   3. the product list again on 1 connection, now with the sales' rows and
#      write-ahead log in place (a WAL that is never checkpointed slows reads)
# and reports p50/p99, requests per second, non-2xx answers, the size of the
# product list, the service's resident memory after the load and the size of
# the database files. Before anything is timed, sample answers are checked:
# a sale answers 201 with a venda_id, a sale sent twice with the same
# client_operation_id gets the same venda_id, and the product list holds
# every active product. Afterwards the sales recorded in the database are
# counted against the requests wrk saw answered.
#
# Usage: bench/service_bench.sh
# Environment:
#   BENCH_SECONDS      duration of each measured wrk run (default 10)
#   BENCH_WARMUP       warm-up seconds before each measured run (default 2, 0 = off)
#   BENCH_PRODUCTS     active products in total after seeding (default 10000)
#   BENCH_NO_BUILD=1   do not (re)build build-bench/ first
#   MERVANA_SERVICE    service binary (default build-bench/service/mervana-service)
#   SERVICE_PORT       first port tried on 127.0.0.1 (default 18766; the next
#                      free one is used when it is taken)
#   TMPDIR             where the data directory lives; the file system is named
#                      in the results (the service commits with
#                      synchronous=NORMAL, so only checkpoints fsync)
# Needs wrk and curl (scripts/deps.sh bench) and python3 (seeding, checks).
# Prints a Markdown table and writes it to bench/results/service.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"

seconds="${BENCH_SECONDS:-10}"
warmup="${BENCH_WARMUP:-2}"
products="${BENCH_PRODUCTS:-10000}"
first_port="${SERVICE_PORT:-18766}"
service="${MERVANA_SERVICE:-$root/build-bench/service/mervana-service}"
out_dir="$root/bench/results"
out_file="$out_dir/service.md"
target_sales=500     # sales per second, 8 connections
target_list_ms=50    # p50 of the product list


for tool in wrk curl python3; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool not found (run scripts/deps.sh bench)"
done
python3 -c 'import sqlite3' 2>/dev/null || die "python3 has no sqlite3 module"
[[ "$products" =~ ^[0-9]+$ && "$products" -ge 100 ]] || die "BENCH_PRODUCTS must be a number >= 100"

port=""
for ((p = first_port; p < first_port + 100; p++)); do
  if ! port_busy "$p"; then
    port=$p
    break
  fi
done
[[ -n "$port" ]] || die "no free port in $first_port..$((first_port + 99)) on 127.0.0.1"
base="http://127.0.0.1:$port"

# The tree as built (others may edit it while the benchmark runs).
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [[ -n "$(git -C "$root" status --porcelain -- service common CMakeLists.txt cmake 2>/dev/null)" ]]; then
  commit+=" + local changes"
fi
build_bench service "$service" "${MERVANA_SERVICE:-}"

tmp="$(mktemp -d "${TMPDIR:-/tmp}/mervana-service-bench.XXXXXX")"
data="$tmp/data"
db="$data/mervana.db"
service_pid=""

stop_service() {
  if [[ -n "$service_pid" ]] && kill -0 "$service_pid" 2>/dev/null; then
    kill -TERM "$service_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$service_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$service_pid" 2>/dev/null || true
  fi
  if [[ -n "$service_pid" ]]; then wait "$service_pid" 2>/dev/null || true; fi
  service_pid=""
}

cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  stop_service
  rm -rf "$tmp"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

admin_password="bench-admin-$RANDOM$RANDOM"
demo_password="bench-demo-$RANDOM$RANDOM"


start_service() { # extra arguments
  MERVANA_ADMIN_PASSWORD="$admin_password" MERVANA_DEMO_PASSWORD="$demo_password" \
    "$service" --listen "127.0.0.1:$port" --data "$data" "$@" >>"$tmp/service.log" 2>&1 &
  service_pid=$!
  local code i
  for i in $(seq 300); do
    alive "$service_pid" || die "service exited: $(tail -n 20 "$tmp/service.log")"
    # Any HTTP answer (401 without a session) means it is serving.
    code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 1 "$base/produtos?unidade_id=1" 2>/dev/null || true)
    [[ "$code" != 000 && -n "$code" ]] && return 0
    sleep 0.1
  done
  die "service does not answer at $base"
}

file_size() { stat -c %s "$1" 2>/dev/null || echo 0; }

# --- demo company, then the big catalogue ----------------------------------
log "creating the demo company in $data ..."
start_service --demo
stop_service

log "seeding $products active products with ample stock ..."
read -r seeded_active max_id service_ids low_stock < <(python3 "$root/bench/seed_catalogue.py" "$db" "$products")
[[ "$seeded_active" == "$products" ]] || die "seeded $seeded_active active products, wanted $products"
[[ "$low_stock" == 0 ]] || die "$low_stock products lack ample stock after seeding"
[[ "$service_ids" == 50 ]] || log "note: service products are $service_ids (the sales avoid only 50)"
# Products sold: 1..max_pick, never 50 (the demo's service product).
max_pick=$(( products - 1 < max_id ? products - 1 : max_id ))
db_seeded=$(file_size "$db")
log "  $seeded_active active products (ids 1..$max_id), database $db_seeded bytes"

# --- restart and sign in ----------------------------------------------------
start_service
t_up=$(date +%s.%N)

token=$(curl -fsS --max-time 30 -H 'Content-Type: application/json' \
  -d "{\"usuario\":\"caixa\",\"senha\":\"$demo_password\"}" "$base/auth/login" |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["access_token"])') ||
  die "login as caixa failed: $(tail -n 5 "$tmp/service.log")"
auth="Authorization: Bearer $token"
# The sales are rung up at Caixa 1, which the shop requires open.
curl -fsS --max-time 30 -o /dev/null -H "$auth" -H 'Content-Type: application/json' \
  -d '{"unidade_id":1,"caixa_terminal_id":1,"valor_abertura":0}' "$base/caixa/abrir" ||
  die "opening Caixa 1 failed: $(tail -n 5 "$tmp/service.log")"

sale_body() { # product_a product_b [client_operation_id]
  local op=""
  [[ $# -ge 3 ]] && op="\"client_operation_id\":\"$3\","
  printf '{%s"unidade_id":1,"deposito_id":1,"caixa_terminal_id":1,"cliente_id":null,"vendedor_id":null,"forma_pagamento":"PIX","valor_recebido":100,"itens":[{"produto_id":%d,"quantidade":1},{"produto_id":%d,"quantidade":2}]}' \
    "$op" "$1" "$2"
}

post_sale() { # body -> "status body" on stdout
  curl -sS --max-time 30 -o "$tmp/answer.json" -w '%{http_code}' -H "$auth" \
    -H 'Content-Type: application/json' -d "$1" "$base/vendas"
  printf ' %s\n' "$(cat "$tmp/answer.json")"
}

json_field() { python3 -c 'import json, sys; print(json.loads(sys.argv[1]).get(sys.argv[2]))' "$1" "$2"; }

# --- sample answers ---------------------------------------------------------
read -r status answer < <(post_sale "$(sale_body 1 "$max_pick")")
[[ "$status" == 201 ]] || die "sample sale answered $status: $answer"
sample_sale=$(json_field "$answer" venda_id)
[[ "$sample_sale" =~ ^[0-9]+$ ]] || die "sample sale has no venda_id: $answer"
log "sample sale: 201, venda_id $sample_sale"

op_id="bench-sample-$RANDOM$RANDOM"
read -r op_status1 answer1 < <(post_sale "$(sale_body 2 3 "$op_id")")
read -r op_status2 answer2 < <(post_sale "$(sale_body 2 3 "$op_id")")
[[ "$op_status1" == 201 ]] || die "sample sale with client_operation_id answered $op_status1: $answer1"
[[ "$op_status2" =~ ^2 ]] || die "replayed sale answered $op_status2: $answer2"
op_sale1=$(json_field "$answer1" venda_id)
op_sale2=$(json_field "$answer2" venda_id)
[[ "$op_sale1" =~ ^[0-9]+$ && "$op_sale1" == "$op_sale2" ]] ||
  die "the same client_operation_id gave two sales: $answer1 / $answer2"
log "sample sale with client_operation_id: $op_status1, replay $op_status2, both venda_id $op_sale1"

list_url="$base/produtos?unidade_id=1"
read -r list_status list_bytes list_total list_ttfb < <(curl -sS --max-time 30 -o "$tmp/list.json" \
  -w '%{http_code} %{size_download} %{time_total} %{time_starttransfer}\n' -H "$auth" "$list_url")
[[ "$list_status" == 200 ]] || die "GET /produtos answered $list_status"
list_count=$(python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))))' "$tmp/list.json")
[[ "$list_count" == "$products" ]] || die "GET /produtos gave $list_count products, wanted $products"
log "product list: $list_count products, $list_bytes bytes"

# --- wrk --------------------------------------------------------------------
cat >"$tmp/report.lua" <<'LUA'
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    "RESULT requests=%d duration_us=%d p50_us=%.1f p99_us=%.1f max_us=%.1f non2xx=%d sockerr=%d\n",
    summary.requests, summary.duration, latency:percentile(50), latency:percentile(99),
    latency.max, e.status, e.connect + e.read + e.write + e.timeout))
end
LUA

sale_script() { # file with_op(true|false) tag
  {
    cat <<LUA
local auth = "Bearer $token"
local with_op = $2
local tag = "$3"
LUA
    cat <<LUA
local max_pick = $max_pick
LUA
    cat <<'LUA'
local counter = 0
local next_thread = 0
setup = function(thread)
  next_thread = next_thread + 1
  thread:set("tid", next_thread)
end
init = function(args)
  math.randomseed(os.time() * 1000 + (tid or 0) * 7919)
end
local headers = { ["Content-Type"] = "application/json", ["Authorization"] = auth }
local function product(other)
  local p
  repeat p = math.random(1, max_pick) until p ~= 50 and p ~= other
  return p
end
request = function()
  local a = product(0)
  local b = product(a)
  counter = counter + 1
  local op = ""
  if with_op then op = string.format('"client_operation_id":"%s-%d-%d",', tag, tid or 0, counter) end
  local body = string.format('{%s"unidade_id":1,"deposito_id":1,"caixa_terminal_id":1,"cliente_id":null,'
    .. '"vendedor_id":null,"forma_pagamento":"PIX","valor_recebido":100,"itens":[{"produto_id":%d,'
    .. '"quantidade":1},{"produto_id":%d,"quantidade":2}]}', op, a, b)
  return wrk.format("POST", "/vendas", headers, body)
end
LUA
    cat "$tmp/report.lua"
  } >"$1"
}

declare -A res
run_wrk() { # key threads conns kind(sale|sale-op|list)
  local key=$1 t=$2 c=$3 kind=$4 line kv script
  local args=(-t"$t" -c"$c" --timeout 10s)
  local url="$base/vendas"
  case $kind in
    sale | sale-op)
      local op=false
      [[ $kind == sale-op ]] && op=true
      script="$tmp/$key.lua"
      if [[ "$warmup" != 0 ]]; then
        sale_script "$tmp/$key-warm.lua" "$op" "warm-$key-$RANDOM$RANDOM"
        wrk "${args[@]}" -d"${warmup}s" -s "$tmp/$key-warm.lua" "$url" >/dev/null
      fi
      sale_script "$script" "$op" "run-$key-$RANDOM$RANDOM"
      ;;
    list)
      url="$list_url"
      script="$tmp/report.lua"
      args+=(-H "$auth")
      if [[ "$warmup" != 0 ]]; then wrk "${args[@]}" -d"${warmup}s" "$url" >/dev/null; fi
      ;;
  esac
  wrk "${args[@]}" -d"${seconds}s" --latency -s "$script" "$url" >"$tmp/wrk-$key.txt"
  line=$(grep '^RESULT ' "$tmp/wrk-$key.txt") || die "wrk gave no result for $key"
  for kv in ${line#RESULT }; do res[$key.${kv%%=*}]=${kv#*=}; done
  res[$key.rps]=$(awk -v n="${res[$key.requests]}" -v d="${res[$key.duration_us]}" \
    'BEGIN { printf "%.0f", n / (d / 1e6) }')
  log "  $key: ${res[$key.requests]} requests, p50 ${res[$key.p50_us]} us, p99 ${res[$key.p99_us]} us," \
    "${res[$key.rps]} req/s, non-2xx ${res[$key.non2xx]}, socket errors ${res[$key.sockerr]}"
}

log "product list: ${seconds}s per run after ${warmup}s warm-up"
run_wrk list-1 1 1 list
run_wrk list-8 2 8 list
log "sales: ${seconds}s per run after ${warmup}s warm-up"
run_wrk sale-1 1 1 sale
run_wrk sale-8 2 8 sale
run_wrk saleop-8 2 8 sale-op
wal_sales=$(file_size "$db-wal")
log "product list again, after the sales (WAL $wal_sales bytes)"
run_wrk listafter-1 1 1 list

alive "$service_pid" || die "service died under load: $(tail -n 20 "$tmp/service.log")"
load_rss=$(mem_kb "$service_pid" VmRSS)
load_hwm=$(mem_kb "$service_pid" VmHWM)
load_threads=$(mem_kb "$service_pid" Threads)
uptime_s=$(awk -v a="$t_up" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')
db_load=$(file_size "$db")
wal_load=$(file_size "$db-wal")

# A few single list requests with curl after the load, for the time to the
# first byte (the service builds the whole answer before sending it).
ttfb_list=()
for _ in 1 2 3 4 5; do
  ttfb_list+=("$(curl -sS --max-time 30 -o /dev/null -w '%{time_starttransfer}' -H "$auth" "$list_url")")
done
ttfb_med=$(printf '%s\n' "${ttfb_list[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] * 1000 }')

stop_service
service_issues=$(grep -ciE 'erro|error|fail|falha|warn|aviso|exception' "$tmp/service.log" || true)

# Sales in the database against the answers wrk counted (requests still in
# flight when a run ends may be recorded without being counted).
read -r db_pdv db_offline db_ops db_dup_ops checkpoint < <(python3 - "$db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
q = lambda sql: db.execute(sql).fetchall()[0][0]
counts = (q("SELECT COUNT(*) FROM vendas WHERE origem = 'PDV' AND usuario_id IS NOT NULL"),
          q("SELECT COUNT(*) FROM vendas WHERE origem = 'PDV_OFFLINE'"),
          q("SELECT COUNT(DISTINCT client_operation_id) FROM vendas WHERE client_operation_id IS NOT NULL"),
          q("SELECT COUNT(*) - COUNT(DISTINCT client_operation_id) FROM vendas WHERE client_operation_id IS NOT NULL"))
busy, _, _ = db.execute("PRAGMA wal_checkpoint(TRUNCATE)").fetchall()[0]
db.close()
print(*counts, "ok" if busy == 0 else "busy")
PY
)
[[ "$checkpoint" == ok ]] || log "warning: the final checkpoint could not complete"
db_final=$(file_size "$db")
warm_runs=0
[[ "$warmup" != 0 ]] && warm_runs=1

# --- report -----------------------------------------------------------------
verdict() { if [[ "$1" == 1 ]]; then echo "met"; else echo "**not met**"; fi; }

sales_ok=$(awk -v r="${res[sale-8.rps]}" -v t="$target_sales" 'BEGIN { print (r >= t) ? 1 : 0 }')
salesop_ok=$(awk -v r="${res[saleop-8.rps]}" -v t="$target_sales" 'BEGIN { print (r >= t) ? 1 : 0 }')
list1_ok=$(awk -v p="${res[list-1.p50_us]}" -v t="$target_list_ms" 'BEGIN { print (p <= t * 1000) ? 1 : 0 }')
list8_ok=$(awk -v p="${res[list-8.p50_us]}" -v t="$target_list_ms" 'BEGIN { print (p <= t * 1000) ? 1 : 0 }')

cpu_model=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)
cores=$(nproc)
wrk_ver=$(wrk -v 2>&1 | awk 'NR == 1 { print $2 }' || true)
sqlite_ver=$(python3 -c 'import sqlite3; print(sqlite3.sqlite_version)')
fs_type=$(df --output=fstype "$tmp" 2>/dev/null | tail -n 1 || echo "?")
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$root/build-bench/CMakeCache.txt" 2>/dev/null || true)

declare -A label=(
  [sale-1]="POST /vendas, 1 conn"
  [sale-8]="POST /vendas, 8 conn"
  [saleop-8]="POST /vendas with unique client_operation_id, 8 conn"
  [list-1]="GET /produtos?unidade_id=1, 1 conn"
  [list-8]="GET /produtos?unidade_id=1, 8 conn"
  [listafter-1]="GET /produtos?unidade_id=1, 1 conn, after the sales"
)

{
  echo "### Business service (loopback, $(date -u +%Y-%m-%d))"
  echo
  echo "Machine: $cores cores${cpu_model:+ ($cpu_model)}, $(uname -sr); wrk and the service share these cores."
  echo "Database: SQLite $sqlite_ver (WAL, synchronous=NORMAL) on $fs_type, the demo company grown to $products"
  echo "active products with ample stock in deposits 1 and 2. Each sale has two items of random products (1..$max_pick,"
  echo "never the service product 50) at their catalogue prices, paid by PIX, signed in as \`caixa\`; the list is every active product with its"
  echo "stock in unit 1, $(fmt_bytes "$list_bytes") ($list_bytes bytes) of JSON, not compressed."
  echo "wrk ${wrk_ver:-?} (1 conn = 1 thread, 8 conn = 2 threads), ${seconds} s per run after ${warmup} s warm-up;"
  echo "service build: ${build_type:-RelWithDebInfo (default)}, commit $commit."
  echo
  echo "Runs in this order; the last one repeats the first with the sales' rows and WAL in place"
  echo "($(fmt_bytes "$wal_sales") of WAL when it started)."
  echo
  echo "| Run | req/s | p50 | p99 | max | non-2xx | socket errors |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  for k in list-1 list-8 sale-1 sale-8 saleop-8 listafter-1; do
    printf '| %s | %s | %s | %s | %s | %s | %s |\n' "${label[$k]}" "${res[$k.rps]}" \
      "$(fmt_us "${res[$k.p50_us]}")" "$(fmt_us "${res[$k.p99_us]}")" "$(fmt_us "${res[$k.max_us]}")" \
      "${res[$k.non2xx]}" "${res[$k.sockerr]}"
  done
  echo
  echo "| Target | Measured | |"
  echo "|---|---:|---|"
  echo "| ≥ $target_sales sales/s, 8 conn | ${res[sale-8.rps]} | $(verdict "$sales_ok") |"
  echo "| ≥ $target_sales sales/s with client_operation_id, 8 conn | ${res[saleop-8.rps]} | $(verdict "$salesop_ok") |"
  echo "| $products-product list p50 ≤ $target_list_ms ms, 1 conn | $(fmt_us "${res[list-1.p50_us]}") | $(verdict "$list1_ok") |"
  echo "| $products-product list p50 ≤ $target_list_ms ms, 8 conn | $(fmt_us "${res[list-8.p50_us]}") | $(verdict "$list8_ok") |"
  echo
  echo "| Service and data after the load | |"
  echo "|---|---:|"
  echo "| VmRSS / VmHWM (peak), threads | $(fmt_mib "$load_rss") / $(fmt_mib "$load_hwm"), $load_threads |"
  echo "| uptime at that point | ${uptime_s} s |"
  echo "| mervana.db after seeding | $(fmt_bytes "$db_seeded") |"
  echo "| mervana.db + mervana.db-wal after the load | $(fmt_bytes "$db_load") + $(fmt_bytes "$wal_load") |"
  echo "| mervana.db after a final checkpoint (service stopped) | $(fmt_bytes "$db_final") |"
  echo "| product list, time to first byte (curl, median of 5) | $ttfb_med ms |"
  echo
  echo "Checked before timing: a sale answers 201 with a venda_id; the same client_operation_id sent twice answers"
  echo "$op_status1 then $op_status2 with one venda_id; the list holds all $products products."
  echo "Sales in the database: $db_pdv without operation id (wrk answered $(( res[sale-1.requests] + res[sale-8.requests] ))"
  echo "in the timed runs, plus warm-ups and 1 sample), $db_offline with one (wrk answered ${res[saleop-8.requests]}"
  echo "in the timed run, plus $warm_runs warm-up and 1 sample); $db_ops distinct operation ids, $db_dup_ops repeated."
  echo "Service log lines mentioning errors/warnings: $service_issues."
} >"$tmp/table.md"

mkdir -p "$out_dir"
cp "$tmp/table.md" "$out_file"
echo
cat "$out_file"
log ""
log "written to ${out_file#"$root"/}"
if [[ "$service_issues" != 0 ]]; then
  log "service log excerpt:"
  grep -iE 'erro|error|fail|falha|warn|aviso|exception' "$tmp/service.log" | sort | uniq -c | sort -rn | head -n 10 >&2
fi
