#!/usr/bin/env python3
"""Joins ctest's JUnit files into one report with an entry per test.

    scripts/junit-merge.py OUT GTEST_XML_DIR [--listed LISTED_DIR] CTEST_JUNIT...

Most test programs run once per test suite (one ctest test per suite, named
"<program>/<suite>", see cmake/BvTests.cmake); each such run writes Google
Test's own XML report to GTEST_XML_DIR/<program>/<suite>.xml (a "/" in a
parameterised suite's name written as "_").  Here every suite's ctest entry
is replaced by one entry per test of that report ("Suite.Test" with the
program as its class name, with its time, failure text or skip), so the
report names every test as a run of one process per test would.  The suite's
output (with its "[ LEFT OUT ]" lines) stays on the suite's first test and
on each failed one.  A suite run that ctest saw fail while its report shows
no failed test (a crash after the tests, a timeout, no report at all) keeps
its ctest entry as well, so no failure is lost.  Entries of other tests
(end-to-end, fuzz) are kept as they are.  The layout is ctest's:
scripts/test-report.sh reads it.

The report holds every test once, or the merge fails (exit 1) naming why:
- a test name in two entries (two programs with one suite name, a suite
  run twice);
- with --listed, where the build lists each program's tests
  (LISTED_DIR/<program>.txt, "Suite.Test" a line): a test of a suite that
  ran but is missing from its report (the program ended early, the report
  was overwritten), which gets a failed entry of its own, or a reported test
  the listing lacks.
"""
import os
import sys
import xml.etree.ElementTree as ET
from collections import Counter
from xml.sax.saxutils import escape, quoteattr


def report_path(report_dir, program, suite):
    return os.path.join(report_dir, program, suite.replace("/", "_") + ".xml")


def suite_entry(test_name):
    """(program, suite) of a per-suite ctest entry "<program>/<suite>", else None."""
    program, sep, suite = test_name.partition("/")
    if not sep or not suite or not program.endswith("_tests"):
        return None
    return program, suite


def read_listing(path):
    """{suite: [Suite.Test, ...]} of a program's listing."""
    suites = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            name = line.strip()
            if name:
                suite = name.rpartition(".")[0]
                suites.setdefault(suite, []).append(name)
    return suites


def gtest_cases(path):
    try:
        root = ET.parse(path).getroot()
    except (ET.ParseError, OSError):
        return None
    cases = []
    for suite in root.iter("testsuite"):
        for case in suite.iter("testcase"):
            name = f"{case.get('classname', suite.get('name'))}.{case.get('name')}"
            failures = [f for f in case if f.tag in ("failure", "error")]
            skipped = case.find("skipped")
            text = "\n".join((f.text or f.get("message", "")).strip() for f in failures)
            if failures:
                status = "fail"
            elif skipped is not None or case.get("result") == "skipped" or case.get("status") == "notrun":
                status = "notrun"
            else:
                status = "run"
            skip_message = skipped.get("message", "") if skipped is not None else "skipped"
            cases.append((name, case.get("time", "0"), status, text, skip_message))
    return cases


class Report:
    def __init__(self):
        self.lines = []
        self.counts = {"tests": 0, "failures": 0, "skipped": 0}
        self.names = Counter()

    def add(self, name, classname, time, status, failure, skip_message, output):
        self.lines.append(f"\t<testcase name={quoteattr(name)} classname={quoteattr(classname)} "
                          f"time={quoteattr(time)} status={quoteattr(status)}>")
        if status == "fail":
            self.lines.append(f"\t\t<failure message={quoteattr(failure[:2000])}/>")
        elif status == "notrun":
            self.lines.append(f"\t\t<skipped message={quoteattr(skip_message)}/>")
        self.lines.append(f"\t\t<system-out>{escape(output)}</system-out>")
        self.lines.append("\t</testcase>")
        self.counts["tests"] += 1
        self.counts["failures"] += status == "fail"
        self.counts["skipped"] += status == "notrun"
        self.names[name] += 1

    def write(self, path):
        with open(path, "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n')
            f.write(f'<testsuite name="brisvane" tests="{self.counts["tests"]}" '
                    f'failures="{self.counts["failures"]}" disabled="0" skipped="{self.counts["skipped"]}">\n')
            f.write("\n".join(self.lines))
            f.write("\n</testsuite>\n")


def merge(out_path, report_dir, listed_dir, inputs, err=sys.stderr):
    report = Report()
    faults = []
    listings = {}

    def listing(program):
        if listed_dir is None:
            return None
        if program not in listings:
            path = os.path.join(listed_dir, program + ".txt")
            listings[program] = read_listing(path) if os.path.exists(path) else None
            if listings[program] is None:
                faults.append(f"{program}: no listing of its tests in {path}")
        return listings[program]

    for path in inputs:
        if not os.path.exists(path):
            faults.append(f"no test results in {path}")
            continue
        for case in ET.parse(path).getroot().iter("testcase"):
            name = case.get("name", "")
            status = case.get("status", "run")
            out_el = case.find("system-out")
            output = out_el.text or "" if out_el is not None else ""
            fail_el = case.find("failure")
            skip_el = case.find("skipped")
            entry = suite_entry(name)
            per_test = None
            if entry:
                program, suite = entry
                per_test = gtest_cases(report_path(report_dir, program, suite))
                listed = listing(program)
                if listed is not None:
                    expected = listed.get(suite, [])
                    reported = {c[0] for c in per_test or []}
                    if not expected:
                        faults.append(f"{name}: the listing of {program} holds no suite {suite}")
                    for test in expected:
                        if test not in reported:
                            faults.append(f"{name}: {test} is listed but missing from the suite's report")
                            report.add(test, program, "0", "fail",
                                       f"{test} did not report: its suite's run ({name}) left it out",
                                       "", output)
                    for test in sorted(reported - set(expected)):
                        faults.append(f"{name}: {test} is in the report but not in {program}'s listing")
            if per_test:
                any_failed = False
                for i, (tname, ttime, tstatus, text, skip) in enumerate(per_test):
                    shown = output if i == 0 or tstatus == "fail" else ""
                    report.add(tname, entry[0], ttime, tstatus, text, skip, shown)
                    any_failed |= tstatus == "fail"
                if status != "fail" or any_failed:
                    continue
            report.add(name, case.get("classname", name), case.get("time", "0"), status,
                       fail_el.get("message", "") if fail_el is not None else "",
                       skip_el.get("message", "") if skip_el is not None else "", output)
    for name, count in sorted(report.names.items()):
        if count > 1:
            faults.append(f"{name}: {count} entries of one name")
    report.write(out_path)
    for fault in faults:
        print(f"junit-merge: {fault}", file=err)
    return 1 if faults else 0


def main(argv):
    args = argv[1:]
    listed_dir = None
    if "--listed" in args:
        i = args.index("--listed")
        if i + 1 >= len(args):
            sys.stderr.write(__doc__)
            return 2
        listed_dir = args[i + 1]
        del args[i:i + 2]
    if len(args) < 3:
        sys.stderr.write(__doc__)
        return 2
    return merge(args[0], args[1], listed_dir, args[2:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
