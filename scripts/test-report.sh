#!/usr/bin/env bash
# Reads ctest's JUnit file after a test run and says what the run left out:
# every skipped test and every cross-check left out for a missing outside
# tool, with the reason.  Under CI (CI set, and not "0" or "false") a test
# run that skipped anything fails: the install script installs every tool
# the tests use, so a skip there means checks silently stopped running.
#   scripts/test-report.sh build/test-results.xml
set -euo pipefail
results=$1
if [ ! -f "$results" ]; then
  echo "test-report: no test results in $results" >&2
  exit 1
fi
unescape() { sed -e 's/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g' -e "s/&apos;/'/g" -e 's/&amp;/\&/g'; }
# Test programs print "[ LEFT OUT ] Suite.Name ...: why" for each thing they leave out.
left=$(grep -a '^\[ LEFT OUT \]' "$results" | unescape | sort -u || true)
# Skips ctest saw, whatever their source (the line after a skipped test's
# <testcase> holds <skipped .../>): "Suite.Test (program)" for a test of a
# program run once per suite (its class name is the program), else the
# ctest test's name.
skipped=$(grep -a -B1 '<skipped' "$results" \
  | sed -n 's/.*<testcase name="\([^"]*\)" classname="\([^"]*\)".*/\1\t\2/p' \
  | awk -F'\t' '{ print ($1 == $2 ? $1 : $1 " (" $2 ")") }' | unescape || true)
if [ -n "$left" ]; then
  echo "Left out of this run:"
  echo "$left"
fi
ci="${CI:-}"
if [ -n "$skipped" ] && [ -n "$ci" ] && [ "$ci" != 0 ] && [ "$ci" != false ]; then
  echo "Under CI no test may skip; these did:" >&2
  echo "$skipped" | sed 's/^/  /' >&2
  exit 1
fi
exit 0
