# Helpers shared by the benchmark scripts; sourced, not run.

log() { printf '%s\n' "$*" >&2; }
die() {
  log "error: $*"
  exit 1
}

# Whether something listens on 127.0.0.1:port.
port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# A field of /proc/PID/status in kB (VmRSS, VmHWM, Threads...).
mem_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
# kill -0 also succeeds on a zombie; look at the process state instead.
alive() { [[ "$(awk '$1 == "State:" { print $2 }' "/proc/$1/status" 2>/dev/null)" =~ ^[RSDT]$ ]]; }

fmt_us() {
  awk -v x="$1" 'BEGIN { if (x >= 1000000) printf "%.2f s", x / 1e6; else if (x >= 1000) printf "%.2f ms", x / 1000; else printf "%.0f µs", x }'
}
fmt_mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
fmt_bytes() {
  awk -v b="$1" 'BEGIN { if (b >= 1048576) printf "%.1f MiB", b / 1048576; else if (b >= 1024) printf "%.0f KiB", b / 1024; else printf "%d B", b }'
}

# Builds build-bench/ (unless BENCH_NO_BUILD=1 or the caller was given its own
# binary) and checks that the binary to measure is there.
#   build_bench <what> <binary> <given-binary-or-empty>
build_bench() {
  if [[ "${BENCH_NO_BUILD:-0}" != 1 && -z "$3" ]]; then
    log "building the $1 into build-bench/ ..."
    scripts/build.sh build-bench -DMERVANA_TESTS=OFF >/dev/null
  fi
  [[ -x "$2" ]] || die "$1 binary not found: $2"
}

# Runs a browser benchmark (bench/$1.mjs) through the real agent and service:
# the test packages, the agent and service (built into build-bench/ unless
# MERVANA_BUILD_DIR names a build), the browser tests' npm packages; its
# table goes to bench/results/$1.md as well as to the screen.
run_browser_bench() {
  scripts/deps.sh test >/dev/null
  if [[ -z "${MERVANA_BUILD_DIR:-}" ]]; then
    build_bench "agent and service" build-bench/agent/mervana-desktop ""
    export MERVANA_BUILD_DIR=build-bench
  fi
  [[ -x "$MERVANA_BUILD_DIR/agent/mervana-desktop" && -x "$MERVANA_BUILD_DIR/service/mervana-service" ]] ||
    die "agent or service not built in $MERVANA_BUILD_DIR"
  (cd tests/browser && npm ci --no-audit --no-fund --silent)
  mkdir -p bench/results
  export MERVANA_TEST_OUTPUT="${TMPDIR:-/tmp}/mervana-$1-bench"
  node "bench/$1.mjs" | tee "bench/results/$1.md"
}

# The first of the 100 ports from $1 on that nothing listens on.
free_port() {
  local p
  for ((p = $1; p < $1 + 100; p++)); do
    if ! port_busy "$p"; then
      echo "$p"
      return 0
    fi
  done
  die "no free port in $1..$(($1 + 99)) on 127.0.0.1"
}

# The commit measured, with " + local changes" when the service's sources differ from it.
bench_commit() {
  local commit
  commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
  if [[ -n "$(git -C "$root" status --porcelain -- service common CMakeLists.txt cmake 2>/dev/null)" ]]; then
    commit+=" + local changes"
  fi
  echo "$commit"
}

# A service of its own for one benchmark: a new directory $tmp (removed on
# exit, the service stopped first) with the data directory $data and its
# database $db, passwords of its own, and start_service [ARGS...] (runs
# $service on $port and waits until it answers at $base) and stop_service.
# The caller sets root, service, port and base first.
#   bench_service_home <name>
bench_service_home() {
  tmp="$(mktemp -d "${TMPDIR:-/tmp}/mervana-$1.XXXXXX")"
  data="$tmp/data"
  db="$data/mervana.db"
  service_pid=""
  admin_password="bench-admin-$RANDOM$RANDOM"
  demo_password="bench-demo-$RANDOM$RANDOM"
  trap bench_service_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

stop_service() {
  if [[ -n "$service_pid" ]] && kill -0 "$service_pid" 2>/dev/null; then
    kill -TERM "$service_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$service_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$service_pid" 2>/dev/null || true
  fi
  if [[ -n "$service_pid" ]]; then wait "$service_pid" 2>/dev/null || true; fi
  service_pid=""
}

bench_service_cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  stop_service
  rm -rf "$tmp"
  exit "$rc"
}

start_service() {
  MERVANA_ADMIN_PASSWORD="$admin_password" MERVANA_DEMO_PASSWORD="$demo_password" \
    "$service" --listen "127.0.0.1:$port" --data "$data" "$@" >>"$tmp/service.log" 2>&1 &
  service_pid=$!
  local code
  for _ in $(seq 300); do
    alive "$service_pid" || die "service exited: $(tail -n 20 "$tmp/service.log")"
    code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 1 "$base/produtos?unidade_id=1" 2>/dev/null || true)
    [[ "$code" != 000 && -n "$code" ]] && return 0
    sleep 0.1
  done
  die "service does not answer at $base"
}
