#!/usr/bin/env bash
# scripts/demo on the build under test, as on a machine without a display
# (CI=true: its own Xvfb): it refuses bad command lines and a build that
# lacks a program with a clear message, and a launcher that refuses a
# log-in file others may read; a full run for --seconds 60 brings
# up the launcher, the router, the exchange and both terminals, logs them
# in, keeps a screenshot, stops everything in order and leaves no process,
# no password in a log and no file readable by others.
#   demo_test.sh <source folder> <build folder> <scratch folder>
set -uo pipefail
src=$1
build=$2
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
failures=0
check() {  # check <what> <test...>
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}
has() { grep -aqF -- "$2" "$1" 2>/dev/null; }

# Bad starts: the exit code and the message, nothing started.
mkdir -p "$scratch/empty-build/bin"
while IFS='|' read -r args code message; do
  # shellcheck disable=SC2086
  "$src/scripts/demo" $args > "$scratch/bad.out" 2>&1 < /dev/null
  rc=$?
  check "scripts/demo $args: exit $code" [ "$rc" = "$code" ]
  check "scripts/demo $args: says \"$message\"" has "$scratch/bad.out" "$message"
done <<CASES
--seconds x|2|usage: scripts/demo
--dir|2|usage: scripts/demo
--dir $scratch/bad1 $scratch/none|1|demo: no build folder $scratch/none
--dir $scratch/bad2 $scratch/empty-build|1|build them with: cmake --build $scratch/empty-build --target Vordane ZvMQRouter64
CASES

# A bad start: a log-in file others may read. A stand-in Vordane loosens the
# file the script wrote to 0644 and runs the real launcher, which must end
# with 1 naming the file before it starts anything; the script says so and
# ends with 1.
loose_build=$scratch/loose-build
mkdir -p "$loose_build/bin"
real_bin=$(realpath "$build/bin")
for program in ZvMQRouter64 exchsim Zezize Vireza libOstrel.so zvprogmon_ctl zvscreenshot; do
  ln -s "$real_bin/$program" "$loose_build/bin/$program"
done
printf '#!/bin/sh\nchmod 644 ini/launcher.login\nexec "%s/Vordane" "$@"\n' "$real_bin" \
  > "$loose_build/bin/Vordane"
chmod 755 "$loose_build/bin/Vordane"
loose=$scratch/loose
CI=true timeout 300 "$src/scripts/demo" --dir "$loose" "$loose_build" \
  > "$scratch/loose.out" 2>&1 < /dev/null
rc=$?
check "a log-in file of mode 0644: scripts/demo exits 1 (exit $rc)" [ "$rc" = 1 ]
check "a log-in file of mode 0644: the launcher names it" has "$scratch/loose.out" \
  'Vordane: the log-in file "ini/launcher.login" is refused: mode 0644'
check "a log-in file of mode 0644: the launcher ends with 1" has "$scratch/loose.out" \
  "demo: the launcher ended (exit code 1)"
check "a log-in file of mode 0644: the router never started" [ ! -e "$loose/log/ZvMQRouter.log" ]
loose_left() { pgrep -af -- "$loose" || pgrep -af -- "$loose_build"; }
check "a log-in file of mode 0644: no process is left" eval '! loose_left'
if [ "$rc" != 1 ]; then cat "$scratch/loose.out"; fi

# The full run.
run=$scratch/run
CI=true timeout 600 "$src/scripts/demo" --seconds 60 --dir "$run" "$build" \
  > "$scratch/demo.out" 2>&1 < /dev/null
rc=$?
echo "--- scripts/demo (exit code $rc)"
cat "$scratch/demo.out"
echo "---"
check "the demo ends with 0" [ "$rc" = 0 ]
check "it is ready" has "$scratch/demo.out" "demo: ready (Zezize process "
check "the router's program monitor lists the exchange" \
  has "$scratch/demo.out" "$(printf 'the router'"'"'s programs: [exchsim]:\tSLAVE\tRUNNING\tEXITEVENT')"

# The launcher's journal, in this order.
in_order() {  # in_order <file> <line>...: each text after the one before
  local file=$1 at=0 n
  shift
  for text in "$@"; do
    n=$(tail -n "+$((at + 1))" "$file" | grep -anF -m1 -- "$text" | cut -d: -f1)
    [ -n "$n" ] || { echo "  not found after line $at: $text"; return 1; }
    at=$((at + n))
  done
}
# The terminals are started by threads of their own: each one's start and
# end after the log-in, and both ends after both starts.
journal=$run/log/Vordane.log
check "the launcher's journal: the router started, connected, logged in" in_order "$journal" \
  "Роутер запущен" "Подключение к роутеру выполнено успешно" "статус роутера: подключен"
check "the launcher's journal: the futures terminal started and ended" in_order "$journal" \
  "статус роутера: подключен" "Фьючерсный терминал запущен" "Фьючерсный терминал завершен"
check "the launcher's journal: the options terminal started and ended" in_order "$journal" \
  "статус роутера: подключен" "Опционный терминал запущен" "Опционный терминал завершен"
check "the launcher's journal: the terminals ended after both started" in_order "$journal" \
  "Фьючерсный терминал запущен" "Опционный терминал завершен"
check "the launcher's journal: the terminals ended after both started" in_order "$journal" \
  "Опционный терминал запущен" "Фьючерсный терминал завершен"
for terminal in Zezize Vireza; do
  check "$terminal came up and ended" in_order "$run/log/$terminal.log" \
    "Завершение CTradeApp::InitInstance()" "***** Конец работы *****"
done
# Each terminal announced itself to the exchange ("+") and took its leave ("-").
checked_in() {  # checked_in <terminal> <+ or ->
  grep -aqE "^exchsim: tx .* 1049 FutTestFirstConnect .*\"$1 [^\"]*\" \"[^\"]*\" \"[$2]\"" \
    "$run/log/demo.out"
}
for terminal in Zezize Vireza; do
  check "the exchange saw $terminal connect" checked_in "$terminal" +
  check "the exchange saw $terminal leave" checked_in "$terminal" -
done

colours=$(sed -n 's/^demo: screenshot .* \([0-9]*\) colours)$/\1/p' "$scratch/demo.out")
check "the screenshot shows windows (more than 50 colours: ${colours:-none})" \
  [ "${colours:-0}" -gt 50 ]
check "the screenshot is kept" [ -s "$run/screen.png" ]

left() {
  local p cwd
  pgrep -af -- "$run" && return 0
  for p in /proc/[0-9]*; do
    cwd=$(readlink "$p/cwd" 2>/dev/null) || continue
    [ "$cwd" = "$run" ] && { echo "  left: ${p#/proc/} $(cat "$p/comm")"; return 0; }
  done
  return 1
}
none_left() { ! left; }
check "no process of the demo runs" none_left
password=$(sed -n 's/.*PASSWORD=\([^;]*\).*/\1/p' "$run/ini/launcher.login")
check "the log-in file holds a password" [ -n "$password" ]
check "no log holds the password" [ -z "$(grep -arlF -- "$password" "$run/log")" ]
check "every ini and log file is the owner's alone" \
  [ -z "$(find "$run/ini" "$run/log" -type f -perm /077)" ]

if [ "$failures" -gt 0 ]; then
  echo "--- Vordane.log"
  cat "$run/log/Vordane.log" 2>/dev/null
  echo "--- the end of demo.out"
  tail -n 60 "$run/log/demo.out" 2>/dev/null
  echo "$failures check(s) failed"
  exit 1
fi
rm -rf "$scratch"
echo "all checks passed"
