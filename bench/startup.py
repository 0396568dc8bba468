#!/usr/bin/env python3
"""Start-up cost: time until the main window is mapped and resident memory then, for
quorvex in a copy of the sample folder and for a minimal Qt Widgets program, each
started RUNS times under one Xvfb with openbox. Prints medians and ratios.

Usage: startup.py QUORVEX MINIMAL SAMPLE_DIR [RUNS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

QUORVEX, MINIMAL, SAMPLE = (os.path.abspath(a) for a in sys.argv[1:4])
RUNS = int(sys.argv[4]) if len(sys.argv) > 4 else 10


def start_display():
    for n in range(240, 300):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}"):
            break
    disp = f":{n}"
    xvfb = subprocess.Popen(["Xvfb", disp, "-screen", "0", "1280x1024x24", "-dpi", "96", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env = dict(os.environ, DISPLAY=disp)
    env.pop("QT_QPA_PLATFORM", None)
    while subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode != 0:
        time.sleep(0.05)
    wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    return env, [wm, xvfb]


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def measure(env, argv, title, cwd):
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while True:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                           env=env, capture_output=True, text=True)
        if r.stdout.strip():
            break
        if time.perf_counter() - t0 > 20:
            p.kill()
            raise SystemExit(f"{argv[0]}: no window")
        time.sleep(0.005)
    elapsed = time.perf_counter() - t0
    time.sleep(0.3)
    rss = rss_kib(p.pid)
    p.kill()
    p.wait()
    return elapsed, rss


def main():
    env, procs = start_display()
    work = tempfile.mkdtemp(prefix="qv-startup-")
    try:
        results = {}
        for name, argv, title in (("minimal", [MINIMAL], "minimal"), ("quorvex", [QUORVEX], "Оценка СЗИ")):
            times, mems = [], []
            for _ in range(RUNS):
                cwd = os.path.join(work, "w")
                shutil.rmtree(cwd, ignore_errors=True)
                shutil.copytree(SAMPLE, cwd)
                env["XDG_CONFIG_HOME"] = os.path.join(work, "config")
                t, m = measure(env, argv, title, cwd)
                times.append(t)
                mems.append(m)
            results[name] = (statistics.median(times), statistics.median(mems))
            print(f"{name:8s} median start {results[name][0] * 1000:7.1f} ms   median RSS {results[name][1] / 1024:6.1f} MiB")
        q, m = results["quorvex"], results["minimal"]
        print(f"ratio    start {q[0] / m[0]:.2f}x   RSS {q[1] / m[1]:.2f}x   ({RUNS} runs each)")
    finally:
        for p in procs:
            p.terminate()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
