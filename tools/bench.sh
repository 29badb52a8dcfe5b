#!/usr/bin/env bash
# Runs the fetch benchmark in a release build, over a private server on loopback and the
# embedded engine. ROWS=N picks the size of the big table (default 1,000,000); DEEP=N measures a
# table of N rows against one of 1,000,000 instead. A11Y=1 runs it on an X display with the
# accessibility bridge active, as when a screen reader runs: a session bus, the AT-SPI bus and
# Qt's bridge to it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-release -j"${JOBS:-2}" --target fetch_bench

port=${TAVOLIX_FB_PORT:-30556}
work=${BENCH_DIR:-/tmp/tavolix-bench}
mkdir -p "$work/db"
trap 'bash tests/rig/fbserver.sh stop "$work/server" || true' EXIT
bash tests/rig/fbserver.sh start "$work/server" "$port" quibolant >/dev/null
export QT_QPA_PLATFORM=offscreen FIREBIRD_LOCK=$work/embedded-lock/
mkdir -p "$FIREBIRD_LOCK"
if [ -n "${A11Y:-}" ]; then
  # The display, and a session bus in a process group of its own: the AT-SPI services it starts
  # join that group, and the group is stopped at the end.
  a11y=$(mktemp -d /tmp/tavolix-a11y.XXXXXX)
  Xvfb -displayfd 3 -nolisten tcp 3>"$a11y/display" 2>/dev/null & xvfb=$!
  setsid dbus-daemon --session --nofork --print-address=3 3>"$a11y/bus" & bus=$!
  for _ in $(seq 100); do [ -s "$a11y/display" ] && [ -s "$a11y/bus" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$a11y/display")" DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$a11y/bus")
  export XDG_RUNTIME_DIR=$a11y
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
    variant:boolean:true >/dev/null
  export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
  trap 'bash tests/rig/fbserver.sh stop "$work/server" || true
        kill -- "-$bus" "$xvfb" 2>/dev/null; wait; rm -rf "$a11y"' EXIT
fi
if [ -n "${DEEP:-}" ]; then
  build-release/bench/fetch_bench "127.0.0.1/$port" "$work/db" --deep "$DEEP"
else
  build-release/bench/fetch_bench "127.0.0.1/$port" "$work/db" --rows "${ROWS:-1000000}"
fi
