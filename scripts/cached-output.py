#!/usr/bin/env python3
"""Runs a generator whose outputs depend only on its own script, or takes
its outputs from an earlier run on this machine.

    cached-output.py --key-file FILE [--key-file FILE...] [--key TEXT]
                     --stage DIR --outputs LIST --root ROOT -- COMMAND...

COMMAND writes its files below DIR, laid out as they belong below ROOT.
Everything it writes there is kept, not only the files LIST names (the
build's own list of outputs, absolute paths below ROOT, one a line, which
must all be among them).  The key is the SHA-256 of the key files' bytes,
the key texts and the Python that runs this script.  With a stored set for
the key COMMAND does not run; otherwise DIR is emptied, COMMAND runs and a
copy of DIR is stored.  Either way every stored file is then copied into
ROOT.  The store is $BV_OUTPUT_CACHE, else $XDG_CACHE_HOME/brisvane-outputs,
else ~/.cache/brisvane-outputs; a store that cannot be written only costs
the next run the generator's time.  The skin drawing takes minutes of one
core and is the same in every build folder of a checkout (the main, the
ThreadSanitizer and the benchmark builds, every clean clone), so each draws
it once.
"""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile


def cache_root():
    if os.environ.get("BV_OUTPUT_CACHE"):
        return os.environ["BV_OUTPUT_CACHE"]
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "brisvane-outputs")


def copy_tree(src, dst):
    """Every file below src into the same place below dst; the count."""
    count = 0
    for folder, _, files in os.walk(src):
        rel = os.path.relpath(folder, src)
        for name in files:
            if name == ".complete":
                continue
            target = os.path.join(dst, rel, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(os.path.join(folder, name), target)
            count += 1
    return count


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--key-file", action="append", default=[])
    parser.add_argument("--key", action="append", default=[])
    parser.add_argument("--stage", required=True)
    parser.add_argument("--outputs", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")
    root = os.path.abspath(args.root)
    stage = os.path.abspath(args.stage)
    with open(args.outputs, encoding="utf-8") as f:
        outputs = [line.strip() for line in f if line.strip()]
    relative = [os.path.relpath(os.path.abspath(p), root) for p in outputs]
    if any(r.startswith("..") for r in relative):
        sys.exit("cached-output: an output lies outside " + root)

    key = hashlib.sha256()
    for path in args.key_file:
        with open(path, "rb") as f:
            key.update(hashlib.sha256(f.read()).digest())
    for text in args.key + [sys.executable, sys.version]:
        key.update(text.encode("utf-8") + b"\0")
    stored = os.path.join(cache_root(), key.hexdigest())

    source = None
    if os.path.isfile(os.path.join(stored, ".complete")) and all(
            os.path.isfile(os.path.join(stored, r)) for r in relative):
        source = stored
    else:
        shutil.rmtree(stage, ignore_errors=True)
        os.makedirs(stage, exist_ok=True)
        status = subprocess.call(command)
        if status != 0:
            return status
        missing = [r for r in relative if not os.path.isfile(os.path.join(stage, r))]
        if missing:
            sys.exit("cached-output: the command did not write " + ", ".join(missing[:5]))
        source = stage
        try:
            os.makedirs(cache_root(), exist_ok=True)
            staging = tempfile.mkdtemp(prefix=".staging-", dir=cache_root())
            copy_tree(stage, staging)
            open(os.path.join(staging, ".complete"), "w").close()
            try:
                os.rename(staging, stored)
            except OSError:
                shutil.rmtree(staging, ignore_errors=True)  # another build stored it first
        except OSError:
            pass
    copy_tree(source, root)
    return 0


if __name__ == "__main__":
    sys.exit(main())
