#!/usr/bin/env python3
"""pathplot installed like a desktop application: the install tree and the Debian package.

Usage: install_test.py --build BUILD_DIR [unittest arguments]
Exits 77 when every test that ran was skipped (CTest reports that as skipped).
"""

import argparse
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import unittest_status  # noqa: E402  (the exit status that CTest reads)

BUILD = None
SOURCE = None
STEP_SECONDS = 60  # no single command here may take longer
BUILD_SECONDS = 1500  # except a whole package build, on a busy machine

APP_ID = "org.example.pathplot"

ICON_SIZES = (16, 32, 48, 64, 128, 256)
EXECUTABLES = ("pathplot", "pathplot-check")


def run(args, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    kwargs.setdefault("text", True)
    kwargs.setdefault("timeout", STEP_SECONDS)
    return subprocess.run(args, **kwargs)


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


def project_version():
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
        return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", f.read(), re.M).group(1)


def newest_changelog_entry(path):
    """The version and the date (YYYY-MM-DD) of the newest entry of a Debian changelog."""
    with gzip.open(path, "rt", encoding="utf-8") as f:
        text = f.read()
    version = re.match(r"pathplot \(([^)]+)\) unstable; urgency=medium\n", text).group(1)
    stamp = re.search(r"^ -- .+ <.+@.+>  (\w\w\w, \d\d \w\w\w \d{4} [0-9:]{8} \+0000)$", text,
                      re.M).group(1)
    date = run(["date", "-u", "-d", stamp, "+%Y-%m-%d"]).stdout.strip()
    return version, date


def newest_release():
    """The version and the date (YYYY-MM-DD) of the newest release in NEWS.md."""
    with open(os.path.join(SOURCE, "NEWS.md"), encoding="utf-8") as f:
        found = re.search(r"^## (\S+) \((\d{4}-\d\d-\d\d)\)$", f.read(), re.M)
    return found.group(1), found.group(2)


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

    def test_scalable_icon_matches_the_png_icons(self):
        svg = self.path("share", "icons", "hicolor", "scalable", "apps", "pathplot.svg")
        root = ET.parse(svg).getroot()
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        _, _, width, height = root.get("viewBox").split()
        self.assertEqual(width, height)
        renderer, compare = shutil.which("rsvg-convert"), shutil.which("compare")
        if renderer is None or compare is None:
            self.skipTest("rsvg-convert or compare is not installed (librsvg2-bin, imagemagick)")
        with tempfile.TemporaryDirectory() as tmp:
            for size in ICON_SIZES:
                with self.subTest(size=size):
                    drawn = os.path.join(tmp, f"{size}.png")
                    result = run([renderer, "-w", str(size), "-h", str(size), svg, "-o", drawn])
                    self.assertEqual(result.returncode, 0, result.stderr)
                    png = self.path("share", "icons", "hicolor", f"{size}x{size}", "apps",
                                    "pathplot.png")
                    # Edges may shade a little differently; no pixel may flip between black
                    # and white, and the whole stays within a few percent.
                    flipped = run([compare, "-metric", "AE", "-fuzz", "50%", drawn, png, "null:"])
                    self.assertEqual(flipped.stderr.strip(), "0")
                    rmse = run([compare, "-metric", "RMSE", drawn, png, "null:"])
                    self.assertLess(float(rmse.stderr.split("(")[1].rstrip(")")), 0.05)

    def test_appstream_metainfo(self):
        metainfo = self.path("share", "metainfo", APP_ID + ".metainfo.xml")
        root = ET.parse(metainfo).getroot()
        self.assertEqual(root.get("type"), "desktop-application")
        self.assertEqual(root.findtext("id"), APP_ID)
        self.assertEqual(root.findtext("metadata_license"), "CC0-1.0")
        self.assertEqual(root.findtext("project_license"), "MIT")
        self.assertIn("vstup.txt", "".join(root.find("description").itertext()))
        # It launches the installed menu entry.
        launchable = root.find("launchable")
        self.assertEqual(launchable.get("type"), "desktop-id")
        self.assertTrue(os.path.isfile(self.path("share", "applications", launchable.text)))
        # Its newest release is this version, of the same day as the changelog says.
        release = root.find("releases/release")
        changelog = self.path("share", "doc", "pathplot", "changelog.gz")
        self.assertEqual((release.get("version"), release.get("date")),
                         newest_changelog_entry(changelog))
        self.assertEqual(release.get("version"), project_version())
        validator = shutil.which("appstreamcli")
        if validator is None:
            self.skipTest("appstreamcli is not installed (Debian: appstream)")
        result = run([validator, "validate", "--no-net", "--pedantic", metainfo])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        notes = [line for line in result.stdout.splitlines() if re.match(r"[EWI]: ", line)]
        self.assertEqual(notes, [])

    def test_copyright_and_changelog(self):
        doc = self.path("share", "doc", "pathplot")
        with open(os.path.join(doc, "copyright"), encoding="utf-8") as f:
            copyright_text = f.read()
        self.assertTrue(copyright_text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertRegex(copyright_text, r"\nFiles: \*\nCopyright: \d{4} the pathplot authors\n"
                                         r"License: MIT\n")
        self.assertIn("GNU Lesser General Public License", copyright_text)
        self.assertEqual(newest_changelog_entry(os.path.join(doc, "changelog.gz")),
                         newest_release())
        self.assertEqual(newest_release()[0], project_version())
        # The source package ships the same two files; its changelog is made from NEWS.md by
        # `cmake -P packaging/changelog.cmake`, and must be made again when NEWS.md changes.
        with open(os.path.join(SOURCE, "debian", "copyright"), encoding="utf-8") as f:
            self.assertEqual(f.read(), copyright_text)
        with gzip.open(os.path.join(doc, "changelog.gz"), "rt", encoding="utf-8") as installed, \
                open(os.path.join(SOURCE, "debian", "changelog"), encoding="utf-8") as source:
            self.assertEqual(source.read(), installed.read(),
                             "debian/changelog is not NEWS.md's: cmake -P packaging/changelog.cmake")
        parser = shutil.which("dpkg-parsechangelog")
        if parser is None:
            self.skipTest("dpkg-parsechangelog is not installed (Debian: dpkg-dev)")
        with tempfile.NamedTemporaryFile("w") as plain:
            with gzip.open(os.path.join(doc, "changelog.gz"), "rt", encoding="utf-8") as f:
                plain.write(f.read())
            plain.flush()
            result = run([parser, "-l", plain.name, "-S", "Version"])
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(result.stdout.strip(), project_version())

    def test_bash_completion(self):
        script = self.path("share", "bash-completion", "completions", "pathplot-check")
        bash = shutil.which("bash")
        with tempfile.TemporaryDirectory() as folder:
            for name in ("path.txt", "out.png", "OLD.PNG", "two words.png", "notes.md",
                         "plot.svg"):
                open(os.path.join(folder, name), "w").close()
            os.mkdir(os.path.join(folder, "pictures"))

            def complete(*words):
                """What completing the last word of `pathplot-check WORDS` offers, sorted."""
                program = ('source "$1"; shift; complete -p pathplot-check || exit 1\n'
                           'COMP_WORDS=(pathplot-check "$@"); COMP_CWORD=$#\n'
                           '_pathplot_check; printf "%s\\n" "${COMPREPLY[@]}"\n')
                result = run([bash, "--norc", "--noprofile", "-c", program, "bash", script]
                             + list(words), cwd=folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = result.stdout.splitlines()
                self.assertEqual(lines[0], "complete -F _pathplot_check pathplot-check")
                return sorted(line for line in lines[1:] if line)

            everything = ["OLD.PNG", "notes.md", "out.png", "path.txt", "pictures",
                          "plot.svg", "two words.png"]
            pngs = ["OLD.PNG", "out.png", "pictures", "two words.png"]
            cases = [
                (("-",), ["--help", "--png", "--png=", "--points", "--svg", "--svg=",
                          "--version"]),
                (("--p",), ["--png", "--png=", "--points"]),
                (("--s",), ["--svg", "--svg="]),
                (("--svg", ""), ["pictures", "plot.svg"]),
                (("--svg", "=", ""), ["pictures", "plot.svg"]),
                (("--svg=p",), ["--svg=pictures", "--svg=plot.svg"]),
                (("--png", "out.png", "--svg", "p"), ["pictures", "plot.svg"]),
                (("--ver",), ["--version"]),
                (("",), everything),
                (("--points", "pa"), ["path.txt"]),
                (("--png", ""), pngs),
                (("--png", "t"), ["two words.png"]),
                # bash splits "--png=OUT" at "=" into three words.
                (("--png", "=", ""), pngs),
                (("--png", "="), pngs),
                (("--png", "=", "o"), ["out.png"]),
                # Where "=" is no word break the option comes as one word.
                (("--png=o",), ["--png=out.png"]),
                (("--png", "out.png", "--", "-"), []),
                (("--", ""), everything),
                (("--", "--png", ""), everything),
            ]
            for words, expected in cases:
                with self.subTest(words=words):
                    self.assertEqual(complete(*words), expected)

    def test_man_pages(self):
        # Each page names its program and says what its exit statuses mean.
        expected = {
            "pathplot": ["vykresli", "premaz", "vstup.txt", "EXIT STATUS", "217"],
            "pathplot-check": ["--points", "--png", "--svg", "EXIT STATUS",
                               "FILE:LINE:COLUMN: MESSAGE"],
        }
        man = shutil.which("man")
        for name, words in expected.items():
            with self.subTest(page=name):
                page = self.path("share", "man", "man1", name + ".1.gz")
                with gzip.open(page, "rt", encoding="utf-8") as f:
                    source = f.read()
                # Dated by the release they describe, as NEWS.md gives it.
                version, date = newest_release()
                self.assertTrue(source.startswith(
                    f'.TH {name.upper()} 1 "{date}" "pathplot {version}" "User Commands"\n'),
                    source.partition("\n")[0])
                if man is None:
                    continue
                env = dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8")
                result = run([man, "--warnings", "-l", page], env=env)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                text = result.stdout.replace("\u2010", "-")
                for word in words:
                    self.assertIn(word, text)


def elf_executables(folder):
    """The ELF executables a build made, apart from CMake's own probes."""
    found = set()
    for directory, subdirs, files in os.walk(folder):
        subdirs[:] = [d for d in subdirs if d != "CMakeFiles"]
        for name in files:
            path = os.path.join(directory, name)
            if os.access(path, os.X_OK) and not os.path.islink(path):
                with open(path, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        found.add(os.path.relpath(path, folder))
    return found


def copy_source(target):
    """The source tree without its build folders, version control or earlier package builds."""
    def ignore(directory, names):
        where = os.path.relpath(directory, SOURCE)
        if where == ".":
            return [n for n in names if n.startswith(("build", "obj-")) or n in (".git", ".cache")]
        if where == "debian":
            return [n for n in names if n in (".debhelper", "pathplot", "tmp", "files",
                                              "debhelper-build-stamp")
                    or n.endswith((".substvars", ".debhelper.log"))]
        return []
    shutil.copytree(SOURCE, target, ignore=ignore, symlinks=True)


def build_source_package(source):
    """Builds the source package of the tree `source` beside it; the path of its .dsc."""
    parent = os.path.dirname(source)
    result = run(["dpkg-source", "-b", os.path.basename(source)], cwd=parent)
    if result.returncode != 0:
        raise AssertionError("dpkg-source -b failed:\n" + result.stdout + result.stderr)
    dscs = [f for f in os.listdir(parent) if f.endswith(".dsc")]
    if len(dscs) != 1:
        raise AssertionError(f"dpkg-source made {dscs}")
    return os.path.join(parent, dscs[0])


class SourcePackageTest(unittest.TestCase):
    """The source package of a work tree that has been used: every contributor build, its
    coverage and fuzzing output and the editor's index stay out of it."""

    def test_holds_the_source_only(self):
        if shutil.which("dpkg-source") is None:
            self.skipTest("dpkg-source is not installed (scripts/deps.sh installs it)")
        with tempfile.TemporaryDirectory(prefix="pathplot-source-") as tmp:
            source = os.path.join(tmp, "pathplot")
            copy_source(source)
            clean = set()
            for directory, _, files in os.walk(source):
                # dpkg-source leaves out version control files itself.
                clean.update(os.path.relpath(os.path.join(directory, f), tmp) for f in files
                             if f != ".gitignore")
            # What the loops of CONTRIBUTING.md leave in the tree.
            used = ["build-dev/CMakeCache.txt", "build-dev/src/pathplot", "build-asan/build.log",
                    "build-coverage/src/check/CMakeFiles/check.cpp.gcda",
                    "build-fuzz/crash-0123", "build-release/src/pathplot-check",
                    "build/CMakeCache.txt", "obj-x86_64-linux-gnu/src/pathplot",
                    ".cache/clangd/index/check.cpp.idx", "check.cpp.gcov"]
            for name in used:
                os.makedirs(os.path.dirname(os.path.join(source, name)), exist_ok=True)
                with open(os.path.join(source, name), "w", encoding="ascii") as f:
                    f.write("made by a build\n")
            os.symlink(os.path.join(source, "build-dev", "compile_commands.json"),
                       os.path.join(source, "compile_commands.json"))
            build_source_package(source)
            tarballs = [f for f in os.listdir(tmp) if re.match(r"pathplot_.*\.tar\.\w+$", f)]
            self.assertEqual(len(tarballs), 1, tarballs)
            listing = run(["tar", "-tf", os.path.join(tmp, tarballs[0])])
            self.assertEqual(listing.returncode, 0, listing.stderr)
            packed = {n for n in listing.stdout.splitlines() if not n.endswith("/")}
            self.assertEqual(packed, clean)


class ReleasePackageTest(unittest.TestCase):
    """The package as the README makes it: `dpkg-buildpackage -b` from the source package, with
    nocheck (the tests run here already), twice from the same sources in two folders. Its control
    fields and contents, lintian, and a clean install, run and removal with dpkg in a throwaway
    root (its own dpkg database; the host's stays untouched)."""

    @classmethod
    def setUpClass(cls):
        for tool in ("dpkg-buildpackage", "dpkg-deb", "dpkg", "dpkg-shlibdeps", "dh", "cmake",
                     "ninja"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest(f"{tool} is not installed (scripts/deps.sh installs it)")
        cls.tmp = tempfile.TemporaryDirectory(prefix="pathplot-release-")
        env = dict(os.environ, DEB_BUILD_OPTIONS="nocheck parallel=2")
        env.pop("MAKEFLAGS", None)
        cls.builds, cls.debs = [], []
        try:
            for name in ("one", "two"):
                source = os.path.join(cls.tmp.name, name, "pathplot")
                copy_source(source)
                if name == "one":
                    # The source package beside it: lintian checks the two together.
                    cls.dsc = build_source_package(source)
                step = ["dpkg-buildpackage", "-us", "-uc", "-b"]
                result = subprocess.run(step, cwd=source, env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True,
                                        timeout=BUILD_SECONDS)
                if result.returncode != 0:
                    raise AssertionError(" ".join(step) + " failed:\n" + result.stdout)
                out = os.path.dirname(source)
                debs = [f for f in os.listdir(out) if re.match(r"pathplot_.*\.deb$", f)]
                if len(debs) != 1:
                    raise AssertionError(f"dpkg-buildpackage made {debs}")
                obj = [d for d in os.listdir(source) if d.startswith("obj-")]
                cls.builds.append(os.path.join(source, obj[0]) if len(obj) == 1 else None)
                cls.debs.append(os.path.join(out, debs[0]))
        except BaseException:
            cls.tmp.cleanup()
            raise
        cls.deb = cls.debs[0]
        cls.changes = re.sub(r"\.deb$", ".changes", cls.deb)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_builds_no_test_program(self):
        self.assertIsNotNone(self.builds[0], "no obj-* build folder")
        self.assertEqual(elf_executables(self.builds[0]),
                         {os.path.join("src", "pathplot"), os.path.join("src", "pathplot-check")})
        listing = run(["ctest", "--test-dir", self.builds[0], "-N"])
        self.assertIn("Total Tests: 0", listing.stdout)

    def test_reproducible(self):
        with open(self.debs[0], "rb") as one, open(self.debs[1], "rb") as two:
            first, second = one.read(), two.read()
        if first != second:
            contents = [run(["dpkg-deb", "--contents", deb]).stdout for deb in self.debs]
            self.fail("the two packages differ:\n" + "\n".join(contents))

    def test_lintian_clean(self):
        lintian = shutil.which("lintian")
        if lintian is None:
            self.skipTest("lintian is not installed")
        # The .changes brings the package, its debug symbols and the build's record; the .dsc
        # the source, which the checks of the package compare it with (the examples it has).
        result = run([lintian, "-I", "--pedantic", self.changes, self.dsc], timeout=BUILD_SECONDS)
        tags = [line for line in result.stdout.splitlines() if re.match(r"[A-Z]: ", line)]
        self.assertEqual((result.returncode, tags), (0, []), result.stdout + result.stderr)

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
        # Qt's platform plugins are loaded at run time, so no library names them: X11's is
        # needed, Wayland's and the completion of pathplot-check's arguments are welcome.
        self.assertEqual(self.field("Recommends"), "qt6-wayland, bash-completion")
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
                    "/usr/share/man/man1/pathplot-check.1.gz": "-rw-r--r--",
                    f"/usr/share/metainfo/{APP_ID}.metainfo.xml": "-rw-r--r--",
                    "/usr/share/icons/hicolor/scalable/apps/pathplot.svg": "-rw-r--r--",
                    "/usr/share/bash-completion/completions/pathplot-check": "-rw-r--r--",
                    "/usr/share/doc/pathplot/copyright": "-rw-r--r--",
                    "/usr/share/doc/pathplot/changelog.gz": "-rw-r--r--",
                    "/usr/share/doc/pathplot/examples/vstup.txt": "-rw-r--r--"}
        for size in ICON_SIZES:
            expected[f"/usr/share/icons/hicolor/{size}x{size}/apps/pathplot.png"] = "-rw-r--r--"
        self.assertEqual(files, expected)

    def test_installs_runs_and_removes_cleanly(self):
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
        path = os.path.join(self.tmp.name, "path.txt")
        with open(path, "w", encoding="ascii") as f:
            f.write("0 0\n100 0\n")
        result = run([checker, "--points", path])
        self.assertEqual((result.returncode, result.stdout), (0, "400 300\n500 300\n"))
        version = run([os.path.join(root, "usr", "bin", "pathplot"), "--version"],
                      env={"PATH": os.environ.get("PATH", "/usr/bin")})
        self.assertEqual((version.returncode, version.stdout.split()[-1:]),
                         (0, [project_version()]), version.stderr)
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
    global BUILD, SOURCE
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    args, rest = parser.parse_known_args()
    BUILD = os.path.abspath(args.build)
    SOURCE = os.path.abspath(args.source)
    unittest_status.run_cases(rest)


if __name__ == "__main__":
    main()
