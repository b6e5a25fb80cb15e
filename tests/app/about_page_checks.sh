#!/usr/bin/env bash
# End-to-end checks of the about page in the running standalone application, to be sourced by the
# whole-app script. It needs a display (xvfb-run), xdotool and the application's window on it.
#
#   source tests/app/about_page_checks.sh
#   about_page_stub_browser "$work"        # before starting the application: PATH and log file
#   ... start the application with that PATH, wait for its window ...
#   about_page_checks "$window_id" "$work" # clicks the logo, then the maker's logo on the page
#
# The editor's design space is 1000 x 660 units; the window adds a border of 4 and a title bar of
# 26 pixels, so at the default size a design point (x, y) is window pixel (x + 4, y + 30).

# Puts a stub xdg-open first on PATH that only writes its arguments to $1/xdg-open.log.
about_page_stub_browser() {
    local work="$1"
    mkdir -p "$work/stub-bin"
    cat >"$work/stub-bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/xdg-open.log"
EOF
    chmod +x "$work/stub-bin/xdg-open"
    : >"$work/xdg-open.log"
    export PATH="$work/stub-bin:$PATH"
}

# Clicks a design point of the editor in a window.
about_page_click() {
    local window="$1" x="$2" y="$3"
    xdotool mousemove --window "$window" $((x + 4)) $((y + 30)) click 1
    sleep 0.3
}

# The logo of the instrument page opens the page; a click on the maker's logo there asks the
# browser for exactly its address, and nothing else is opened.
about_page_checks() {
    local window="$1" work="$2"
    about_page_click "$window" 120 29   # the logo box of the instrument page
    about_page_click "$window" 264 566  # the maker's logo on the about page
    local waited=0
    while [ ! -s "$work/xdg-open.log" ] && [ $waited -lt 100 ]; do
        sleep 0.2
        waited=$((waited + 1))
    done
    sleep 0.5 # anything else it might open would come now
    local logged
    logged="$(cat "$work/xdg-open.log")"
    if [ "$logged" != "https://example.com/orbelin/" ]; then
        echo "FAILED: about page link: xdg-open got \"$logged\""
        return 1
    fi
    echo "ok: about page opens from the logo and its link reaches xdg-open exactly"
}
