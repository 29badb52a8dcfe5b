#!/usr/bin/env bash
# The start-up failure box has an empty title bar on a real X server: the program, copied into a
# folder with an empty database.txt, is started under Xvfb; while its box stands alone, the box's
# window names (WM_NAME, _NET_WM_NAME) must be empty, not the application's name that Qt puts
# there for a window without a title. Everything started here is stopped by its process id.
#   empty_title_test.sh PROGRAM
set -euo pipefail
program=$(realpath "${1:?usage: empty_title_test.sh PROGRAM}")
limit=${TAVOLIX_WAIT_SECONDS:-120}
work=$(mktemp -d "${TMPDIR:-/tmp}/tavolix-title.XXXXXX")
# Recorded by PID, so the clean-up after the tests stops what a killed run left behind.
. "$(dirname "$0")/../../rig/display.sh"
program_pid=""

cleanup() {
  if [ -n "$program_pid" ]; then
    kill -9 "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
    forget_pid "$program_pid"
  fi
  stop_display
  rm -rf "$work"
}
trap cleanup EXIT

start_display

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
