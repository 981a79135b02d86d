#!/bin/bash
# Copy and paste of a 24-megapixel photo in the running program, timed from
# real keys to the program's trace lines, and what another program then
# gets, against xclip handing the same PNG from one program to another, in
# one run.  Under Xvfb (1280 x 800) with openbox, on a fresh home with the
# editing wizard off, the program opens a 6000 x 4000 JPEG; once its opening
# history step is written (the swap file at rest), ROUNDS times (3 unless
# given):
#   - Ctrl+A, then Ctrl+C: from just before Ctrl+C is sent to "copy:
#     6000x4000" in the trace (stamped as each line arrives);
#   - another program asks for the clipboard's TARGETS and then its
#     image/png (xclip), each timed; the PNG is checked with pngcheck and
#     its size with identify;
#   - Ctrl+V: from just before it is sent to "paste: 6000x4000 as layer";
#     Ctrl+Z takes the layer away again.
# The peer: xclip owning the PNG the program gave out, read by another xclip
# (the same bytes handed from one program to another).  Further programs given after the build folder (an older build,
# say) are measured the same way in the same run.  Prints each step, the
# medians and the load.
#
#   bash bench/probes/clipboard-probe.sh BUILD_DIR [ROUNDS] [OTHER_PROGRAM...]
set -u
build=$(cd "${1:-build-bench}" && pwd) || exit 2
rounds=${2:-3}
shift $(( $# < 2 ? $# : 2 ))
programs="$build/app/brisvane $*"
for tool in xvfb-run openbox xdotool convert identify xclip pngcheck; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
scratch=$(mktemp -d) || exit 2
trap '[ -n "${KEEP_SCRATCH:-}" ] || rm -rf "$scratch"' EXIT
export PROBES=$(cd "$(dirname "$0")" && pwd)
export PROGRAMS="$programs" ROUNDS="$rounds" SCRATCH="$scratch" PROBE_WAIT_S=120

xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
set -u
source "$PROBES/probe-support.sh"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
export BRISVANE_SCALE=1 MAGICK_THREAD_LIMIT=1
probe_start_wm "$SCRATCH" || exit 2
probe_textured_photo "$SCRATCH/photo.jpg" || exit 2

# The moment (microseconds) the Nth line holding TEXT arrived.
stamp() { local line; line=$(grep "$1" "$log" | sed -n "$2p"); line=${line%% *}; echo ${line/./}; }
key() { xdotool key --window $wid "$1"; }
median() { sort -n "$1" | awk "{ v[NR] = \$1 } END { if (NR) printf \"%d ms (%d-%d, %d runs)\", v[int((NR + 1) / 2)], v[1], v[NR], NR }"; }
elapsed() { echo $(( ($2 - $1) / 1000 )); }

one_round() {
    local n t0 t1 before
    # Ctrl+A, then Ctrl+C.
    before=$(count "editor command: 16001")
    key ctrl+a
    wait_for "the selection" "[ \$(count \"editor command: 16001\") -gt $before ]" || return 1
    before=$(count "copy: 6000x4000")
    t0=$(now_us); key ctrl+c
    wait_for "the copy" "[ \$(count \"copy: 6000x4000\") -gt $before ]" || return 1
    t1=$(stamp "copy: 6000x4000" $((before + 1)))
    echo "  copy: $(elapsed $t0 $t1) ms"; elapsed $t0 $t1 >> "$SCRATCH/$p-copy"
    # Another program asks.
    t0=$(now_us); xclip -selection clipboard -o -t TARGETS > "$SCRATCH/targets" || return 1; t1=$(now_us)
    echo "  TARGETS: $(elapsed $t0 $t1) ms: $(tr "\n" " " < "$SCRATCH/targets")"; elapsed $t0 $t1 >> "$SCRATCH/$p-targets"
    t0=$(now_us); xclip -selection clipboard -o -t image/png > "$SCRATCH/out.png" || return 1; t1=$(now_us)
    echo "  image/png: $(elapsed $t0 $t1) ms, $(stat -c %s "$SCRATCH/out.png") bytes, $(identify -format "%wx%h" "$SCRATCH/out.png"), $(pngcheck -q "$SCRATCH/out.png" >/dev/null && echo pngcheck OK || echo pngcheck FAILED)"
    elapsed $t0 $t1 >> "$SCRATCH/$p-png"
    # Ctrl+V, then Ctrl+Z.
    before=$(count "paste: 6000x4000 as layer")
    t0=$(now_us); key ctrl+v
    wait_for "the paste" "[ \$(count \"paste: 6000x4000 as layer\") -gt $before ]" || return 1
    t1=$(stamp "paste: 6000x4000 as layer" $((before + 1)))
    echo "  paste: $(elapsed $t0 $t1) ms"; elapsed $t0 $t1 >> "$SCRATCH/$p-paste"
    wait_for "the paste run" "[ \$(count \"edit run: paste done\") -ge $round ]" || return 1
    key ctrl+z
    wait_for "the history at rest" files_at_rest
}

p=0
for program in $PROGRAMS; do
    p=$((p + 1))
    probe_start_program $p "$program" "$SCRATCH/photo.jpg"
    wid=$(timeout 120 xdotool search --sync --onlyvisible --name Brisvane | head -1)
    [ -n "$wid" ] || { echo "no window" >&2; kill $pid; continue; }
    wait_for "the opening" "grep -q \"frame presented\" \"$log\"" &&
        wait_for "the history at rest" files_at_rest || { kill $pid; continue; }
    geo=$(xdotool getwindowgeometry --shell $wid); eval "$geo"
    xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    for round in $(seq $ROUNDS); do one_round || break; done
    echo "   load: $(uptime)"
    kill $pid; wait $pid 2>/dev/null
    # The peer: the PNG this program gave out, handed from xclip to xclip.
    for round in $(seq $ROUNDS); do
        xclip -selection clipboard -t image/png -i "$SCRATCH/out.png" & clip=$!
        wait_for "xclip to own the clipboard" "xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -q image/png"
        t0=$(now_us); xclip -selection clipboard -o -t image/png > "$SCRATCH/peer.png"; t1=$(now_us)
        elapsed $t0 $t1 >> "$SCRATCH/$p-xclip"
        kill $clip 2>/dev/null; wait $clip 2>/dev/null
    done
done
echo "== summary (medians)"
p=0
for program in $PROGRAMS; do
    p=$((p + 1))
    echo "$program:"
    echo "  Ctrl+C to \"copy: 6000x4000\": $(median "$SCRATCH/$p-copy")"
    echo "  TARGETS read by xclip: $(median "$SCRATCH/$p-targets")"
    echo "  image/png read by xclip: $(median "$SCRATCH/$p-png")"
    echo "  Ctrl+V to \"paste: 6000x4000 as layer\": $(median "$SCRATCH/$p-paste")"
    echo "  peer: its PNG from xclip to xclip: $(median "$SCRATCH/$p-xclip")"
done
echo "load: $(uptime)"
probe_stop_wm
'
