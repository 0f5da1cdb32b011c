#!/usr/bin/env python3
"""Builds the Windows installer (an MSI, by wixl from msitools) and the portable zip of the two
programs, with the licences (LICENSE.txt, and NOTICES.txt of what is linked into the programs)
and examples\\vstup.txt, the same bytes from the same programs: every time stamp is
SOURCE_DATE_EPOCH (strip's PE time stamp too), and the codes that an MSI must carry are derived
from the version and the content.

wixl (msitools 0.101) takes neither the package code from the source nor SOURCE_DATE_EPOCH: it
writes a random code and the present time into the summary information, which is set right
afterwards through libmsi (Debian: gir1.2-libmsi-1.0, for Debian's python3). The same way go
what wixl has no element for: the programs' file versions and the install folder on PATH.

usage: package.py --pathplot EXE --check EXE --version X.Y.Z --out DIR [--strip TOOL]
                  [--notice TITLE=FILE]...
       SOURCE_DATE_EPOCH from the environment, else the time of the source tree's last commit
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import uuid
import zipfile

import gi

gi.require_version("Libmsi", "1.0")
from gi.repository import Libmsi  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
# The namespace of every code derived here; the upgrade code in pathplot.wxs stays the same.
NAMESPACE = uuid.UUID("d061354e-2d2c-477d-a3c3-57621b24dfbc")
PROGRAMS = ("pathplot.exe", "pathplot-check.exe")
# Beside the programs, in the zip's folder and the install folder.
DOCUMENTS = ("LICENSE.txt", "NOTICES.txt", "examples/vstup.txt")


def crlf(text):
    return text.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def notices(items):
    """What the programs carry of others' work, each with its licence as its authors give it."""
    text = ("pathplot.exe and pathplot-check.exe stand alone: these libraries are linked into "
            "them.\nEach is listed with its copyright and licence.\n")
    for item in items:
        title, path = item.split("=", 1)
        with open(path, "rb") as f:
            body = f.read().decode("utf-8").rstrip("\n")
        text += f"\n\n{'=' * 78}\n{title}\n{'=' * 78}\n\n{body}\n"
    return text.encode("utf-8")


def stage(args, folder, epoch):
    """The programs without their debugging data, the icon of the Start-menu entry, the licences
    and the example, with the time stamp of the release."""
    files = {"pathplot.ico": os.path.join(ROOT, "resources", "icons", "pathplot-shell.ico")}
    files.update(zip(PROGRAMS, (args.pathplot, args.check)))
    for name, source in files.items():
        shutil.copyfile(source, os.path.join(folder, name))
    with open(os.path.join(ROOT, "LICENSE"), "rb") as f:
        texts = {"LICENSE.txt": crlf(f.read()), "NOTICES.txt": crlf(notices(args.notice))}
    with open(os.path.join(ROOT, "examples", "vstup.txt"), "rb") as f:
        texts["vstup.txt"] = f.read()
    for name, text in texts.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(text)
    for name in PROGRAMS:
        if args.strip:
            # strip stamps the PE header with the present time unless told the release's.
            subprocess.run([args.strip, "--strip-all", os.path.join(folder, name)], check=True,
                           env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
    for name in list(files) + list(texts):
        os.utime(os.path.join(folder, name), (epoch, epoch))


def digest(paths, version):
    h = hashlib.sha256(version.encode())
    for path in paths:
        with open(path, "rb") as f:
            h.update(hashlib.sha256(f.read()).digest())
    return h.hexdigest()


def build_msi(args, folder, epoch, out):
    wxs = os.path.join(HERE, "pathplot.wxs")
    staged = PROGRAMS + ("pathplot.ico",) + tuple(os.path.basename(d) for d in DOCUMENTS)
    content = digest([os.path.join(folder, p) for p in staged] + [wxs, os.path.abspath(__file__)],
                     args.version)
    defines = {
        "Version": args.version,
        # One product per version (a newer one replaces it); one package per content.
        "ProductCode": str(uuid.uuid5(NAMESPACE, "product " + args.version)).upper(),
        "PackageCode": str(uuid.uuid5(NAMESPACE, "package " + content)).upper(),
    }
    # wixl takes no absolute source paths: it finds them beside the source, copied there.
    shutil.copyfile(wxs, os.path.join(folder, "pathplot.wxs"))
    command = ["wixl", "--arch", "x64", "-o", os.path.abspath(out)]
    for name, value in defines.items():
        command += ["-D", f"{name}={value}"]
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
    subprocess.run(command + ["pathplot.wxs"], check=True, env=env, cwd=folder)
    os.remove(os.path.join(folder, "pathplot.wxs"))
    complete(out, args.version)
    settle_summary(out, "{" + defines["PackageCode"] + "}", epoch)


def query(database, sql):
    Libmsi.Query.new(database, sql).execute(None)


def complete(msi, version):
    """What wixl leaves out. The File table's versions (the programs carry the same in their
    version resource), by which Windows Installer decides whether an installed file is older.
    And the install folder at the end of the system's PATH, so that pathplot-check runs by its
    name from any new command line; with the component of pathplot-check.exe, so uninstalling
    takes it out again ('=' set, '-' undone on removal, '*' the system's variable, [~] the value
    it had)."""
    database = Libmsi.Database.new(msi, Libmsi.DbFlags.TRANSACT, None)
    # The File keys of the two programs in pathplot.wxs.
    for key in ("pathplot.exe", "pathplot_check.exe"):
        query(database, f"UPDATE `File` SET `Version` = '{version}.0' WHERE `File` = '{key}'")
    query(database, "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, "
                    "`Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, "
                    "`Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)")
    query(database, "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) "
                    "VALUES ('PATH', '=-*PATH', '[~];[INSTALLDIR]', 'pathplot_check.exe')")
    # Their places in the standard sequence: the variables are written after the files and
    # taken away before them.
    for action, sequence in (("RemoveEnvironmentStrings", 3300), ("WriteEnvironmentStrings", 5200)):
        query(database, "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) "
                        f"VALUES ('{action}', {sequence})")
    database.commit()


def settle_summary(msi, package_code, epoch):
    """The package code and the two time stamps that wixl made up, as they should be."""
    database = Libmsi.Database.new(msi, Libmsi.DbFlags.TRANSACT, None)
    summary = Libmsi.SummaryInfo.new(database, 20)
    summary.set_string(Libmsi.Property.UUID, package_code)
    # A FILETIME: 100 ns steps since 1601.
    filetime = (epoch + 11644473600) * 10**7
    summary.set_filetime(Libmsi.Property.CREATED_TM, filetime)
    summary.set_filetime(Libmsi.Property.LASTSAVED_TM, filetime)
    summary.persist()
    database.commit()


def build_zip(folder, epoch, out):
    # A zip's time stamp is the local time of DOS, which begins in 1980.
    stamp = max(time.gmtime(epoch)[:6], (1980, 1, 1, 0, 0, 0))
    top = os.path.basename(out)[:-len(".zip")]
    with zipfile.ZipFile(out + ".part", "w") as archive:
        for name in PROGRAMS + DOCUMENTS:
            info = zipfile.ZipInfo(f"{top}/{name}", date_time=stamp)
            info.create_system = 3
            info.external_attr = (0o100755 if name in PROGRAMS else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(folder, os.path.basename(name)), "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    os.replace(out + ".part", out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pathplot", required=True)
    parser.add_argument("--check", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--strip")
    parser.add_argument("--notice", action="append", default=[], metavar="TITLE=FILE",
                        help="a library linked into the programs, and its licence")
    args = parser.parse_args()
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch is None:
        last = subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
        epoch = last.stdout.decode().strip()
    if not epoch.isdigit():
        sys.exit("package.py: set SOURCE_DATE_EPOCH to the release's time in seconds "
                 "(outside a git work tree it has no default)")
    epoch = int(epoch)
    os.makedirs(args.out, exist_ok=True)
    base = os.path.join(args.out, f"pathplot-{args.version}-windows-x64")
    with tempfile.TemporaryDirectory(prefix="pathplot-package-") as folder:
        stage(args, folder, epoch)
        # Each is written beside its final name and renamed: whole or not at all.
        build_msi(args, folder, epoch, base + ".msi.part")
        os.replace(base + ".msi.part", base + ".msi")
        build_zip(folder, epoch, base + ".zip")


if __name__ == "__main__":
    main()
