#!/bin/bash
# The turns and flips of a 24-megapixel photo in the running program, timed
# from real input to the turned photo on the screen, against `vips rot` and
# `vips flip` of the same photo held in memory (a 16-bit, four-band .v file
# in /dev/shm, as our layer holds it), in one run.  Under Xvfb (1280 x 800)
# with openbox, on a fresh home with the editing wizard off, the program
# opens a 6000 x 4000 JPEG; once its opening history step is written (the
# swap file at rest) each edit is chosen with real clicks (main menu,
# Transform, its row), ROUNDS times (3 unless given) turn right, turn left,
# flip horizontally, flip vertically.  An edit is timed from just before the
# click on its row is sent to the program's trace lines, stamped as they
# arrive by a reader of its standard error: "edit run: NAME done" (the
# pixels and the history step in place) and the first "frame presented"
# after it (the turned photo drawn); "edit run: NAME started" (the command
# reached the page, after the menu's closing fan-out) to "done" is the run
# alone, printed beside.  Further programs given after the
# build folder (an older build, say) are measured the same way in the same
# run.  Prints each edit, the median a kind, the peers' medians and the load.
#
#   bash bench/probes/edit-probe.sh BUILD_DIR [ROUNDS] [OTHER_PROGRAM...]
set -u
build=$(cd "${1:-build-bench}" && pwd) || exit 2
rounds=${2:-3}
shift $(( $# < 2 ? $# : 2 ))
programs="$build/app/brisvane $*"
for tool in xvfb-run openbox xdotool convert import vips; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
scratch=$(mktemp -d) || exit 2
shm=$(mktemp -d /dev/shm/edit-probe.XXXXXX) || exit 2
trap '[ -n "${KEEP_SCRATCH:-}" ] || rm -rf "$scratch"; rm -rf "$shm"' EXIT
export PROBES=$(cd "$(dirname "$0")" && pwd)
export PROGRAMS="$programs" ROUNDS="$rounds" SCRATCH="$scratch" SHM="$shm" PROBE_WAIT_S=120

xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
set -u
source "$PROBES/probe-support.sh"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
export BRISVANE_SCALE=1 OMP_THREAD_LIMIT=1 MAGICK_THREAD_LIMIT=1
probe_start_wm "$SCRATCH" || exit 2
probe_textured_photo "$SCRATCH/photo.jpg" || exit 2
# The peer'"'"'s copy: 16 bits a channel and an opaque alpha band, in memory.
vips cast "$SCRATCH/photo.jpg" "$SHM/c.v" ushort && vips linear "$SHM/c.v" "$SHM/s.v" 257 0 &&
    vips cast "$SHM/s.v" "$SHM/u.v" ushort && vips bandjoin_const "$SHM/u.v" "$SHM/photo.v" 65535 || exit 2
rm -f "$SHM/c.v" "$SHM/s.v" "$SHM/u.v"

# The main menu button: the left panel'"'"'s highlighted block (125 x 40).
find_menu_button() {
    wait_for "the menu button" "shot; geo \$(box 138,138,138 0 66 170 700); [ \"\$W\" = 125 ]" || return 1
    bx=$X; by=$Y
}
# choose ROW: the main menu, its Transform row (101 px below its top), then
# the sub-menu'"'"'s row ROW (1 the first); the click on that row is sent
# last, its moment in t0.
choose() {
    click $((bx + 62)) $((by + 20))
    wait_for "the main menu" "shot; geo \$(box 235,235,235 \$((bx + 125)) \$((by - 2)) 400 600); [ \"\${W:-0}\" -gt 100 ]" || return 1
    wait_for "the main menu to settle" still
    geo $(box 235,235,235 $((bx + 125)) $((by - 2)) 400 600); local mx=$X my=$Y mr=$((X + W))
    xdotool mousemove --sync $((mx + 40)) $((my + 101))
    wait_for "the sub-menu" "shot; geo \$(box 235,235,235 \$((mr + 1)) \$((my + 89)) 400 420); [ \"\${W:-0}\" -gt 60 ]" || return 1
    wait_for "the sub-menu to settle" still
    geo $(box 235,235,235 $((mr + 1)) $((my + 89)) 400 420)
    xdotool mousemove --sync $((X + 40)) $((Y + 11 + 20 * ($1 - 1)))
    t0=$(now_us)
    xdotool click 1
}
stamp() { local line; line=$(grep "$1" "$log" | sed -n "$2p"); line=${line%% *}; echo ${line/./}; }
# time_edit ROW NAME: one edit, its times appended to $SCRATCH/NAME.
time_edit() {
    local done_before frames_before t1 t2 ts n
    done_before=$(count "edit run: $2 done")
    choose $1 || return 1
    wait_for "$2" "[ \$(count \"edit run: $2 done\") -gt $done_before ]" || return 1
    t1=$(stamp "edit run: $2 done" $((done_before + 1)))
    # The first frame presented after the run was done.
    n=$(grep -n "edit run: $2 done" "$log" | sed -n "$((done_before + 1))p" | cut -d: -f1)
    wait_for "the frame" "tail -n +$n \"$log\" | grep -q \"frame presented\"" || return 1
    t2=$(tail -n +$n "$log" | grep -m1 "frame presented"); t2=${t2%% *}; t2=${t2/./}
    ts=$(stamp "edit run: $2 started" $((done_before + 1)))
    echo "  $2: started after $(( (ts - t0) / 1000 )) ms, done after $(( (t1 - t0) / 1000 )) ms, drawn after $(( (t2 - t0) / 1000 )) ms"
    echo "$(( (t2 - t0) / 1000 ))" >> "$SCRATCH/$program_n-$2"
    echo "$(( (t1 - ts) / 1000 ))" >> "$SCRATCH/$program_n-$2-run"
    shot; wait_for "the editor to settle" still
    wait_for "the history at rest" files_at_rest
}
# vips_edit NAME ARGS...: the peer on the photo in memory, written to memory.
vips_edit() {
    local name=$1 t0 t1; shift
    t0=$(now_us); vips "$@" > /dev/null; t1=$(now_us)
    echo "$(( (t1 - t0) / 1000 ))" >> "$SCRATCH/vips-$name"
    rm -f "$SHM/out.v"
}
median() { sort -n "$1" | awk "{ v[NR] = \$1 } END { if (NR) printf \"%d ms (%d-%d, %d runs)\", v[int((NR + 1) / 2)], v[1], v[NR], NR }"; }

n=0
for program in $PROGRAMS; do
    n=$((n + 1)); program_n=$n
    probe_start_program $n "$program" "$SCRATCH/photo.jpg"
    timeout 120 xdotool search --sync --onlyvisible --name Brisvane >/dev/null &&
        find_menu_button || { echo "no window" >&2; kill $pid; continue; }
    shot; wait_for "the photo to settle" still
    wait_for "the history at rest" files_at_rest
    for round in $(seq $ROUNDS); do
        time_edit 1 "turn right" && time_edit 2 "turn left" && time_edit 3 "flip horizontally" &&
            time_edit 4 "flip vertically" || break
        vips_edit rot rot "$SHM/photo.v" "$SHM/out.v" d90
        vips_edit flip flip "$SHM/photo.v" "$SHM/out.v" horizontal
    done
    echo "   load: $(uptime)"
    kill $pid; wait $pid 2>/dev/null
done
echo "== summary (medians, click to the turned photo drawn)"
n=0
for program in $PROGRAMS; do
    n=$((n + 1))
    for kind in "turn right" "turn left" "flip horizontally" "flip vertically"; do
        [ -s "$SCRATCH/$n-$kind" ] && echo "$program: $kind $(median "$SCRATCH/$n-$kind"); the run alone $(median "$SCRATCH/$n-$kind-run")"
    done
done
echo "vips rot d90 (in memory): $(median "$SCRATCH/vips-rot")"
echo "vips flip horizontal (in memory): $(median "$SCRATCH/vips-flip")"
echo "load: $(uptime)"
probe_stop_wm
'
