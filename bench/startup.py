#!/usr/bin/env python3
"""Start-up cost of quorvex against its floor, a Qt Widgets window of the same size with
one label and one button (bench/minimal_window). Both start in turn under one Xvfb with
openbox, in interleaved pairs (the order switching every pair), each program in a fresh
copy of the sample folder. The X server is polled through Xlib every millisecond for the
program's window, managed by the window manager and viewable; the time from the start of
the process to then is the start-up time, and the resident memory 300 ms later is its
memory. Prints the medians of each and the ratios (of the medians, and the median of the
ratios of the pairs).

Usage: startup.py QUORVEX MINIMAL SAMPLE_DIR [PAIRS]
"""
import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

QUORVEX, MINIMAL, SAMPLE = (os.path.abspath(a) for a in sys.argv[1:4])
PAIRS = int(sys.argv[4]) if len(sys.argv) > 4 else 10


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("c_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


IS_VIEWABLE = 2


class Display:
    """The few Xlib calls the poll needs, on one connection."""

    def __init__(self, name):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                           ctypes.POINTER(XWindowAttributes)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # A window that goes away between the listing and a query is no failure.
        handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self._ignore = handler(lambda d, e: 0)
        x.XSetErrorHandler(self._ignore)
        self.x = x
        self.dpy = x.XOpenDisplay(name.encode())
        if not self.dpy:
            raise SystemExit(f"cannot open display {name}")
        self.root = x.XDefaultRootWindow(self.dpy)
        self.clients = x.XInternAtom(self.dpy, b"_NET_CLIENT_LIST", 0)
        self.wm_name = x.XInternAtom(self.dpy, b"_NET_WM_NAME", 0)

    def _property(self, window, atom, item_size):
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if self.x.XGetWindowProperty(self.dpy, window, atom, 0, 4096, 0, 0, ctypes.byref(kind),
                                     ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                     ctypes.byref(data)) != 0 or not data.value:
            return b""
        raw = ctypes.string_at(data.value, count.value * item_size)
        self.x.XFree(data)
        return raw

    def viewable_window(self, title):
        """A managed client window named title that is viewable, or None."""
        raw = self._property(self.root, self.clients, ctypes.sizeof(ctypes.c_ulong))
        ids = (ctypes.c_ulong * (len(raw) // ctypes.sizeof(ctypes.c_ulong))).from_buffer_copy(raw)
        for w in ids:
            if self._property(w, self.wm_name, 1) != title:
                continue
            attrs = XWindowAttributes()
            if self.x.XGetWindowAttributes(self.dpy, w, ctypes.byref(attrs)) and \
                    attrs.map_state == IS_VIEWABLE:
                return w
        return None

    def close(self):
        self.x.XCloseDisplay(self.dpy)


def start_display():
    for n in range(240, 300):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}"):
            break
    disp = f":{n}"
    xvfb = subprocess.Popen(["Xvfb", disp, "-screen", "0", "1280x1024x24", "-dpi", "96",
                             "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env = dict(os.environ, DISPLAY=disp)
    env.pop("QT_QPA_PLATFORM", None)
    while subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode != 0:
        time.sleep(0.05)
    wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    return env, disp, [wm, xvfb]


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def measure(display, env, argv, title, cwd):
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    while display.viewable_window(title) is None:
        if time.perf_counter() - t0 > 20:
            p.kill()
            raise SystemExit(f"{argv[0]}: no window")
        time.sleep(0.001)
    elapsed = time.perf_counter() - t0
    time.sleep(0.3)
    rss = rss_kib(p.pid)
    p.kill()
    p.wait()
    # Wait until the window has gone, so that the next start finds none of it.
    while display.viewable_window(title) is not None:
        time.sleep(0.001)
    return elapsed, rss


def main():
    env, disp, procs = start_display()
    display = Display(disp)
    work = tempfile.mkdtemp(prefix="qv-startup-")
    programs = {"minimal": ([MINIMAL], "minimal".encode()),
                "quorvex": ([QUORVEX], "Оценка СЗИ".encode())}
    times = {k: [] for k in programs}
    mems = {k: [] for k in programs}
    try:
        env["XDG_CONFIG_HOME"] = os.path.join(work, "config")
        for i in range(PAIRS + 1):
            order = ("minimal", "quorvex") if i % 2 == 0 else ("quorvex", "minimal")
            for name in order:
                cwd = os.path.join(work, "w")
                shutil.rmtree(cwd, ignore_errors=True)
                shutil.copytree(SAMPLE, cwd)
                t, m = measure(display, env, programs[name][0], programs[name][1], cwd)
                if i > 0:  # the first pair warms the caches
                    times[name].append(t)
                    mems[name].append(m)
        for name in programs:
            print(f"{name:8s} median start {statistics.median(times[name]) * 1000:7.1f} ms   "
                  f"median RSS {statistics.median(mems[name]) / 1024:6.1f} MiB")
        q, m = "quorvex", "minimal"
        pair_t = statistics.median(a / b for a, b in zip(times[q], times[m]))
        pair_m = statistics.median(a / b for a, b in zip(mems[q], mems[m]))
        print(f"ratio    start {statistics.median(times[q]) / statistics.median(times[m]):.2f}x "
              f"(median of pairs {pair_t:.2f}x)   RSS "
              f"{statistics.median(mems[q]) / statistics.median(mems[m]):.2f}x "
              f"(median of pairs {pair_m:.2f}x)   {PAIRS} interleaved pairs")
    finally:
        display.close()
        for p in procs:
            p.terminate()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
