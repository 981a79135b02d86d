#!/usr/bin/env python3
"""Writes the program's text table (basic/resource.txt) from its UTF-8 source.

The output is UTF-16LE with a byte-order mark, a "[StringTab]" line and one
"key"="value" line per text, CR LF line ends.  The source is checked against
the rules the program's reader applies, so a text that the program would
refuse or silently drop fails the build instead.
"""
import sys

RESERVED = {"errinit", "errmem", "logpath"}
MAX_LINE = 1023
# A text names the program by "{program}", which the program replaces by its
# edition's name: a name written out would be wrong in the other edition.
PROGRAM_NAMES = ("Brisvane", "Tessivar")


def parse(line):
    """(key, value) of an entry line, or None when the reader would refuse it."""
    if len(line) <= 7 or not line.startswith('"'):
        return None
    end = min((i for i in (line.find('"', 1), line.find('=', 1)) if i >= 0), default=-1)
    if end < 0 or line[end + 1:end + 3] != '="':
        return None
    start = end + 3
    last = line.rfind('"')
    if last <= start:
        return None
    return line[1:end], line[start:last]


def main(src, out):
    seen = {}
    lines = []
    errors = []
    with open(src, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\r\n")
            if not line.strip() or line.startswith("#"):
                continue
            where = f"{src}:{number}"
            entry = parse(line)
            if entry is None:
                errors.append(f"{where}: not a \"key\"=\"value\" line of more than 7 characters")
                continue
            key, value = entry
            if len(line.encode("utf-16-le")) // 2 > MAX_LINE:
                errors.append(f"{where}: longer than {MAX_LINE} UTF-16 units")
            if any(name in value for name in PROGRAM_NAMES):
                errors.append(f"{where}: names the program itself; write {{program}} (the edition's name)")
            if key in RESERVED:
                errors.append(f"{where}: \"{key}\" is not shipped")
            if key in seen:
                errors.append(f"{where}: \"{key}\" already defined on line {seen[key]}")
            seen[key] = number
            lines.append(line)
    if errors:
        sys.stderr.write("\n".join(errors) + "\n")
        return 1
    text = "\ufeff[StringTab]\r\n" + "".join(l + "\r\n" for l in lines)
    with open(out, "wb") as f:
        f.write(text.encode("utf-16-le"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
