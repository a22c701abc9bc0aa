# Sourced: start_virtual_display FIRST starts Xvfb on the first free display number from
# FIRST (the lock file of a running X server names a taken one) with a tray host, exports
# DISPLAY, and adds both processes to the caller's pids array for its clean-up.
start_virtual_display() {
    local n=$1
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    export DISPLAY=:$n
    Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
    trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true >/dev/null 2>&1 &
    pids+=($!)
}
