#!/usr/bin/env bash
# The program for Windows: cross-built with mingw-w64 for x86_64 against Qt for Windows
# (tools/qt-windows.sh unpacks it, or builds it once), every test that needs no server run under
# wine64, and the program folder made by `cpack -G ZIP` tried with the real program on an X display
# (Xvfb). The i686 (32-bit) build of the Qt-free layers is compiled only.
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
limit=${TAVOLIX_WAIT_SECONDS:-120}
# Xvfb, started and stopped by its PID (start_display, stop_display).
. "$root/tests/rig/display.sh"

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
  stop_display
  # The prefix holds some hundreds of megabytes of DLLs; --build leaves it for --run.
  [ "$mode" = build ] || rm -rf "$work/wine"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Through ccache, which takes the precompiled headers too when told that their macros and times
# may differ from the sources' (it still hashes the headers themselves): a second build of the
# same sources, in this tree or in a fresh clone, compiles nothing.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# No debug information: nobody debugs these builds, and it would double the compile time.
cross() { # build dir, target triple, extra cmake args...
  local dir=$1 triple=$2; shift 2
  # Precompiled headers and a unity build, as the native builds of the test command.
  cmake -S . -B "$dir" -G Ninja -DBUILD_TESTING=ON \
    -DTAVOLIX_PCH=ON -DCMAKE_UNITY_BUILD=ON \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$triple.cmake" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

# The program folder test needs an ANSI code page that holds "Müşteri": wine takes the code page
# from the Unix locale, and tr_TR gives Windows-1254. The locale is built into the build tree, so
# the machine's own locales stay as they are, and the tests run under wine with it.
locale_dir=$root/build-win64/locale
if [ "$mode" != run ]; then
  # A tree of the Qt-free build that came before (linked statically, its settings cached) is no
  # base for this one.
  if [ -f build-win64/CMakeCache.txt ] && ! grep -q '^TAVOLIX_WINDOWS_QT:' build-win64/CMakeCache.txt; then
    rm -rf build-win64
  fi
  mkdir -p "$locale_dir"
  [ -d "$locale_dir/tr_TR.UTF-8" ] || localedef -i tr_TR -f UTF-8 "$locale_dir/tr_TR.UTF-8"
  qt=$(bash tools/qt-windows.sh)
else
  qt=$(sed -n 's/^TAVOLIX_WINDOWS_QT:[A-Z]*=//p' build-win64/CMakeCache.txt)
fi
# The tests load Qt's DLLs from Qt's own folder and the compiler's run-time DLLs from the
# compiler's (wine's search path, in its Windows form on drive Z:); the program folder holds its
# own, and its test starts the program without these.
windows_path() { echo "Z:${1//\//\\}"; }
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
pthread=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")
search="$(windows_path "$qt/bin");$(windows_path "$runtime");$(windows_path "$pthread")"
run_wine=(env "LOCPATH=$locale_dir" LC_ALL=tr_TR.UTF-8 "WINEPATH=$search" "$wine")
# CTest's emulator for the tests: a script, as the search path holds the list separator.
emulator=$root/build-win64/wine-emulator.sh
if [ "$mode" != run ]; then
  mkdir -p build-win64
  { echo '#!/usr/bin/env bash'; printf 'exec'; printf ' %q' "${run_wine[@]}"; echo ' "$@"'; } >"$emulator"
  chmod +x "$emulator"
fi

export WINEPREFIX=$work/wine
export WINEDEBUG=-all
# No Mono or Gecko install prompts.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# The tests' X display, for the real program's windows platform (the other tests take the
# offscreen platform); up before wine's own processes start, which keep the display they found.
if [ "$mode" != build ]; then
  start_display
  export QT_QPA_PLATFORM=offscreen
fi

# A persistent server of the prefix's own, started here so that it can be ended by its PID; the
# programs below find it by the prefix, which must exist first. The prefix is set up while the
# build runs: that is mostly copying files.
mkdir -p "$WINEPREFIX"
"$wineserver" --foreground --persistent &
server_pid=$!
"${run_wine[@]}" wineboot --init >"$work/wineboot.log" 2>&1 &
boot_pid=$!

if [ "$mode" != run ]; then
  echo "-- x86_64-w64-mingw32: build with Qt for Windows ($qt)"
  # Optimised as the native builds are, for the warnings that only the optimiser finds.
  cross build-win64 x86_64-w64-mingw32 -DTAVOLIX_WINDOWS_QT="$qt" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 -DCMAKE_C_FLAGS_RELEASE=-O2

  echo "-- i686-w64-mingw32: build of the Qt-free layers (not run: wine64 alone runs no 32-bit program)"
  # Compiled only, so unoptimised: the quickest way to every compile error and most warnings.
  cross build-win32 i686-w64-mingw32 -DTAVOLIX_QT=OFF -DCMAKE_BUILD_TYPE=
fi
wait "$boot_pid" || { echo "wineboot failed:"; cat "$work/wineboot.log"; exit 1; }
[ "$mode" != build ] || exit 0

echo "-- x86_64-w64-mingw32: tests under wine64 (tr_TR, code page 1254; X display $DISPLAY)"
status=0
ctest --test-dir build-win64 --output-on-failure -j"$jobs" --timeout 600 || status=1

# How many: CTest counts a test program as one test; its cases are in the log of the run.
log=build-win64/Testing/Temporary/LastTest.log
programs=$(grep -c '^Test Passed\.' "$log" || true)
cases=$(grep -ho '^\[  PASSED  \] [0-9]* test' "$log" | awk '{n += $4} END {print n + 0}')
echo "-- Windows (x86_64 under wine): $programs test programs and steps passed, $cases test cases passed in them"
exit $status
