#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: once in a normal
# build (the browser tests and the fault run's short form against that build
# too, then the Windows executables under Wine), once with the address
# and undefined-behaviour sanitizers, and the agent's unit tests (the
# concurrent queue among them) with the thread sanitizer; then each fuzz
# target runs on its corpus for a short while.
#
# Compiles go through ccache (scripts/build.sh), whose cache is kept outside
# the clone, so a clone of a commit that changed one area rebuilds little.
# Each phase's time is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
phases=()
phase() { phases+=("$(printf '%-44s %4d s' "$1" $((SECONDS - mark)))"); mark=$SECONDS; }
report() { printf '%s\n' "Test command phases:" "${phases[@]}" "$(printf '%-44s %4d s' total $((SECONDS - started)))"; }
trap report EXIT
mark=$SECONDS
scripts/deps.sh test
phase "packages"

jobs="$(nproc)"
# Tests mostly wait (for the synchroniser's ten-second pass, for time-outs),
# and those on the agent's port each have a network namespace of their own,
# so CTest runs twice as many as there are cores. Every test has a time
# limit (cmake/MervanaTests.cmake).
test_jobs=$((2 * jobs))
scripts/build.sh build
phase "build"
ctest --test-dir build --output-on-failure -j"$test_jobs"
phase "CTest"

# The web client in Chromium against the real agent and service, one file
# per core at a time, each in a network namespace of its own.
(cd tests/browser && npm ci --no-audit --no-fund)
MERVANA_BUILD_DIR=build tests/browser/run.sh
phase "browser tests"

# The fault run's short form: cashiers sell through the real agent and
# service while both fail under them, and nothing may be lost or counted
# twice (bench/fault_run.py; its seed is printed). The agent's port is fixed,
# so it runs in a network namespace of its own, as the browser files do.
# A fixed seed, so the phase is the same every time; other seeds by hand
# (a run without --seed draws one and prints it).
fault_run=(python3 bench/fault_run.py --form short --seed 792461614)
if unshare --map-root-user --net tests/browser/in-namespace.sh true 2>/dev/null; then
  fault_run=(unshare --map-root-user --net tests/browser/in-namespace.sh "${fault_run[@]}")
fi
MERVANA_BUILD_DIR=build "${fault_run[@]}"
phase "fault run (short form)"

# Both Windows executables, cross-compiled and run under Wine.
scripts/windows_smoke.sh build-windows
phase "Windows build and smoke test"

scripts/build.sh build-asan -DMERVANA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
phase "sanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$test_jobs"
phase "CTest under the sanitizers"

MERVANA_BUILD_TARGET=agent_unit_tests scripts/build.sh build-tsan -DMERVANA_SANITIZE_THREAD=ON -DCMAKE_BUILD_TYPE=Debug
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/agent/tests/agent_unit_tests
phase "thread-sanitizer build and agent tests"

# The code that reads outside bytes under libFuzzer (clang, build-fuzz/),
# each target on its corpus for 10 s; any crash, leak, sanitizer report or
# broken invariant fails.
scripts/fuzz.sh 10
phase "fuzz build and fuzzing, 10 s a target"
