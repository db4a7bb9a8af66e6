#!/usr/bin/env bash
# A captured session between the message-queue client and a running router
# over TCP loopback: the hello "Local", 0, "APPNAME=probe;", 0, the answer
# 00 00 00 00 and frames beginning 3B 2D 29 29 both ways. 77 (skipped) where
# nothing can be captured.
#   tcp_capture_test.sh <source folder> <build folder>
set -uo pipefail
# A capture that starts a moment late misses the first segments: up to three
# sessions, the first with every part seen passes.
check() {
  for want in '^> 4c6f63616c004150504e414d453d70726f62653b00' '^< 00000000' \
              '^< 3b2d2929' '^> 3b2d2929'; do
    echo "$payloads" | grep -q "$want" || { missing="$want"; return 1; }
  done
}
for attempt in 1 2 3; do
  out=$("$1/tools/mq_capture.sh" --router "$2")
  rc=$?
  [ $rc = 77 ] && exit 77
  [ $rc = 0 ] || { echo "capture failed ($rc)"; echo "$out"; exit 1; }
  payloads=$(echo "$out" | sed -n '/^== payloads/,$p' | tr -d ':')
  if check; then echo "$payloads"; exit 0; fi
  echo "session $attempt: missing $missing"
done
echo "$payloads"
exit 1
