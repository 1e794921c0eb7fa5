#!/usr/bin/env python3
"""Builds the calibration library as a device tree builds it, from Android.bp's own
lists: its sources at the tree's default language level (gnu++14) with its compile
flags and the ones the platform's build adds, linked with its export list and link
flags against small copies of the platform stand-ins built alike, every warning an
error. Also compiles the header alone as C99 and as C++11. Then reads the built file:
its machine and class, and exactly the four exports defined.

    build_from_android_bp.py SOURCE_DIR WORK_DIR BUILD CC CXX [BINUTILS_DIR]

BUILD is one of BUILDS below; BINUTILS_DIR names the cross binutils (clang's -B) for a
build of another machine.
"""
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_android_bp  # noqa: E402  (beside this file)

# Code generation of each build: the workstation's gcc, and clang for the device's
# 32-bit ARM (ARMv7-A, Thumb-2, NEON, float arguments in core registers) as every
# Android build compiles it. The machine and class readelf must report.
BUILDS = {
    "gcc": {"flags": [], "machine": "Advanced Micro Devices X86-64", "class": "ELF64"},
    "clang-arm": {
        "flags": ["--target=armv7a-linux-gnueabi", "-mthumb", "-mfpu=neon", "-mfloat-abi=softfp"],
        "machine": "ARM",
        "class": "ELF32",
    },
}
# As the platform's build optimises a module.
OPTIMISATION = "-O2"
EXPORTS = [
    "s5k3l8_vorn_eeprom_format_calibration_data",
    "s5k3l8_vorn_eeprom_format_lensshading",
    "s5k3l8_vorn_eeprom_get_calibration_items",
    "s5k3l8_vorn_eeprom_open_lib",
]


def run(command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0 or result.stderr.strip():
        raise RuntimeError(f"{' '.join(command)}\n{result.stdout}{result.stderr}")
    return result.stdout


def stand_ins(source_dir):
    """{library name: (C source, include folder)} of the platform stand-ins, from the
    zorbel_stand_in calls of platform/CMakeLists.txt."""
    text = (source_dir / "platform" / "CMakeLists.txt").read_text()
    found = {}
    for name, args in check_android_bp.cmake_commands(text):
        if name == "zorbel_stand_in" and len(args) == 4 and not args[0].startswith("$"):
            found["lib" + args[1]] = (source_dir / "platform" / args[2],
                                      source_dir / "platform" / args[3])
    return found


def defined_dynamic_symbols(readelf, library):
    """Names of the global symbols the library defines in its dynamic table."""
    names = []
    for line in run([readelf, "--dyn-syms", "--wide", str(library)]).splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) >= 8 and fields[0].endswith(":") and fields[4] == "GLOBAL" \
                and fields[6] != "UND":
            names.append(fields[7].split("@")[0])
    return sorted(names)


def main(argv):
    if len(argv) not in (5, 6) or argv[2] not in BUILDS:
        print(__doc__, file=sys.stderr)
        return 2
    source_dir, work = Path(argv[0]), Path(argv[1])
    build, cc, cxx = BUILDS[argv[2]], argv[3], argv[4]
    binutils = ["-B", argv[5]] if len(argv) == 6 else []
    readelf = str(Path(argv[5]) / "readelf") if len(argv) == 6 else "readelf"
    work.mkdir(parents=True, exist_ok=True)

    kind, bp = check_android_bp.blueprint_library((source_dir / "Android.bp").read_text())
    platform = check_android_bp.PLATFORM_FLAGS
    target = build["flags"]
    includes = ["-I" + str(source_dir / d) for d in bp.get("export_include_dirs", [])]
    strict = ["-Wall", "-Wextra", "-Werror", "-pedantic-errors"]
    try:
        header = source_dir / "include" / "s5k3l8_vorn_eeprom.h"
        for compiler, language, std in ((cc, "c", "c99"), (cxx, "c++", "c++11")):
            run([compiler, *target, f"-std={std}", *strict, *includes, "-fsyntax-only",
                 "-x", language, str(header)])

        libs = []
        for name, (source, include) in stand_ins(source_dir).items():
            if name not in bp.get("shared_libs", []):
                continue
            out = work / f"{name}.so"
            run([cc, *target, *binutils, OPTIMISATION, "-fPIC", "-shared", f"-I{include}",
                 "-o", str(out), str(source)])
            libs.append("-l" + name[len("lib"):])
        if len(libs) != len(bp.get("shared_libs", [])):
            print(f"no stand-in for each of {bp.get('shared_libs')}: {libs}")
            return 1

        objects = []
        for src in bp["srcs"]:
            obj = work / (src.replace("/", "_") + ".o")
            run([cxx, *target, f"-std={check_android_bp.TREE_CPP_STD}", OPTIMISATION, "-fPIC",
                 *platform["cflags"], *platform["cppflags"], *bp.get("cflags", []),
                 *bp.get("cppflags", []), *includes, "-c", "-o", str(obj),
                 str(source_dir / src)])
            objects.append(str(obj))

        library = work / (bp["name"] + ".so")
        run([cxx, *target, *binutils, "-shared", "-o", str(library), *objects,
             "-Wl,--version-script=" + str(source_dir / bp["version_script"]),
             *bp.get("ldflags", []), *platform["ldflags"], "-L" + str(work), *libs])

        elf = run([readelf, "--file-header", str(library)])
    except RuntimeError as e:
        print(e)
        return 1
    problems = []
    for field in ("machine", "class"):
        if not any(line.split(":", 1)[0].strip().lower() == field and
                   line.split(":", 1)[1].strip() == build[field] for line in elf.splitlines()):
            problems.append(f"{library.name}: not {build[field]}:\n{elf}")
    exports = defined_dynamic_symbols(readelf, library)
    if exports != EXPORTS:
        problems.append(f"{library.name} exports {exports}, not {EXPORTS}")
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"{kind} {bp['name']}: {len(objects)} sources at {check_android_bp.TREE_CPP_STD} "
          f"with {cxx} {' '.join(target)}, the header as C99 and C++11: built, "
          f"{build['class']} {build['machine']}, exports {', '.join(exports)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
