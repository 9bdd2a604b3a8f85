#!/usr/bin/env bash
# Installs what is missing, builds, starts the local business service with
# a demo company, then the desktop agent in front of it (the agent opens the
# browser). Ctrl+C stops both.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
scripts/build.sh build-run -DMERVANA_TESTS=OFF

data="${MERVANA_SERVICE_DATA:-$HOME/.local/share/mervana-service}"
mkdir -p "$data"
build-run/service/mervana-service --listen 127.0.0.1:48766 --data "$data" --demo &
service=$!
trap 'kill "$service" 2>/dev/null || true' EXIT INT TERM

for _ in $(seq 100); do
  (exec 3<>/dev/tcp/127.0.0.1/48766) 2>/dev/null && break
  kill -0 "$service" 2>/dev/null || { echo "the service did not start" >&2; exit 1; }
  sleep 0.1
done

cat <<TEXT

Mervana Desktop: http://127.0.0.1:48765/app/  (agent log: ~/.mervana/startup.log)
Business service: http://127.0.0.1:48766, data in $data
Sign in as "admin" (password in $data/senha-admin.txt) or as gerente, caixa, vendedor,
estoquista or financeiro (password in $data/senha-demo.txt). MERVANA_ADMIN_PASSWORD and
MERVANA_DEMO_PASSWORD choose them instead on a new data folder.
The agent opens that address in your browser. Ctrl+C here stops the agent and the service.

TEXT
MERVANA_UPSTREAM_URL=http://127.0.0.1:48766 build-run/agent/mervana-desktop
