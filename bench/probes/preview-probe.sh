#!/bin/bash
# The preview dialogs on a 24-megapixel photo, timed from real input to the
# repainted preview.  Under Xvfb (1280 x 800) with openbox, on a fresh home
# with the editing wizard off, the program opens a 6000 x 4000 JPEG; every
# slider dialog of the adjust panel's menus (the table below) is opened from
# its menu with real clicks, then its slider's track is clicked (xdotool)
# CHANGES times (9 unless given), at two places in turn.  A change is timed
# from just before the click is sent to the program's trace line "preview
# painted: WxH" (its after view drew the new result) and to the first
# "frame presented" line after it (that frame is on the screen); the
# program's standard error goes through a reader that stamps each line as
# it arrives.  The knob's place comes from the dialog's "filter dialog:
# slider" line, or from the table for a build that does not write it.
# Brightness and contrast's Apply is timed up to its undo file's last byte
# (see time_apply) before Escape.  Prints every change and the median,
# minimum and maximum a dialog (painted, then on the screen), with the load
# (uptime).  Further programs given after the build folder (an older build,
# say) are measured the same way in the same run.  ONLY (a pattern of the
# table's names, grep -E) measures some dialogs alone.
#
#   bash bench/probes/preview-probe.sh BUILD_DIR [CHANGES] [OTHER_PROGRAM...]
#   ONLY="blur|mixer" bash bench/probes/preview-probe.sh BUILD_DIR 5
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
export PROGRAMS="$programs" CHANGES="$changes" SCRATCH="$scratch" ONLY="${ONLY:-.}"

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
# open_dialog ID KNOB: after the click that opens it, waits for its place
# and its first painted preview; sets DX, DY and the knob KX, KY of slider
# ID (from its trace line, written before the dialog is placed, or KNOB,
# "X Y" in dialog coordinates, for a build without it).
open_dialog() {
    wait_for "the dialog" "[ \$(count \"dialog placed:\") -gt $placed_before ] && [ \$(count \"preview painted:\") -gt $painted_before ]" || return 1
    local p; p=$(grep "dialog placed:" "$log" | tail -1)
    DX=$(echo "$p" | sed "s/.*left=\([0-9-]*\).*/\1/"); DY=$(echo "$p" | sed "s/.*top=\([0-9-]*\).*/\1/")
    DH=$(echo "$p" | sed "s/.*height=\([0-9-]*\).*/\1/")
    local k="$2"
    [ $(count "filter dialog: slider $1 ") -gt $sliders_before ] && k=$(grep "filter dialog: slider $1 " "$log" | tail -1 | sed "s/.* at //")
    KX=$((DX + ${k% *})); KY=$((DY + ${k#* }))
    # A dialog that runs as it opens has settled when the screen holds still.
    shot; wait_for "the dialog to settle" "still && still"
}
# time_changes NAME: CHANGES clicks on the track of the slider, 30 and 60 px
# right of where the knob stood, in turn (the knob jumps there and the
# slider reports the change as the button goes down); each click is timed
# to the next "preview painted" line and to the first "frame presented"
# line after that one.
time_changes() {
    local i x t0 n line t1 t2 times="" frames=""
    for i in $(seq $CHANGES); do
        x=$((KX + 30 * (2 - i % 2)))
        n=$(count "preview painted:")
        xdotool mousemove --sync $x $KY
        t0=$(now_us)
        xdotool click 1
        wait_for "the preview" "[ \$(count \"preview painted:\") -gt $n ]" || break
        line=$(grep -n "preview painted:" "$log" | sed -n "$((n + 1))p")
        t1=${line#*:}; t1=${t1%% *}; t1=${t1/./}
        wait_for "its frame" "tail -n +${line%%:*} \"$log\" | grep -q \"frame presented:\"" || break
        t2=$(tail -n +${line%%:*} "$log" | grep -m1 "frame presented:"); t2=${t2%% *}; t2=${t2/./}
        times="$times $(( (t1 - t0) / 1000 ))"; frames="$frames $(( (t2 - t0) / 1000 ))"
        echo "  $1 change $i: $(( (t1 - t0) / 1000 )) ms, on the screen $(( (t2 - t0) / 1000 )) ms"
        # The next change comes once the preview has settled.
        shot; wait_for "the preview to settle" still
    done
    local med="{ v[NR] = \$1 } END { if (NR) printf \"%d %d %d %d\", v[int((NR + 1) / 2)], v[1], v[NR], NR }"
    local a b
    a=$(echo "$times" | tr " " "\n" | grep -v "^$" | sort -n | awk "$med")
    b=$(echo "$frames" | tr " " "\n" | grep -v "^$" | sort -n | awk "$med")
    [ -n "$a" ] || return 1
    set -- "$1" $a $b
    echo "$program: $1 median $2 ms, min $3, max $4; on the screen median $6 ms, min $7, max $8 ($5 changes)" \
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

    # One row a dialog: name, the menu (its category button 100 px
    # (Exposure), 200 (Colour) or 300 (Enhance) below the menu button),
    # the row'"'"'s top in the menu (rows 20 px, separators 10), the row'"'"'s
    # top in its sub-menu or -, the slider, its knob in dialog coordinates
    # for a build that does not name it.  Purple fringe is left out: its
    # sliders are off until its lens mode is chosen.
    while IFS="|" read -r name menu row sub slider knob; do
        [ -n "$name" ] || continue
        echo "$name" | grep -qE "$ONLY" || continue
        marks $slider; open_menu $menu || continue
        if [ "$sub" = - ]; then
            click $((MX + 40)) $((MY + 1 + row + 10))
        else
            xdotool mousemove --sync $((MX + 40)) $((MY + 1 + row + 10)) &&
                wait_for "the sub-menu" "shot; geo \$(box 235,235,235 \$((MX + MW + 2)) \$((MY + row - 60)) 300 260); [ \"\${W:-0}\" -gt 60 ]" &&
                wait_for "the sub-menu to settle" still &&
                geo $(box 235,235,235 $((MX + MW + 2)) $((MY + row - 60)) 300 260) &&
                click $((X + 40)) $((Y + 1 + sub + 10)) || continue
        fi
        open_dialog $slider "$knob" && time_changes "$name" || { xdotool key Escape; continue; }
        [ "$name" = "brightness and contrast" ] && time_apply
        esc
        echo "   load: $(uptime)"
    done <<TABLE
brightness and contrast|100|140|-|1100|108 69
threshold|100|160|-|1128|80 157
shadows and highlights|100|180|-|1141|108 141
film|100|210|-|1024|108 128
colour adjustment|200|90|-|1112|108 238
channel mixer|200|110|-|1104|108 164
toning|200|180|-|1118|66 355
noise reduction|300|0|-|1118|64 131
haze removal|300|40|-|1163|108 125
skin smoothing|300|130|-|1157|38 186
sharpen|300|220|60|1118|126 118
Gaussian blur|300|240|20|1130|39 76
lens blur|300|240|40|1130|55 69
starlight|300|270|-|1118|117 238
graduated filter|300|290|-|1164|38 121
diffuse glow|300|310|-|1118|87 190
TABLE
    kill $pid; wait $pid 2>/dev/null
done
echo "== summary"; cat "$SCRATCH/summary" 2>/dev/null
kill $wm
'
