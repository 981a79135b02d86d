#!/bin/bash
# What the probes under Xvfb share, sourced by them inside their X server:
# the window manager started and awaited, a folder of small photos, and the
# per-thread CPU and wake-up sample of a running program.
#
#   source bench/probes/probe-support.sh
#   probe_start_wm SCRATCH      openbox, awaited (60 s at most); its pid in $wm
#   probe_stop_wm
#   probe_photo_folder DIR N    N small JPEGs (640 x 480 unless PROBE_PHOTO_SIZE)
#   probe_textured_photo FILE   a 24-megapixel JPEG with texture
#   probe_start_program N PROGRAM PHOTO   PROGRAM on PHOTO, wizard off, stamped trace in $log
#   probe_thread_sample PID     one line a thread: tid name ns-on-cpu voluntary other

probe_start_wm() {
    local scratch=$1
    rm -f "$scratch/wm-ready"
    openbox --sm-disable --startup "touch $scratch/wm-ready" >/dev/null 2>&1 & wm=$!
    # The window manager says when it is up.
    for _ in $(seq 600); do [ -e "$scratch/wm-ready" ] && return 0; sleep 0.1; done
    echo "openbox did not start" >&2
    kill $wm
    return 2
}

probe_stop_wm() {
    kill $wm 2>/dev/null
    wait $wm 2>/dev/null
}

# N photos in DIR: up to 30 distinct gradients made with ImageMagick, the
# rest copies of them under their own names (a folder of 10,000 is made in
# seconds).  Names photo1.jpg .. photoN.jpg.
probe_photo_folder() {
    local dir=$1 count=$2 size=${PROBE_PHOTO_SIZE:-640x480} i
    mkdir -p "$dir"
    local distinct=$((count < 30 ? count : 30))
    for i in $(seq "$distinct"); do
        convert -size "$size" gradient:"rgb($((i * 8)),40,90)"-"rgb(20,$((250 - i * 6)),200)" -quality 85 \
            "$dir/photo$i.jpg" 2>/dev/null
    done
    # One tee a distinct photo writes all its copies (a process per copy is
    # minutes on a busy machine).
    for i in $(seq "$distinct"); do
        local names=() k
        for ((k = i + distinct; k <= count; k += distinct)); do names+=("$dir/photo$k.jpg"); done
        [ ${#names[@]} -gt 0 ] && tee "${names[@]}" < "$dir/photo$i.jpg" > /dev/null
    done
}

# A 6000 x 4000 JPEG at quality 90: a colour ramp with fine texture.
probe_textured_photo() {
    convert -size 6000x4000 gradient:"rgb(200,80,40)"-"rgb(40,110,210)" \
        \( -size 600x400 xc:gray50 +noise Uniform -resize 6000x4000! \) -compose overlay -composite \
        -quality 90 "$1"
}

# Starts PROGRAM on PHOTO with home, temporary folder ($SCRATCH/homeN,
# $SCRATCH/tmpN) and trace ($log, $SCRATCH/logN, each line stamped with the
# moment it arrived) of its own, the editing wizard off; its pid in $pid.
probe_start_program() {
    local n=$1 program=$2 photo=$3
    export HOME=$SCRATCH/home$n TMPDIR=$SCRATCH/tmp$n
    mkdir -p "$HOME/.config/Brisvane" "$TMPDIR"
    printf "[Editor]\nAutoWizard=dword:0\n" > "$HOME/.config/Brisvane/registry.ini"
    log=$SCRATCH/log$n
    echo "== $program on $(identify -format "%w x %h" "$photo" 2>/dev/null) $(basename "$photo"); load: $(uptime)"
    BRISVANE_TRACE=1 "$program" "$photo" 2> >(while IFS= read -r l; do echo "$EPOCHREALTIME $l"; done > "$log") &
    pid=$!
}

probe_thread_sample() {
    local pid=$1 t tid ns vol non
    for t in /proc/$pid/task/*; do
        tid=${t##*/}
        ns=$(awk '{print $1}' $t/schedstat 2>/dev/null)
        vol=$(awk '/^voluntary_ctxt_switches/ {print $2}' $t/status 2>/dev/null)
        non=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' $t/status 2>/dev/null)
        [ -n "$ns" ] && [ -n "$vol" ] && echo "$tid $(tr ' ' _ < $t/comm) $ns $vol $non"
    done
}

# The screen helpers of the probes that drive the program with real input
# (preview-probe.sh, edit-probe.sh), on the shot $SCRATCH/s.png and the
# program's stamped trace $log:
#   now_us                      microseconds of the wall clock
#   shot                        the whole screen into $SCRATCH/s.png
#   box R,G,B X Y W H           where that colour lies within a part of the shot
#   geo WxH+X+Y                 its parts into W, H, X, Y
#   wait_for WHAT CONDITION     CONDITION checked until it holds (PROBE_WAIT_S, 60 s)
#   still                       another shot, true when it equals the one before
#   click X Y                   a real left click there
#   count TEXT                  the trace's lines holding TEXT
#   files_at_rest               the private folder's files (the history's swap file,
#                               the masks files) hold their sizes for 0.5 s
now_us() { local t=${EPOCHREALTIME/./}; echo $t; }
shot() { import -window root "$SCRATCH/s.png" 2>/dev/null; }
box() {
    convert "$SCRATCH/s.png" -alpha off -crop "$4x$5+$2+$3" +repage -fuzz 1% -fill "srgb(255,0,255)" \
        -opaque "srgb($1)" -fuzz 0 -fill black +opaque "srgb(255,0,255)" -fill white -opaque "srgb(255,0,255)" \
        -format "%@" info: 2>/dev/null | awk -F"[x+]" -v ox=$2 -v oy=$3 \
        "{ if (\$1 > 0) print \$1 \"x\" \$2 \"+\" \$3 + ox \"+\" \$4 + oy; else print \"0x0+0+0\" }"
}
geo() { g=$1; W=${g%%x*}; r=${g#*x}; H=${r%%+*}; r=${r#*+}; X=${r%%+*}; Y=${r#*+}; }
wait_for() {
    local end=$(( $(now_us) + ${PROBE_WAIT_S:-60} * 1000000 ))
    until eval "$2"; do
        [ $(now_us) -lt $end ] || { echo "gave up waiting for $1" >&2; return 1; }
        sleep 0.05
    done
}
still() { cp "$SCRATCH/s.png" "$SCRATCH/before.png"; sleep 0.2; shot; cmp -s "$SCRATCH/s.png" "$SCRATCH/before.png"; }
click() { xdotool mousemove --sync $1 $2 click 1; }
count() { grep -c "$1" "$log" 2>/dev/null; }
files_at_rest() {
    local a b
    a=$(find "$TMPDIR" -type f -printf "%s " 2>/dev/null); sleep 0.5
    b=$(find "$TMPDIR" -type f -printf "%s " 2>/dev/null)
    [ -n "$a" ] && [ "$a" = "$b" ]
}
