#!/bin/bash
# The idle cost of the program showing an album of PHOTOS small JPEGs (30
# unless set) against gpicview showing one of them, in one run under Xvfb
# (1280 x 800) with openbox, each on a fresh home: SETTLE seconds after its
# window shows, IDLE seconds (60 unless given) of CPU time (schedstat, in
# nanoseconds) and of wake-ups (voluntary and other context switches, from
# /proc/PID/task/*/status) of every thread.  Further programs of ours given
# after the build folder (an older build, say) are measured the same way in
# the same run.  The machine's load (uptime) is printed with each part.
# KEYS (unset: none) are typed into our window once it shows, before the
# settling (KEYS="ctrl+a ctrl+c": the album's photos copied, so the
# clipboard's serving thread runs while idle).
#
#   bash bench/probes/idle-probe.sh BUILD_DIR [IDLE] [SETTLE] [OTHER_PROGRAM...]
set -u
build=$(cd "${1:-build-bench}" && pwd) || exit 2
idle=${2:-60}
settle=${3:-5}
shift $(( $# < 3 ? $# : 3 ))
programs="$build/app/brisvane $*"
for tool in xvfb-run openbox xdotool convert; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
scratch=$(mktemp -d) || exit 2
trap 'rm -rf "$scratch"' EXIT
export PROBES=$(cd "$(dirname "$0")" && pwd)
export PROGRAMS="$programs" IDLE="$idle" SETTLE="$settle" SCRATCH="$scratch"

xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
set -u
source "$PROBES/probe-support.sh"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
export BRISVANE_SCALE=1
probe_start_wm "$SCRATCH" || exit 2
probe_photo_folder "$SCRATCH/photos" "${PHOTOS:-30}"
measure() {
    local window
    window=$(xdotool search --sync --onlyvisible --pid $pid | head -1)
    if [ -n "${KEYS:-}" ] && [ "$1" != gpicview ]; then
        sleep 2
        xdotool windowactivate --sync $window key $KEYS 2>/dev/null
    fi
    sleep "$SETTLE"
    probe_thread_sample $pid > "$SCRATCH/before"
    sleep "$IDLE"
    probe_thread_sample $pid > "$SCRATCH/after"
    echo "load: $(uptime)"
    awk -v secs="$IDLE" -v who="$1" -v pid=$pid "
        NR == FNR { t[\$1] = \$3; v[\$1] = \$4; n[\$1] = \$5; next }
        (\$1 in t) {
            dt = \$3 - t[\$1]; dv = \$4 - v[\$1]; dn = \$5 - n[\$1];
            T += dt; V += dv; N += dn;
            if (dv + dn > 0) printf \"  thread %-8s %-16s cpu %7.4f %% of a core, %5.2f wake-ups a second\n\", \$1 == pid ? \"main\" : \$1, \$2, dt / 1e7 / secs, (dv + dn) / secs
        }
        END { printf \"%s: cpu %.4f %% of a core, %.3f wake-ups a second (%.3f voluntary, %d threads)\n\", who, T / 1e7 / secs, (V + N) / secs, V / secs, FNR }
    " "$SCRATCH/before" "$SCRATCH/after" | tee -a "$SCRATCH/summary"
}

n=0
for program in $PROGRAMS; do
    n=$((n + 1))
    export HOME=$SCRATCH/home$n TMPDIR=$SCRATCH/tmp$n
    mkdir -p "$HOME" "$TMPDIR"
    cp "$SCRATCH"/photos/*.jpg "$HOME"/
    echo "== $program, the album showing $(ls "$HOME" | grep -c "\.jpg$") photos, $IDLE s after $SETTLE s"
    "$program" 2>/dev/null & pid=$!
    measure "ours ($program)"
    kill $pid; wait $pid 2>/dev/null
done
if command -v gpicview >/dev/null; then
    export HOME=$SCRATCH/home-peer; mkdir -p "$HOME"
    echo "== gpicview showing one of the photos, $IDLE s after $SETTLE s"
    gpicview "$SCRATCH/photos/photo1.jpg" 2>/dev/null & pid=$!
    measure gpicview
    kill $pid; wait $pid 2>/dev/null
fi
echo "== summary"; cat "$SCRATCH/summary"
probe_stop_wm
exit 0
'
