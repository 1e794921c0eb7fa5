#!/usr/bin/env python3
"""The files a device tree takes from device/, each read in its platform's format and
checked against the product's fixed names (hostemu/fixed_names.h):

- zorbel_otp.rc, init's language: "on <trigger>" sections, commands beneath them;
  mkdir takes a path and an optional mode, owner and group. The export's folder is
  made at post-fs-data, writable and searchable by its owner, not by everyone.
- sepolicy/file_contexts: a path pattern (a regular expression matched against the
  whole path), an optional file kind, a security context. A line labels the export
  file; none relabels its folder, which keeps the platform's label.
- sepolicy/property_contexts: a property name prefix and a security context (later
  releases add "exact" or "prefix" and a value type); the longest matching prefix
  labels a property. Both status properties get the type that zorbel_otp.te lets
  the host set.
- sepolicy/zorbel_otp.te: the types those lines name are declared, with the right
  attributes, and the file the host creates gets the export's type.
- zorbel_otp.mk: the module it adds to PRODUCT_PACKAGES is Android.bp's, the files it
  copies exist, the init fragment lands in /vendor/etc/init.
- docs/device.md: every device/ file it names exists, its Blueprint snippets are as
  bpfmt writes them.

Each check also runs on a broken copy of its file (the table BROKEN) and must fail.

    device_files_test.py SOURCE_DIR BPFMT
"""
import re
import subprocess
import sys
from pathlib import Path

CONTEXT = re.compile(r"^u:object_r:(?P<type>[a-z0-9_]+):s0$")
FILE_KINDS = ("--", "-d", "-c", "-b", "-s", "-l", "-p")
# Users and groups of the platform's fixed ids (android_filesystem_config.h) that the
# fragment may name.
ANDROID_IDS = ("root", "system", "camera", "cameraserver", "media", "audio")
INIT_COMMANDS = {"mkdir": (1, 4), "chown": (3, 3), "chmod": (2, 2), "restorecon": (1, 2)}


class Broken(Exception):
    pass


def expect(condition, text):
    if not condition:
        raise Broken(text)


def fixed_names(source):
    header = (source / "hostemu/fixed_names.h").read_text()
    return dict(re.findall(r'constexpr const char (\w+)\[\] = "([^"]*)";', header))


def meaningful_lines(text):
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if line and not line.startswith("#"):
            yield number, line


def parse_init(text):
    """[(trigger, [command words])], in init's language."""
    actions = []
    for number, line in meaningful_lines(text):
        words = line.split()
        expect('"' not in line and "\\" not in line, f"line {number}: quoting or continuation")
        if words[0] == "on":
            expect(len(words) >= 2, f"line {number}: on without a trigger")
            actions.append((" ".join(words[1:]), []))
            continue
        expect(words[0] not in ("service", "import"), f"line {number}: only actions here")
        expect(actions, f"line {number}: a command outside any section")
        low, high = INIT_COMMANDS.get(words[0], (None, None))
        expect(low is not None, f"line {number}: unknown command {words[0]}")
        expect(low <= len(words) - 1 <= high, f"line {number}: {words[0]} takes {low}..{high}")
        if words[0] == "mkdir":
            expect(words[1].startswith("/"), f"line {number}: mkdir of a relative path")
            if len(words) > 2:
                expect(re.fullmatch(r"0?[0-7]{3}", words[2]), f"line {number}: mode {words[2]}")
            for name in words[3:]:
                expect(name in ANDROID_IDS, f"line {number}: {name} is no Android id")
        actions[-1][1].append(words)
    return actions


def check_init(text, names):
    folder = names["EXPORT_PATH"].rsplit("/", 1)[0]
    made = [words for trigger, commands in parse_init(text) if trigger == "post-fs-data"
            for words in commands if words[0] == "mkdir" and words[1] == folder]
    expect(len(made) == 1, f"no mkdir {folder} at post-fs-data")
    expect(len(made[0]) == 5, "mkdir without mode, owner and group")
    mode = int(made[0][2], 8)
    expect(mode & 0o300 == 0o300 and mode & 0o002 == 0,
           f"mode {made[0][2]}: owner must write and search, others must not write")


def parse_contexts(text, forms):
    """[(key, type)] of a contexts file whose lines take one of the word counts in forms."""
    entries = []
    for number, line in meaningful_lines(text):
        words = line.split()
        expect(len(words) in forms, f"line {number}: {len(words)} words")
        context = CONTEXT.match(words[-1] if len(words) != 4 else words[1])
        expect(context, f"line {number}: no security context")
        entries.append((words, context.group("type")))
    return entries


def check_file_contexts(text, names):
    folder = names["EXPORT_PATH"].rsplit("/", 1)[0]
    labels = []
    for words, type_name in parse_contexts(text, (2, 3)):
        if len(words) == 3:
            expect(words[1] in FILE_KINDS, f"{words[0]}: file kind {words[1]}")
        pattern = re.compile(words[0])
        expect(not pattern.fullmatch(folder), f"{words[0]} relabels {folder}")
        if pattern.fullmatch(names["EXPORT_PATH"]):
            labels.append(type_name)
    expect(len(labels) == 1, f"{names['EXPORT_PATH']}: labelled by {labels}")
    return labels[0]


def check_property_contexts(text, names):
    entries = parse_contexts(text, (2, 4))
    types = set()
    for name in (names["STATUS_PROPERTY"], names["STATUS_VALUE_PROPERTY"]):
        matching = [(len(words[0]), t) for words, t in entries if name.startswith(words[0])]
        expect(matching, f"{name}: no prefix")
        types.add(max(matching)[1])
    expect(len(types) == 1, f"the two properties get {sorted(types)}")
    return types.pop()


def te_types(text):
    """{type: [attributes]} of the type statements."""
    return {m.group(1): [a.strip() for a in m.group(2).split(",") if a.strip()]
            for m in re.finditer(r"^type (\w+)((?:,\s*\w+)*);", text, re.M)}


def check_policy(text, names, file_type, property_type):
    types = te_types(text)
    expect({"file_type", "data_file_type"} <= set(types.get(file_type, [])),
           f"{file_type}: not a declared data file type")
    expect("property_type" in types.get(property_type, []), f"{property_type}: not a property type")
    host = re.search(r"^define\(`camera_otp_host', `(\w+)'\)", text, re.M)
    expect(host, "no define of camera_otp_host")
    expect(re.search(rf"^set_prop\(camera_otp_host, {property_type}\)$", text, re.M),
           f"the host may not set {property_type}")
    expect(re.search(rf'^type_transition camera_otp_host \w+:file {file_type} '
                     rf'"{re.escape(names["EXPORT_NAME"])}";$', text, re.M),
           f"a file the host creates does not get {file_type}")


def check_product(text, source):
    module = re.search(r'name: "([^"]+)"', (source / "Android.bp").read_text()).group(1)
    joined = text.replace("\\\n", " ")
    packages = re.findall(r"^PRODUCT_PACKAGES \+= (.+)$", joined, re.M)
    expect(packages and module in packages[0].split(), f"PRODUCT_PACKAGES lacks {module}")
    copies = re.findall(r"^PRODUCT_COPY_FILES \+= (.+)$", joined, re.M)
    expect(copies, "no PRODUCT_COPY_FILES")
    for pair in copies[0].split():
        origin, target = pair.split(":")
        expect(origin.startswith("$(ZORBEL_OTP_PATH)/"), f"{origin}: not from ZORBEL_OTP_PATH")
        expect((source / origin[len("$(ZORBEL_OTP_PATH)/"):]).is_file(), f"{origin}: missing")
        expect(target == f"$(TARGET_COPY_OUT_VENDOR)/etc/init/{Path(origin).name}",
               f"{target}: not in the vendor's init folder")


def check_guide(text, source, bpfmt):
    for path in set(re.findall(r"\bdevice/[\w./-]*\w", text)):
        expect((source / path).exists(), f"docs/device.md names {path}, which is missing")
    snippets = re.findall(r"^```bp\n(.*?)^```$", text, re.M | re.S)
    expect(snippets, "no Blueprint snippet")
    for snippet in snippets:
        done = subprocess.run([bpfmt, "-o"], input=snippet, capture_output=True, text=True)
        expect(done.returncode == 0 and done.stdout == snippet,
               f"a snippet is not as bpfmt writes it:\n{done.stderr}{done.stdout}")


def main(source_dir, bpfmt):
    source = Path(source_dir)
    names = fixed_names(source)
    read = {name: (source / path).read_text() for name, path in (
        ("rc", "device/zorbel_otp.rc"), ("fc", "device/sepolicy/file_contexts"),
        ("pc", "device/sepolicy/property_contexts"), ("te", "device/sepolicy/zorbel_otp.te"),
        ("mk", "device/zorbel_otp.mk"), ("md", "docs/device.md"))}

    def all_checks(files):
        check_init(files["rc"], names)
        file_type = check_file_contexts(files["fc"], names)
        property_type = check_property_contexts(files["pc"], names)
        check_policy(files["te"], names, file_type, property_type)
        check_product(files["mk"], source)
        check_guide(files["md"], source, bpfmt)

    try:
        all_checks(read)
    except Broken as broken:
        raise SystemExit(f"device files: {broken}")

    # Each row breaks one file in one way that a device's build or boot would trip on.
    broken_cases = [
        ("mkdir at another trigger", "rc", "on post-fs-data", "on boot"),
        ("folder open to everyone", "rc", " 0770 ", " 0777 "),
        ("owner no Android id", "rc", " camera camera", " camera cameras"),
        ("command outside a section", "rc", "on post-fs-data\n", ""),
        ("export path unescaped dot, other file", "fc", r"arcsoft_otp\.bin", "arcsoft_otp.bin.old"),
        ("context without its level", "fc", "camera_otp_export_file:s0", "camera_otp_export_file"),
        ("folder relabelled", "fc", r"/arcsoft_otp\.bin", "(/.*)?"),
        ("property prefix too long", "pc", "persist.camera.otp.    u:",
         "persist.camera.otp.main.status.    u:"),
        ("property type undeclared", "te", "type camera_otp_prop, property_type;", ""),
        ("host may not set the property", "te", "set_prop(camera_otp_host, camera_otp_prop)", ""),
        ("created file keeps the folder's type", "te", '"arcsoft_otp.bin"', '"otp.bin"'),
        ("module not in the product", "mk", "+= libzorbel_s5k3l8_vorn_eeprom", "+= libzorbel"),
        ("init fragment not in /vendor", "mk", "$(TARGET_COPY_OUT_VENDOR)/etc/init", "system/etc"),
    ]
    missed = []
    for name, key, old, new in broken_cases:
        if old not in read[key]:
            missed.append(f"{name}: {old!r} is not in the {key} file")
            continue
        files = dict(read, **{key: read[key].replace(old, new, 1)})
        try:
            all_checks(files)
            missed.append(f"{name}: not caught")
        except Broken:
            pass
    if missed:
        raise SystemExit("broken copies the checks let through:\n" + "\n".join(missed))


if __name__ == "__main__":
    main(*sys.argv[1:])
