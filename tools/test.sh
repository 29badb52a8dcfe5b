#!/usr/bin/env bash
# Builds the program twice (normal, and with AddressSanitizer + UndefinedBehaviorSanitizer) and
# runs every test in each; CTest starts the private Firebird server on a loopback port itself and
# stops it, and whatever a failed test left running, at the end (tests/TestRules.cmake). Then it
# cross-builds the Qt-free layers for Windows and runs their tests under wine (tools/windows-test.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install-deps.sh

jobs=${JOBS:-2}
port=${TAVOLIX_FB_PORT:-30555}
work=$(mktemp -d /tmp/tavolix-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
started=$SECONDS
elapsed() { echo "   ($(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s so far)"; }

build() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DTAVOLIX_FB_PORT="$port" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

echo "== format (clang-format)"
unformatted=$(git ls-files '*.cpp' '*.h' | while read -r f; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done)
[ -z "$unformatted" ] || { echo "not formatted with clang-format:"; echo "$unformatted"; exit 1; }

build build
build build-asan -DTAVOLIX_SANITIZE=ON -DTAVOLIX_BENCH=OFF
elapsed

status=0
echo "== tests (normal build; leak check: valgrind memcheck on the memcheck.* tests)"
ctest --test-dir build --output-on-failure -j"$jobs" || status=1
elapsed

echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer; LeakSanitizer on the Qt-free units)"
ctest --test-dir build-asan --output-on-failure -j"$jobs" || status=1
elapsed

echo "== fuzzers (libFuzzer, ASan + UBSan, ${FUZZ_SECONDS:-30} s each)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVOLIX_FUZZ=ON -DTAVOLIX_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzzers
for target in scanner lines errortext celltext; do
  corpus=$work/corpus/$target
  mkdir -p "$corpus"
  cp tests/fuzz/corpus/$target/* "$corpus/"
  if build-fuzz/tests/fuzz/fuzz_$target -max_total_time="${FUZZ_SECONDS:-30}" -rss_limit_mb=2048 \
       -artifact_prefix="$root/build-fuzz/$target-" "$corpus" >"$work/fuzz_$target.log" 2>&1; then
    echo "fuzz_$target: $(tail -n 1 "$work/fuzz_$target.log")"
  else
    echo "fuzz_$target FAILED (input kept in build-fuzz/):"; tail -n 40 "$work/fuzz_$target.log"
    status=1
  fi
done

echo "== Windows (Qt-free layers cross-built with mingw-w64, x86_64 tests under wine64)"
bash tools/windows-test.sh "$work/windows" || status=1

elapsed
exit $status
