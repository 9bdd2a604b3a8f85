#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop agent in the
# foreground (Ctrl+C stops it). The agent opens the browser on its own.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
scripts/build.sh build -DMERVANA_TESTS=OFF
echo "Mervana Desktop: http://127.0.0.1:48765/app/ (log in ~/.mervana/startup.log)"
exec build/agent/mervana-desktop
