"""Start-up time and memory of the window, beside a bare WebKitGTK window.

First paint: the time from exec until the window's pixels first differ from
the empty screen and show the page's light text on its dark background,
sampled from an Xvfb screen of our own. Memory: the proportional set size
(PSS) summed over the program and its web and network processes, at idle
after start-up, sampled again after an idle period to show any growth.

    startup_bench.py ORVALT BARE [--runs N] [--idle-seconds S]

Both are judged as ratios to the bare window: first paint at most 1.1x,
memory at most 50 MB more.
"""

import argparse
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

DISPLAY = ":91"


def screen_has_text():
    """True when the screen shows light text on the page's dark background."""
    raw = subprocess.run(["xwd", "-root", "-silent", "-display", DISPLAY], capture_output=True).stdout
    if len(raw) < 100:
        return False
    header_size, _, _, _, width, height = struct.unpack(">IIIIII", raw[:24])
    bytes_per_line = struct.unpack(">I", raw[48:52])[0]
    ncolors = struct.unpack(">I", raw[76:80])[0]
    # xwd reports the depth (24) as bits per pixel; the row length tells
    # the real storage, four bytes a pixel (B, G, R, pad) on this server.
    if bytes_per_line != width * 4:
        return False
    data = raw[header_size + ncolors * 12:]
    dark = light = 0
    # A coarse grid is enough: the splash title and the page both put light
    # text in the middle of a dark window.
    for y in range(0, min(height, 800), 4):
        row = data[y * bytes_per_line:(y + 1) * bytes_per_line]
        for x in range(0, min(width, 1200) * 4, 16):
            b, g, r = row[x], row[x + 1], row[x + 2]
            if r < 60 and g < 60 and b < 80 and b > 30:
                dark += 1
            elif r > 110 and g > 110 and b > 110:
                light += 1
    return dark > 1000 and light > 5


def pss_of_tree(root_pid):
    pids = [root_pid]
    seen = set()
    total = 0
    while pids:
        pid = pids.pop()
        if pid in seen:
            continue
        seen.add(pid)
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
            with open(f"/proc/{pid}/task/{pid}/children") as f:
                pids.extend(int(p) for p in f.read().split())
        except OSError:
            pass
    return total  # kB


def launch(binary, home):
    env = dict(os.environ, DISPLAY=DISPLAY, HOME=home, NO_AT_BRIDGE="1",
               XDG_DATA_HOME=os.path.join(home, "share"), XDG_CACHE_HOME=os.path.join(home, "cache"))
    env.pop("USERPROFILE", None)
    start = time.monotonic()
    process = subprocess.Popen(["dbus-run-session", "--", binary], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    while time.monotonic() - start < 20:
        if screen_has_text():
            return process, (time.monotonic() - start) * 1000.0
        time.sleep(0.005)
    return process, None


def stop(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()
    # The server may keep the window's last pixels on the screen for a while
    # after its program has gone; the next launch would find them and count
    # them as its own first paint.
    deadline = time.monotonic() + 10
    while screen_has_text() and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.3)


def first_paints(binaries, runs):
    """Launches each program `runs` times, in turns, each in a fresh home of
    its own, so that all of them meet the same spells of load on a shared
    machine. Answers the first-paint times in ms (None: no paint in 20 s)."""
    times = {name: [] for name in binaries}
    homes = {name: tempfile.mkdtemp(prefix="orvalt-bench-") for name in binaries}
    try:
        for _ in range(runs):
            for name, binary in binaries.items():
                process, ms = launch(binary, homes[name])
                stop(process)
                times[name].append(ms)
    finally:
        for home in homes.values():
            shutil.rmtree(home, ignore_errors=True)
    return times


def idle_memory(binary, idle_seconds):
    """PSS of the started program at idle and again after idle_seconds, kB."""
    home = tempfile.mkdtemp(prefix="orvalt-bench-")
    try:
        process, _ = launch(binary, home)
        try:
            time.sleep(2.0)
            pss_start = pss_of_tree(process.pid)
            time.sleep(idle_seconds)
            return pss_start, pss_of_tree(process.pid)
        finally:
            stop(process)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def ratio_digits(ratio, target):
    """The decimals that show the ratio and its target as they compare: two,
    or more where two would print a ratio over its target as equal to it (or
    one under it as equal), so that no verdict contradicts its own line."""
    for digits in range(2, 7):
        shown_ratio, shown_target = round(ratio, digits), round(target, digits)
        if (shown_ratio <= shown_target) == (ratio <= target) and (shown_ratio != shown_target or ratio == target):
            return digits
    return 6


def verdict(name, floor, figure, unit, target):
    """One judged figure, in the line form every bench prints."""
    ratio = figure / floor if floor else float("nan")
    outcome = "PASS" if ratio <= target else "FAIL"
    digits = ratio_digits(ratio, target) if floor else 2
    print(f"{name}: floor {floor:.1f} {unit}, figure {figure:.1f} {unit}, ratio {ratio:.{digits}f}x, "
          f"target <= {target:.{digits}f}x: {outcome}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("orvalt")
    parser.add_argument("bare")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--idle-seconds", type=int, default=30)
    args = parser.parse_args()
    if not shutil.which("xwd") or not shutil.which("Xvfb"):
        print("bench_startup: needs Xvfb and xwd (x11-apps)")
        return 1
    xvfb = subprocess.Popen(["Xvfb", DISPLAY, "-screen", "0", "1280x900x24"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    try:
        # The "cold" run is the first launch in a fresh home, after the
        # system's own caches were warmed by nothing but earlier benchmarks.
        binaries = {"orvalt": args.orvalt, "bare": args.bare}
        times = first_paints(binaries, args.runs)
        warm = {}
        for name, runs in times.items():
            cold, rest = runs[0], [t for t in runs[1:] if t is not None]
            if not rest:
                print(f"{name:10s} first paint: never within 20 s")
                return 1
            warm[name] = statistics.median(rest)
            cold_text = f"{cold:.0f} ms" if cold is not None else "none within 20 s"
            print(f"{name:10s} first paint: cold {cold_text}, warm median {warm[name]:.0f} ms "
                  f"(min {min(rest):.0f}, max {max(rest):.0f}, {len(rest)} runs)")
        # Only the app's growth at idle is of interest: the bare window is
        # read once, at idle.
        pss = {}
        for name, binary in binaries.items():
            idle_seconds = args.idle_seconds if name == "orvalt" else 0
            pss[name] = idle_memory(binary, idle_seconds)
            print(f"{name:10s} PSS at idle: {pss[name][0] / 1024:.1f} MB"
                  + (f", after {idle_seconds} s idle: {pss[name][1] / 1024:.1f} MB" if idle_seconds else ""))
        app_pss, app_pss_end = pss["orvalt"]
        bare_pss = pss["bare"][0]
        print(f"orvalt idle growth over {args.idle_seconds} s: {(app_pss_end - app_pss) / 1024:+.1f} MB")
        verdict("start-up, first paint, warm median", warm["bare"], warm["orvalt"], "ms", 1.1)
        # The window may hold up to 50 MB more than the bare one.
        verdict("start-up, PSS at idle", bare_pss / 1024, app_pss / 1024, "MB", (bare_pss + 50 * 1024) / bare_pss)
    finally:
        xvfb.terminate()
        xvfb.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
