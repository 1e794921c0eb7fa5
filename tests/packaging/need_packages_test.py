#!/usr/bin/env python3
"""scripts/need-packages on package lists, with `id` and `apt-get` replaced by fakes
that print a chosen user id and record their arguments: nothing is installed, and a
run as root shows exactly which apt-get commands it would run.

    need_packages_test.py SOURCE_DIR WORK_DIR
"""
import os
import shutil
import subprocess
import sys
from pathlib import Path

# A name that no Debian package has: never installed, and apt-get would refuse it.
ABSENT = "zorbel-no-such-package"
# Installed wherever this test runs (the test command needs it).
PRESENT = "python3"

CASES = [
    # name, list text, user id, exit status, stdout, stderr, apt-get calls
    ("AllInstalled", f"# comment\n{PRESENT}\n\n", 1000, 0, "", "", []),
    ("MissingAsUser", f"{PRESENT}\n{ABSENT}  # trailing comment\n", 1000, 2, "",
     f"missing Debian packages: {ABSENT}; as root, run:\n"
     f"  apt-get update && apt-get install -y --no-remove {ABSENT}\n", []),
    ("MissingTwiceNamedOnce", f"{ABSENT}\n{ABSENT}\n", 1000, 2, "",
     f"missing Debian packages: {ABSENT}; as root, run:\n"
     f"  apt-get update && apt-get install -y --no-remove {ABSENT}\n", []),
    # The fake apt-get installs nothing, so the check after it fails the run.
    ("MissingAsRoot", f"{PRESENT}\n{ABSENT}\n", 0, 1,
     f"installing missing Debian packages: {ABSENT}\n",
     f"need-packages: {ABSENT} is still not installed after: "
     f"apt-get install -y --no-remove {ABSENT}\n",
     ["update -qq", f"install -qq -y --no-remove {ABSENT}"]),
]


def main(source_dir, work_dir):
    script = Path(source_dir) / "scripts" / "need-packages"
    work = Path(work_dir)
    shutil.rmtree(work, ignore_errors=True)
    fakes = work / "bin"
    fakes.mkdir(parents=True)
    calls = work / "apt-get-calls"
    (fakes / "apt-get").write_text(f'#!/bin/sh\necho "$*" >> "{calls}"\n')
    (fakes / "id").write_text('#!/bin/sh\necho "${FAKE_UID}"\n')
    for fake in fakes.iterdir():
        fake.chmod(0o755)

    failures = 0
    for name, text, uid, status, out, err, apt_calls in CASES:
        listing = work / f"{name}.txt"
        listing.write_text(text)
        calls.unlink(missing_ok=True)
        env = dict(os.environ, PATH=f"{fakes}:{os.environ['PATH']}", FAKE_UID=str(uid))
        run = subprocess.run([str(script), str(listing)], env=env, capture_output=True, text=True)
        seen_calls = calls.read_text().splitlines() if calls.exists() else []
        got = (run.returncode, run.stdout, run.stderr, seen_calls)
        want = (status, out, err, apt_calls)
        if got != want:
            failures += 1
            print(f"{name}:\n  got  {got!r}\n  want {want!r}")
    print(f"{len(CASES) - failures} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
