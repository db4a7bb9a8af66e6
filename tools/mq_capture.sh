#!/usr/bin/env bash
# Captures one client session over TCP loopback and prints its bytes: the
# hello ("Local", a zero byte, "APPNAME=probe;PASSWORD=pw", a zero byte),
# the router's 4-byte answer, and every frame with its 20-byte header
# (3B 2D 29 29, version, size, system type, flags; little-endian).
#
# The peer is tools' zvmq_test_peer, the client zvmq_probe (connect, log-in
# 0x4001, one request 0x4015, log-out 0x4002). With --router the session goes
# to a ZvMQRouter64 started for it instead (a scratch folder, a free port,
# the echo test module when it is built, which tells the client the router's
# state); the probe then sends no password: a local program's log-in
# (answer 00 00 00 00). Needs tshark (Debian package "tshark") and the right
# to capture on the loopback interface (root, or a member of the group
# "wireshark"); without them it says so and ends with 77 (skipped).
#   tools/mq_capture.sh [--router] [build folder]      default: build
set -euo pipefail
cd "$(dirname "$0")/.."
router=0
if [ "${1:-}" = "--router" ]; then router=1; shift; fi
bin="${1:-build}/bin"
if [ $router = 1 ]; then needed=("$bin/ZvMQRouter64" "$bin/zvmq_probe")
else needed=("$bin/zvmq_test_peer" "$bin/zvmq_probe"); fi
for p in "${needed[@]}"; do
  [ -x "$p" ] || { echo "mq_capture: $p is missing; build first" >&2; exit 1; }
done
command -v tshark >/dev/null || { echo "mq_capture: tshark is not installed; skipped" >&2; exit 77; }

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

if [ $router = 1 ]; then
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  modules=""
  [ -f "$bin/libzvlrpcq_echo64.so" ] && modules="[Modules]
module=$(cd "$bin" && pwd)/libzvlrpcq_echo64.so"
  printf '[ZvMQROUTER]\nport=%s\n%s\n[zvsyslog]\nlogfile=%s\nlogtoconsole=0\nlogtosyslog=0\n' \
    "$port" "$modules" "$work/router.log" > "$work/router.ini"
  chmod 600 "$work/router.ini"
  # Files the router keeps (guaranteed delivery's store) go to the scratch folder.
  "$bin/ZvMQRouter64" "/ini:$work/router.ini" "/dir:$work" > /dev/null 2>&1 &
  server=$!
  for _ in $(seq 600); do grep -qs "Listener started" "$work/router.log" && break; sleep 0.1; done
  grep -qs "Listener started" "$work/router.log" || { echo "mq_capture: the router did not start" >&2; exit 1; }
else
  # The peer prints its port and serves until its input closes.
  mkfifo "$work/peer_in"
  "$bin/zvmq_test_peer" < "$work/peer_in" > "$work/port" &
  exec 3> "$work/peer_in"
  for _ in $(seq 300); do [ -s "$work/port" ] && break; sleep 0.1; done
  port=$(head -n1 "$work/port")
fi

tshark -i lo -f "tcp port $port" -w "$work/session.pcap" 2> "$work/tshark.log" &
capture=$!
for _ in $(seq 300); do
  grep -q "Capturing on" "$work/tshark.log" && break
  kill -0 "$capture" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "Capturing on" "$work/tshark.log"; then
  echo "mq_capture: cannot capture on lo; skipped" >&2
  cat "$work/tshark.log" >&2
  exit 77
fi
sleep 0.5   # "Capturing on" comes a moment before the first packets are taken

payloads() {
  tshark -r "$1" -Y "tcp.len > 0" -T fields -e tcp.srcport -e tcp.payload 2>/dev/null |
    while read -r src payload; do
      if [ "$src" = "$port" ]; then dir="<"; else dir=">"; fi
      echo "$dir $payload"
    done
}
if [ $router = 1 ]; then
  # The hello, the answer and the first frames come at once; the probe's
  # log-in waits longer for a router without its authentication service.
  timeout 15 "$bin/zvmq_probe" "$port" 127.0.0.1 "" || true
else
  "$bin/zvmq_probe" "$port"
fi
# The capture writes what it has taken a moment after the segments went:
# wait until the session's end (a FIN or a reset) is in the file, 30 s at most.
for _ in $(seq 300); do
  ends=$(tshark -r "$work/session.pcap" -Y "tcp.flags.fin == 1 || tcp.flags.reset == 1" 2>/dev/null | wc -l || true)
  [ "${ends:-0}" -gt 0 ] && break
  sleep 0.1
done
kill -INT "$capture"; wait "$capture" || true
if [ $router = 1 ]; then
  kill -TERM "$server"; wait "$server" || true
else
  exec 3>&-
fi

echo "== payloads, client to server (>) and server to client (<)"
payloads "$work/session.pcap"
