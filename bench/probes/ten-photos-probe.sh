#!/bin/bash
# Ten 24-megapixel photos given on the command line (the editing wizard off),
# under Xvfb (1280 x 800) with openbox, on a fresh home and temporary folder
# for each run: the seconds from the start until the program comes to rest
# (no CPU time for a whole second, after its window showed), the CPU seconds
# it used by then, its peak resident memory (VmHWM), the bytes it wrote
# (/proc io write_bytes) and what its temporary folder holds at rest, by
# file.  The machine's load (uptime) is printed with the figures.
#
#   [ROUNDS=N] [TRACE_DIR=DIR] bash bench/probes/ten-photos-probe.sh BUILD_DIR [PHOTOS [OTHER_BUILD_DIR...]]
#
# With other builds (the old build, say) every round runs each build once,
# in turn, on the same photos; ROUNDS (1) rounds, then a summary a build:
# the median and range of each figure.  With TRACE_DIR each run's trace
# (BRISVANE_TRACE, every line stamped) is kept there as BUILD-ROUND.log.
set -u
builds=()
build=$(cd "${1:-build-bench}" && pwd) || exit 2
builds+=("$build")
export PHOTOS=${2:-10}
shift 2 2>/dev/null || shift $#
for other in "$@"; do builds+=("$(cd "$other" && pwd)") || exit 2; done
export ROUNDS=${ROUNDS:-1} TRACE_DIR=${TRACE_DIR:-}
for tool in xvfb-run openbox xdotool convert; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
for b in "${builds[@]}"; do [ -x "$b/app/brisvane" ] || { echo "no $b/app/brisvane" >&2; exit 2; }; done
[ -n "$TRACE_DIR" ] && mkdir -p "$TRACE_DIR"
scratch=$(mktemp -d) || exit 2
trap 'rm -rf "$scratch"' EXIT
export BUILDS="${builds[*]}" SCRATCH="$scratch"

xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
set -u
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
export BRISVANE_SCALE=1
openbox --sm-disable --startup "touch $SCRATCH/wm-ready" >/dev/null 2>&1 & wm=$!
for _ in $(seq 600); do [ -e "$SCRATCH/wm-ready" ] && break; sleep 0.1; done
[ -e "$SCRATCH/wm-ready" ] || { echo "openbox did not start" >&2; kill $wm; exit 2; }

mkdir -p "$SCRATCH/photos"
for i in $(seq $PHOTOS); do
    convert -size 6000x4000 gradient:"rgb($((i * 20)),40,90)"-"rgb(20,$((250 - i * 12)),200)" \
        -attenuate 0.3 +noise Uniform -quality 90 "$SCRATCH/photos/photo$i.jpg" 2>/dev/null
done
ticks=$(getconf CLK_TCK)
cpu() { awk "{print \$14 + \$15}" /proc/$pid/stat; }

# One run of PROGRAM (round R, build number B): its figures on stdout, and
# one summary line "B rest cpu hwm-kB written-MB" appended to $SCRATCH/figures.
run() {
    local program=$1 r=$2 b=$3
    export HOME=$SCRATCH/home TMPDIR=$SCRATCH/tmp
    rm -rf "$HOME" "$TMPDIR"
    mkdir -p "$HOME/.config/Brisvane" "$TMPDIR"
    printf "[Editor]\nAutoWizard=dword:0\n" > "$HOME/.config/Brisvane/registry.ini"
    echo "== round $r: $program"
    echo "load: $(uptime)"
    local trace=/dev/null
    [ -n "$TRACE_DIR" ] && trace=$TRACE_DIR/build$b-round$r.log
    start=$(date +%s.%N)
    BRISVANE_TRACE=1 "$program" "$SCRATCH"/photos/*.jpg 2> >(while IFS= read -r l; do echo "$EPOCHREALTIME $l"; done > "$trace") &
    pid=$!
    xdotool search --sync --onlyvisible --pid $pid >/dev/null
    # At rest: the CPU ticks did not move for a whole second (ten looks).
    local last=$(cpu) still=0 now
    while [ $still -lt 10 ] && kill -0 $pid 2>/dev/null; do
        sleep 0.1
        now=$(cpu)
        if [ "$now" = "$last" ]; then still=$((still + 1)); else still=0; last=$now; fi
    done
    local rest=$(date +%s.%N)
    local secs=$(awk -v a=$start -v b=$rest "BEGIN { printf \"%.1f\", b - a - 1 }")
    local cpus=$(awk -v c=$last -v t=$ticks "BEGIN { printf \"%.1f\", c / t }")
    local hwm=$(awk "/^VmHWM/ { print \$2 }" /proc/$pid/status)
    local mb=$(awk "/^write_bytes/ { printf \"%.0f\", \$2 / 1e6 }" /proc/$pid/io)
    echo "at rest after $secs s (the last second idle), $cpus s of CPU"
    echo "VmHWM: $hwm kB"
    echo "written: $mb MB"
    echo "the temporary folder at rest:"
    find "$TMPDIR" -type f -printf "  %9s bytes  %P\n" | sort -k3
    echo "load: $(uptime)"
    echo "$b $secs $cpus $hwm $mb" >> "$SCRATCH/figures"
    kill $pid; wait $pid 2>/dev/null
}

builds=($BUILDS)
for r in $(seq $ROUNDS); do
    for b in "${!builds[@]}"; do run "${builds[$b]}/app/brisvane" $r $b; done
done

echo "== medians (range) over $ROUNDS round(s), $PHOTOS photos; load now: $(uptime | sed "s/.*average: //")"
for b in "${!builds[@]}"; do
    printf "%s:" "${builds[$b]}"
    for col in 2 3 4 5; do
        awk -v b=$b -v c=$col "\$1 == b { print \$c }" "$SCRATCH/figures" | sort -g |
            awk -v c=$col "{ v[NR] = \$1 } END {
                m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                if (c == 4) printf \"  peak RSS %.0f MB (%.0f-%.0f)\", m / 1024, v[1] / 1024, v[NR] / 1024
                else if (c == 5) printf \"  written %.0f MB (%.0f-%.0f)\", m, v[1], v[NR]
                else printf \"  %s %.1f s (%.1f-%.1f)\", c == 2 ? \"rest\" : \"CPU\", m, v[1], v[NR] }"
    done
    echo
done
kill $wm
'
