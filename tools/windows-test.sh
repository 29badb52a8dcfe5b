#!/usr/bin/env bash
# The Qt-free layers (framework/core, framework/db) and their tests for Windows: cross-built with
# mingw-w64, the x86_64 tests run under wine64, the i686 (32-bit) build compiled only.
#   bash tools/windows-test.sh [--build|--run] [scratch-folder]
# The scratch folder holds the wine prefix; the test command passes its own. Build trees:
# build-win64/ and build-win32/. Needs the packages tools/install-deps.sh installs.
# --build only builds both and makes the wine prefix, --run then runs the tests in that prefix
# and removes it (the test command builds while other tests run); with neither, it does both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${JOBS:-2}
mode=all
case ${1:-} in
--build) mode=build; shift ;;
--run) mode=run; shift ;;
esac
if [ $# -ge 1 ]; then
  work=$1
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/tavolix-windows.XXXXXX)
fi

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver64 || echo /usr/lib/wine/wineserver64)
server_pid=""

cleanup() {
  # "wineserver -k" with this WINEPREFIX ends the prefix's own server and every program attached
  # to it (wine's device and service processes would outlive a server ended by a signal); then
  # the server started below is waited for by its PID, and killed by it if it is still there.
  if [ -n "$server_pid" ]; then
    "$wineserver" -k 2>/dev/null || true
    for _ in $(seq 100); do
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  # The prefix holds some hundreds of megabytes of DLLs; --build leaves it for --run.
  [ "$mode" = build ] || rm -rf "$work/wine"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# No debug information: nobody debugs these builds, and it would double the compile time.
cross() { # build dir, target triple, extra cmake args...
  local dir=$1 triple=$2; shift 2
  # Precompiled headers and a unity build, as the native builds of the test command.
  cmake -S . -B "$dir" -G Ninja -DBUILD_TESTING=ON -DTAVOLIX_QT=OFF \
    -DTAVOLIX_PCH=ON -DCMAKE_UNITY_BUILD=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$triple.cmake" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

# The program folder test needs an ANSI code page that holds "Müşteri": wine takes the code page
# from the Unix locale, and tr_TR gives Windows-1254. The locale is built into the build tree, so
# the machine's own locales stay as they are, and the tests run under wine with it.
locale_dir=$root/build-win64/locale
if [ "$mode" != run ]; then
  mkdir -p "$locale_dir"
  [ -d "$locale_dir/tr_TR.UTF-8" ] || localedef -i tr_TR -f UTF-8 "$locale_dir/tr_TR.UTF-8"
fi
run_wine=(env "LOCPATH=$locale_dir" LC_ALL=tr_TR.UTF-8 "$wine")

export WINEPREFIX=$work/wine
export WINEDEBUG=-all
# No Mono or Gecko install prompts, and no display: the tests open no window.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# A persistent server of the prefix's own, started here so that it can be ended by its PID; the
# programs below find it by the prefix, which must exist first. The prefix is set up while the
# build runs: that is mostly copying files.
mkdir -p "$WINEPREFIX"
"$wineserver" --foreground --persistent &
server_pid=$!
"${run_wine[@]}" wineboot --init >"$work/wineboot.log" 2>&1 &
boot_pid=$!

if [ "$mode" != run ]; then
  echo "-- x86_64-w64-mingw32: build"
  emulator=$(IFS=';'; echo "${run_wine[*]}")
  # Optimised as the native builds are, for the warnings that only the optimiser finds.
  cross build-win64 x86_64-w64-mingw32 -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 -DCMAKE_C_FLAGS_RELEASE=-O2

  echo "-- i686-w64-mingw32: build (not run: wine64 alone runs no 32-bit program)"
  # Compiled only, so unoptimised: the quickest way to every compile error and most warnings.
  cross build-win32 i686-w64-mingw32 -DCMAKE_BUILD_TYPE=
fi
wait "$boot_pid" || { echo "wineboot failed:"; cat "$work/wineboot.log"; exit 1; }
[ "$mode" != build ] || exit 0

echo "-- x86_64-w64-mingw32: tests under wine64 (tr_TR, code page 1254)"
ctest --test-dir build-win64 --output-on-failure -j"$jobs" --timeout 300
