#!/usr/bin/env bash
# Compares the application's file server with nginx on 127.0.0.1, with the same number of
# worker threads, driven by wrk in the same run: a 1 KB file with 64 connections and a 10 MB file
# with 16 connections, over HTTP and then HTTPS. Prints requests/s, MB/s, the ratios, and the
# server's resident memory before and after each load (over HTTPS it includes the pages of the
# files its event loops keep mapped: page cache, counted once per loop that maps the file). Then the server's memory while 200 clients
# park 2 MiB bodies (bench_fileserver_parked). With several RUNS, the two servers take turns in
# each run (which of them goes first alternates from run to run, so a load that changes on a shared
# machine favours neither), and the median of each figure and the ratio of the medians close the
# report (the goal for HTTPS 10 MB: at least 0.9 of nginx's MB/s). Beside the throughput, each
# server's own CPU time per GB served (all its threads, or all nginx's workers): on a loaded machine
# the throughput follows the share of the cores each program gets, the CPU time per byte much less
# ("cpu x" is ours over nginx's: below 1, ours spends less per byte). Over HTTPS both servers must
# agree on the protocol, cipher suite, key exchange and certificate key: each is printed, and a
# difference stops the comparison. Each server's page faults per GB served are printed beside its
# CPU time, and the load average with each run. BUSY starts that many busy loops beside the
# servers for the whole comparison (the machine under load: `nproc` of them), ended after.
#   bench/fileserver/run.sh [SECONDS per run, default 8] [THREADS, default 2] [RUNS, default 1]
#                           [BUSY, default 0]
# Installs nginx-light and wrk with apt-get when they are missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-8}
threads=${2:-2}
runs=${3:-1}
busy=${4:-0}

need=()
for p in nginx-light wrk; do
  [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true) == "install ok installed" ]] || need+=("$p")
done
if ((${#need[@]})); then
  sudo=""; [[ $(id -u) -eq 0 ]] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
  # The package starts a system nginx on port 80; the benchmark runs its own.
  $sudo systemctl disable --now nginx >/dev/null 2>&1 || $sudo nginx -s stop >/dev/null 2>&1 || true
fi

scripts/build bench --target bench_fileserver_server bench_fileserver_parked >/dev/null
server_bin=${VV_BUILD_ROOT:-build}/bench/bench/fileserver/bench_fileserver_server
[[ -x $server_bin ]] || { echo "missing $server_bin" >&2; exit 1; }

work=$(mktemp -d /tmp/vv-bench-fileserver.XXXXXX)
pids=()
busy_pids=()
cleanup() {
  for pid in "${pids[@]}" "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/site" "$work/nginx"
# nginx workers started by root run as nobody: the served folder must be readable to them.
chmod 755 "$work" "$work/site"
head -c 1024 /dev/urandom > "$work/site/file1k"
head -c $((10 * 1024 * 1024)) /dev/urandom > "$work/site/file10m"
chmod 644 "$work/site/file1k" "$work/site/file10m"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() { for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0; sleep 0.1; done; echo "port $1 never opened" >&2; return 1; }
rss_kb() { awk '/^VmRSS/ {print $2}' /proc/"$1"/status; }

# CPU time (user and system, in clock ticks) and page faults (minor and major) the processes
# have had so far, all their threads.
cpu_faults() { for pid in "$@"; do cat /proc/"$pid"/stat; done | awk '{t += $14 + $15; f += $10 + $12} END {print t, f}'; }
hz=$(getconf CLK_TCK)

# wrk prints "Requests/sec: N" and "Transfer/sec: N{B,KB,MB,GB}".
run_wrk() { # url connections server-pids... -> "reqs mbps server-cpu-ms-per-GB faults-per-GB"
  local url=$1 conns=$2 out t0 t1 f0 f1; shift 2
  read -r t0 f0 < <(cpu_faults "$@")
  out=$(wrk -t "$threads" -c "$conns" -d "${seconds}s" --timeout 30s --latency "$url" 2>&1)
  read -r t1 f1 < <(cpu_faults "$@")
  if grep -q "Non-2xx\|Socket errors" <<<"$out"; then echo "wrk reported errors for $url:" >&2; grep "Non-2xx\|Socket errors" <<<"$out" >&2; fi
  awk -v ticks=$((t1 - t0)) -v faults=$((f1 - f0)) -v hz="$hz" -v s="$seconds" '
       /^Requests\/sec/ {r=$2} /^Transfer\/sec/ {v=$2; u=substr(v,length(v)-1); n=substr(v,1,length(v)-2);
       if (u=="GB") n*=1024; else if (u=="KB") n/=1024; else if (u!="MB") {n=substr(v,1,length(v)-1)/1048576}
       t=n} END {gb = t * s / 1024; printf "%.0f %.1f %.0f %.0f\n", r, t, (gb > 0) ? ticks * 1000 / hz / gb : 0,
                 (gb > 0) ? faults / gb : 0}' <<<"$out"
}

start_servers() { # tls?
  local tls=$1
  ours_port=$(free_port); nginx_port=$(free_port)
  if [[ $tls == tls ]]; then
    "$server_bin" "$work/site" "$ours_port" "$threads" tls > "$work/ours.log" 2>&1 &
  else
    "$server_bin" "$work/site" "$ours_port" "$threads" > "$work/ours.log" 2>&1 &
  fi
  ours_pid=$!; pids+=("$ours_pid")
  wait_port "$ours_port"
  local listen="listen 127.0.0.1:$nginx_port;" ssl=""
  if [[ $tls == tls ]]; then
    local folder; folder=$(awk '/^tls-folder / {sub(/^tls-folder /, ""); print}' "$work/ours.log")
    cp "$folder/local.crt" "$work/nginx/local.crt"; cp "$folder/local.key" "$work/nginx/local.key"
    listen="listen 127.0.0.1:$nginx_port ssl;"
    ssl="ssl_certificate $work/nginx/local.crt; ssl_certificate_key $work/nginx/local.key; ssl_protocols TLSv1.2 TLSv1.3;"
  fi
  cat > "$work/nginx/nginx.conf" <<CONF
worker_processes $threads;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on; tcp_nopush on;
  client_body_temp_path $work/nginx/body; proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi; uwsgi_temp_path $work/nginx/uwsgi; scgi_temp_path $work/nginx/scgi;
  types { application/octet-stream bin; }
  server { $listen root $work/site; $ssl }
}
CONF
  nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" -g 'daemon off;' 2>>"$work/nginx/error.log" &
  nginx_pid=$!; pids+=("$nginx_pid")
  wait_port "$nginx_port"
  nginx_workers=$(pgrep -P "$nginx_pid" | tr '\n' ' ')
}

# "TLSv1.3 TLS_AES_256_GCM_SHA384 X25519 RSA-2048" as a client negotiates it with the server.
tls_terms() {
  echo | openssl s_client -connect "127.0.0.1:$1" 2>/dev/null | awk '
    /^New, / {sub(/,$/, "", $2); p=$2; c=$NF} /^Server Temp Key:/ {k=$4; sub(/,$/, "", k)}
    /^Server public key is/ {b=$5} END {printf "%s %s %s RSA-%s\n", p, c, k, b}'
}

stop_servers() {
  kill "$ours_pid" "$nginx_pid" 2>/dev/null || true
  wait "$ours_pid" "$nginx_pid" 2>/dev/null || true
}

for _ in $(seq "$busy"); do (while :; do :; done) & busy_pids+=($!); done
((busy)) && echo "$busy busy loops beside the servers"
printf "%-6s %-7s %6s | %12s %9s | %12s %9s | %7s %7s | %10s %11s %5s | %10s %11s | %s\n" scheme file conns "ours req/s" "ours MB/s" "nginx req/s" "nginx MB/s" "req x" "MB x" \
  "ours ms/GB" "nginx ms/GB" "cpu x" "ours flt/GB" "nginx flt/GB" "our RSS kB before->after"
: > "$work/figures"
for run in $(seq "$runs"); do
echo "run $run, load average $(cut -d' ' -f1-3 /proc/loadavg), $( ((run % 2)) && echo ours || echo nginx) first"
for scheme in http https; do
  tls=""; [[ $scheme == https ]] && tls=tls
  start_servers "$tls"
  if [[ $tls == tls ]]; then
    ours_tls=$(tls_terms "$ours_port"); nginx_tls=$(tls_terms "$nginx_port")
    echo "TLS negotiated: ours $ours_tls, nginx $nginx_tls"
    [[ $ours_tls == "$nginx_tls" && -n ${ours_tls// /} ]] || { echo "the servers negotiate different TLS terms: no comparison" >&2; exit 1; }
  fi
  for load in "file1k 64" "file10m 16"; do
    set -- $load
    # A short warm-up, so both start from the same state.
    wrk -t "$threads" -c "$2" -d 1s "$scheme://127.0.0.1:$ours_port/$1" >/dev/null 2>&1 || true
    wrk -t "$threads" -c "$2" -d 1s "$scheme://127.0.0.1:$nginx_port/$1" >/dev/null 2>&1 || true
    # shellcheck disable=SC2086 # one argument per worker
    ((run % 2)) || read -r ng_r ng_m ng_c ng_f < <(run_wrk "$scheme://127.0.0.1:$nginx_port/$1" "$2" $nginx_workers)
    before=$(rss_kb "$ours_pid")
    read -r our_r our_m our_c our_f < <(run_wrk "$scheme://127.0.0.1:$ours_port/$1" "$2" "$ours_pid")
    after=$(rss_kb "$ours_pid")
    # shellcheck disable=SC2086
    ((run % 2)) && read -r ng_r ng_m ng_c ng_f < <(run_wrk "$scheme://127.0.0.1:$nginx_port/$1" "$2" $nginx_workers)
    printf "%-6s %-7s %6s | %12s %9s | %12s %9s | %7.2f %7.2f | %10s %11s %5.2f | %10s %11s | %s->%s\n" "$scheme" "$1" "$2" "$our_r" "$our_m" "$ng_r" "$ng_m" \
      "$(awk -v a="$our_r" -v b="$ng_r" 'BEGIN{print (b>0)?a/b:0}')" "$(awk -v a="$our_m" -v b="$ng_m" 'BEGIN{print (b>0)?a/b:0}')" \
      "$our_c" "$ng_c" "$(awk -v a="$our_c" -v b="$ng_c" 'BEGIN{print (b>0)?a/b:0}')" "$our_f" "$ng_f" "$before" "$after"
    echo "$scheme $1 $2 $our_r $our_m $ng_r $ng_m $our_c $ng_c $our_f $ng_f" >> "$work/figures"
  done
  # The server must outlive its own loads (wrk drops downloads when its time is up).
  kill -0 "$ours_pid" 2>/dev/null || { echo "our server died during the $scheme loads" >&2; exit 1; }
  stop_servers
done
done
if ((runs > 1)); then
  echo
  echo "medians of $runs runs:"
  for key in "http file1k" "http file10m" "https file1k" "https file10m"; do
    grep "^$key " "$work/figures" | awk -v key="$key" '
      function median(a, n,   i, j, t) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
                                         return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
      { n++; orr[n] = $4; om[n] = $5; nr[n] = $6; nm[n] = $7; oc[n] = $8; nc[n] = $9; of[n] = $10; nf[n] = $11; c = $3 }
      END { a = median(orr, n); b = median(om, n); x = median(nr, n); y = median(nm, n); p = median(oc, n); q = median(nc, n)
            printf "%-13s %4s conns | ours %9.0f req/s %8.1f MB/s %6.0f ms/GB %6.0f flt/GB | nginx %9.0f req/s %8.1f MB/s %6.0f ms/GB %6.0f flt/GB | req x %.2f, MB x %.2f, cpu x %.2f\n",
                   key, c, a, b, p, median(of, n), x, y, q, median(nf, n), (x > 0) ? a / x : 0, (y > 0) ? b / y : 0, (q > 0) ? p / q : 0 }'
  done
fi
for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
busy_pids=()
echo "threads per server: $threads, $seconds s per load, $runs run(s), $busy busy loop(s) beside, loopback 127.0.0.1, load average now $(cut -d' ' -f1-3 /proc/loadavg)"
echo
"${server_bin%/*}/bench_fileserver_parked" 200
