#!/usr/bin/env bash
# Runs bench_upload_pause twice: as the machine is, then with one busy loop per core beside it
# (the loops are ended when it is done). On a loaded machine the pause follows the share of a core
# the main thread gets; the CPU time per upload is the figure to trust there.
#   bench/upload/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build bench --target bench_upload_pause >/dev/null
bin=${VV_BUILD_ROOT:-build}/bench/bench/upload/bench_upload_pause
[[ -x $bin ]] || { echo "missing $bin" >&2; exit 1; }

echo "== as the machine is (load average $(cut -d' ' -f1-3 /proc/loadavg))"
"$bin"

loops=()
stop_loops() { for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap stop_loops EXIT
for _ in $(seq "$(nproc)"); do (while :; do :; done) & loops+=("$!"); done
sleep 5
echo "== with $(nproc) busy loops beside it (load average $(cut -d' ' -f1-3 /proc/loadavg))"
"$bin"
stop_loops
trap - EXIT
