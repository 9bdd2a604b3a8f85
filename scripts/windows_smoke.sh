#!/usr/bin/env bash
# Cross-compiles both Windows executables and runs each under Wine: the PE
# subsystem, start-up with startup.log under APPDATA\Mervana, /desktop/status
# and /app/, a GET forwarded to a loopback upstream and kept in cache.json, a
# sale queued while the upstream is down, and a second copy that only opens
# a browser and ends with status 0. Usage: scripts/windows_smoke.sh [build-dir]
# Uses the agent's fixed port 48765: not beside other tests that use it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh windows
build="${1:-build-windows}"
scripts/build.sh "$build" --toolchain cmake/mingw-w64.cmake >/dev/null

wine=/usr/lib/wine/wine64
agent=http://127.0.0.1:48765
tmp="$(mktemp -d)"
upstream_pid=""
cleanup() {
  WINEPREFIX="$tmp/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  [[ -n "$upstream_pid" ]] && kill "$upstream_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "windows smoke: $*" >&2; exit 1; }

export WINEPREFIX="$tmp/prefix" WINEDEBUG=-all
# Wine hands the agent's "open the browser" to the host's xdg-open: record it.
mkdir -p "$tmp/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/launches"\n' "$tmp" >"$tmp/bin/xdg-open"
chmod +x "$tmp/bin/xdg-open"
export PATH="$tmp/bin:$PATH"
"$wine" wineboot -i >/dev/null 2>&1

mkdir -p "$tmp/www"
echo '[{"id":1,"nome":"Café"}]' >"$tmp/www/produtos"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
start_upstream() {
  python3 -m http.server "$port" --bind 127.0.0.1 --directory "$tmp/www" >/dev/null 2>&1 &
  upstream_pid=$!
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/produtos" && return; sleep 0.1; done
  fail "upstream did not start"
}
stop_upstream() { kill "$upstream_pid"; wait "$upstream_pid" 2>/dev/null || true; upstream_pid=""; }

check() { # exe subsystem
  local exe="$build/agent/$1" want="$2"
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

  [[ "$(curl -s "$agent/produtos")" == '[{"id":1,"nome":"Café"}]' ]] || fail "$1 does not forward a GET"
  grep -q '/produtos' "$data/cache.json" || fail "$1 did not keep the GET in cache.json"

  stop_upstream
  curl -s -X POST -H 'Content-Type: application/json' --data '{"unidade_id":1,"itens":[{"produto_id":1,"quantidade":2}]}' \
    "$agent/vendas" | grep -q '"queued":true' || fail "$1 did not queue a sale with the upstream down"
  grep -q 'client_operation_id' <(python3 -c 'import base64, json, sys; print(base64.b64decode(json.load(open(sys.argv[1]))[0]["body"]).decode())' "$data/queue.json") ||
    fail "$1 did not keep the queued sale in queue.json"

  local rc=0
  timeout 60 "$wine" "$exe" >/dev/null 2>&1 || rc=$?
  [[ "$rc" == 0 ]] || fail "a second copy of $1 ended with status $rc"

  "/usr/lib/wine/wineserver" -k
  rm -rf "$data"
  echo "windows smoke: $1 ok"
}

check mervana-desktop.exe "Windows GUI"
check mervana-desktop-console.exe "Windows CUI"
