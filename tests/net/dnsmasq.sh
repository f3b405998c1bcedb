#!/usr/bin/env bash
# Starts or stops the local DNS server of the resolver tests: dnsmasq on 127.0.0.1 at a port of
# this build tree, answering only for rp.test from its command line.
#   dnsmasq.sh start DIR PORT | dnsmasq.sh stop DIR
set -euo pipefail
action=$1 dir=$2
dnsmasq=$(command -v dnsmasq || echo /usr/sbin/dnsmasq)
stop() {
  if [ -f "$dir/dnsmasq.pid" ]; then
    kill "$(cat "$dir/dnsmasq.pid")" 2>/dev/null || true
    rm -f "$dir/dnsmasq.pid"
  fi
}
case $action in
  start)
    port=$3
    mkdir -p "$dir"
    stop
    records=()
    for i in $(seq 1 40); do records+=("--host-record=big.rp.test,10.0.1.$i"); done
    "$dnsmasq" --conf-file=/dev/null --no-resolv --no-hosts --no-poll --bind-interfaces \
      --listen-address=127.0.0.1 --port="$port" --pid-file="$dir/dnsmasq.pid" --user=root \
      --local=/rp.test/ --host-record=a.rp.test,10.1.2.3 --host-record=UPPER.rp.test,10.1.2.4 \
      --cname=alias.rp.test,a.rp.test --cname=alias2.rp.test,alias.rp.test "${records[@]}"
    for _ in $(seq 1 50); do [ -s "$dir/dnsmasq.pid" ] && exit 0; sleep 0.1; done
    echo "dnsmasq did not start" >&2; exit 1 ;;
  stop) stop ;;
esac
