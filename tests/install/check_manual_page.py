#!/usr/bin/env python3
"""The manual page against the tool it describes: a section for every subcommand that
the tool's --help lists, in it every positional and option of that subcommand's own
--help, the sections the help text cannot give, and no warning from groff. The pages
of the file formats (section 5) given after them: each with its own sections, no
warning from groff, each in the tool's SEE ALSO and the tool in each one's.

    check_manual_page.py PAGE TOOL [FILE_FORMAT_PAGE...]
"""
import re
import subprocess
import sys

SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS", "EXIT STATUS",
            "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO")
FILE_FORMAT_SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION", "SEE ALSO")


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


def groff_warnings(page_path):
    groff = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", page_path],
                           capture_output=True, text=True)
    if groff.returncode != 0 or groff.stderr:
        return [f"{page_path}: groff: exit {groff.returncode}: {groff.stderr}"]
    return []


def see_also(page):
    return page.split('\n.SH "SEE ALSO"\n', 1)[-1].split("\n.SH ", 1)[0] \
        if '\n.SH "SEE ALSO"\n' in page else page.split("\n.SH SEE ALSO\n", 1)[-1]


def check_file_format_page(page_path, tool_page):
    """A section 5 page: its sections, the tool named in its SEE ALSO and it in the
    tool's, and no warning from groff."""
    page = open(page_path, encoding="utf-8").read()
    name = re.search(r"^\.TH (\S+) 5 ", page, re.M)
    if name is None:
        return [f"{page_path}: no .TH of section 5"]
    title = name.group(1).lower().replace("-", "\\-")  # as roff names it: zorbel\-otp\-limits
    problems = [f"{page_path}: no section {s}" for s in FILE_FORMAT_SECTIONS
                if not re.search(rf'^\.SH "?{s}"?$', page, re.M)]
    if f".BR zorbel\\-otp (1)" not in see_also(page):
        problems.append(f"{page_path}: SEE ALSO does not name zorbel-otp(1)")
    if f".BR {title} (5)" not in see_also(tool_page):
        problems.append(f"the tool's SEE ALSO does not name {title}(5)")
    return problems + groff_warnings(page_path)


def main(page_path, tool, *file_format_pages):
    page = open(page_path, encoding="utf-8").read()
    problems = []
    for other in file_format_pages:
        problems += check_file_format_page(other, page)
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
    problems += groff_warnings(page_path)
    if problems:
        raise SystemExit("\n".join(problems))


if __name__ == "__main__":
    main(*sys.argv[1:])
