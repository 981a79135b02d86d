#!/usr/bin/env python3
"""One start of the program on a home holding a large photo folder, watched
through its trace lines (BRISVANE_TRACE=1); run by album-scroll-probe.sh
inside Xvfb with a window manager.

    album_scroll_probe.py PROGRAM LOG [CLICKS] [PERIOD_MS]

- First screen: from the exec to the first "album list drawn" line that
  shows photos (top=0) with none of them still waiting for its thumbnail
  (waiting=0), then to the "frame presented" line after it.
- Wheel: CLICKS (40) wheel-down clicks, one every PERIOD_MS (50) ms, sent
  with xdotool over the photo list.  Each click moves the view by 120 px, so
  click k asks for top = k * 120 (up to the end of the list).  The lag of
  click k is the time from sending it (xdotool started; its own start is in
  the figure, alike for every program) to the first
  presented frame whose list was drawn at that top or further; a frame's
  time is the render thread's time over it ("took=" of "frame presented"),
  from the first click until the view stops.
Prints one line of figures (ms); the clocks of the probe and of the program
are both CLOCK_MONOTONIC.
"""
import os
import re
import signal
import statistics
import subprocess
import sys
import time

STEP = 120


def now_ms():
    return time.clock_gettime(time.CLOCK_MONOTONIC) * 1000.0


def read_log(path):
    """[(kind, fields)] in order: ('list', top, waiting, at, photos) and ('frame', at, took)."""
    out = []
    try:
        text = open(path, errors='replace').read()
    except OSError:
        return out
    for line in text.splitlines():
        m = re.match(r'album list drawn: top=(-?\d+)(?: photos=(\d+))? waiting=(\d+) at=(\d+)', line)
        if m:
            photos = int(m.group(2)) if m.group(2) is not None else -1
            out.append(('list', int(m.group(1)), int(m.group(3)), int(m.group(4)), photos))
            continue
        m = re.match(r'frame presented: at=(\d+) took=(\d+)', line)
        if m:
            out.append(('frame', int(m.group(1)), int(m.group(2))))
    return out


def frames_with_top(events):
    """[(presented_at, took, top)]: each presented frame with the list's top as drawn by then."""
    top, result = 0, []
    for e in events:
        if e[0] == 'list':
            top = e[1]
        else:
            result.append((e[1], e[2], top))
    return result


def first_screen(events):
    # The photos in view all have their thumbnails: after a frame that showed
    # some still waiting (a fresh start never has them at once), with photos
    # in view where the line says so.
    waited = False
    for i, e in enumerate(events):
        if e[0] != 'list' or e[1] != 0:
            continue
        waited = waited or e[2] > 0
        if waited and e[2] == 0 and e[4] != 0:
            for f in events[i + 1:]:
                if f[0] == 'frame':
                    return f[1]
    return None


def window_of(pid, deadline):
    while now_ms() < deadline:
        r = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)], capture_output=True, text=True)
        ids = r.stdout.split()
        if ids:
            return ids[-1]
        time.sleep(0.05)
    return None


def main():
    program, log = sys.argv[1], sys.argv[2]
    clicks = int(sys.argv[3]) if len(sys.argv) > 3 else 40
    period = float(sys.argv[4]) if len(sys.argv) > 4 else 50.0
    env = dict(os.environ, BRISVANE_TRACE='1')
    with open(log, 'w') as err:
        start = now_ms()
        proc = subprocess.Popen([program], env=env, stderr=err, stdout=subprocess.DEVNULL)
    try:
        deadline = start + 120000
        shown = None
        while now_ms() < deadline and proc.poll() is None:
            shown = first_screen(read_log(log))
            if shown is not None:
                break
            time.sleep(0.01)
        if shown is None:
            print('first screen: not seen')
            return 1
        win = window_of(proc.pid, deadline)
        geo = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', win], capture_output=True, text=True).stdout
        g = dict(kv.split('=') for kv in geo.split())
        x = int(g['X']) + int(g['WIDTH']) * 7 // 10
        y = int(g['Y']) + int(g['HEIGHT']) * 6 // 10
        subprocess.run(['xdotool', 'mousemove', str(x), str(y)])
        # The list settles (the hover's frames end) before the first click.
        time.sleep(1.0)
        sent = []
        t0 = now_ms()
        for k in range(clicks):
            due = t0 + k * period
            while now_ms() < due:
                time.sleep(0.0005)
            sent.append(now_ms())
            subprocess.run(['xdotool', 'click', '5'])
        # The view stops: no frame for a second, or 20 s at most.
        until = now_ms() + 20000
        last = -1
        while now_ms() < until:
            frames = frames_with_top(read_log(log))
            if frames and frames[-1][0] == last and now_ms() - last > 1000:
                break
            last = frames[-1][0] if frames else -1
            time.sleep(0.2)
        events = read_log(log)
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    frames = frames_with_top(events)
    end_top = max((f[2] for f in frames), default=0)
    lags = []
    for k, t in enumerate(sent):
        want = min((k + 1) * STEP, end_top)
        seen = next((f[0] for f in frames if f[0] >= t and f[2] >= want), None)
        lags.append(seen - t if seen is not None else float('inf'))
    during = [f for f in frames if f[0] >= sent[0]]
    last_move = next((f[0] for f in reversed(during) if f[2] >= end_top), during[-1][0] if during else sent[-1])
    span = [f for f in during if f[0] <= last_move]
    took = [f[1] for f in span]
    med = statistics.median
    print('first screen %.0f ms; wheel lag median %.0f max %.0f ms; frame time median %.0f max %.0f ms '
          '(%d frames); view at %d after %d clicks, %.0f ms after the last'
          % (shown - start, med(lags), max(lags), med(took) if took else 0, max(took) if took else 0, len(span),
             end_top, clicks, last_move - sent[-1]))
    return 0


if __name__ == '__main__':
    sys.exit(main())
