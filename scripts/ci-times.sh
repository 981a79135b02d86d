#!/usr/bin/env bash
# Prints each stage's time of a build-and-test run from its log: the
# "==> stage" lines that scripts/stage.sh writes (the stage log ci-stages.log,
# or the saved output of .ci/run or make test; several files are read in
# order).  Only the last run in the log is shown: the lines after its last
# "==> run begin" line (.ci/run writes one).
#   scripts/ci-times.sh [LOG...]        default: ci-stages.log in the source root
# Columns: wall time, CPU time (user + system of every process the stage
# waited for), and CPU / wall, the cores the stage kept busy on average.
# Stages that run side by side (the unit and end-to-end tests) overlap:
# "all stages" sums them, "stages' time" counts overlapping time once.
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
  /^==> run begin / { n = 0; m = 0; delete seen; delete order; delete opened; begun = $4; cores = $5; sub(/^cores=/, "", cores); first = ""; last = ""; next }
  /^==> stage [^ ]+ begin / { if (first == "") first = $5; opened[$3] = $5; next }
  /^==> stage [^ ]+ end / {
    name = $3; if ($5 > last) last = $5
    if (name in opened) { m++; ib[m] = opened[name]; ie[m] = $5; delete opened[name] }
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
    # The union of the stage intervals (whole seconds), sorted by begin.
    for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (ib[j] < ib[i]) { t = ib[i]; ib[i] = ib[j]; ib[j] = t; t = ie[i]; ie[i] = ie[j]; ie[j] = t }
    u = 0; cb = -1; ce = -1
    for (i = 1; i <= m; i++) {
      if (cb < 0 || ib[i] > ce) { if (cb >= 0) u += ce - cb; cb = ib[i]; ce = ie[i] }
      else if (ie[i] > ce) ce = ie[i]
    }
    if (cb >= 0) u += ce - cb
    if (m > 0) printf "%-18s %8.0fs\n", "stages'"'"' time", u
    if (begun != "" && last != "") printf "%-18s %8.1fs  (%.1f min, from the run'"'"'s start)\n", "whole run", last - begun, (last - begun) / 60
  }'
