#!/usr/bin/env python3
"""Samples a running program every 20 ms until it is at rest after a photo's page showed.

    open_settle_sampler.py PID TEMP_FOLDER TRACE_LOG READY_FILE

One process samples, so a sample costs no program start (a loop of shell
commands takes 100-300 ms a turn on a busy machine, and a mark lands at the
turn that sees it).  A sample reads the CPU time of all the program's threads
(/proc task schedstat) and the size of the history swap file (his*.bvtmp under
TEMP_FOLDER).  A sample adding 1 ms or more of CPU (or less than before: a
thread ended) is busy.  The sampling ends once the trace holds "photo page
selected", the swap file has a size and 0.5 s passed without a busy sample
(60 s at most).  READY_FILE is made once the first sample is taken (the
probe clicks after that).  Prints one line: the wall-clock microseconds of the last busy
sample (0: none), of the last change of the swap file's size (0: none), that
size and the number of samples.
"""
import glob
import os
import sys
import time


def now_us():
    return time.time_ns() // 1000


def cpu_ns(pid):
    total = 0
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # the thread ended meanwhile
    return total


def swap_files(folder):
    found = []
    for root, _, files in os.walk(folder):
        found += [os.path.join(root, n) for n in files if n.startswith("his") and n.endswith(".bvtmp")]
    return found


def swap_size(paths):
    total = 0
    for path in paths:
        try:
            total += os.stat(path).st_size
        except OSError:
            pass
    return total


def page_selected(log):
    try:
        with open(log, errors="replace") as f:
            return "photo page selected" in f.read()
    except OSError:
        return False


def main():
    pid, folder, log, ready = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    start = now_us()
    before = cpu_ns(pid)
    open(ready, "w").close()
    last_busy = sized = size = samples = 0
    idle_from = start
    selected = False
    paths = []
    while True:
        time.sleep(0.02)
        now = now_us()
        ns = cpu_ns(pid)
        used = ns - before
        before = ns
        samples += 1
        if used >= 1_000_000 or used < 0:
            last_busy = idle_from = now
        # The folder is searched until the swap file is there; then only
        # its size is read.
        paths = paths or swap_files(folder)
        got = swap_size(paths)
        if got != size:
            size, sized = got, now
        selected = selected or page_selected(log)
        if selected and size > 0 and now - idle_from >= 500_000:
            break
        if now - start >= 60_000_000:
            print("gave up waiting for rest", file=sys.stderr)
            break
    print(last_busy, sized, size, samples)


if __name__ == "__main__":
    main()
