#!/usr/bin/env python3
"""Joins ctest's JUnit files into one report with an entry per test.

    scripts/junit-merge.py OUT GTEST_XML_DIR CTEST_JUNIT...

Most test programs run once per test suite (one ctest test per suite, see
cmake/BvTests.cmake); each such run writes Google Test's own XML report to
GTEST_XML_DIR/<ctest test name>.xml.  Here every suite's ctest entry is
replaced by one entry per test of that report ("Suite.Test", with its time,
failure text or skip), so the report names every test as a run of one
process per test would.  The suite's output (with its "[ LEFT OUT ]" lines)
stays on the suite's first test and on each failed one.  A suite run that
ctest saw fail while its report shows no failed test (a crash after the
tests, a timeout, no report at all) keeps its ctest entry as well, so no
failure is lost.  Entries of other tests (end-to-end, fuzz) are kept as
they are.  The layout is ctest's: scripts/test-report.sh reads it.
"""
import os
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr


def report_name(test_name):
    return test_name.replace("/", "_") + ".xml"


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


def write_case(out, name, time, status, failure, skip_message, output):
    out.append(f"\t<testcase name={quoteattr(name)} classname={quoteattr(name)} time={quoteattr(time)} "
               f"status={quoteattr(status)}>")
    if status == "fail":
        out.append(f"\t\t<failure message={quoteattr(failure[:2000])}/>")
    elif status == "notrun":
        out.append(f"\t\t<skipped message={quoteattr(skip_message)}/>")
    out.append(f"\t\t<system-out>{escape(output)}</system-out>")
    out.append("\t</testcase>")


def main():
    if len(sys.argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    out_path, report_dir, inputs = sys.argv[1], sys.argv[2], sys.argv[3:]
    lines = []
    counts = {"tests": 0, "failures": 0, "skipped": 0}
    missing = []
    for path in inputs:
        if not os.path.exists(path):
            missing.append(path)
            continue
        for case in ET.parse(path).getroot().iter("testcase"):
            name = case.get("name", "")
            status = case.get("status", "run")
            out_el = case.find("system-out")
            output = out_el.text or "" if out_el is not None else ""
            fail_el = case.find("failure")
            skip_el = case.find("skipped")
            per_test = None
            report = os.path.join(report_dir, report_name(name))
            if os.path.exists(report):
                per_test = gtest_cases(report)
            if per_test:
                any_failed = False
                for i, (tname, ttime, tstatus, text, skip) in enumerate(per_test):
                    shown = output if i == 0 or tstatus == "fail" else ""
                    write_case(lines, tname, ttime, tstatus, text, skip, shown)
                    counts["tests"] += 1
                    counts["failures"] += tstatus == "fail"
                    counts["skipped"] += tstatus == "notrun"
                    any_failed |= tstatus == "fail"
                if status != "fail" or any_failed:
                    continue
            write_case(lines, name, case.get("time", "0"), status,
                       fail_el.get("message", "") if fail_el is not None else "",
                       skip_el.get("message", "") if skip_el is not None else "", output)
            counts["tests"] += 1
            counts["failures"] += status == "fail"
            counts["skipped"] += status == "notrun"
    with open(out_path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n')
        f.write(f'<testsuite name="brisvane" tests="{counts["tests"]}" failures="{counts["failures"]}" '
                f'disabled="0" skipped="{counts["skipped"]}">\n')
        f.write("\n".join(lines))
        f.write("\n</testsuite>\n")
    for path in missing:
        print(f"junit-merge: no test results in {path}", file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
