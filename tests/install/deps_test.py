#!/usr/bin/env python3
"""scripts/deps.sh against fake dpkg-query, apt-get and id: which packages count as present, and
what it runs or prints when some are missing.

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
