#!/bin/bash
# The sample's cold update over a simulated phone link, against curl fetching the same files.
#
# Two network namespaces made here, "server" and "device", each with a vde_switch whose tap holds
# the namespace's only address (10.200.0.1 and .2); wirefilter joins the two switches with the
# link's delay and bandwidth in each direction (this kernel has no netem). Nothing is routed out of
# the namespaces. nginx serves build/sample-content under /bundles in "server"; bench/phone_link/
# measure.py, run in "device", times the player's cold update, a `curl --parallel` of all its files
# and a careful client that keeps the boot's order. Run by hand as root after `make build`:
#
#   bench/phone_link.sh [RUNS]      # RUNS per link and way, default 7
#
# Links: "RTT_ms:Mbit/s" pairs, overridable with LINKS="50:10 150:2".
set -euo pipefail

RUNS=${1:-7}
LINKS=${LINKS:-"50:10 150:2"}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
PLAYER=$BUILD/apps/tomeva-player/tomeva-player
CONTENT=$BUILD/sample-content
KEY=$BUILD/sample-signing/sample.pub
SRV=phlink-server DEV=phlink-device
SRV_ADDR=10.200.0.1 DEV_ADDR=10.200.0.2 PORT=8080

[ "$(id -u)" = 0 ] || { echo "phone_link.sh: needs root (network namespaces)" >&2; exit 1; }
for f in "$PLAYER" "$CONTENT/VersionInfo.json" "$KEY"; do
  [ -e "$f" ] || { echo "phone_link.sh: $f missing; run make build first" >&2; exit 1; }
done
need=()
command -v vde_switch >/dev/null && command -v wirefilter >/dev/null || need+=(vde2)
[ -x /usr/sbin/nginx ] || need+=(nginx-light)
command -v curl >/dev/null || need+=(curl)
[ -x /usr/bin/python3 ] || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}"; fi

WORK=$(mktemp -d /tmp/phone-link.XXXXXX)
cleanup() {
  set +e
  for p in "$WORK"/*.pid "$WORK"/nginx/nginx.pid; do
    [ -s "$p" ] && kill "$(cat "$p")" 2>/dev/null
  done
  sleep 0.2
  ip netns del "$DEV" 2>/dev/null
  ip netns del "$SRV" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

for ns in "$SRV" "$DEV"; do
  if ip netns list | grep -qw "$ns"; then echo "phone_link.sh: namespace $ns exists (another run?)" >&2; trap - EXIT; rm -rf "$WORK"; exit 1; fi
done
ip netns add "$SRV"
ip netns add "$DEV"
# Each switch is started inside its namespace so its tap is made there.
ip netns exec "$SRV" vde_switch -s "$WORK/sw-server" -t tap-server -d -p "$WORK/sw-server.pid"
ip netns exec "$DEV" vde_switch -s "$WORK/sw-device" -t tap-device -d -p "$WORK/sw-device.pid"
ip -n "$SRV" addr add "$SRV_ADDR/24" dev tap-server
ip -n "$DEV" addr add "$DEV_ADDR/24" dev tap-device
for ns in "$SRV" "$DEV"; do ip -n "$ns" link set lo up; done
ip -n "$SRV" link set tap-server up
ip -n "$DEV" link set tap-device up

mkdir -p "$WORK/nginx/tmp"
cat > "$WORK/nginx/nginx.conf" <<CONF
user root;
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 256; }
http {
  default_type application/octet-stream;
  sendfile on; tcp_nodelay on; keepalive_requests 100000;
  access_log $WORK/nginx/access.log;
  client_body_temp_path $WORK/nginx/tmp; proxy_temp_path $WORK/nginx/tmp; fastcgi_temp_path $WORK/nginx/tmp;
  uwsgi_temp_path $WORK/nginx/tmp; scgi_temp_path $WORK/nginx/tmp;
  server { listen $SRV_ADDR:$PORT; location /bundles/ { alias $CONTENT/; } }
}
CONF
ip netns exec "$SRV" /usr/sbin/nginx -p "$WORK/nginx/" -c "$WORK/nginx/nginx.conf"

median() { tr ' ' '\n' | sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

rows=()
for link in $LINKS; do
  rtt=${link%%:*} mbit=${link##*:}
  # wirefilter's delay and bandwidth hold for each direction: half the RTT each way.
  wirefilter -v "$WORK/sw-server:$WORK/sw-device" -d $((rtt / 2)) -b $((mbit * 125000)) \
    --daemon --pidfile "$WORK/wirefilter.pid"
  for _ in $(seq 50); do
    ip netns exec "$DEV" curl -s -o /dev/null -m 1 "http://$SRV_ADDR:$PORT/bundles/VersionInfo.json" && break
    sleep 0.1
  done
  echo "link ${rtt} ms RTT, ${mbit} Mbit/s: $RUNS runs each" >&2
  out=$(ip netns exec "$DEV" /usr/bin/python3 "$ROOT/bench/phone_link/measure.py" --host "$SRV_ADDR" --port "$PORT" \
        --player "$PLAYER" --trusted-key "$KEY" --runs "$RUNS")
  echo "$out" | sed 's/^/  /' >&2
  p=$(echo "$out" | awk '$1=="player"{$1=""; print}' | median)
  c=$(echo "$out" | awk '$1=="parallel"{$1=""; print}' | median)
  k=$(echo "$out" | awk '$1=="careful"{$1=""; print}' | median)
  rows+=("$(awk -v r="$rtt" -v m="$mbit" -v p="$p" -v c="$c" -v k="$k" \
    'BEGIN {printf "| %3d ms / %2d Mbit/s | %7.3f | %7.3f | %7.3f | %10.3fx | %13.3fx |", r, m, p, c, k, p/c, p/k}')")
  kill "$(cat "$WORK/wirefilter.pid")"; rm -f "$WORK/wirefilter.pid"; sleep 0.3
done

echo
echo "Medians of $RUNS runs, seconds (player: start to \"game module started\")"
echo "| link                | player  | curl -Z | careful | player/curl | player/careful |"
echo "|---------------------|---------|---------|---------|-------------|----------------|"
for r in "${rows[@]}"; do echo "$r"; done
