#!/usr/bin/env bash
# The start-up failure box has an empty title bar on a real X server: the program, copied into a
# folder with an empty database.txt, is started under Xvfb; while its box stands alone, the box's
# window names (WM_NAME, _NET_WM_NAME) must be empty, not the application's name that Qt puts
# there for a window without a title. Everything started here is stopped by its process id.
#   empty_title_test.sh PROGRAM
set -euo pipefail
program=$(realpath "${1:?usage: empty_title_test.sh PROGRAM}")
# Recorded by PID, so the clean-up after the tests stops what a killed run left behind.
. "$(dirname "$0")/../../rig/pids.sh"
limit=${TAVOLIX_WAIT_SECONDS:-120}
work=$(mktemp -d "${TMPDIR:-/tmp}/tavolix-title.XXXXXX")
xvfb_pid=""
program_pid=""

gone() { [ ! -e "/proc/$1" ] || grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
cleanup() {
  if [ -n "$program_pid" ]; then
    kill -9 "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
    forget_pid "$program_pid"
  fi
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    for _ in $(seq 100); do gone "$xvfb_pid" && break; sleep 0.1; done
    kill -9 "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    forget_pid "$xvfb_pid"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
wait_for() { # DESCRIPTION COMMAND...
  local what=$1 deadline=$((SECONDS + limit))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "gave up after $limit s waiting for $what"
    sleep 0.2
  done
}

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
record_pid "$xvfb_pid"
display_known() { [ -s "$work/display" ] || { gone "$xvfb_pid" && fail "Xvfb ended: $(cat "$work/xvfb.log")"; }; }
wait_for "Xvfb to take a display" display_known
export DISPLAY=:$(head -n 1 "$work/display")
unset QT_QPA_PLATFORM

# An empty list: connecting with an empty database name fails, and the box comes up before any
# window of the program.
mkdir "$work/app"
cp "$program" "$work/app/Prg_Tavolix"
: >"$work/app/database.txt"
(cd "$work" && exec "$work/app/Prg_Tavolix" >"$work/program.log" 2>&1) &
program_pid=$!
record_pid "$program_pid"

box=""
find_box() {
  gone "$program_pid" && fail "the program ended: $(cat "$work/program.log")"
  box=$(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | head -n 1)
  [ -n "$box" ]
}
wait_for "the box" find_box
# The window manager's view of the title: both names present and empty (xprop writes an empty
# value as nothing after the equals sign). The program empties them as it shows the box, so
# they are read until they settle.
names=""
names_empty() {
  names=$(xprop -id "$box" -notype WM_NAME _NET_WM_NAME)
  grep -Eqx 'WM_NAME = ?("")?' <<<"$names" && grep -Eqx '_NET_WM_NAME = ?("")?' <<<"$names"
}
for _ in $(seq 100); do names_empty && break; sleep 0.2; done
echo "$names"
names_empty || fail "the box's title bar is not empty"
echo "PASS: the box's title bar is empty"
