#!/usr/bin/env python3
"""The Windows installer and the portable zip: built twice from the same programs they are the
same bytes, with SOURCE_DATE_EPOCH and without; they hold both programs with their versions, the
licences, the example, the Start-menu entry and its icon; under Wine, in a prefix of their own,
msiexec installs the MSI, the installed programs run, pathplot-check by its name from a new
command line, and msiexec's uninstall leaves nothing of the product behind: no file, no
Start-menu entry, no registry key, nothing on PATH. A newer version replaces an older one, an
older one is refused; the Start-menu entry starts pathplot in the Documents folder of the moment.

Usage: msi_test.py --package PACKAGE.PY --pathplot EXE --check EXE --strip TOOL --version X.Y.Z
                   [--notice TITLE=FILE]... [unittest arguments]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import uuid
import zipfile

ARGS = None
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EPOCH = "1700000000"
PROGRAMS = ["pathplot-check.exe", "pathplot.exe"]
DOCUMENTS = ["LICENSE.txt", "NOTICES.txt", "examples/vstup.txt"]
UNINSTALL = r"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
ENVIRONMENT = r"System\\CurrentControlSet\\Control\\Session Manager\\Environment"
INSTALLED = "C:\\Program Files\\pathplot\\"
# Windows Installer's own folders and keys, made on its first use and kept, empty of this product,
# as Windows keeps them.
INSTALLER_KEEPS = {
    "drive_c/windows/Installer",
    r"[Software\\Classes\\Installer\\Features]",
    r"[Software\\Classes\\Installer\\Products]",
    r"[Software\\Classes\\Installer\\UpgradeCodes]",
    r"[Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes]",
    r"[Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components]",
    r"[Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products]",
}


def run(args, timeout=120, **kwargs):
    return subprocess.run(args, timeout=timeout, check=False, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, **kwargs)


def build(out, version=None, epoch=EPOCH):
    """The MSI and the zip of the programs as VERSION; without an epoch, package.py's default."""
    version = version or ARGS.version
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    if epoch is not None:
        env["SOURCE_DATE_EPOCH"] = epoch
    result = run([sys.executable, ARGS.package, "--pathplot", ARGS.pathplot, "--check",
                  ARGS.check, "--version", version, "--strip", ARGS.strip, "--out", out]
                 + [f"--notice={n}" for n in ARGS.notice], env=env)
    if result.returncode != 0:
        raise AssertionError("package.py failed: " + result.stderr.decode()[-2000:])
    base = os.path.join(out, f"pathplot-{version}-windows-x64")
    return base + ".msi", base + ".zip"


def newer(version):
    major, minor, patch = version.split(".")
    return f"{major}.{minor}.{int(patch) + 1}"


def registry_values(text, key):
    """The values of one registry key in the text of a hive file, by name (quotes kept off)."""
    at = text.find("\n[" + key + "]")
    if at < 0:
        return None
    block = text[at + 1:].split("\n\n", 1)[0]
    return dict(re.findall(r'^"([^"]*)"=(?:str\(2\):|)"((?:[^"\\]|\\.)*)"', block, re.M))


def uninstall_entries(text):
    """DisplayName and DisplayVersion of each entry of Apps & features that names pathplot."""
    entries = []
    for key in re.findall(r"^\[(" + re.escape(UNINSTALL) + r"\\[^\]]+)\]", text, re.M):
        values = registry_values(text, key)
        if values and "pathplot" in values.get("DisplayName", ""):
            entries.append((values["DisplayName"], values.get("DisplayVersion")))
    return entries


def system_path(text):
    """The folders of the system's PATH. An empty entry counts as none, as for Windows (Wine's
    msiexec leaves the separator of the entry it takes out)."""
    values = registry_values(text, ENVIRONMENT) or {}
    path = values.get("PATH", values.get("Path", "")).replace("\\\\", "\\")
    return [folder for folder in path.split(";") if folder]


def table(msi, name):
    """The rows of one table of the MSI, as lists of strings."""
    result = run(["msiinfo", "export", msi, name])
    if result.returncode != 0:
        raise AssertionError(f"msiinfo export {name} failed: {result.stderr.decode()}")
    return [line.split("\t") for line in result.stdout.decode().splitlines()[3:]]


def packed(code):
    """A GUID as the installer's registry keys spell it."""
    hexdigits = uuid.UUID(code).hex.upper()
    parts = [hexdigits[0:8], hexdigits[8:12], hexdigits[12:16]]
    rest = hexdigits[16:]
    return "".join(p[::-1] for p in parts) + "".join(rest[i + 1] + rest[i]
                                                     for i in range(0, 16, 2))


class Prefix:
    """A Wine prefix of its own in a temporary folder, HOME beside it, no display."""

    def __init__(self, test):
        self.tmp = tempfile.TemporaryDirectory(prefix="pathplot-msi-")
        test.addCleanup(self.tmp.cleanup)
        self.path = os.path.join(self.tmp.name, "wine")
        self.home = os.path.join(self.tmp.name, "home")
        os.mkdir(self.home)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # No menu entries made on the Linux side, no Mono or Gecko asked for.
        self.env = dict(env, WINEPREFIX=self.path, HOME=self.home, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        test.addCleanup(self.stop)
        result = run(["wineboot", "-i"], env=self.env, timeout=300)
        if result.returncode != 0:
            raise AssertionError("wineboot failed: " + result.stderr.decode()[-1000:])
        self.stop()

    def wine(self, *args, cwd=None):
        return run(["wine", *args], env=self.env, cwd=cwd)

    def install(self, msi, *options):
        """msiexec /i without its window; its status and its log's text."""
        folder, name = os.path.split(msi)
        result = self.wine("msiexec", "/i", name, "/qn", "/l*", "install.log", *options,
                           cwd=folder)
        with open(os.path.join(folder, "install.log"), "rb") as f:
            log = f.read().decode("utf-16-le" if f.read(2) == b"\xff\xfe" else "latin-1",
                                  errors="replace")
        return result.returncode, log

    def hives(self):
        """The registry's text, written out by ending the server."""
        self.stop()
        return self.snapshot()[2]

    def stop(self):
        """Ends the prefix's server, which then has written the registry to its files."""
        run(["wineserver", "-k"], env=self.env)
        run(["wineserver", "-w"], env=self.env)

    def snapshot(self):
        """Every file and folder of drive C:, every registry key, and the registry's text."""
        files = set()
        drive = os.path.join(self.path, "drive_c")
        for root, dirs, names in os.walk(drive):
            for name in dirs + names:
                files.add(os.path.relpath(os.path.join(root, name), self.path))
        keys, text = set(), ""
        for hive in ("system.reg", "user.reg", "userdef.reg"):
            with open(os.path.join(self.path, hive), encoding="utf-8", errors="replace") as f:
                content = f.read()
            text += content
            keys |= {re.sub(r"\] \d+$", "]", line) for line in content.splitlines()
                     if line.startswith("[")}
        return files, keys, text


class InstallerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="pathplot-installer-")
        cls.first = build(os.path.join(cls.tmp.name, "first"))
        # Another second of the clock: whatever takes the present time shows.
        time.sleep(1.1)
        cls.second = build(os.path.join(cls.tmp.name, "second"))
        # And as the installer target builds them, without SOURCE_DATE_EPOCH.
        cls.default = build(os.path.join(cls.tmp.name, "default"), epoch=None)
        time.sleep(1.1)
        cls.default_again = build(os.path.join(cls.tmp.name, "default-again"), epoch=None)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_built_twice_the_same_bytes(self):
        for pair in (zip(self.first, self.second), zip(self.default, self.default_again)):
            for first, second in pair:
                with self.subTest(package=os.path.relpath(first, self.tmp.name)):
                    with open(first, "rb") as a, open(second, "rb") as b:
                        self.assertTrue(a.read() == b.read(), "the two builds differ")

    def test_holds_both_programs_the_shortcut_and_the_icon(self):
        msi, portable = self.first
        files = {row[2].split("|")[-1]: row[4] for row in table(msi, "File")}
        # The programs with the version of their version resource, the texts without.
        self.assertEqual(files, dict({p: ARGS.version + ".0" for p in PROGRAMS},
                                     **{os.path.basename(d): "" for d in DOCUMENTS}))
        shortcut = table(msi, "Shortcut")
        # The entry fixes no folder to start in: the program finds Documents when it starts.
        self.assertEqual([(r[1], r[2], r[4], r[5], r[8], r[11]) for r in shortcut],
                         [("ProgramMenuFolder", "pathplot", "[INSTALLDIR]pathplot.exe",
                           "--documents", "pathplot.ico", "")])
        self.assertEqual([row[0] for row in table(msi, "Icon")], ["pathplot.ico"])
        summary = run(["msiinfo", "suminfo", msi]).stdout.decode()
        self.assertIn("Template: x64;1033", summary)
        self.assertIn("Created: Tue Nov 14 22:13:20 2023", summary)
        # The zip holds the same files as the MSI, in a folder named as the zip.
        top = os.path.basename(portable)[:-len(".zip")]
        with tempfile.TemporaryDirectory() as extracted, zipfile.ZipFile(portable) as archive:
            self.assertEqual(sorted(archive.namelist()),
                             sorted(f"{top}/{p}" for p in PROGRAMS + DOCUMENTS))
            result = run(["msiextract", "-C", extracted, msi])
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            for name in PROGRAMS + DOCUMENTS:
                with open(os.path.join(extracted, "pathplot", name), "rb") as f:
                    self.assertTrue(f.read() == archive.read(f"{top}/{name}"), name)
            with open(os.path.join(ROOT, "examples", "vstup.txt"), "rb") as f:
                self.assertEqual(archive.read(f"{top}/examples/vstup.txt"), f.read())
            licence = archive.read(f"{top}/LICENSE.txt").decode()
            self.assertIn("MIT License\r\n", licence)
            # Each library linked in, with the text of its licence.
            notices = archive.read(f"{top}/NOTICES.txt").decode()
            for notice in ARGS.notice:
                title, path = notice.split("=", 1)
                with open(path, encoding="utf-8") as f:
                    last = f.read().strip().splitlines()[-1]
                self.assertIn(title + "\r\n", notices)
                self.assertIn(last, notices, title)

    def test_install_run_and_uninstall_leave_nothing_behind(self):
        msi = self.first[0]
        product = table(msi, "Property")
        properties = {row[0]: row[1] for row in product}
        codes = [properties["ProductCode"], properties["UpgradeCode"]]
        codes += [row[1] for row in table(msi, "Component")]
        traces = ["pathplot"] + [c.strip("{}").upper() for c in codes] + [packed(c) for c in codes]

        wine = Prefix(self)
        before = wine.snapshot()
        folder, name = os.path.split(msi)
        result = wine.wine("msiexec", "/i", name, "/qn", cwd=folder)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        for program, version in (("pathplot.exe", "pathplot"),
                                 ("pathplot-check.exe", "pathplot-check")):
            result = wine.wine(f"C:\\Program Files\\pathplot\\{program}", "--version")
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            self.assertTrue(result.stdout.decode().startswith(f"{version} {ARGS.version}"),
                            result.stdout)
        # A new command line finds pathplot-check by its name, from any folder.
        result = wine.wine("cmd", "/c", "cd /d C:\\ && pathplot-check --version")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertTrue(result.stdout.decode().startswith(f"pathplot-check {ARGS.version}"),
                        result.stdout)
        wine.stop()
        files, keys, _ = wine.snapshot()
        links = [f for f in files if f.endswith("Start Menu/Programs/pathplot.lnk")]
        self.assertEqual(len(links), 1, "one Start-menu entry")
        with open(os.path.join(wine.path, links[0]), "rb") as f:
            link = f.read()
        self.assertIn("pathplot.ico".encode("utf-16-le"), link, "the entry shows the icon")
        self.assertIn(r"[Software\\pathplot]", keys)
        self.assertIn(r"[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                      + properties["ProductCode"] + "]", keys)
        self.assertEqual(system_path(wine.snapshot()[2]).count(INSTALLED), 1)
        path_before = system_path(before[2])

        result = wine.wine("msiexec", "/x", name, "/qn", cwd=folder)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        wine.stop()
        files, keys, text = wine.snapshot()
        self.assertEqual(sorted(((files - before[0]) | (keys - before[1])) - INSTALLER_KEEPS), [])
        left = sorted({t for t in traces if t.lower() in text.lower()})
        self.assertEqual(left, [], "the registry still names the product")
        self.assertEqual(system_path(text), path_before)
        self.assertEqual(os.listdir(wine.home), [], "written in HOME")


class UpgradeTest(unittest.TestCase):
    def test_a_newer_version_replaces_an_older_one_which_cannot_come_back(self):
        tmp = tempfile.TemporaryDirectory(prefix="pathplot-upgrade-")
        self.addCleanup(tmp.cleanup)
        old = build(os.path.join(tmp.name, "old"))[0]
        new = build(os.path.join(tmp.name, "new"), version=newer(ARGS.version))[0]
        wine = Prefix(self)
        self.assertEqual(wine.install(old)[0], 0)
        self.assertEqual(uninstall_entries(wine.hives()), [("pathplot", ARGS.version)])

        status, log = wine.install(new)
        self.assertEqual(status, 0, log[-3000:])
        text = wine.hives()
        self.assertEqual(uninstall_entries(text), [("pathplot", newer(ARGS.version))])
        self.assertEqual(system_path(text).count(INSTALLED), 1)

        # Stopped by the launch condition, whose text Windows Installer shows, with its "fatal
        # error" status (1603, of which a Unix exit status keeps the low byte); nothing changed.
        status, log = wine.install(old)
        self.assertEqual(status, 1603 & 0xFF)
        self.assertRegex(log, r"WIX_DOWNGRADE_DETECTED = \{")
        self.assertIn("LaunchConditions. Return value 0.", log)
        self.assertEqual(table(old, "LaunchCondition"), [[
            "NOT WIX_DOWNGRADE_DETECTED", "A newer version of pathplot is already installed. "
            "Uninstall it first to install this one."]])
        self.assertEqual(uninstall_entries(wine.hives()), [("pathplot", newer(ARGS.version))])


class ShortcutTest(unittest.TestCase):
    def test_the_start_menu_entry_starts_in_documents_where_they_are_now(self):
        if shutil.which("Xvfb") is None:
            self.skipTest("Xvfb is not installed (scripts/deps.sh installs it)")
        tmp = tempfile.TemporaryDirectory(prefix="pathplot-shortcut-")
        self.addCleanup(tmp.cleanup)
        msi = build(os.path.join(tmp.name, "package"))[0]
        wine = Prefix(self)
        self.assertEqual(wine.install(msi)[0], 0)
        files = wine.snapshot()[0]
        link = os.path.join(wine.path, next(f for f in files
                                            if f.endswith("Start Menu/Programs/pathplot.lnk")))
        with open(link, "rb") as f:
            data = f.read().lower()
        # No folder of the installing user's in it: the entry serves every user alike.
        for text in ("\\users\\", "\\documents"):
            for encoding in ("utf-16-le", "latin-1"):
                self.assertNotIn(text.encode(encoding), data)

        # Documents moved after the install, as the folder's Location tab moves it.
        moved = os.path.join(wine.path, "drive_c", "Moved documents")
        os.mkdir(moved)
        result = wine.wine("reg", "add", r"HKCU\Software\Microsoft\Windows\CurrentVersion"
                           r"\Explorer\User Shell Folders", "/v", "Personal", "/t",
                           "REG_EXPAND_SZ", "/d", r"C:\Moved documents", "/f")
        self.assertEqual(result.returncode, 0, result.stderr.decode())

        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp"],
                                pass_fds=(write,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        os.close(write)
        self.addCleanup(xvfb.wait)
        self.addCleanup(xvfb.kill)
        with os.fdopen(read) as f:
            display = f.readline().strip()
        self.assertTrue(display.isdigit(), "no X server started")
        env = dict(wine.env, DISPLAY=":" + display)
        # As Explorer opens the entry; the program runs until the server ends.
        started = subprocess.Popen(["wine", "start", "/unix", link], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(started.wait)
        self.addCleanup(wine.stop)

        def current_directories():
            """The folders of drive C: that the prefix's processes hold as their current
            directory: Wine keeps each one open, in its server."""
            drive = os.path.join(wine.path, "drive_c")
            held = set()
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    for fd in os.listdir(f"/proc/{pid}/fd"):
                        target = os.readlink(f"/proc/{pid}/fd/{fd}")
                        if target.startswith(drive + "/") and os.path.isdir(target):
                            held.add(target)
                except OSError:
                    continue
            return held

        # Nothing but the program started from the entry can hold that folder. Waited for as long
        # as the program may take to start; the test fails only when that runs out.
        deadline = time.monotonic() + 120
        while moved not in current_directories() and time.monotonic() < deadline:
            time.sleep(0.5)
        self.assertIn(moved, current_directories())


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--notice", action="append", default=[])
    for option in ("--package", "--pathplot", "--check", "--strip", "--version"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
