#!/usr/bin/env bash
# A captured link between two routers on loopback: a root R with the
# stand-in authentication server (its test key log on) and a child A whose
# uplink is R. The bytes of the link are checked by
# router_link_capture_check.py with the logged session key: "Normal" and its
# zero, the framed packets 2, 5, 6 and 7, then both protected streams, whose
# digests match and whose plaintext is router frames (3B 2D 29 29), among
# them a request of 3,000 bytes and its reply. 77
# (skipped) without tshark, the right to capture on lo or python3-cryptography.
#   router_link_capture_test.sh <source folder> <build folder>
set -uo pipefail
src=$1
bin=$2/bin
command -v tshark >/dev/null || { echo "tshark is not installed; skipped"; exit 77; }
python3 -c 'import cryptography' 2>/dev/null || { echo "python3-cryptography missing; skipped"; exit 77; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_log() {  # file text
  for _ in $(seq 300); do grep -qs "$2" "$1" && return 0; sleep 0.1; done
  echo "not in $1: $2"; tail -n 30 "$1"; return 1
}
ini() {  # name port sections
  printf '[ZvMQROUTER]\nport=%s\n[zvsyslog]\nlogfile=%s\nlogtoconsole=0\nlogtosyslog=0\n%b' \
    "$2" "$work/$1.log" "$3" > "$work/$1.ini"
  chmod 600 "$work/$1.ini"
}

root_port=$(free_port)
child_port=$(free_port)
ini R "$root_port" '[routeinfo]\ntype=root\n[AS:NS]\nUSERNAME=R\nPASSWORD=root-secret\n'
ini A "$child_port" "[routeinfo]\ndefault=127.0.0.1:$root_port\n[AS:NS]\nUSERNAME=A\nPASSWORD=child-a-secret\n"
printf '[ASNS]\nSERVICE=ASNS\n[USER:R]\nPASSWORD=root-secret\n[USER:A]\nPASSWORD=child-a-secret\nNODES=R;A\n' \
  > "$work/asns.ini"
chmod 600 "$work/asns.ini"

mkdir -p "$work/R" "$work/A"
"$bin/ZvMQRouter64" "/ini:$work/R.ini" "/dir:$work/R" > /dev/null 2>&1 &
pids+=($!)
wait_log "$work/R.log" "Listener started" || exit 1
"$bin/asns-sim" --ini "$work/asns.ini" --key-log "$work/keys.log" \
  --connect "APPNAME=asns-sim;LRPCQ_PORT=$root_port;MULTICAST=0" > "$work/asns.out" 2>&1 &
pids+=($!)
wait_log "$work/R.log" "Incoming local connection accepted;name 'asns-sim'" || exit 1

tshark -i lo -f "tcp port $root_port" -w "$work/link.pcap" 2> "$work/tshark.log" &
capture=$!
for _ in $(seq 100); do
  grep -q "Capturing on" "$work/tshark.log" && break
  kill -0 "$capture" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "Capturing on" "$work/tshark.log"; then
  echo "cannot capture on lo; skipped"; cat "$work/tshark.log"; exit 77
fi
sleep 0.5   # "Capturing on" comes a moment before the first packets are taken

"$bin/ZvMQRouter64" "/ini:$work/A.ini" "/dir:$work/A" > /dev/null 2>&1 &
pids+=($!)
wait_log "$work/A.log" "Cryptopacket from Acceptor successfully checked" || exit 1
# A request of 3,000 bytes from a program on A to one on R and its reply
# cross several frames of the link each way.
"$bin/zvmq_reply_app" "$root_port" rapp > "$work/rapp.out" 2>&1 &
pids+=($!)
wait_log "$work/R.log" "Incoming local connection accepted;name 'rapp'" || exit 1
text=$(python3 -c 'print("x" * 3000)')
timeout 20 "$bin/zvmq_reply_app" "$child_port" aapp --ask R.rapp "$text" > "$work/ask.out" 2>&1 ||
  { echo "the request through the link was not answered"; cat "$work/ask.out"; exit 1; }
sleep 1     # let the last segments reach the capture
kill -INT "$capture"; wait "$capture" || true
sleep 0.5

tshark -r "$work/link.pcap" -Y "tcp.len > 0" -T fields -e tcp.srcport -e tcp.payload |
  while read -r from payload; do
    if [ "$from" = "$root_port" ]; then echo "< ${payload//:/}"; else echo "> ${payload//:/}"; fi
  done > "$work/payloads"
python3 "$src/tests/router_link_capture_check.py" "$work/payloads" "$work/keys.log" 1024
