#!/usr/bin/env bash
# Runs one stage of the build-and-test run and says how long it took:
#   scripts/stage.sh NAME command [args...]
# Before and after the command it prints a line
#   ==> stage NAME begin <epoch seconds>
#   ==> stage NAME end <epoch seconds> wall=<s> cpu=<s> status=<n>
# to standard output and appends it to the stage log ($BV_STAGE_LOG, by
# default ci-stages.log in the source root).  cpu is the user and system time
# of the command and every process it waited for (compilers under ninja,
# test programs under ctest).  scripts/ci-times.sh reads these lines back.
# The command's exit status is passed on.
set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 NAME command [args...]" >&2
  exit 2
fi
name=$1
shift
root="$(cd "$(dirname "$0")/.." && pwd)"
log="${BV_STAGE_LOG:-$root/ci-stages.log}"

cpu_seconds() {
  # cutime and cstime of this shell (fields 16 and 17 of /proc/PID/stat, after
  # the command name): user and system time of every child waited for.
  local stat
  stat=$(cat /proc/$$/stat)
  stat=${stat##*) }
  awk -v l="$stat" -v hz="$(getconf CLK_TCK)" 'BEGIN { split(l, f, " "); printf "%.1f", (f[14] + f[15]) / hz }'
}

say() {
  echo "$1"
  echo "$1" >>"$log" 2>/dev/null || true
}

begin=$(date +%s.%N)
cpu_before=$(cpu_seconds)
say "==> stage $name begin $(printf '%.0f' "$begin")"
"$@"
status=$?
end=$(date +%s.%N)
cpu_after=$(cpu_seconds)
wall=$(awk -v a="$begin" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
cpu=$(awk -v a="$cpu_before" -v b="$cpu_after" 'BEGIN { printf "%.1f", b - a }')
say "==> stage $name end $(printf '%.0f' "$end") wall=$wall cpu=$cpu status=$status"
exit $status
