#!/usr/bin/env python3
"""Checks of the Debian packages that cpack -G DEB made of the package preset's build,
read with Debian's own tools (dpkg-deb, lintian, readelf) and run from a fresh folder.

    check_debian_packages.py lintian   DEB_DIR
    check_debian_packages.py contents  DEB_DIR SOURCE_DIR VERSION
    check_debian_packages.py installed DEB_DIR WORK_DIR VERSION
    check_debian_packages.py arm       DEB_DIR WORK_DIR SAMPLE_LIBRARY ARM_LIBRARY...
    check_debian_packages.py python    DEB_DIR WORK_DIR
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

RUNTIME = "libzorbel-s5k3l8-vorn-eeprom"
DEV = "libzorbel-s5k3l8-vorn-eeprom-dev"
TOOL = "zorbel-otp"
ARM_HOST = "zorbel-otp-arm-host"
PYTHON = "python3-zorbel-otp"
FILE_FORMAT_PAGES = ("zorbel-otp-limits", "zorbel-otp-description", "zorbel-otp-json")
PACKAGES = [RUNTIME, DEV, TOOL, ARM_HOST, PYTHON]
LIBRARY = "libzorbel_s5k3l8_vorn_eeprom.so"
STAND_INS = ("liblog.so", "libcutils.so", "libzorbel_eeprom_util.so")
# The library's file calls into the emulated host, in the stand-ins' private folder.
HOST_CALLS = "libzorbel_host_calls.so"
# The history's databases and digests, loaded when a history is opened.
HISTORY_BACKENDS = "libzorbel_otp_history_backends.so"
PRIVATE_FOLDER = "zorbel_s5k3l8_vorn_eeprom"
# The tool's ARM host and its ARM stand-ins, the same on every architecture.
ARM_HOST_FOLDER = "usr/lib/zorbel-otp/arm-linux-gnueabi"
ARM_HOST_PROGRAM = "zorbel_host_server"
ELF_MACHINE_ARM = 40
PYTHON_PACKAGE_FOLDER = "usr/lib/python3/dist-packages/zorbel_otp"
# The module's file names, the extension's by the interpreter's own suffix.
PYTHON_FILES = ("__init__.py", "__init__.pyi", "py.typed")

# Debian's policy: lower-case letters, digits, "+", "-" and ".", at least two, starting
# with a letter or digit.
PACKAGE_NAME = re.compile(r"^[a-z0-9][a-z0-9+.-]+$")

# The warnings lintian gives and why they stay; any other warning, and every error,
# fails the check.
EXPECTED_WARNINGS = {
    # The host loads the library by its file name, libzorbel_s5k3l8_vorn_eeprom.so, and
    # that name is its soname on the device: there is no version to put in it, and so
    # no versioned file for a -dev link to name.
    (RUNTIME, "shared-library-lacks-version"),
    (RUNTIME, "lacks-unversioned-link-to-shared-library"),
    # CPack writes these scripts for every library in a folder of the dynamic loader's
    # and has no setting to leave them out; the ldconfig trigger does the same work.
    (RUNTIME, "maintscript-calls-ldconfig"),
}


def fail(text):
    raise SystemExit(text)


def run(*command, **options):
    done = subprocess.run(command, capture_output=True, text=True, **options)
    if done.returncode != 0:
        fail(f"{' '.join(map(str, command))}: exit {done.returncode}\n{done.stdout}{done.stderr}")
    return done.stdout


def packages(deb_dir):
    """{package name: .deb path} of the packages."""
    found = {}
    for deb in sorted(Path(deb_dir).glob("*.deb")):
        found[run("dpkg-deb", "--field", deb, "Package").strip()] = deb
    if sorted(found) != sorted(PACKAGES):
        fail(f"{deb_dir}: packages {sorted(found)}, expected {sorted(PACKAGES)}")
    return found


def check_lintian(deb_dir):
    """No error, no warning but the expected ones, and no hardening tag of any severity
    (lintian gives those as information)."""
    problems = []
    for name, deb in packages(deb_dir).items():
        done = subprocess.run(["lintian", "--display-info", "--tag-display-limit", "0", str(deb)],
                              capture_output=True, text=True)
        print(f"lintian {deb.name}: exit {done.returncode}\n{done.stdout}", end="")
        for line in done.stdout.splitlines():
            match = re.match(r"^([EWI]): (\S+): (\S+)", line)
            if match is None:
                continue
            severity, package, tag = match.groups()
            if tag.startswith("hardening-") or severity == "E" or \
                    (severity == "W" and (package, tag) not in EXPECTED_WARNINGS):
                problems.append(line)
        # lintian's own failure (not a finding): it could not read the package.
        if done.returncode not in (0, 2):
            problems.append(f"lintian {deb.name}: exit {done.returncode}: {done.stderr}")
    if problems:
        fail("lintian findings not expected:\n" + "\n".join(problems))


def files_of(deb):
    """The package's regular files and links, as paths without the leading './'."""
    names = run("dpkg-deb", "--contents", deb)
    paths = []
    for line in names.splitlines():
        kind, path = line[0], line.split(" ./", 1)[1].split(" -> ")[0]
        if kind != "d":
            paths.append(path)
    return sorted(paths)


def extract(debs, root):
    shutil.rmtree(root, ignore_errors=True)
    root.mkdir(parents=True)
    for deb in debs:
        run("dpkg", "-x", deb, root)


def gzip_is_debians(data, what):
    """Debian's policy: gzip -9 (XFL 2), no file name (FLG bit 3) and no time stamp."""
    if data[:2] != b"\x1f\x8b" or data[3] & 0x08 or data[4:8] != b"\0\0\0\0" or data[8] != 2:
        fail(f"{what}: not compressed as gzip -9n: header {data[:10].hex()}")
    return gzip.decompress(data).decode()


def elf_machine(elf):
    """e_machine of a little-endian ELF file's header."""
    return int.from_bytes(Path(elf).read_bytes()[18:20], "little")


def multiarch_architecture():
    return run("dpkg-architecture", "-qDEB_HOST_ARCH").strip()


def run_paths(elf):
    dynamic = run("readelf", "--dynamic", "--wide", elf)
    entries = []
    for match in re.finditer(r"\((RPATH|RUNPATH)\)\s+Library \w+: \[([^]]*)\]", dynamic):
        entries += match.group(2).split(":")
    return entries


def check_contents(deb_dir, source_dir, version):
    debs = packages(deb_dir)
    multiarch = run("dpkg-architecture", "-qDEB_HOST_MULTIARCH").strip()
    libdir = f"usr/lib/{multiarch}"
    descriptions = sorted(str(p.relative_to(Path(source_dir) / "samples"))
                          for p in (Path(source_dir) / "samples").rglob("*.json")
                          if p.name != "limits.json")
    dumps = [d[: -len(".json")] + ".bin" for d in descriptions]
    docs = ["copyright", "changelog.gz"]
    # The tool's documents: the README and docs/ compressed, the samples' JSON as
    # examples, and a manual page for each file format.
    guides = ["README.md.gz"] + sorted(f"docs/{p.name}.gz" for p in (Path(source_dir) / "docs").glob("*.md"))
    examples = descriptions + ["limits.json"]
    expected = {
        RUNTIME: [f"{libdir}/{LIBRARY}"] + [f"usr/share/doc/{RUNTIME}/{d}" for d in docs],
        DEV: ["usr/include/s5k3l8_vorn_eeprom.h",
              f"{libdir}/pkgconfig/zorbel_s5k3l8_vorn_eeprom.pc"]
             + [f"{libdir}/cmake/zorbel_s5k3l8_vorn_eeprom/zorbel_s5k3l8_vorn_eeprom-{f}.cmake"
                for f in ("config", "config-version", "targets", "targets-release")]
             + [f"usr/share/doc/{DEV}/{d}" for d in docs],
        TOOL: ["usr/bin/zorbel-otp", "usr/share/man/man1/zorbel-otp.1.gz",
               "usr/share/zorbel-otp/limits.json", f"usr/share/lintian/overrides/{TOOL}"]
              + [f"{libdir}/{PRIVATE_FOLDER}/{s}" for s in STAND_INS + (HOST_CALLS, HISTORY_BACKENDS)]
              + [f"usr/share/zorbel-otp/samples/{d}" for d in dumps]
              + [f"usr/share/zorbel-otp/descriptions/{d}" for d in descriptions]
              + [f"usr/share/doc/{TOOL}/{d}" for d in docs]
              + [f"usr/share/doc/{TOOL}/{g}" for g in guides]
              + [f"usr/share/doc/{TOOL}/examples/{e}" for e in examples]
              + [f"usr/share/man/man5/{p}.5.gz" for p in FILE_FORMAT_PAGES],
        ARM_HOST: [f"{ARM_HOST_FOLDER}/bin/{ARM_HOST_PROGRAM}", f"usr/share/lintian/overrides/{ARM_HOST}"]
                  + [f"{ARM_HOST_FOLDER}/lib/{s}" for s in STAND_INS]
                  + [f"usr/share/doc/{ARM_HOST}/{d}" for d in docs],
        PYTHON: [f"{PYTHON_PACKAGE_FOLDER}/{f}" for f in PYTHON_FILES]
                + [f"{PYTHON_PACKAGE_FOLDER}/_zorbel_otp{extension_suffix()}"]
                + [f"usr/share/doc/{PYTHON}/{d}" for d in docs],
    }
    depends = {
        RUNTIME: [r"libc6 \(>= [0-9.]+\)"],
        DEV: [rf"{RUNTIME} \(= {re.escape(version)}\)", rf"{TOOL} \(= {re.escape(version)}\)"],
        TOOL: [rf"{RUNTIME} \(= {re.escape(version)}\)", r"libc6 \(>= [0-9.]+\)",
               r"libstdc\+\+6 \(>= [0-9.]+\)"],
        # qemu-arm, the ARM loader and C library, the ARM C++ library the host needs.
        ARM_HOST: [rf"{TOOL} \(= {re.escape(version)}\)", "qemu-user", "libc6-armel-cross",
                   r"libstdc\+\+6-armel-cross", "libgcc-s1-armel-cross"],
        # The library and the stand-ins, the interpreter the module is built for and
        # numpy's C ABI, and the C++ library.
        PYTHON: [rf"{RUNTIME} \(= {re.escape(version)}\)", rf"{TOOL} \(= {re.escape(version)}\)",
                 rf"python3 \(>= {python_version()}~\)", r"python3 \(<< 3\.[0-9]+\)",
                 r"python3-numpy \(>= 1:[0-9.]+\)", r"python3-numpy-abi[0-9]+",
                 r"libstdc\+\+6 \(>= [0-9.]+\)"],
    }
    architectures = {ARM_HOST: "all"}
    problems = []
    root = Path(deb_dir) / "contents"
    for name, deb in debs.items():
        if not PACKAGE_NAME.match(name):
            problems.append(f"{name}: not a Debian package name")
        architecture = run("dpkg-deb", "--field", deb, "Architecture").strip()
        if deb.name != f"{name}_{version}_{architecture}.deb":
            problems.append(f"{deb.name}: not named package_version_architecture.deb")
        if architecture != architectures.get(name, multiarch_architecture()):
            problems.append(f"{name}: Architecture: {architecture}")
        have = files_of(deb)
        if have != sorted(expected[name]):
            problems.append(f"{name}: files {have}\n  expected {sorted(expected[name])}")
        fields = run("dpkg-deb", "--field", deb, "Depends").strip()
        for pattern in depends[name]:
            if not re.search(rf"(^|, ){pattern}(,|$)", fields):
                problems.append(f"{name}: Depends: {fields}: lacks {pattern}")
        extract([deb], root / name)
        copyright_text = (root / name / f"usr/share/doc/{name}/copyright").read_text()
        if not copyright_text.startswith(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n") \
                or "\nLicense: Apache-2.0\n" not in copyright_text:
            problems.append(f"{name}: copyright is not the machine-readable Apache-2.0 file")
        changelog = gzip_is_debians((root / name / f"usr/share/doc/{name}/changelog.gz").read_bytes(),
                                    f"{name} changelog")
        if not changelog.startswith(f"zorbel-s5k3l8-vorn-eeprom ({version}) "):
            problems.append(f"{name}: changelog starts {changelog.splitlines()[0]!r}")
        for path in have:
            file = root / name / path
            if file.read_bytes()[:4] == b"\x7fELF":
                outside = [e for e in run_paths(file) if not e.startswith("$ORIGIN")]
                if outside:
                    problems.append(f"{name}: {path}: run path entries not from $ORIGIN: {outside}")
                # The ARM host's files: 32-bit ARM, stripped (cpack strips only the others).
                arm = elf_machine(file) == ELF_MACHINE_ARM
                if arm != (name == ARM_HOST):
                    problems.append(f"{name}: {path}: ELF machine {elf_machine(file)}")
                if ".symtab" in run("readelf", "--section-headers", "--wide", file):
                    problems.append(f"{name}: {path}: not stripped")
            folder = Path(ARM_HOST_FOLDER) / "lib" if name == ARM_HOST else Path(libdir) / PRIVATE_FOLDER
            if Path(path).name in STAND_INS and Path(path).parent != folder:
                problems.append(f"{name}: {path}: a stand-in outside the private folder")
    for name in FILE_FORMAT_PAGES + tuple(guides):
        path = root / TOOL / (f"usr/share/man/man5/{name}.5.gz" if name in FILE_FORMAT_PAGES
                              else f"usr/share/doc/{TOOL}/{name}")
        gzip_is_debians(path.read_bytes(), name)
    page = gzip_is_debians((root / TOOL / "usr/share/man/man1/zorbel-otp.1.gz").read_bytes(),
                           "manual page")
    for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "EXIT STATUS", "FILES",
                    "ENVIRONMENT", "EXAMPLES", "SEE ALSO"):
        if not re.search(rf'^\.SH "?{section}"?$', page, re.M):
            problems.append(f"manual page: no section {section}")
    if problems:
        fail("\n".join(problems))


def check_installed(deb_dir, work_dir, version):
    """All three packages unpacked into a fresh folder: the tool runs from it, on its
    own samples, and loads the library and the stand-ins from that folder only."""
    work = Path(work_dir)
    root = work / "root"
    extract(packages(deb_dir).values(), root)
    tool = root / "usr/bin/zorbel-otp"
    data = root / "usr/share/zorbel-otp"
    env = dict(os.environ, LD_DEBUG="libs")
    env.pop("LD_LIBRARY_PATH", None)

    if run(tool, "--version") != f"zorbel-otp {version}\n":
        fail(f"{tool} --version: {run(tool, '--version')!r}")

    device = work / "device"
    shutil.rmtree(device, ignore_errors=True)
    done = subprocess.run([tool, "inspect", "--device-root", device, data / "samples/valid.bin"],
                          capture_output=True, text=True, env=env)
    if done.returncode != 0 or "\nPublished: ok, error mask 0x00\n" not in done.stdout:
        fail(f"installed tool on valid.bin: exit {done.returncode}\n{done.stdout}{done.stderr}")
    loaded = re.findall(r"calling init: (\S+)", done.stderr)
    ours = {Path(p).name: Path(p).resolve() for p in loaded
            if Path(p).name in (LIBRARY,) + STAND_INS}
    if sorted(ours) != sorted((LIBRARY,) + STAND_INS):
        fail(f"installed tool loaded {sorted(ours)} of {sorted((LIBRARY,) + STAND_INS)}")
    for name, path in ours.items():
        if root.resolve() not in path.parents:
            fail(f"installed tool loaded {name} from {path}, outside {root}")
    # man 5 shows each file format from the unpacked manual pages.
    for name in FILE_FORMAT_PAGES:
        shown = subprocess.run(["man", "-M", root / "usr/share/man", "5", name],
                               capture_output=True, text=True, env=dict(os.environ, MANWIDTH="80"))
        if shown.returncode != 0 or not shown.stdout.startswith(f"{name.upper()}(5)"):
            fail(f"man 5 {name}: exit {shown.returncode}\n{shown.stdout[:400]}{shown.stderr}")

    export = device / "data/misc/camera/arcsoft_otp.bin"
    if not export.is_file() or export.stat().st_size != 2048:
        fail(f"installed tool: no 2048-byte export at {export}")

    # The lot against the installed limits: the three good modules pass, the other
    # nine fail, and the exit status says so.
    # Kept in a history too, through the module of the databases' libraries, which the
    # tool loads from the unpacked folder only when a history is opened.
    history = work / "history.db"
    history.unlink(missing_ok=True)
    done = subprocess.run([tool, "check", "--limits", data / "limits.json", "--device-root", device,
                           "--history", history, data / "samples/lot"],
                          capture_output=True, text=True, env=env)
    verdicts = dict(re.findall(r"^\S+/(m\d\d_\w+)\.bin: (pass|fail)", done.stdout, re.M))
    passed = sorted(m for m, v in verdicts.items() if v == "pass")
    if done.returncode != 1 or len(verdicts) != 12 or passed != ["m01_good", "m02_good", "m03_good"]:
        fail(f"installed tool, check of the sample lot: exit {done.returncode}\n{done.stdout}{done.stderr}")
    backends = [Path(p).resolve() for p in re.findall(r"calling init: (\S+)", done.stderr)
                if Path(p).name == HISTORY_BACKENDS]
    if len(backends) != 1 or root.resolve() not in backends[0].parents:
        fail(f"installed tool loaded {HISTORY_BACKENDS} from {backends}, not once from {root}")
    done = subprocess.run([tool, "history", history], capture_output=True, text=True)
    if done.returncode != 0 or "12" not in done.stdout:
        fail(f"installed tool, history of the sample lot: exit {done.returncode}\n{done.stdout}{done.stderr}")


def python_version():
    return run("/usr/bin/python3", "-c", "import sys; print('%d.%d' % sys.version_info[:2])").strip()


def extension_suffix():
    return run("/usr/bin/python3", "-c",
               "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))").strip()


def check_python(deb_dir, work_dir):
    """Every package unpacked into a fresh folder: Debian's python3 imports the module
    from it, and the module judges the unpacked samples with the unpacked library and
    stand-ins alone."""
    work = Path(work_dir)
    root = work / "root"
    extract(packages(deb_dir).values(), root)
    data = root / "usr/share/zorbel-otp"
    script = ("import sys, zorbel_otp\n"
              "d = zorbel_otp.inspect(sys.argv[1])\n"
              "lot = list(zorbel_otp.check(sys.argv[2], limits=sys.argv[3]))\n"
              "print(zorbel_otp.__file__, d.status, sum(1 for m in lot if m.passed), len(lot))\n")
    env = dict(os.environ, PYTHONPATH=str(root / "usr/lib/python3/dist-packages"), LD_DEBUG="libs")
    env.pop("LD_LIBRARY_PATH", None)
    done = subprocess.run(["/usr/bin/python3", "-c", script, data / "samples/valid.bin",
                           data / "samples/lot", data / "limits.json"],
                          capture_output=True, text=True, env=env, cwd=work)
    expected = f"{root / PYTHON_PACKAGE_FOLDER / '__init__.py'} ok 3 12\n"
    if done.returncode != 0 or done.stdout != expected:
        fail(f"import zorbel_otp from the unpacked packages: exit {done.returncode}\n"
             f"{done.stdout}{done.stderr[-2000:]}")
    loaded = re.findall(r"calling init: (\S+)", done.stderr)
    ours = {Path(p).name: Path(p).resolve() for p in loaded
            if Path(p).name in (LIBRARY,) + STAND_INS}
    if sorted(ours) != sorted((LIBRARY,) + STAND_INS):
        fail(f"the unpacked module loaded {sorted(ours)} of {sorted((LIBRARY,) + STAND_INS)}")
    for name, path in ours.items():
        if root.resolve() not in path.parents:
            fail(f"the unpacked module loaded {name} from {path}, outside {root}")


def check_arm(deb_dir, work_dir, *arm_libraries):
    """Every package unpacked into a fresh folder: that tool alone, through the ARM host
    it finds in its own folder, judges each 32-bit ARM build of the library, copied
    alone into a folder of its own (as a library pulled from a device lies), on the
    sample lot as it judges it with its own build, and finds no dump that the ARM build
    runs otherwise than its own build or than the other ARM builds."""
    work = Path(work_dir)
    root = work / "root"
    debs = packages(deb_dir)
    tool = root / "usr/bin/zorbel-otp"
    data = root / "usr/share/zorbel-otp"
    lot = data / "samples/lot"
    env = dict(os.environ)
    env.pop("LD_LIBRARY_PATH", None)

    def tool_run(*args):
        return subprocess.run([tool, *map(str, args)], capture_output=True, text=True, env=env)

    copies = []
    for library in arm_libraries:
        build = Path(library).parent.parent.name  # build/arm/lib/... : arm
        copy = work / "builds" / build / LIBRARY
        shutil.rmtree(copy.parent, ignore_errors=True)
        copy.parent.mkdir(parents=True)
        shutil.copy(library, copy)
        copies.append(copy)

    # Without the ARM host's package the tool names it.
    extract([deb for name, deb in debs.items() if name != ARM_HOST], root)
    done = tool_run("inspect", "--library", copies[0], data / "samples/valid.bin")
    if done.returncode != 2 or "install the package zorbel-otp-arm-host" not in done.stderr:
        fail(f"installed tool without {ARM_HOST}: exit {done.returncode}\n{done.stderr}")

    extract(debs.values(), root)
    own = tool_run("check", "--limits", data / "limits.json", lot)
    if own.returncode != 1:
        fail(f"installed tool, check of the sample lot: exit {own.returncode}\n{own.stderr}")
    for copy in copies:
        done = tool_run("inspect", "--library", copy, data / "samples/valid.bin")
        if done.returncode != 0 or "\n  build that judged: 32-bit ARM, under qemu-arm\n" not in done.stdout:
            fail(f"installed tool, inspect with {copy}: exit {done.returncode}\n"
                 f"{done.stdout}{done.stderr}")
        done = tool_run("check", "--limits", data / "limits.json", "--library", copy, lot)
        if (done.returncode, done.stdout) != (own.returncode, own.stdout):
            fail(f"installed tool, check with {copy}: exit {done.returncode}\n{done.stdout}"
                 f"{done.stderr}\nwith its own build: exit {own.returncode}\n{own.stdout}")
    pairs = [(None, copy) for copy in copies] + list(zip(copies, copies[1:]))
    for first, second in pairs:
        library = [] if first is None else ["--library", first]
        done = tool_run("inspect", *library, "--compare-library", second, lot)
        if done.returncode != 0 or \
                "\nCompared: 12 dumps, 12 the same, 0 differ, 0 input errors\n" not in done.stdout:
            fail(f"installed tool, {first or 'its own build'} against {second}: exit "
                 f"{done.returncode}\n{done.stdout}{done.stderr}")


def main(argv):
    checks = {"lintian": check_lintian, "contents": check_contents, "installed": check_installed,
              "arm": check_arm, "python": check_python}
    if len(argv) < 3 or argv[1] not in checks:
        fail(__doc__)
    checks[argv[1]](*argv[2:])


if __name__ == "__main__":
    main(sys.argv)
