#!/usr/bin/env python3
"""What the two Windows programs carry, read from their files: they import only the system's own
DLLs, with ASLR (high entropy) and no-execute data; pathplot.exe is a windows-subsystem program
whose resources are the stored form TFORM1 (unit1.form as it stands), the icon group MAINICON
with its six sizes and the manifest.

Usage: exe_test.py --pathplot EXE --check EXE --form unit1.form --objdump TOOL [unittest args]
"""

import argparse
import re
import struct
import subprocess
import sys
import unittest

ARGS = None
RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_MANIFEST = 3, 10, 14, 24
SYSTEM_DLLS = {"advapi32.dll", "comctl32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll",
               "user32.dll", "shell32.dll", "ws2_32.dll", "bcrypt.dll", "ntdll.dll"}
DYNAMIC_BASE, NX_COMPAT, HIGH_ENTROPY_VA = 0x40, 0x100, 0x20
SUBSYSTEM_GUI, SUBSYSTEM_CONSOLE = 2, 3


class Pe:
    """The headers and the resource tree of a PE32+ image."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        assert self.data[pe:pe + 4] == b"PE\0\0", "no PE image"
        sections, optional_size = struct.unpack_from("<H12xH", self.data, pe + 6)
        optional = pe + 24
        assert struct.unpack_from("<H", self.data, optional)[0] == 0x20B, "not PE32+"
        self.subsystem, self.characteristics = struct.unpack_from("<HH", self.data, optional + 68)
        self.sections = [struct.unpack_from("<8xIIII", self.data, optional + optional_size + 40 * i)
                         for i in range(sections)]
        rva, _ = struct.unpack_from("<II", self.data, optional + 112 + 8 * 2)
        self.resources = {}
        if rva:
            self.base = self.offset(rva)
            self._walk(self.base, ())

    def offset(self, rva):
        for size, address, raw_size, raw in self.sections:
            if address <= rva < address + max(size, raw_size):
                return rva - address + raw
        raise ValueError(f"RVA {rva:#x} in no section")

    def _name(self, field):
        if field & 0x80000000 == 0:
            return field
        at = self.base + (field & 0x7FFFFFFF)
        length = struct.unpack_from("<H", self.data, at)[0]
        return self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")

    def _walk(self, at, path):
        named, ids = struct.unpack_from("<12xHH", self.data, at)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, at + 16 + 8 * i)
            key = path + (self._name(name),)
            if target & 0x80000000:
                self._walk(self.base + (target & 0x7FFFFFFF), key)
            else:
                rva, size = struct.unpack_from("<II", self.data, self.base + target)
                # Type and name; the language is of no interest here.
                self.resources[key[:2]] = self.data[self.offset(rva):self.offset(rva) + size]


def imports(path):
    dump = subprocess.run([ARGS.objdump, "-p", path], stdout=subprocess.PIPE, check=True)
    return {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump.stdout.decode())}


class ExeTest(unittest.TestCase):
    def test_both_import_only_system_dlls_and_are_hardened(self):
        for path, subsystem in ((ARGS.pathplot, SUBSYSTEM_GUI), (ARGS.check, SUBSYSTEM_CONSOLE)):
            with self.subTest(program=path):
                self.assertLessEqual(imports(path), SYSTEM_DLLS)
                pe = Pe(path)
                self.assertEqual(pe.subsystem, subsystem)
                wanted = DYNAMIC_BASE | NX_COMPAT | HIGH_ENTROPY_VA
                self.assertEqual(pe.characteristics & wanted, wanted)

    def test_pathplot_carries_its_form_icon_and_manifest(self):
        pe = Pe(ARGS.pathplot)
        with open(ARGS.form, "rb") as f:
            self.assertEqual(pe.resources[(RT_RCDATA, "TFORM1")], f.read())
        group = pe.resources[(RT_GROUP_ICON, "MAINICON")]
        _, kind, count = struct.unpack_from("<HHH", group)
        entries = [struct.unpack_from("<BB2xHHIH", group, 6 + 14 * i) for i in range(count)]
        self.assertEqual(kind, 1)
        self.assertEqual(sorted(width or 256 for width, *_ in entries), [16, 32, 48, 64, 128, 256])
        self.assertEqual({bits for _, _, _, bits, _, _ in entries}, {32})
        for *_, size, number in entries:
            self.assertEqual(len(pe.resources[(RT_ICON, number)]), size)
        manifest = pe.resources[(RT_MANIFEST, 1)].decode()
        for needed in ('name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
                       'level="asInvoker"', "PerMonitorV2", "<activeCodePage", ">UTF-8<"):
            self.assertIn(needed, re.sub(r"\s+", " ", manifest))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--pathplot", "--check", "--form", "--objdump"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
