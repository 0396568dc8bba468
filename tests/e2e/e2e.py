#!/usr/bin/env python3
"""End-to-end tests: the installed program under Xvfb with a window manager, driven
from outside with xdotool as a user would, its files checked afterwards.

Usage: e2e.py PREFIX SAMPLE_DIR TOOLS_DIR OUT_DIR [TEST ...]
PREFIX holds the installed layout (bin/quorvex), SAMPLE_DIR the pristine working
folder, TOOLS_DIR the table dumpers, OUT_DIR receives screenshots (kept on failure).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

PREFIX, SAMPLE, TOOLS, OUT = sys.argv[1:5]
SELECTED = sys.argv[5:]
EXE = os.path.join(PREFIX, "bin", "quorvex")
MAIN_TITLE = "Оценка СЗИ"
MAIN_CLIENT = (599, 323)
TIMEOUT = 15


class Failure(Exception):
    pass


def run(*args, check=True, **kw):
    return subprocess.run(list(args), check=check, capture_output=True, text=True, **kw)


class Desktop:
    """An X server with openbox, for one test."""

    def __init__(self):
        for n in range(140, 240):
            if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
                self.display = f":{n}"
                break
        self.xvfb = subprocess.Popen(
            ["Xvfb", self.display, "-screen", "0", "1280x1024x24", "-dpi", "96", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("QT_QPA_PLATFORM", None)
        deadline = time.time() + 10
        while run("xdpyinfo", check=False, env=self.env).returncode != 0:
            if time.time() > deadline:
                raise Failure("Xvfb did not start")
            time.sleep(0.1)
        self.wm = subprocess.Popen(["openbox"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def close(self):
        for p in (self.wm, self.xvfb):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()

    def xdotool(self, *args):
        return run("xdotool", *args, env=self.env).stdout

    def windows(self, name):
        r = run("xdotool", "search", "--onlyvisible", "--name", f"^{name}$", check=False, env=self.env)
        return [w for w in r.stdout.split() if w]

    def wait_window(self, name, timeout=TIMEOUT):
        deadline = time.time() + timeout
        while time.time() < deadline:
            ws = self.windows(name)
            if ws:
                time.sleep(0.3)
                return ws[-1]
            time.sleep(0.1)
        raise Failure(f"no window named {name!r}")

    def wait_gone(self, name, timeout=TIMEOUT):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if not self.windows(name):
                return
            time.sleep(0.1)
        raise Failure(f"window {name!r} still shown")

    def geometry(self, wid):
        g = {}
        for line in self.xdotool("getwindowgeometry", "--shell", wid).splitlines():
            k, _, v = line.partition("=")
            g[k] = int(v) if v.lstrip("-").isdigit() else v
        return g["X"], g["Y"], g["WIDTH"], g["HEIGHT"]

    def client_origin(self, wid, client_height):
        # The client area lies below the menu bar, at the bottom of the window.
        x, y, w, h = self.geometry(wid)
        return x, y + h - client_height

    def click(self, x, y, button=1):
        self.xdotool("mousemove", "--sync", str(x), str(y))
        time.sleep(0.05)
        self.xdotool("click", str(button))
        time.sleep(0.25)

    def key(self, *keys, wid=None):
        for k in keys:
            self.xdotool("key", "--clearmodifiers", k)
            time.sleep(0.12)

    def type(self, text):
        self.xdotool("type", "--delay", "30", text)
        time.sleep(0.2)

    def screenshot(self, path):
        run("import", "-window", "root", path, env=self.env, check=False)


class Program:
    def __init__(self, desk, workdir, config):
        self.desk = desk
        env = dict(desk.env, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=config, HOME=config)
        self.proc = subprocess.Popen([EXE], cwd=workdir, env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def wait_exit(self, timeout=TIMEOUT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def dump(tool, path):
    r = run(os.path.join(TOOLS, tool), path, check=False)
    if r.returncode != 0:
        raise Failure(f"{tool} {path}: {r.stderr.strip()}")
    lines = r.stdout.rstrip("\n").split("\n")
    header = lines[0].split("\t")
    return [dict(zip(header, l.split("\t"))) for l in lines[1:]]


TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


# --- the tests ---------------------------------------------------------------

@test
def exit_question_no_then_yes(ctx):
    desk, prog = ctx.desk, ctx.start()
    wid = desk.wait_window(MAIN_TITLE)
    cx, cy = desk.client_origin(wid, MAIN_CLIENT[1])
    desk.click(cx + 512 + 41, cy + 286 + 17)  # "Выход"
    desk.wait_window("Confirm")
    ctx.shot("exit-question")
    desk.key("n")
    desk.wait_gone("Confirm")
    if prog.proc.poll() is not None:
        raise Failure("the program ended on No")
    desk.click(cx + 512 + 41, cy + 286 + 17)
    desk.wait_window("Confirm")
    desk.key("Return")
    rc = prog.wait_exit()
    if rc != 0:
        raise Failure(f"exit code {rc}")


# --- runner ------------------------------------------------------------------

class Context:
    def __init__(self, name, desk, root):
        self.name, self.desk, self.root = name, desk, root
        self.workdir = os.path.join(root, "work")
        self.config = os.path.join(root, "config")
        shutil.copytree(SAMPLE, self.workdir)
        os.makedirs(self.config)
        self.programs = []
        self.shots = []

    def start(self):
        p = Program(self.desk, self.workdir, self.config)
        self.programs.append(p)
        return p

    def shot(self, label):
        path = os.path.join(self.root, f"{self.name}-{label}.png")
        self.desk.screenshot(path)
        self.shots.append(path)
        return path


def on_alarm(signum, frame):
    raise Failure("timed out")


def main():
    signal.signal(signal.SIGALRM, on_alarm)
    os.makedirs(OUT, exist_ok=True)
    passed = failed = 0
    for fn in TESTS:
        if SELECTED and fn.__name__ not in SELECTED:
            continue
        root = tempfile.mkdtemp(prefix=f"qv-e2e-{fn.__name__}-")
        desk = Desktop()
        ctx = Context(fn.__name__, desk, root)
        ok = False
        try:
            signal.alarm(120)
            fn(ctx)
            ok = True
        except Exception:
            traceback.print_exc()
            try:
                ctx.shot("failure")
            except Exception:
                pass
        finally:
            signal.alarm(0)
            for p in ctx.programs:
                p.kill()
            desk.close()
        # Screenshots are kept as test output: all of them on failure, named ones always.
        for s in ctx.shots:
            if os.path.exists(s) and (not ok or not s.endswith("-failure.png")):
                shutil.copy(s, OUT)
        shutil.rmtree(root, ignore_errors=True)
        print(f"{'PASS' if ok else 'FAIL'} {fn.__name__}", flush=True)
        passed += ok
        failed += not ok
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
