#!/usr/bin/env python3
"""pathplot end to end: the real program in a real X display, driven by real X input; and on a
headless Wayland compositor.

Every X test starts its own Xvfb (no window manager, so the window lands exactly where the program
puts it), a private D-Bus session bus (Qt's accessibility bridge talks to it) unless the test is
about running without one, and pathplot in a temporary working directory.
Input goes through the XTEST extension (xdotool); the screen is read back with ImageMagick's
`import` from the window itself, which without a window manager has no frame: the picture is
exactly the client area. The error dialog's title and text and the
buttons are read through the accessibility tree (AT-SPI, Qt's bridge switched on with
QT_LINUX_ACCESSIBILITY_ALWAYS_ON, queried by atspi_probe.py with pyatspi in a process of its own).
Every step has a bounded time, so a hang fails the test instead of hanging the run.

The Wayland tests start weston with its headless backend and a runtime folder of their own. There
the window's title is seen in the Wayland protocol as pathplot sends it (WAYLAND_DEBUG=client),
and that the program answers through the accessibility tree: a press of "vykresli" through AT-SPI
brings up the error dialog, and OK through AT-SPI closes it.

Usage: e2e_test.py --pathplot PATH --check PATH [--artifacts DIR] [unittest arguments]
Exits 77 when every test that ran was skipped (no X server, or a missing tool): CTest then
reports the test as skipped.
"""

import argparse
import ctypes
import json
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(HERE))
import unittest_status  # noqa: E402  (the exit status that CTest reads)

PATHPLOT = None
CHECK = None
ARTIFACTS = None

STEP = 15.0  # seconds that any one step may take before the test fails
SETTLE = 2.0  # seconds that a changed picture must stay the same to count as the final one
SCREEN = (1600, 1200)  # room for the window grown to 1000 x 800 at (343, 28)
WINDOW_AT = (343, 28)
CLIENT = (801, 647)
SURFACE = (800, 600)
BUTTONS = {"vykresli": (16, 616, 75, 25), "premaz": (112, 616, 75, 25)}
WHITE = (255, 255, 255)
DIALOG_TEXT = ("{}\n\nPress OK to ignore and risk data corruption.\n"
               "Press Cancel to kill the program.")

# Paths whose plots are compared with pathplot-check's rendering of the same file.
PATHS = {
    "segment": b"0 0\n100 0\n",
    "corners": b"-300 200\n-100 -150\n50 120\t\n250 -250\r\n260 240\r-20 10\n",
    "clipped": b"-500 0\n0 400\n500 -50\n-10 -310\n",
    "far": b"-1400 0\n1400 1\n2000000000 -2000000000\n",
    "frame": b"-395 295\n395 295\n395 -295\n-395 -295\n-395 295\n395 -295\n",
}


class Image:
    """An RGB picture, 3 bytes a pixel, rows top to bottom."""

    def __init__(self, width, height, rgb):
        assert len(rgb) == width * height * 3
        self.width, self.height, self.rgb = width, height, bytes(rgb)

    @classmethod
    def from_ppm(cls, data):
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError("not an 8-bit binary PPM")
        width, height = int(fields[1]), int(fields[2])
        pos += 1
        return cls(width, height, data[pos:pos + width * height * 3])

    @classmethod
    def filled(cls, width, height, colour):
        return cls(width, height, bytes(colour) * (width * height))

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def crop(self, x, y, width, height):
        rows = [self.rgb[((y + r) * self.width + x) * 3:((y + r) * self.width + x + width) * 3]
                for r in range(height)]
        return Image(width, height, b"".join(rows))

    def darkest(self, other):
        """Both drawings on one surface: black wherever either is black."""
        return Image(self.width, self.height, bytes(map(min, self.rgb, other.rgb)))

    def whitened(self, width, height):
        """This picture with its top-left width × height rectangle painted white."""
        out = bytearray(self.rgb)
        for y in range(min(height, self.height)):
            start = y * self.width * 3
            out[start:start + min(width, self.width) * 3] = b"\xff" * (min(width, self.width) * 3)
        return Image(self.width, self.height, out)

    def differences(self, other):
        """The count of differing pixels and their bounding box."""
        count, box = 0, None
        for y in range(self.height):
            row = slice(y * self.width * 3, (y + 1) * self.width * 3)
            a, b = self.rgb[row], other.rgb[row]
            if a == b:
                continue
            for x in range(self.width):
                if a[3 * x:3 * x + 3] != b[3 * x:3 * x + 3]:
                    count += 1
                    box = (x, y, x, y) if box is None else (
                        min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y))
        return count, box

    def colours(self):
        return {self.rgb[i:i + 3] for i in range(0, len(self.rgb), 3)}

    def __eq__(self, other):
        return (self.width, self.height, self.rgb) == (other.width, other.height, other.rgb)

    def save(self, path):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height) + self.rgb)


def run(args, timeout=STEP, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    return subprocess.run(args, timeout=timeout, check=False, **kwargs)


def wait_for(what, probe, timeout=STEP, interval=0.05):
    """Polls `probe` until it returns something true; fails with `what` after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def reference(path_bytes, directory):
    """pathplot-check's picture of one "vykresli" press on a fresh white surface."""
    source = os.path.join(directory, "reference.txt")
    png = os.path.join(directory, "reference.png")
    with open(source, "wb") as f:
        f.write(path_bytes)
    result = run([CHECK, "--png", png, source])
    if result.returncode != 0:
        raise AssertionError("pathplot-check --png failed: " + result.stderr.decode())
    converted = run(["convert", png, "-depth", "8", "ppm:-"])
    if converted.returncode != 0:
        raise AssertionError("convert failed: " + converted.stderr.decode())
    image = Image.from_ppm(converted.stdout)
    if (image.width, image.height) != SURFACE:
        raise AssertionError(f"reference is {image.width} x {image.height}")
    return image


def with_changes(env, changes):
    """`env` with `changes` applied: a value of None removes the variable."""
    env = dict(env)
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def processes_with(entry):
    """The processes whose environment holds `entry` ("NAME=value"), other than this one."""
    wanted, found = entry.encode(), []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if wanted in f.read().split(b"\0") and int(pid) != os.getpid():
                    found.append(int(pid))
        except OSError:
            pass
    return found


def folder_contents(folder):
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, dirs, files in os.walk(folder) for name in dirs + files)


def walk(node):
    yield node
    for child in node.get("children", []):
        yield from walk(child)


class Session:
    """One X display with pathplot running in it."""

    def __init__(self, test, accessibility=False, env=None, bus=True):
        self.test = test
        self.accessibility = accessibility
        self.bus = bus
        self.pathplot_env = env or {}  # more environment for pathplot only; None removes
        self.processes = []  # everything started here, stopped in reverse order
        self.tmp = tempfile.TemporaryDirectory(prefix="pathplot-e2e-")
        self.dir = self.tmp.name
        self.env = None
        self.app = None
        self.window = None
        self.known = None  # the surface as last confirmed
        self.shots = 0
        self.exe = None  # the program run in PATHPLOT's place, and the argv[0] it is given
        self.argv0 = None

    # -- start and stop ---------------------------------------------------------------------

    def start(self):
        self._start_x()
        self._start_bus()
        self._start_pathplot()
        return self

    def _spawn(self, args, **kwargs):
        process = subprocess.Popen(args, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def _start_x(self):
        for tool in ("Xvfb", "xdotool", "xwininfo", "xprop", "import", "convert"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest(f"{tool} is not installed (scripts/deps.sh installs it)")
        read, write = os.pipe()
        log = open(os.path.join(self.dir, "xvfb.log"), "wb")
        try:
            self._spawn(["Xvfb", "-displayfd", str(write), "-screen", "0",
                         f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "-noreset",
                         # a key held while the machine is busy must not repeat
                         "-ardelay", "30000"],
                        pass_fds=(write,), stdout=log, stderr=log, stdin=subprocess.DEVNULL)
        finally:
            os.close(write)
            log.close()
        number = b""
        deadline = time.monotonic() + STEP
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read], [], [], deadline - time.monotonic())
            if not ready:
                break
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip().isdigit():
            raise unittest.SkipTest("no X server could be started (Xvfb): "
                                    + self.read_log("xvfb.log")[-300:])
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("QT_", "DBUS_", "WAYLAND", "XDG_SESSION"))}
        self.env["DISPLAY"] = ":" + number.strip().decode()
        self.env["XDG_RUNTIME_DIR"] = os.path.join(self.dir, "run")
        os.mkdir(self.env["XDG_RUNTIME_DIR"], 0o700)

    def _start_bus(self):
        if not self.bus:
            return
        daemon = shutil.which("dbus-daemon")
        if daemon is None:
            if self.accessibility:
                raise unittest.SkipTest("dbus-daemon is not installed")
            self.env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"  # no autolaunched daemon
            return
        process = self._spawn([daemon, "--session", "--nofork", "--nopidfile",
                               "--print-address=1"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, env=self.env)
        ready, _, _ = select.select([process.stdout], [], [], STEP)
        address = process.stdout.readline().decode().strip() if ready else ""
        if not address:
            raise AssertionError("the D-Bus session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        if self.accessibility:
            if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
                raise unittest.SkipTest("at-spi2-core is not installed")
            if run([sys.executable, "-c", "import pyatspi"]).returncode != 0:
                raise unittest.SkipTest(f"{sys.executable} cannot import pyatspi "
                                        "(Debian: python3-pyatspi)")
            # The bus launcher is started by D-Bus activation when Qt asks for the a11y bus.
            self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"

    def _start_pathplot(self):
        env = with_changes(dict(self.env, QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8",
                                ASAN_OPTIONS="detect_leaks=0"), self.pathplot_env)
        out = open(os.path.join(self.dir, "pathplot.log"), "wb")
        self.app = self._spawn([self.argv0 or PATHPLOT], executable=self.exe or PATHPLOT,
                               cwd=self.dir, env=env, stdin=subprocess.DEVNULL, stdout=out,
                               stderr=out)
        out.close()
        self.window = self.wait_window("Form1")
        # The first painting is done once the surface shows white.
        wait_for("the first painting",
                 lambda: self.surface().pixel(SURFACE[0] - 1, SURFACE[1] - 1) == WHITE)
        self.known = Image.filled(*SURFACE, WHITE)
        # How a button looks with and without the focus (vykresli has it at first).
        self.looks = {True: self.button_edge("vykresli"), False: self.button_edge("premaz")}

    def button_edge(self, name):
        """The top edge of a button, which shows the focus; the caption does not reach it."""
        left, top, width, _ = BUTTONS[name]
        return self.client().crop(left, top, width, 1)

    def wait_focus(self, name):
        """Waits until `name` has the focused look and the other button the plain one."""
        wait_for(f"the focus on {name}",
                 lambda: all(self.button_edge(b) == self.looks[b == name] for b in BUTTONS))

    def stop(self):
        # A crash (or a sanitizer's report) that no step noticed still fails the test.
        status = self.app.poll() if self.app else None
        log = self.read_log("pathplot.log")
        self._stop_processes()
        self.tmp.cleanup()
        if status not in (None, 0):
            raise AssertionError(f"pathplot ended with status {status}: {log[-2000:]}")

    def _stop_processes(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait(timeout=5)
            if process.stdout is not None:
                process.stdout.close()

    def read_log(self, name):
        try:
            with open(os.path.join(self.dir, name), "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    # -- X -----------------------------------------------------------------------------------

    def x(self, *args):
        result = run(list(args), env=self.env)
        if result.returncode != 0:
            raise AssertionError(f"{' '.join(args)} failed: {result.stderr.decode().strip()}")
        return result.stdout.decode()

    def windows(self, title):
        """The viewable windows with exactly this title."""
        result = run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], env=self.env)
        return [int(w) for w in result.stdout.split()]

    def wait_window(self, title):
        def found():
            if self.app.poll() is not None:
                raise AssertionError(f"pathplot ended with status {self.app.returncode} before "
                                     f"showing {title!r}: {self.read_log('pathplot.log')}")
            windows = self.windows(title)
            return windows[0] if len(windows) == 1 else None
        return wait_for(f"a window titled {title!r}", found)

    def geometry(self, window=None):
        """(x, y, width, height) of a window, its position on the screen."""
        info = self.x("xwininfo", "-id", str(window or self.window))
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def client(self):
        """A screenshot of the window's client area: without a window manager, the window."""
        shot = run(["import", "-silent", "-window", str(self.window), "-depth", "8", "ppm:-"],
                   env=self.env)
        if shot.returncode != 0:
            raise AssertionError("import failed: " + shot.stderr.decode())
        return Image.from_ppm(shot.stdout)

    def surface(self):
        image = self.client()
        return image.crop(0, 0, min(image.width, SURFACE[0]), min(image.height, SURFACE[1]))

    def click(self, name):
        """A left click in the middle of a button."""
        left, top, width, height = BUTTONS[name]
        x, y, _, _ = self.geometry()
        self.x("xdotool", "mousemove", str(x + left + width // 2), str(y + top + height // 2),
               "click", "1", "mousemove", "0", "0")  # away, so that no button looks hovered

    def click_middle(self, rect):
        """A left click in the middle of a rectangle on the screen: (x, y, width, height)."""
        x, y, width, height = rect
        self.x("xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1")

    def plot(self, name):
        """Plots PATHS[name] with a click on vykresli, and waits for pathplot-check's picture of
        it on the surface, which it returns."""
        expected = self.test.reference(name)
        self.write_input(PATHS[name])
        self.click("vykresli")
        self.expect_surface(expected, f"the plot of {name!r}")
        return expected

    def key(self, *keys):
        self.x("xdotool", "key", "--delay", "20", *keys)

    def write_input(self, content):
        with open(os.path.join(self.dir, "vstup.txt"), "wb") as f:
            f.write(content)

    def expect_surface(self, expected, what):
        """Waits until the surface shows exactly `expected`; keeps the pictures on failure.

        Gives up early once the picture has left the last one confirmed here and then stayed
        the same for a while: a wrong result that has settled is not going to become right."""
        last, since = self.surface(), time.monotonic()
        deadline = since + STEP
        while last != expected:
            now = time.monotonic()
            if (self.changed(last) and now - since > SETTLE) or now > deadline:
                self.known = last
                detail = "sizes differ"
                if (last.width, last.height) == (expected.width, expected.height):
                    count, box = last.differences(expected)
                    detail = f"{count} pixels differ, within {box}"
                self.test.fail(f"{what}: {detail}; pictures in {self.keep(last, expected)}")
            time.sleep(0.05)
            current = self.surface()
            if current != last:
                last, since = current, time.monotonic()
        self.known = expected

    def changed(self, picture):
        """Whether `picture` is known to differ from the last surface confirmed here (cut to
        its size when the window is smaller)."""
        known = self.known
        if known is None or known.width < picture.width or known.height < picture.height:
            return False
        return picture != known.crop(0, 0, picture.width, picture.height)

    def keep(self, actual, expected):
        if ARTIFACTS is None:
            return "(no artifact directory given)"
        directory = os.path.join(ARTIFACTS, self.test.id().split(".", 1)[-1])
        os.makedirs(directory, exist_ok=True)
        self.shots += 1
        actual.save(os.path.join(directory, f"{self.shots}-actual.ppm"))
        expected.save(os.path.join(directory, f"{self.shots}-expected.ppm"))
        return directory

    def close(self, window=None):
        self.x(sys.executable, os.path.join(HERE, "x11_close.py"), str(window or self.window))

    def exit_status(self):
        try:
            return self.app.wait(timeout=STEP)
        except subprocess.TimeoutExpired:
            raise AssertionError("pathplot did not end") from None

    def assert_running(self):
        if self.app.poll() is not None:
            raise AssertionError(f"pathplot ended with status {self.app.returncode}")

    # -- accessibility ------------------------------------------------------------------------

    def accessible_tree(self):
        result = run([sys.executable, os.path.join(HERE, "atspi_probe.py"), str(self.app.pid)],
                     env=self.env)
        if result.returncode != 0:
            raise AssertionError("atspi_probe.py failed: " + result.stderr.decode()[-500:])
        apps = json.loads(result.stdout)
        return apps[0] if len(apps) == 1 else None

    def accessible(self, condition, what):
        """Waits until the accessibility tree has a node that meets `condition`."""
        def found():
            tree = self.accessible_tree()
            return tree and next((n for n in walk(tree) if condition(n)), None)
        return wait_for(what, found, interval=0.2)

    def dialog(self):
        return self.accessible(lambda n: n["role"] == "alert", "the error dialog")

    def no_dialog(self):
        def gone():
            tree = self.accessible_tree()
            return tree and not any(n["role"] == "alert" for n in walk(tree))
        wait_for("the error dialog to close", gone, interval=0.2)


class PathplotTest(unittest.TestCase):
    accessibility = False

    def session(self, accessibility=None, env=None, bus=True):
        session = Session(self, self.accessibility if accessibility is None else accessibility, env,
                          bus)
        self.addCleanup(session.stop)
        return session.start()

    def reference(self, name):
        with tempfile.TemporaryDirectory(prefix="pathplot-ref-") as directory:
            return reference(PATHS[name], directory)


class StartupTest(PathplotTest):
    accessibility = True

    def test_window_title_place_and_size(self):
        s = self.session()
        self.assertEqual(s.x("xdotool", "getwindowname", str(s.window)).strip(), "Form1")
        self.assertEqual(s.geometry(), WINDOW_AT + CLIENT)
        # The desktop entry's StartupWMClass matches the window's class.
        self.assertIn('WM_CLASS(STRING) = "pathplot", "pathplot"',
                      s.x("xprop", "-id", str(s.window), "WM_CLASS"))
        # The application icon that the executable carries, in each of its sizes.
        icon = s.x("xprop", "-len", "100000000", "-id", str(s.window), "_NET_WM_ICON")
        self.assertEqual(sorted(int(n) for n in re.findall(r"Icon \((\d+) x \1\)", icon)),
                         [16, 32, 48, 64, 128, 256])

    def test_white_surface_background_and_buttons(self):
        s = self.session(accessibility=False)
        client = s.client()
        self.assertEqual((client.width, client.height), CLIENT)
        self.assertEqual(client.crop(0, 0, *SURFACE).colours(), {bytes(WHITE)})
        # Outside the surface is the window's plain background, never white, and in the band
        # under the surface only the two buttons differ from it, each exactly in its place.
        background = client.pixel(SURFACE[0], 0)
        self.assertNotEqual(background, WHITE)
        self.assertEqual(client.crop(SURFACE[0], 0, 1, CLIENT[1]).colours(), {bytes(background)})
        band = client.crop(0, SURFACE[1], CLIENT[0], CLIENT[1] - SURFACE[1])
        marked = {(x, y + SURFACE[1]) for y in range(band.height) for x in range(band.width)
                  if band.pixel(x, y) != background}
        expected = {(x, y) for left, top, width, height in BUTTONS.values()
                    for x in range(left, left + width) for y in range(top, top + height)}
        self.assertTrue(marked <= expected, f"drawn outside the buttons: {sorted(marked - expected)[:5]}")
        for name, (left, top, width, height) in BUTTONS.items():
            with self.subTest(button=name):
                inside = {p for p in marked if left <= p[0] < left + width}
                self.assertEqual((min(inside)[0], min(p[1] for p in inside),
                                  max(inside)[0], max(p[1] for p in inside)),
                                 (left, top, left + width - 1, top + height - 1))

    def test_buttons_are_accessible_by_caption_and_vykresli_has_the_focus(self):
        s = self.session()
        x, y, _, _ = s.geometry()
        for name, (left, top, width, height) in BUTTONS.items():
            with self.subTest(button=name):
                button = s.accessible(lambda n: n["role"] == "push button" and n["name"] == name,
                                      f"the button {name!r}")
                self.assertEqual(button["extents"], [x + left, y + top, width, height])
                focused = name == "vykresli"
                self.assertEqual("focused" in button["states"], focused)
                # The focused button is the one that Enter presses: it has the default look.
                self.assertEqual("is default" in button["states"], focused)

    def test_focus_look_moves_with_tab_and_space_plots(self):
        s = self.session(accessibility=False)
        self.assertNotEqual(s.looks[True], s.looks[False])
        s.key("Tab")
        s.wait_focus("premaz")
        s.key("shift+Tab")
        s.wait_focus("vykresli")
        s.write_input(PATHS["segment"])
        s.key("space")
        s.expect_surface(self.reference("segment"), "Space on the focused vykresli to plot")


class PlotTest(PathplotTest):
    def test_click_plots_exactly_what_pathplot_check_renders(self):
        s = self.session()
        white = Image.filled(*SURFACE, WHITE)
        for name in ("segment", "corners", "clipped", "far"):
            with self.subTest(path=name):
                expected = self.reference(name)
                self.assertNotEqual(expected, white)
                s.write_input(PATHS[name])
                s.click("vykresli")
                s.expect_surface(expected, f"the plot of {name!r}")
                s.click("premaz")
                s.expect_surface(white, "premaz to whiten the surface")

    def test_plots_accumulate_and_premaz_clears(self):
        s = self.session()
        first, second = self.reference("segment"), self.reference("corners")
        s.write_input(PATHS["segment"])
        s.click("vykresli")
        s.expect_surface(first, "the first plot")
        # The same file again changes nothing (pixels are replaced, not inverted).
        s.click("vykresli")
        s.key("Tab")  # a later event: once the focus has moved, the second click was handled
        s.wait_focus("premaz")
        self.assertEqual(s.surface(), first)
        s.write_input(PATHS["corners"])
        s.click("vykresli")
        s.expect_surface(first.darkest(second), "both paths on the surface")
        s.click("premaz")
        white = Image.filled(*SURFACE, WHITE)
        s.expect_surface(white, "premaz to whiten the surface")
        s.click("premaz")
        s.expect_surface(white, "premaz a second time")
        s.assert_running()

    def test_keyboard_plots_and_clears(self):
        s = self.session()
        plotted, white = self.reference("corners"), Image.filled(*SURFACE, WHITE)
        s.write_input(PATHS["corners"])
        # Enter with a modifier, Escape and F1 press nothing; Tab afterwards shows they were
        # handled before the surface is looked at.
        s.key("ctrl+Return", "shift+Return", "alt+Return", "Escape", "F1", "Tab")
        s.wait_focus("premaz")
        self.assertEqual(s.surface(), white)
        # Enter presses only the button on which it went down.
        s.x("xdotool", "key", "shift+Tab", "keydown", "Return", "key", "Tab", "keyup", "Return",
            "key", "Tab")
        s.wait_focus("vykresli")  # after the last Tab, so everything before it was handled
        self.assertEqual(s.surface(), white)
        # Space presses on its release.
        s.x("xdotool", "keydown", "space")
        time.sleep(0.3)
        self.assertEqual(s.surface(), white)
        s.x("xdotool", "keyup", "space")
        s.expect_surface(plotted, "Space on vykresli, released")
        # Each step leaves a different picture, so each one shows that its key was handled.
        steps = [
            (["Tab", "space"], white, "Tab, then Space on premaz"),
            (["shift+Tab", "Return"], plotted, "Shift+Tab, then Enter on vykresli"),
            (["Right", "Return"], white, "Right, then Enter on premaz"),
            (["Left", "space"], plotted, "Left, then Space on vykresli"),
            (["Down", "Return"], white, "Down, then Enter on premaz"),
            (["Up", "Return"], plotted, "Up, then Enter on vykresli"),
            (["Tab", "Tab", "Tab", "space"], white, "Tab three times wraps round to premaz"),
        ]
        for keys, expected, what in steps:
            s.key(*keys)
            s.expect_surface(expected, what)
        s.assert_running()


class ErrorDialogTest(PathplotTest):
    accessibility = True

    def check_dialog(self, s, message):
        dialog = s.dialog()
        self.assertEqual(dialog["name"], "pathplot")
        labels = [n["name"] for n in walk(dialog) if n["role"] == "label"]
        self.assertEqual(labels, [DIALOG_TEXT.format(message)])
        buttons = [n for n in walk(dialog) if n["role"] == "push button"]
        self.assertEqual([b["name"] for b in sorted(buttons, key=lambda b: b["extents"][0])],
                         ["OK", "Cancel"])
        self.assertIn("is default", buttons[[b["name"] for b in buttons].index("OK")]["states"])
        # The dialog's own X window carries the same title.
        wait_for("the dialog window", lambda: len(s.windows("pathplot")) == 1)
        return dialog

    def test_missing_file_then_ok_carries_on(self):
        s = self.session()
        s.click("vykresli")
        self.check_dialog(s, "File not found.")
        s.key("Return")
        s.no_dialog()
        s.assert_running()
        s.expect_surface(Image.filled(*SURFACE, WHITE), "the surface unchanged after OK")
        # With no window manager nobody activates the main window again: do what one would.
        # The focus comes back to the button that had it, and the keyboard plots again.
        s.x("xdotool", "windowfocus", "--sync", str(s.window))
        s.wait_focus("vykresli")
        s.write_input(PATHS["segment"])
        s.key("space")
        s.expect_surface(self.reference("segment"), "a good plot after the failure")

    def test_malformed_file_draws_nothing_then_ok(self):
        s = self.session()
        before = self.reference("segment")
        s.write_input(PATHS["segment"])
        s.click("vykresli")
        s.expect_surface(before, "the first plot")
        # Good lines before the bad one: still nothing of them is drawn.
        s.write_input(b"-300 -200\n300 200\n5 x\n")
        s.click("vykresli")
        self.check_dialog(s, "Invalid input.")
        s.key("Return")
        s.no_dialog()
        s.expect_surface(before, "the surface unchanged after the failed plot")
        time.sleep(0.3)
        self.assertEqual(s.surface(), before)
        s.assert_running()

    def test_escape_close_and_cancel_end_with_status_0(self):
        for answer in ("Escape", "close", "Cancel"):
            with self.subTest(answer=answer):
                s = self.session()
                s.click("vykresli")
                dialog = self.check_dialog(s, "File not found.")
                self.answer(s, dialog, answer)
                self.assertEqual(s.exit_status(), 0)

    def answer(self, s, dialog, answer):
        """Answers the dialog with a key, by closing its window, or with a click on a button."""
        if answer in ("Return", "Escape"):
            s.key(answer)
        elif answer == "close":
            s.close(s.windows("pathplot")[0])
        else:
            s.click_middle(next(n for n in walk(dialog) if n["name"] == answer)["extents"])


class WindowTest(PathplotTest):
    def test_closing_the_window_ends_with_status_0(self):
        s = self.session()
        s.write_input(PATHS["segment"])
        s.click("vykresli")
        s.expect_surface(self.reference("segment"), "the plot")
        s.close()
        self.assertEqual(s.exit_status(), 0)

    def test_premaz_in_a_shrunk_window_whitens_only_its_client_area(self):
        s = self.session()
        drawn = s.plot("frame")
        width, height = 500, 400
        s.x("xdotool", "windowsize", str(s.window), str(width), str(height))
        wait_for("the window to shrink", lambda: s.geometry()[2:] == (width, height))
        # The buttons are now outside the window: premaz is reached with the keyboard.
        s.key("Tab", "space")
        s.expect_surface(Image.filled(width, height, WHITE), "premaz in the shrunk window")
        s.x("xdotool", "windowsize", str(s.window), str(CLIENT[0]), str(CLIENT[1]))
        wait_for("the window to grow again", lambda: s.geometry()[2:] == CLIENT)
        s.expect_surface(drawn.whitened(width, height),
                         "the drawing outside the shrunk client area to be kept")
        # Enlarged beyond the surface, premaz whitens the whole surface and nothing beside it.
        background = s.client().pixel(SURFACE[0], 0)
        s.x("xdotool", "windowsize", str(s.window), "1000", "800")
        wait_for("the window to grow", lambda: s.geometry()[2:] == (1000, 800))
        s.key("space")  # premaz still has the focus
        s.expect_surface(Image.filled(*SURFACE, WHITE), "premaz in the enlarged window")
        client = s.client()
        self.assertEqual((client.width, client.height), (1000, 800))
        self.assertEqual(client.crop(SURFACE[0], 0, 200, 800).colours(), {bytes(background)})
        self.assertEqual(client.crop(0, SURFACE[1], 1000, 16).colours(), {bytes(background)})

# -- start-up without a window, the wait cursor, the captions at a larger font DPI -------------


class TaskbarTest(PathplotTest):
    def test_the_desktop_knows_the_program_by_its_executables_name(self):
        """What a taskbar groups and names the window by: the WM_CLASS and the client leader's
        name are the executable's name without its extension, whatever argv[0] says; the window's
        caption stays "Form1"."""
        for argv0, copy, name in (("/elsewhere/Other.bin", None, "pathplot"),
                                  (None, "kreslic.v2", "kreslic")):
            with self.subTest(argv0=argv0, copy=copy):
                s = Session(self)
                self.addCleanup(s.stop)
                s.argv0 = argv0
                if copy:
                    s.exe = os.path.join(s.dir, copy)
                    shutil.copy(PATHPLOT, s.exe)
                s.start()
                self.assertEqual(s.x("xdotool", "getwindowname", str(s.window)).strip(), "Form1")
                self.assertIn(f'WM_CLASS(STRING) = "{name}", "{name}"',
                              s.x("xprop", "-id", str(s.window), "WM_CLASS"))
                leader = re.search(r"# (0x[0-9a-f]+)", s.x("xprop", "-id", str(s.window),
                                                           "WM_CLIENT_LEADER"))
                self.assertIsNotNone(leader, "no client leader")
                self.assertIn(f'WM_NAME(STRING) = "{name}"',
                              s.x("xprop", "-id", leader.group(1), "WM_NAME"))
                s.close()
                self.assertEqual(s.exit_status(), 0)


def no_display_env(**more):
    """The test's environment with no window system in it."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("QT_", "DISPLAY", "WAYLAND", "XDG_SESSION"))}
    return dict(env, LC_ALL="C.UTF-8", ASAN_OPTIONS="detect_leaks=0", **more)


class CommandLineTest(unittest.TestCase):
    def test_without_a_display_says_why_and_exits_1(self):
        cases = [({}, "DISPLAY is not set"),
                 # a display that nobody serves: Qt's own reason, with the display's name
                 ({"DISPLAY": ":64999"}, "could not connect to display :64999"),
                 # a compositor announced wrongly: the socket tried, and why it failed
                 ({"WAYLAND_DISPLAY": "wrong-0", "XDG_RUNTIME_DIR": "/proc/self/fd"},
                  "DISPLAY is not set; Wayland socket /proc/self/fd/wrong-0: No such file or "
                  "directory"),
                 # a platform that gives its reason in its fatal message only
                 ({"QT_QPA_PLATFORM": "minimalegl", "EGL_PLATFORM": "x11"}, "EGL error")]
        for env, reason in cases:
            with self.subTest(reason=reason), tempfile.TemporaryDirectory() as directory:
                result = run([PATHPLOT], env=no_display_env(**env), cwd=directory)
                self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                                 (1, b"", f"pathplot: cannot open the display ({reason})\n"))
                self.assertEqual(os.listdir(directory), [], "no core, nothing written")

    def test_help_and_version_need_no_display(self):
        env = no_display_env()
        result = run([PATHPLOT, "--help"], env=env)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        text = result.stdout.decode()
        self.assertTrue(text.startswith("Usage: pathplot [OPTION]...\n"), text)
        for line in ("      --help     display this help and exit",
                     "      --version  output version information and exit"):
            self.assertIn(line + "\n", text)
        # among arguments that are ignored, in any place
        result = run([PATHPLOT, "whatever", "--version", "--help"], env=env)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertRegex(result.stdout.decode(), r"\Apathplot \d+\.\d+\.\d+\n\Z")
        # after "--" nothing is an option, neither pathplot's nor Qt's: the window is wanted
        result = run([PATHPLOT, "--", "--help", "-platform", "offscreen"], env=env)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        with open("/dev/full", "wb") as full:
            result = run([PATHPLOT, "--help"], env=env, stdout=full)
        self.assertEqual((result.returncode, result.stderr),
                         (1, b"pathplot: write error: No space left on device\n"))

    def test_qt_options_still_reach_qt(self):
        # -platform offscreen needs no display; the unknown argument beside it is ignored.
        with tempfile.TemporaryDirectory() as directory:
            app = subprocess.Popen([PATHPLOT, "--unknown", "-platform", "offscreen"],
                                   env=no_display_env(), cwd=directory, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                with self.assertRaises(subprocess.TimeoutExpired, msg="pathplot ended"):
                    app.wait(timeout=2)
            finally:
                app.terminate()
                out, err = app.communicate(timeout=STEP)
            self.assertEqual((out, err), (b"", b""))


class CursorProbe:
    """The cursor that the X server shows now, read through XFixes."""

    class Image(ctypes.Structure):
        _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                    ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
                    ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                    ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.c_void_p),
                    ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]

    def __init__(self, display):
        try:
            self.x11 = ctypes.CDLL("libX11.so.6")
            self.xfixes = ctypes.CDLL("libXfixes.so.3")
        except OSError as e:
            raise unittest.SkipTest(f"libX11 or libXfixes is missing: {e}") from None
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(self.Image)
        self.xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise AssertionError(f"cannot open the display {display}")

    def name(self):
        image = self.xfixes.XFixesGetCursorImage(self.display)
        if not image:
            raise AssertionError("XFixesGetCursorImage failed")
        try:
            return (image.contents.name or b"").decode()
        finally:
            self.x11.XFree(image)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def cursor_theme(directory, names):
    """A cursor theme "probe" in `directory` whose cursors are 16 x 16 squares, one for each of
    `names`: the X server keeps the name that each was loaded by."""
    folder = os.path.join(directory, "probe", "cursors")
    os.makedirs(folder)
    size = 16
    image = struct.pack("<9I", 36, 0xfffd0002, size, 1, size, size, 0, 0, 0)
    image += struct.pack("<I", 0xff000000) * (size * size)
    for name in names:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(struct.pack("<4s3I3I", b"Xcur", 16, 0x10000, 1, 0xfffd0002, size, 28) + image)
    return {"XCURSOR_PATH": directory, "XCURSOR_THEME": "probe"}


WAIT_CURSORS = ("wait", "watch")  # the names that the wait cursor is looked up by


class Feed:
    """vstup.txt as a FIFO that the test feeds: a plot waits for its data for as long as the test
    likes, whatever the machine's speed, and ends once the test closes it. The test holds it open
    before the click, so that the program's open finds a writer and its reads wait."""

    def __init__(self, test, path):
        os.mkfifo(path)
        self.fd = os.open(path, os.O_RDWR)  # a FIFO opened both ways does not wait for a reader
        test.addCleanup(self.close)

    def write(self, data):
        os.write(self.fd, data)

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


def press_vykresli_on_a_fifo(test):
    """A session whose cursors tell their names, vstup.txt a Feed, and vykresli clicked with the
    pointer left over the window, where the window's cursor shows: once the wait cursor shows,
    the session, the cursor's probe and the feed."""
    themes = tempfile.TemporaryDirectory(prefix="pathplot-cursors-")
    test.addCleanup(themes.cleanup)
    s = test.session(env=cursor_theme(themes.name, WAIT_CURSORS + ("left_ptr",)))
    cursor = CursorProbe(s.env["DISPLAY"])
    test.addCleanup(cursor.close)
    feed = Feed(test, os.path.join(s.dir, "vstup.txt"))
    left, top, width, height = BUTTONS["vykresli"]
    x, y, _, _ = s.geometry()
    s.x("xdotool", "mousemove", str(x + left + width // 2), str(y + top + height // 2))
    wait_for("the pointer over the window", lambda: cursor.name() == "left_ptr")
    s.x("xdotool", "click", "1")
    wait_for("the wait cursor", lambda: cursor.name() in WAIT_CURSORS, interval=0.01)
    return s, cursor, feed


class LongPlotTest(PathplotTest):
    def test_wait_cursor_shows_while_vykresli_runs(self):
        s, cursor, feed = press_vykresli_on_a_fifo(self)
        feed.write(b"-300 -200\n300 200\n")
        # The file has not ended: the handler still waits, and so does the cursor.
        self.assertIn(cursor.name(), WAIT_CURSORS)
        feed.close()
        wait_for("the wait cursor to go", lambda: cursor.name() not in WAIT_CURSORS)
        wait_for("the plot", lambda: s.surface().colours() != {bytes(WHITE)})
        self.assertEqual(cursor.name(), "left_ptr")


class FontDpiTest(PathplotTest):
    def test_captions_stay_whole_at_font_dpi_192(self):
        band = (0, SURFACE[1], CLIENT[0], CLIENT[1] - SURFACE[1])  # both buttons on background
        looks = {}
        for dpi in ("default", "192"):
            s = self.session(env={} if dpi == "default" else {"QT_FONT_DPI": dpi})
            looks[dpi] = s.client().crop(*band)
            s.close()
            self.assertEqual(s.exit_status(), 0)
        self.assertEqual(looks["192"], looks["default"],
                         "the buttons differ: pictures in " + s.keep(looks["192"], looks["default"]))



class SpecialFileTest(PathplotTest):
    def test_fifo_without_writer_reads_as_empty_and_the_window_answers(self):
        s = self.session()
        plotted = self.reference("segment")
        s.write_input(PATHS["segment"])
        s.click("vykresli")
        s.expect_surface(plotted, "the plot")
        # A FIFO that nobody writes: the open must not wait for a writer. It reads as an empty
        # file, so nothing is drawn and no dialog comes; premaz then shows the window answers.
        path = os.path.join(s.dir, "vstup.txt")
        os.remove(path)
        os.mkfifo(path)
        s.click("vykresli")
        s.key("Tab")
        s.wait_focus("premaz")
        self.assertEqual(s.surface(), plotted)
        s.key("space")
        s.expect_surface(Image.filled(*SURFACE, WHITE), "premaz after vykresli on a FIFO")
        s.assert_running()

# -- what a start leaves behind; X first, Wayland without X; a display that goes away -----------


class Weston:
    """A headless Wayland compositor with a runtime folder of its own."""

    SOCKET = "wayland-pathplot"

    def __init__(self, test):
        if shutil.which("weston") is None:
            raise unittest.SkipTest("weston is not installed (scripts/deps.sh installs it)")
        self.tmp = tempfile.TemporaryDirectory(prefix="pathplot-weston-")
        test.addCleanup(self.tmp.cleanup)
        self.runtime = os.path.join(self.tmp.name, "run")
        os.mkdir(self.runtime, 0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "DBUS_", "WAYLAND", "XDG_SESSION", "DISPLAY"))}
        env["XDG_RUNTIME_DIR"] = self.runtime
        with open(os.path.join(self.tmp.name, "weston.log"), "wb") as log:
            self.process = subprocess.Popen(
                ["weston", "--backend=headless-backend.so", "--socket=" + self.SOCKET,
                 "--idle-time=0", "--no-config"],
                env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        test.addCleanup(self.stop)

        def ready():
            if self.process.poll() is not None:
                raise unittest.SkipTest("weston did not start: " + self.log()[-300:])
            return os.path.exists(os.path.join(self.runtime, self.SOCKET))
        wait_for("weston's socket", ready)

    def client_env(self):
        return {"WAYLAND_DISPLAY": self.SOCKET, "XDG_RUNTIME_DIR": self.runtime}

    def log(self):
        with open(os.path.join(self.tmp.name, "weston.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(timeout=5)


WAYLAND_TRACE = re.compile(r"^\[\s*\d+\.\d+\] ")  # a line of WAYLAND_DEBUG's protocol trace


class WaylandSession:
    """pathplot on its own weston, with no X display and a private HOME; with a private session
    bus and Qt's accessibility bridge on, or with no bus at all."""

    def __init__(self, test, bus, env=None):
        self.test = test
        self.weston = Weston(test)
        self.tmp = tempfile.TemporaryDirectory(prefix="pathplot-wayland-")
        test.addCleanup(self.tmp.cleanup)
        self.home = os.path.join(self.tmp.name, "home")
        work = os.path.join(self.tmp.name, "work")
        os.mkdir(self.home)
        os.mkdir(work)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("QT_", "DBUS_", "WAYLAND", "XDG_SESSION", "DISPLAY"))}
        self.env.update(self.weston.client_env(), HOME=self.home, LC_ALL="C.UTF-8",
                        ASAN_OPTIONS="detect_leaks=0")
        self.bus = None
        if bus:
            self._start_bus()
        self.log_path = os.path.join(self.tmp.name, "pathplot.log")
        with open(self.log_path, "wb") as out:
            self.app = subprocess.Popen([PATHPLOT], cwd=work, stdin=subprocess.DEVNULL,
                                        stdout=out, stderr=out, start_new_session=True,
                                        env=with_changes(dict(self.env, WAYLAND_DEBUG="client"),
                                                         env or {}))
        test.addCleanup(self._stop)

        def shown():
            if self.app.poll() is not None:
                raise AssertionError(f"pathplot ended with status {self.app.returncode}: "
                                     + self.log()[-2000:])
            return re.search(r"xdg_surface@\d+\.ack_configure\(", self.log())
        # The compositor's first configure answered: the window is up.
        wait_for("the window on Wayland", shown)

    def _start_bus(self):
        for need, what in ((shutil.which("dbus-daemon"), "dbus-daemon is not installed"),
                           (os.path.exists("/usr/libexec/at-spi-bus-launcher"),
                            "at-spi2-core is not installed")):
            if not need:
                raise unittest.SkipTest(what)
        if run([sys.executable, "-c", "import pyatspi"]).returncode != 0:
            raise unittest.SkipTest(f"{sys.executable} cannot import pyatspi")
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--print-address=1"], stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                    env=self.env, start_new_session=True)
        ready, _, _ = select.select([self.bus.stdout], [], [], STEP)
        address = self.bus.stdout.readline().decode().strip() if ready else ""
        if not address:
            raise AssertionError("the D-Bus session bus did not start")
        self.env.update(DBUS_SESSION_BUS_ADDRESS=address, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")

    def _stop(self):
        for process in (self.app, self.bus):
            if process is not None and process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait(timeout=5)
            if process is not None and process.stdout is not None:
                process.stdout.close()

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def said(self):
        """What pathplot wrote itself, without the protocol trace."""
        return [line for line in self.log().splitlines() if not WAYLAND_TRACE.match(line)]

    def probe(self, *args):
        return [sys.executable, os.path.join(HERE, "atspi_probe.py"), str(self.app.pid), *args]

    def accessible(self, condition, what):
        def found():
            result = run(self.probe(), env=self.env)
            if result.returncode != 0:
                raise AssertionError("atspi_probe.py failed: " + result.stderr.decode()[-500:])
            apps = json.loads(result.stdout)
            return apps and next((n for n in walk(apps[0]) if condition(n)), None)
        return wait_for(what, found, interval=0.2)


class DesktopTest(PathplotTest):
    def test_without_a_bus_nothing_outlives_the_window_and_nothing_is_written(self):
        folders = tempfile.TemporaryDirectory(prefix="pathplot-private-")
        self.addCleanup(folders.cleanup)
        home, tmp = os.path.join(folders.name, "home"), os.path.join(folders.name, "tmp")
        os.mkdir(home)
        os.mkdir(tmp)
        # Qt's own choice of platform, no session bus and no runtime folder, as after a plain
        # login on a text console and startx.
        s = self.session(bus=False, env={"HOME": home, "TMPDIR": tmp, "XDG_RUNTIME_DIR": None,
                                         "QT_QPA_PLATFORM": None})
        s.close()
        self.assertEqual(s.exit_status(), 0)
        # A daemon autolaunched for the run would carry its HOME, and live as long as the display.
        left = processes_with("HOME=" + home)
        for pid in left:
            os.kill(pid, signal.SIGTERM)
        self.assertEqual(left, [], "processes of the run are left")
        self.assertEqual(folder_contents(home), [], "written in HOME")
        self.assertEqual(folder_contents(tmp), [], "written in TMPDIR")

    def test_x_comes_first_where_a_wayland_compositor_runs_too(self):
        weston = Weston(self)
        s = self.session(env=dict(weston.client_env(), QT_QPA_PLATFORM=None,
                                  WAYLAND_DEBUG="client"))
        # Found on X at its stored place, and no Wayland connection was made.
        self.assertEqual(s.geometry(), WINDOW_AT + CLIENT)
        self.assertNotIn("wl_display", s.read_log("pathplot.log"))

    def test_x_server_gone_says_why_and_exits_1(self):
        s = self.session(accessibility=False)
        xvfb = s.processes[0]
        os.killpg(xvfb.pid, signal.SIGTERM)
        self.assertEqual(s.exit_status(), 1)
        s.app = None  # its status is this test's to judge, not the clean-up's
        self.assertRegex(s.read_log("pathplot.log"),
                         r"\Apathplot: lost the display \(The X11 connection broke[^\n]*\)\n\Z")


class WaylandTest(unittest.TestCase):
    def test_window_titled_form1_opens_and_answers(self):
        # A DISPLAY that no X server serves: native Wayland is the way left.
        w = WaylandSession(self, bus=True, env={"DISPLAY": ":64999"})
        # The title as pathplot gives it to the compositor, and as the window shows it.
        self.assertRegex(w.log(), r'xdg_toplevel@\d+\.set_title\("Form1"\)')
        w.accessible(lambda n: n["name"] == "Form1" and n["role"] != "label", "the window Form1")
        # "vykresli" pressed through AT-SPI, with no vstup.txt: the error dialog comes up. The
        # press returns when the dialog has been answered.
        press = subprocess.Popen(w.probe("--press", "vykresli"), env=w.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            dialog = w.accessible(lambda n: n["role"] == "alert", "the error dialog")
            labels = [n["name"] for n in walk(dialog) if n["role"] == "label"]
            self.assertEqual(labels, [DIALOG_TEXT.format("File not found.")])
            self.assertEqual(run(w.probe("--press", "OK"), env=w.env).returncode, 0)
            self.assertEqual(press.wait(timeout=STEP), 0, press.stderr.read().decode())
        finally:
            if press.poll() is None:
                press.kill()
                press.wait()
            press.stderr.close()
        w.accessible(lambda n: n["role"] == "application"
                     and not any(c["role"] == "alert" for c in walk(n)), "the dialog to close")
        self.assertIsNone(w.app.poll(), "pathplot ended")
        self.assertEqual(w.said(), [])

    def test_compositor_gone_says_why_and_exits_1(self):
        w = WaylandSession(self, bus=False)
        w.weston.stop()
        self.assertEqual(w.app.wait(timeout=STEP), 1)
        self.assertEqual(w.said(), ["pathplot: lost the display (The Wayland connection broke. "
                                    "Did the Wayland compositor die?)"])
        self.assertEqual(processes_with("HOME=" + w.home), [], "a process of the run is left")
        self.assertEqual(folder_contents(w.home), [], "written in HOME")


def main():
    global PATHPLOT, CHECK, ARTIFACTS
    parser = argparse.ArgumentParser()
    parser.add_argument("--pathplot", required=True)
    parser.add_argument("--check", required=True)
    parser.add_argument("--artifacts")
    args, rest = parser.parse_known_args()
    PATHPLOT, CHECK = os.path.abspath(args.pathplot), os.path.abspath(args.check)
    ARTIFACTS = args.artifacts and os.path.abspath(args.artifacts)
    unittest_status.run_cases(rest)


if __name__ == "__main__":
    main()
