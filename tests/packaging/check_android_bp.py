#!/usr/bin/env python3
"""Checks that Android.bp builds the calibration library as the CMake build does: the
same sources, compile flags, language standard, export list, link flags, exported
include folder and platform libraries, for the 32-bit host only. The flags that a device
tree's build sets for every module (PLATFORM_FLAGS) are in the CMake build and not
repeated in Android.bp, and a library at the tree's default language level
(TREE_CPP_STD) names none.

    check_android_bp.py SOURCE_DIR          compare SOURCE_DIR/Android.bp with the CMake files
    check_android_bp.py --self-test SOURCE_DIR
                                            also prove that each kind of drift is reported
"""
import re
import sys
from pathlib import Path

LIBRARY = "zorbel_s5k3l8_vorn_eeprom"

# The default language level of the device's platform tree (API 27): a module at that
# level sets no cpp_std.
TREE_CPP_STD = "gnu++14"
# Flags the platform's build gives every module: compile flags (C and C++), C++ flags,
# link flags.
PLATFORM_FLAGS = {
    "cflags": ["-fno-exceptions", "-ffp-contract=off"],
    "cppflags": ["-fvisibility-inlines-hidden"],
    "ldflags": ["-Wl,-z,relro", "-Wl,-z,now"],
}


# --- CMake: the few commands that describe the library ---------------------------

def cmake_commands(text):
    """(name, [arguments]) of every command call; comments dropped, quotes removed."""
    text = re.sub(r"#[^\n]*", "", text)
    calls = []
    for match in re.finditer(r"([A-Za-z_][A-Za-z0-9_]*)\s*\(((?:[^()]|\([^()]*\))*)\)", text):
        args = re.findall(r'"([^"]*)"|(\S+)', match.group(2))
        calls.append((match.group(1).lower(), [quoted or plain for quoted, plain in args]))
    return calls


def after(args, keyword):
    """The arguments after keyword, up to the next upper-case keyword."""
    if keyword not in args:
        return []
    rest = args[args.index(keyword) + 1:]
    for i, arg in enumerate(rest):
        if re.fullmatch(r"[A-Z_]+", arg):
            return rest[:i]
    return rest


def cmake_library(source_dir):
    top = cmake_commands((source_dir / "CMakeLists.txt").read_text())
    src = cmake_commands((source_dir / "src" / "CMakeLists.txt").read_text())
    platform = cmake_commands((source_dir / "platform" / "CMakeLists.txt").read_text())

    lib = {"srcs": [], "cflags": [], "ldflags": [], "version_script": None,
           "cpp_std": None, "export_include_dirs": [], "shared_libs": []}
    warnings = []
    standard = {"CXX_STANDARD": None, "CXX_EXTENSIONS": "ON"}
    for name, args in top:
        if name == "target_compile_options" and args[:2] == ["zorbel_warnings", "INTERFACE"]:
            warnings = args[2:]
        if name == "set" and args[:1] and args[0] in ("CMAKE_CXX_STANDARD", "CMAKE_CXX_EXTENSIONS"):
            standard[args[0][len("CMAKE_"):]] = args[1]
    for name, args in src:
        if not args or args[0] != LIBRARY:
            continue
        if name == "add_library":
            lib["srcs"] = ["src/" + s for s in args[2:]]
        elif name == "target_compile_options":
            lib["cflags"] += after(args, "PRIVATE")
        elif name == "target_link_libraries" and "zorbel_warnings" in args:
            lib["cflags"] = warnings + lib["cflags"]
        elif name == "set_target_properties":
            props = dict(zip(args[2::2], args[3::2]))
            for key in standard:
                standard[key] = props.get(key, standard[key])
            if props.get("CXX_VISIBILITY_PRESET"):
                lib["cflags"].append("-fvisibility=" + props["CXX_VISIBILITY_PRESET"])
            if props.get("VISIBILITY_INLINES_HIDDEN") == "ON":
                lib["cflags"].append("-fvisibility-inlines-hidden")
        elif name == "target_link_options":
            for flag in after(args, "PRIVATE"):
                script = re.fullmatch(r"-Wl,--version-script=\$\{CMAKE_CURRENT_SOURCE_DIR\}/(.*)", flag)
                if script:
                    lib["version_script"] = "src/" + script.group(1)
                else:
                    lib["ldflags"].append(flag)
        elif name == "target_include_directories":
            lib["export_include_dirs"] += [
                m.group(1) for a in after(args, "PUBLIC")
                if (m := re.fullmatch(r"\$<BUILD_INTERFACE:\$\{PROJECT_SOURCE_DIR\}/(.*)>", a))]
    if standard["CXX_STANDARD"]:
        prefix = "gnu++" if standard["CXX_EXTENSIONS"] == "ON" else "c++"
        lib["cpp_std"] = prefix + standard["CXX_STANDARD"]
    # The device's platform libraries: what zorbel_platform links in the device build.
    found = {args[0]: args[1] for name, args in platform if name == "find_library"}
    for name, args in platform:
        if name == "target_link_libraries" and args[:2] == ["zorbel_platform", "INTERFACE"]:
            for item in args[2:]:
                var = re.fullmatch(r"\$\{(.*)\}", item)
                base = found.get(var.group(1)) if var else item
                lib["shared_libs"].append("lib" + base)
            break
    return lib


# --- Blueprint: modules of properties ---------------------------------------------

TOKEN = re.compile(r'\s+|//[^\n]*|/\*.*?\*/|"(?:[^"\\]|\\.)*"|[A-Za-z_][A-Za-z0-9_]*|[{}\[\]:,]', re.S)


def blueprint_modules(text):
    tokens, pos = [], 0
    while pos < len(text):
        match = TOKEN.match(text, pos)
        if not match:
            raise ValueError(f"Android.bp: unexpected text at offset {pos}")
        token = match.group(0)
        if not token.isspace() and not token.startswith(("//", "/*")):
            tokens.append(token)
        pos = match.end()

    def value(i):
        token = tokens[i]
        if token.startswith('"'):
            return token[1:-1], i + 1
        if token in ("true", "false"):
            return token == "true", i + 1
        if token == "[":
            items, i = [], i + 1
            while tokens[i] != "]":
                item, i = value(i)
                items.append(item)
                if tokens[i] == ",":
                    i += 1
            return items, i + 1
        if token == "{":
            return properties(i + 1)
        raise ValueError(f"Android.bp: unexpected {token}")

    def properties(i):
        props = {}
        while tokens[i] != "}":
            name = tokens[i]
            if tokens[i + 1] != ":":
                raise ValueError(f"Android.bp: expected ':' after {name}")
            props[name], i = value(i + 2)
            if tokens[i] == ",":
                i += 1
        return props, i + 1

    modules, i = [], 0
    while i < len(tokens):
        kind = tokens[i]
        if tokens[i + 1] != "{":
            raise ValueError(f"Android.bp: expected '{{' after {kind}")
        props, i = properties(i + 2)
        modules.append((kind, props))
    return modules


def blueprint_library(text):
    for kind, props in blueprint_modules(text):
        if kind == "cc_library_shared" and props.get("name") == "lib" + LIBRARY:
            return kind, props
    raise ValueError(f"Android.bp: no cc_library_shared named lib{LIBRARY}")


# --- The comparison ------------------------------------------------------------------

def differences(bp_text, cmake):
    kind, bp = blueprint_library(bp_text)
    found = []

    def compare(what, in_bp, in_cmake):
        if in_bp != in_cmake:
            found.append(f"{what}: Android.bp has {in_bp}, CMake has {in_cmake}")

    if bp.get("vendor") is not True:
        found.append("vendor: Android.bp does not build a vendor library")
    if bp.get("compile_multilib") != "32":
        found.append("compile_multilib: Android.bp builds more than the 32-bit library")
    platform_compile = PLATFORM_FLAGS["cflags"] + PLATFORM_FLAGS["cppflags"]
    bp_compile = bp.get("cflags", []) + bp.get("cppflags", [])
    bp_link = bp.get("ldflags", [])
    for flag in bp_compile + bp_link:
        if flag in platform_compile + PLATFORM_FLAGS["ldflags"]:
            found.append(f"{flag}: Android.bp repeats a flag the platform's build sets")
    for flag in platform_compile:
        if flag not in cmake["cflags"]:
            found.append(f"{flag}: the CMake build lacks a flag the platform's build sets")
    for flag in PLATFORM_FLAGS["ldflags"]:
        if flag not in cmake["ldflags"]:
            found.append(f"{flag}: the CMake build lacks a flag the platform's build sets")
    compare("srcs", bp.get("srcs", []), cmake["srcs"])
    compare("cflags + cppflags", sorted(f for f in bp_compile if f not in platform_compile),
            sorted(f for f in cmake["cflags"] if f not in platform_compile))
    # At the tree's own level a module names none.
    compare("cpp_std", bp.get("cpp_std"),
            None if cmake["cpp_std"] == TREE_CPP_STD else cmake["cpp_std"])
    compare("version_script", bp.get("version_script"), cmake["version_script"])
    compare("ldflags", [f for f in bp_link if f not in PLATFORM_FLAGS["ldflags"]],
            [f for f in cmake["ldflags"] if f not in PLATFORM_FLAGS["ldflags"]])
    compare("export_include_dirs", bp.get("export_include_dirs", []), cmake["export_include_dirs"])
    compare("shared_libs", sorted(bp.get("shared_libs", [])), sorted(cmake["shared_libs"]))
    return found


# Each drift the check must report: (what is changed, old text, new text).
DRIFTS = [
    ("a source left out", '        "src/otp/otp_wb.cpp",\n', ""),
    ("a source added", '"src/otp/otp_dualcam.cpp",', '"src/otp/otp_dualcam.cpp",\n"src/otp/extra.cpp",'),
    ("sources reordered", '"src/otp/otp_af.cpp",\n        "src/otp/otp_pdaf.cpp",',
     '"src/otp/otp_pdaf.cpp",\n        "src/otp/otp_af.cpp",'),
    ("a compile flag left out", '        "-Wconversion",\n', ""),
    ("a compile flag added", '"-Wshadow",', '"-Wshadow", "-O0",'),
    ("a platform compile flag repeated", '"-Wshadow",', '"-Wshadow", "-fno-exceptions",'),
    ("a platform C++ flag repeated", '"-fno-rtti",', '"-fno-rtti", "-fvisibility-inlines-hidden",'),
    ("a platform link flag repeated", '"-Wl,--as-needed",', '"-Wl,--as-needed", "-Wl,-z,now",'),
    ("a language level of its own", 'compile_multilib: "32",', 'compile_multilib: "32",\ncpp_std: "c++17",'),
    ("the 64-bit library too", 'compile_multilib: "32"', 'compile_multilib: "both"'),
    ("the export list", '"src/exports.map"', '"src/other.map"'),
    ("a link flag left out", '        "-Wl,--no-undefined",\n', ""),
    ("a platform library left out", '        "libcutils",\n', ""),
    ("a platform library renamed", '"libzorbel_eeprom_util"', '"libeeprom_util"'),
    ("not a vendor library", "vendor: true", "vendor: false"),
]


def main(argv):
    self_test = "--self-test" in argv
    args = [a for a in argv if a != "--self-test"]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    source_dir = Path(args[0])
    bp_text = (source_dir / "Android.bp").read_text()
    cmake = cmake_library(source_dir)
    if not cmake["srcs"] or not cmake["cflags"] or not cmake["shared_libs"]:
        print(f"could not read the library's description from the CMake files: {cmake}")
        return 1
    found = differences(bp_text, cmake)
    for line in found:
        print(line)
    if found:
        return 1
    if self_test:
        missed = []
        for what, old, new in DRIFTS:
            if old not in bp_text:
                missed.append(f"{what}: {old!r} is not in Android.bp")
            elif not differences(bp_text.replace(old, new, 1), cmake):
                missed.append(f"{what}: not reported")
        for line in missed:
            print(line)
        if missed:
            return 1
    print(f"Android.bp matches the CMake build: {len(cmake['srcs'])} sources, "
          f"{len(cmake['cflags'])} compile flags, {len(cmake['ldflags'])} link flags "
          f"(the platform's own left to it), {cmake['cpp_std']}, "
          f"{', '.join(cmake['shared_libs'])}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
