#!/usr/bin/env bash
# The standalone application as a person meets it: its own X display (Xvfb) with a window manager
# (openbox), a JACK server on a dummy driver, a home folder of its own. Every wait is bounded.
#
# usage: standalone_app_test.sh <application> <zep_app_check>
set -euo pipefail

# JACK keeps every server of a machine in one table of eight under /dev/shm, and a server that was
# killed (a run stopped by a time-out, say) keeps its place there. Where it can (as root), the test
# runs with a /dev/shm of its own, so earlier runs cannot fill the table and it leaves nothing behind.
if [ -z "${ZEP_APP_TEST_PRIVATE_SHM:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare > /dev/null \
    && unshare -m true 2> /dev/null; then
    export ZEP_APP_TEST_PRIVATE_SHM=1
    exec unshare -m bash -c 'mount -t tmpfs -o mode=1777 zep-shm /dev/shm && exec bash "$0" "$@"' "$0" "$@"
fi

app="$1"
check="$2"
wait_seconds="${ZEP_APP_TEST_WAIT:-60}" # the sanitizer build starts slowly

for tool in Xvfb openbox xdotool xprop import convert compare jackd jack_lsp mkfifo; do
    command -v "$tool" > /dev/null || { echo "missing $tool (scripts/setup-debian.sh installs it)"; exit 1; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
    # ZEP_APP_TEST_PICTURES=<folder> keeps the screenshots for a look.
    if [ -n "${ZEP_APP_TEST_PICTURES:-}" ]; then mkdir -p "$ZEP_APP_TEST_PICTURES" && cp "$work"/*.png "$ZEP_APP_TEST_PICTURES"/ 2> /dev/null || true; fi
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
    # A file system a failed step left mounted on the settings folder.
    [ -n "${ZEP_APP_TEST_PRIVATE_SHM:-}" ] && umount "${settings_folder:-}" 2> /dev/null || true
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
window_manager=$!

export JACK_DEFAULT_SERVER="zep-app-test-$$"
jackd --no-realtime -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
pids+=($!)
wait_for 20 jack_lsp || fail "jackd did not start"

# The settings of a first start: the JACK server's output, nothing else.
write_first_settings() {
    cat > "$settings_file" << 'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName=""/>
  </VALUE>
</PROPERTIES>
XML
}
write_first_settings

# A stub web browser first on PATH: the about page's links must ask it for exactly their address.
source "$(dirname "$0")/../app/about_page_checks.sh"
about_page_stub_browser "$work"

app_pid=""
window=""
# What the application is started through (empty: nothing).
app_runner=()

# Starts the application and waits for its window.
start_app() {
    "${app_runner[@]}" "$app" > "$work/app-$1.log" 2>&1 &
    app_pid=$!
    pids+=("$app_pid")
    wait_for "$wait_seconds" xdotool search --onlyvisible --name '^Velmora Plinkett$' || fail "no window ($1)"
    window="$(xdotool search --onlyvisible --name '^Velmora Plinkett$' | head -n 1)"
    sleep 2 # the first paint and the start-up animations
}

# Ends the application through its close button; it must exit with status 0.
close_app() {
    shot "before-close-$1"
    local status=0
    xdotool mousemove --window "$window" 990 17 click 1
    if ! wait_for "$wait_seconds" sh -c "! kill -0 $app_pid"; then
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

# Screenshots the window until it shows the reference picture (a loaded machine or the sanitizer
# build may lay it out and paint it late), then compares once more, saying how it differs.
window_picture() {
    wait_for $((wait_seconds / 3)) sh -c "import -window $window '$work/$1.png' && '$check' picture '$work/$1.png' '$2'" || true
    shot "$1"
    "$check" picture "$work/$1.png" "$2"
}

settings_dialog_title() {
    xdotool mousemove --window "$window" 785 59 click 1
    wait_for 20 xdotool search --onlyvisible --name 'MIDI' || fail "no settings dialog"
    local dialog
    sleep 1
    # The window as it shows now (a loaded machine may still be putting it on the screen).
    dialog="$(xdotool search --onlyvisible --name 'MIDI' | tail -n 1)"
    wait_for 10 import -window "$dialog" "$work/dialog-$1.png" || fail "the dialog could not be captured"
    xdotool getwindowname "$dialog" || fail "the dialog has no name"
    xdotool windowactivate --sync "$dialog" key Escape || fail "the dialog could not be activated"
    wait_for 20 sh -c "! xdotool search --onlyvisible --name MIDI" || fail "Escape did not close the dialog"
}

step "first start: window size and picture"
start_app first
geometry="$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')"
[ "$geometry" = "1008x694" ] || fail "window is $geometry, not 1008x694"
jack_lsp | grep -q '^Velmora Plinkett:out_1$' || fail "no JACK output port"
window_picture start StandaloneWindowAtStart || fail "the start picture differs"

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
# The sanitizer build gives no figure worth the time (ZEP_APP_TEST_IDLE_SECONDS=0).
if [ "$idle_seconds" -gt 0 ]; then
    xdotool mousemove 1270 1015 # off the window: no hover
    sleep 2                     # the clicked key's note ends
    echo "idle, basic page: $(idle_cpu_figure)"
    xdotool mousemove --window "$window" 304 675 click 1 mousemove 1270 1015
    sleep 1
    echo "idle, AMP / VOICE page: $(idle_cpu_figure)"
    xdotool mousemove --window "$window" 104 675 click 1 mousemove 1270 1015
    sleep 1
fi
# ---- end of the idle figure

step "settings dialog in English"
title="$(settings_dialog_title english)" || fail "settings dialog: $title"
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

step "a cancelled file chooser leaves the preset browser open, and Escape then closes it"
# The page below the top bar, which the open browser covers.
chooser_page() { shot "$1" && convert "$work/$1.png" -crop 600x300+200+250 +repage "$work/$1-page.png"; }
chooser_page chooser-before
xdotool mousemove --window "$window" 504 59 click 1
browser_covers_page() { chooser_page "$1" && ! same_picture "$work/chooser-before-page.png" "$work/$1-page.png"; }
wait_for 20 browser_covers_page chooser-browser || fail "the preset browser did not open"
sleep 1.5 # its opening animation ends
xdotool mousemove --window "$window" 819 145 click 1 # the save icon
wait_for 20 xdotool search --onlyvisible --name '^Save preset' || fail "the save icon opened no file chooser"
chooser="$(xdotool search --onlyvisible --name '^Save preset' | head -n 1)"
# A key that reaches the chooser's window before the chooser has taken the focus inside it is
# lost; it is given three tries, each only while the chooser is still there (a key sent after it
# has gone would reach the browser).
for try in 1 2 3; do
    xdotool search --onlyvisible --name '^Save preset' > /dev/null || break
    xdotool windowactivate --sync "$chooser" key Escape || true
    wait_for $((wait_seconds / 6)) sh -c "! xdotool search --onlyvisible --name '^Save preset'" && break
done
xdotool search --onlyvisible --name '^Save preset' > /dev/null && fail "Escape did not cancel the file chooser"
wait_for 20 sh -c "[ \"\$(xdotool getactivewindow)\" = $window ]" || fail "the window was not active again after the chooser"
sleep 0.5
browser_covers_page chooser-cancelled || fail "cancelling the chooser closed the preset browser"
xdotool key Escape
# Back to the page (a few pixels of the artwork may be drawn apart by the repaints' clipping).
page_back() {
    chooser_page chooser-escaped
    [ "$(compare -metric AE -fuzz 10% "$work/chooser-before-page.png" "$work/chooser-escaped-page.png" null: 2>&1 || true)" -lt 100 ]
}
wait_for 20 page_back || fail "Escape after the cancelled chooser did not close the preset browser"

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

# A settings file the application cannot read back (cut short, random bytes) is moved aside as it
# was and named; the application starts with its defaults and saves anew at close; an unrelated
# file beside it stays as it is. A folder where the settings file belongs is said to block saving.
damaged_settings_checks() {
    local unrelated="$settings_folder/Unrelated.settings" kind log byte
    printf '<PROPERTIES>\r\n  <VALUE name="audioSetup" val="kept"/>\r\n</PROPERTIES>\r\n' > "$unrelated"
    cp "$unrelated" "$work/unrelated-before"
    head -c $(($(stat -c %s "$settings_file") - 16)) "$settings_file" > "$work/damaged-truncated"
    RANDOM=38
    for _ in $(seq 1 2048); do
        printf -v byte '%02x' $((RANDOM % 256))
        printf "\\x$byte"
    done > "$work/damaged-random"
    preset_region start

    for kind in truncated random; do
        step "a $kind settings file is moved aside; the application starts with its defaults"
        cp "$work/damaged-$kind" "$settings_file"
        rm -f "$settings_file.damaged"
        start_app "$kind"
        log="$work/app-$kind.log"
        grep -qF "$settings_file.damaged" "$log" || fail "the $kind settings file is not named"
        cmp -s "$work/damaged-$kind" "$settings_file.damaged" || fail "the $kind settings file was not moved aside as it was"
        shot "$kind"
        preset_region "$kind"
        same_picture "$work/start-preset.png" "$work/$kind-preset.png" || fail "not the first program after the $kind settings file"
        close_app "$kind"
        "$check" program "$settings_file" > /dev/null || fail "no settings saved after the $kind settings file"
        cmp -s "$work/damaged-$kind" "$settings_file.damaged" || fail "the moved-aside $kind settings file changed"
        cmp -s "$work/unrelated-before" "$unrelated" || fail "the unrelated file beside the $kind settings file changed"
    done

    step "a folder where the settings file belongs: the application runs and says nothing can be saved"
    rm -f "$settings_file" "$settings_file.damaged"
    mkdir "$settings_file"
    printf 'mine\n' > "$settings_file/inside"
    start_app folder
    grep -F "$settings_file" "$work/app-folder.log" | grep -q 'nothing can be saved' || fail "the folder is not reported"
    close_app folder
    [ "$(cat "$settings_file/inside")" = mine ] || fail "the folder in place of the settings file changed"
    [ ! -e "$settings_file.damaged" ] || fail "the folder was moved aside"
    cmp -s "$work/unrelated-before" "$unrelated" || fail "the unrelated file beside the folder changed"
    rm -rf "$settings_file" "$unrelated"
}
damaged_settings_checks

# Settings that would crash the framework's reader, make it wait or read for long, are moved aside
# as they were (to a numbered name when ".damaged" is taken) and named; a FIFO in place of the
# settings file is named and kept, and nothing is saved over it; a FIFO in place of the language
# file counts as no file. Every start ends with a window.
refused_settings_checks() {
    local language_file="$settings_folder/Velmora Plinkett/ui-settings.json"

    # Starts with the settings file as it is, which must be moved to the name given, as it was.
    refused_start() {
        local kind="$1" aside="$2"
        cp "$settings_file" "$work/refused-$kind"
        start_app "$kind"
        grep -qF "moved to $aside. " "$work/app-$kind.log" || fail "the $kind settings file is not named as moved to $aside"
        cmp -s "$work/refused-$kind" "$aside" || fail "the $kind settings file was not moved aside as it was"
        close_app "$kind"
        "$check" program "$settings_file" > /dev/null || fail "no settings saved after the $kind settings file"
        rm -f "$settings_file" "$aside"
    }

    step "a settings file whose entity names itself is moved aside"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE PROPERTIES [<!ENTITY a "&&a;">]>\n<PROPERTIES>\n  <VALUE name="audioSetup" val="&a;"/>\n</PROPERTIES>\n' > "$settings_file"
    refused_start entity "$settings_file.damaged"

    step "a settings file whose saved state has a negative size is moved aside"
    write_first_settings
    sed -i 's|</PROPERTIES>|  <VALUE name="filterState" val="-5.abcdefgh"/>\n</PROPERTIES>|' "$settings_file"
    refused_start negative-state "$settings_file.damaged"

    step "a settings file naming a FIFO in its document type is moved aside; the FIFO stays"
    mkfifo "$settings_folder/beside.dtd"
    printf '<?xml version="1.0"?>\n<!DOCTYPE PROPERTIES SYSTEM "beside.dtd">\n<PROPERTIES><VALUE name="audioSetup" val="&e;"/></PROPERTIES>\n' > "$settings_file"
    refused_start dtd-fifo "$settings_file.damaged"
    [ -p "$settings_folder/beside.dtd" ] || fail "the FIFO named by the settings file changed"
    rm -f "$settings_folder/beside.dtd"

    step "a settings file naming a 32 MiB file in its document type is moved aside unread"
    head -c $((32 * 1024 * 1024)) < <(yes 'x x x x x x x x x x x x x x x x') > "$settings_folder/large.dtd"
    printf '<?xml version="1.0"?>\n<!DOCTYPE PROPERTIES SYSTEM "large.dtd">\n<PROPERTIES><VALUE name="audioSetup" val="&e;"/></PROPERTIES>\n' > "$settings_file"
    refused_start dtd-large "$settings_file.damaged"
    rm -f "$settings_folder/large.dtd"

    step "a damaged settings file goes to a numbered name when a folder has taken '.damaged'"
    mkdir "$settings_file.damaged"
    printf 'mine\n' > "$settings_file.damaged/inside"
    cp "$work/damaged-truncated" "$settings_file"
    refused_start damaged-taken "$settings_file.damaged.2"
    [ "$(cat "$settings_file.damaged/inside")" = mine ] || fail "the folder named '.damaged' changed"
    rm -rf "$settings_file.damaged"

    step "a FIFO in place of the settings file: named and kept, nothing saved over it"
    mkfifo "$settings_file"
    start_app settings-fifo
    grep -F "$settings_file" "$work/app-settings-fifo.log" | grep -q 'is not a regular file; nothing can be saved' ||
        fail "the FIFO in place of the settings file is not reported"
    close_app settings-fifo
    [ -p "$settings_file" ] || fail "the FIFO in place of the settings file was replaced"
    [ ! -e "$settings_file.damaged" ] || fail "the FIFO in place of the settings file was moved aside"
    rm -f "$settings_file"

    step "a FIFO in place of the language file: the window opens, in English"
    write_first_settings
    mkdir -p "$(dirname "$language_file")"
    mkfifo "$language_file"
    start_app language-fifo
    title="$(settings_dialog_title language-fifo)" || fail "settings dialog: $title"
    [ "$title" = "Audio / MIDI Settings" ] || fail "dialog title '$title' with a FIFO as the language file"
    close_app language-fifo
    [ -p "$language_file" ] || fail "the FIFO in place of the language file was replaced"
    rm -f "$language_file" "$settings_file"
}
refused_settings_checks

# What the application reads at a start it reads again after its close has saved it: a value that
# grows as the framework escapes it is left out of the save, said, and the next start refuses
# nothing. A file of far more values than settings hold is moved aside, and the start and the
# close take seconds, not minutes.
saved_settings_checks() {
    local started session

    step "MIDI inputs the settings list that are not connected stay in the saved audio setup, close after close"
    # The player's keyboards, enabled once, unplugged at these starts (no machine has them).
    write_first_settings
    sed -i 's|audioInputDeviceName=""/>|audioInputDeviceName="">\
      <MIDIINPUT name="Velmora Test Keys A" identifier="zep-test-a"/>\
      <MIDIINPUT name="Velmora Test Keys B" identifier="zep-test-b"/>\
    </DEVICESETUP>|' "$settings_file"
    for session in 1 2; do
        start_app "midi-inputs-$session"
        close_app "midi-inputs-$session"
        [ "$("$check" midi-inputs "$settings_file")" = "$(printf 'Velmora Test Keys A (zep-test-a)\nVelmora Test Keys B (zep-test-b)')" ] ||
            fail "after close $session the saved audio setup lists the MIDI inputs: $("$check" midi-inputs "$settings_file" 2>&1)"
    done

    step "settings read at a start and saved at its close are read at the next start"
    # 14,000 '>' are read; escaped as "&gt;" beside the instrument's state (some 40 KB), they make
    # the framework's reader copy more than settings may ask of it.
    write_first_settings
    sed -i "s|</PROPERTIES>|  <VALUE name=\"note\" val=\"$(printf '%*s' 14000 '' | tr ' ' '>')\"/>\n</PROPERTIES>|" "$settings_file"
    start_app read-and-saved
    ! grep -q 'was not read' "$work/app-read-and-saved.log" || fail "the settings with a long value were refused at the start"
    close_app read-and-saved
    grep -q 'the settings value "note" is not saved' "$work/app-read-and-saved.log" || fail "the value left out of the save is not named"
    "$check" program "$settings_file" > /dev/null || fail "no settings saved with the long value"
    start_app read-again
    ! grep -q 'was not read' "$work/app-read-again.log" || fail "the settings saved at the close were refused at the next start"
    [ ! -e "$settings_file.damaged" ] || fail "the settings saved at the close were moved aside at the next start"
    close_app read-again
    "$check" program "$settings_file" > /dev/null || fail "no settings saved after the next start"

    step "a value saved beside one left out of the save is kept, and read at the next start"
    # 10,000 characters beyond ASCII are read; escaped as "&#26085;" beside the instrument's state,
    # they are left out of the save, and the short value beside them is saved.
    write_first_settings
    sed -i "s|</PROPERTIES>|  <VALUE name=\"keepMe\" val=\"hello world\"/>\n  <VALUE name=\"note\" val=\"$(printf '%*s' 10000 '' | sed 's/ /日/g')\"/>\n</PROPERTIES>|" "$settings_file"
    start_app kept-beside
    ! grep -q 'was not read' "$work/app-kept-beside.log" || fail "the settings with a note beyond ASCII were refused at the start"
    close_app kept-beside
    grep -q 'the settings value "note" is not saved' "$work/app-kept-beside.log" || fail "the note left out of the save is not named"
    grep -q '<VALUE name="keepMe" val="hello world"/>' "$settings_file" || fail "the value beside the note left out was not saved"
    start_app kept-beside-again
    ! grep -q 'was not read' "$work/app-kept-beside-again.log" || fail "the settings saved beside the note left out were refused at the next start"
    [ ! -e "$settings_file.damaged" ] || fail "the settings saved beside the note left out were moved aside at the next start"
    close_app kept-beside-again
    grep -q '<VALUE name="keepMe" val="hello world"/>' "$settings_file" || fail "the value kept beside the note is gone after the next start"
    step "a value that begins with '<' is text: read at the start, kept at the close, read again"
    # Beside it, one that begins with an element and goes on with text, which the framework saves
    # as the element alone: the close names it, and the next start reads the element.
    write_first_settings
    sed -i 's|</PROPERTIES>|  <VALUE name="note" val="\&lt;3 love this keyboard"/>\n  <VALUE name="bold" val="\&lt;b\&gt;bold\&lt;/b\&gt; text"/>\n</PROPERTIES>|' "$settings_file"
    start_app heart-note
    ! grep -q 'was not read' "$work/app-heart-note.log" || fail "the settings with a note beginning with '<' were refused"
    close_app heart-note
    grep -qF '<VALUE name="note" val="&lt;3 love this keyboard"/>' "$settings_file" ||
        fail "the note beginning with '<' was not kept"
    grep -qF 'the settings value "bold" is saved as the element it begins with' "$work/app-heart-note.log" ||
        fail "the value saved as its element alone is not named"
    grep -qF '<b>bold</b>' "$settings_file" && ! grep -q 'bold.* text' "$settings_file" ||
        fail "the value that goes on after its element was not saved as the element alone"
    start_app heart-note-again
    ! grep -q 'was not read' "$work/app-heart-note-again.log" || fail "the settings with the note were refused at the next start"
    close_app heart-note-again
    [ ! -e "$settings_file.damaged" ] || fail "the settings with a note beginning with '<' were moved aside"
    ! grep -qF '"bold"' "$work/app-heart-note-again.log" || fail "the element saved alone was named again at the next close"
    grep -qF '<b>bold</b>' "$settings_file" || fail "the element saved alone is gone after the next start"
    "$check" program "$settings_file" > /dev/null || fail "no settings saved with the note beginning with '<'"

    step "the largest settings file every stated bound allows: read; the start and the close are timed"
    "$check" largest-settings "$settings_file" || fail "the largest settings file could not be written"
    started="$(date +%s%N)"
    start_app largest
    echo "window after $(((($(date +%s%N) - started) / 1000000) - 2000)) ms"
    ! grep -q 'was not read' "$work/app-largest.log" || fail "the largest settings file the bounds allow was refused"
    started="$(date +%s%N)"
    close_app largest
    echo "closed after $((($(date +%s%N) - started) / 1000000)) ms"
    start_app largest-again
    ! grep -q 'was not read' "$work/app-largest-again.log" || fail "the largest settings file was refused once saved"
    close_app largest-again
    [ ! -e "$settings_file.damaged" ] || fail "the largest settings file was moved aside"
    "$check" program "$settings_file" > /dev/null || fail "no settings saved after the largest settings file"

    step "a settings file of 100,000 values is moved aside; the start and the close take seconds"
    {
        printf '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
        seq 1 100000 | sed 's|.*|  <VALUE name="value-&" val="&"/>|'
        printf '</PROPERTIES>\n'
    } > "$settings_file"
    started=$SECONDS
    start_app many-values
    echo "window after $((SECONDS - started - 2)) s"
    grep -qF "more than 1000 values; it was moved to $settings_file.damaged. " "$work/app-many-values.log" ||
        fail "the settings file of 100,000 values is not named as moved aside"
    started=$SECONDS
    close_app many-values
    echo "closed after $((SECONDS - started)) s"
    "$check" program "$settings_file" > /dev/null || fail "no settings saved after the settings file of 100,000 values"
    rm -f "$settings_file" "$settings_file.damaged"
}
saved_settings_checks

# A settings folder the application cannot write (read-only, on a read-only file system, or left to
# another user by a start with sudo): the close names the failed save once, with the file and the
# system's reason, names nothing as saved, and the file keeps what it held, at every start. Root
# writes whatever the modes say: it starts the application without the powers that let it.
unwritable_settings_checks() {
    local kind sessions reason session log
    local before="$work/unwritable-before"
    local powerless=(setpriv --bounding-set -dac_override,-dac_read_search,-fowner --)

    for kind in read-only-folder read-only-file-system another-users-folder; do
        sessions="1"
        reason="Permission denied"
        case "$kind" in
            read-only-folder) sessions="1 2" ;;
            read-only-file-system) reason="Read-only file system" ;;
        esac
        if [ "$(id -u)" -ne 0 ] && [ "$kind" != read-only-folder ]; then
            echo "(not as another user than root: $kind)"
            continue
        fi
        if [ "$kind" = read-only-file-system ] && [ -z "${ZEP_APP_TEST_PRIVATE_SHM:-}" ]; then
            echo "(no mount namespace of the test's own: $kind)"
            continue
        fi

        step "a settings folder that cannot be written ($kind): the failed save is named, nothing as saved"
        write_first_settings
        sed -i 's|</PROPERTIES>|  <VALUE name="bold" val="\&lt;b\&gt;bold\&lt;/b\&gt; text"/>\n</PROPERTIES>|' "$settings_file"
        cp "$settings_file" "$before"
        case "$kind" in
            read-only-folder) chmod 0555 "$settings_folder" && chmod 0444 "$settings_file" ;;
            read-only-file-system) mount --bind "$settings_folder" "$settings_folder" &&
                mount -o remount,bind,ro "$settings_folder" ;;
            another-users-folder) chown -R 65534:65534 "$settings_folder" ;;
        esac
        [ "$(id -u)" -eq 0 ] && app_runner=("${powerless[@]}")

        for session in $sessions; do
            start_app "unwritable-$kind-$session"
            close_app "unwritable-$kind-$session"
            log="$work/app-unwritable-$kind-$session.log"
            [ "$(grep -cF "the settings could not be saved to $settings_file ($reason); the file keeps what it held." "$log")" -eq 1 ] ||
                fail "the failed save is not named once with its reason ($kind, start $session)"
            ! grep -qF '"bold"' "$log" || fail "a value is named as saved though nothing was ($kind, start $session)"
            cmp -s "$before" "$settings_file" || fail "the settings file changed ($kind, start $session)"
        done

        app_runner=()
        case "$kind" in
            read-only-folder) chmod 0755 "$settings_folder" && chmod 0644 "$settings_file" ;;
            read-only-file-system) umount "$settings_folder" ;;
            another-users-folder) chown -R 0:0 "$settings_folder" ;;
        esac
        rm -f "$settings_file"
    done
}
unwritable_settings_checks

# A settings folder on a disk with room for all of the settings file the close saves but its last
# page (a small file system in memory): the save fails whole and is named with the system's reason,
# the file keeps every byte, and the next start, with room again, reads it and moves nothing aside.
# A first start on a full disk, where there is no file yet, says only that nothing was saved.
nearly_full_settings_checks() {
    local before="$work/nearly-full-before" filler="$settings_folder/filler" saved_bytes page log

    if [ -z "${ZEP_APP_TEST_PRIVATE_SHM:-}" ]; then
        echo "(no mount namespace of the test's own: a nearly full disk)"
        return
    fi

    free_bytes() { echo $(($(stat -f -c '%a * %S' "$settings_folder"))); }
    # The player switches the program, which the close saves.
    switch_program() {
        shot "$1-start" && preset_region "$1-start"
        xdotool mousemove --window "$window" 621 140 click 1
        wait_for 20 preset_changed_from "$1-start" "$1-switched" || fail "the arrow did not switch the program ($1)"
    }
    mount -t tmpfs -o size=512k,mode=0755 zep-settings "$settings_folder" || fail "no file system in memory for the settings"
    page="$(stat -f -c %S "$settings_folder")"

    step "a settings folder on a disk with room for all of the saved file but its last page"
    # Settings as the application saves them, then the file its close saves after a switch of the
    # program, on the disk with room.
    write_first_settings
    start_app nearly-full-prepared
    close_app nearly-full-prepared
    cp "$settings_file" "$before"
    start_app nearly-full-measured
    switch_program nearly-full-measured
    close_app nearly-full-measured
    saved_bytes="$(stat -c %s "$settings_file")"
    cp "$before" "$settings_file"
    head -c $(($(free_bytes) - (saved_bytes + page - 1) / page * page + page)) /dev/zero > "$filler"
    echo "the save writes $saved_bytes bytes; $(free_bytes) are free"

    start_app nearly-full
    switch_program nearly-full
    close_app nearly-full
    log="$work/app-nearly-full.log"
    [ "$(grep -cF "the settings could not be saved to $settings_file (No space left on device); the file keeps what it held." "$log")" -eq 1 ] ||
        fail "the save the disk took in part is not named once with its reason"
    cmp -s "$before" "$settings_file" || fail "the settings file changed on the nearly full disk ($(stat -c %s "$settings_file") bytes)"
    [ "$(ls -A "$settings_folder" | wc -l)" -eq 2 ] || fail "a file was left beside the settings: $(ls -A "$settings_folder")"

    rm -f "$filler"
    start_app nearly-full-room-again
    close_app nearly-full-room-again
    log="$work/app-nearly-full-room-again.log"
    ! grep -q 'was not read' "$log" || fail "the settings kept on the nearly full disk were refused at the next start"
    [ ! -e "$settings_file.damaged" ] || fail "the settings kept on the nearly full disk were moved aside"
    ! grep -qF 'could not be saved' "$log" || fail "the save failed with room on the disk"
    "$check" program "$settings_file" > /dev/null || fail "no settings saved once the disk had room again"

    step "a first start on a full disk: nothing was saved, and only that is said"
    rm -f "$settings_file"
    head -c "$(free_bytes)" /dev/zero > "$filler" 2> /dev/null || true
    start_app full-first
    close_app full-first
    log="$work/app-full-first.log"
    [ "$(grep -cF "the settings could not be saved to $settings_file (No space left on device); nothing was saved." "$log")" -eq 1 ] ||
        fail "the failed first save is not named once with its reason"
    ! grep -qF 'keeps what it held' "$log" || fail "a failed first save says that a file keeps what it held"
    [ ! -e "$settings_file" ] || fail "a settings file was left on the full disk"

    umount "$settings_folder" || fail "the file system in memory could not be unmounted from the settings folder"
}
nearly_full_settings_checks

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
title="$(settings_dialog_title japanese)" || fail "settings dialog: $title"
[ "$title" = "オーディオ / MIDI 設定" ] || fail "dialog title '$title'"
# Its labels too are Japanese (the device type, the output, the rate, the buffer, the MIDI inputs).
"$check" picture "$work/dialog-japanese.png" AudioSettingsDialogJapanese || fail "the Japanese dialog picture differs"

step "the logo opens the about page; its link reaches the web browser exactly"
about_page_checks "$window" "$work" || fail "about page"
close_app third

step "window sizes: the window manager knows the limits, any size shows the content whole"
# A start of its own, in the state of the first start: English, the first program.
printf '{"language":"en"}\n' > "$settings_folder/Velmora Plinkett/ui-settings.json"
write_first_settings
start_app sizes
geometry_of() { xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p'; }
position_of() { xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9-]*,[0-9-]*\).*/\1/p'; }
# The window within the 1280 x 1024 screen, wholly.
within_screen() {
    local x y w h
    IFS=, read -r x y <<< "$(position_of)"
    IFS=x read -r w h <<< "$(geometry_of)"
    echo "window at $x,$y, $w x $h"
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1280 ] && [ $((y + h)) -le 1024 ]
}
# The size hints as the X server holds them: content 500 x 330 to the screen at 1000:660, the
# border (4) and title bar (26) as the base size, which the ratio leaves out.
# The framework's peer writes hints of its own (position and size only) now and then, and the
# application writes its limits back straight after: the hints are read once they hold them.
wait_for $((wait_seconds / 3)) sh -c "xprop -id $window WM_NORMAL_HINTS | grep -q 'program specified minimum size'" || true
hints="$(xprop -id "$window" WM_NORMAL_HINTS)"
echo "$hints"
grep -q 'program specified minimum size: 508 by 364$' <<< "$hints" || fail "no minimum size hint"
grep -q 'program specified base size: 8 by 34$' <<< "$hints" || fail "no base size hint"
max_width="" max_height="" aspect_x="" aspect_y=""
read -r max_width max_height < <(sed -n 's/.*program specified maximum size: \([0-9]*\) by \([0-9]*\)$/\1 \2/p' <<< "$hints") || true
[ -n "$max_width" ] && [ "$max_width" -le 1280 ] && [ "$max_height" -le 1024 ] || fail "maximum size hint ${max_width:-none}"
read -r aspect_x aspect_y < <(sed -n 's|.*program specified minimum aspect ratio: \([0-9]*\)/\([0-9]*\)$|\1 \2|p' <<< "$hints") || true
[ -n "$aspect_x" ] && [ $((aspect_x * 660)) -eq $((aspect_y * 1000)) ] || fail "aspect hint ${aspect_x:-none}/$aspect_y"
grep -q "program specified maximum aspect ratio: $aspect_x/$aspect_y\$" <<< "$hints" || fail "no maximum aspect hint"
# The window manager's resizes keep to the hints; the content shows whole.
for size in 300x200 600x400; do
    xdotool windowsize "$window" "${size%x*}" "${size#*x}"
    expected_size=508x364
    [ "$size" = 600x400 ] && expected_size=600x424
    wait_for 20 sh -c "xdotool getwindowgeometry $window | grep -q 'Geometry: $expected_size\$'" || fail "asked $size, got $(geometry_of)"
    window_picture "resized-$size" "StandaloneWindowResizedTo$size" || fail "the picture at $size differs"
done
xdotool windowsize "$window" 3000 2000
sleep 1
within_screen || fail "the window manager made the window larger than the screen"
# Without a window manager the window takes any size: the content stays whole, centred.
kill "$window_manager"
wait "$window_manager" 2> /dev/null || true
xdotool windowsize "$window" 600 400
wait_for 20 sh -c "xdotool getwindowgeometry $window | grep -q 'Geometry: 600x400\$'" || fail "no 600 x 400 without a window manager: $(geometry_of)"
window_picture unmanaged-600x400 StandaloneWindowUnmanaged600x400 || fail "the picture without a window manager differs"
openbox --sm-disable > "$work/openbox-again.log" 2>&1 &
pids+=($!)
window_manager=$!
sleep 1.5 # openbox manages the window again
# Dragging the window's own border past the screen's edges keeps it within the screen.
xdotool windowsize "$window" 1008 694 windowmove "$window" 136 165
wait_for 20 sh -c "xdotool getwindowgeometry $window | grep -q 'Geometry: 1008x694\$'" || fail "no 1008 x 694 again: $(geometry_of)"
sleep 1
drag_border() { # from window-relative x y to absolute x y
    xdotool mousemove --window "$window" "$1" "$2" mousedown 1
    xdotool mousemove "$3" "$4"
    sleep 0.3
    xdotool mousemove "$3" "$4" mouseup 1
    sleep 0.5
}
drag_border 504 692 640 1023 # the bottom edge to the screen's bottom
within_screen || fail "a drag of the bottom edge left the screen"
drag_border 504 1 640 0 # then the top edge to the screen's top
within_screen || fail "a drag of the top edge left the screen"
xdotool windowsize "$window" 1008 694 # the close button where close_app clicks
wait_for 20 sh -c "xdotool getwindowgeometry $window | grep -q 'Geometry: 1008x694\$'" || fail "no 1008 x 694 before closing"
close_app sizes
# On a screen lower than the window's usual size the window starts within the screen.
exec 5> "$work/small-display"
Xvfb -displayfd 5 -screen 0 1024x600x24 -nolisten tcp > "$work/xvfb-small.log" 2>&1 &
pids+=($!)
small_screen=$!
exec 5>&-
wait_for 20 test -s "$work/small-display" || fail "the small Xvfb did not start"
usual_display="$DISPLAY"
export DISPLAY=":$(head -n 1 "$work/small-display")"
start_app small-screen
IFS=, read -r small_x small_y <<< "$(position_of)"
IFS=x read -r small_width small_height <<< "$(geometry_of)"
echo "window at $small_x,$small_y, $small_width x $small_height on 1024 x 600"
kill "$app_pid"
wait "$app_pid" || true
kill "$small_screen"
export DISPLAY="$usual_display"
[ "$small_x" -ge 0 ] && [ "$small_y" -ge 0 ] && [ $((small_x + small_width)) -le 1024 ] && [ $((small_y + small_height)) -le 600 ] ||
    fail "the window started beyond the small screen"

step "no display: one line and a non-zero status"
no_display_status=0
env -u DISPLAY timeout "$wait_seconds" "$app" > "$work/app-nodisplay.log" 2>&1 || no_display_status=$?
[ "$no_display_status" -ne 0 ] && [ "$no_display_status" -lt 124 ] || fail "status $no_display_status without a display"
grep -q 'needs a graphical display' "$work/app-nodisplay.log" || fail "no message without a display"

echo "all whole-application checks passed"
