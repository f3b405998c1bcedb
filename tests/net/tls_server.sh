#!/usr/bin/env bash
# Starts or stops the loopback server of the HTTP client's TLS tests (tests/net/tls_server.py) with
# throw-away certificates made here: a test root ("rp test root", ca.der for the trust store of the
# Wine prefix), a second root nobody trusts, and server certificates for "localhost" and
# "other.rp.test".
#   tls_server.sh start DIR | tls_server.sh stop DIR
set -euo pipefail
action=$1 dir=$2
here=$(cd "$(dirname "$0")" && pwd)
stop() {
  if [ -f "$dir/server.pid" ]; then
    kill "$(cat "$dir/server.pid")" 2>/dev/null || true
    rm -f "$dir/server.pid"
  fi
}
root() { # name subject
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$2" -keyout "$dir/$1.key" -out "$dir/$1.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
server() { # name dns-name signing-root
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$2" -keyout "$dir/$1.key" -out "$dir/$1.csr" 2>/dev/null
  printf 'subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' "$2" > "$dir/$1.ext"
  openssl x509 -req -in "$dir/$1.csr" -CA "$dir/$3.pem" -CAkey "$dir/$3.key" -CAcreateserial -days 2 \
    -extfile "$dir/$1.ext" -out "$dir/$1.pem" 2>/dev/null
}
case $action in
  start)
    stop
    rm -rf "$dir"
    mkdir -p "$dir"
    root ca "rp test root"
    root other-ca "rp untrusted root"
    openssl x509 -in "$dir/ca.pem" -outform der -out "$dir/ca.der"
    server localhost localhost ca
    server wronghost other.rp.test ca
    server stranger localhost other-ca
    cat "$dir/stranger.pem" "$dir/other-ca.pem" > "$dir/stranger-chain.pem"
    python3 "$here/tls_server.py" "$dir" >"$dir/server.log" 2>&1 </dev/null &
    echo $! > "$dir/server.pid"
    for _ in $(seq 1 100); do [ -s "$dir/ports" ] && exit 0; sleep 0.1; done
    echo "the TLS test server did not start" >&2; cat "$dir/server.log" >&2; exit 1 ;;
  stop) stop ;;
esac
