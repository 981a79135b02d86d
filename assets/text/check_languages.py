#!/usr/bin/env python3
"""Checks the language files against the program's own text table.

Lists, for each language file, the keys of the English table it does not
translate (those texts would show in English) and the keys it has that the
table no longer knows.  A translation whose format directives (%s, %d, ...)
differ from the English text's fails the build: the program would format it
with the wrong arguments.  With --strict a missing key fails the build too.
Usage: check_languages.py [--strict] resource.en.txt lang/Deutsch.txt ...
"""
import os
import re
import sys

from make_resource import parse

DIRECTIVE = re.compile(r"%[-+ #0]*\d*(?:\.\d+)?(?:ll|l|h)?[a-zA-Z%]")


def entries(path):
    out = {}
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\r\n")
            if not line.strip() or line.startswith("#"):
                continue
            entry = parse(line)
            if entry:
                out[entry[0]] = entry[1]
    return out


def directives(text):
    return [d for d in DIRECTIVE.findall(text) if d != "%%"]


def main(argv):
    strict = "--strict" in argv
    args = [a for a in argv if a != "--strict"]
    english = entries(args[0])
    failed = False
    for path in args[1:]:
        name = os.path.basename(path)
        table = entries(path)
        missing = [k for k in english if k not in table]
        unknown = [k for k in table if k not in english]
        wrong = [k for k in table if k in english and directives(table[k]) != directives(english[k])]
        print(f"{name}: {len(table)} of {len(english)} texts translated, {len(missing)} missing")
        for k in missing:
            print(f"  missing: \"{k}\" (\"{english[k]}\")")
        for k in unknown:
            print(f"  unknown key: \"{k}\"")
        for k in wrong:
            print(f"  format differs: \"{k}\": {directives(english[k])} in English, {directives(table[k])} here")
        failed |= bool(wrong) or (strict and bool(missing))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
