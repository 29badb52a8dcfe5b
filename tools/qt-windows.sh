#!/usr/bin/env bash
# Qt 6.4.2 for Windows (x86_64, mingw-w64), as the Windows build needs it: prints the folder that
# holds it (bin/, lib/cmake/, plugins/), for CMAKE_PREFIX_PATH.
#   bash tools/qt-windows.sh
# The folder is a cache outside the work tree (TAVOLIX_QT_CACHE, by default
# ~/.cache/tavolix/qt-6.4.2-x86_64-w64-mingw32), filled once. It is filled from the prebuilt
# archive in ../shared/tools/qt-windows/ beside the repository (TAVOLIX_QT_ARCHIVE_DIR) when that
# is there, after its checksum is checked; never built then. Without the archive, Qt is built from
# Debian's source package by tools/build-qt-windows.sh (about 25 minutes on two cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=qt-6.4.2-x86_64-w64-mingw32
cache=${TAVOLIX_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tavolix/$name}
archives=${TAVOLIX_QT_ARCHIVE_DIR:-$root/../shared/tools/qt-windows}

mkdir -p "$(dirname "$cache")"
# One filler at a time: two test runs that start together wait for each other here.
exec 9>"$cache.lock"
flock 9

# A filled cache holds the archive's checksum, so that another archive is unpacked afresh; without
# an archive, any filled cache serves.
if [ -f "$archives/$name.tar.xz" ]; then
  want=$(awk -v f="$name.tar.xz" '$2 == f || $2 == "*" f {print $1}' "$archives/SHA256SUMS")
else
  want=built-from-source
fi
if [ -f "$cache/x64/lib/cmake/Qt6/Qt6Config.cmake" ] &&
   { [ "$want" = built-from-source ] || [ "$(cat "$cache/.stamp" 2>/dev/null)" = "$want" ]; }; then
  echo "$cache/x64"
  exit 0
fi

# Filled in a folder of its own and moved into place whole: a run stopped halfway leaves no
# half-filled cache that a later run would take for a whole one.
fresh=$(mktemp -d "$cache.XXXXXX")
trap 'rm -rf "$fresh"' EXIT
if [ "$want" != built-from-source ]; then
  [ -n "$want" ] || { echo "no checksum for $name.tar.xz in $archives/SHA256SUMS" >&2; exit 1; }
  got=$(sha256sum "$archives/$name.tar.xz" | cut -d' ' -f1)
  if [ "$got" != "$want" ]; then
    echo "$archives/$name.tar.xz: checksum $got, SHA256SUMS says $want" >&2
    exit 1
  fi
  echo "-- Qt for Windows: unpacking $archives/$name.tar.xz into $cache" >&2
  tar xJf "$archives/$name.tar.xz" -C "$fresh"
else
  echo "-- Qt for Windows: no archive in $archives; building it from Debian's sources (about 25 minutes)" >&2
  bash "$root/tools/build-qt-windows.sh" "$fresh/build" >&2
  mv "$fresh/build/x64" "$fresh/x64"
  rm -rf "$fresh/build"
fi
echo "$want" >"$fresh/.stamp"
rm -rf "$cache"
mv "$fresh" "$cache"
trap - EXIT
echo "$cache/x64"
