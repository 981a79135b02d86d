#!/bin/bash
# A 24-megapixel photo chosen in the album, timed to the edit page settled.
# Under Xvfb (1280 x 800) with openbox, each program starts on a fresh home
# that is a folder holding one 6000 x 4000 JPEG (probe_textured_photo), its
# settings outside it with the editing wizard off and a double click set to
# open the editor (Editor\DbClickForEdit).  Once the album shows the
# photo's thumbnail (a trace line "album list drawn" with waiting=0, and the
# screen still), the probe double-clicks the thumbnail with xdotool and
# times from just before the double click to the page settled, which is the
# latest of three marks:
#   drawn    the first "frame presented" after "start-up: photo page
#            selected" (the edit page shown with the photo fitted to its view)
#   written  the opening history step written: the swap file (his*.bvtmp)
#            has its final size (it is then unchanged to the end)
#   idle     the program's last use of a CPU before 0.5 s without any: the
#            CPU time of all its threads (/proc task schedstat), sampled
#            every 20 ms; a sample that adds less than 1 ms counts as idle
# One process samples the last two (open_settle_sampler.py), so that a
# sample costs no program start; each run prints how often it sampled.
# Printed too: the photo decoded ("start-up: photo decoded") and the page
# selected.  At the end of each run a screen shot checks that the view shows
# the photo (its middle is neither the view's grey nor black).  Further
# programs given after the build folder (an older build, say) run in turns
# in the same run, ROUNDS rounds (3 unless given), every other round in the
# other order.  Prints each run, the
# medians a program and the load.
#
#   bash bench/probes/open-settle-probe.sh BUILD_DIR [ROUNDS] [OTHER_PROGRAM...]
set -u
build=$(cd "${1:-build-bench}" && pwd) || exit 2
rounds=${2:-3}
shift $(( $# < 2 ? $# : 2 ))
programs="$build/app/brisvane $*"
for tool in xvfb-run openbox xdotool convert import python3; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
scratch=$(mktemp -d) || exit 2
trap '[ -n "${KEEP_SCRATCH:-}" ] || rm -rf "$scratch"' EXIT
export PROBES=$(cd "$(dirname "$0")" && pwd)
export PROGRAMS="$programs" ROUNDS="$rounds" SCRATCH="$scratch"

xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
set -u
source "$PROBES/probe-support.sh"
export BRISVANE_SCALE=1
probe_start_wm "$SCRATCH" || exit 2
mkdir -p "$SCRATCH/photos"
probe_textured_photo "$SCRATCH/photos/photo.jpg" || exit 2

stamp_after() {
    # The stamp (us) of the first line holding $2 after the first holding $1.
    awk -v a="$1" -v b="$2" "index(\$0, a) { on = 1; if (a != b) next } on && index(\$0, b) { print \$1; exit }" "$log" |
        tr -d .
}
median() { sort -n "$1" | awk "{ v[NR] = \$1 } END { if (NR) printf \"%d ms (%d-%d, %d runs)\", v[int((NR + 1) / 2)], v[1], v[NR], NR }"; }

# One run of PROGRAM (program number N, round R).
run() {
    local program=$1 n=$2 r=$3
    export HOME=$SCRATCH/home$n-$r TMPDIR=$SCRATCH/tmp$n-$r
    export XDG_CONFIG_HOME=$TMPDIR/config XDG_DATA_HOME=$TMPDIR/data XDG_CACHE_HOME=$TMPDIR/cache
    mkdir -p "$XDG_CONFIG_HOME/Brisvane"
    ln -s "$SCRATCH/photos" "$HOME"
    printf "[Editor]\nAutoWizard=dword:0\nDbClickForEdit=dword:1\n" > "$XDG_CONFIG_HOME/Brisvane/registry.ini"
    log=$SCRATCH/log$n-$r
    echo "== round $r: $program; load: $(uptime | sed "s/.*average: //")"
    BRISVANE_TRACE=1 "$program" 2> >(while IFS= read -r l; do echo "$EPOCHREALTIME $l"; done > "$log") &
    pid=$!
    timeout 120 xdotool search --sync --onlyvisible --pid $pid >/dev/null || { echo "no window" >&2; kill $pid; return 1; }
    wait_for "the thumbnail" "grep -q \"album list drawn: top=0 photos=1 waiting=0\" \"$log\"" || { kill $pid; return 1; }
    shot; wait_for "the album to settle" still
    # The thumbnail: what is not black in the photo list (left 316, top 150).
    geo $(convert "$SCRATCH/s.png" -crop 900x550+316+150 +repage -fuzz 10% -fill black -opaque black \
        -fill white +opaque black -format %@ info:)
    xdotool mousemove --sync $((316 + X + W / 2)) $((150 + Y + W / 2))
    sleep 0.3
    local t0 last_busy sized last_size samples
    # The sampler takes its first sample before the click.
    rm -f "$SCRATCH/sampler-ready"
    python3 "$PROBES/open_settle_sampler.py" $pid "$TMPDIR" "$log" "$SCRATCH/sampler-ready" > "$SCRATCH/sampled" &
    local sampler=$!
    wait_for "the sampler" "[ -e \"$SCRATCH/sampler-ready\" ]" || { kill $pid $sampler; return 1; }
    t0=$(now_us)
    xdotool click --repeat 2 --delay 40 1
    wait $sampler
    read -r last_busy sized last_size samples < "$SCRATCH/sampled"
    # The click counts as the first use.
    [ "$last_busy" -gt $t0 ] || last_busy=$t0
    local decoded selected drawn settled
    decoded=$(stamp_after "open in editor" "start-up: photo decoded")
    selected=$(stamp_after "open in editor" "start-up: photo page selected")
    drawn=$(stamp_after "start-up: photo page selected" "frame presented")
    settled=$drawn
    [ $sized -gt $settled ] && settled=$sized
    [ $last_busy -gt $settled ] && settled=$last_busy
    shot
    local middle=$(convert "$SCRATCH/s.png" -crop 1x1+620+440 -format "%[pixel:p]" info:)
    echo "  decoded $(( (decoded - t0) / 1000 )) ms, page selected $(( (selected - t0) / 1000 )) ms," \
        "drawn $(( (drawn - t0) / 1000 )) ms, step written $(( (sized - t0) / 1000 )) ms ($last_size bytes)," \
        "last CPU use $(( (last_busy - t0) / 1000 )) ms: settled $(( (settled - t0) / 1000 )) ms; view middle $middle;" \
        "$samples samples"
    case $middle in *"(0,0,0)"*|*"(40,42,46)"*|*black*) echo "  the view does not show the photo" >&2;; esac
    echo $(( (settled - t0) / 1000 )) >> "$SCRATCH/settled$n"
    echo $(( (drawn - t0) / 1000 )) >> "$SCRATCH/drawn$n"
    echo $(( (sized - t0) / 1000 )) >> "$SCRATCH/written$n"
    echo $(( (last_busy - t0) / 1000 )) >> "$SCRATCH/idle$n"
    kill $pid; wait $pid 2>/dev/null
}

# Every other round runs the programs in the other order: a program started
# right after another has ended finds the pages that one gave back (cheaper
# to have than fresh ones on a virtual machine), so a fixed order favours the
# later ones.
count=$(echo $PROGRAMS | wc -w)
for r in $(seq $ROUNDS); do
    for i in $(seq $count); do
        n=$(( r % 2 ? i : count + 1 - i ))
        run "$(echo $PROGRAMS | cut -d" " -f$n)" $n $r
    done
done
echo "== medians over $ROUNDS rounds, from just before the double click"
n=0
for program in $PROGRAMS; do
    n=$((n + 1))
    [ -s "$SCRATCH/settled$n" ] || continue
    echo "$program: settled $(median "$SCRATCH/settled$n"); drawn $(median "$SCRATCH/drawn$n")," \
        "step written $(median "$SCRATCH/written$n"), last CPU use $(median "$SCRATCH/idle$n")"
done
echo "load: $(uptime)"
probe_stop_wm
'
