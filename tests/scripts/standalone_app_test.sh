#!/usr/bin/env bash
# The standalone application as a person meets it: its own X display (Xvfb) with a window manager
# (openbox), a JACK server on a dummy driver, a home folder of its own. Every wait is bounded.
#
# usage: standalone_app_test.sh <application> <zep_app_check>
set -euo pipefail

app="$1"
check="$2"
wait_seconds="${ZEP_APP_TEST_WAIT:-60}" # the sanitizer build starts slowly

for tool in Xvfb openbox xdotool import convert compare jackd jack_lsp; do
    command -v "$tool" > /dev/null || { echo "missing $tool (scripts/setup-debian.sh installs it)"; exit 1; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
    # ZEP_APP_TEST_PICTURES=<folder> keeps the screenshots for a look.
    if [ -n "${ZEP_APP_TEST_PICTURES:-}" ]; then mkdir -p "$ZEP_APP_TEST_PICTURES" && cp "$work"/*.png "$ZEP_APP_TEST_PICTURES"/ 2> /dev/null || true; fi
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*"
    for log in "$work"/*.log; do echo "--- $log"; tail -n 30 "$log"; done
    exit 1
}
step() { echo "== $*"; }

# Polls a command until it succeeds; false after the time is up.
wait_for() {
    local seconds="$1"
    shift
    local deadline=$((SECONDS + seconds))
    until "$@" > /dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}

export HOME="$work/home"
export XDG_RUNTIME_DIR="$work/run"
unset XDG_CONFIG_HOME
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
settings_folder="$HOME/.config/ORBELIN Tonmere"
settings_file="$settings_folder/Velmora Plinkett.settings"
mkdir -p "$settings_folder"

step "display, window manager and JACK"
exec 5> "$work/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
exec 5>&-
wait_for 20 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"
openbox --sm-disable > "$work/openbox.log" 2>&1 &
pids+=($!)

export JACK_DEFAULT_SERVER="zep-app-test-$$"
jackd --no-realtime -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
pids+=($!)
wait_for 20 jack_lsp || fail "jackd did not start"

cat > "$settings_file" << 'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName=""/>
  </VALUE>
</PROPERTIES>
XML

# A stub web browser first on PATH: the about page's links must ask it for exactly their address.
source "$(dirname "$0")/../app/about_page_checks.sh"
about_page_stub_browser "$work"

app_pid=""
window=""

# Starts the application and waits for its window.
start_app() {
    "$app" > "$work/app-$1.log" 2>&1 &
    app_pid=$!
    pids+=("$app_pid")
    wait_for "$wait_seconds" xdotool search --onlyvisible --name '^Velmora Plinkett$' || fail "no window ($1)"
    window="$(xdotool search --onlyvisible --name '^Velmora Plinkett$' | head -n 1)"
    sleep 6 # the first paint, the start-up animations and the framework's splash fading out
}

# Ends the application through its close button; it must exit with status 0.
close_app() {
    shot "before-close-$1"
    # On a heavily loaded machine the click on the close button was seen to go unanswered now and
    # then, with the application idle in its message loop: it is given three clicks in all.
    local status=0 click
    for click in 1 2 3; do
        xdotool mousemove --window "$window" 990 17 click 1
        wait_for $((wait_seconds / 3)) sh -c "! kill -0 $app_pid" && break
        echo "close click $click unanswered"
    done
    if kill -0 "$app_pid" 2> /dev/null; then
        # Where it hangs, when a debugger is at hand.
        command -v gdb > /dev/null && timeout 60 gdb -batch -p "$app_pid" -ex "thread apply all bt" 2>&1 | tail -n 150
        fail "the application did not end after close"
    fi
    wait "$app_pid" || status=$?
    [ "$status" -eq 0 ] || fail "the application ended with status $status"
}

shot() { import -window "$window" "$work/$1.png"; }

# The preset frame of the top bar (its label and the preset name).
preset_region() { convert "$work/$1.png" -crop 232x46+388+40 +repage "$work/$1-preset.png"; }

# The lower part of the lowest white key of the starting keyboard.
key_region() { convert "$work/$1.png" -crop 14x30+283+305 +repage "$work/$1-key.png"; }

same_picture() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" = "0" ]; }

settings_dialog_title() {
    xdotool mousemove --window "$window" 785 59 click 1
    wait_for 20 xdotool search --onlyvisible --name 'MIDI' || fail "no settings dialog"
    local dialog
    dialog="$(xdotool search --onlyvisible --name 'MIDI' | head -n 1)"
    sleep 1
    import -window "$dialog" "$work/dialog-$1.png"
    xdotool getwindowname "$dialog"
    xdotool windowactivate --sync "$dialog" key Escape
    wait_for 20 sh -c "! xdotool search --onlyvisible --name MIDI" || fail "Escape did not close the dialog"
}

step "first start: window size and picture"
start_app first
geometry="$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')"
[ "$geometry" = "1008x694" ] || fail "window is $geometry, not 1008x694"
jack_lsp | grep -q '^Velmora Plinkett:out_1$' || fail "no JACK output port"
shot start
"$check" picture "$work/start.png" StandaloneWindowAtStart || fail "the start picture differs"

step "a key clicked lights while held"
key_region start
key_lit() { shot key-held && key_region key-held && ! same_picture "$work/start-key.png" "$work/key-held-key.png"; }
xdotool mousemove --window "$window" 290 320 mousedown 1
wait_for 20 key_lit || fail "the clicked key did not light"
xdotool mouseup 1

# ---- Idle processor time: printed for the record, never judged (it depends on the machine and
# on what else runs on it).
step "idle: processor time of the whole process, window showing, nothing playing"
idle_seconds="${ZEP_APP_TEST_IDLE_SECONDS:-30}"
# User and system clock ticks of the process so far; the name in the stat line holds a space.
idle_cpu_ticks() { sed 's/.*) //' "/proc/$app_pid/stat" | awk '{ print $12 + $13 }'; }
idle_cpu_figure() {
    local before after
    before="$(idle_cpu_ticks)"
    sleep "$idle_seconds"
    after="$(idle_cpu_ticks)"
    awk -v b="$before" -v a="$after" -v hz="$(getconf CLK_TCK)" -v s="$idle_seconds" \
        'BEGIN { printf "%.2f %% of a core over %d s\n", 100 * (a - b) / hz / s, s }'
}
xdotool mousemove 1270 1015 # off the window: no hover
sleep 2                     # the clicked key's note ends
echo "idle, basic page: $(idle_cpu_figure)"
xdotool mousemove --window "$window" 304 675 click 1 mousemove 1270 1015
sleep 1
echo "idle, AMP / VOICE page: $(idle_cpu_figure)"
xdotool mousemove --window "$window" 104 675 click 1 mousemove 1270 1015
sleep 1
# ---- end of the idle figure

step "settings dialog in English"
title="$(settings_dialog_title english)"
[ "$title" = "Audio / MIDI Settings" ] || fail "dialog title '$title'"

step "a second start exits and raises the first window"
xdotool windowminimize --sync "$window"
wait_for 20 sh -c "! xdotool search --onlyvisible --name '^Velmora Plinkett\$'" || fail "the window did not minimise"
second_status=0
timeout "$wait_seconds" "$app" > "$work/app-second.log" 2>&1 || second_status=$?
[ "$second_status" -eq 0 ] || fail "the second start ended with status $second_status"
[ "$(xdotool search --name '^Velmora Plinkett$' | wc -l)" -eq 1 ] || fail "more than one window"
wait_for 20 sh -c "[ \"\$(xdotool getactivewindow)\" = $window ]" || fail "the first window was not raised"
xdotool search --onlyvisible --name '^Velmora Plinkett$' | grep -qx "$window" || fail "the first window is not shown"
kill -0 "$app_pid" || fail "the first instance ended"

step "the arrow switches the program"
preset_region start
# Whether the preset frame of a new shot differs from that of an earlier one.
preset_changed_from() { shot "$2" && preset_region "$2" && ! same_picture "$work/$1-preset.png" "$work/$2-preset.png"; }
xdotool mousemove --window "$window" 621 140 click 1
wait_for 20 preset_changed_from start switched || fail "the arrow did not switch the program"
sleep 1 # the name's reveal animation ends
shot switched
preset_region switched

step "close saves the program"
close_app first
[ -f "$settings_file" ] || fail "no settings file"
program="$("$check" program "$settings_file")" || fail "no program in the saved state"
echo "saved program: $program"

step "next start shows it again"
start_app second
shot restart
preset_region restart
same_picture "$work/switched-preset.png" "$work/restart-preset.png" || fail "another preset name shows after the restart"

step "a browser pick left unconfirmed at close gives the earlier program back"
xdotool mousemove --window "$window" 504 59 click 1
# The browser covers the page below the top bar once it is open.
body_region() { convert "$work/$1.png" -crop 600x300+200+250 +repage "$work/$1-body.png"; }
body_region restart
browser_open() { shot browsing && body_region browsing && ! same_picture "$work/restart-body.png" "$work/browsing-body.png"; }
wait_for 20 browser_open || fail "the preset browser did not open"
sleep 1.5 # its opening animation ends
xdotool mousemove --window "$window" 330 254 click 1
wait_for 20 preset_changed_from restart picked || fail "the browser pick did not change the program"
close_app second
[ "$("$check" program "$settings_file")" = "$program" ] || fail "the unconfirmed pick was saved"

step "a settings file nested too deeply is moved aside; the dialog in Japanese"
{
    printf '<PROPERTIES>'
    for _ in $(seq 1 2000); do printf '<A><A><A><A><A><A><A><A><A><A><A><A><A><A><A><A><A><A><A><A><A><A><A><A><A>'; done
    printf '</PROPERTIES>\n'
} > "$settings_file"
mkdir -p "$settings_folder/Velmora Plinkett"
printf '{"language":"ja"}\n' > "$settings_folder/Velmora Plinkett/ui-settings.json"
start_app third
grep -q 'Velmora Plinkett.settings.damaged' "$work/app-third.log" || fail "the refused settings file is not named"
[ -f "$settings_file.damaged" ] || fail "the refused settings file was not moved aside"
title="$(settings_dialog_title japanese)"
[ "$title" = "オーディオ / MIDI 設定" ] || fail "dialog title '$title'"

step "the logo opens the about page; its link reaches the web browser exactly"
about_page_checks "$window" "$work" || fail "about page"
close_app third

step "no display: one line and a non-zero status"
no_display_status=0
env -u DISPLAY timeout "$wait_seconds" "$app" > "$work/app-nodisplay.log" 2>&1 || no_display_status=$?
[ "$no_display_status" -ne 0 ] && [ "$no_display_status" -lt 124 ] || fail "status $no_display_status without a display"
grep -q 'needs a graphical display' "$work/app-nodisplay.log" || fail "no message without a display"

echo "all whole-application checks passed"
