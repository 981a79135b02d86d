#!/usr/bin/env bash
# Prints each stage's time of a build-and-test run from its log: the
# "==> stage" lines that scripts/stage.sh writes (the stage log ci-stages.log,
# or the saved output of .ci/run or make test; several files are read in
# order).  Only the last run in the log is shown: the lines after its last
# "==> run begin" line (.ci/run writes one).
#   scripts/ci-times.sh [LOG...]        default: ci-stages.log in the source root
# Columns: wall time, CPU time (user + system of every process the stage
# waited for), and CPU / wall, the cores the stage kept busy on average.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -eq 0 ] && set -- "$root/ci-stages.log"
for f in "$@"; do
  if [ ! -r "$f" ]; then
    echo "ci-times: cannot read $f" >&2
    exit 1
  fi
done
cat "$@" | tr -d '\r' | awk '
  /^==> run begin / { n = 0; delete seen; delete order; begun = $4; cores = $5; sub(/^cores=/, "", cores); first = ""; last = ""; next }
  /^==> stage [^ ]+ begin / { if (first == "") first = $5; next }
  /^==> stage [^ ]+ end / {
    name = $3; last = $5
    for (i = 6; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
    if (!(name in seen)) { order[++n] = name; seen[name] = 1; wall[name] = 0; cpu[name] = 0 }
    wall[name] += v["wall"]; cpu[name] += v["cpu"]; status[name] = v["status"]
    next
  }
  END {
    if (n == 0) { print "ci-times: no stage lines found" > "/dev/stderr"; exit 1 }
    if (cores != "") printf "run on %s cores\n", cores
    printf "%-18s %9s %9s %6s %s\n", "stage", "wall", "cpu", "cores", "status"
    tw = 0; tc = 0
    for (i = 1; i <= n; i++) {
      s = order[i]; tw += wall[s]; tc += cpu[s]
      printf "%-18s %8.1fs %8.1fs %6.2f %s\n", s, wall[s], cpu[s], (wall[s] > 0 ? cpu[s] / wall[s] : 0), (status[s] == 0 ? "ok" : "FAILED (" status[s] ")")
    }
    printf "%-18s %8.1fs %8.1fs\n", "all stages", tw, tc
    if (begun != "" && last != "") printf "%-18s %8.1fs  (%.1f min, from the run'"'"'s start)\n", "whole run", last - begun, (last - begun) / 60
  }'
