#!/usr/bin/env python3
"""The Windows installer and the portable zip: built twice from the same programs they are the
same bytes; they hold both programs, the Start-menu entry and its icon; under Wine, in a prefix
of their own, msiexec installs the MSI, the installed programs run, and msiexec's uninstall
leaves nothing of the product behind: no file, no Start-menu entry, no registry key.

Usage: msi_test.py --package PACKAGE.PY --pathplot EXE --check EXE --strip TOOL --version X.Y.Z
                   [unittest arguments]
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
import uuid
import zipfile

ARGS = None
EPOCH = "1700000000"
PROGRAMS = ["pathplot-check.exe", "pathplot.exe"]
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


def build(out):
    result = run([sys.executable, ARGS.package, "--pathplot", ARGS.pathplot, "--check",
                  ARGS.check, "--version", ARGS.version, "--strip", ARGS.strip, "--out", out],
                 env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH))
    if result.returncode != 0:
        raise AssertionError("package.py failed: " + result.stderr.decode()[-2000:])
    base = os.path.join(out, f"pathplot-{ARGS.version}-windows-x64")
    return base + ".msi", base + ".zip"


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

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_built_twice_the_same_bytes(self):
        for first, second in zip(self.first, self.second):
            with self.subTest(package=os.path.basename(first)):
                with open(first, "rb") as a, open(second, "rb") as b:
                    self.assertTrue(a.read() == b.read(), "the two builds differ")

    def test_holds_both_programs_the_shortcut_and_the_icon(self):
        msi, portable = self.first
        self.assertEqual(sorted(row[2].split("|")[-1] for row in table(msi, "File")), PROGRAMS)
        shortcut = table(msi, "Shortcut")
        self.assertEqual([(r[1], r[2], r[4], r[8]) for r in shortcut],
                         [("ProgramMenuFolder", "pathplot", "[INSTALLDIR]pathplot.exe",
                           "pathplot.ico")])
        self.assertEqual([row[0] for row in table(msi, "Icon")], ["pathplot.ico"])
        summary = run(["msiinfo", "suminfo", msi]).stdout.decode()
        self.assertIn("Template: x64;1033", summary)
        self.assertIn("Created: Tue Nov 14 22:13:20 2023", summary)
        # The zip holds the same two programs as the MSI, in a folder named as the zip.
        top = os.path.basename(portable)[:-len(".zip")]
        with tempfile.TemporaryDirectory() as extracted, zipfile.ZipFile(portable) as archive:
            self.assertEqual(sorted(archive.namelist()), [f"{top}/{p}" for p in PROGRAMS])
            result = run(["msiextract", "-C", extracted, msi])
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            for program in PROGRAMS:
                with open(os.path.join(extracted, "pathplot", program), "rb") as f:
                    self.assertTrue(f.read() == archive.read(f"{top}/{program}"), program)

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

        result = wine.wine("msiexec", "/x", name, "/qn", cwd=folder)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        wine.stop()
        files, keys, text = wine.snapshot()
        self.assertEqual(sorted(((files - before[0]) | (keys - before[1])) - INSTALLER_KEEPS), [])
        left = sorted({t for t in traces if t.lower() in text.lower()})
        self.assertEqual(left, [], "the registry still names the product")
        self.assertEqual(os.listdir(wine.home), [], "written in HOME")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--package", "--pathplot", "--check", "--strip", "--version"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
