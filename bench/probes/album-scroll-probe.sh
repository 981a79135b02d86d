#!/bin/bash
# The album on a folder of PHOTOS small JPEGs (10,000 unless set, 320 x 240,
# made here into a temporary home), under Xvfb (1280 x 800) with openbox:
# for each program given (ours first, then any other build, an older one
# say), RUNS starts (3 unless set), each in turn, on a fresh temporary
# folder, watched through the program's trace lines by
# album_scroll_probe.py: exec to the first screen of thumbnails, then
# CLICKS wheel clicks (40) one every 50 ms over the photo list with xdotool,
# each click's lag to the presented frame that shows it, and the frame gaps
# while the view moves.  The load (uptime) is printed with each start.
# No other viewer of this machine logs its frames and scroll position (feh
# and gpicview, the installed ones, show no thumbnail list to scroll), so
# the figures are absolute.
#
#   bash bench/probes/album-scroll-probe.sh BUILD_DIR [OTHER_PROGRAM...]
set -u
build=$(cd "${1:-build-bench}" && pwd) || exit 2
shift
programs="$build/app/brisvane $*"
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run openbox xdotool convert python3; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
scratch=$(mktemp -d) || exit 2
trap 'rm -rf "$scratch"' EXIT
export PROGRAMS="$programs" SCRATCH="$scratch" PROBES="$here" RUNS="${RUNS:-3}" CLICKS="${CLICKS:-40}"

xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
set -u
source "$PROBES/probe-support.sh"
export BRISVANE_SCALE=1
probe_start_wm "$SCRATCH" || exit 2
PROBE_PHOTO_SIZE=320x240 probe_photo_folder "$SCRATCH/photos" "${PHOTOS:-10000}"
echo "== $(ls "$SCRATCH/photos" | wc -l) photos, $CLICKS wheel clicks one every 50 ms, $RUNS starts each"
for run in $(seq "$RUNS"); do
    n=0
    for program in $PROGRAMS; do
        n=$((n + 1))
        # The album opens on the home folder: the photos are the home, and
        # the settings, the photo database and caches of each start lie
        # outside it, fresh.
        export HOME=$SCRATCH/home$n-$run TMPDIR=$SCRATCH/tmp$n-$run
        export XDG_CONFIG_HOME=$TMPDIR/config XDG_DATA_HOME=$TMPDIR/data XDG_CACHE_HOME=$TMPDIR/cache
        mkdir -p "$TMPDIR"
        ln -s "$SCRATCH/photos" "$HOME"
        echo "load: $(uptime)"
        printf "%s run %d: " "$program" "$run"
        python3 "$PROBES/album_scroll_probe.py" "$program" "$SCRATCH/log$n-$run" "$CLICKS" 50
    done
done
probe_stop_wm
exit 0
'
