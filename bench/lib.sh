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
