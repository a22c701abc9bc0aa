#!/usr/bin/env bash
# The installed program on a real X server, used from outside as a person would: Xvfb with
# a tray host (trayer), tarvex started from its install prefix with a base folder of its
# own and one set, the main window found with xdotool, the wizard opened from the File menu
# and closed, the set run with Ctrl+F5, File > Exit. Screenshots of the main window, the
# wizard, the run window and the screen with the tray go into the build folder; the tray
# must hold the icon, the log must end with "<product> closed" and no process may be left.
# The first start opens the installed user guide (through the desktop's opener, a stand-in
# here). Then the same folder is given to the service ("/s" with "Active" 1): a desktop
# start says that the service owns the folder (screenshot) and ends once that is read.
# Until the set runs (into one archive), the program has not mapped the ZIP layer's and
# the network library's code; the run loads the ZIP module from the install.
# Arguments: build folder, product name, company name, fixtures folder.
set -euo pipefail
build=$1 product=$2 company=$3 fixtures=$4
shots=$build/screenshots
mkdir -p "$shots"
source "$(dirname "$0")/virtualdisplay.sh"
make_work_folder
fail() { echo "FAIL: $*" >&2; [ -f "${home:-}/status.log" ] && tail -20 "$home/status.log" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
program=$work/prefix/bin/tarvex
[ -x "$program" ] || fail "cmake --install put no tarvex into bin/"
# The web engine, libzip and the network library are the modules' alone (the web window's,
# the ZIP layer's), installed with the program, which loads them when they are first needed.
ldd "$program" | grep -qiE 'webengine|libzip|Qt6Network' && fail "tarvex links a module's library: $(ldd "$program")"
for module in web zip; do
    find "$work/prefix" -path "*/lib*/tarvex/libtarvex_$module.so" | grep -q . ||
        fail "cmake --install put no $module module into the program's library folder"
done

start_virtual_display 90

# Base folder: logging on, one set of one source folder with a folder destination.
home=$work/home
mkdir -p "$home/data" "$work/src/docs" "$work/dest"
chmod 700 "$home"
printf '[SOFTWARE\\%s\\%s\\Settings]\r\nchkLog=1\r\n' "$company" "$product" >"$home/registry-machine.ini"
chmod 600 "$home/registry-machine.ini"
echo "first file" >"$work/src/docs/a file.txt"
head -c 300000 /dev/urandom >"$work/src/docs/data.bin"
sed -e "s|@SRC@/photos|$work/src/docs|; /@SRC@/d; s|@VERSION@|1|; s|/srv/backup/docs|$work/dest|" \
    -e "s|^Compression=0|Compression=1|" "$fixtures/editors/wizard-folder.sbd" >"$home/data/Docs.sbd"

# The desktop's opener, as the program finds it on PATH: notes what it was asked to open.
mkdir -p "$work/stubs"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s/opened"\n' "$work" >"$work/stubs/xdg-open"
chmod 755 "$work/stubs/xdg-open"

PATH=$work/stubs:$PATH QT_QPA_PLATFORM=xcb TARVEX_HOME=$home XDG_RUNTIME_DIR=$work "$program" >"$work/tarvex.out" 2>&1 &
tarvex=$!
pids+=("$tarvex")

main=$(find_window 90 --onlyvisible --name "^$product ") || fail "no main window"
sleep 1
import -window "$main" "$shots/desktop-main.png"
guide=$work/prefix/share/tarvex/help/index.html
for _ in $(seq 100); do [ -s "$work/opened" ] && break; sleep 0.1; done
grep -qxF -e "$guide" -e "file://$guide" "$work/opened" 2>/dev/null || fail "the first start did not open $guide"

# The tray host holds the program's icon: a window of the program's class embedded in
# trayer's panel.
panel=$(find_window 30 --classname '^panel$') || fail "no tray host"
tray_ok=""
for _ in $(seq 150); do
    if xwininfo -tree -id "$panel" | grep -qi '"tarvex"'; then
        tray_ok=1
        break
    fi
    sleep 0.2
done
import -window root "$shots/desktop-screen.png"
[ -n "$tray_ok" ] || fail "the tray host holds no Tarvex icon"

# The ZIP module (with libzip) is loaded only when an archive is first made or read; the
# network library not at all.
grep -E 'libzip|libtarvex_zip|Qt6Network' "/proc/$tarvex/maps" && fail "the program maps libraries it does not use yet"

# File > New Item... opens the wizard; Escape closes it again.
xdotool windowfocus --sync "$main" key --clearmodifiers alt+f n
wizard=$(find_window 60 --onlyvisible --name "^New Item Wizard") || fail "no wizard"
sleep 1
import -window "$wizard" "$shots/desktop-wizard.png"
xdotool windowfocus --sync "$wizard" key --clearmodifiers Escape
wait_window_gone "^New Item Wizard" 15 || fail "the wizard did not close on Escape"

# Ctrl+F5 runs the selected set in the run window; Escape closes it once the run is done.
xdotool windowfocus --sync "$main" key --clearmodifiers ctrl+F5
run=$(find_window 60 --onlyvisible --name "Please wait|closing in") || fail "no run window"
for _ in $(seq 600); do grep -q '^Status=Success' "$home/data/Docs.sbd" && break; sleep 0.2; done
grep -q '^Status=Success' "$home/data/Docs.sbd" || fail "the run did not succeed"
sleep 0.5
import -window "$run" "$shots/desktop-run.png"
xdotool windowfocus --sync "$run" key --clearmodifiers Escape || true # Close, unless the countdown already did
wait_window_gone "Please wait|closing in" 30 || fail "the run window did not close"
grep -q "$work/prefix/lib.*/tarvex/libtarvex_zip.so" "/proc/$tarvex/maps" || fail "the run did not load the installed ZIP module"
unzip -p "$work/dest/Docs.zip" "${work#/}/src/docs/data.bin" | cmp -s "$work/src/docs/data.bin" - ||
    fail "the destination's archive holds no copy of data.bin: $(ls -R "$work/dest")"

# File > Exit ends the program through its exit sequence.
xdotool windowfocus --sync "$main" key --clearmodifiers alt+f x
for _ in $(seq 300); do kill -0 "$tarvex" 2>/dev/null || break; sleep 0.1; done
kill -0 "$tarvex" 2>/dev/null && fail "tarvex still runs after File > Exit"
wait "$tarvex" || fail "tarvex ended with status $?: $(cat "$work/tarvex.out")"
tail -1 "$home/status.log" | grep -q "$product closed" || fail "the log does not end with \"$product closed\""
pgrep -f "$program" >/dev/null && fail "a tarvex process is left"

# The folder given to the service; a desktop start then says so, and ends when that is read.
printf '[SYSTEM\\CurrentControlSet\\Services\\%s\\Parameters]\r\nActive=1\r\n' "$product" >>"$home/registry-machine.ini"
QT_QPA_PLATFORM=offscreen TARVEX_HOME=$home XDG_RUNTIME_DIR=$work "$program" /s >"$work/service.out" 2>&1 &
service=$!
pids+=("$service")
for _ in $(seq 300); do tail -1 "$home/status.log" | grep -q "Started successfull" && break; sleep 0.1; done
tail -1 "$home/status.log" | grep -q "Started successfull" || fail "the service did not start"
QT_QPA_PLATFORM=xcb TARVEX_HOME=$home XDG_RUNTIME_DIR=$work "$program" >"$work/second.out" 2>&1 &
second=$!
pids+=("$second")
box=$(find_window 60 --onlyvisible --name "^$product ") || fail "no message from the desktop start"
sleep 1
import -window "$box" "$shots/service-owns-folder.png"
grep -q "service runs on the base folder $home and owns its backup sets" "$work/second.out" ||
    fail "the desktop start printed no message: $(cat "$work/second.out")"
xdotool windowfocus --sync "$box" key --clearmodifiers Return
for _ in $(seq 300); do kill -0 "$second" 2>/dev/null || break; sleep 0.1; done
kill -0 "$second" 2>/dev/null && fail "the desktop start still runs after its message"
wait "$second" || fail "the desktop start ended with status $?"
kill -0 "$service" 2>/dev/null || fail "the service ended"
kill -TERM "$service"
wait "$service" || fail "the service ended with status $?"
echo "screenshots: $(ls "$shots" | tr '\n' ' ')"
