#!/usr/bin/env bash
# Builds the program three ways (normal, AddressSanitizer + UndefinedBehaviorSanitizer, and
# ThreadSanitizer for the test programs listed in tests/TestRules.cmake) and runs every test in
# each; CTest starts the private Firebird server on a loopback port itself and stops it, and
# whatever a failed test left running, at the end (tests/TestRules.cmake). Then the fuzzers, and
# the program cross-built for Windows with its tests and its program folder under wine
# (tools/windows-test.sh).
#
# Time: the test runs mostly wait (on servers, processes, timers), so while the normal build's
# tests run, the other builds go on beside them at the lowest priority (nice 19): they take only
# the processor time the tests leave. Every build uses precompiled headers and a unity build
# (cmake/Precompiled.cmake).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install-deps.sh

jobs=${JOBS:-2}
port=${TAVOLIX_FB_PORT:-30555}
work=$(mktemp -d /tmp/tavolix-test.XXXXXX)
background=""
cleanup() {
  # The builds beside the tests, if the command is interrupted or fails early.
  if [ -n "$background" ]; then
    kill -- "-$background" 2>/dev/null || true
    wait "$background" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
started=$SECONDS
elapsed() { echo "   ($(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s so far)"; }

# Precompiled headers and unity builds: a third of the compile time. The normal build keeps line
# tables only (-g1): what valgrind's reports need, at a fifth less compile time than -g.
speed=(-DTAVOLIX_PCH=ON -DCMAKE_UNITY_BUILD=ON)
configure() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DTAVOLIX_FB_PORT="$port" "${speed[@]}" "$@" >/dev/null
}

echo "== format (clang-format)"
unformatted=$(git ls-files '*.cpp' '*.h' | while read -r f; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done)
[ -z "$unformatted" ] || { echo "not formatted with clang-format:"; echo "$unformatted"; exit 1; }

echo "== normal build"
configure build -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build build -j"$jobs"
elapsed

# --- The other builds, one after the other, beside the tests --------------------------------
# Each writes its log to $work/NAME.log and then $work/NAME.ok or $work/NAME.failed.
configure build-asan -DTAVOLIX_SANITIZE=ON -DTAVOLIX_BENCH=OFF
configure build-tsan -DTAVOLIX_TSAN=ON -DTAVOLIX_BENCH=OFF
CC=clang CXX=clang++ configure build-fuzz -DTAVOLIX_FUZZ=ON -DTAVOLIX_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
background_step() { # name, command...
  local name=$1; shift
  if "$@" >"$work/$name.log" 2>&1; then touch "$work/$name.ok"; else touch "$work/$name.failed"; fi
}
# A process group of its own (setsid), so that the clean-up above can end it whole.
setsid nice -n 19 bash -c "$(declare -f background_step); work='$work'
    background_step asan cmake --build build-asan -j$jobs
    background_step tsan cmake --build build-tsan -j$jobs --target tsan_tests
    background_step fuzz cmake --build build-fuzz -j$jobs --target fuzzers
    background_step windows bash tools/windows-test.sh --build '$work/windows'" &
background=$!
# wait_built NAME: waits for that build; prints its log and fails if it failed. Meanwhile no test
# runs, so the builds get the normal priority back, and the lowest again when the tests go on
# (raising a priority needs root; otherwise they keep the lowest).
wait_built() {
  local name=$1 from=$SECONDS
  if ! [ -e "$work/$name.ok" ] && ! [ -e "$work/$name.failed" ]; then
    renice -n 0 -g "$background" >/dev/null 2>&1 || true
    until [ -e "$work/$name.ok" ] || [ -e "$work/$name.failed" ]; do
      kill -0 "$background" 2>/dev/null ||
        { echo "the builds beside the tests ended early"; return 1; }
      sleep 1
    done
    renice -n 19 -g "$background" >/dev/null 2>&1 || true
  fi
  if [ -e "$work/$name.failed" ]; then
    echo "build $name FAILED:"; tail -n 100 "$work/$name.log"; return 1
  fi
  [ $((SECONDS - from)) -lt 2 ] || echo "   (waited $((SECONDS - from)) s for build $name)"
}

status=0
echo "== tests (normal build; leak check: valgrind memcheck on the memcheck.* tests)"
ctest --test-dir build --output-on-failure -j"$jobs" || status=1
elapsed

echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer; LeakSanitizer on the Qt-free units)"
if wait_built asan; then
  ctest --test-dir build-asan --output-on-failure -j"$jobs" || status=1
else
  status=1
fi
elapsed

echo "== tests (ThreadSanitizer: the programs in TAVOLIX_TSAN_TESTS, tests/TestRules.cmake)"
if wait_built tsan; then
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L '^tsan$' || status=1
else
  status=1
fi
elapsed

echo "== fuzzers (libFuzzer, ASan + UBSan, ${FUZZ_SECONDS:-30} s each)"
# Two at a time, one per core: each fuzzer is single-threaded.
fuzz() { # target: runs it on a copy of its corpus, and says how it ended
  local target=$1 corpus=$work/corpus/$1
  mkdir -p "$corpus"
  cp tests/fuzz/corpus/$target/* "$corpus/"
  if build-fuzz/tests/fuzz/fuzz_$target -max_total_time="${FUZZ_SECONDS:-30}" -rss_limit_mb=2048 \
       -artifact_prefix="$root/build-fuzz/$target-" "$corpus" >"$work/fuzz_$target.log" 2>&1; then
    echo "fuzz_$target: $(tail -n 1 "$work/fuzz_$target.log")"
  else
    echo "fuzz_$target FAILED (input kept in build-fuzz/):"; tail -n 40 "$work/fuzz_$target.log"
    return 1
  fi
}
if wait_built fuzz; then
  for pair in "scanner lines" "errortext celltext"; do
    read -r first second <<<"$pair"
    fuzz "$first" & a=$!
    fuzz "$second" & b=$!
    wait $a || status=1
    wait $b || status=1
  done
else
  status=1
fi
elapsed

echo "== Windows (cross-built with mingw-w64; x86_64 tests and the program folder under wine64)"
if wait_built windows; then
  grep '^-- ' "$work/windows.log" || true
  bash tools/windows-test.sh --run "$work/windows" || status=1
else
  status=1
fi
wait "$background" || true
background=""

elapsed
exit $status
