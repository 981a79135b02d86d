#!/usr/bin/env python3
"""Runs a generator whose outputs depend only on its own script, or takes
its outputs from an earlier run on this machine.

    cached-output.py --key-file FILE [--key-file FILE...] [--key TEXT]
                     --outputs LIST --root DIR -- COMMAND...

LIST names the generator's output files (absolute, one a line, all below
DIR).  The key is the SHA-256 of the key files' bytes, the key texts, the
Python that runs this script and the output names relative to DIR.  With a
stored set for the key, the files are copied into place and COMMAND does not
run; otherwise COMMAND runs, every output must then exist, and a copy is
stored.  The store is $BV_OUTPUT_CACHE, else $XDG_CACHE_HOME/brisvane-outputs,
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--key-file", action="append", default=[])
    parser.add_argument("--key", action="append", default=[])
    parser.add_argument("--outputs", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")
    root = os.path.abspath(args.root)
    with open(args.outputs, encoding="utf-8") as f:
        outputs = [line.strip() for line in f if line.strip()]
    relative = [os.path.relpath(os.path.abspath(p), root) for p in outputs]
    if any(r.startswith("..") for r in relative):
        sys.exit("cached-output: an output lies outside " + root)

    key = hashlib.sha256()
    for path in args.key_file:
        with open(path, "rb") as f:
            key.update(hashlib.sha256(f.read()).digest())
    for text in args.key + [sys.executable, sys.version] + relative:
        key.update(text.encode("utf-8") + b"\0")
    stored = os.path.join(cache_root(), key.hexdigest())

    if os.path.isfile(os.path.join(stored, ".complete")):
        try:
            for rel in relative:
                target = os.path.join(root, rel)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copyfile(os.path.join(stored, rel), target)
            return 0
        except OSError:
            pass  # a damaged store: draw again

    status = subprocess.call(command)
    if status != 0:
        return status
    missing = [p for p in outputs if not os.path.isfile(p)]
    if missing:
        sys.exit("cached-output: the command did not write " + ", ".join(missing[:5]))
    try:
        os.makedirs(cache_root(), exist_ok=True)
        staging = tempfile.mkdtemp(prefix=".staging-", dir=cache_root())
        for rel in relative:
            os.makedirs(os.path.dirname(os.path.join(staging, rel)), exist_ok=True)
            shutil.copyfile(os.path.join(root, rel), os.path.join(staging, rel))
        open(os.path.join(staging, ".complete"), "w").close()
        try:
            os.rename(staging, stored)
        except OSError:
            shutil.rmtree(staging, ignore_errors=True)  # another build stored it first
    except OSError:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
