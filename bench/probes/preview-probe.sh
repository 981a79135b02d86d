#!/bin/bash
# The preview dialogs on a 24-megapixel photo, timed from real input to the
# repainted preview.  Under Xvfb (1280 x 800) with openbox, on a fresh home
# with the editing wizard off, the program opens a 6000 x 4000 JPEG; each
# preview dialog is opened from the adjust panel's menus with real clicks,
# then its slider's track is clicked (xdotool) CHANGES times (9 unless
# given), at two places in turn.  A change is timed from just before the click
# is sent to the program's trace line "preview painted: WxH" (its after view
# drew the new result); the program's standard error goes through a reader
# that stamps each line as it arrives.  Then brightness and contrast's
# Apply is timed up to its undo file's last byte (see time_apply) before
# Escape.  Prints every change and the median,
# minimum and maximum a dialog, with the load (uptime).  Further programs
# given after the build folder (an older build, say) are measured the same
# way in the same run.
#
#   bash bench/probes/preview-probe.sh BUILD_DIR [CHANGES] [OTHER_PROGRAM...]
set -u
build=$(cd "${1:-build-bench}" && pwd) || exit 2
changes=${2:-9}
shift $(( $# < 2 ? $# : 2 ))
programs="$build/app/brisvane $*"
for tool in xvfb-run openbox xdotool convert import; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
scratch=$(mktemp -d) || exit 2
trap '[ -n "${KEEP_SCRATCH:-}" ] || rm -rf "$scratch"' EXIT
export PROBES=$(cd "$(dirname "$0")" && pwd)
export PROGRAMS="$programs" CHANGES="$changes" SCRATCH="$scratch"

xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
set -u
source "$PROBES/probe-support.sh"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
export BRISVANE_SCALE=1 OMP_THREAD_LIMIT=1 MAGICK_THREAD_LIMIT=1
openbox --sm-disable --startup "touch $SCRATCH/wm-ready" >/dev/null 2>&1 & wm=$!
for _ in $(seq 600); do [ -e "$SCRATCH/wm-ready" ] && break; sleep 0.1; done
[ -e "$SCRATCH/wm-ready" ] || { echo "openbox did not start" >&2; kill $wm; exit 2; }

# A 24-megapixel photo with texture, so that a blur changes it everywhere.
probe_textured_photo "$SCRATCH/photo.jpg" || exit 2

# The adjust panel: its highlighted menu button (125 x 40); the category
# buttons lie 100 px (Exposure) and 300 px (Enhance) below its top.
find_menu_button() {
    wait_for "the menu button" "shot; geo \$(box 138,138,138 30 60 140 60); [ \"\$W\" = 125 ]" || return 1
    bx=$X; by=$Y
}
# open_menu OFFSET: opens the category menu OFFSET below the menu button,
# its box in MX, MY, MW, MH.
open_menu() {
    click $((bx + 62)) $((by + $1 + 90))
    wait_for "the menu" "shot; geo \$(box 235,235,235 \$((bx + 124)) \$((by + $1)) 400 420); [ \"\${H:-0}\" -gt 150 ]" || return 1
    wait_for "the menu to settle" still
    geo $(box 235,235,235 $((bx + 124)) $((by + $1)) 400 420); MX=$X; MY=$Y; MW=$W; MH=$H
}
# open_dialog: after the click that opens it, waits for its place, its
# slider and its first painted preview; sets DX, DY and the knob KX, KY.
open_dialog() {
    wait_for "the dialog" "[ \$(count \"dialog placed:\") -gt $placed_before ] && [ \$(count \"preview painted:\") -gt $painted_before ] && [ \$(count \"filter dialog: slider $1 \") -gt $sliders_before ]" || return 1
    local p; p=$(grep "dialog placed:" "$log" | tail -1)
    DX=$(echo "$p" | sed "s/.*left=\([0-9-]*\).*/\1/"); DY=$(echo "$p" | sed "s/.*top=\([0-9-]*\).*/\1/")
    DH=$(echo "$p" | sed "s/.*height=\([0-9-]*\).*/\1/")
    local k; k=$(grep "filter dialog: slider $1 " "$log" | tail -1 | sed "s/.* at //")
    KX=$((DX + ${k% *})); KY=$((DY + ${k#* }))
    shot; wait_for "the dialog to settle" still
}
# time_changes NAME: CHANGES clicks on the track of the slider, 30 and 60 px
# right of where the knob stood, in turn (the knob jumps there and the
# slider reports the change as the button goes down); each click is timed
# to the next "preview painted" line.
time_changes() {
    local i x t0 n line t1 times=""
    for i in $(seq $CHANGES); do
        x=$((KX + 30 * (2 - i % 2)))
        n=$(count "preview painted:")
        xdotool mousemove --sync $x $KY
        t0=$(now_us)
        xdotool click 1
        wait_for "the preview" "[ \$(count \"preview painted:\") -gt $n ]" || break
        line=$(grep "preview painted:" "$log" | sed -n "$((n + 1))p")
        t1=${line%% *}; t1=${t1/./}
        times="$times $(( (t1 - t0) / 1000 ))"
        echo "  $1 change $i: $(( (t1 - t0) / 1000 )) ms"
        # The next change comes once the preview has settled.
        shot; wait_for "the preview to settle" still
    done
    echo "$times" | tr " " "\n" | grep -v "^$" | sort -n | awk -v who="$1" -v prog="$program" \
        "{ v[NR] = \$1 } END { if (NR) printf \"%s: %s median %d ms, min %d, max %d over %d changes\n\", prog, who, v[int((NR + 1) / 2)], v[1], v[NR], NR }" \
        | tee -a "$SCRATCH/summary"
}
# time_apply: clicks Apply (165 px right of the left edge of the dialog, 40 px
# above its bottom) and times it up to the moment the undo file in the
# private temporary folder has its full size (8 bytes a pixel and a 12-byte
# head); the left part of the dialog is shot meanwhile and the distinct shots
# counted (a dialog that keeps drawing shows its progress bar grow).  The
# peer: dd of a file of as many bytes (in the page cache) into the same
# folder in 8 MB blocks, right after (cp would copy inside the kernel).
time_apply() {
    local full=$((6000 * 4000 * 8 + 12)) t0 t1 tb p0 p1 shots=0 distinct=0 last="" sum watcher
    rm -f "$SCRATCH/written" "$SCRATCH/begun"
    # The watcher notes the moments the file shows and is whole (every
    # 10 ms); the shots, slower, go on until then.
    ( while :; do
          f=$(find "$TMPDIR" -name "filter*.bvtmp" 2>/dev/null | head -1)
          [ -n "$f" ] && [ ! -s "$SCRATCH/begun" ] && now_us > "$SCRATCH/begun"
          [ -n "$f" ] && [ "$(stat -c %s "$f" 2>/dev/null || echo 0)" -ge $full ] && { now_us > "$SCRATCH/written"; exit 0; }
          sleep 0.01
      done ) & watcher=$!
    t0=$(now_us)
    click $((DX + 195)) $((DY + DH - 28))
    while [ ! -s "$SCRATCH/written" ]; do
        [ $(( $(now_us) - t0 )) -lt 120000000 ] || { kill $watcher; echo "gave up waiting for the undo file" >&2; return 1; }
        import -window root -crop 400x600+$DX+$DY "$SCRATCH/w.png" 2>/dev/null
        shots=$((shots + 1)); sum=$(md5sum < "$SCRATCH/w.png")
        [ "$sum" != "$last" ] && distinct=$((distinct + 1)); last=$sum
    done
    wait $watcher; t1=$(cat "$SCRATCH/written"); tb=$(cat "$SCRATCH/begun")
    head -c $full /dev/urandom > "$TMPDIR/peer-source"
    p0=$(now_us); dd if="$TMPDIR/peer-source" of="$TMPDIR/peer-copy" bs=8M status=none; p1=$(now_us)
    rm -f "$TMPDIR/peer-source" "$TMPDIR/peer-copy"
    echo "$program: Apply $full bytes of undo file in $(( (t1 - t0) / 1000 )) ms (the file itself $(( (t1 - tb) / 1000 )) ms), $distinct distinct dialog shots of $shots meanwhile; dd of as many bytes $(( (p1 - p0) / 1000 )) ms" \
        | tee -a "$SCRATCH/summary"
    shot; wait_for "the Apply to settle" still
}
esc() {
    local c; c=$(count "modal dialog closed:")
    xdotool key Escape
    wait_for "the dialog to close" "[ \$(count \"modal dialog closed:\") -gt $c ]"
    shot; wait_for "the editor to settle" still
}
marks() { placed_before=$(count "dialog placed:"); painted_before=$(count "preview painted:"); sliders_before=$(count "filter dialog: slider $1 "); }

n=0
for program in $PROGRAMS; do
    n=$((n + 1))
    probe_start_program $n "$program" "$SCRATCH/photo.jpg"
    xdotool search --sync --onlyvisible --name Brisvane >/dev/null
    find_menu_button || { kill $pid; continue; }
    shot; wait_for "the photo to settle" still

    # Brightness and contrast: the Exposure menu, row 6 after two separators.
    marks 1100; open_menu 100 && click $((MX + 40)) $((MY + 1 + 140 + 10)) && open_dialog 1100 &&
        time_changes "brightness and contrast" && time_apply && esc
    echo "   load: $(uptime)"

    # Gaussian blur: the Enhance menu, the Blur row (after two separators),
    # then the sub-menu'"'"'s second row.
    marks 1130; open_menu 300 &&
        xdotool mousemove --sync $((MX + 40)) $((MY + 1 + 240 + 10)) &&
        wait_for "the blur sub-menu" "shot; geo \$(box 235,235,235 \$((MX + MW + 2)) \$((MY + 180)) 300 200); [ \"\${W:-0}\" -gt 60 ]" &&
        wait_for "the sub-menu to settle" still &&
        geo $(box 235,235,235 $((MX + MW + 2)) $((MY + 180)) 300 200) && click $((X + 40)) $((Y + 1 + 20 + 10)) &&
        open_dialog 1130 && time_changes "Gaussian blur" && esc
    echo "   load: $(uptime)"
    kill $pid; wait $pid 2>/dev/null
done
echo "== summary"; cat "$SCRATCH/summary" 2>/dev/null
kill $wm
'
