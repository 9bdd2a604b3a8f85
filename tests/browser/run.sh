#!/usr/bin/env bash
# Runs the browser test files side by side, up to one per core (or
# MERVANA_TEST_JOBS) at a time. Every file starts the agent on its fixed port
# 48765, so each runs in a network namespace of its own (`unshare -rn`, which
# needs no root; in-namespace.sh sets its network up), where that port and the
# loopback interface are its alone. Each file's output is printed whole when
# it ends; the run fails when any file fails, and names them.
#
#   tests/browser/run.sh                      # every *.test.js
#   tests/browser/run.sh menu.test.js ...     # only these (names in tests/browser/)
#
# MERVANA_BUILD_DIR (relative to the repository root) names the build to test,
# as for a single file. Needs `unshare` (util-linux) and `ip` (iproute2), and
# a kernel that lets users make namespaces; where it does not, the files run
# one at a time, as they must without namespaces.
set -uo pipefail
cd "$(dirname "$0")"

if [ $# -gt 0 ]; then
  files=("$@")
else
  files=(*.test.js)
fi
jobs="${MERVANA_TEST_JOBS:-$(nproc)}"

isolated=(unshare --map-root-user --net ./in-namespace.sh)
if ! problem="$("${isolated[@]}" true 2>&1)"; then
  echo "run.sh: cannot give a test file a network namespace of its own, so the files run one at a time: $problem" >&2
  isolated=()
  jobs=1
fi

logs="$(mktemp -d "${TMPDIR:-/tmp}/mervana-browser-tests.XXXXXX")"
declare -A running=()   # pid -> test file
failed=()

# Ctrl-C or a TERM ends every file still running (each is a process group of
# its own); each file's harness ends the programs it started.
stop_all() {
  for pid in "${!running[@]}"; do kill -TERM -- "-$pid" 2>/dev/null; done
  wait
  rm -rf "$logs"
  exit 130
}
trap stop_all INT TERM

report() {
  local pid=$1 status=$2 file=${running[$1]}
  unset "running[$1]"
  echo "=== $file: $([ "$status" -eq 0 ] && echo passed || echo "FAILED (exit $status)")"
  cat "$logs/$(basename "$file").log"
  [ "$status" -eq 0 ] || failed+=("$file")
}

# Waits for any one file to end and reports it.
reap_one() {
  local pid status
  wait -n -p pid
  status=$?
  report "$pid" "$status"
}

for file in "${files[@]}"; do
  while [ "${#running[@]}" -ge "$jobs" ]; do reap_one; done
  setsid "${isolated[@]}" node --test --test-reporter=spec "$file" >"$logs/$(basename "$file").log" 2>&1 &
  running[$!]="$file"
done
while [ "${#running[@]}" -gt 0 ]; do reap_one; done
rm -rf "$logs"

if [ "${#failed[@]}" -gt 0 ]; then
  echo "=== ${#failed[@]} of ${#files[@]} browser test files failed: ${failed[*]}"
  exit 1
fi
echo "=== all ${#files[@]} browser test files passed"
