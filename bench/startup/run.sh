#!/usr/bin/env bash
# Start-up of the release application to its first window: the demo project and generated
# projects of 5,000 and 50,000 action files (about 3 KB each, in folders of 500; made once under
# VV_BENCH_CACHE, default /tmp/vv-startup-projects). Each start runs with settings, data, home and
# temporary folders of its own, loopback only (a network namespace of its own when unshare works),
# the settings at their defaults otherwise (the peer link starts, the file server does not), and
# VV_STARTUP_MARK set: the application prints one line once its first window is exposed and
# painted, with its CPU time, page faults and peak resident memory at that moment. Printed per
# start: time from launch to that line, CPU (user, system), minor and major page faults, max RSS,
# the load average and the threads runnable at the start (the load average lags a minute behind
# busy loops just started); then the medians, and for the generated projects the memory and CPU per
# file beyond the demo's.
# Goals: demo under 200 ms at load <= 4; 50,000 files within 1 s, memory per file well under the
# file's size.
#   bench/startup/run.sh [RUNS, default 3] [SIZES, default demo,5000,50000] [options]
#     --busy      nproc busy loops beside the runs (killed after)
#     --display   a display of its own (tests/support/own-display) instead of QT_QPA_PLATFORM=offscreen
#     --perf      one profiled start of the demo project: where the CPU goes by library and by
#                 symbol (perf), and the dynamic loader's own statistics (LD_DEBUG=statistics)
# Builds build/release when the application is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=3; sizes=demo,5000,50000; busy=false; display=false; perf=false; pos=()
for a in "$@"; do
  case $a in
    --busy) busy=true ;;
    --display) display=true ;;
    --perf) perf=true ;;
    *) pos+=("$a") ;;
  esac
done
[[ ${#pos[@]} -ge 1 ]] && runs=${pos[0]}
[[ ${#pos[@]} -ge 2 ]] && sizes=${pos[1]}
app=$PWD/build/release/velto-vavoziri
[[ -x $app ]] || scripts/build release --target velto-vavoziri >/dev/null
cache=${VV_BENCH_CACHE:-/tmp/vv-startup-projects}
prefix=()
$display && prefix=("$PWD/tests/support/own-display")

loops=()
stop_loops() { for p in "${loops[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap stop_loops EXIT
if $busy; then
  for _ in $(seq "$(nproc)"); do (while :; do :; done) & loops+=($!); done
  echo "with $(nproc) busy loops beside"
fi
echo "cores $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg), $(date +%T)"

# Loopback only: a network namespace of its own when this user may make one.
run_isolated() {
  if unshare -n true 2>/dev/null; then
    unshare -n bash -c 'ip link set lo up 2>/dev/null || true; exec "$@"' _ "$@"
  else
    "$@"
  fi
}

if $perf; then
  tmp=$(mktemp -d -t vv-startup-perf.XXXXXX)
  # The profile: perf wraps the application; the driver ends it at its mark.
  run_isolated python3 bench/startup/startup.py "$app" 1 demo "$cache" tests/fixtures/app/demo \
    perf record -q -F 4000 -g -o "$tmp/perf.data" -- >/dev/null
  report() { perf report -i "$tmp/perf.data" --stdio "$@" -g none 2>/dev/null | grep -v '^#' | grep -v '^$' || true; }
  echo "== CPU samples by library (demo start-up)"
  report --sort dso | head -25
  echo "== top symbols"
  report --sort dso,sym | head -40
  echo "== dynamic loader (LD_DEBUG=statistics, one start; the start with the most relocations is the application's)"
  run_isolated python3 bench/startup/startup.py "$app" 1 demo "$cache" tests/fixtures/app/demo \
    env LD_DEBUG=statistics LD_DEBUG_OUTPUT="$tmp/ld" >/dev/null
  cat "$tmp"/ld.* 2>/dev/null | sed 's/^ *[0-9]*: *//' | grep -v '^$' || true
  echo "== shared libraries loaded: $(ldd "$app" | wc -l)"
  rm -rf "$tmp"
  exit 0
fi

run_isolated python3 bench/startup/startup.py "$app" "$runs" "$sizes" "$cache" \
  tests/fixtures/app/demo "${prefix[@]}"
echo "load after $(cut -d' ' -f1-3 /proc/loadavg)"
