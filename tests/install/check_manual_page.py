#!/usr/bin/env python3
"""The manual page against the tool it describes: a section for every subcommand that
the tool's --help lists, in it every positional and option of that subcommand's own
--help, the sections the help text cannot give, and no warning from groff.

    check_manual_page.py PAGE TOOL
"""
import re
import subprocess
import sys

SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS", "EXIT STATUS",
            "ENVIRONMENT", "FILES", "EXAMPLES")


def help_of(tool, *args):
    done = subprocess.run([tool, *args, "--help"], capture_output=True, text=True, check=True)
    return done.stdout


def subcommands(tool):
    listing = help_of(tool).split("\nSubcommands:\n", 1)[1]
    return re.findall(r"^  ([a-z][a-z0-9-]*)", listing, re.M)


def terms(help_text):
    """The names of each positional and option ("DUMP", "-o", "--output")."""
    names = []
    for line in help_text.splitlines():
        match = re.match(r"^  (\S+)", line)
        if match:
            names += match.group(1).split(",")
    return names


def roff_bold(name):
    return r"\fB" + name.replace("-", r"\-") + r"\fR"


def main(page_path, tool):
    page = open(page_path, encoding="utf-8").read()
    problems = []
    for section in SECTIONS:
        if not re.search(rf'^\.SH "?{section}"?$', page, re.M):
            problems.append(f"no section {section}")
    commands = page.split("\n.SH COMMANDS\n", 1)[-1].split("\n.SH ", 1)[0]
    parts = dict(re.findall(r"^\.SS (\S+)\n(.*?)(?=^\.SS |\Z)", commands, re.M | re.S))
    listed = subcommands(tool)
    if len(listed) < 2:
        problems.append(f"the tool's --help lists {listed}")
    if sorted(parts) != sorted(listed):
        problems.append(f"COMMANDS has {sorted(parts)}, the tool's --help lists {sorted(listed)}")
    for name in listed:
        text = parts.get(name, "")
        for term in terms(help_of(tool, name)):
            if roff_bold(term) not in text:
                problems.append(f"{name}: {term} is not in its section")
        if f"\\fBzorbel\\-otp {name.replace('-', chr(92) + '-')}\\fR" not in text:
            problems.append(f"{name}: no usage line")
    groff = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", page_path],
                           capture_output=True, text=True)
    if groff.returncode != 0 or groff.stderr:
        problems.append(f"groff: exit {groff.returncode}: {groff.stderr}")
    if problems:
        raise SystemExit("\n".join(problems))


if __name__ == "__main__":
    main(*sys.argv[1:])
