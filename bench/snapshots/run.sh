#!/usr/bin/env bash
# Runs bench_snapshots (see SnapshotsBench.cpp) twice: on the machine as it is, then beside one busy
# loop per core. Builds the benchmarks first; runs under a display of its own.
#   bench/snapshots/run.sh [ARGUMENTS of bench_snapshots]
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build bench --target bench_snapshots >/dev/null
bin=${VV_BUILD_ROOT:-build}/bench/bench/snapshots/bench_snapshots
loops=()
cleanup() { for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT
# The lines the application prints for each message are left out.
run() {
  xvfb-run -a -s "-screen 0 1600x1200x24" "$bin" "$@" 2>&1 |
    grep -v -e ' added$' -e '^lastSnapshot$' -e '^NOT FOUND!$' -e 'XDG_RUNTIME_DIR'
}
echo "== as the machine is (load $(cut -d' ' -f1-3 /proc/loadavg))"
run "$@"
for _ in $(seq "$(nproc)"); do (while :; do :; done) & loops+=($!); done
sleep 2
echo "== beside $(nproc) busy loops (load $(cut -d' ' -f1-3 /proc/loadavg))"
run "$@"
