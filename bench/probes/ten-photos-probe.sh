#!/bin/bash
# Ten 24-megapixel photos given on the command line (the editing wizard off),
# under Xvfb (1280 x 800) with openbox, on a fresh home and temporary folder:
# the seconds from the start until the program comes to rest (no CPU time
# for a whole second, after its window showed), the CPU seconds it used by
# then, its peak resident memory (VmHWM), the bytes it wrote (/proc io
# write_bytes) and what its temporary folder holds at rest, by file.  The
# machine's load (uptime) is printed with the figures.
#
#   bash bench/probes/ten-photos-probe.sh BUILD_DIR [PHOTOS]
set -u
build=$(cd "${1:-build-bench}" && pwd) || exit 2
export PHOTOS=${2:-10}
for tool in xvfb-run openbox xdotool convert; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
scratch=$(mktemp -d) || exit 2
trap 'rm -rf "$scratch"' EXIT
export PROGRAM="$build/app/brisvane" SCRATCH="$scratch"

xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
set -u
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
export BRISVANE_SCALE=1
openbox --sm-disable --startup "touch $SCRATCH/wm-ready" >/dev/null 2>&1 & wm=$!
for _ in $(seq 600); do [ -e "$SCRATCH/wm-ready" ] && break; sleep 0.1; done
[ -e "$SCRATCH/wm-ready" ] || { echo "openbox did not start" >&2; kill $wm; exit 2; }

export HOME=$SCRATCH/home TMPDIR=$SCRATCH/tmp
mkdir -p "$HOME/.config/Brisvane" "$TMPDIR" "$SCRATCH/photos"
printf "[Editor]\nAutoWizard=dword:0\n" > "$HOME/.config/Brisvane/registry.ini"
for i in $(seq $PHOTOS); do
    convert -size 6000x4000 gradient:"rgb($((i * 20)),40,90)"-"rgb(20,$((250 - i * 12)),200)" \
        -attenuate 0.3 +noise Uniform -quality 90 "$SCRATCH/photos/photo$i.jpg" 2>/dev/null
done
ticks=$(getconf CLK_TCK)
echo "load: $(uptime)"
start=$(date +%s.%N)
"$PROGRAM" "$SCRATCH"/photos/*.jpg 2>/dev/null & pid=$!
xdotool search --sync --onlyvisible --pid $pid >/dev/null
cpu() { awk "{print \$14 + \$15}" /proc/$pid/stat; }
# At rest: the CPU ticks did not move for a whole second (ten looks).
last=$(cpu); still=0
while [ $still -lt 10 ] && kill -0 $pid 2>/dev/null; do
    sleep 0.1
    now=$(cpu)
    if [ "$now" = "$last" ]; then still=$((still + 1)); else still=0; last=$now; fi
done
rest=$(date +%s.%N)
awk -v a=$start -v b=$rest -v c=$last -v t=$ticks "BEGIN { printf \"at rest after %.1f s (the last second idle), %.1f s of CPU\n\", b - a - 1, c / t }"
grep VmHWM /proc/$pid/status
awk "/^write_bytes/ { printf \"written: %.0f MB\n\", \$2 / 1e6 }" /proc/$pid/io
echo "the temporary folder at rest:"
find "$TMPDIR" -type f -printf "  %9s bytes  %P\n" | sort -k3
echo "load: $(uptime)"
kill $pid; wait $pid 2>/dev/null
kill $wm
'
