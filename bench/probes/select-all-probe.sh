#!/bin/bash
# Ctrl+A on a 24-megapixel photo in the running program: how long the UI
# thread leaves input waiting.  Under Xvfb with openbox, on a fresh home with
# the editing wizard off, each program opens a 6000 x 4000 JPEG; once its
# temporary files are at rest, Ctrl+A is sent ROUNDS times (3 unless given;
# from the second on the old selection is kept as a saved mask), and after
# each the window is pinged through tests/screen_probe every 20 ms for about
# 3 s.  A ping is answered ("input taken: ping=N") once the window has
# dispatched everything queued before it: the longest time from a ping sent
# to its answer is the longest wait a key would have had.  Further programs
# given after the build folder (an older build, say) are measured the same
# way in the same run.  Prints each round, the masks files present and the
# load.
#
#   bash bench/probes/select-all-probe.sh BUILD_DIR [ROUNDS] [OTHER_PROGRAM...]
set -u
build=$(cd "${1:-build}" && pwd) || exit 2
rounds=${2:-3}
shift $(( $# < 2 ? $# : 2 ))
for tool in xvfb-run openbox xdotool convert; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
[ -x "$build/tests/screen_probe" ] || { echo "missing $build/tests/screen_probe" >&2; exit 2; }
scratch=$(mktemp -d) || exit 2
trap '[ -n "${KEEP_SCRATCH:-}" ] || rm -rf "$scratch"' EXIT
export PROBES=$(cd "$(dirname "$0")" && pwd)
export PROGRAMS="$build/app/brisvane $*" ROUNDS="$rounds" SCRATCH="$scratch" SP="$build/tests/screen_probe" PROBE_WAIT_S=120

xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
set -u
source "$PROBES/probe-support.sh"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
export BRISVANE_SCALE=1
probe_start_wm "$SCRATCH" || exit 2
probe_textured_photo "$SCRATCH/photo.jpg" || exit 2
n=0
for program in $PROGRAMS; do
    n=$((n + 1))
    probe_start_program $n "$program" "$SCRATCH/photo.jpg"
    wid=$(timeout 120 xdotool search --sync --onlyvisible --name Brisvane | head -1)
    [ -n "$wid" ] || { echo "no window" >&2; kill $pid; continue; }
    wait_for "the page" "grep -q \"open in editor\" $log" || { kill $pid; continue; }
    wait_for "the files at rest" files_at_rest
    coproc PROBE { "$SP"; }
    p=0
    for round in $(seq $ROUNDS); do
        xdotool windowactivate --sync $wid key --window $wid ctrl+a
        first=$((p + 1))
        for _ in $(seq 100); do
            p=$((p + 1))
            echo "ping $wid $p" >&${PROBE[1]}; read -r _ <&${PROBE[0]}
            echo "$(now_us) $p" >> "$SCRATCH/sent$n"
            sleep 0.02
        done
        wait_for "the last answer" "grep -q \"input taken: ping=$p\\\$\" $log"
        worst=0
        for q in $(seq $first $p); do
            s=$(grep " $q\$" "$SCRATCH/sent$n" | cut -d" " -f1)
            t=$(grep -m1 "input taken: ping=$q\$" $log | cut -d" " -f1); t=${t/./}
            [ -n "$t" ] && d=$(( (t - s) / 1000 )) && [ $d -gt $worst ] && worst=$d
        done
        echo "  Ctrl+A $round: longest wait ${worst} ms; masks files: $(ls $TMPDIR/brisvane-*/masks* 2>/dev/null | wc -l)"
        wait_for "the files at rest" files_at_rest
    done
    echo "  load: $(uptime)"
    kill $pid; wait $pid 2>/dev/null
    kill $PROBE_PID 2>/dev/null
done
probe_stop_wm
'
