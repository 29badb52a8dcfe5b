# Processes the tests start, by PID: sourced by fbserver.sh, scratch.sh and display.sh.
# A record is a file TAVOLIX_SCRATCH/pids/PID holding the process's start time, so that a PID
# the system has given to another process since is never stopped by mistake.

# The start time of PID in clock ticks after boot; nothing when there is no such live process.
start_time() {
  local stat rest
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  rest=${stat##*) }          # the name in parentheses may hold anything
  set -- $rest               # field 3 (the state) onwards
  [ "$1" != Z ] || return 0  # ended, not yet reaped
  echo "${20}"
}

# Whether PID is still the process that started at START.
same_process() {
  [ -n "$2" ] && [ "$(start_time "$1")" = "$2" ]
}

record_pid() { # pid
  if [ -n "${TAVOLIX_SCRATCH:-}" ] && [ -d "$TAVOLIX_SCRATCH/pids" ]; then
    start_time "$1" >"$TAVOLIX_SCRATCH/pids/$1"
  fi
}

forget_pid() { # pid
  if [ -n "${TAVOLIX_SCRATCH:-}" ]; then rm -f "$TAVOLIX_SCRATCH/pids/$1"; fi
}

# Stops PID if it is still the process that started at START: SIGTERM, then SIGKILL if it has not
# ended within five seconds. Returns 0 when it stopped a live process.
stop_process() { # pid start
  same_process "$1" "$2" || return 1
  kill "$1" 2>/dev/null || true
  for _ in $(seq 1 50); do
    same_process "$1" "$2" || return 0
    sleep 0.1
  done
  kill -9 "$1" 2>/dev/null || true
  for _ in $(seq 1 100); do
    same_process "$1" "$2" || return 0
    sleep 0.1
  done
  echo "PID $1 did not end after SIGKILL" >&2
  return 0
}
