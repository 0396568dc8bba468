#!/usr/bin/env python3
"""End-to-end tests: the installed program under Xvfb with a window manager, driven
from outside with xdotool as a user would, its files checked afterwards.

Usage: e2e.py PREFIX SAMPLE_DIR TOOLS_DIR OUT_DIR [--docs DIR] [TEST ...]
PREFIX holds the installed layout (bin/quorvex), SAMPLE_DIR the pristine working
folder, TOOLS_DIR the table dumpers and layout.json (the windows' stored layout, written
by the build), OUT_DIR receives screenshots (all of a failed
test, the named ones of a passed test). With --docs, the named screenshots of the
tests that pass are also copied to DIR (the README's pictures).
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

PREFIX, SAMPLE, TOOLS, OUT = sys.argv[1:5]
_rest = sys.argv[5:]
DOCS = None
if "--docs" in _rest:
    i = _rest.index("--docs")
    DOCS = _rest[i + 1]
    del _rest[i:i + 2]
SELECTED = _rest
EXE = os.path.join(PREFIX, "bin", "quorvex")

MAIN_TITLE = "Оценка СЗИ"
PROFILE_TITLE = "Профиль защиты"
KOEF_TITLE = "Коэффициенты важности, %"
APP_TITLE = "quorvex"  # caption of the error and message boxes: the executable's name
TIMEOUT = 15
SCREEN = (1280, 1024)

# The places of the controls come from the forms' stored layout, in client coordinates
# (below the menu bar): {form: {"client": [w, h], "controls": {name: {"rect": [...]}}}}.
with open(os.path.join(TOOLS, "layout.json"), encoding="utf-8") as _f:
    LAYOUT = json.load(_f)


def client_size(form):
    return tuple(LAYOUT[form]["client"])


def rect(form, control):
    return tuple(LAYOUT[form]["controls"][control]["rect"])


def centre(form, control):
    x, y, w, h = rect(form, control)
    return x + w // 2, y + h // 2


MAIN_CLIENT = client_size("Form1")
PROFILE_CLIENT = client_size("Profil_Form")
KOEF_CLIENT = client_size("KoefForm")

GRID = rect("Form1", "DBGrid1")[:2]
GRID_SIZE = rect("Form1", "DBGrid1")[2:]
STAGE_COL_WIDTH, VALUE_COL_WIDTH = LAYOUT["Form1"]["controls"]["DBGrid1"]["columns"][:2]
TRACKBAR = rect("Form1", "TrackBar1")
EXIT_BUTTON = centre("Form1", "Button1")
MEMO = centre("Form1", "DBMemo1")
# "заданный": the radio group's second column, on its one row of items.
REQUIRED_ITEM = (rect("Form1", "RadioGroup1")[0] + 150, rect("Form1", "RadioGroup1")[1] + 25)
MENU_VIEW = (40, -10)  # "Просмотр" on the menu bar, above the client area
PROFILE_MODE_GROUP = rect("Profil_Form", "RadioGroup1")  # three items side by side
KOEF_EXIT = centre("KoefForm", "Button1")  # "Выход"
KOEF_EDIT1 = centre("KoefForm", "Edit1")


class Failure(Exception):
    pass


def run(*args, check=True, **kw):
    return subprocess.run(list(args), check=check, capture_output=True, **kw)


def wait_for(pred, what, timeout=TIMEOUT):
    deadline = time.time() + timeout
    while True:
        value = pred()
        if value:
            return value
        if time.time() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.1)


class Image:
    """A window's pixels, from a binary PPM."""

    def __init__(self, data):
        # P6 header: magic, width, height, maxval, each followed by whitespace.
        fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        if not fields:
            raise Failure("cannot read a window's picture")
        self.width, self.height = int(fields.group(1)), int(fields.group(2))
        self.pixels = data[fields.end():]

    def rgb(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])

    def count(self, colour, tolerance=24):
        n = 0
        r0, g0, b0 = colour
        p = self.pixels
        for i in range(0, len(p) - 2, 3):
            if abs(p[i] - r0) <= tolerance and abs(p[i + 1] - g0) <= tolerance \
                    and abs(p[i + 2] - b0) <= tolerance:
                n += 1
        return n


class Desktop:
    """An X server with openbox, for one test."""

    def __init__(self):
        # Xvfb picks a free display itself and names it on the pipe: tests run in
        # parallel, and a free number looked up beforehand can be taken by another.
        rfd, wfd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1280x1024x24", "-dpi", "96",
             "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(wfd,))
        os.close(wfd)
        with os.fdopen(rfd) as f:
            number = f.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.display = f":{number}"
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("QT_QPA_PLATFORM", None)
        deadline = time.time() + 10
        while run("xdpyinfo", check=False, env=self.env).returncode != 0:
            if time.time() > deadline:
                raise Failure("Xvfb did not start")
            time.sleep(0.1)
        self.wm = None
        for attempt in range(3):
            log = tempfile.TemporaryFile()
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=log)
            # openbox names itself on the root window once it manages the screen.
            deadline = time.time() + TIMEOUT
            while self.wm.poll() is None and time.time() < deadline:
                if b"_NET_SUPPORTING_WM_CHECK" in run("xprop", "-root", check=False, env=self.env).stdout:
                    return
                time.sleep(0.1)
            if self.wm.poll() is None:
                self.wm.kill()
            self.wm.wait()
            log.seek(0)
            err = log.read().decode(errors="replace").strip()
            print(f"openbox did not start (attempt {attempt + 1}, status {self.wm.returncode}): {err}",
                  file=sys.stderr)
        self.close()
        raise Failure("openbox did not start")

    def close(self):
        for p in (self.wm, self.xvfb):
            if p is None:
                continue
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()

    def xdotool(self, *args):
        return run("xdotool", *args, env=self.env).stdout.decode()

    def windows(self, name):
        r = run("xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(name)}$",
                check=False, env=self.env)
        return [w for w in r.stdout.decode().split() if w]

    def wait_window(self, name, timeout=TIMEOUT):
        """The newest window of that name, once it holds the focus and is drawn."""
        ws = wait_for(lambda: self.windows(name), f"a window named {name!r}", timeout)
        self.wait_active(ws[-1], name, timeout)
        return ws[-1]

    def wait_active(self, wid, name, timeout=TIMEOUT):
        """Until the window holds the focus and is drawn."""
        wait_for(lambda: self.active() == wid, f"the window {name!r} to take the focus", timeout)
        self.settle(wid)

    def viewable(self, wid):
        r = run("xwininfo", "-id", wid, check=False, env=self.env)
        return r.returncode == 0 and b"IsViewable" in r.stdout

    def active(self):
        return run("xdotool", "getactivewindow", check=False, env=self.env).stdout.decode().strip()

    def settle(self, wid=None, timeout=5):
        """Waits until the window (the active one by default) shows the same picture
        twice running: the program has drawn what the last input did."""
        wid = wid or self.active()
        if not wid:
            return
        last = None
        deadline = time.time() + timeout
        while True:
            if not self.viewable(wid):
                return  # the window went: nothing more to draw
            try:
                r = run("import", "-window", wid, "-depth", "8", "ppm:-", check=False,
                        env=self.env, timeout=1)
            except subprocess.TimeoutExpired:
                return  # import waits on a window that went just now
            if r.returncode != 0:
                return
            if r.stdout == last:
                return
            if time.time() > deadline:
                raise Failure(f"window {wid} kept changing")
            last = r.stdout
            time.sleep(0.03)

    def wait_gone(self, name, timeout=TIMEOUT):
        wait_for(lambda: not self.windows(name), f"the window {name!r} to go", timeout)

    def geometry(self, wid):
        # xwininfo, not xdotool: under a reparenting window manager xdotool adds the
        # frame's offset once too often.
        out = run("xwininfo", "-id", wid, env=self.env).stdout.decode()
        g = dict(re.findall(r"^\s*(Absolute upper-left [XY]|Width|Height):\s*(-?\d+)", out, re.M))
        return (int(g["Absolute upper-left X"]), int(g["Absolute upper-left Y"]),
                int(g["Width"]), int(g["Height"]))

    def frame(self, wid):
        """The window as the user sees it: its frame's place and size."""
        x, y, w, h = self.geometry(wid)
        out = run("xprop", "-id", wid, "_NET_FRAME_EXTENTS", env=self.env).stdout.decode()
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        left, right, top, bottom = (int(v) for v in m.groups()) if m else (0, 0, 0, 0)
        return x - left, y - top, w + left + right, h + top + bottom

    def client_origin(self, wid, client_height):
        # The client area lies below the menu bar, at the bottom of the window.
        x, y, w, h = self.geometry(wid)
        return x, y + h - client_height

    def click(self, x, y, button=1):
        # "mousemove --sync" waits for a motion, so it stalls when the pointer is there.
        here = re.match(r"x:(-?\d+) y:(-?\d+)", self.xdotool("getmouselocation"))
        if not here or (int(here.group(1)), int(here.group(2))) != (x, y):
            self.xdotool("mousemove", "--sync", str(x), str(y))
        self.xdotool("click", str(button))
        self.settle()

    def key(self, *keys):
        for k in keys:
            self.xdotool("key", "--clearmodifiers", k)
            self.settle()

    def type(self, text):
        # Cyrillic is typed on a Russian keymap, where xdotool finds every character on
        # a key of the first group. Otherwise it remaps a spare key per character, or
        # switches groups, and under load Qt reads some keys with the wrong mapping.
        # Latin letters go on the US keymap; digits, blanks and punctuation on either.
        runs = []
        for c in text:
            script = "ru" if ord(c) > 127 else "us" if c.isalpha() else None
            if runs and (script is None or script == runs[-1][0] or runs[-1][0] is None):
                runs[-1][0] = runs[-1][0] or script
                runs[-1][1] += c
            else:
                runs.append([script, c])
        layout = "us"
        for script, chunk in runs:
            if (script or layout) != layout:
                layout = script
                self.set_layout(layout)
            self.xdotool("type", "--delay", "30", chunk)
        self.settle()
        if layout != "us":
            self.set_layout("us")

    def set_layout(self, layout):
        # The server sends the new keymap to the program ahead of the keys that follow.
        run("setxkbmap", "-layout", layout, env=self.env)
        wait_for(lambda: re.search(rf"^layout:\s*{layout}$",
                                   run("setxkbmap", "-query", env=self.env).stdout.decode(), re.M),
                 f"the {layout} keymap")

    def capture(self, wid):
        return Image(run("import", "-window", wid, "-depth", "8", "ppm:-", env=self.env).stdout)

    def screenshot(self, path, wid="root"):
        run("import", "-window", wid, path, env=self.env, check=False)


class Program:
    def __init__(self, desk, workdir, config, path=None, unset=()):
        self.desk = desk
        env = dict(desk.env, XDG_CONFIG_HOME=config, HOME=config)
        if path:
            env["PATH"] = path + ":" + env.get("PATH", "")
        for name in unset:
            env.pop(name, None)
        self.proc = subprocess.Popen([EXE], cwd=workdir, env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait_exit(self, timeout=TIMEOUT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")

    def running(self):
        return self.proc.poll() is None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def dump(tool, path):
    r = run(os.path.join(TOOLS, tool), path, check=False)
    if r.returncode != 0:
        raise Failure(f"{tool} {path}: {r.stderr.decode().strip()}")
    lines = r.stdout.decode().rstrip("\n").split("\n")
    header = lines[0].split("\t")
    return [dict(zip(header, l.split("\t"))) for l in lines[1:]]


def read_registry(config):
    """The values of Software\\Quorvex in the registry store, as integers."""
    path = os.path.join(config, "quorvex", "registry.reg")
    values, inside = {}, False
    with open(path, encoding="utf-8-sig") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                inside = line == r"[HKEY_CURRENT_USER\Software\Quorvex]"
            elif inside:
                m = re.fullmatch(r'"([^"]+)"=dword:([0-9a-fA-F]{8})', line)
                if m:
                    v = int(m.group(2), 16)
                    values[m.group(1)] = v - (1 << 32) if v >= 1 << 31 else v
    return values


DEFAULT_KOEF = dict(
    {f"o{i}": 25 for i in range(1, 5)}, **{f"nn{i}": 20 for i in range(1, 6)},
    **{f"e{i}": 15 for i in range(1, 7)}, e7=10)


def field_of(direction, base, required=False):
    """The data.db field that the grid's value column shows."""
    return str(4 * (direction - 1) + base + (20 if required else 0))


def cell_value(data, row, field):
    text = dump("tabledump", data)[row][field]
    return float(text) if text else None


def expect_cells(before, after, changes, what):
    """Every cell of `after` equals `before`, except `changes` {(row, field): value}."""
    if len(after) != len(before):
        raise Failure(f"{what}: {len(after)} rows, expected {len(before)}")
    for r, (old, new) in enumerate(zip(before, after)):
        for field, value in old.items():
            want = changes.get((r, field))
            if want is None:
                if new[field] != value:
                    raise Failure(f"{what}: row {r} field {field} changed: {value!r} -> {new[field]!r}")
            elif isinstance(want, float):
                if new[field] == "" or float(new[field]) != want:
                    raise Failure(f"{what}: row {r} field {field} = {new[field]!r}, expected {want!r}")
            elif new[field] != want:
                raise Failure(f"{what}: row {r} field {field} = {new[field]!r}, expected {want!r}")


class MainWindow:
    """The main window of a running program, addressed by its stored layout."""

    def __init__(self, ctx, prog):
        self.ctx, self.desk, self.prog = ctx, ctx.desk, prog
        self.wid = self.desk.wait_window(MAIN_TITLE)
        x, y, w, h = self.desk.geometry(self.wid)
        if w != MAIN_CLIENT[0] or h <= MAIN_CLIENT[1]:
            raise Failure(f"main window is {w}x{h}, expected {MAIN_CLIENT[0]} wide with a menu bar")
        self.origin = (x, y + h - MAIN_CLIENT[1])
        self.rows = None

    def at(self, cx, cy):
        return self.origin[0] + cx, self.origin[1] + cy

    def click(self, cx, cy):
        self.desk.click(*self.at(cx, cy))

    def grid_rows(self, count):
        """Centres (client y) of the grid's first `count` data rows, found from the row
        lines that the grid draws, looked for just inside the first value column."""
        if self.rows is None:
            img = self.desk.capture(self.wid)
            top = img.height - MAIN_CLIENT[1]
            x = GRID[0] + STAGE_COL_WIDTH + 8
            lines, prev = [], False
            for cy in range(GRID[1], GRID[1] + GRID_SIZE[1]):
                r, g, b = img.rgb(x, top + cy)
                dark = r + g + b < 3 * 210
                if dark and not prev:
                    lines.append(cy)
                prev = dark
            # The first line is the grid's top edge, the next ends the title row.
            bands = list(zip(lines[1:], lines[2:]))
            if len(bands) < count:
                raise Failure(f"found {len(bands)} grid rows, expected {count}")
            self.rows = [(a + b) // 2 + 1 for a, b in bands[:count]]
        return self.rows

    def cell(self, row, column, rows=7):
        """Client coordinates of a data cell: column 0 is the stage names."""
        y = self.grid_rows(rows)[row]
        if column == 0:
            x = GRID[0] + STAGE_COL_WIDTH // 2
        else:
            x = GRID[0] + 2 + STAGE_COL_WIDTH + VALUE_COL_WIDTH * (column - 1) + VALUE_COL_WIDTH // 2
        return x, y

    def click_cell(self, row, column, rows=7):
        self.click(*self.cell(row, column, rows))

    def menu(self, down):
        """Opens "Просмотр" and chooses its item number `down` (1 is the first)."""
        self.click(*MENU_VIEW)
        self.desk.key(*["Down"] * down, "Return")

    def exit_button(self):
        self.click(*EXIT_BUTTON)


TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


# --- the tests ---------------------------------------------------------------

@test
def slider_keys_write_the_selected_cell(ctx):
    """A value cell selected, the slider moved by a click in its channel and by keys:
    each step lands in data.db at once, as k/100 in that cell and nowhere else."""
    data = os.path.join(ctx.workdir, "data.db")
    before = {tool: dump(tool, data) for tool in ("tabledump", "pxlibdump")}
    main = MainWindow(ctx, ctx.start())
    row, base = 0, 1
    field = field_of(1, base)
    start = round(float(before["tabledump"][row][field]) * 100)
    if not 10 <= start <= 90:
        raise Failure(f"the sample cell holds {start}%; the test needs room to move")

    main.click_cell(row, base)
    ctx.doc_shot(main.wid, "main")
    channel_y = TRACKBAR[1] + 14
    steps = [
        ("click in the channel right of the thumb", lambda: main.click(TRACKBAR[0] + TRACKBAR[2] - 8, channel_y), +5),
        ("Right", lambda: main.desk.key("Right"), +1),
        # As the original platform's trackbar: Page Up moves towards the minimum.
        ("Page Up", lambda: main.desk.key("Prior"), -5),
        ("Page Down", lambda: main.desk.key("Next"), +5),
        ("Left", lambda: main.desk.key("Left"), -1),
    ]
    k = start
    for what, act, delta in steps:
        act()
        k += delta
        want = k / 100
        wait_for(lambda: cell_value(data, row, field) == want, f"{what}: field {field} = {want}",
                 timeout=5)
        for tool in ("tabledump", "pxlibdump"):
            expect_cells(before[tool], dump(tool, data), {(row, field): want}, f"after {what} ({tool})")
    main.desk.key("alt+F4")
    if main.prog.wait_exit() != 0:
        raise Failure("exit code not 0")


@test
def required_value_on_another_tab(ctx):
    """Keys on the tab control and the item "заданный" remap the value columns: a
    cell of "ПЭМИН", required, base 3, row 3, is written into field 35 only."""
    data = os.path.join(ctx.workdir, "data.db")
    before = {tool: dump(tool, data) for tool in ("tabledump", "pxlibdump")}
    main = MainWindow(ctx, ctx.start())
    main.grid_rows(7)
    # The tab control holds the focus at start-up: Right moves to the next tab.
    main.desk.key("Right", "Right", "Right")
    main.click(*REQUIRED_ITEM)
    row, base = 2, 3
    field = field_of(4, base, required=True)
    main.click_cell(row, base)
    start = min(max(round(float(before["tabledump"][row][field] or 0) * 100), 0), 100)
    main.click(TRACKBAR[0] + TRACKBAR[2] - 8, TRACKBAR[1] + 14)
    want = min(start + 5, 100) / 100
    wait_for(lambda: cell_value(data, row, field) == want, f"field {field} of row {row} = {want}",
             timeout=5)
    for tool in ("tabledump", "pxlibdump"):
        expect_cells(before[tool], dump(tool, data), {(row, field): want}, tool)


def vopros_rows(ctx):
    return dump("tabledump", os.path.join(ctx.workdir, "vopros.db"))


def key_index(rows, a, b, c):
    for i, r in enumerate(rows):
        if (r["A"], r["B"], r["C"]) == (str(a), str(b), str(c)):
            return i
    raise Failure(f"vopros has no row ({a}, {b}, {c})")


QUESTION = "Проверено: журнал учёта ведётся, 2 раза в год"


@test
def memo_text_stored_on_leaving(ctx):
    """A question typed into the memo reaches vopros when the focus goes to the grid,
    at the key of the selected cell (stage 2, direction 1, base 2), and only there."""
    before = vopros_rows(ctx)
    main = MainWindow(ctx, ctx.start())
    main.click_cell(1, 2)
    main.click(*MEMO)
    main.desk.key("ctrl+a")
    main.desk.type(QUESTION)
    i = key_index(before, 2, 1, 2)
    if vopros_rows(ctx)[i]["Vop"] == QUESTION:
        raise Failure("the text was stored before the memo was left")
    main.click_cell(4, 4)
    wait_for(lambda: vopros_rows(ctx)[i]["Vop"] == QUESTION, "the question in vopros", timeout=5)
    expect_cells(before, vopros_rows(ctx), {(i, "Vop"): QUESTION}, "vopros")


@test
def memo_not_stored_by_another_window(ctx):
    """Going to the profile window moves no focus inside the main window: the text
    stays unstored until the focus leaves the memo for the grid."""
    before = vopros_rows(ctx)
    main = MainWindow(ctx, ctx.start())
    main.click_cell(6, 4)
    main.click(*MEMO)
    main.desk.key("ctrl+a")
    main.desk.type(QUESTION)
    main.menu(1)
    ctx.desk.wait_window(PROFILE_TITLE)
    expect_cells(before, vopros_rows(ctx), {}, "vopros with the profile window in front")
    ctx.desk.key("alt+F4")  # hides the profile window
    ctx.desk.wait_gone(PROFILE_TITLE)
    ctx.desk.wait_active(main.wid, MAIN_TITLE)
    expect_cells(before, vopros_rows(ctx), {}, "vopros back in the main window")
    main.click_cell(0, 0)
    i = key_index(before, 7, 1, 4)
    wait_for(lambda: vopros_rows(ctx)[i]["Vop"] == QUESTION, "the question in vopros", timeout=5)
    expect_cells(before, vopros_rows(ctx), {(i, "Vop"): QUESTION}, "vopros")


@test
def exit_question_no_then_yes(ctx):
    """"&No" (the key n) leaves the program running; Enter answers "&Yes": exit code 0."""
    prog = ctx.start()
    main = MainWindow(ctx, prog)
    main.exit_button()
    ctx.desk.wait_window("Confirm")
    ctx.shot("exit-question")
    ctx.desk.key("n")
    ctx.desk.wait_gone("Confirm")
    ctx.desk.wait_active(main.wid, MAIN_TITLE)
    if not prog.running():
        raise Failure("the program ended on No")
    main.exit_button()
    ctx.desk.wait_window("Confirm")
    ctx.desk.key("Return")
    rc = prog.wait_exit()
    if rc != 0:
        raise Failure(f"exit code {rc}")


@test
def exit_button_stores_memo_before_asking(ctx):
    """The exit button takes the focus from the memo, so the text is in vopros while
    the question is shown; Escape answers No and the program goes on."""
    before = vopros_rows(ctx)
    prog = ctx.start()
    main = MainWindow(ctx, prog)
    main.click_cell(2, 3)
    main.click(*MEMO)
    main.desk.key("ctrl+a")
    main.desk.type(QUESTION)
    main.exit_button()
    ctx.desk.wait_window("Confirm")
    i = key_index(before, 3, 1, 3)
    expect_cells(before, vopros_rows(ctx), {(i, "Vop"): QUESTION}, "vopros while asking")
    ctx.desk.key("Escape")
    ctx.desk.wait_gone("Confirm")
    ctx.desk.wait_active(main.wid, MAIN_TITLE)
    if not prog.running():
        raise Failure("the program ended on Escape")


@test
def close_ends_without_question(ctx):
    """The close box and Alt+F4 end the program at once with exit code 0. A text
    left in the memo is not lost: the closing stores it."""
    before = vopros_rows(ctx)
    cases = [  # how, grid cell, its question key, text
        ("close box", (0, 1), (1, 1, 1), QUESTION),
        ("alt+F4", (1, 2), (2, 1, 2), QUESTION + " (Alt+F4)"),
    ]
    for how, cell, _, text in cases:
        prog = ctx.start()
        main = MainWindow(ctx, prog)
        main.click_cell(*cell)
        main.click(*MEMO)
        main.desk.key("ctrl+a")
        main.desk.type(text)
        if how == "alt+F4":
            main.desk.key("alt+F4")
        else:
            # openbox puts the close box at the right end of the title bar.
            x, y, w, h = main.desk.geometry(main.wid)
            main.desk.click(x + w - 11, y - 10)
        rc = prog.wait_exit()
        if rc != 0:
            raise Failure(f"{how}: exit code {rc}")
        if main.desk.windows("Confirm"):
            raise Failure(f"{how}: the exit question was asked")
    expect_cells(before, vopros_rows(ctx),
                 {(key_index(before, *key), "Vop"): text for _, _, key, text in cases}, "vopros")


@test
def missing_data_db(ctx):
    """Without data.db two error boxes come up, captioned with the program's name,
    before any window; then the main window is shown and the program runs."""
    os.remove(os.path.join(ctx.workdir, "data.db"))
    prog = ctx.start()
    for n in (1, 2):
        box = ctx.desk.wait_window(APP_TITLE)
        if ctx.desk.windows(MAIN_TITLE):
            raise Failure(f"main window shown with error box {n} up")
        ctx.shot(f"error-{n}")
        ctx.desk.key("Return")
        wait_for(lambda: box not in ctx.desk.windows(APP_TITLE), f"error box {n} to close")
    main = MainWindow(ctx, prog)  # shown, focused and drawn: start-up is over
    if ctx.desk.windows(APP_TITLE):
        raise Failure("a third error box")
    if not prog.running():
        raise Failure("the program ended")
    main.desk.key("alt+F4")
    if prog.wait_exit() != 0:
        raise Failure("exit code not 0")


PROFILE_MODES = [
    # item, picture, series colours that must show, colours that must not
    (0, "profile-quantitative", [(255, 0, 0), (0, 0, 255)], [(255, 255, 0)]),
    (1, "profile-qualitative", [(255, 0, 0)], [(0, 0, 255), (255, 255, 0)]),
    (2, "profile-system", [(255, 0, 0), (0, 0, 255), (255, 255, 0), (0, 255, 0), (128, 128, 0)], []),
]


@test
def profile_window_modes(ctx):
    """"Просмотр" → "Профиль защиты" shows the profile window; each item of its radio
    group draws its mode, told apart by the series colours."""
    main = MainWindow(ctx, ctx.start())
    main.menu(1)
    wid = ctx.desk.wait_window(PROFILE_TITLE)
    x, y, w, h = ctx.desk.geometry(wid)
    if (w, h) != PROFILE_CLIENT:
        raise Failure(f"profile window is {w}x{h}, expected {PROFILE_CLIENT}")
    for item, name, present, absent in PROFILE_MODES:
        gx, gy, gw, gh = PROFILE_MODE_GROUP
        ctx.desk.click(x + gx + item * gw // 3 + 40, y + gy + gh // 2)

        def drawn():
            img = ctx.desk.capture(wid)
            # A legend swatch at least of each colour that shows, none of the others.
            return all(img.count(c, 8) >= 30 for c in present) and \
                all(img.count(c, 8) == 0 for c in absent)
        try:
            wait_for(drawn, f"{name} drawn", timeout=5)
        finally:
            ctx.doc_shot(wid, name)
    # Closing only hides it: chosen again, the same window comes back where it was,
    # still in the last mode.
    ctx.desk.key("alt+F4")
    ctx.desk.wait_gone(PROFILE_TITLE)
    if not main.prog.running():
        raise Failure("closing the profile window ended the program")
    main.menu(1)
    again = ctx.desk.wait_window(PROFILE_TITLE)
    if ctx.desk.geometry(again) != (x, y, w, h):
        raise Failure(f"shown again at {ctx.desk.geometry(again)}, was at {(x, y, w, h)}")
    if ctx.desk.capture(again).count((255, 255, 0), 8) < 30:
        raise Failure("shown again, but not in the mode it had")


@test
def coefficients_dialog_stores_groups(ctx):
    """"Коэффициенты важности": bases 40, 30, 20, 10 are stored; directions adding up
    to 110 are refused with a message and keep their values; the dialog closes."""
    main = MainWindow(ctx, ctx.start())
    if read_registry(ctx.config) != DEFAULT_KOEF:
        raise Failure(f"start-up stored {read_registry(ctx.config)}")
    main.menu(2)
    wid = ctx.desk.wait_window(KOEF_TITLE)
    x, y, w, h = ctx.desk.geometry(wid)
    if (w, h) != KOEF_CLIENT:
        raise Failure(f"dialog is {w}x{h}, expected {KOEF_CLIENT}")
    ctx.doc_shot(wid, "coefficients")
    # The focus starts in Edit1; Tab runs the bases, then the directions.
    for i, text in enumerate(["40", "30", "20", "10", "30"]):
        if i:
            ctx.desk.key("Tab")
        ctx.desk.key("ctrl+a")
        ctx.desk.type(text)
    ctx.desk.click(x + KOEF_EXIT[0], y + KOEF_EXIT[1])
    ctx.desk.wait_window(APP_TITLE)  # the directions' message
    ctx.shot("directions-message")
    ctx.desk.key("Return")
    ctx.desk.wait_gone(KOEF_TITLE)
    want = dict(DEFAULT_KOEF, o1=40, o2=30, o3=20, o4=10)
    got = read_registry(ctx.config)
    if got != want:
        raise Failure(f"registry holds {got}, expected {want}")


@test
def coefficients_bad_number_keeps_dialog(ctx):
    """A text that is no whole number: an error box, the dialog stays open and nothing
    is stored; corrected, the dialog closes and the group is stored."""
    main = MainWindow(ctx, ctx.start())
    main.menu(2)
    wid = ctx.desk.wait_window(KOEF_TITLE)
    x, y, w, h = ctx.desk.geometry(wid)
    ctx.desk.key("ctrl+a")
    ctx.desk.type("4O")
    for text in ("30", "20", "10"):
        ctx.desk.key("Tab", "ctrl+a")
        ctx.desk.type(text)
    ctx.desk.click(x + KOEF_EXIT[0], y + KOEF_EXIT[1])
    ctx.desk.wait_window(APP_TITLE)
    ctx.desk.key("Return")
    ctx.desk.wait_gone(APP_TITLE)
    if not ctx.desk.windows(KOEF_TITLE):
        raise Failure("the dialog closed on a bad number")
    ctx.desk.wait_active(wid, KOEF_TITLE)
    if read_registry(ctx.config) != DEFAULT_KOEF:
        raise Failure("something was stored")
    ctx.desk.click(x + KOEF_EDIT1[0], y + KOEF_EDIT1[1])
    ctx.desk.key("ctrl+a")
    ctx.desk.type("40")
    ctx.desk.click(x + KOEF_EXIT[0], y + KOEF_EXIT[1])
    ctx.desk.wait_gone(KOEF_TITLE)
    want = dict(DEFAULT_KOEF, o1=40, o2=30, o3=20, o4=10)
    if read_registry(ctx.config) != want:
        raise Failure(f"registry holds {read_registry(ctx.config)}")


@test
def windows_centred_by_their_frame(ctx):
    """The main window, the coefficients dialog and an error box stand in the middle of
    the screen as the user sees them, title bar and frame included."""
    def expect_centred(wid, what):
        # Placing settles once the window manager has framed the window.
        def centred():
            x, y, w, h = ctx.desk.frame(wid)
            return abs(2 * x + w - SCREEN[0]) <= 2 and abs(2 * y + h - SCREEN[1]) <= 2
        wait_for(centred, f"{what} centred, frame at {ctx.desk.frame(wid)}", timeout=5)

    main = MainWindow(ctx, ctx.start())
    expect_centred(main.wid, "the main window")
    main.menu(2)
    wid = ctx.desk.wait_window(KOEF_TITLE)
    expect_centred(wid, "the coefficients dialog")
    x, y, w, h = ctx.desk.geometry(wid)
    ctx.desk.key("ctrl+a")
    ctx.desk.type("4O")
    ctx.desk.click(x + KOEF_EXIT[0], y + KOEF_EXIT[1])
    box = ctx.desk.wait_window(APP_TITLE)
    expect_centred(box, "the error box")
    ctx.desk.key("Return")
    ctx.desk.wait_gone(APP_TITLE)


# --- runner ------------------------------------------------------------------

@test
def title_without_a_locale(ctx):
    """No locale in the environment, as on a minimal system: the old-style WM_NAME
    still holds the main window's title, for the tools that read only that."""
    unset = [n for n in os.environ if n in ("LANG", "LANGUAGE") or n.startswith("LC_")]
    main = MainWindow(ctx, ctx.start(unset=unset))
    out = run("xprop", "-id", main.wid, "WM_NAME",
              env=dict(ctx.desk.env, LC_ALL="C.UTF-8")).stdout.decode().strip()
    m = re.fullmatch(r'WM_NAME\((\w+)\) = "(.*)"', out)
    if not m or m.group(2) != MAIN_TITLE:
        raise Failure(f"WM_NAME reads {out!r}, expected {MAIN_TITLE!r}")
    main.desk.key("alt+F4")
    if main.prog.wait_exit() != 0:
        raise Failure("exit code not 0")


class Context:
    def __init__(self, name, desk, root):
        self.name, self.desk, self.root = name, desk, root
        self.workdir = os.path.join(root, "work")
        self.config = os.path.join(root, "config")
        shutil.copytree(SAMPLE, self.workdir)
        os.makedirs(self.config)
        self.programs = []
        self.shots = []
        self.docs = []

    def start(self, path=None, unset=()):
        p = Program(self.desk, self.workdir, self.config, path, unset)
        self.programs.append(p)
        return p

    def shot(self, label):
        path = os.path.join(self.root, f"{self.name}-{label}.png")
        self.desk.screenshot(path)
        self.shots.append(path)
        return path

    def doc_shot(self, wid, name):
        """A picture of one window, for the README."""
        path = os.path.join(self.root, f"{name}.png")
        # A palette of 256 colours keeps these pictures of text and flat bars small.
        run("import", "-window", wid, "-strip", f"PNG8:{path}", env=self.desk.env)
        self.shots.append(path)
        self.docs.append(path)


@test
def reference_document_starts_minimised(ctx):
    """"Помощь → О программе": the chosen document's word processor window is
    minimised and the dialog keeps the focus, also when the word processor restores
    its window while it loads. The word processor is a stand-in that, like
    LibreOffice's starter, runs the program with the window as its child; a second
    start hands the document over to the first, which opens the window, as
    LibreOffice does when it already runs."""
    bindir = os.path.join(ctx.root, "bin")
    os.makedirs(bindir)
    fake = os.path.join(bindir, "soffice")
    # Beside the starter, as LibreOffice's program lies beside its starter.
    stub = os.path.join(bindir, "xwindow_stub")
    shutil.copy(os.path.join(TOOLS, "xwindow_stub"), stub)
    fifo = os.path.join(ctx.root, "instance")
    with open(fake, "w") as f:
        f.write(f"#!/bin/sh\nif [ -p '{fifo}' ]; then exec '{stub}' --hand-over '{fifo}'; fi\n"
                f"mkfifo '{fifo}'\n'{stub}' --serve '{fifo}' &\nwait\n")
    os.chmod(fake, 0o755)
    main = MainWindow(ctx, ctx.start(path=bindir))
    main.click(*MENU_VIEW)
    ctx.desk.key("Right", "Down", "Return")
    dialog = ctx.desk.wait_window("О программе")

    def kept_minimised(name, what):
        def windows():
            r = run("xdotool", "search", "--name", f"^{name}$", check=False, env=ctx.desk.env)
            return r.stdout.decode().split()

        wid = wait_for(windows, what)[-1]

        def state():
            return run("xprop", "-id", wid, "WM_STATE", check=False,
                       env=ctx.desk.env).stdout.decode()

        wait_for(lambda: "Iconic" in state(), f"{what} to be minimised")
        wait_for(lambda: ctx.desk.xdotool("getactivewindow").strip() == dialog,
                 "the dialog to have the focus")
        time.sleep(2.5)  # the stand-in has mapped its window again meanwhile
        if "Iconic" not in state():
            raise Failure(f"{what} came back")
        if ctx.desk.xdotool("getactivewindow").strip() != dialog:
            raise Failure("the dialog lost the focus")

    ctx.desk.key("space")  # the first item has the focus
    kept_minimised("quorvex-stub", "the word processor's window")
    # Once the first start is no longer watched, the next document opens in the
    # running instance.
    time.sleep(20)
    ctx.desk.key("Down")
    kept_minimised("quorvex-stub-2", "the running word processor's new window")
    ctx.shot("dialog-kept")


def on_alarm(signum, frame):
    raise Failure("timed out")


def main():
    signal.signal(signal.SIGALRM, on_alarm)
    os.makedirs(OUT, exist_ok=True)
    passed = failed = 0
    for fn in TESTS:
        if SELECTED and fn.__name__ not in SELECTED:
            continue
        for old in os.listdir(OUT):
            if old.startswith(fn.__name__ + "-"):
                os.remove(os.path.join(OUT, old))
        try:
            desk = Desktop()
        except Failure as e:
            print(f"FAIL {fn.__name__}: {e}", flush=True)
            failed += 1
            continue
        root = tempfile.mkdtemp(prefix=f"qv-e2e-{fn.__name__}-")
        ctx = Context(fn.__name__, desk, root)
        ok = False
        try:
            signal.alarm(90)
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
        for s in ctx.shots:
            if os.path.exists(s):
                shutil.copy(s, OUT)
        if ok and DOCS:
            os.makedirs(DOCS, exist_ok=True)
            for s in ctx.docs:
                shutil.copy(s, DOCS)
        shutil.rmtree(root, ignore_errors=True)
        print(f"{'PASS' if ok else 'FAIL'} {fn.__name__}", flush=True)
        passed += ok
        failed += not ok
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
