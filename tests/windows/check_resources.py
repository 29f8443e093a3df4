#!/usr/bin/python3
"""Reads a built Windows program's resources back (wrestool) and its PE header (objdump): the
version information, the icon group against the icon file it was made from, the manifest, and that
it is a GUI program."""

import argparse
import os
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging"))
from check_install import Checks  # noqa: E402

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
PNG = b"\x89PNG\r\n\x1a\n"
ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPAT = "urn:schemas-microsoft-com:compatibility.v1"
SMI_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SMI_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
# Windows 7, 8, 8.1 and 10/11.
SUPPORTED_OS = {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}


def resource(program, rtype, name=None):
    cmd = ["wrestool", "-x", "--raw", f"--type={rtype}"] + ([f"--name={name}"] if name is not None else [])
    r = subprocess.run(cmd + [program], capture_output=True)
    return r.stdout if r.returncode == 0 else b""


def listed(program):
    """(type, name) of every resource the program holds."""
    out = subprocess.run(["wrestool", "-l", program], capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines():
        fields = dict(f.lstrip("-").split("=", 1) for f in line.split() if f.startswith("--"))
        found.append((int(fields["type"]), int(fields["name"])))
    return found


def version_nodes(data, at=0, end=None):
    """Walks a VS_VERSIONINFO block: yields (key, value, children) for each node at this level."""
    end = len(data) if end is None else end
    while at + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        if length == 0:
            break
        key_end = at + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        # Text values count UTF-16 units, binary ones bytes.
        value_bytes = value_length * 2 if kind == 1 else value_length
        value = data[value_at:value_at + value_bytes]
        if kind == 1:
            value = value.decode("utf-16-le").rstrip("\0")
        children_at = (value_at + value_bytes + 3) & ~3
        yield key, value, list(version_nodes(data, children_at, at + length))
        at = (at + length + 3) & ~3


def check_version(check, program, version):
    data = resource(program, RT_VERSION, 1)
    roots = list(version_nodes(data))
    if not check(len(roots) == 1 and roots[0][0] == "VS_VERSION_INFO", "version information present"):
        return
    _, fixed, children = roots[0]
    fields = struct.unpack("<13I", fixed[:52]) if len(fixed) >= 52 else (0,) * 13
    major, minor, patch = (int(n) for n in version.split("."))
    packed = ((major << 16) | minor, patch << 16)
    check(fields[0] == 0xFEEF04BD, "fixed file information signed")
    check(fields[2:4] == packed and fields[4:6] == packed, f"fixed file and product version {version}.0")
    check(fields[8] == 0x40004 and fields[9] == 1, "file OS Windows NT (32-bit API), file type application")
    check(fields[7] == 0, "no debug, pre-release or private-build flags")

    strings = {}
    translations = []
    for key, _, blocks in children:
        if key == "StringFileInfo":
            for table, _, values in blocks:
                strings[table] = {k: v for k, v, _ in values}
        elif key == "VarFileInfo":
            for k, v, _ in blocks:
                if k == "Translation":
                    translations += [struct.unpack_from("<HH", v, i) for i in range(0, len(v), 4)]
    check(list(strings) == ["080404b0"] and translations == [(0x0804, 1200)],
          "one string table, Simplified Chinese in UTF-16, named by the translation")
    table = next(iter(strings.values()), {})
    expected = {"CompanyName": "korvane.com", "FileDescription": "Vellmora", "FileVersion": version,
                "InternalName": "vlmr", "OriginalFilename": "vlmr.exe", "ProductName": "Vellmora",
                "ProductVersion": version}
    for key, value in expected.items():
        check(table.get(key) == value, f"{key} is {value!r} (found {table.get(key)!r})")
    check("korvane.com" in table.get("LegalCopyright", ""), "LegalCopyright names the maker")


def icon_file_images(path):
    """(width, height, bits, image bytes) of each image in an .ico file, in its order."""
    with open(path, "rb") as f:
        data = f.read()
    _, kind, count = struct.unpack_from("<HHH", data)
    assert kind == 1
    images = []
    for i in range(count):
        w, h, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((w or 256, h or 256, bits, data[offset:offset + size]))
    return images


def check_icons(check, program, icon_path):
    group = resource(program, RT_GROUP_ICON, 1)
    if not check(len(group) >= 6, "icon group 1 present"):
        return
    _, kind, count = struct.unpack_from("<HHH", group)
    entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
    # Each entry names an RT_ICON resource by its id; the group keeps the icon file's order.
    images = [(w or 256, h or 256, bits, resource(program, RT_ICON, ident))
              for w, h, _, _, _, bits, _, ident in entries]
    check(kind == 1 and [im[:3] for im in images] == [im[:3] for im in icon_file_images(icon_path)],
          "icon group lists the icon file's images in its order: " +
          ", ".join(f"{w}x{h}/{b}" for w, h, b, _ in images))
    check(images[:1] and images[0][:2] == (32, 32), "the 32-pixel image comes first")
    check(sorted(w for w, _, _, _ in images) == [16, 24, 32, 48, 64, 256], "16, 24, 32, 48, 64 and 256 pixels")
    check(all(im[3].startswith(PNG) for im in images), "every image PNG-compressed")
    check([im[3] for im in images] == [im[3] for im in icon_file_images(icon_path)],
          "each image is the icon file's, byte for byte")


def check_manifest(check, program, version):
    text = resource(program, RT_MANIFEST, 1)
    if not check(text.startswith(b"<?xml"), "manifest present as resource 24, id 1"):
        return
    root = ET.fromstring(text)
    ns = {"v1": ASM_V1, "v3": ASM_V3, "c": COMPAT, "s5": SMI_2005, "s16": SMI_2016}
    check(root.tag == f"{{{ASM_V1}}}assembly", "an assembly manifest")
    own = root.find("v1:assemblyIdentity", ns)
    check(own is not None and own.get("version") == version + ".0" and
          own.get("processorArchitecture") == "amd64", f"the program's identity at {version}.0, amd64")
    deps = [d.attrib for d in root.findall("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)]
    check(any(d.get("name") == "Microsoft.Windows.Common-Controls" and d.get("version") == "6.0.0.0" and
              d.get("publicKeyToken") == "6595b64144ccf1df" for d in deps), "depends on Common Controls 6.0.0.0")
    levels = [e.get("level") for e in root.iter(f"{{{ASM_V3}}}requestedExecutionLevel")]
    check(levels == ["asInvoker"], "runs as the invoker, never elevated")
    ids = {e.get("Id") for e in root.findall("c:compatibility/c:application/c:supportedOS", ns)}
    check(ids == SUPPORTED_OS, "supported OS: Windows 7, 8, 8.1, 10/11")
    settings = root.find("v3:application/v3:windowsSettings", ns)
    aware = settings.findtext("s5:dpiAware", namespaces=ns) if settings is not None else None
    awareness = settings.findtext("s16:dpiAwareness", namespaces=ns) if settings is not None else None
    check(awareness == "PerMonitorV2" and aware == "true/pm",
          f"DPI aware per monitor (dpiAwareness {awareness!r}, dpiAware {aware!r})")


def check_header(check, program, objdump):
    out = subprocess.run([objdump, "-p", program], capture_output=True, text=True).stdout
    subsystem = [line.split()[1] for line in out.splitlines() if line.startswith("Subsystem")]
    check(subsystem == ["00000002"], f"a GUI program: subsystem 2 (found {subsystem})")
    check("Magic\t\t\t020b" in out, "a 64-bit program (PE32+)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--version", required=True)
    parser.add_argument("--icon", required=True)
    parser.add_argument("--objdump", required=True)
    args = parser.parse_args()
    check = Checks()
    kinds = {t for t, _ in listed(args.program)}
    check(kinds == {RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST},
          f"resources are icons, an icon group, version information and a manifest (found {sorted(kinds)})")
    check_version(check, args.program, args.version)
    check_icons(check, args.program, args.icon)
    check_manifest(check, args.program, args.version)
    check_header(check, args.program, args.objdump)
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
