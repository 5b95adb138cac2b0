#!/bin/sh
# kvdplay play on a terminal, driven in tmux's pseudo-terminals of 40x12 and 120x40 (SDL's
# dummy driver plays in real time, silently): the status line fits the width and shows the pass
# of a looping song, v switches to the pattern view and back, h lists the keys, 1 mutes channel
# 1, a resize redraws to the new size, and the terminal's settings (stty -a) are the same as
# before after q, after Ctrl-Z (while stopped) and fg, and after Ctrl-C (exit 130).
# Usage: kvdplay_terminal_test.sh KVDPLAY TEST_DATA_DIR
. "$(dirname "$0")/kvdplay_test_setup.sh"
command -v tmux >/dev/null 2>&1 || { echo "SKIP: tmux is not installed (tools/bootstrap.sh build)"; exit 0; }
song=$data/monsterz-data--music.s3m   # 16 channels: the pattern view shows a part of them
socket="kvdplay-test-$$"
t() { tmux -L "$socket" "$@"; }
trap 't kill-server 2>/dev/null; rm -rf "$tmp"' EXIT

# screen: the pane's text, wrapped lines joined, so that a line too long shows as one.
screen() { t capture-pane -p -J -t s; }
# wait_for PATTERN: up to 5 s for a line of the screen to match.
wait_for() {
    i=0
    while [ $i -lt 50 ]; do
        screen | grep -Eq -- "$1" && return 0
        sleep 0.1
        i=$((i + 1))
    done
    fail "$2: no line matching '$1' on the screen:"
    screen
    return 1
}
# fits WIDTH WHAT: every line of the screen shorter than the width.
fits() {
    long=$(screen | awk -v w="$1" '{ sub(/ +$/, "") } length($0) >= w && !/^# /')
    [ -z "$long" ] || fail "$2: lines of $1 columns or more: $long"
}
keys() { t send-keys -t s "$@"; }
# Short names, so that the command typed fits on a line of 40 columns.
ln -s "$kvdplay" "$tmp/k"
ln -s "$song" "$tmp/m.s3m"

for size in 40x12 120x40; do
    width=${size%x*} height=${size#*x}
    t -f /dev/null new-session -d -x "$width" -y "$height" -s s "sh"
    sleep 0.3
    # One command a line: a stop or Ctrl-C would stop a whole list of them.
    keys "cd $tmp && clear && stty -a > before" Enter
    keys "SDL_AUDIODRIVER=dummy ./k --repeat -1 m.s3m" Enter
    # The status line: where and when, the pass of the looping song.
    wait_for '(r|row +)[0-9]+ .*0:0[1-9] ?/ ?2:58 .*(p|pass )1' "$size status"
    fits "$width" "$size status"
    # The pattern view: the channel numbers, rows of cells, all within the width and height.
    keys v
    wait_for '^ +1 .* 2 ' "$size pattern view header"
    wait_for '^ +[0-9]+ (C-5|\.\.\.|===|[A-G][-#][0-9]) ' "$size pattern rows"
    fits "$width" "$size pattern view"
    [ "$(screen | wc -l)" -le "$height" ] || fail "$size pattern view is taller than the screen"
    # Mute channel 1: marked in the view.
    keys 1
    wait_for '^ +1 m' "$size key 1 mutes channel 1"
    # A new size: drawn again within it.
    t resize-window -t s -x 60 -y 15
    sleep 0.5
    fits 60 "$size resized to 60x15"
    [ "$(screen | grep -c .)" -le 15 ] || fail "$size resized: taller than 15 lines"
    t resize-window -t s -x "$width" -y "$height"
    # Back to the status line; the keys.
    keys v
    sleep 0.3
    keys h
    wait_for 'mute / unmute channel 1' "$size h lists the keys"
    # Ctrl-Z: the shell gets the terminal as it was; fg goes on where it was.
    keys C-z
    sleep 0.5
    keys "stty -a > stopped" Enter
    keys "fg" Enter
    wait_for '(r|row +)[0-9]+ ' "$size status after fg"
    keys q
    sleep 0.3
    keys "echo exit=\$?; stty -a > after" Enter
    wait_for '^exit=0' "$size q"
    sleep 0.3
    cmp -s "$tmp/before" "$tmp/after" || fail "$size: the terminal's settings differ after q"
    cmp -s "$tmp/before" "$tmp/stopped" || fail "$size: the terminal's settings differ while stopped"
    # Ctrl-C ends with 130, the terminal as it was.
    keys "clear" Enter
    keys "SDL_AUDIODRIVER=dummy ./k m.s3m" Enter
    wait_for '(r|row +)[0-9]+ ' "$size status before Ctrl-C"
    keys v
    sleep 0.3
    keys C-c
    sleep 0.3
    keys "echo exit=\$?; stty -a > after" Enter
    wait_for '^exit=130' "$size Ctrl-C"
    sleep 0.3
    cmp -s "$tmp/before" "$tmp/after" || fail "$size: the terminal's settings differ after Ctrl-C in the pattern view"
    t kill-server
    sleep 0.3
done

[ "$failures" -eq 0 ] && echo "kvdplay terminal: all passed"
exit "$failures"
