#!/usr/bin/env python3
"""pathplot.exe end to end: the Windows program under Wine in a real X display, driven by real X
input, with the scenarios of e2e_test.py wherever Wine lets them be seen.

Every test starts its own Xvfb (no window manager, as the Linux tests: Wine then leaves the frame
to nobody, and the X window of the form is exactly its client area) and its own wineserver in a
Wine prefix kept for these tests, which it ends with the test. Tests that share the prefix must
not run at the same time (CTest's RESOURCE_LOCK sees to it).

What X cannot show, win32_probe.exe asks the program's windows from inside the same wineserver:
the outer rectangle, the focus and the default-button style, the error dialog's title, text and
buttons. The surface is read back from X as on Linux and compared with the Linux build's
pathplot-check --png.

Usage: wine_e2e_test.py --pathplot EXE --probe EXE --check PATH --prefix DIR [--artifacts DIR]
                        [unittest arguments]
       wine_e2e_test.py --prefix DIR --prepare      makes the prefix, if it is not there yet
Exits 77 when every test that ran was skipped.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_test as linux  # noqa: E402  (the helpers and scenarios of the Linux tests)
import unittest_status  # noqa: E402  (e2e_test puts its folder on the path)
from e2e_test import (BUTTONS, CLIENT, DIALOG_TEXT, PATHS, SURFACE, WAIT_CURSORS,  # noqa: E402
                      WHITE, WINDOW_AT, Image, run, wait_for, with_changes)

PROBE = None
PREFIX = None
WINE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
BS_DEFPUSHBUTTON = 1
SS_ICON = 3
# The failure kinds that a vstup.txt can cause, each with the message that the dialog shows.
BAD_INPUTS = [
    (None, "File not found."),
    ("directory", "Access denied."),
    (b"0 0\n5 x\n", "Invalid input."),
    (b"0 0\n1e308 0\n", "Invalid floating point operation."),
    (b"0 0\n1e309 0\n", "Floating point overflow."),
]


def wine_env(base):
    return dict(base, WINEPREFIX=PREFIX, **WINE_ENV)


def prepare(prefix):
    """Makes the Wine prefix once; each test then starts its server in it in about 3 s."""
    env = dict({k: v for k, v in os.environ.items() if k != "DISPLAY"}, WINEPREFIX=prefix,
               **WINE_ENV)
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        subprocess.run(["wineboot", "-i"], env=env, check=True, timeout=300,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-k"], env=env, check=False, timeout=60,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env, check=False, timeout=60)


class WineSession(linux.Session):
    """One X display and one wineserver with pathplot.exe running."""

    def __init__(self, test, env=None, dpi=None, exe=None):
        super().__init__(test, accessibility=False, env=env, bus=False)
        self.dpi = dpi
        self.exe = exe

    def start(self):
        self._start_x()
        self.env = wine_env(self.env)
        if self.dpi is not None:
            self.reg("add", "/t", "REG_DWORD", "/d", str(self.dpi))
        self._start_pathplot()
        return self

    def reg(self, command, *args):
        """The desktop's resolution, as the display settings keep it for the user."""
        result = run(["wine", "reg", command, r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                      *args, "/f"], env=self.env, timeout=60)
        if result.returncode != 0:
            raise AssertionError(f"reg {command} LogPixels failed: {result.stderr.decode()}")

    def _start_pathplot(self):
        out = open(os.path.join(self.dir, "pathplot.log"), "wb")
        if self.exe:  # the program under another name, in the folder it starts in
            shutil.copy(PATHPLOT, os.path.join(self.dir, self.exe))
        self.app = self._spawn(["wine", os.path.join(self.dir, self.exe) if self.exe else PATHPLOT],
                               cwd=self.dir,
                               env=with_changes(self.env, self.pathplot_env),
                               stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        out.close()
        self.window = self.wait_window("Form1")
        # Without a window manager nobody gives the X focus: do what one would.
        self.x("xdotool", "windowfocus", "--sync", str(self.window))
        wait_for("the first painting",
                 lambda: self.surface().pixel(SURFACE[0] - 1, SURFACE[1] - 1) == WHITE)
        self.known = Image.filled(*SURFACE, WHITE)
        wait_for("the focus on vykresli", lambda: self.focused() == "vykresli")
        self.looks = {True: self.button_edge("vykresli"), False: self.button_edge("premaz")}

    def stop(self):
        status = self.app.poll() if self.app else None
        log = self.read_log("pathplot.log")
        if self.dpi is not None:
            self.reg("delete")
        # Every process of the prefix goes with its server, the program's too.
        run(["wineserver", "-k"], env=self.env)
        run(["wineserver", "-w"], env=self.env, timeout=60)
        self._stop_processes()
        self.tmp.cleanup()
        if status not in (None, 0):
            raise AssertionError(f"pathplot.exe ended with status {status}: {log[-2000:]}")

    # -- what the probe sees ------------------------------------------------------------------

    def probe(self, *args):
        result = run(["wine", PROBE, *args], env=self.env)
        if result.returncode != 0:
            raise AssertionError("win32_probe failed: " + result.stderr.decode()[-500:])
        return result.stdout.decode()

    def top_level(self):
        return json.loads(self.probe("windows"))

    def form(self):
        forms = [w for w in self.top_level() if w["class"] == "pathplot.TForm"]
        if len(forms) != 1:
            raise AssertionError(f"{len(forms)} forms on the desktop")
        return forms[0]

    def buttons(self, window=None):
        window = window or self.form()
        return {c["text"]: c for c in window["children"] if c["class"].lower() == "button"}

    def focused(self):
        """The caption of the form's button that has the focus and the default style, if one
        alone has them both."""
        marked = [name for name, b in self.buttons().items()
                  if b["focused"] and b["style"] & 0xF == BS_DEFPUSHBUTTON]
        plain = [name for name, b in self.buttons().items()
                 if not b["focused"] and b["style"] & 0xF != BS_DEFPUSHBUTTON]
        return marked[0] if len(marked) == 1 and len(plain) == len(BUTTONS) - 1 else None

    def wait_focus(self, name):
        wait_for(f"the focus on {name}", lambda: self.focused() == name
                 and all(self.button_edge(b) == self.looks[b == name] for b in BUTTONS))

    def entry_window(self):
        """The X window of the application's window, which holds the taskbar entry and owns the
        form: Wine makes the form transient for it."""
        owner = re.search(r"# (0x[0-9a-f]+)",
                          self.x("xprop", "-id", str(self.window), "WM_TRANSIENT_FOR"))
        return int(owner.group(1), 16) if owner else None

    def dialog_windows(self):
        """The viewable X windows of the error dialog, titled as the taskbar entry is."""
        return [w for w in self.windows("pathplot") if w != self.entry_window()]

    def dialog(self):
        def found():
            dialogs = [w for w in self.top_level() if w["class"] == "#32770"]
            return dialogs[0] if len(dialogs) == 1 else None
        return wait_for("the error dialog", found, interval=0.2)

    def no_dialog(self):
        wait_for("the error dialog to close",
                 lambda: not any(w["class"] == "#32770" for w in self.top_level()), interval=0.2)


class WineTest(unittest.TestCase):
    def session(self, accessibility=None, env=None, bus=True, dpi=None, exe=None):
        del accessibility, bus  # neither AT-SPI nor D-Bus reaches a Windows program
        session = WineSession(self, env, dpi, exe)
        self.addCleanup(session.stop)
        return session.start()

    def reference(self, name):
        with tempfile.TemporaryDirectory(prefix="pathplot-ref-") as directory:
            return linux.reference(PATHS[name], directory)

    def check_dialog(self, s, message):
        """The error dialog: its title, its text, its icon and its buttons, OK the default; then
        the dialog's X window takes the focus, as a window manager would give it."""
        dialog = s.dialog()
        self.assertEqual(dialog["title"], "pathplot")
        self.assertEqual(dialog["owner"], s.form()["hwnd"], "owned by the main window")
        texts = [c["text"] for c in dialog["children"]
                 if c["class"].lower() == "static" and c["style"] & 0x1F != SS_ICON]
        self.assertEqual(texts, [DIALOG_TEXT.format(message).replace("\n", "\r")])
        self.assertEqual(len([c for c in dialog["children"] if c["class"].lower() == "static"
                              and c["style"] & 0x1F == SS_ICON]), 1, "the error icon")
        buttons = sorted((c for c in dialog["children"] if c["class"].lower() == "button"
                          and c["visible"]), key=lambda c: c["rect"][0])
        self.assertEqual([b["text"].replace("&", "") for b in buttons], ["OK", "Cancel"])
        self.assertEqual([b["style"] & 0xF == BS_DEFPUSHBUTTON for b in buttons], [True, False])
        self.assertTrue(buttons[0]["focused"], "OK has the focus")
        # Keys go to the X window that has the focus; no window manager moves it to the dialog.
        s.x("xdotool", "windowfocus", "--sync",
            str(wait_for("the dialog's X window", s.dialog_windows)[0]))
        return dialog

    def answer(self, s, dialog, answer):
        """Answers the dialog with a key, by closing its window, or with a click on a button."""
        if answer in ("Return", "Escape"):
            s.key(answer)
        elif answer == "close":
            s.close(s.dialog_windows()[0])
        else:
            s.click_middle(next(c for c in dialog["children"] if c["class"].lower() == "button"
                                and c["visible"] and c["text"].replace("&", "") == answer)["rect"])


class StartupTest(WineTest):
    def test_window_title_place_and_size(self):
        s = self.session()
        self.assertEqual(s.x("xdotool", "getwindowname", str(s.window)).strip(), "Form1")
        form = s.form()
        self.assertEqual(form["title"], "Form1")
        # The outer corner at the stored place, frame included; the client area at its size.
        self.assertEqual(tuple(form["rect"][:2]), WINDOW_AT)
        self.assertEqual(tuple(form["client"][2:]), CLIENT)
        # Without a window manager the X window is the client area.
        self.assertEqual(s.geometry(), tuple(form["client"]))
        self.assertIn('WM_CLASS(STRING) = "pathplot.exe", "pathplot.exe"',
                      s.x("xprop", "-id", str(s.window), "WM_CLASS"))
        # The executable's icon reaches X: Wine hands on the two sizes it uses.
        icon = s.x("xprop", "-len", "100000000", "-id", str(s.window), "_NET_WM_ICON")
        self.assertEqual(sorted(int(n) for n in re.findall(r"Icon \((\d+) x \1\)", icon)),
                         [16, 32])

    test_white_surface_background_and_buttons = (
        linux.StartupTest.test_white_surface_background_and_buttons)

    def test_buttons_in_place_and_vykresli_has_the_focus(self):
        s = self.session()
        x, y, _, _ = s.form()["client"]
        buttons = s.buttons()
        self.assertEqual(sorted(buttons), sorted(BUTTONS))
        for name, (left, top, width, height) in BUTTONS.items():
            with self.subTest(button=name):
                self.assertEqual(buttons[name]["rect"], [x + left, y + top, width, height])
        self.assertEqual(s.focused(), "vykresli")
        # The surface takes no focus, and the buttons come in tab order among the children.
        self.assertEqual([c["text"] for c in s.form()["children"]
                          if c["style"] & 0x00010000], ["vykresli", "premaz"])

    test_focus_look_moves_with_tab_and_space_plots = (
        linux.StartupTest.test_focus_look_moves_with_tab_and_space_plots)


class PlotTest(WineTest):
    test_click_plots_exactly_what_pathplot_check_renders = (
        linux.PlotTest.test_click_plots_exactly_what_pathplot_check_renders)
    test_plots_accumulate_and_premaz_clears = (
        linux.PlotTest.test_plots_accumulate_and_premaz_clears)
    test_keyboard_plots_and_clears = linux.PlotTest.test_keyboard_plots_and_clears


class ErrorDialogTest(WineTest):
    def test_each_failure_kind_shows_its_message_and_ok_carries_on(self):
        s = self.session()
        before = self.reference("segment")
        for content, message in BAD_INPUTS:
            with self.subTest(message=message):
                path = os.path.join(s.dir, "vstup.txt")
                if os.path.isdir(path):
                    os.rmdir(path)
                elif os.path.exists(path):
                    os.remove(path)
                s.write_input(PATHS["segment"])
                s.click("vykresli")
                s.expect_surface(before, "a good plot first")
                os.remove(path)
                if content == "directory":
                    os.mkdir(path)
                elif content is not None:
                    s.write_input(content)
                s.click("vykresli")
                self.check_dialog(s, message)
                s.key("Return")
                s.no_dialog()
                s.assert_running()
                # Nothing of the good lines before the bad one is drawn.
                s.click("premaz")
                s.expect_surface(Image.filled(*SURFACE, WHITE), "premaz after OK")

    test_ok_then_a_good_plot_from_the_keyboard = (
        linux.ErrorDialogTest.test_missing_file_then_ok_carries_on)
    test_escape_close_and_cancel_end_with_status_0 = (
        linux.ErrorDialogTest.test_escape_close_and_cancel_end_with_status_0)


class WindowTest(WineTest):
    test_closing_the_window_ends_with_status_0 = (
        linux.WindowTest.test_closing_the_window_ends_with_status_0)

    def test_premaz_in_a_shrunk_window_whitens_only_its_client_area(self):
        s = self.session()
        drawn = s.plot("frame")
        form = s.form()
        frame = (form["rect"][2] - CLIENT[0], form["rect"][3] - CLIENT[1])

        def resize(width, height):
            # As the user drags the frame: the system gives the client area what is left.
            s.probe("size", str(form["hwnd"]), str(width + frame[0]), str(height + frame[1]))
            wait_for(f"the client area at {width} x {height}",
                     lambda: tuple(s.form()["client"][2:]) == (width, height)
                     and s.geometry()[2:] == (width, height))
        resize(500, 400)
        s.key("Tab", "space")
        s.expect_surface(Image.filled(500, 400, WHITE), "premaz in the shrunk window")
        resize(*CLIENT)
        s.expect_surface(drawn.whitened(500, 400),
                         "the drawing outside the shrunk client area to be kept")
        background = s.client().pixel(SURFACE[0], 0)
        resize(1000, 800)
        s.key("space")
        s.expect_surface(Image.filled(*SURFACE, WHITE), "premaz in the enlarged window")
        client = s.client()
        self.assertEqual(client.crop(SURFACE[0], 0, 200, 800).colours(), {bytes(background)})
        self.assertEqual(client.crop(0, SURFACE[1], 1000, 16).colours(), {bytes(background)})


class LongPlotTest(WineTest):
    def test_wait_cursor_shows_while_vykresli_waits_for_its_input(self):
        s, cursor, feed = linux.press_vykresli_on_a_fifo(self)
        feed.write(PATHS["corners"][:20])
        time.sleep(0.2)
        self.assertIn(cursor.name(), WAIT_CURSORS, "the wait cursor while the data trickles")
        feed.write(PATHS["corners"][20:])
        feed.close()
        wait_for("the wait cursor to go", lambda: cursor.name() not in WAIT_CURSORS)
        s.expect_surface(self.reference("corners"), "the plot read from the FIFO")
        self.assertEqual(cursor.name(), "left_ptr")


class FontDpiTest(WineTest):
    def test_client_area_and_buttons_the_same_at_192_dpi(self):
        band = (0, SURFACE[1], CLIENT[0], CLIENT[1] - SURFACE[1])  # both buttons on background
        seen = {}
        for dpi in (None, 192):
            s = self.session(dpi=dpi)
            form = s.form()
            seen[dpi] = (form["rect"][2:], form["client"][2:], s.client().crop(*band))
            s.close()
            self.assertEqual(s.exit_status(), 0)
        # The system's own parts grow: the resolution took effect.
        self.assertNotEqual(seen[192][0], seen[None][0], "the frame is the same at 192 dpi")
        self.assertEqual(seen[192][1], list(CLIENT))
        self.assertEqual(seen[192][2], seen[None][2], "the buttons differ: pictures in "
                         + s.keep(seen[192][2], seen[None][2]))


WS_EX_TOOLWINDOW = 0x80
SC_MINIMIZE, SC_CLOSE, SC_RESTORE = 0xF020, 0xF060, 0xF120


class TaskbarTest(WineTest):
    def entries(self, s):
        """The program's windows that have a taskbar entry, by Windows' rule: visible, owned by
        no window, and no tool window."""
        return [w for w in s.top_level() if w["process"] == s.form()["process"]
                and w["owner"] == 0 and not w["exstyle"] & WS_EX_TOOLWINDOW]

    def test_the_entry_reads_the_executables_name_and_the_caption_stays(self):
        for exe, title in ((None, "pathplot"), ("Kreslic.v2.exe", "Kreslic.v2")):
            with self.subTest(exe=exe):
                s = self.session(exe=exe)
                form = s.form()
                entries = self.entries(s)
                self.assertEqual([e["title"] for e in entries], [title])
                self.assertEqual(form["owner"], entries[0]["hwnd"], "the form has no entry")
                self.assertEqual(form["title"], "Form1")
                # What an X desktop's taskbar sees under Wine: the form is transient for the
                # entry's window, which has the name and the application icon, and skips the
                # taskbar.
                entry = s.entry_window()
                self.assertEqual(s.x("xdotool", "getwindowname", str(entry)).strip(), title)
                self.assertIn("Icon (32 x 32)", s.x("xprop", "-len", "100000000", "-id",
                                                    str(entry), "_NET_WM_ICON"))
                self.assertIn("_NET_WM_STATE_SKIP_TASKBAR",
                              s.x("xprop", "-id", str(s.window), "_NET_WM_STATE"))
                s.close()
                self.assertEqual(s.exit_status(), 0)

    def test_minimise_restore_and_close_through_the_entry(self):
        s = self.session()
        form, entry = s.form(), self.entries(s)[0]
        s.probe("command", str(form["hwnd"]), str(SC_MINIMIZE))
        wait_for("the window hidden with its entry minimised", lambda: [
            (w["title"], w["iconic"]) for w in s.top_level()
            if w["process"] == form["process"]] == [("pathplot", True)])
        s.probe("command", str(entry["hwnd"]), str(SC_RESTORE))
        wait_for("the window back and active",
                 lambda: s.form()["active"] and not self.entries(s)[0]["iconic"])
        self.assertEqual(s.form()["rect"], form["rect"])
        s.probe("command", str(entry["hwnd"]), str(SC_CLOSE))
        self.assertEqual(s.exit_status(), 0)


class WindowsCommandLineTest(unittest.TestCase):
    def test_help_speaks_of_no_qt(self):
        env = wine_env({k: v for k, v in os.environ.items() if k != "DISPLAY"})
        try:
            result = run(["wine", PATHPLOT, "--help"], env=env, timeout=60)
            self.assertEqual(result.returncode, 0)
            text = result.stdout.decode()
            self.assertIn("\r\nOther arguments are ignored.\r\n", text)
            self.assertNotIn("Qt", text)
            self.assertNotIn("-platform", text)
        finally:
            run(["wineserver", "-k"], env=env)
            run(["wineserver", "-w"], env=env, timeout=60)


class ConsoleTest(unittest.TestCase):
    """pathplot-check.exe's text in a console of its own, read back from the console's screen:
    it must show as written in any code page, and reach a file or a pipe as the same bytes as on
    Linux."""
    NAME = "příliš žluťoučký kůň.txt"

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="pathplot-console-")
        self.addCleanup(self.dir.cleanup)
        with open(os.path.join(self.dir.name, self.NAME), "wb") as f:
            f.write(b"1 2\n")
        self.check = os.path.join(os.path.dirname(PATHPLOT), "pathplot-check.exe")

    def run_check(self, line, locale, page=None):
        """What the console shows (in code page `page`), or else the bytes on standard output,
        of pathplot-check.exe LINE, with Wine's messages in the language of `locale`."""
        env = wine_env({k: v for k, v in os.environ.items() if k != "DISPLAY"})
        env["LC_ALL"] = locale
        try:
            if page is None:
                return run(["wine", self.check, *line], env=env, cwd=self.dir.name,
                           timeout=60).stdout
            command = subprocess.list2cmdline([self.check, *line])
            return run(["wine", PROBE, "console", str(page), command], env=env,
                       cwd=self.dir.name, timeout=60).stdout.decode()
        finally:
            run(["wineserver", "-k"], env=env)
            run(["wineserver", "-w"], env=env, timeout=60)

    def test_a_czech_name_and_a_system_message_show_in_any_code_page(self):
        # Wine takes a name from the Unix command line in the Unix locale's encoding, and the
        # machine may have no Czech one: the Czech words and the Czech name come in two runs.
        summary = self.NAME + ": 1 point, x 401..401, y 298..298\n"
        invalid = "pathplot-check: a<b.txt: Neplatný název\n"
        for page in (437, 852):
            with self.subTest(page=page):
                self.assertIn(summary, self.run_check([self.NAME], "C.UTF-8", page))
                self.assertIn(invalid, self.run_check(["a<b.txt"], "cs_CZ.UTF-8", page))
        self.assertEqual(self.run_check([self.NAME], "C.UTF-8"), summary.encode())

    def test_ctrl_c_while_the_console_is_read_ends_the_run_and_ctrl_z_ends_the_data(self):
        # Ctrl+C is typed once the read has taken the keys before it, in the middle of a line.
        env = wine_env({k: v for k, v in os.environ.items() if k != "DISPLAY"})
        interrupted = 0xC000013A & 0xFF  # the low byte that a Unix exit status keeps
        try:
            for keys, status, shown in (
                    ("1 2\r3 4\r5\x03", interrupted, "1 2\n3 4\n5\n"),
                    ("1 2\r3 4\r\x1a\r", 0, "-: 2 points, x 401..403, y 296..298\n")):
                with self.subTest(keys=keys):
                    result = run(["wine", PROBE, "console", "437",
                                  subprocess.list2cmdline([self.check, "-"]), keys],
                                 env=env, cwd=self.dir.name, timeout=60)
                    self.assertEqual(result.returncode, status, result.stdout.decode())
                    self.assertTrue(result.stdout.decode().rstrip("\n").endswith(
                        shown.rstrip("\n")), result.stdout.decode())
        finally:
            run(["wineserver", "-k"], env=env)
            run(["wineserver", "-w"], env=env, timeout=60)


class CommandLineTest(unittest.TestCase):
    def test_help_and_version_land_before_the_next_prompt_of_an_interactive_cmd(self):
        # Typed into cmd.exe in a console of its own, as a user would: the shell must wait for
        # the program, which writes into the shell's console.
        env = wine_env({k: v for k, v in os.environ.items() if k != "DISPLAY"})
        try:
            result = run(["wine", PROBE, "console", "437", "cmd.exe",
                          "pathplot.exe --version\rpathplot.exe --help\recho PROMPT2\rexit\r"],
                         env=env, cwd=os.path.dirname(PATHPLOT), timeout=60)
            shown = result.stdout.decode()
            self.assertEqual(result.returncode, 0, shown)
            self.assertRegex(shown, r">pathplot\.exe --version\npathplot 1\.0\.0\n\n[^\n]*>"
                             r"pathplot\.exe --help\nUsage: pathplot \[OPTION\]\.\.\.\n")
            self.assertRegex(shown, r"pathplot-check vstup\.txt\n\n[^\n]*>echo PROMPT2\n")
        finally:
            run(["wineserver", "-k"], env=env)
            run(["wineserver", "-w"], env=env, timeout=60)

    def test_help_and_version_print_to_the_caller_and_need_no_display(self):
        env = wine_env({k: v for k, v in os.environ.items() if k != "DISPLAY"})
        try:
            result = run(["wine", PATHPLOT, "whatever", "--version"], env=env, timeout=60)
            self.assertEqual((result.returncode, result.stdout), (0, b"pathplot 1.0.0\r\n"))
            result = run(["wine", PATHPLOT, "--help"], env=env, timeout=60)
            self.assertEqual(result.returncode, 0)
            self.assertTrue(result.stdout.startswith(b"Usage: pathplot [OPTION]...\r\n"))
        finally:
            run(["wineserver", "-k"], env=env)
            run(["wineserver", "-w"], env=env, timeout=60)


def main():
    global PATHPLOT, PROBE, PREFIX
    parser = argparse.ArgumentParser()
    parser.add_argument("--pathplot")
    parser.add_argument("--probe")
    parser.add_argument("--check")
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--artifacts")
    parser.add_argument("--prepare", action="store_true")
    args, rest = parser.parse_known_args()
    PREFIX = os.path.abspath(args.prefix)
    if args.prepare:
        prepare(PREFIX)
        return
    PATHPLOT, PROBE = os.path.abspath(args.pathplot), os.path.abspath(args.probe)
    # The helpers of the Linux tests read these.
    linux.PATHPLOT = PATHPLOT
    linux.CHECK = os.path.abspath(args.check)
    linux.ARTIFACTS = args.artifacts and os.path.abspath(args.artifacts)
    if not os.access(linux.CHECK, os.X_OK):
        print(f"skipped: no Linux pathplot-check at {linux.CHECK}: build the dev preset first")
        sys.exit(77)
    unittest_status.run_cases(rest)


if __name__ == "__main__":
    main()
