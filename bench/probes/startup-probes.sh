#!/bin/bash
# The real program's start-up and idle cost, measured from outside under
# Xvfb (1280 x 800) with openbox, on a fresh home and a private temporary
# folder (nothing left by earlier runs, such as a status file that makes the
# program ask whether to rebuild pages, is seen):
# - exec to first frame: first_paint_probe starts the program, and each
#   OTHER_PROGRAM given after the arguments (another build's
#   app/brisvane, say), in turns, RUNS rounds, and reads the whole screen
#   through MIT-SHM until the program's window shows no more of the empty
#   desktop and is not all black (the one rule, whatever the program draws:
#   bench/README.md); it prints each run's
#   time from exec to that frame, each program's median, minimum and
#   maximum and its ratio to ours, whether black was seen before the frame,
#   and the medians of the programs' own start-up marks; twice when
#   dbus-run-session is installed: first with a session bus, as every
#   desktop session has one, then without (there, the D-Bus library SDL
#   opens forks a helper at each start to look for a bus, some 20 ms here);
#   FIRST_FRAME_ONLY=1 runs this part alone; run as a normal user (libX11
#   keeps no compose table cache for root, so root's starts are slower
#   than a user's);
# - exec to painted photo: a 24-megapixel JPEG in shades of one magenta
#   (made here with ImageMagick, about 5 MB like a camera file, chroma as
#   smooth as a photo's) given on the command line, to the program and to
#   feh and gpicview where installed, in turns (one start of each a round,
#   RUNS rounds); first_paint_probe --photo polls the whole screen the same
#   way for each until the photo shows, then pings the window: how long the
#   first input after the photo waits, and the slowest wait of that second;
#   the medians and the ratios to the peers;
# - the idle program showing an album of photos (PHOTOS, 30 unless set,
#   written into its home after the first-frame runs), twice: once started and settled (SETTLE seconds after
#   its window shows), IDLE seconds of CPU time (from schedstat, in
#   nanoseconds) and voluntary and other context switches of each of its
#   threads, from /proc.  First a clean start; then a start that finds a
#   status file left behind, so the question whether to rebuild the pages
#   stays open on the screen while it is measured.
# Nothing the probe writes while the program runs lies in its home (the album shows the
# home folder, and a file appearing there is a change it shows).
# The machine's load (uptime) is printed before and after each part: the
# figures mean little on a busy machine.
#
#   make bench-startup            (builds the Release build, then this)
#   bash bench/probes/startup-probes.sh BUILD_DIR [RUNS] [IDLE] [SETTLE] [OTHER_PROGRAM...]
#   FIRST_FRAME_ONLY=1 bash bench/probes/startup-probes.sh build-bench 15 60 5 /work/base/build-bench/app/brisvane
set -u
build=$(cd "${1:-build-bench}" && pwd) || exit 2
runs=${2:-10}
idle=${3:-60}
settle=${4:-5}
shift $(( $# < 4 ? $# : 4 ))
others=""
for other in "$@"; do
    [ -x "$other" ] || { echo "missing $other" >&2; exit 2; }
    others="$others $(cd "$(dirname "$other")" && pwd)/$(basename "$other")"
done
program=$build/app/brisvane
probe=$build/bench/first_paint_probe
for f in "$program" "$probe"; do
    [ -x "$f" ] || { echo "missing $f (build it first)" >&2; exit 2; }
done
for tool in xvfb-run openbox xdotool; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

[ "$(id -u)" = 0 ] && echo "note: run as root, where libX11 keeps no compose table cache: a user's starts are faster"
scratch=$(mktemp -d) || exit 2
trap 'rm -rf "$scratch"' EXIT
export PROBES=$(cd "$(dirname "$0")" && pwd)
export PROGRAM="$program" PROBE="$probe" RUNS="$runs" IDLE="$idle" SETTLE="$settle" SCRATCH="$scratch"
export OTHERS="$others" FIRST_FRAME_ONLY="${FIRST_FRAME_ONLY:-0}"

xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
set -u
source "$PROBES/probe-support.sh"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
export HOME=$SCRATCH/home BRISVANE_SCALE=1
mkdir -p "$HOME"
probe_start_wm "$SCRATCH" || exit 2

# A private temporary folder of its own for each start.
fresh_tmp() { TMPDIR=$(mktemp -d "$SCRATCH/tmp.XXXXXX"); export TMPDIR; }

if command -v dbus-run-session >/dev/null; then
    echo "load: $(uptime)"
    echo "== exec to first frame, $RUNS rounds, with a session bus"
    fresh_tmp
    dbus-run-session -- "$PROBE" "$RUNS" "$PROGRAM" $OTHERS 2>&1 | grep -v "^dbus-daemon"
fi
echo "load: $(uptime)"
echo "== exec to first frame, $RUNS rounds, without a session bus"
fresh_tmp
"$PROBE" "$RUNS" "$PROGRAM" $OTHERS
echo "load: $(uptime)"
if [ "$FIRST_FRAME_ONLY" = 1 ]; then
    probe_stop_wm
    exit 0
fi

if command -v convert >/dev/null; then
    photo=$SCRATCH/photo/magenta24.jpg
    mkdir -p "$SCRATCH/photo"
    convert -size 6000x4000 gradient:gray35-gray80 -colorspace Gray -attenuate 0.4 +noise Gaussian \
        -colorspace sRGB -type TrueColor +level-colors "#500050","#ff70ff" -quality 92 -sampling-factor 2x2 "$photo"
    peers=""
    for peer in feh gpicview; do command -v $peer >/dev/null && peers="$peers $peer"; done
    echo "== exec to painted photo ($(du -k "$photo" | cut -f1) KB, 6000 x 4000), $RUNS rounds: ours and$peers"
    fresh_tmp
    # The album opens on the home folder, so that the first start builds
    # nothing a later one finds: each start of ours gets a fresh home.
    for round in $(seq "$RUNS"); do
        for who in ours $peers; do
            if [ $who = ours ]; then
                export HOME=$SCRATCH/home-photo-$round
                mkdir -p "$HOME"
                line=$("$PROBE" --photo "$photo" 1 "$PROGRAM" | grep "^run 1:")
                export HOME=$SCRATCH/home
            else
                line=$("$PROBE" --photo "$photo" 1 $who | grep "^run 1:")
            fi
            echo "$who ${line#run 1: }" | tee -a "$SCRATCH/photo-runs"
        done
    done
    awk -v peers="$peers" "
        function median(list, n,   i, j, t) {
            for (i = 2; i <= n; ++i) for (j = i; j > 1 && list[j - 1] > list[j]; --j) { t = list[j]; list[j] = list[j - 1]; list[j - 1] = t }
            return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
        }
        {
            who = \$1; shown = \$4 + 0; n[who]++; s[who, n[who]] = shown
            if (match(\$0, /after [0-9.]+ ms, slowest in the next second [0-9.]+/)) {
                split(substr(\$0, RSTART, RLENGTH), f, \" \"); m[who]++; fw[who, m[who]] = f[2] + 0; ww[who, m[who]] = f[9] + 0
            }
        }
        END {
            k = split(\"ours\" peers, names, \" \")
            for (i = 1; i <= k; ++i) {
                w = names[i]; if (!n[w]) continue
                for (j = 1; j <= n[w]; ++j) l[j] = s[w, j]; med[w] = median(l, n[w])
                line = sprintf(\"%-9s painted: median %.1f ms over %d runs\", w, med[w], n[w])
                if (m[w]) {
                    for (j = 1; j <= m[w]; ++j) l[j] = fw[w, j]; a = median(l, m[w])
                    for (j = 1; j <= m[w]; ++j) l[j] = ww[w, j]; b = median(l, m[w])
                    line = line sprintf(\"; first input answered after median %.1f ms, slowest in the next second %.1f ms\", a, b)
                }
                print line
            }
            for (i = 2; i <= k; ++i) if (n[names[i]] && med[names[i]] > 0) printf \"ours / %s: %.2f\\n\", names[i], med[\"ours\"] / med[names[i]]
        }
    " "$SCRATCH/photo-runs"
    echo "load: $(uptime)"
else
    echo "== exec to painted photo: skipped (no ImageMagick convert)"
fi

# idle_part TITLE: measures the program started as $pid.
idle_part() {
    xdotool search --sync --onlyvisible --pid $pid >/dev/null
    sleep "$SETTLE"
    probe_thread_sample $pid > "$SCRATCH/before"
    sleep "$IDLE"
    probe_thread_sample $pid > "$SCRATCH/after"
    echo "load: $(uptime)"
    awk -v secs="$IDLE" "
        NR == FNR { t[\$1] = \$3; v[\$1] = \$4; n[\$1] = \$5; next }
        (\$1 in t) {
            dt = \$3 - t[\$1]; dv = \$4 - v[\$1]; dn = \$5 - n[\$1];
            T += dt; V += dv; N += dn;
            printf \"thread %-7s %-16s cpu %6.3f %% of a core, %6.2f voluntary and %5.2f other switches a second\n\", \$1, \$2, dt / 1e7 / secs, dv / secs, dn / secs
        }
        END { printf \"whole program: cpu %.3f %% of a core, %.2f voluntary and %.2f other switches a second (%d threads)\n\", T / 1e7 / secs, V / secs, N / secs, FNR }
    " "$SCRATCH/before" "$SCRATCH/after"
}

# The idle program shows an album of photos: PHOTOS small JPEGs (30 unless
# set) written into the home before it starts, so their thumbnails have
# loaded and the loaders gone back to sleep when the measurement begins.
command -v convert >/dev/null && probe_photo_folder "$HOME" "${PHOTOS:-30}"
echo "== the idle program, $IDLE s after $SETTLE s of settling: a clean start, $(ls "$HOME" | grep -c "\.jpg$") photos shown"
fresh_tmp
"$PROGRAM" 2>/dev/null & pid=$!
idle_part
kill $pid; wait $pid 2>/dev/null

echo "== the idle program with the question whether to rebuild the pages open"
fresh_tmp
private="$TMPDIR/brisvane-$(id -u)"
mkdir -m 700 "$private" && : > "$private/BVStatus-probe.flg"
BRISVANE_TRACE=1 "$PROGRAM" 2>"$SCRATCH/question.log" & pid=$!
idle_part
grep -q "question: crashfound" "$SCRATCH/question.log" || echo "the question was not asked: the figures above are not of it"
grep -q "crash recovery declined" "$SCRATCH/question.log" && echo "the question was answered before the end: the figures above are not of it"
kill $pid; wait $pid 2>/dev/null
probe_stop_wm
exit 0
'
