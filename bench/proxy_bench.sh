#!/usr/bin/env bash
# Proxy overhead benchmark for the desktop agent, all on loopback.
#
# Starts a private nginx (own prefix dir and config, never the system service)
# with two server blocks:
#   - "static": serves a ~200 byte JSON file (the upstream business service)
#   - "proxy":  plain reverse proxy (proxy_pass, default settings) to "static"
# then starts the agent with MERVANA_UPSTREAM_URL pointing at "static" and
# uses wrk to compare the three routes:
#   - latency, 1 connection / 1 thread: p50 and p99, and the latency added by
#     the nginx proxy and by the agent over the direct route
#   - throughput, 8 connections / 2 threads: requests per second
# It also reads the agent's resident memory (VmRSS / VmHWM) when idle right
# after start and after the load.
#
# Usage: bench/proxy_bench.sh
# Environment:
#   BENCH_SECONDS      duration of each measured wrk run (default 10)
#   BENCH_WARMUP       warm-up seconds before each measured run (default 2, 0 = off)
#   BENCH_NO_BUILD=1   do not (re)build build-bench/ first
#   MERVANA_AGENT      agent binary (default build-bench/agent/mervana-desktop)
#   NGINX_WORKERS      nginx worker_processes (default 1)
#   STATIC_PORT        port of the static nginx server (default 18080)
#   PROXY_PORT         port of the nginx reverse proxy (default 18081)
# Needs nginx, wrk and curl (scripts/deps.sh bench).
# Prints a Markdown table and writes it to bench/results/proxy.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"

seconds="${BENCH_SECONDS:-10}"
warmup="${BENCH_WARMUP:-2}"
workers="${NGINX_WORKERS:-1}"
static_port="${STATIC_PORT:-18080}"
proxy_port="${PROXY_PORT:-18081}"
agent_port=48765 # fixed in the agent
agent="${MERVANA_AGENT:-$root/build-bench/agent/mervana-desktop}"
out_dir="$root/bench/results"
out_file="$out_dir/proxy.md"
path="/data.json"


for tool in nginx wrk curl; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool not found (run scripts/deps.sh bench)"
done

for p in "$static_port" "$proxy_port" "$agent_port"; do
  port_busy "$p" && die "port $p on 127.0.0.1 is already in use (another agent or server running?)"
done

build_bench agent "$agent" "${MERVANA_AGENT:-}"

tmp="$(mktemp -d "${TMPDIR:-/tmp}/mervana-proxy-bench.XXXXXX")"
nginx_pid=""
agent_pid=""

cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  if [[ -n "$agent_pid" ]] && kill -0 "$agent_pid" 2>/dev/null; then
    # The agent runs in its own session: signal its whole process group.
    kill -TERM -- "-$agent_pid" 2>/dev/null || kill -TERM "$agent_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$agent_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$agent_pid" 2>/dev/null || true
  fi
  if [[ -n "$nginx_pid" ]] && kill -0 "$nginx_pid" 2>/dev/null; then
    kill -TERM "$nginx_pid" 2>/dev/null || true # master stops its workers
    for _ in $(seq 50); do kill -0 "$nginx_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$nginx_pid" 2>/dev/null || true
  fi
  wait 2>/dev/null || true
  rm -rf "$tmp"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- upstream payload -------------------------------------------------------
# nginx workers may run as an unprivileged user: keep the tree readable.
chmod 755 "$tmp"
mkdir -p "$tmp/www" "$tmp/nginx/logs" "$tmp/bin" "$tmp/home"
cat >"$tmp/www/data.json" <<'JSON'
{"id":1042,"cliente":"Padaria Central","documento":"12.345.678/0001-90","status":"ativo","saldo":1532.75,"itens":[{"sku":"A-100","qtd":12},{"sku":"B-220","qtd":3}],"atualizado_em":"2024-05-01T10:15:00Z"}
JSON
chmod -R a+rX "$tmp/www"
body_bytes=$(wc -c <"$tmp/www/data.json")

# --- nginx ------------------------------------------------------------------
cat >"$tmp/nginx/nginx.conf" <<EOF
worker_processes $workers;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/logs/error.log warn;
events { worker_connections 1024; }
http {
    access_log off;
    types { application/json json; }
    default_type application/octet-stream;
    client_body_temp_path $tmp/nginx/client_body;
    proxy_temp_path $tmp/nginx/proxy;
    fastcgi_temp_path $tmp/nginx/fastcgi;
    uwsgi_temp_path $tmp/nginx/uwsgi;
    scgi_temp_path $tmp/nginx/scgi;

    # the upstream business service: a static JSON file
    server {
        listen 127.0.0.1:$static_port;
        root $tmp/www;
        # an answer that differs every time, so the agent must rewrite its cache
        location = /changing.json {
            default_type application/json;
            return 200 '{"pedido":"\$request_id","cliente":"Padaria Central","saldo":1532.75}';
        }
    }

    # plain reverse proxy to it, default proxy settings
    server {
        listen 127.0.0.1:$proxy_port;
        location / {
            proxy_pass http://127.0.0.1:$static_port;
        }
    }
}
EOF

nginx -p "$tmp/nginx" -e "$tmp/nginx/logs/error.log" -c "$tmp/nginx/nginx.conf" -t -q ||
  die "nginx config test failed"
nginx -p "$tmp/nginx" -e "$tmp/nginx/logs/error.log" -c "$tmp/nginx/nginx.conf" \
  -g 'daemon off;' >"$tmp/nginx/logs/stdout.log" 2>&1 &
nginx_pid=$!

# --- agent ------------------------------------------------------------------
# No-op xdg-open first on PATH, so the agent's browser launch does nothing.
printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/xdg-open"
chmod +x "$tmp/bin/xdg-open"

wait_http() { # url name
  local i
  for i in $(seq 100); do
    if curl -fsS -o /dev/null --max-time 1 "$1" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  die "$2 does not answer at $1"
}

wait_http "http://127.0.0.1:$static_port$path" "nginx static server"
wait_http "http://127.0.0.1:$proxy_port$path" "nginx reverse proxy"

# setsid: own process group, so cleanup also reaches anything it spawns.
HOME="$tmp/home" PATH="$tmp/bin:$PATH" MERVANA_UPSTREAM_URL="http://127.0.0.1:$static_port" \
  setsid "$agent" >"$tmp/agent.log" 2>&1 &
agent_pid=$!
wait_http "http://127.0.0.1:$agent_port/desktop/status" "agent"
t_up=$(date +%s.%N)

# Every route must give back the same JSON before anything is measured.
expected="$(cat "$tmp/www/data.json")"
for url in "http://127.0.0.1:$static_port$path" "http://127.0.0.1:$proxy_port$path" \
  "http://127.0.0.1:$agent_port$path"; do
  got="$(curl -fsS --max-time 5 "$url")" || die "GET $url failed"
  [[ "$got" == "$expected" ]] || die "unexpected body from $url: $got"
done

sleep 1 # settle (also past the agent's delayed browser launch)
alive "$agent_pid" || die "agent exited: $(tail -n 20 "$tmp/agent.log")"
idle_rss=$(mem_kb "$agent_pid" VmRSS)
idle_hwm=$(mem_kb "$agent_pid" VmHWM)
idle_threads=$(mem_kb "$agent_pid" Threads)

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

declare -A res
run_wrk() { # key threads conns url
  local key=$1 t=$2 c=$3 url=$4 line kv
  if [[ "$warmup" != 0 ]]; then
    wrk -t"$t" -c"$c" -d"${warmup}s" "$url" >/dev/null
  fi
  wrk -t"$t" -c"$c" -d"${seconds}s" --latency -s "$tmp/report.lua" "$url" >"$tmp/wrk-$key.txt"
  line=$(grep '^RESULT ' "$tmp/wrk-$key.txt") || die "wrk gave no result for $url"
  for kv in ${line#RESULT }; do res[$key.${kv%%=*}]=${kv#*=}; done
  res[$key.rps]=$(awk -v n="${res[$key.requests]}" -v d="${res[$key.duration_us]}" \
    'BEGIN { printf "%.0f", n / (d / 1e6) }')
  log "  $key: ${res[$key.requests]} requests, p50 ${res[$key.p50_us]} us, p99 ${res[$key.p99_us]} us," \
    "${res[$key.rps]} req/s, non-2xx ${res[$key.non2xx]}, socket errors ${res[$key.sockerr]}"
}

routes=(direct proxy agent changing)
declare -A url=(
  [direct]="http://127.0.0.1:$static_port$path"
  [proxy]="http://127.0.0.1:$proxy_port$path"
  [agent]="http://127.0.0.1:$agent_port$path"
  [changing]="http://127.0.0.1:$agent_port/changing.json"
)
declare -A label=(
  [direct]="nginx static, direct"
  [proxy]="nginx reverse proxy"
  [agent]="Mervana agent"
  [changing]="Mervana agent, answer new every time"
)

log "latency runs: 1 thread, 1 connection, ${seconds}s each"
for r in "${routes[@]}"; do run_wrk "lat-$r" 1 1 "${url[$r]}"; done
log "throughput runs: 2 threads, 8 connections, ${seconds}s each"
for r in "${routes[@]}"; do run_wrk "thr-$r" 2 8 "${url[$r]}"; done

alive "$agent_pid" || die "agent died under load: $(tail -n 20 "$tmp/agent.log")"
load_rss=$(mem_kb "$agent_pid" VmRSS)
load_hwm=$(mem_kb "$agent_pid" VmHWM)
load_threads=$(mem_kb "$agent_pid" Threads)
agent_gets=$(( res[lat-agent.requests] + res[thr-agent.requests] + res[lat-changing.requests] + res[thr-changing.requests] ))
cache_bytes=$(wc -c <"$tmp/home/.mervana/cache.json" 2>/dev/null || echo 0)
uptime_s=$(awk -v a="$t_up" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')

# Anything suspicious the agent or nginx logged.
agent_issues=$(cat "$tmp/agent.log" "$tmp/home/.mervana/"*.log 2>/dev/null |
  grep -ciE 'error|erro|fail|falha|warn|aviso|exception' || true)
nginx_issues=$(grep -c . "$tmp/nginx/logs/error.log" 2>/dev/null || true)

# --- report -----------------------------------------------------------------
fmt_add() {
  awk -v x="$1" -v b="$2" 'BEGIN { d = x - b; s = d < 0 ? "−" : "+"; if (d < 0) d = -d
    if (d >= 1000) printf "%s%.2f ms", s, d / 1000; else printf "%s%.0f µs", s, d }'
}

cpu_model=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)
cores=$(nproc)
nginx_ver=$(nginx -v 2>&1 | sed 's|.*/||')
wrk_ver=$(wrk -v 2>&1 | awk 'NR == 1 { print $2 }' || true)
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$root/build-bench/CMakeCache.txt" 2>/dev/null || true)
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [[ -n "$(git -C "$root" status --porcelain -- agent common CMakeLists.txt cmake 2>/dev/null)" ]]; then
  commit+=" + local changes"
fi

{
  echo "### Proxy overhead (loopback, $(date -u +%Y-%m-%d))"
  echo
  echo "Machine: $cores cores${cpu_model:+ ($cpu_model)}, $(uname -sr); wrk, nginx and the agent share these cores."
  echo "nginx $nginx_ver with worker_processes $workers serving a $body_bytes-byte JSON file; the nginx proxy is a plain"
  echo "\`proxy_pass\` (default settings: HTTP/1.0 to the upstream, no upstream keep-alive). The agent forwards to the"
  echo "same static server; it rewrites \`~/.mervana/cache.json\` only when an answer differs from the cached one,"
  echo "which the last row forces (an nginx \`return\` with a new request id in every body)."
  echo "wrk ${wrk_ver:-?}, ${seconds} s per run after ${warmup} s warm-up; agent build: ${build_type:-RelWithDebInfo (default)}, commit $commit."
  echo
  echo "| Route | p50, 1 conn | p99, 1 conn | added p50 | added p99 | req/s, 8 conn | non-2xx/3xx (1 / 8 conn) | socket errors (1 / 8 conn) |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|"
  for r in "${routes[@]}"; do
    if [[ $r == direct ]]; then
      add50="—"
      add99="—"
    else
      add50=$(fmt_add "${res[lat-$r.p50_us]}" "${res[lat-direct.p50_us]}")
      add99=$(fmt_add "${res[lat-$r.p99_us]}" "${res[lat-direct.p99_us]}")
    fi
    printf '| %s | %s | %s | %s | %s | %s | %s / %s | %s / %s |\n' "${label[$r]}" \
      "$(fmt_us "${res[lat-$r.p50_us]}")" "$(fmt_us "${res[lat-$r.p99_us]}")" "$add50" "$add99" \
      "${res[thr-$r.rps]}" "${res[lat-$r.non2xx]}" "${res[thr-$r.non2xx]}" \
      "${res[lat-$r.sockerr]}" "${res[thr-$r.sockerr]}"
  done
  echo
  echo "| Agent memory | VmRSS | VmHWM (peak) | threads |"
  echo "|---|---:|---:|---:|"
  echo "| idle, 1 s after start | $(fmt_mib "$idle_rss") | $(fmt_mib "$idle_hwm") | $idle_threads |"
  echo "| after load (${uptime_s} s, $agent_gets proxied GETs) | $(fmt_mib "$load_rss") | $(fmt_mib "$load_hwm") | $load_threads |"
  echo
  echo "Agent log lines mentioning errors/warnings: $agent_issues; nginx error log lines: $nginx_issues;"
  echo "cache.json at the end: $cache_bytes bytes."
} >"$tmp/table.md"

mkdir -p "$out_dir"
cp "$tmp/table.md" "$out_file"
echo
cat "$out_file"
log ""
log "written to ${out_file#"$root"/}"
if [[ "$agent_issues" != 0 ]]; then
  log "agent log excerpt:"
  cat "$tmp/agent.log" "$tmp/home/.mervana/"*.log 2>/dev/null |
    grep -iE 'error|erro|fail|falha|warn|aviso|exception' | sort | uniq -c | sort -rn | head -n 10 >&2
fi
