#!/usr/bin/env bash
# Offline benchmark for the desktop agent, all on loopback.
#
# The agent is started with MERVANA_UPSTREAM_URL pointing at a closed local
# port, so every request first fails to reach the business service and is
# then answered offline: GETs from the cache loaded from ~/.mervana/cache.json,
# POST /vendas by appending to the durable sale queue (~/.mervana/queue.json,
# rewritten whole and fsynced before the answer) and lowering the stock of
# the sold products in the cached product list (cache.json rewritten whole).
# No token is ever sent, so the synchroniser never empties the queue.
#
# Every case starts a fresh agent on a freshly seeded $HOME:
#   1. throughput, 8 connections / 2 threads: (a) cached GETs of
#      /produtos?unidade_id=1 (a list of 50 products), (b) queued sales;
#      requests per second, p50/p99, non-2xx and the queue length at the end
#   2. one queued sale as the queue grows: queue.json seeded with
#      BENCH_QUEUE_SIZES sales (~300-byte bodies), then BENCH_SALES sequential
#      sales on 1 connection; p50/p99/mean per sale and queue.json size
#   3. one cached GET as cache.json grows: cache.json seeded to
#      BENCH_CACHE_MB megabytes of product pages plus the measured entry;
#      start-to-ready time, p50/p99 on 1 connection, requests per second on
#      8 connections and the agent's resident memory
#
# Usage: bench/offline_bench.sh
# Environment:
#   BENCH_SECONDS        duration of each timed wrk run (default 10)
#   BENCH_WARMUP         warm-up seconds before each GET run (default 2, 0 = off)
#   BENCH_SALES          sequential sales per queue size in case 2 (default 200)
#   BENCH_SALES_MAX_SECONDS  time limit of one case-2 run (default 600)
#   BENCH_QUEUE_SIZES    seeded queue lengths for case 2 (default "100 1000 10000")
#   BENCH_CACHE_MB       seeded cache.json sizes in MB for case 3 (default "1 10 50")
#   BENCH_READY_TIMEOUT  seconds to wait for the agent to answer (default 120)
#   BENCH_NO_BUILD=1     do not (re)build build-bench/ first
#   MERVANA_AGENT        agent binary (default build-bench/agent/mervana-desktop)
#   OFFLINE_PORT         closed local port used as the unreachable service (default 18099)
#   TMPDIR               where the seeded homes live; fsync costs depend on its
#                        file system (tmpfs makes them free), which the results name
# Needs wrk and curl (scripts/deps.sh bench), and python3 to generate the
# seed files. The agent's port is fixed: do not run this while anything else
# starts agents (the agent integration tests do); each case waits for the
# port to be free and stops if another process serves it.
# Prints Markdown tables and writes them to bench/results/offline.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"

seconds="${BENCH_SECONDS:-10}"
warmup="${BENCH_WARMUP:-2}"
sales="${BENCH_SALES:-200}"
sales_max="${BENCH_SALES_MAX_SECONDS:-600}"
read -r -a queue_sizes <<<"${BENCH_QUEUE_SIZES:-100 1000 10000}"
read -r -a cache_mbs <<<"${BENCH_CACHE_MB:-1 10 50}"
ready_timeout="${BENCH_READY_TIMEOUT:-120}"
offline_port="${OFFLINE_PORT:-18099}"
agent_port=48765 # fixed in the agent
host="127.0.0.1:$agent_port"
agent="${MERVANA_AGENT:-$root/build-bench/agent/mervana-desktop}"
out_dir="$root/bench/results"
out_file="$out_dir/offline.md"
get_uri="/produtos?unidade_id=1"


for tool in wrk curl python3 setsid; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool not found (run scripts/deps.sh bench)"
done
[[ "$sales" =~ ^[1-9][0-9]*$ ]] || die "BENCH_SALES must be a positive integer: $sales"

port_busy "$offline_port" && die "port $offline_port must stay closed (it stands for the unreachable service)"
port_busy "$agent_port" && die "port $agent_port on 127.0.0.1 is already in use (another agent running?)"

build_bench agent "$agent" "${MERVANA_AGENT:-}"

tmp="$(mktemp -d "${TMPDIR:-/tmp}/mervana-offline-bench.XXXXXX")"
agent_pid=""
wrk_pid=""

stop_agent() {
  if [[ -n "$agent_pid" ]] && kill -0 "$agent_pid" 2>/dev/null; then
    # The agent runs in its own session: signal its whole process group.
    kill -TERM -- "-$agent_pid" 2>/dev/null || kill -TERM "$agent_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$agent_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$agent_pid" 2>/dev/null || true
    wait "$agent_pid" 2>/dev/null || true
  fi
  agent_pid=""
}

cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  if [[ -n "$wrk_pid" ]]; then kill -TERM "$wrk_pid" 2>/dev/null || true; fi
  stop_agent
  wait 2>/dev/null || true
  rm -rf "$tmp"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -p "$tmp/bin" "$tmp/logs"
# No-op xdg-open first on PATH, so the agent's browser launch does nothing.
printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/xdg-open"
chmod +x "$tmp/bin/xdg-open"

# --- seed files -------------------------------------------------------------
# cache.json: {"GET <uri>":{"status":200,"content_type":...,"body":"<base64>",
# "updated_at":...},...}, keys in ascending byte order. queue.json: [{"id":...,
# "path":"/vendas","body":"<base64>","created_at":...,"attempts":0},...].
cat >"$tmp/seed.py" <<'PY'
import base64, hashlib, json, random, sys, time

def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode()

def b64(data):
    return base64.b64encode(data).decode()

CATEGORIES = ["Padaria", "Bebidas", "Laticínios", "Mercearia", "Limpeza", "Hortifrúti"]

def product(pid, unit):
    cat = pid % len(CATEGORIES)
    return {"id": pid, "nome": f"Produto {pid:05d} {CATEGORIES[cat]} embalagem {100 + pid % 400} g",
            "codigo_barras": f"789{unit:03d}{pid:07d}", "sku": f"SKU-{unit}-{pid:05d}",
            "categoria_id": cat + 1, "categoria": CATEGORIES[cat], "unidade_medida": "UN",
            "preco": round(2.5 + (pid * 37 % 900) / 10, 2), "estoque_nuvem": 1000000,
            "ativo": True, "atualizado_em": "2024-05-01T10:15:00Z"}

def page(first, count, unit=1):
    return compact([product(first + i, unit) for i in range(count)])

# The agent serves its copies offline only to sessions the service answered
# them for; it keeps the SHA-256 of the token, here "bench".
BENCH_SESSION = hashlib.sha256(b"bench").hexdigest()

def entry(body):
    # json.dumps keeps insertion order: status, content_type, body, updated_at, sessions.
    return {"status": 200, "content_type": "application/json", "body": b64(body),
            "updated_at": int(time.time()) - 3600, "sessions": [BENCH_SESSION]}

def seed_cache(data_dir, target_bytes, body_out):
    measured = page(1, 50)
    with open(body_out, "wb") as f:
        f.write(measured)
    cache = {"GET /produtos?unidade_id=1": entry(measured)}
    size = len(compact(cache))
    n = 0
    while size < target_bytes:
        n += 1
        key = f"GET /produtos?unidade_id=1&pagina={n}"
        value = entry(page(1 + 50 * n, 50))
        cache[key] = value
        size += len(compact({key: value}))  # "{...}" stands in for the comma
    ordered = {k: cache[k] for k in sorted(cache, key=lambda k: k.encode())}
    with open(f"{data_dir}/cache.json", "wb") as f:
        f.write(compact(ordered))
    print(len(ordered))

def sale(rng, op_id):
    items = [{"produto_id": rng.randint(1, 50), "quantidade": rng.randint(1, 3),
              "preco": round(rng.uniform(2, 60), 2)} for _ in range(3)]
    total = round(sum(i["quantidade"] * i["preco"] for i in items), 2)
    return {"unidade_id": 1, "itens": items, "pagamentos": [{"forma": "DINHEIRO", "valor": total}],
            "total": total, "cliente_id": None, "vendedor_id": 3, "client_operation_id": op_id}

def seed_queue(data_dir, count):
    rng = random.Random(count)
    now = int(time.time())
    items = []
    for i in range(count):
        op_id = "%032x" % rng.getrandbits(128)
        items.append({"id": op_id, "path": "/vendas", "body": b64(compact(sale(rng, op_id))),
                      "created_at": now - 30 * (count - i), "attempts": 0})
    with open(f"{data_dir}/queue.json", "wb") as f:
        f.write(compact(items))

if sys.argv[1] == "cache":
    seed_cache(sys.argv[2], int(sys.argv[3]), sys.argv[4])
elif sys.argv[1] == "queue":
    seed_queue(sys.argv[2], int(sys.argv[3]))
else:
    sys.exit("usage: seed.py cache DIR BYTES BODY_OUT | queue DIR COUNT")
PY

sale_body='{"unidade_id":1,"itens":[{"produto_id":7,"quantidade":1,"preco":9.5}],"pagamentos":[{"forma":"DINHEIRO","valor":9.5}],"total":9.5}'

# --- wrk scripts ------------------------------------------------------------
report_lua='
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    "RESULT requests=%d duration_us=%d p50_us=%.1f p99_us=%.1f mean_us=%.1f max_us=%.1f non2xx=%d sockerr=%d\n",
    summary.requests, summary.duration, latency:percentile(50), latency:percentile(99),
    latency.mean, latency.max, e.status, e.connect + e.read + e.write + e.timeout))
end
'
{
  printf 'wrk.headers["Authorization"] = "Bearer bench"\n'
  printf '%s\n' "$report_lua"
} >"$tmp/get.lua"
{
  printf 'wrk.headers["Authorization"] = "Bearer bench"\n'
  printf 'wrk.method = "POST"\n'
  printf 'wrk.body = [[%s]]\n' "$sale_body"
  printf 'wrk.headers["Content-Type"] = "application/json"\n'
  printf '%s\n' "$report_lua"
} >"$tmp/sale.lua"
# One thread, stopped after BENCH_SALE_LIMIT answers; the file named by
# BENCH_STOP_FILE then tells the script to end wrk's timed wait (SIGINT).
cat "$tmp/sale.lua" - >"$tmp/sale_n.lua" <<'LUA'
local limit, seen = tonumber(os.getenv("BENCH_SALE_LIMIT")) or 0, 0
function response(status, headers, body)
  seen = seen + 1
  if limit > 0 and seen == limit then
    wrk.thread:stop()
    local f = io.open(os.getenv("BENCH_STOP_FILE"), "w")
    if f then f:close() end
  end
end
LUA

declare -A res
run_wrk() { # key threads conns duration script url
  local key=$1 t=$2 c=$3 d=$4 script=$5 url=$6
  ensure_ours "$key"
  wrk -t"$t" -c"$c" -d"$d" --timeout 10s --latency -s "$script" "$url" >"$tmp/wrk-$key.txt" ||
    die "wrk failed for $key: $(tail -n 5 "$tmp/wrk-$key.txt")"
  wrk_result "$key"
}
# Sequential sales on 1 connection until `count` answers or max_seconds.
run_wrk_n() { # key count max_seconds url
  local key=$1 stop="$tmp/wrk-$1.stop" rc=0
  ensure_ours "$key"
  rm -f "$stop"
  BENCH_SALE_LIMIT=$2 BENCH_STOP_FILE="$stop" \
    wrk -t1 -c1 -d"$3s" --timeout 10s --latency -s "$tmp/sale_n.lua" "$4" >"$tmp/wrk-$key.txt" &
  wrk_pid=$!
  # wrk waits out its whole duration even when its thread has stopped;
  # SIGINT ends that wait and it still reports.
  while kill -0 "$wrk_pid" 2>/dev/null && [[ ! -e "$stop" ]]; do sleep 0.02; done
  if [[ -e "$stop" ]]; then kill -INT "$wrk_pid" 2>/dev/null || true; fi
  wait "$wrk_pid" || rc=$?
  wrk_pid=""
  ((rc == 0)) || die "wrk failed for $key: $(tail -n 5 "$tmp/wrk-$key.txt")"
  wrk_result "$key"
}
wrk_result() { # key
  local key=$1 line kv
  line=$(grep '^RESULT ' "$tmp/wrk-$key.txt") || die "wrk gave no result for $key"
  for kv in ${line#RESULT }; do res[$key.${kv%%=*}]=${kv#*=}; done
  res[$key.rps]=$(awk -v n="${res[$key.requests]}" -v d="${res[$key.duration_us]}" \
    'BEGIN { printf "%.0f", n / (d / 1e6) }')
  log "  $key: ${res[$key.requests]} requests, p50 ${res[$key.p50_us]} us, p99 ${res[$key.p99_us]} us," \
    "mean ${res[$key.mean_us]} us, ${res[$key.rps]} req/s, non-2xx ${res[$key.non2xx]}, socket errors ${res[$key.sockerr]}"
}
warm_get() { # threads conns
  if [[ "$warmup" != 0 ]]; then
    ensure_ours warm-up
    wrk -t"$1" -c"$2" -d"${warmup}s" "http://$host$get_uri" >/dev/null
  fi
}

# --- agent ------------------------------------------------------------------
now_ns() { date +%s%N; }

# Whether the process holds the socket listening on the agent port, so the
# figures never come from some other copy of the agent.
owns_listener() { # pid
  local inode fd
  inode=$(awk -v a="0100007F:$(printf '%04X' "$agent_port")" \
    '$2 == a && $4 == "0A" { print $10; exit }' /proc/net/tcp)
  [[ -n "$inode" ]] || return 1
  for fd in /proc/"$1"/fd/*; do
    [[ "$(readlink "$fd" 2>/dev/null)" == "socket:[$inode]" ]] && return 0
  done
  return 1
}

ensure_ours() { # what
  owns_listener "$agent_pid" || die "before $1: port $agent_port is no longer served by the benchmarked agent"
}

# One status request over a bash socket: no process start per poll.
status_answers() {
  (
    exec 3<>"/dev/tcp/127.0.0.1/$agent_port" || exit 1
    printf 'GET /desktop/status HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n' "$host" >&3
    IFS= read -r -t 2 line <&3 && [[ "$line" == "HTTP/1.1 200"* ]]
  ) 2>/dev/null
}

status_field() { # name: a number from /desktop/status
  curl -fsS --max-time 5 -H "Host: $host" "http://$host/desktop/status" |
    grep -o "\"$1\":[-0-9]*" | cut -d: -f2
}

start_agent() { # case-name home -> agent_pid, ready_ms, ready_rss
  local name=$1 home=$2 t0
  for _ in $(seq 100); do port_busy "$agent_port" || break; sleep 0.1; done
  port_busy "$agent_port" && die "port $agent_port stays in use before case $name"
  t0=$(now_ns)
  # setsid: own process group, so cleanup also reaches anything it spawns.
  env -u APPDATA HOME="$home" PATH="$tmp/bin:$PATH" \
    MERVANA_UPSTREAM_URL="http://127.0.0.1:$offline_port" \
    setsid "$agent" >"$tmp/logs/$name.out" 2>&1 &
  agent_pid=$!
  local limit=$((ready_timeout * 1000000000))
  until status_answers; do
    alive "$agent_pid" || die "agent exited during start ($name): $(tail -n 20 "$tmp/logs/$name.out" "$home/.mervana/startup.log" 2>/dev/null)"
    (($(now_ns) - t0 < limit)) || die "agent not ready after ${ready_timeout}s ($name)"
    sleep 0.005
  done
  ready_ms=$(awk -v a="$t0" -v b="$(now_ns)" 'BEGIN { printf "%.0f", (b - a) / 1e6 }')
  owns_listener "$agent_pid" || die "port $agent_port is served by another process, not the agent started for $name"
  ready_rss=$(mem_kb "$agent_pid" VmRSS)
}

issues=0
finish_agent() { # case-name home
  alive "$agent_pid" || die "agent died during $1: $(tail -n 20 "$tmp/logs/$1.out")"
  stop_agent
  cat "$tmp/logs/$1.out" "$2/.mervana/startup.log" >"$tmp/logs/$1.log" 2>/dev/null || true
  local n
  n=$(grep -ciE 'error|erro|fail|falha|warn|aviso|exception' "$tmp/logs/$1.log" || true)
  issues=$((issues + n))
  rm -rf "$2"
}

new_home() { # case-name cache-bytes -> home (with cache.json seeded), entries
  home="$tmp/$1"
  mkdir -p "$home/.mervana"
  chmod 700 "$home/.mervana"
  entries=$(python3 "$tmp/seed.py" cache "$home/.mervana" "$2" "$tmp/products.json")
}

# The cached list must come back unchanged, marked as an offline answer.
check_cached_get() {
  local hdr="$tmp/get.hdr" body="$tmp/get.body"
  ensure_ours "the GET check"
  curl -sS --max-time 10 -H 'Authorization: Bearer bench' -D "$hdr" -o "$body" "http://$host$get_uri" ||
    die "GET $get_uri failed"
  grep -q '^HTTP/1.1 200' "$hdr" || die "GET $get_uri: $(head -n 1 "$hdr")"
  grep -qi '^X-Mervana-Offline: *1' "$hdr" || die "GET $get_uri: no X-Mervana-Offline header"
  cmp -s "$body" "$tmp/products.json" || die "GET $get_uri: body differs from the seeded list"
}

# One sale by hand: checks the answer, and warms the path up.
check_sale() {
  local out
  ensure_ours "the sale check"
  out=$(curl -sS --max-time 30 -H 'Authorization: Bearer bench' -H 'Content-Type: application/json' --data-binary "$sale_body" \
    -w '\n%{http_code}' "http://$host/vendas") || die "POST /vendas failed"
  [[ "${out##*$'\n'}" == 200 ]] || die "POST /vendas answered ${out##*$'\n'}: ${out%$'\n'*}"
  [[ "${out%$'\n'*}" =~ ^\{\"offline\":true,\"queued\":true,\"local_id\":\"[0-9a-f]{32}\"\}$ ]] ||
    die "unexpected sale answer: ${out%$'\n'*}"
}

# estoque_nuvem of product 7 in the cached list, as the agent now serves it.
stock7() {
  curl -fsS --max-time 10 -H 'Authorization: Bearer bench' "http://$host$get_uri" | grep -o '{[^{}]*}' | grep -E '[{,]"id":7[,}]' |
    grep -oE '"estoque_nuvem":-?[0-9.eE+-]+' | cut -d: -f2
}

queue_file_items() { grep -o '"id":"' "$1/.mervana/queue.json" 2>/dev/null | wc -l; }
file_bytes() { wc -c <"$1" 2>/dev/null || echo 0; }

check_queue() { # case-name home expected-min: memory and file agree, nothing lost
  local pend file
  sleep 0.5 # answers wrk stopped waiting for may still be written
  ensure_ours "the queue check"
  pend=$(status_field pendentes)
  file=$(queue_file_items "$2")
  [[ "$pend" == "$file" ]] || die "$1: $pend sales pending in memory but $file in queue.json"
  ((pend >= $3)) || die "$1: only $pend sales queued, expected at least $3"
  queue_len=$pend
}
check_stock() { # case-name sold: stock of product 7 lowered by one per sale
  local s want
  s=$(stock7)
  want=$((1000000 - $2))
  awk -v s="$s" -v w="$want" 'BEGIN { exit !(s + 0 == w) }' ||
    die "$1: estoque_nuvem of product 7 is ${s:-missing}, expected $want after $2 sales"
}

# --- 1. throughput, 8 connections ------------------------------------------
log "case 1a: cached GET, 2 threads, 8 connections, ${seconds}s"
new_home c1-get 0
start_agent c1-get "$home"
check_cached_get
list_bytes=$(file_bytes "$tmp/products.json")
warm_get 2 8
run_wrk c1-get 2 8 "${seconds}s" "$tmp/get.lua" "http://$host$get_uri"
c1_get_rss=$(mem_kb "$agent_pid" VmRSS)
finish_agent c1-get "$home"

log "case 1b: queued sales, 2 threads, 8 connections, ${seconds}s"
new_home c1-sale 0
start_agent c1-sale "$home"
check_sale
run_wrk c1-sale 2 8 "${seconds}s" "$tmp/sale.lua" "http://$host/vendas"
answered=${res[c1-sale.requests]}
check_queue c1-sale "$home" "$((1 + answered))"
c1_queue=$queue_len
c1_queue_bytes=$(file_bytes "$home/.mervana/queue.json")
check_stock c1-sale "$c1_queue"
c1_sale_rss=$(mem_kb "$agent_pid" VmRSS)
finish_agent c1-sale "$home"

# --- 2. one sale against a growing queue -----------------------------------
for n in "${queue_sizes[@]}"; do
  key="c2-$n"
  log "case 2: queue seeded with $n sales, $sales sequential sales on 1 connection"
  new_home "$key" 0
  python3 "$tmp/seed.py" queue "$home/.mervana" "$n"
  res[$key.before]=$(file_bytes "$home/.mervana/queue.json")
  start_agent "$key" "$home"
  res[$key.ready_ms]=$ready_ms
  [[ "$(status_field pendentes)" == "$n" ]] || die "$key: seeded queue not loaded"
  check_sale
  run_wrk_n "$key" "$sales" "$sales_max" "http://$host/vendas"
  ((${res[$key.requests]} >= sales)) ||
    log "  warning: only ${res[$key.requests]} of $sales sales within ${sales_max}s"
  answered=${res[$key.requests]}
  check_queue "$key" "$home" "$((n + 1 + answered))"
  res[$key.queue]=$queue_len
  res[$key.after]=$(file_bytes "$home/.mervana/queue.json")
  check_stock "$key" $((queue_len - n))
  finish_agent "$key" "$home"
done

# --- 3. one cached GET against a growing cache ------------------------------
for mb in "${cache_mbs[@]}"; do
  key="c3-$mb"
  log "case 3: cache.json seeded to ~$mb MB"
  new_home "$key" "$(awk -v m="$mb" 'BEGIN { printf "%.0f", m * 1e6 }')"
  res[$key.entries]=$entries
  res[$key.bytes]=$(file_bytes "$home/.mervana/cache.json")
  start_agent "$key" "$home"
  res[$key.ready_ms]=$ready_ms
  res[$key.ready_rss]=$ready_rss
  check_cached_get
  warm_get 1 1
  run_wrk "$key-lat" 1 1 "${seconds}s" "$tmp/get.lua" "http://$host$get_uri"
  warm_get 2 8
  run_wrk "$key-thr" 2 8 "${seconds}s" "$tmp/get.lua" "http://$host$get_uri"
  res[$key.rss]=$(mem_kb "$agent_pid" VmRSS)
  res[$key.hwm]=$(mem_kb "$agent_pid" VmHWM)
  finish_agent "$key" "$home"
done

# --- report -----------------------------------------------------------------
fmt_ms() { awk -v x="$1" 'BEGIN { if (x >= 1000) printf "%.2f s", x / 1000; else printf "%.0f ms", x }'; }

cpu_model=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)
cores=$(nproc)
wrk_ver=$(wrk -v 2>&1 | awk 'NR == 1 { print $2 }' || true)
fs_type=$(df --output=fstype "$tmp" 2>/dev/null | awk 'NR == 2 { print $1 }')
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$root/build-bench/CMakeCache.txt" 2>/dev/null || true)
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [[ -n "$(git -C "$root" status --porcelain -- agent common CMakeLists.txt cmake 2>/dev/null)" ]]; then
  commit+=" + local changes"
fi

{
  echo "### Offline agent (loopback, $(date -u +%Y-%m-%d))"
  echo
  echo "Machine: $cores cores${cpu_model:+ ($cpu_model)}, $(uname -sr); wrk and the agent share these cores."
  echo "The service address is a closed local port: every request first fails to connect, then is answered"
  echo "offline. Data directory on ${fs_type:-an unknown file system} (\`queue.json\` is fsynced before each sale is answered)."
  echo "wrk ${wrk_ver:-?}, ${seconds} s per timed run, ${warmup} s warm-up before GET runs; agent build:"
  echo "${build_type:-RelWithDebInfo (default)}, commit $commit. Each case: fresh agent, freshly seeded \`\$HOME\`;"
  echo "the cache always holds \`GET $get_uri\` ($(fmt_bytes "$list_bytes"), 50 products), so every sale"
  echo "also lowers the cached stock and rewrites \`cache.json\`."
  echo
  echo "**1. Throughput, 2 threads / 8 connections**"
  echo
  echo "| Load | req/s | p50 | p99 | non-2xx/3xx | socket errors | queue at end | VmRSS after |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|"
  printf '| cached GET %s | %s | %s | %s | %s | %s | — | %s |\n' "$get_uri" "${res[c1-get.rps]}" \
    "$(fmt_us "${res[c1-get.p50_us]}")" "$(fmt_us "${res[c1-get.p99_us]}")" \
    "${res[c1-get.non2xx]}" "${res[c1-get.sockerr]}" "$(fmt_mib "$c1_get_rss")"
  printf '| queued POST /vendas | %s | %s | %s | %s | %s | %s (queue.json %s) | %s |\n' "${res[c1-sale.rps]}" \
    "$(fmt_us "${res[c1-sale.p50_us]}")" "$(fmt_us "${res[c1-sale.p99_us]}")" \
    "${res[c1-sale.non2xx]}" "${res[c1-sale.sockerr]}" "$c1_queue" "$(fmt_bytes "$c1_queue_bytes")" \
    "$(fmt_mib "$c1_sale_rss")"
  echo
  echo "**2. One queued sale as the queue grows, 1 connection, sequential**"
  echo
  echo "| Seeded queue | sales | p50 | p99 | mean | non-2xx/3xx | queue.json before → after | start-to-ready |"
  echo "|---:|---:|---:|---:|---:|---:|---:|---:|"
  for n in "${queue_sizes[@]}"; do
    key="c2-$n"
    printf '| %s | %s | %s | %s | %s | %s | %s → %s | %s |\n' "$n" "${res[$key.requests]}" \
      "$(fmt_us "${res[$key.p50_us]}")" "$(fmt_us "${res[$key.p99_us]}")" "$(fmt_us "${res[$key.mean_us]}")" \
      "${res[$key.non2xx]}" "$(fmt_bytes "${res[$key.before]}")" "$(fmt_bytes "${res[$key.after]}")" \
      "$(fmt_ms "${res[$key.ready_ms]}")"
  done
  echo
  echo "**3. One cached GET as cache.json grows**"
  echo
  echo "| cache.json | entries | start-to-ready | p50, 1 conn | p99, 1 conn | req/s, 8 conn | non-2xx/3xx (1 / 8 conn) | VmRSS ready | VmRSS after load | VmHWM |"
  echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  for mb in "${cache_mbs[@]}"; do
    key="c3-$mb"
    printf '| %s | %s | %s | %s | %s | %s | %s / %s | %s | %s | %s |\n' "$(fmt_bytes "${res[$key.bytes]}")" \
      "${res[$key.entries]}" "$(fmt_ms "${res[$key.ready_ms]}")" \
      "$(fmt_us "${res[$key-lat.p50_us]}")" "$(fmt_us "${res[$key-lat.p99_us]}")" "${res[$key-thr.rps]}" \
      "${res[$key-lat.non2xx]}" "${res[$key-thr.non2xx]}" \
      "$(fmt_mib "${res[$key.ready_rss]}")" "$(fmt_mib "${res[$key.rss]}")" "$(fmt_mib "${res[$key.hwm]}")"
  done
  echo
  echo "Start-to-ready: from starting the process to its first answer on \`/desktop/status\` (polled every ~5 ms)."
  echo "Checked in every case: cached answers equal the seeded list and carry \`X-Mervana-Offline: 1\`; sales are"
  echo "answered \`{\"offline\":true,\"queued\":true,...}\`; the pending count equals the sales in \`queue.json\`; the"
  echo "cached stock of the sold product dropped by one per queued sale. In 1 the queue grows during the run"
  echo "(it starts empty), so later sales cost more, as 2 shows; its queue length includes sales still in flight"
  echo "when wrk stopped and one check sale."
  echo "Agent log lines mentioning errors/warnings: $issues."
} >"$tmp/table.md"

mkdir -p "$out_dir"
cp "$tmp/table.md" "$out_file"
echo
cat "$out_file"
log ""
log "written to ${out_file#"$root"/}"
if [[ "$issues" != 0 ]]; then
  log "agent log excerpt:"
  cat "$tmp/logs/"*.log 2>/dev/null |
    grep -iE 'error|erro|fail|falha|warn|aviso|exception' | sort | uniq -c | sort -rn | head -n 10 >&2
fi
