#!/usr/bin/env python3
"""Compiles the dialog templates (dialogs.dlg) into basic/dialogs.dat.

Output, little-endian:
  "BVDT", u16 version (1), u16 dialog count, then per dialog:
    i32 id, i16 x, y, cx, cy, u32 style, u16 point size, u16 weight, u8 italic,
    str face, str caption, u16 item count, then per item:
      i32 id, u32 style, i16 x, y, cx, cy, str class, str text
  str = u16 length in UTF-16 units, then the units (no terminator).

Every limit the program's loader checks is checked here too, so a template the
program would refuse fails the build instead.
"""
import re
import struct
import sys

MAGIC = b"BVDT"
VERSION = 1
MAX_TEXT = 255      # UTF-16 units of a face, caption, class or text
MAX_ITEMS = 512
MAX_DIALOGS = 4096

STYLES = {
    "WS_POPUP": 0x80000000, "WS_CHILD": 0x40000000, "WS_VISIBLE": 0x10000000, "WS_DISABLED": 0x08000000,
    "WS_CAPTION": 0x00C00000, "WS_BORDER": 0x00800000, "WS_SYSMENU": 0x00080000, "WS_VSCROLL": 0x00200000,
    "WS_HSCROLL": 0x00100000, "WS_GROUP": 0x00020000, "WS_TABSTOP": 0x00010000,
    "DS_SETFONT": 0x40, "DS_MODALFRAME": 0x80, "DS_CENTER": 0x800,
    "BS_PUSHBUTTON": 0, "BS_DEFPUSHBUTTON": 1, "BS_CHECKBOX": 2, "BS_AUTOCHECKBOX": 3, "BS_RADIOBUTTON": 4,
    "BS_AUTORADIOBUTTON": 9, "BS_GROUPBOX": 7,
    "SS_LEFT": 0, "SS_CENTER": 1, "SS_RIGHT": 2,
    "ES_LEFT": 0, "ES_MULTILINE": 4, "ES_AUTOHSCROLL": 0x80, "ES_READONLY": 0x800, "ES_NUMBER": 0x2000,
    "LBS_NOTIFY": 1, "LBS_NOINTEGRALHEIGHT": 0x100,
    "TBS_HORZ": 0, "TBS_NOTICKS": 0x10,
}

# Short forms: class, whether a text comes first, the styles they imply.
SHORT_FORMS = {
    "LTEXT": ("Static", True, 0x50000000 | 0),
    "CTEXT": ("Static", True, 0x50000000 | 1),
    "RTEXT": ("Static", True, 0x50000000 | 2),
    "PUSHBUTTON": ("Button", True, 0x50010000),
    "DEFPUSHBUTTON": ("Button", True, 0x50010001),
    "EDITTEXT": ("Edit", False, 0x50810080),
    "LISTBOX": ("ListBox", False, 0x50800001),
}
CHILD_VISIBLE = 0x50000000  # WS_CHILD | WS_VISIBLE, what CONTROL adds

TOKEN = re.compile(r'\s*(?:("(?:[^"]|"")*")|([A-Za-z_][A-Za-z0-9_]*)|(-?(?:0[xX][0-9A-Fa-f]+|\d+))|([,|]))')


class TemplateError(Exception):
    pass


def tokenize(line):
    tokens, pos = [], 0
    line = line.rstrip()
    while pos < len(line):
        m = TOKEN.match(line, pos)
        if not m:
            raise TemplateError(f"cannot read {line[pos:]!r}")
        pos = m.end()
        s, word, num, punct = m.groups()
        if s is not None:
            tokens.append(("str", s[1:-1].replace('""', '"')))
        elif word is not None:
            tokens.append(("word", word))
        elif num is not None:
            tokens.append(("num", int(num, 0)))
        else:
            tokens.append(("punct", punct))
    return tokens


def split_args(tokens):
    """Comma-separated arguments, each a list of tokens."""
    args, cur = [], []
    for t in tokens:
        if t == ("punct", ","):
            args.append(cur)
            cur = []
        else:
            cur.append(t)
    args.append(cur)
    return args


def text_arg(arg):
    if len(arg) != 1 or arg[0][0] != "str":
        raise TemplateError("a quoted text was expected")
    return check_text(arg[0][1])


def check_text(text):
    if len(text.encode("utf-16-le")) // 2 > MAX_TEXT:
        raise TemplateError(f"text longer than {MAX_TEXT} units: {text!r}")
    return text


def number_arg(arg, lo=-32768, hi=32767):
    if len(arg) != 1 or arg[0][0] != "num":
        raise TemplateError("a number was expected")
    v = arg[0][1]
    if not lo <= v <= hi:
        raise TemplateError(f"{v} is out of range")
    return v


def style_arg(arg):
    value, want_operand = 0, True
    for kind, v in arg:
        if want_operand:
            if kind == "num":
                value |= v & 0xFFFFFFFF
            elif kind == "word" and v in STYLES:
                value |= STYLES[v]
            else:
                raise TemplateError(f"unknown style {v!r}")
        elif (kind, v) != ("punct", "|"):
            raise TemplateError("styles are joined with |")
        want_operand = not want_operand
    if want_operand:
        raise TemplateError("a style was expected")
    return value


def parse_control(tokens):
    keyword = tokens[0][1]
    args = split_args(tokens[1:])
    if keyword == "CONTROL":
        if len(args) != 8:
            raise TemplateError("CONTROL takes text, id, class, styles, x, y, cx, cy")
        text, cid, cls = text_arg(args[0]), number_arg(args[1], -2**31, 2**31 - 1), text_arg(args[2])
        style = style_arg(args[3]) | CHILD_VISIBLE
        box = [number_arg(a) for a in args[4:8]]
    elif keyword in SHORT_FORMS:
        cls, has_text, style = SHORT_FORMS[keyword]
        text = ""
        if has_text:
            if not args:
                raise TemplateError(f"{keyword} takes a text first")
            text, args = text_arg(args[0]), args[1:]
        if len(args) not in (5, 6):
            raise TemplateError(f"{keyword} takes id, x, y, cx, cy and optional styles")
        cid = number_arg(args[0], -2**31, 2**31 - 1)
        box = [number_arg(a) for a in args[1:5]]
        if len(args) == 6:
            style |= style_arg(args[5])
    else:
        raise TemplateError(f"unknown control statement {keyword}")
    if box[2] < 0 or box[3] < 0:
        raise TemplateError("a control's size is negative")
    return {"id": cid, "style": style, "box": box, "class": cls, "text": text}


def parse(path):
    dialogs, current, in_body = [], None, False
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("//"):
                continue
            try:
                tokens = tokenize(line)
                head = tokens[0]
                if current is None:
                    if len(tokens) < 2 or head[0] != "num" or tokens[1] not in (("word", "DIALOG"),
                                                                                 ("word", "DIALOGEX")):
                        raise TemplateError("a dialog starts with '<id> DIALOG x, y, cx, cy'")
                    args = split_args(tokens[2:])
                    if len(args) != 4:
                        raise TemplateError("DIALOG takes x, y, cx, cy")
                    box = [number_arg(a) for a in args]
                    if box[2] <= 0 or box[3] <= 0:
                        raise TemplateError("a dialog needs a positive size")
                    if any(d["id"] == head[1] for d in dialogs):
                        raise TemplateError(f"dialog {head[1]} is defined twice")
                    current = {"id": number_arg([head], -2**31, 2**31 - 1), "box": box, "style": 0x80C80080,
                               "caption": "", "font": None, "items": [], "line": number}
                    in_body = False
                elif not in_body:
                    word = head[1] if head[0] == "word" else None
                    rest = split_args(tokens[1:])
                    if word == "STYLE":
                        current["style"] = style_arg(tokens[1:])
                    elif word == "CAPTION":
                        current["caption"] = text_arg(rest[0]) if len(rest) == 1 else text_arg([])
                    elif word == "FONT":
                        if len(rest) not in (2, 4):
                            raise TemplateError("FONT takes points, face and optional weight, italic")
                        size = number_arg(rest[0], 1, 72)
                        face = text_arg(rest[1])
                        weight = number_arg(rest[2], 0, 1000) if len(rest) == 4 else 0
                        italic = number_arg(rest[3], 0, 1) if len(rest) == 4 else 0
                        current["font"] = (size, weight, italic, face)
                        current["style"] |= STYLES["DS_SETFONT"]
                    elif word == "BEGIN":
                        in_body = True
                    else:
                        raise TemplateError("STYLE, CAPTION, FONT or BEGIN expected")
                else:
                    if head == ("word", "END"):
                        if len(current["items"]) > MAX_ITEMS:
                            raise TemplateError(f"more than {MAX_ITEMS} controls")
                        dialogs.append(current)
                        current = None
                    elif head[0] == "word":
                        current["items"].append(parse_control(tokens))
                    else:
                        raise TemplateError("a control statement or END expected")
            except TemplateError as e:
                raise TemplateError(f"{path}:{number}: {e}") from None
    if current is not None:
        raise TemplateError(f"{path}:{current['line']}: dialog {current['id']} has no END")
    if len(dialogs) > MAX_DIALOGS:
        raise TemplateError(f"more than {MAX_DIALOGS} dialogs")
    return dialogs


def pack_text(text):
    units = text.encode("utf-16-le")
    return struct.pack("<H", len(units) // 2) + units


def compile_dialogs(dialogs):
    out = bytearray(MAGIC + struct.pack("<HH", VERSION, len(dialogs)))
    for d in dialogs:
        size, weight, italic, face = d["font"] or (8, 400, 0, "Tahoma")
        out += struct.pack("<i4hIHHB", d["id"], *d["box"], d["style"], size, weight, italic)
        out += pack_text(face) + pack_text(d["caption"]) + struct.pack("<H", len(d["items"]))
        for item in d["items"]:
            out += struct.pack("<iI4h", item["id"], item["style"], *item["box"])
            out += pack_text(item["class"]) + pack_text(item["text"])
    return bytes(out)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: make_dialogs.py dialogs.dlg dialogs.dat\n")
        return 2
    try:
        data = compile_dialogs(parse(argv[1]))
    except (TemplateError, OSError) as e:
        sys.stderr.write(f"{e}\n")
        return 1
    with open(argv[2], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
