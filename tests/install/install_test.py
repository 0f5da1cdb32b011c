#!/usr/bin/env python3
"""pathplot installed like a desktop application: the install tree and the Debian package.

Usage: install_test.py --build BUILD_DIR [unittest arguments]
Exits 77 when every test that ran was skipped (CTest reports that as skipped).
"""

import argparse
import gzip
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD = None
STEP_SECONDS = 60  # no single command here may take longer

ICON_SIZES = (16, 32, 48, 64, 128, 256)
EXECUTABLES = ("pathplot", "pathplot-check")


def run(args, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    kwargs.setdefault("text", True)
    return subprocess.run(args, timeout=STEP_SECONDS, **kwargs)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    """The keys of the [Desktop Entry] group."""
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]":
                key, _, value = line.partition("=")
                keys[key.strip()] = value.strip()
    return keys


def sanitizer_env():
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    return env


class InstallTreeTest(unittest.TestCase):
    """`cmake --install` into a throwaway prefix lays out what a desktop expects."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="pathplot-install-")
        cls.prefix = cls.tmp.name
        result = run(["cmake", "--install", BUILD, "--prefix", cls.prefix])
        if result.returncode != 0:
            cls.tmp.cleanup()
            raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_executables_are_installed_and_run(self):
        for name in EXECUTABLES:
            with self.subTest(name=name):
                self.assertTrue(os.access(self.path("bin", name), os.X_OK))
        # The installed checker works on its own, away from the build tree.
        with tempfile.NamedTemporaryFile("w", suffix=".txt") as f:
            f.write("0 0\n100 0\n")
            f.flush()
            result = run([self.path("bin", "pathplot-check"), "--points", f.name],
                         env=sanitizer_env())
        self.assertEqual((result.returncode, result.stdout), (0, "400 300\n500 300\n"))

    def test_desktop_entry(self):
        entry = self.path("share", "applications", "pathplot.desktop")
        keys = desktop_entry(entry)
        for key, value in {"Type": "Application", "Name": "pathplot", "Exec": "pathplot",
                           "Icon": "pathplot", "StartupWMClass": "pathplot",
                           "Terminal": "false"}.items():
            with self.subTest(key=key):
                self.assertEqual(keys.get(key), value)
        self.assertIn("Graphics", keys.get("Categories", "").split(";"))
        validator = shutil.which("desktop-file-validate")
        if validator is None:
            self.skipTest("desktop-file-validate is not installed (Debian: desktop-file-utils)")
        result = run([validator, entry])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout + result.stderr, "")

    def test_icons_in_the_hicolor_theme(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                icon = self.path("share", "icons", "hicolor", f"{size}x{size}", "apps",
                                 "pathplot.png")
                self.assertEqual(png_size(icon), (size, size))

    def test_man_pages(self):
        # Each page names its program and says what its exit statuses mean.
        expected = {
            "pathplot": ["vykresli", "premaz", "vstup.txt", "EXIT STATUS", "217"],
            "pathplot-check": ["--points", "--png", "EXIT STATUS", "FILE:LINE:COLUMN: MESSAGE"],
        }
        man = shutil.which("man")
        for name, words in expected.items():
            with self.subTest(page=name):
                page = self.path("share", "man", "man1", name + ".1.gz")
                with gzip.open(page, "rt", encoding="utf-8") as f:
                    source = f.read()
                self.assertTrue(source.startswith(f".TH {name.upper()} 1 "))
                if man is None:
                    continue
                env = dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8")
                result = run([man, "--warnings", "-l", page], env=env)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                text = result.stdout.replace("\u2010", "-")
                for word in words:
                    self.assertIn(word, text)


class DebianPackageTest(unittest.TestCase):
    """CPack's Debian package: its control fields and contents, and a clean install and removal
    with dpkg into a throwaway root (its own dpkg database; the host's stays untouched)."""

    @classmethod
    def setUpClass(cls):
        for tool in ("cpack", "dpkg-deb", "dpkg", "dpkg-shlibdeps"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest(f"{tool} is not installed (Debian: dpkg-dev, cmake)")
        cls.tmp = tempfile.TemporaryDirectory(prefix="pathplot-deb-")
        out = os.path.join(cls.tmp.name, "out")
        result = run(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "DEB",
                      "-B", out])
        debs = [f for f in os.listdir(out) if f.endswith(".deb")] if os.path.isdir(out) else []
        if result.returncode != 0 or len(debs) != 1:
            cls.tmp.cleanup()
            raise AssertionError("cpack failed:\n" + result.stdout + result.stderr)
        cls.deb = os.path.join(out, debs[0])

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def field(self, name):
        result = run(["dpkg-deb", "--field", self.deb, name])
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "pathplot")
        self.assertRegex(self.field("Version"), r"^\d+\.\d+\.\d+$")
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        self.assertEqual(self.field("Architecture"), arch)
        self.assertEqual(self.field("Section"), "graphics")
        depends = {d.strip().split(" ")[0]: d.strip() for d in self.field("Depends").split(",")}
        # The Qt runtime libraries, found by dpkg-shlibdeps, and the X11 platform plugin.
        for package in ("libqt6core6", "libqt6gui6", "libqt6widgets6", "libc6", "libstdc++6",
                        "qt6-qpa-plugins"):
            self.assertIn(package, depends)
        # Every dependency is one this machine satisfies, so a real install would succeed here.
        for package, relation in depends.items():
            with self.subTest(depends=relation):
                status = run(["dpkg-query", "-W", "-f=${db:Status-Status} ${Version}", package])
                state, _, version = status.stdout.partition(" ")
                self.assertEqual(state, "installed")
                if "(" in relation:
                    op, wanted = relation.split("(", 1)[1].rstrip(")").split()
                    ok = run(["dpkg", "--compare-versions", version, op, wanted])
                    self.assertEqual(ok.returncode, 0, f"{package} {version} is not {op} {wanted}")

    def test_contents(self):
        listing = run(["dpkg-deb", "--contents", self.deb])
        self.assertEqual(listing.returncode, 0, listing.stderr)
        files = {}
        for line in listing.stdout.splitlines():
            mode, path = line.split()[0], line.split()[-1]
            if not mode.startswith("d"):
                files[path.lstrip(".")] = mode
        expected = {"/usr/bin/pathplot": "-rwxr-xr-x", "/usr/bin/pathplot-check": "-rwxr-xr-x",
                    "/usr/share/applications/pathplot.desktop": "-rw-r--r--",
                    "/usr/share/man/man1/pathplot.1.gz": "-rw-r--r--",
                    "/usr/share/man/man1/pathplot-check.1.gz": "-rw-r--r--"}
        for size in ICON_SIZES:
            expected[f"/usr/share/icons/hicolor/{size}x{size}/apps/pathplot.png"] = "-rw-r--r--"
        self.assertEqual(files, expected)

    def test_installs_and_removes_cleanly(self):
        root = os.path.join(self.tmp.name, "root")
        admin = os.path.join(root, "var", "lib", "dpkg")
        for sub in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, sub))
        for name in ("status", "available"):
            open(os.path.join(admin, name), "w").close()
        # The throwaway root has no Qt; that the dependencies exist is checked above.
        dpkg = ["dpkg", f"--root={root}", "--log=/dev/null", "--force-not-root"]
        installed = run(dpkg + ["--force-depends", "--install", self.deb])
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        status = run(dpkg + ["--status", "pathplot"])
        self.assertIn("Status: install ok installed", status.stdout)
        checker = os.path.join(root, "usr", "bin", "pathplot-check")
        self.assertEqual(run([checker, "--help"], env=sanitizer_env()).returncode, 0)
        for size in ICON_SIZES:
            self.assertTrue(os.path.isfile(os.path.join(
                root, "usr", "share", "icons", "hicolor", f"{size}x{size}", "apps",
                "pathplot.png")))

        removed = run(dpkg + ["--purge", "pathplot"])
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        left = [os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs
                if not d.startswith(admin)]
        left += [d for d, ds, fs in os.walk(root) if not ds and not fs and d != root
                 and not d.startswith(admin)]
        self.assertEqual(left, [])


def main():
    global BUILD
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    args, rest = parser.parse_known_args()
    BUILD = os.path.abspath(args.build)
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0)


if __name__ == "__main__":
    main()
