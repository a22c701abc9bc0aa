# Sourced. make_work_folder sets work to a new temporary folder and pids to an empty list;
# when the script ends, every process in pids is ended and the folder removed.
make_work_folder() {
    work=$(mktemp -d)
    pids=()
    trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT
}

# start_virtual_display FIRST starts Xvfb on the first free display number from
# FIRST (the lock file of a running X server names a taken one) with a tray host, exports
# DISPLAY, and adds both processes to the caller's pids array for its clean-up.
start_virtual_display() {
    local n=$1
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    export DISPLAY=:$n
    Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    # A loaded machine (the other tests run beside this one) may take seconds to start it.
    for _ in $(seq 600); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
    trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true >/dev/null 2>&1 &
    pids+=($!)
}

# xdotool ends with an X error when a window it is looking at closes during its search (a
# menu that has just been used, say), so each search is repeated rather than trusted once.

# find_window SECONDS SEARCH... prints the id of the first window that `xdotool search
# SEARCH...` finds, waiting up to SECONDS for one; fails if none shows.
find_window() {
    local end=$((SECONDS + $1)) id
    shift
    while :; do
        id=$(xdotool search "$@" 2>/dev/null | head -1) || true
        [ -n "$id" ] && echo "$id" && return 0
        [ "$SECONDS" -ge "$end" ] && return 1
        sleep 0.1
    done
}

# wait_window_gone REGEX SECONDS waits until no visible window's name matches: a search that
# prints nothing at all, neither an id nor an error.
wait_window_gone() {
    local end=$((SECONDS + $2))
    while [ -n "$(xdotool search --onlyvisible --name "$1" 2>&1)" ]; do
        [ "$SECONDS" -ge "$end" ] && return 1
        sleep 0.1
    done
}
