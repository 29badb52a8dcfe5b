#!/usr/bin/env bash
# The installed program, as a user gets it:
#   install_test.sh folder  BUILD   `cmake --install` into a folder whose name has a blank, then
#                                   started through its desktop entry (gio launch)
#   install_test.sh package BUILD   the package from `cpack -G DEB`, checked by lintian, installed
#                                   into a scratch root with `dpkg --root`, started there, removed
#                                   and purged
# Both start the program under Xvfb with a database.txt naming an embedded database, wait for the
# window and the connection picture on the screen, and close it. Everything started here is
# stopped by its process id; the machine's own package database is never touched.
set -euo pipefail
mode=${1:?usage: install_test.sh folder|package BUILD}
build=$(realpath "${2:?usage: install_test.sh folder|package BUILD}")
source=$(cd "$(dirname "$0")/../../.." && pwd)
cmake=${CMAKE_COMMAND:-cmake}
cpack=${CPACK_COMMAND:-cpack}
limit=${TAVOLIX_WAIT_SECONDS:-180}

work=$(mktemp -d "${TAVOLIX_TEST_DIR:-${TMPDIR:-/tmp}}/install-$mode.XXXXXX")
. "$(dirname "$0")/../../rig/display.sh"
program_pid=""

cleanup() {
  local status=$?
  # What the program said, when it did not get as far as the test expected.
  if [ "$status" -ne 0 ] && [ -s "$work/program.log" ]; then
    echo "--- the program's output:" >&2
    cat "$work/program.log" >&2
  fi
  # The program, also one the desktop launcher started and the test never got to know.
  local exe pid
  for exe in /proc/[0-9]*/exe; do
    [[ "$(readlink "$exe" 2>/dev/null)" == "$work/"* ]] || continue
    pid=${exe#/proc/}
    pid=${pid%/exe}
    kill -9 "$pid" 2>/dev/null || true
  done
  [ -z "$program_pid" ] || kill -9 "$program_pid" 2>/dev/null || true
  stop_display
  rm -rf "$work"
}
trap cleanup EXIT

# ---- what every run needs: an embedded database, a display ---------------------------------
export FIREBIRD_LOCK=$work/lock/ XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$FIREBIRD_LOCK" "$work/db"
mkdir -m 700 "$XDG_RUNTIME_DIR"
database=$work/db/demo.fdb
isql-fb -q <<SQL >"$work/isql.log" 2>&1 || { cat "$work/isql.log"; fail "cannot create $database"; }
create database '$database' user 'SYSDBA' password 'unused' default character set UTF8;
commit;
SQL

# see_window PROGRAM: waits for the statement window of the program at path PROGRAM and for the
# connection picture in it; prints the program's process id.
see_window() {
  local program=$1 window="" pid=""
  find_window() { window=$(xdotool search --onlyvisible --name '^Tavolix V1\.0$' 2>/dev/null | head -n 1); [ -n "$window" ]; }
  wait_for "the window" find_window
  pid=$(xdotool getwindowpid "$window")
  [ "$(readlink -f "/proc/$pid/exe")" = "$(readlink -f "$program")" ] ||
    fail "the window belongs to $(readlink -f "/proc/$pid/exe"), not $program"
  # The picture sits at 265,18 of Panel1, which is at the top of the client area.
  local x y
  eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y)=')"
  x=$((X + 265)) y=$((Y + 18))
  picture_shown() {
    import -display "$DISPLAY" -window root "$work/screen.png" 2>/dev/null || return 1
    # Beside the 48-pixel picture, inside its control, the panel's own colour shows.
    local background
    background=$(convert "$work/screen.png" -format "%[pixel:p{$((x + 52)),$((y + 2))}]" info:)
    convert "$source/src/res/Image1.png" -background "$background" -flatten "$work/expected.png"
    convert "$work/screen.png" -crop "48x48+$x+$y" +repage "$work/shown.png"
    local differ
    differ=$(compare -metric AE -fuzz 10% "$work/expected.png" "$work/shown.png" null: 2>&1) || true
    [ "${differ%%.*}" -lt 40 ] 2>/dev/null
  }
  wait_for "the connection picture at $x,$y" picture_shown
  echo "$pid"
}

# stop PID: ends the program as the desktop session does, and waits for it to go.
stop() {
  kill -TERM "$1"
  wait_for "the program to end" gone "$1"
}

check_icons() { # share folder: the icon the entry names, at 48 pixels and scalable
  local share=$1 icon
  icon=$(sed -n 's/^Icon=//p' "$share/applications/tavolix.desktop")
  local png=$share/icons/hicolor/48x48/apps/$icon.png svg=$share/icons/hicolor/scalable/apps/$icon.svg
  cmp -s "$png" "$source/src/res/MAINICON.png" || fail "$png is not the application icon"
  [ "$(identify -format '%wx%h' "$png")" = 48x48 ] || fail "$png is not 48 by 48"
  # The scalable icon drawn at 48 pixels is the same picture.
  rsvg-convert -w 48 -h 48 "$svg" -o "$work/svg.png" || fail "$svg does not render"
  local differ
  differ=$(compare -metric AE -fuzz 25% "$work/svg.png" "$source/src/res/MAINICON.png" null: 2>&1) || true
  [ "${differ%%.*}" -lt 40 ] 2>/dev/null || fail "$svg differs from the 48-pixel icon in $differ pixels"
}

check_entry() { # desktop entry file
  desktop-file-validate "$1" || fail "desktop-file-validate refused $1"
  grep -qx 'Name=Tavolix' "$1" || fail "$1 has no name"
  local categories
  categories=$(sed -n 's/^Categories=//p' "$1")
  for c in Development Database; do
    [[ ";$categories" == *";$c;"* ]] || fail "$1 lacks the category $c"
  done
}

# ---- an install into a folder --------------------------------------------------------------
folder() {
  local prefix="$work/my programs"
  "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }
  [[ -x "$prefix/Prg_Tavolix" && ! -L "$prefix/Prg_Tavolix" ]] || fail "no program in $prefix"
  [ "$(readlink -f "$prefix/bin/tavolix")" = "$(readlink -f "$prefix/Prg_Tavolix")" ] ||
    fail "bin/tavolix does not lead to the program"
  cmp -s "$prefix/database.txt" "$source/packaging/database.txt" || fail "no example database.txt"
  [ -f "$prefix/share/man/man1/tavolix.1.gz" ] || fail "no manual page"
  check_entry "$prefix/share/applications/tavolix.desktop"
  check_icons "$prefix/share"

  # The user's list stays through another install.
  printf '%s\n' "$database" >"$prefix/database.txt"
  "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install again"; }
  [ "$(cat "$prefix/database.txt")" = "$database" ] || fail "a second install overwrote database.txt"

  # Started as the menu starts it, from another working directory: the link in bin/ leads to
  # the program, which finds database.txt beside itself.
  start_display
  (cd / && gio launch "$prefix/share/applications/tavolix.desktop") || fail "gio launch"
  program_pid=$(see_window "$prefix/Prg_Tavolix")
  stop "$program_pid"
  program_pid=""
}

# ---- the Debian package, in a scratch root -------------------------------------------------
installed_files() { # root: every file and folder but dpkg's own database, sorted
  (cd "$1" && find . -mindepth 1 ! -path './var/lib/dpkg' ! -path './var/lib/dpkg/*' \
    ! -path ./var/lib ! -path ./var | sort)
}

package() {
  "$cpack" -G DEB -B "$work/pkg" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
  local debs=("$work"/pkg/*.deb)
  [ ${#debs[@]} -eq 1 ] || fail "cpack made ${#debs[@]} packages"
  local deb=${debs[0]}
  echo "package: $(basename "$deb")"

  if ! lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1; then
    cat "$work/lintian.log"
    fail "lintian"
  fi

  # What it needs at run time is named, and this machine, which runs it, has all of it.
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for needed in libfbclient2 libqt6widgets6; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends does not name $needed"
  done
  local item name op version have
  while IFS= read -r item; do
    read -r name op version <<<"$(sed -E 's/^ *([^ (]+) *(\(([<>=]+) *([^)]+)\))?.*/\1 \3 \4/' <<<"$item")"
    have=$(dpkg-query -W -f '${Status} ${Version}' "$name" 2>/dev/null | sed -n 's/^install ok installed //p')
    [ -n "$have" ] || fail "$name (needed by the package) is not installed here"
    [ -z "$op" ] || dpkg --compare-versions "$have" "$op" "$version" ||
      fail "$name $have does not satisfy $op $version"
  done < <(tr ',' '\n' <<<"$depends")

  local root=$work/root admin
  admin=$root/var/lib/dpkg
  mkdir -p "$admin/info" "$admin/updates"
  : >"$admin/status"
  # Dependencies were checked against this machine above; the scratch root has none of them.
  dpkg --root="$root" --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
  dpkg-query --admindir="$admin" -W -f '${Conffiles}\n' tavolix | grep -q '^ /opt/tavolix/database.txt ' ||
    fail "database.txt is not a configuration file of the package"
  [ "$(readlink "$root/usr/bin/tavolix")" = /opt/tavolix/Prg_Tavolix ] || fail "no /usr/bin/tavolix"
  [ -x "$root/opt/tavolix/Prg_Tavolix" ] || fail "no program in /opt/tavolix"
  local entry=$root/usr/share/applications/tavolix.desktop
  check_entry "$entry"
  check_icons "$root/usr/share"
  local exec
  exec=$(sed -n 's/^Exec=//p' "$entry")
  [[ "$exec" == /opt/tavolix/* && -x "$root$exec" ]] || fail "Exec=$exec names no installed program"

  # The user names a database, and the program, started by the menu's command, shows it.
  printf '%s\n' "$database" >"$root/opt/tavolix/database.txt"
  start_display
  (cd / && exec "$root$exec") >"$work/program.log" 2>&1 &
  program_pid=$!
  see_window "$root/opt/tavolix/Prg_Tavolix" >/dev/null
  stop "$program_pid"
  local status=0
  wait "$program_pid" || status=$?
  program_pid=""
  [ "$status" -eq 0 ] || { cat "$work/program.log"; fail "the program ended with $status"; }

  # Removing keeps only the changed configuration file; purging leaves nothing.
  dpkg --root="$root" -r tavolix >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r"; }
  local left
  left=$(installed_files "$root")
  [ "$left" = "$(printf '%s\n' ./opt ./opt/tavolix ./opt/tavolix/database.txt)" ] ||
    fail "after removal, left: $left"
  dpkg --root="$root" -P tavolix >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -P"; }
  left=$(installed_files "$root")
  [ -z "$left" ] || fail "after purge, left: $left"
  [ -z "$(find "$admin/info" -name 'tavolix.*')" ] || fail "dpkg still holds files of the package"
  ! dpkg-query --admindir="$admin" -W tavolix >/dev/null 2>&1 || fail "dpkg still knows the package"
}

case $mode in
  folder) folder ;;
  package) package ;;
  *) fail "unknown mode $mode" ;;
esac
echo "PASS ($mode)"
