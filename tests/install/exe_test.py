#!/usr/bin/env python3
"""What the two Windows programs carry, read from their files: they import only the system's own
DLLs, with ASLR (high entropy) and no-execute data; both are console-subsystem programs (a command
line waits for pathplot.exe too); pathplot.exe's resources are the stored form TFORM1 (unit1.form
as it stands), the icon group MAINICON with its six sizes and the manifest, which asks for no
console of its own; both carry a version resource of the project's version,
pathplot-check.exe its icon and manifest too, and the icons' small images are DIBs.

Usage: exe_test.py --pathplot EXE --check EXE --form unit1.form --objdump TOOL --version X.Y.Z
                   [unittest args]
"""

import argparse
import re
import struct
import subprocess
import sys
import unittest

ARGS = None
RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 10, 14, 16, 24
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
SYSTEM_DLLS = {"advapi32.dll", "comctl32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll",
               "ole32.dll", "user32.dll", "shell32.dll", "ws2_32.dll", "bcrypt.dll", "ntdll.dll"}
DYNAMIC_BASE, NX_COMPAT, HIGH_ENTROPY_VA = 0x40, 0x100, 0x20
SUBSYSTEM_CONSOLE = 3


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


def version_node(data, at=0):
    """One node of a version resource: its key, its value's bytes and its children."""
    length, value_length, text = struct.unpack_from("<HHH", data, at)
    end, key_end = at + length, data.index(b"\0\0", at + 6)
    while (key_end - at - 6) % 2:
        key_end = data.index(b"\0\0", key_end + 1)
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if text else value_length
    value = data[value_at:value_at + value_size]
    children, child = [], (value_at + value_size + 3) & ~3
    while child < end:
        children.append(version_node(data, child))
        child = (child + struct.unpack_from("<H", data, child)[0] + 3) & ~3
    return key, value, children


def icon_group(pe):
    """The sizes of MAINICON's images, and those whose image is not a DIB."""
    group = pe.resources[(RT_GROUP_ICON, "MAINICON")]
    _, kind, count = struct.unpack_from("<HHH", group)
    assert kind == 1
    entries = [struct.unpack_from("<BB2xHHIH", group, 6 + 14 * i) for i in range(count)]
    sizes = sorted(width or 256 for width, *_ in entries)
    not_dib = sorted(width or 256 for width, _, _, _, _, number in entries
                     if not pe.resources[(RT_ICON, number)].startswith(struct.pack("<I", 40)))
    return sizes, not_dib


def imports(path):
    dump = subprocess.run([ARGS.objdump, "-p", path], stdout=subprocess.PIPE, check=True)
    return {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump.stdout.decode())}


class ExeTest(unittest.TestCase):
    def test_both_import_only_system_dlls_and_are_hardened(self):
        for path in (ARGS.pathplot, ARGS.check):
            with self.subTest(program=path):
                self.assertLessEqual(imports(path), SYSTEM_DLLS)
                pe = Pe(path)
                self.assertEqual(pe.subsystem, SUBSYSTEM_CONSOLE)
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
                       'level="asInvoker"', "PerMonitorV2", "<activeCodePage", ">UTF-8<",
                       '<consoleAllocationPolicy xmlns="http://schemas.microsoft.com/SMI/2024/'
                       'WindowsSettings">detached</consoleAllocationPolicy>'):
            self.assertIn(needed, re.sub(r"\s+", " ", manifest))

    def test_both_carry_their_version_manifest_and_icon(self):
        numbers = tuple(int(n) for n in ARGS.version.split(".")) + (0,)
        for path, name, icons in (
                (ARGS.pathplot, "pathplot", [16, 32, 48, 64, 128, 256]),
                (ARGS.check, "pathplot-check", [16, 20, 24, 32, 40, 48, 64, 128, 256])):
            with self.subTest(program=name):
                pe = Pe(path)
                key, fixed, children = version_node(pe.resources[(RT_VERSION, 1)])
                self.assertEqual(key, "VS_VERSION_INFO")
                signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from(
                    "<6I", fixed)
                self.assertEqual(signature, 0xFEEF04BD)
                for ms, ls in ((file_ms, file_ls), (product_ms, product_ls)):
                    self.assertEqual((ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF), numbers)
                strings = {k: v.decode("utf-16-le").rstrip("\0")
                           for c in children if c[0] == "StringFileInfo"
                           for table in c[2] for k, v, _ in table[2]}
                self.assertEqual({k: strings.get(k) for k in (
                    "ProductName", "FileVersion", "ProductVersion", "OriginalFilename",
                    "CompanyName")}, {
                    "ProductName": "pathplot", "FileVersion": ARGS.version,
                    "ProductVersion": ARGS.version, "OriginalFilename": name + ".exe",
                    "CompanyName": "pathplot"})
                self.assertTrue(strings.get("FileDescription"))

                manifest = re.sub(r"\s+", " ", pe.resources[(RT_MANIFEST, 1)].decode())
                for needed in (f'<supportedOS Id="{WINDOWS_10_AND_11}"/>', ">true</longPathAware>",
                               ">UTF-8</activeCodePage>", 'level="asInvoker"'):
                    self.assertIn(needed, manifest)
                # Images up to 48 pixels as DIBs: PNG there is what some shells draw blank.
                self.assertEqual(icon_group(pe), (icons, [64, 128, 256]))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--pathplot", "--check", "--form", "--objdump", "--version"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
