#!/usr/bin/env bash
# Runs every seed and regression input of one target once (no fuzzing) under
# the sanitizers; any report, crash, allocation over 512 MB or input still
# running after 300 s (a hang) fails.  The hang limit is wall time and the
# replay shares the machine with the other tests of `make test`, so it sits
# far above any input's own time (seconds on a quiet core) and below
# ctest's 600 s.  A target without inputs fails too: it would prove nothing.
set -euo pipefail
target="$1"
shift
inputs=()
for dir in "$@"; do
  [ -d "$dir" ] || continue
  while IFS= read -r -d '' f; do inputs+=("$f"); done < <(find "$dir" -type f ! -name '.*' -print0 | sort -z)
done
if [ ${#inputs[@]} -eq 0 ]; then
  echo "no inputs for $(basename "$target")" >&2
  exit 1
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"
# libFuzzer runs each named file once; batches keep the command lines short.
status=0
for ((i = 0; i < ${#inputs[@]}; i += 200)); do
  "$target" -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=300 "${inputs[@]:i:200}" 2>"$scratch/log" || status=$?
  if [ $status -ne 0 ]; then
    tail -60 "$scratch/log" >&2
    exit $status
  fi
done
echo "$(basename "$target"): ${#inputs[@]} inputs replayed"
