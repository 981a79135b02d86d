#!/usr/bin/env python3
"""Checks scripts/junit-merge.py on small reports: every test once, a test in
two entries fails the merge, a listed test missing from its suite's report
fails it with an entry of its own.  Run: python3 scripts/junit-merge-test.py
"""
import io
import os
import runpy
import types
import tempfile
import unittest
import xml.etree.ElementTree as ET

# The script's functions, loaded without running its main part.
junit_merge = types.SimpleNamespace(
    **runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "junit-merge.py")))


def ctest_junit(path, entries):
    """ctest's JUnit file: entries are (name, status)."""
    cases = "".join(f'<testcase name="{n}" classname="{n}" time="1" status="{s}">'
                    f'<system-out>output of {n}</system-out></testcase>' for n, s in entries)
    with open(path, "w") as f:
        f.write(f'<?xml version="1.0"?><testsuite tests="{len(entries)}">{cases}</testsuite>')


def gtest_report(path, suite, tests):
    """Google Test's XML report of one suite: tests are (name, failed)."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    cases = "".join(f'<testcase name="{t}" status="run" result="completed" time="0.1" classname="{suite}">'
                    + ('<failure message="boom">boom</failure>' if failed else "") + "</testcase>"
                    for t, failed in tests)
    with open(path, "w") as f:
        f.write(f'<?xml version="1.0"?><testsuites><testsuite name="{suite}">{cases}</testsuite></testsuites>')


def listing(path, names):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("".join(n + "\n" for n in names))


class Merge(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.reports = os.path.join(self.dir, "gtest-xml")
        self.listed = os.path.join(self.dir, "gtest-listed")
        self.out = os.path.join(self.dir, "merged.xml")
        self.junit = os.path.join(self.dir, "ctest.xml")

    def tearDown(self):
        self.tmp.cleanup()

    def run_merge(self, listed=True):
        err = io.StringIO()
        status = junit_merge.merge(self.out, self.reports, self.listed if listed else None, [self.junit], err)
        cases = [(c.get("name"), c.get("classname"), c.get("status"))
                 for c in ET.parse(self.out).getroot().iter("testcase")]
        return status, cases, err.getvalue()

    def test_every_test_once_under_its_program(self):
        gtest_report(os.path.join(self.reports, "core_tests", "Doc.xml"), "Doc", [("Opens", False), ("Saves", True)])
        gtest_report(os.path.join(self.reports, "ui_tests", "Kinds_Ring.xml"), "Kinds/Ring", [("Turns/0", False)])
        listing(os.path.join(self.listed, "core_tests.txt"), ["Doc.Opens", "Doc.Saves"])
        listing(os.path.join(self.listed, "ui_tests.txt"), ["Kinds/Ring.Turns/0"])
        ctest_junit(self.junit, [("core_tests/Doc", "fail"), ("ui_tests/Kinds/Ring", "run"),
                                 ("AppEndToEnd.Starts", "run")])
        status, cases, err = self.run_merge()
        self.assertEqual(status, 0, err)
        self.assertEqual(cases, [("Doc.Opens", "core_tests", "run"), ("Doc.Saves", "core_tests", "fail"),
                                 ("Kinds/Ring.Turns/0", "ui_tests", "run"),
                                 ("AppEndToEnd.Starts", "AppEndToEnd.Starts", "run")])

    def test_a_test_in_two_entries_fails_the_merge(self):
        # Two programs with a suite of one name, each with its own report.
        gtest_report(os.path.join(self.reports, "core_tests", "Progress.xml"), "Progress", [("Maps", False)])
        gtest_report(os.path.join(self.reports, "ui_tests", "Progress.xml"), "Progress", [("Maps", False)])
        ctest_junit(self.junit, [("core_tests/Progress", "run"), ("ui_tests/Progress", "run")])
        status, cases, err = self.run_merge(listed=False)
        self.assertEqual(status, 1)
        self.assertIn("Progress.Maps: 2 entries of one name", err)

    def test_a_listed_test_missing_from_the_report_fails_the_merge_with_an_entry(self):
        # The report holds one of the suite's two tests (overwritten by
        # another run, or the program ended before the second).
        gtest_report(os.path.join(self.reports, "core_tests", "Doc.xml"), "Doc", [("Opens", False)])
        listing(os.path.join(self.listed, "core_tests.txt"), ["Doc.Opens", "Doc.Saves", "Other.Runs"])
        ctest_junit(self.junit, [("core_tests/Doc", "run")])
        status, cases, err = self.run_merge()
        self.assertEqual(status, 1)
        self.assertIn("Doc.Saves is listed but missing", err)
        self.assertIn(("Doc.Saves", "core_tests", "fail"), cases)
        self.assertIn(("Doc.Opens", "core_tests", "run"), cases)

    def test_a_suite_without_a_report_fails_with_each_of_its_tests(self):
        listing(os.path.join(self.listed, "core_tests.txt"), ["Doc.Opens", "Doc.Saves"])
        ctest_junit(self.junit, [("core_tests/Doc", "run")])
        status, cases, err = self.run_merge()
        self.assertEqual(status, 1)
        self.assertEqual([c for c in cases if c[2] == "fail"],
                         [("Doc.Opens", "core_tests", "fail"), ("Doc.Saves", "core_tests", "fail")])

    def test_a_reported_test_the_listing_lacks_fails_the_merge(self):
        gtest_report(os.path.join(self.reports, "core_tests", "Doc.xml"), "Doc", [("Opens", False), ("New", False)])
        listing(os.path.join(self.listed, "core_tests.txt"), ["Doc.Opens"])
        ctest_junit(self.junit, [("core_tests/Doc", "run")])
        status, cases, err = self.run_merge()
        self.assertEqual(status, 1)
        self.assertIn("Doc.New is in the report but not in core_tests's listing", err)


if __name__ == "__main__":
    unittest.main()
