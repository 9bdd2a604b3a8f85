#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: once in a normal
# build (the browser tests against that build too, then the Windows
# executables under Wine), once with the address
# and undefined-behaviour sanitizers, and the agent's unit tests (the
# concurrent queue among them) with the thread sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

jobs="$(nproc)"
# Tests mostly wait (for the synchroniser's ten-second pass, for time-outs),
# and those on the agent's port each have a network namespace of their own,
# so CTest runs twice as many as there are cores. Every test has a time
# limit (cmake/MervanaTests.cmake).
test_jobs=$((2 * jobs))
scripts/build.sh build
ctest --test-dir build --output-on-failure -j"$test_jobs"

# The web client in Chromium against the real agent and service; one file at
# a time, since every file needs the agent's fixed port.
(cd tests/browser && npm ci --no-audit --no-fund)
MERVANA_BUILD_DIR=build tests/browser/run.sh

# Both Windows executables, cross-compiled and run under Wine.
scripts/windows_smoke.sh build-windows

scripts/build.sh build-asan -DMERVANA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$test_jobs"

cmake -S . -B build-tsan -DMERVANA_SANITIZE_THREAD=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-tsan -j"$jobs" --target agent_unit_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/agent/tests/agent_unit_tests
