#!/usr/bin/env bash
# Fuzzes each target for a number of seconds:
#     run-fuzz.sh <fuzz build> <seconds> [target...]
# Each target starts from its committed seeds and regression inputs and
# grows a working corpus in <fuzz build>/fuzz-corpus/<target>; a failing
# input lands in <fuzz build>/fuzz-artifacts/<target>/ (copy it into
# tests/fuzz/regressions/<target>/ once fixed).  No input may take over a
# second or allocate over 512 MB.  The last lines give each target's
# executions.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="$1"
seconds="$2"
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/tests/fuzz/fuzz_*; do
    name="$(basename "$t")"
    [ "$name" = fuzz_seed_writer ] && continue
    targets+=("${name#fuzz_}")
  done
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
summary=()
failed=0
for name in "${targets[@]}"; do
  work="$build/fuzz-corpus/$name" artifacts="$build/fuzz-artifacts/$name"
  mkdir -p "$work" "$artifacts"
  scratch="$(mktemp -d)"
  log="$build/fuzz-artifacts/$name.log"
  dirs=("$work")
  for d in tests/fuzz/corpus/"$name" tests/fuzz/regressions/"$name"; do [ -d "$d" ] && dirs+=("$d"); done
  set +e
  TMPDIR="$scratch" "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
    -malloc_limit_mb=512 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "${dirs[@]}" >"$log" 2>&1
  status=$?
  set -e
  rm -rf "$scratch"
  execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)"
  if [ $status -ne 0 ]; then
    failed=1
    summary+=("$name: FAILED (status $status, see $log)")
  else
    summary+=("$name: ${execs:-?} executions in ${seconds} s")
  fi
done
printf '%s\n' "${summary[@]}"
exit $failed
