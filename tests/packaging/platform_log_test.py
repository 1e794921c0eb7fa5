#!/usr/bin/env python3
"""The library's log calls through the platform's own log library (Debian's packaging
of it) instead of the stand-in: the host program formats the valid sample once with
the stand-in (which prints each line as "P/tag: text") and once with the platform's
liblog.so put first by LD_LIBRARY_PATH (which prints "tag P MM-DD hh:mm:ss pid tid
text" on stderr). Both must give the same lines: every priority, tag and text, in
order, and the platform's lines carry the program's process id.

    platform_log_test.py HOST LIBRARY DUMP PLATFORM_LIBLOG WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

# Where each line starts; its text runs to the next line's start. The stand-in adds a
# newline only to a text without one; the platform's log adds one to every text.
STAND_IN_HEAD = re.compile(r"^(?P<prio>[VDIWEF])/(?P<tag>[^:\n]*): ", re.M)
PLATFORM_HEAD = re.compile(
    r"^(?P<tag>\S+) (?P<prio>[VDIWEF]) \d\d-\d\d \d\d:\d\d:\d\d +(?P<pid>\d+) +(?P<tid>\d+) ", re.M)


def run(host, library, dump, root, env):
    shutil.rmtree(root, ignore_errors=True)
    done = subprocess.run([host, library, dump, root], env=env, capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{host}: exit {done.returncode}\n{done.stdout}{done.stderr}")
    facts = {}
    for line in done.stdout.splitlines():
        key, _, value = line.rpartition(" ")
        facts[key] = value
    return facts, done.stderr


def parse(stream, head, what):
    heads = list(head.finditer(stream))
    if not heads or heads[0].start() != 0:
        raise SystemExit(f"{what}: does not start with a log line: {stream[:200]!r}")
    lines = []
    for index, match in enumerate(heads):
        stop = heads[index + 1].start() if index + 1 < len(heads) else len(stream)
        lines.append(dict(match.groupdict(), text=stream[match.end():stop]))
    return lines


def main(host, library, dump, platform_liblog, work):
    if not platform_liblog or platform_liblog.endswith("NOTFOUND") or not Path(platform_liblog).exists():
        raise SystemExit("the platform's log library is missing (Debian package android-liblog-dev)")
    work = Path(work)
    shutil.rmtree(work, ignore_errors=True)
    # A folder holding only the log library: the library's other platform libraries
    # still come from beside it.
    only_log = work / "platform-log"
    only_log.mkdir(parents=True)
    (only_log / "liblog.so").symlink_to(os.path.realpath(platform_liblog))

    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    stand_in_facts, stand_in_err = run(host, library, dump, work / "root-stand-in", env)
    platform_facts, platform_err = run(
        host, library, dump, work / "root-platform", dict(env, LD_LIBRARY_PATH=str(only_log)))

    failures = []
    library_dir = os.path.dirname(os.path.realpath(library))
    stand_in_log = stand_in_facts.get("log library", "")
    platform_log = platform_facts.get("log library", "")
    if os.path.realpath(stand_in_log) != os.path.join(library_dir, "liblog.so"):
        failures.append(f"stand-in run loaded {stand_in_log!r}")
    if os.path.realpath(platform_log) != os.path.realpath(platform_liblog):
        failures.append(f"platform run loaded {platform_log!r}, not {platform_liblog}")

    expected = parse(stand_in_err, STAND_IN_HEAD, "stand-in")
    seen = parse(platform_err, PLATFORM_HEAD, "platform log")
    pid = platform_facts.get("pid")
    for line in seen:
        if line["pid"] != pid or line["tid"] != pid:
            failures.append(f"pid/tid {line['pid']}/{line['tid']}, program {pid}")
            break
    # Every format of the library ends in a newline, which the stand-in prints as is.
    for line in expected:
        if not line["text"].endswith("\n"):
            failures.append(f"a text without its newline: {line['text']!r}")
    want = [(e["prio"], e["tag"], e["text"] + "\n") for e in expected]
    got = [(s["prio"], s["tag"], s["text"]) for s in seen]
    if got != want:
        for index in range(max(len(got), len(want))):
            g = got[index] if index < len(got) else None
            w = want[index] if index < len(want) else None
            if g != w:
                failures.append(f"line {index + 1}: platform log {g}, stand-in {w}")
                break
        failures.append(f"{len(got)} lines through the platform log, {len(want)} through the stand-in")
    # The first line and the last of a format call of the valid sample, whole; the
    # numbers are the calls' lines.
    ends = [
        (0, r"<SENSOR><ERROR> s5k3l8_vorn_eeprom_format_calibration_data: \d+: Enter\n\n"),
        (-1, r"<SENSOR><ERROR> s5k3l8_vorn_eeprom_format_arcsoft: \d+: written number of bytes 2048\n\n\n"),
    ]
    for index, text in ends:
        if not got or got[index][:2] != ("E", "zorbel") or not re.fullmatch(text, got[index][2]):
            failures.append(f"line {index}: {got[index] if got else None}, expected E/zorbel {text!r}")
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print(f"{len(got)} lines through {platform_facts['log library']}, as through the stand-in")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
