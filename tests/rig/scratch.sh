#!/usr/bin/env bash
# The scratch folder of a test run and the private server in it; CTest runs these as the set-up
# and the clean-up of the tests that need the server (fixture "private_server").
#   scratch.sh setup SCRATCH PORT PASSWORD  -> a fresh SCRATCH with db/, pids/, ports/,
#                                              embedded-lock/, and the server in server/ on PORT
#   scratch.sh cleanup SCRATCH              -> stops the server, then every process a test
#                                              recorded in pids/ and left running; fails if
#                                              there was such a process
set -euo pipefail
rig=$(cd "$(dirname "$0")" && pwd)
. "$rig/pids.sh"

# Stops what is recorded in SCRATCH; prints each live process it had to stop.
stop_recorded() { # scratch
  local left=0 record pid
  bash "$rig/fbserver.sh" stop "$1/server" || true
  for record in "$1"/pids/*; do
    [ -f "$record" ] || continue
    pid=${record##*/}
    local what
    what=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null || true)
    if stop_process "$pid" "$(cat "$record")"; then
      echo "left running by a test, now stopped: PID $pid: $what"
      left=1
    fi
    rm -f "$record"
  done
  return $left
}

case "${1:-}" in
setup)
  scratch=$(realpath -m "$2") port=$3 password=$4
  export TAVOLIX_SCRATCH=$scratch
  # What a run that was interrupted may have left.
  if [ -d "$scratch" ]; then stop_recorded "$scratch" || true; fi
  rm -rf "$scratch"
  mkdir -p "$scratch/db" "$scratch/pids" "$scratch/ports" "$scratch/embedded-lock"
  TAVOLIX_SCRATCH=$scratch bash "$rig/fbserver.sh" start "$scratch/server" "$port" "$password" >/dev/null
  echo "private server on 127.0.0.1/$port, scratch folder $scratch"
  ;;
cleanup)
  scratch=$(realpath -m "$2")
  export TAVOLIX_SCRATCH=$scratch
  stop_recorded "$scratch"
  ;;
*)
  echo "usage: $0 setup SCRATCH PORT PASSWORD | cleanup SCRATCH" >&2
  exit 2
  ;;
esac
