#!/usr/bin/env bash
# The terminal backend on a real terminal: termdemo in an 80x25 tmux pane. Checks the glyphs
# and colours drawn, the key texts decoded from tmux's key sequences, break handling in line
# mode, the shell-out, a resize, and that every way out (Alt+X, SIGTERM, SIGSEGV) leaves the
# final screen in the scroll-back and the terminal in cooked mode.
#   termdemo_tmux.sh PATH/TO/termdemo
set -u
demo=$1
command -v tmux >/dev/null || { echo "tmux missing"; exit 1; }

sock=halyard-termdemo-$$
work=$(mktemp -d)
T() { tmux -L "$sock" -f /dev/null "$@"; }
# A demo still running (a failed check) is ended before the server: killed by the pane's hang-up,
# a sanitizer build's leak check at exit could meet the exiting shell's SIGCONT and never end.
end_demo() {
  local pid
  pid=$(cat "$work/pid" 2>/dev/null) || return 0
  kill -HUP "$pid" 2>/dev/null || return 0
  for _ in $(seq 1500); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.02; done
  kill -KILL "$pid" 2>/dev/null
}
cleanup() { end_demo; T kill-server >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- pane (with scroll-back):"
  T capture-pane -t t -p -S -60
  exit 1
}

capture() { T capture-pane -t t -p "$@"; }

# Every wait below polls for at most this many seconds: only a failing run waits that long, so
# the bound is generous enough for a sanitizer build on a loaded machine.
patience=30

# Runs the command (its arguments) every 50 ms until it succeeds; false after $patience seconds.
poll() {
  local end=$((SECONDS + patience))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.05
  done
}

# The capture (extra capture-pane flags after the text) holds the text.
shows() { local text=$1; shift; capture "$@" | grep -qF -- "$text"; }
# The key echo (the window of rows 19-23, rows joined: the demo's teletype wraps them) holds it.
keys_shown() { capture | sed -n '19,23p' | tr -d '\n' | grep -qF -- "$1"; }
not_shown() { ! capture | grep -qF -- "$1"; }
line_shown() { capture | grep -qxF -- "$1"; }

wait_for() { poll shows "$@" || fail "waiting for: $(printf '%q' "$1")"; }
wait_keys() { poll keys_shown "$1" || fail "waiting for keys: $1"; }
wait_gone() { poll not_shown "$1" || fail "still there: $(printf '%q' "$1")"; }
expect_line() { poll line_shown "$1" || fail "no line $(printf '%q' "$1")"; }  # this exact line

run() { T send-keys -t t "clear; $*; echo EXIT=\$?" Enter; }

cooked_check() {
  T send-keys -t t "clear; echo MODES: \$(stty -a | tr -s ' ;' '\n\n' | grep -x -e icanon -e echo -e isig -e icrnl -e opost -e echoctl)" Enter
  wait_for "MODES: icrnl opost isig icanon echo echoctl"
}

T new-session -d -s t -x 80 -y 25 \
  "env -i PATH=/usr/bin:/bin HOME=$work TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 SHELL=/bin/sh PS1='demo> ' /bin/sh"
wait_for "demo>"

# ---- 1. Glyphs, colours and keys; Alt+X ends it ----
run "$demo --pid-file $work/pid"
wait_for "termdemo pid"
wait_for "colours 2"
expect_line "00  ☺☻♥♦♣♠•◘○◙♂♀♪♫☼    00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"
expect_line "10 ►◄↕‼¶§▬↨↑↓→←∟↔▲▼    10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F"
expect_line "70 pqrstuvwxyz{|}~⌂    70 71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E 7F"
expect_line "80 ÇüéâäàåçêëèïîìÄÅ"
expect_line "B0 ░▒▓│┤╡╢╖╕╣║╗╝╜╛┐    Alt+X quits  Alt+J shell  Alt+B bell  Alt+H cursor"
expect_line "D0 ╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
expect_line "F0 ≡±≥≤⌠⌡÷≈°∙·√ⁿ²■"$'\xc2\xa0'  # 0xFF: no-break space
# Colours: bright white on blue (16 colours: 97), yellow label on an explicit black background,
# dark grey as colour 8 (90), blink, the status line black on light grey.
wait_for $'\e[97m\e[44m Halyard terminal demo' -e
wait_for $'\e[93m\e[40m00' -e
wait_for $'\e[90m08 ' -e
wait_for $'\e[5m\e[93mBLINK' -e
wait_for $'\e[30m\e[47m termdemo pid' -e
wait_for $'\e[30mhidden' -e  # black on black
# The whole colour chart: each of the 128 attributes in its own colours (the backend sets a
# colour pair up when a cell first needs it).
chart_shown() {
  local fg=(30 34 32 36 31 35 33 37 90 94 92 96 91 95 93 97) bg=(40 44 42 46 41 45 43 47)
  local screen b f row
  screen=$(capture -e)
  for b in 0 1 2 3 4 5 6 7; do
    row="${b}0 "
    ((b > 0)) && row=$'\e['"${bg[b]}m$row"
    for f in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do row+=$'\e['"${fg[f]}m$b$(printf %X "$f") "; done
    grep -qF -- "$row" <<<"$screen" || { echo "colour chart row $b differs"; return 1; }
  done
}
chart_shown || fail "colour chart"

T send-keys -t t F1 Up Down Left Right Home End PPage NPage IC DC
wait_keys "Keys: <0;59><0;72><0;80><0;75><0;77><0;71><0;79><0;73><0;81><0;82><0;83>"
T send-keys -t t F5 F10 S-F7 S-F8 M-e M-p M-c M-b M-i M-1 M-0
wait_keys "<0;83><0;63><0;68><0;90><0;91><0;18><0;25><0;46><0;48><0;23><0;120><0;129>"
T send-keys -t t C-c Escape BSpace Enter Tab a
wait_keys "<0;129><3><27><8><13><9><97>"
T send-keys -t t M-x
wait_for "EXIT=0"
# The last screen stays in the scroll-back, the exit steps' line included; attributes are reset.
capture -S -60 | grep -qF "Halyard terminal demo: code page" || fail "final screen not in scroll-back"
capture -S -60 | grep -qF "termdemo: exit steps ran" || fail "exit steps' text missing"
capture -e | grep -F "EXIT=0" | grep -q $'\e\\[' && fail "attributes not reset after exit"
cooked_check

# ---- 2. Line mode: Ctrl+C with break checking on ends with 255 and one ^C ----
run "$demo --line"
wait_for "termdemo: waiting for a key in line mode"
T send-keys -t t C-c
wait_for "EXIT=255"
expect_line "^C"
capture | grep -qF "^C^C" && fail "^C written twice"
wait_for "termdemo: exit steps ran"
cooked_check

# ---- 3. Shell-out and a resize ----
run "$demo --pid-file $work/pid"
wait_for "termdemo pid"
T send-keys -t t M-j
# Once screen mode is left, keys wait in the terminal until the interpreter reads them (sent
# earlier, the demo's own key reader could still take them).
wait_gone "termdemo pid"
T send-keys -t t "echo inner-\$((6*7)); stty -a | grep -o -- '-\\?icanon'" Enter
wait_for "inner-42"
expect_line "icanon"
T send-keys -t t "exit" Enter
wait_for "[Shelling In]"
wait_for "termdemo pid"
chart_shown || fail "colour chart after the shell-out"
expect_line "F0 ≡±≥≤⌠⌡÷≈°∙·√ⁿ²■"$'\xc2\xa0'  # 0xFF: no-break space
T resize-window -t t -x 60 -y 20
wait_for " Halyard terminal demo: code page 437 glyphs and attribute c"
capture | grep -qF "termdemo pid" && fail "row 25 shown in a 20-row pane"
T resize-window -t t -x 80 -y 25
wait_for "termdemo pid"
wait_for "Halyard terminal demo: code page 437 glyphs and attribute colours"

# ---- 4. SIGTERM ends through the exit steps ----
kill -TERM "$(cat "$work/pid")"
wait_for "EXIT=143"
capture -S -60 | grep -qF "termdemo: exit steps ran" || fail "exit steps did not run on SIGTERM"
cooked_check

# ---- 5. Eight colours (TERM=screen): bright as bold ----
run "env TERM=screen $demo --pid-file $work/pid"
wait_for "colours 1"
wait_for $'\e[1m\e[37m\e[44m Halyard terminal demo' -e

# ---- 6. A crash signal still restores the terminal ----
kill -SEGV "$(cat "$work/pid")"
crash_exit() { capture | grep -qE "^EXIT=[1-9]"; }
poll crash_exit || fail "no exit after SIGSEGV"
capture -S -60 | grep -qF "Halyard terminal demo: code page" || fail "final screen lost on SIGSEGV"
cooked_check

echo "termdemo tmux test passed"
