#!/usr/bin/env bash
# Checks the table of scripts/bench on made-up results, without building or
# running anything: each row is set against its own peer case (by name and
# thread count), a row without its peer fails the table, and so does a
# repetition that ended in an error.
#
#   bench/check_bench_table.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -n "/^if python3 - .*<<'PY'\$/,/^PY\$/p" "$root/scripts/bench" | sed '1d;$d' >"$work/table.py"

run() {  # <name> <json>: writes the results of bench_log and runs the table
  printf '%s' "$2" >"$work/bench_log.json"
  python3 "$work/table.py" "$work" bench_log >"$work/out" 2>"$work/err" && echo 0 >"$work/rc" ||
    echo 1 >"$work/rc"
}
fail() { echo "check_bench_table: $1"; cat "$work/out" "$work/err"; exit 1; }
case_() {  # <name> <time> [threads] [error]
  printf '{"name":"%s","run_name":"%s","run_type":"iteration","real_time":%s,"time_unit":"ns"%s},' \
    "$1" "$1" "$2" "${3:-}"
}
doc() { printf '{"benchmarks":[%s{}]}' "$1" | sed 's/,{}]/]/'; }

# Every case with its own peer: Enabled against Enabled, 4 threads against 4.
all=$(case_ BM_ZvLog_Disabled 1)$(case_ BM_Spdlog_Disabled 2)
all+=$(case_ BM_ZvLog_Enabled/threads:1 10)$(case_ BM_Spdlog_Enabled/threads:1 30)
all+=$(case_ BM_ZvLog_Enabled/threads:4 20)$(case_ BM_Spdlog_Enabled/threads:4 100)
run paired "$(doc "$all")"
[ "$(cat "$work/rc")" = 0 ] || fail "a fully paired table failed"
grep -q 'BM_ZvLog_Enabled/threads:4 vs BM_Spdlog_Enabled/threads:4 .* 5.00' "$work/out" ||
  fail "4 threads not set against the peer's 4 threads"
grep -q 'BM_ZvLog_Enabled/threads:1 vs BM_Spdlog_Enabled/threads:1 .* 3.00' "$work/out" ||
  fail "1 thread not set against the peer's 1 thread"
grep -q 'BM_ZvLog_Disabled vs BM_Spdlog_Disabled .* 2.00' "$work/out" ||
  fail "Disabled not set against the peer's Disabled"

# The peer's 4-thread case missing: the row is not set against another case.
some=$(case_ BM_ZvLog_Enabled/threads:1 10)$(case_ BM_Spdlog_Enabled/threads:1 30)
some+=$(case_ BM_ZvLog_Enabled/threads:4 20)
run unpaired "$(doc "$some")"
[ "$(cat "$work/rc")" = 1 ] || fail "a row without its peer passed"
grep -q 'BM_ZvLog_Enabled/threads:4 has no peer run BM_Spdlog_Enabled/threads:4' "$work/err" ||
  fail "the unpaired row is not named"

# One repetition ended in an error: shown, and the table fails.
bad=$(case_ BM_ZvLog_Enabled/threads:1 10)$(case_ BM_Spdlog_Enabled/threads:1 30)
bad+=$(case_ BM_ZvLog_Enabled/threads:1 0 ',"error_occurred":true,"error_message":"frames lost"')
run errored "$(doc "$bad")"
[ "$(cat "$work/rc")" = 1 ] || fail "a failed repetition passed"
grep -q 'FAILED: bench_log: BM_ZvLog_Enabled/threads:1: frames lost' "$work/err" ||
  fail "the failed repetition is not shown"
echo "check_bench_table: ok"
