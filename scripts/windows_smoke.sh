#!/usr/bin/env bash
# Cross-compiles both Windows executables and runs each under Wine: the PE
# subsystem, start-up with startup.log under APPDATA\Mervana, the browser
# opened, /desktop/status and /app/, a GET forwarded to a loopback upstream
# and kept in cache.json, redirects followed with the credentials kept only
# for their origin, a stalled upstream given up after the time-out, a sale queued while the upstream is down, and a second
# copy that only opens a browser and ends with status 0.
# Usage: scripts/windows_smoke.sh [build-dir]
# Uses the agent's fixed port 48765: not beside other tests that use it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh windows
build="${1:-build-windows}"
scripts/build.sh "$build" --toolchain cmake/mingw-w64.cmake >/dev/null

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
agent=http://127.0.0.1:48765
tmp="$(mktemp -d)"
# Exported before the trap is set, so that cleanup's wineserver -k stops this
# prefix's server and never the user's own.
export WINEPREFIX="$tmp/prefix" WINEDEBUG=-all
upstream_pid=""
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  [[ -n "$upstream_pid" ]] && kill "$upstream_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "windows smoke: $*" >&2; exit 1; }

# Wine hands the agent's "open the browser" to the host's xdg-open: record it.
mkdir -p "$tmp/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/launches"\n' "$tmp" >"$tmp/bin/xdg-open"
chmod +x "$tmp/bin/xdg-open"
export PATH="$tmp/bin:$PATH"
"$wine" wineboot -i >/dev/null 2>&1

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
start_upstream() {
  python3 scripts/windows_smoke_upstream.py "$port" >/dev/null 2>&1 &
  upstream_pid=$!
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/produtos" && return; sleep 0.1; done
  fail "upstream did not start"
}
stop_upstream() { kill "$upstream_pid"; wait "$upstream_pid" 2>/dev/null || true; upstream_pid=""; }
launches() { [[ -f "$tmp/launches" ]] && grep -c "^$agent/app/\$" "$tmp/launches" || echo 0; }
wait_launches() { # count
  for _ in $(seq 100); do [[ "$(launches)" -ge "$1" ]] && return; sleep 0.1; done
  fail "the browser was not opened on $agent/app/ (launches: $(cat "$tmp/launches" 2>/dev/null))"
}
# What the upstream's echo saw of a request sent through the agent.
through() { # method path [body]
  curl -s -X "$1" -H 'Authorization: Bearer segredo' -H 'Cookie: sessao=1' -H 'Content-Type: application/json' \
    ${3:+--data "$3"} "$agent$2"
}
expect_echo() { # exe what method path [body] expected
  local got
  got="$(through "$3" "$4" "${5:-}")"
  [[ "$got" == "$6" ]] || fail "$1: $2: the upstream saw $got"
}

check() { # exe subsystem time-out-seconds
  local exe="$build/agent/$1" want="$2" limit="$3"
  local header
  header="$(objdump -p "$exe")"
  [[ "$header" == *"($want)"* ]] || fail "$1 is not built for the $want subsystem"

  start_upstream
  MERVANA_UPSTREAM_URL="http://127.0.0.1:$port" "$wine" "$exe" >"$tmp/$1.log" 2>&1 &
  local ready=""
  for _ in $(seq 300); do
    curl -s -m 1 -o /dev/null "$agent/desktop/status" && { ready=1; break; }
    sleep 0.1
  done
  [[ -n "$ready" ]] || fail "$1 does not answer /desktop/status: $(cat "$tmp/$1.log")"
  local data
  data="$(find "$WINEPREFIX/drive_c/users" -type d -path '*AppData/Roaming/Mervana' | head -n 1)"
  [[ -n "$data" ]] && grep -q 'iniciado' "$data/startup.log" || fail "$1 wrote no startup.log under APPDATA\\Mervana"
  [[ "$(curl -s -o /dev/null -w '%{http_code}' "$agent/app/")" == 200 ]] || fail "$1 does not serve /app/"
  wait_launches 1

  [[ "$(curl -s "$agent/produtos")" == '[{"id":1,"nome":"Café"}]' ]] || fail "$1 does not forward a GET"
  # cache.json follows the cache a moment later, written by a thread of its own.
  local kept=""
  for _ in $(seq 100); do
    if grep -qs '/produtos' "$data/cache.json"; then kept=1; break; fi
    sleep 0.1
  done
  [[ -n "$kept" ]] || fail "$1 did not keep the GET in cache.json"

  expect_echo "$1" "a redirect within the origin" GET /ir/mesmo "" \
    '{"authorization": "Bearer segredo", "body": "", "cookie": "sessao=1", "method": "GET"}'
  expect_echo "$1" "a redirect to another origin" GET /ir/outro "" \
    '{"authorization": null, "body": "", "cookie": null, "method": "GET"}'
  expect_echo "$1" "a 303 after a POST" POST /ir/303 '{"a":1}' \
    '{"authorization": "Bearer segredo", "body": "", "cookie": "sessao=1", "method": "GET"}'
  expect_echo "$1" "a 307 after a POST" POST /ir/307 '{"a":1}' \
    '{"authorization": "Bearer segredo", "body": "{\"a\":1}", "cookie": "sessao=1", "method": "POST"}'

  # An upstream that never answers: the agent gives up after its time-out and
  # answers for itself (nothing cached there: 503), well before the upstream.
  local started elapsed status
  started=$SECONDS
  status="$(curl -s -m 25 -o /dev/null -w '%{http_code}' "$agent/lento")"
  elapsed=$((SECONDS - started))
  [[ "$status" == 503 && "$elapsed" -le $((limit + 3)) ]] ||
    fail "$1 answered a stalled upstream with $status after $elapsed s (time-out $limit s)"

  # Offline, only a session the service answered the store's products for may sell there.
  curl -s -o /dev/null -H 'Authorization: Bearer segredo' "$agent/produtos?unidade_id=1"
  stop_upstream
  curl -s -X POST -H 'Authorization: Bearer segredo' -H 'Content-Type: application/json' --data '{"unidade_id":1,"itens":[{"produto_id":1,"quantidade":2}]}' \
    "$agent/vendas" | grep -q '"queued":true' || fail "$1 did not queue a sale with the upstream down"
  grep -q 'client_operation_id' <(python3 -c 'import base64, json, sys; print(base64.b64decode(json.load(open(sys.argv[1]))[0]["body"]).decode())' "$data/queue.json") ||
    fail "$1 did not keep the queued sale in queue.json"

  local rc=0
  timeout 60 "$wine" "$exe" >/dev/null 2>&1 || rc=$?
  [[ "$rc" == 0 ]] || fail "a second copy of $1 ended with status $rc"
  wait_launches 2

  "$wineserver" -k
  rm -rf "$data" "$tmp/launches"
  echo "windows smoke: $1 ok"
}

check mervana-desktop.exe "Windows GUI" 2
check mervana-desktop-console.exe "Windows CUI" 7
