#!/usr/bin/env python3
"""scripts/deps.sh against fake dpkg-query, apt-get and id: which packages count as present, and
what it runs or prints when some are missing. scripts/deb-src.sh against source lists of its
own: the deb-src entries it writes for them.

Usage: deps_test.py --source SOURCE_DIR [unittest arguments]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = None

# dpkg-query -W -f='${Package} ${Status}\n' PACKAGE...: the status of each known package, and
# a failure (after the known ones) when one is unknown, as dpkg-query does.
FAKE_DPKG_QUERY = """#!/bin/sh
status=0
for package in "$@"; do
  case $package in -*) continue ;; esac
  line=$(grep "^$package " "$FAKE_STATUS") || { echo "no packages found matching $package" >&2; status=1; continue; }
  echo "$line"
done
exit $status
"""
FAKE_APT_GET = """#!/bin/sh
echo "$*" >>"$FAKE_APT_LOG"
"""
FAKE_ID = """#!/bin/sh
echo "$FAKE_UID"
"""


def listed_packages():
    """The packages scripts/deps.sh asks for, in its order."""
    with open(os.path.join(SOURCE, "scripts", "deps.sh"), encoding="utf-8") as f:
        text = f.read()
    body = text.split("packages=(", 1)[1].split(")", 1)[0]
    return body.split()


class DepsTest(unittest.TestCase):
    def deps(self, statuses, uid):
        """Runs deps.sh with the given status per package; its exit status, its standard error
        and the apt-get command lines it ran."""
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir = os.path.join(tmp, "bin")
            os.mkdir(bin_dir)
            for name, text in (("dpkg-query", FAKE_DPKG_QUERY), ("apt-get", FAKE_APT_GET),
                               ("id", FAKE_ID)):
                with open(os.path.join(bin_dir, name), "w", encoding="utf-8") as f:
                    f.write(text)
                os.chmod(os.path.join(bin_dir, name), 0o755)
            status_file = os.path.join(tmp, "status")
            with open(status_file, "w", encoding="utf-8") as f:
                for package, status in statuses.items():
                    if status is not None:
                        f.write(f"{package} {status}\n")
            log = os.path.join(tmp, "apt.log")
            env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                       FAKE_STATUS=status_file, FAKE_APT_LOG=log, FAKE_UID=str(uid))
            result = subprocess.run([os.path.join(SOURCE, "scripts", "deps.sh")], env=env,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                    timeout=60)
            runs = []
            if os.path.exists(log):
                with open(log, encoding="utf-8") as f:
                    runs = f.read().splitlines()
        return result.returncode, result.stderr, runs

    def test_installed_whatever_the_trigger_state(self):
        packages = listed_packages()
        states = ["install ok installed", "install ok triggers-pending",
                  "install ok triggers-awaited", "hold ok installed"]
        statuses = {p: states[i % len(states)] for i, p in enumerate(packages)}
        for uid in (0, 1000):
            with self.subTest(uid=uid):
                self.assertEqual(self.deps(statuses, uid), (0, "", []))

    def test_missing_packages(self):
        packages = listed_packages()
        gone = {packages[0]: None, packages[1]: "deinstall ok config-files",
                packages[2]: "install ok half-configured", packages[3]: "install ok unpacked"}
        statuses = dict({p: "install ok installed" for p in packages}, **gone)
        wanted = "install -y --no-install-recommends " + " ".join(packages[:4])

        # As root: it installs them, waiting for the apt lock instead of failing on it.
        status, _, runs = self.deps(statuses, 0)
        self.assertEqual(status, 0)
        self.assertEqual(len(runs), 2, runs)
        for run, command in zip(runs, ("update -qq", wanted + " -qq")):
            self.assertTrue(run.startswith("-o DPkg::Lock::Timeout="), run)
            self.assertTrue(run.endswith(command), run)

        # As a user: it says what to run, as root, and runs nothing.
        status, stderr, runs = self.deps(statuses, 1000)
        self.assertEqual((status, runs), (1, []))
        self.assertIn(f"sudo apt-get update && sudo apt-get {wanted}\n", stderr)


SOURCES_LIST = """# the first mirror
deb [signed-by=/k/one.gpg] file:/mirrors/one/debian bookworm main contrib
deb-src file:/mirrors/one/debian bookworm main
  deb file:/mirrors/two/debian bookworm-updates main
#deb file:/mirrors/three/debian bookworm main
"""
DEB822 = """Types: deb
# kept as it was taken
URIs: file:/mirrors/four/debian
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 abc
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb
URIs: file:/mirrors/five/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb-src deb
URIs: file:/mirrors/six/debian-security
Suites: bookworm-security
Components: main
"""


class DebSrcTest(unittest.TestCase):
    def deb_src(self, files):
        """Runs deb-src.sh with apt's lists in a folder of the test's own; the files it writes."""
        with tempfile.TemporaryDirectory() as tmp:
            parts = os.path.join(tmp, "sources.list.d")
            os.mkdir(parts)
            for name, text in files.items():
                with open(os.path.join(tmp, name), "w", encoding="utf-8") as f:
                    f.write(text)
            config = os.path.join(tmp, "apt.conf")
            with open(config, "w", encoding="utf-8") as f:
                f.write(f'Dir::Etc::sourcelist "{tmp}/sources.list";\n'
                        f'Dir::Etc::sourceparts "{parts}";\n')
            result = subprocess.run([os.path.join(SOURCE, "scripts", "deb-src.sh")],
                                    env=dict(os.environ, APT_CONFIG=config), timeout=60,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            written = {}
            for name in os.listdir(parts):
                if name.startswith("pathplot-deb-src"):
                    with open(os.path.join(parts, name), encoding="utf-8") as f:
                        written[name] = f.read()
        return written

    def test_the_archives_of_the_binary_packages_as_sources(self):
        one_line = ("deb-src [signed-by=/k/one.gpg] file:/mirrors/one/debian bookworm main "
                    "contrib\n  deb-src file:/mirrors/two/debian bookworm-updates main\n")
        stanzas = DEB822.split("\n\n")
        deb822 = "\n\n".join([stanzas[0].replace("Types: deb", "Types: deb-src")
                                .replace("# kept as it was taken\n", ""),
                                stanzas[2].replace("deb-src deb", "deb-src")])
        cases = [
            ({"sources.list": SOURCES_LIST}, {"pathplot-deb-src.list": one_line}),
            ({"sources.list.d/debian.sources": DEB822},
             {"pathplot-deb-src.sources": deb822}),
            # Names apt ignores, and its own earlier output, are no sources; no entry, no file.
            ({"sources.list.d/x.list.disabled": SOURCES_LIST,
              "sources.list.d/pathplot-deb-src.sources": "Types: deb\nURIs: file:/mirrors/old\n"
                                                       "Suites: a\nComponents: main\n"}, {}),
        ]
        for files, wanted in cases:
            with self.subTest(files=sorted(files)):
                self.assertEqual(self.deb_src(files), wanted)


def main():
    global SOURCE
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    args, rest = parser.parse_known_args()
    SOURCE = os.path.abspath(args.source)
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
