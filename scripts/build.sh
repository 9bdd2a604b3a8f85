#!/usr/bin/env bash
# Configures and builds into a build directory (default build/).
# Usage: scripts/build.sh [build-dir] [extra cmake arguments...]
# MERVANA_BUILD_TARGET names one target to build instead of all.
#
# Compiles go through ccache when it is installed. Its cache lives outside
# the clone (MERVANA_CCACHE_DIR, by default ~/.cache/mervana-ccache), so a
# fresh clone of a commit that changed one area recompiles only that area.
# Paths are hashed relative to the clone, so any clone's objects serve any other.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR="${MERVANA_CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/mervana-ccache}"
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
  # A fresh clone's files are all just written: without the mtime and ctime
  # leniency ccache would not trust its headers for a while after checkout.
  # No source uses __TIME__ or a precompiled header, so those checks may go too.
  export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" "${launcher[@]}" "$@" >/dev/null
target=()
[[ -n "${MERVANA_BUILD_TARGET:-}" ]] && target=(--target "$MERVANA_BUILD_TARGET")
cmake --build "$dir" -j"$(nproc)" "${target[@]}"
