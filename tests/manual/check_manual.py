#!/usr/bin/env python3
"""Checks the manual page against the program and the install rules.

Arguments: the program, the manual page, the build directory.
- every option of the usage text (-h) heads an entry of the manual's OPTIONS section;
- groff formats the page without a warning;
- the install rules put the program, the page and the opening file where they are looked for.
"""
import os
import re
import subprocess
import sys
import tempfile


def usage_options(program):
    proc = subprocess.run([program, "-h"], capture_output=True, text=True)
    options = set()
    for line in proc.stderr.splitlines():
        long_form = re.match(r"--([a-z]+)", line)
        if long_form:
            options.add("--" + long_form.group(1))
            continue
        letter = re.match(r"-([^-\s])", line)
        if letter:
            options.add("-" + letter.group(1))
    return options


def manual_entries(page):
    """The options that head an entry (a tagged paragraph) of the OPTIONS section."""
    text = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", page], capture_output=True,
                          text=True, check=True).stdout
    section = text.split("\nOPTIONS\n", 1)[1].split("\nFILES\n", 1)[0]
    entries = set()
    for line in section.splitlines():
        heading = re.match(r" {7}(-\S.*)$", line)
        if not heading:
            continue
        for item in heading.group(1).split(", "):
            item = item.strip()
            long_form = re.match(r"--([a-z]+)\b", item)
            if long_form:
                entries.add("--" + long_form.group(1))
            elif re.match(r"-[^-\s]", item):
                entries.add(item[:2])
    return entries


def main():
    program, page, build = sys.argv[1:4]
    failures = []

    options = usage_options(program)
    if len(options) < 40:
        failures.append(f"the usage text gave only {sorted(options)}")
    missing = sorted(options - manual_entries(page))
    if missing:
        failures.append("options of the usage text without an entry in the manual: "
                        + " ".join(missing))

    lint = subprocess.run(["groff", "-ww", "-man", "-Tutf8", "-z", page], capture_output=True,
                          text=True)
    if lint.returncode != 0 or lint.stderr:
        failures.append("groff warns about the manual:\n" + lint.stderr)

    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       capture_output=True)
        for path in ("bin/tarnwick", "share/man/man1/tarnwick.1", "share/tarnwick/eco.pgn"):
            if not os.path.isfile(os.path.join(prefix, path)):
                failures.append(f"the install leaves no {path}")
        installed = os.path.join(prefix, "bin", "tarnwick")
        if os.path.isfile(installed):
            version = subprocess.run([installed, "--version"], capture_output=True, text=True)
            if version.returncode != 0 or not version.stderr.startswith("tarnwick "):
                failures.append("the installed program does not run")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
