#!/bin/bash
# The real program's start-up and idle cost, measured from outside under
# Xvfb (1280 x 800) with openbox, on a fresh home:
# - exec to first frame: first_paint_probe starts the program RUNS times
#   and prints each run's time from exec to the first frame on the screen
#   (the tab strip painted), the median, minimum and maximum, and whether a
#   black window was ever seen before the frame;
# - the idle program: once started and settled (SETTLE seconds after its
#   window shows), IDLE seconds of CPU time and voluntary context switches
#   of each of its threads, from /proc.
# The machine's load (uptime) is printed first: the figures mean little on a
# busy machine.
#
#   make bench-startup            (builds the Release build, then this)
#   bash bench/probes/startup-probes.sh BUILD_DIR [RUNS] [IDLE] [SETTLE]
set -u
build=$(cd "${1:-build-bench}" && pwd) || exit 2
runs=${2:-10}
idle=${3:-20}
settle=${4:-5}
program=$build/app/brisvane
probe=$build/bench/first_paint_probe
for f in "$program" "$probe"; do
    [ -x "$f" ] || { echo "missing $f (build it first)" >&2; exit 2; }
done
for tool in xvfb-run openbox xdotool; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

home=$(mktemp -d) || exit 2
trap 'rm -rf "$home"' EXIT
export PROGRAM="$program" PROBE="$probe" RUNS="$runs" IDLE="$idle" SETTLE="$settle" PROBE_HOME="$home"

xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
set -u
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
export HOME=$PROBE_HOME BRISVANE_SCALE=1
openbox --sm-disable --startup "touch $HOME/wm-ready" >/dev/null 2>&1 & wm=$!
# The window manager says when it is up (60 s at most).
for _ in $(seq 600); do [ -e "$HOME/wm-ready" ] && break; sleep 0.1; done
[ -e "$HOME/wm-ready" ] || { echo "openbox did not start" >&2; kill $wm; exit 2; }

echo "load: $(uptime)"
echo "== exec to first frame, $RUNS runs"
"$PROBE" "$PROGRAM" "$RUNS"

echo "== the idle program, $IDLE s after $SETTLE s of settling"
"$PROGRAM" 2>/dev/null & pid=$!
xdotool search --sync --onlyvisible --pid $pid >/dev/null
sleep "$SETTLE"
hz=$(getconf CLK_TCK)
# One line a thread: tid name ticks voluntary nonvoluntary.
sample() {
    for t in /proc/$pid/task/*; do
        tid=${t##*/}
        ticks=$(sed "s/.*) //" $t/stat 2>/dev/null | awk "{print \$12 + \$13}")
        vol=$(awk "/^voluntary_ctxt_switches/ {print \$2}" $t/status 2>/dev/null)
        non=$(awk "/^nonvoluntary_ctxt_switches/ {print \$2}" $t/status 2>/dev/null)
        [ -n "$ticks" ] && echo "$tid $(tr " " _ < $t/comm) $ticks $vol $non"
    done
}
sample > "$HOME/before"
sleep "$IDLE"
sample > "$HOME/after"
echo "load: $(uptime)"
awk -v hz="$hz" -v secs="$IDLE" "
    NR == FNR { t[\$1] = \$3; v[\$1] = \$4; n[\$1] = \$5; next }
    (\$1 in t) {
        dt = \$3 - t[\$1]; dv = \$4 - v[\$1]; dn = \$5 - n[\$1];
        T += dt; V += dv; N += dn;
        printf \"thread %-7s %-16s cpu %6.3f %% of a core, %6.2f voluntary and %5.2f other switches a second\n\", \$1, \$2, 100 * dt / hz / secs, dv / secs, dn / secs
    }
    END { printf \"whole program: cpu %.3f %% of a core, %.2f voluntary switches a second (%d threads)\n\", 100 * T / hz / secs, V / secs, FNR }
" "$HOME/before" "$HOME/after"
kill $pid; wait $pid 2>/dev/null
kill $wm; wait $wm 2>/dev/null
exit 0
'
