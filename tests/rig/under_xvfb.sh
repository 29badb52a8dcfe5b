#!/usr/bin/env bash
# Runs a test program on a real X server (Xvfb) of its own instead of the offscreen platform: the
# X client's backing store, window geometry and screen grabs. The program's exit status is the
# script's; Xvfb is stopped, by its PID, either way.
#   under_xvfb.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
limit=${TAVOLIX_WAIT_SECONDS:-120}
work=$(mktemp -d "${TMPDIR:-/tmp}/tavolix-xvfb.XXXXXX")
. "$(dirname "$0")/display.sh"
trap 'stop_display; rm -rf "$work"' EXIT
start_display
"$@"
