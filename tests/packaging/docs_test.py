#!/usr/bin/env python3
"""A document (the README, a page of docs/) against the project: every command it shows
names what exists, every file of the repository it names exists, and the sample report
it shows is the one the tool prints.

Commands are the lines of its ```sh blocks and the `code` spans of its text that
start with a command (scripts/..., cmake, ctest, cpack, build/<preset>/bin/...,
zorbel-otp). Each is split as the shell splits it (&&, ||, |, ;, redirections), and:
- a script under scripts/ exists and may be run;
- a preset given to cmake, cmake --build or ctest is a configure, build or test preset
  of CMakePresets.json, and every build/<preset>/ named is a configure preset's folder;
- a program under build/<preset>/bin/ is one the dev build made, or one a CMake file
  of the project makes; zorbel-otp is given one of its subcommands and only options
  that subcommand's --help lists;
- a file of the repository named (samples/..., docs/..., ...) exists;
- any other command is on PATH, but for adb, which runs on the device's side.
A `code` span of the text that starts with a folder of the repository (`tools/run/`,
`docs/json.md`, `tools/lot/limits*.cpp`) names files that exist.
Upper-case words (DIR, FILE, X) are placeholders. This checks the commands; it runs
only the sample report's (scripts/test-all runs the Quick start itself).

    docs_test.py SOURCE_DIR TOOL VALID_DUMP WORK_DIR DOCUMENT [--sample-report]

--sample-report: the document shows the sample report (exactly one); without it, it
shows none.
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

OPERATORS = {"&&", "||", "|", ";", "&"}
REDIRECTIONS = {">", ">>", "<", "2>", "2>&1"}
REPOSITORY_FOLDERS = {"samples", "docs", "tests", "scripts", "src", "include", "cmake",
                      "device", "bench", "fuzz", "tools", "hostemu", "platform", "man"}
NOT_ON_THE_WORKSTATION = {"adb"}
# A document that shows fewer commands than this has lost them, or the parser has.
LEAST_COMMANDS = {"README.md": 10}
COMMAND_START = re.compile(r"^(scripts/|cmake |ctest |cpack |build/[^/ ]+/bin/|zorbel-otp )")


def cmake_files(source):
    """The project's CMake files, never entering a build folder: other tests write and
    remove files there while this one runs."""
    for folder, subfolders, names in os.walk(source):
        subfolders[:] = sorted(d for d in subfolders if d not in ("build", ".git"))
        for name in sorted(names):
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                yield Path(folder) / name


def placeholder(word):
    return re.fullmatch(r"[A-Z][A-Z_]*(\.\.\.)?", word) is not None


def code_blocks(text, language):
    return re.findall(rf"^```{language}\n(.*?)^```$", text, re.M | re.S)


def commands(text):
    """(origin, line) of every command the document shows."""
    found = []
    for block in code_blocks(text, "sh"):
        for line in block.replace("\\\n", " ").splitlines():
            if line.strip() and not line.lstrip().startswith("#"):
                found.append(("sh block", line))
    prose = re.sub(r"^```.*?^```$", "", text, flags=re.M | re.S)
    for span in re.findall(r"`([^`\n]+)`", prose):
        if COMMAND_START.match(span):
            found.append(("text", span))
    return found


def repository_paths(text):
    """The `code` spans of the text, outside code blocks, that start with a folder of
    the repository and a slash (their first word), but for commands, checked as such."""
    prose = re.sub(r"^```.*?^```$", "", text, flags=re.M | re.S)
    found = []
    for span in re.findall(r"`([^`\n]+)`", prose):
        word = span.split()[0]
        if COMMAND_START.match(span):
            continue
        if word.split("/", 1)[0] in REPOSITORY_FOLDERS and "/" in word:
            found.append(word)
    return found


def simple_commands(line):
    lexer = shlex.shlex(line, posix=True, punctuation_chars=True)
    lexer.whitespace_split = True
    lexer.commenters = "#"
    words = list(lexer)
    current, skip_next = [], False
    for word in words:
        if skip_next:
            skip_next = False
        elif word in OPERATORS:
            if current:
                yield current
            current = []
        elif word in REDIRECTIONS or word in (">", "<"):
            skip_next = word not in ("2>&1",)
        else:
            current.append(word)
    if current:
        yield current


class Checker:
    def __init__(self, source, tool):
        self.source = source
        self.tool = tool
        presets = json.loads((source / "CMakePresets.json").read_text())
        self.presets = {kind: {p["name"] for p in presets.get(kind, [])}
                        for kind in ("configurePresets", "buildPresets", "testPresets")}
        self.dev_bin = Path(tool).parent
        self.cmake_text = "\n".join(p.read_text() for p in cmake_files(source))
        self.help = {}
        self.problems = []

    def help_terms(self, *args):
        if args not in self.help:
            done = subprocess.run([self.tool, *args, "--help"], capture_output=True, text=True)
            self.help[args] = done.stdout if done.returncode == 0 else ""
        return self.help[args]

    def subcommands(self):
        listing = self.help_terms().split("\nSubcommands:\n", 1)[-1]
        return re.findall(r"^  ([a-z][a-z0-9-]*)", listing, re.M)

    def problem(self, origin, line, text):
        self.problems.append(f"{origin}: {line}\n  {text}")

    def preset(self, origin, line, kind, name):
        if not placeholder(name) and name not in self.presets[kind]:
            self.problem(origin, line, f"no {kind[:-7]} preset {name!r}")

    def check_tool(self, origin, line, words):
        if len(words) < 2 or words[1] in ("--version", "--help"):
            return
        if words[1] == "help":  # help COMMAND: a subcommand's help
            if len(words) > 2 and not placeholder(words[2]) and words[2] not in self.subcommands():
                self.problem(origin, line, f"zorbel-otp has no subcommand {words[2]!r}")
            return
        if words[1] not in self.subcommands():
            self.problem(origin, line, f"zorbel-otp has no subcommand {words[1]!r}")
            return
        terms = set()
        for match in re.finditer(r"^  (\S+)", self.help_terms(words[1]), re.M):
            terms.update(match.group(1).split(","))
        for word in words[2:]:
            option = word.split("=", 1)[0]
            if option.startswith("-") and option != "-" and option not in terms:
                self.problem(origin, line, f"zorbel-otp {words[1]} has no option {option}")

    def check_path(self, word):
        if not placeholder(word) and not list(self.source.glob(word.rstrip("/"))):
            self.problem("text", word, f"{word}: no such file in the repository")

    def check(self, origin, line):
        for words in simple_commands(line):
            while words and re.fullmatch(r"[A-Z_]+=\S*", words[0]):
                words = words[1:]
            if not words:
                continue
            for word in words:
                built = re.match(r"^build/([^/]+)/", word)
                if built and built.group(1) != "<preset>":
                    self.preset(origin, line, "configurePresets", built.group(1))
                first = word.split("/", 1)[0]
                if first in REPOSITORY_FOLDERS and "/" in word and not placeholder(word):
                    if not list(self.source.glob(word.rstrip("/"))):
                        self.problem(origin, line, f"{word}: no such file in the repository")
            command = words[0]
            program = re.match(r"^build/[^/]+/bin/(\S+)$", command)
            if command.startswith("scripts/"):
                # A script, or (named alone) a file beside them, such as a package list.
                script = self.source / command
                if not script.is_file() or (len(words) > 1 and not script.stat().st_mode & 0o111):
                    self.problem(origin, line, f"{command}: no such script")
            elif command in ("cmake", "ctest"):
                kind = "testPresets" if command == "ctest" else (
                    "buildPresets" if "--build" in words else "configurePresets")
                if "--preset" in words:
                    self.preset(origin, line, kind, words[words.index("--preset") + 1])
            elif program:
                name = program.group(1)
                if name == "zorbel-otp":
                    self.check_tool(origin, line, words)
                elif not (self.dev_bin / name).exists() and name not in self.cmake_text:
                    self.problem(origin, line, f"{command}: no build makes it")
            elif command == "zorbel-otp":
                self.check_tool(origin, line, words)
            elif command not in NOT_ON_THE_WORKSTATION and not placeholder(command) \
                    and shutil.which(command) is None:
                self.problem(origin, line, f"{command}: not on PATH")


def check_sample_report(text, tool, valid_dump, work, expected):
    """The sample report shown is the one scripts/demo's inspect prints."""
    shown = [b for b in code_blocks(text, "text") if b.startswith("Dump build/release/samples/")]
    if len(shown) != expected:
        return [f"{len(shown)} sample reports in the document, expected {expected}"]
    if expected == 0:
        return []
    shutil.rmtree(work, ignore_errors=True)
    (work / "build/release/samples").mkdir(parents=True)
    (work / "build/release/demo").mkdir(parents=True)
    shutil.copy(valid_dump, work / "build/release/samples/valid.bin")
    # As scripts/demo runs it, from the repository's top.
    done = subprocess.run([tool, "inspect", "--device-root", "build/release/demo/zorbel-device",
                           "--html", "build/release/demo/valid.html",
                           "build/release/samples/valid.bin"],
                          cwd=work, capture_output=True, text=True)
    if done.returncode != 0 or done.stdout != shown[0]:
        return [f"the sample report shown is not the tool's; the tool prints "
                f"(exit {done.returncode}):\n{done.stdout}{done.stderr}"]
    return []


def main(source_dir, tool, valid_dump, work_dir, document, *flags):
    source = Path(source_dir)
    tool = str(Path(tool).resolve())
    text = (source / document).read_text()
    checker = Checker(source, tool)
    shown = commands(text)
    least = LEAST_COMMANDS.get(document, 0)
    if len(shown) < least:
        checker.problems.append(f"only {len(shown)} commands found in {document}, "
                                f"expected at least {least}")
    for origin, line in shown:
        checker.check(origin, line)
    for word in repository_paths(text):
        checker.check_path(word)
    reports = 1 if "--sample-report" in flags else 0
    problems = checker.problems + check_sample_report(text, tool, valid_dump, Path(work_dir),
                                                      reports)
    if problems:
        raise SystemExit("\n".join(problems))


if __name__ == "__main__":
    main(*sys.argv[1:])
