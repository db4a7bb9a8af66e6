#!/usr/bin/env bash
# Captures one client session over TCP loopback and prints its bytes: the
# hello ("Local", a zero byte, "APPNAME=probe;PASSWORD=pw", a zero byte),
# the router's 4-byte answer, and every frame with its 20-byte header
# (3B 2D 29 29, version, size, system type, flags; little-endian).
#
# The peer is tools' zvmq_test_peer, the client zvmq_probe (connect, log-in
# 0x4001, one request 0x4015, log-out 0x4002). Needs tshark (Debian package
# "tshark") and the right to capture on the loopback interface (root, or a
# member of the group "wireshark").
#   tools/mq_capture.sh [build folder]      default: build
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build}/bin"
for p in "$bin/zvmq_test_peer" "$bin/zvmq_probe"; do
  [ -x "$p" ] || { echo "mq_capture: $p is missing; build first" >&2; exit 1; }
done
command -v tshark >/dev/null || { echo "mq_capture: tshark is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

# The peer prints its port and serves until its input closes.
mkfifo "$work/peer_in"
"$bin/zvmq_test_peer" < "$work/peer_in" > "$work/port" &
exec 3> "$work/peer_in"
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -n1 "$work/port")

tshark -i lo -f "tcp port $port" -w "$work/session.pcap" 2> "$work/tshark.log" &
capture=$!
for _ in $(seq 100); do grep -q "Capturing on" "$work/tshark.log" && break; sleep 0.1; done

"$bin/zvmq_probe" "$port"
sleep 0.5   # let the last segments reach the capture
kill -INT "$capture"; wait "$capture" || true
sleep 0.5   # the capture file is complete once its writer has gone too
exec 3>&-

echo "== payloads, client to peer (>) and peer to client (<)"
tshark -r "$work/session.pcap" -Y "tcp.len > 0" -T fields \
  -e tcp.srcport -e tcp.payload | while read -r src payload; do
    if [ "$src" = "$port" ]; then dir="<"; else dir=">"; fi
    echo "$dir $payload"
  done
