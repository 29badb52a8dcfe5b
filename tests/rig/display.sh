# What the tests that run the program on a real X server share: sourced by them after setting
# `work` (a scratch folder of their own) and `limit` (seconds to wait for anything).
# Xvfb is recorded by PID (pids.sh) while it runs.
. "$(dirname "${BASH_SOURCE[0]}")/pids.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# wait_for DESCRIPTION COMMAND...: polls until the command succeeds, at most $limit seconds.
wait_for() {
  local what=$1 deadline=$((SECONDS + limit))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "gave up after $limit s waiting for $what"
    sleep 0.2
  done
}

gone() { # pid: ended (a zombie counts, its parent may be another process)
  [ ! -e "/proc/$1" ] || grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

xvfb_pid=""

# Starts Xvfb on a display of its choosing and exports DISPLAY for the real X client, not the
# offscreen one the other tests use.
start_display() {
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  record_pid "$xvfb_pid"
  display_known() { [ -s "$work/display" ] || { gone "$xvfb_pid" && fail "Xvfb ended: $(cat "$work/xvfb.log")"; }; }
  wait_for "Xvfb to take a display" display_known
  DISPLAY=:$(head -n 1 "$work/display")
  export DISPLAY
  unset QT_QPA_PLATFORM
}

# Ends Xvfb, which removes its socket and lock file on TERM.
stop_display() {
  [ -n "$xvfb_pid" ] || return 0
  kill -TERM "$xvfb_pid" 2>/dev/null || true
  for _ in $(seq 100); do gone "$xvfb_pid" && break; sleep 0.1; done
  kill -9 "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  forget_pid "$xvfb_pid"
  xvfb_pid=""
}
