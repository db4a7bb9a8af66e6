#!/usr/bin/env bash
# A captured session between the message-queue client and a running router
# over TCP loopback: the hello "Local", 0, "APPNAME=probe;", 0, the answer
# 00 00 00 00 and frames beginning 3B 2D 29 29 both ways. 77 (skipped) where
# nothing can be captured.
#   tcp_capture_test.sh <source folder> <build folder>
set -uo pipefail
out=$("$1/tools/mq_capture.sh" --router "$2")
rc=$?
[ $rc = 77 ] && exit 77
[ $rc = 0 ] || { echo "capture failed ($rc)"; echo "$out"; exit 1; }
payloads=$(echo "$out" | sed -n '/^== payloads/,$p' | tr -d ':')
expect() {
  echo "$payloads" | grep -q "$1" || { echo "missing: $2"; echo "$payloads"; exit 1; }
}
# "Local" 00 "APPNAME=probe;" 00, as the first bytes the client sends
expect '^> 4c6f63616c004150504e414d453d70726f62653b00' "the hello"
expect '^< 00000000' "the answer 00 00 00 00"
expect '^< 3b2d2929' "a frame from the router"
expect '^> 3b2d2929' "a frame from the client"
echo "$payloads"
