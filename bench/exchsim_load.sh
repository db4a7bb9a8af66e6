#!/usr/bin/env bash
# The stand-in exchange under load, run by hand (never a test): starts a
# router and exchsim (scripts/exchange), runs exchsim-load against them
# pinned to BENCH_CPUS, and samples exchsim's resident size every
# RSS_EVERY seconds while it runs, so a long run shows whether the
# exchange's memory stays bounded.
#   bench/exchsim_load.sh [build folder] [exchsim-load options...]
#   e.g. bench/exchsim_load.sh build --seconds 600 --no-peer
# Environment: BENCH_CPUS (default 1-<last>), RSS_EVERY (default 10),
# EXCHSIM_OPTIONS (given to exchsim, e.g. "--rate 0").
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
shift || true
cpus=${BENCH_CPUS:-1-$(($(nproc) - 1))}
every=${RSS_EVERY:-10}

work=$(mktemp -d)
chmod 700 "$work"
mkfifo "$work/stdin"
exchange_pid=
sampler_pid=
finish() {
  [ -n "$sampler_pid" ] && kill "$sampler_pid" 2>/dev/null || true
  exec 3>&- 2>/dev/null || true  # closing the exchange's input stops it
  [ -n "$exchange_pid" ] && wait "$exchange_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM

# shellcheck disable=SC2086
taskset -c "$cpus" scripts/exchange "$build" ${EXCHSIM_OPTIONS:-} < "$work/stdin" > "$work/exchange.out" 2>&1 &
exchange_pid=$!
exec 3> "$work/stdin"
for _ in $(seq 600); do
  grep -q "^exchsim pid " "$work/exchange.out" 2>/dev/null && break
  kill -0 "$exchange_pid" 2>/dev/null || { cat "$work/exchange.out" >&2; exit 1; }
  sleep 0.1
done
port=$(sed -n 's/.*LRPCQ_PORT=\([0-9]*\).*/\1/p' "$work/exchange.out" | head -1)
pid=$(sed -n 's/^exchsim pid \([0-9]*\)$/\1/p' "$work/exchange.out")
[ -n "$port" ] && [ -n "$pid" ] || { cat "$work/exchange.out" >&2; exit 1; }

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0; }
echo "exchsim pid $pid, resident before the load $(rss) KiB"
(
  start=$(date +%s)
  while sleep "$every"; do
    echo "rss t=$(($(date +%s) - start))s $(rss) KiB"
  done
) &
sampler_pid=$!
status=0
taskset -c "$cpus" "$build/bin/exchsim-load" "APPNAME=load;LRPCQ_PORT=$port;MULTICAST=0" \
  --exchsim-pid "$pid" "$@" || status=$?
kill "$sampler_pid" 2>/dev/null || true
sampler_pid=
echo "exchsim resident at the end $(rss) KiB"
exit "$status"
