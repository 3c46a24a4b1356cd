#!/usr/bin/env python3
"""Runs a table of command-line cases against the tarnwick program.

A case file holds cases one after another:

    === short name of the case
    args: -s -o out.pgn game.pgn        (split like a shell does; no shell runs)
    env: ECO_FILE=lines.pgn             (set for the run; ECO_FILE is otherwise unset)
    --- file game.pgn                   (a file written into the case's fresh directory)
    [Event "x"]
    ...
    --- stdin                           (standard input; empty when absent)
    --- expect stdout                   (checked exactly; empty when absent)
    --- expect stderr                   (checked exactly; empty when absent)
    --- expect file out.pgn             (a file the run must leave, checked exactly)
    --- expect absent 2.pgn             (a file the run must not leave)
    --- expect status                   (the exit status; 0 when absent)
    1

Every section's text is its lines, each ended by a line feed; a section runs to the next
'---' or '===' line, so blank lines and '#' lines at its end belong to it (end a case with
its 'expect status' section, which ignores them, or leave no blank line before '==='). Modifiers after the
section header: 'noeol' drops the last line feed; 'escaped' reads \\r, \\n, \\t, \\xHH and
\\\\ as the bytes they name (for carriage returns, NUL bytes and other unprintables).
Lines of a case file starting with '#' outside sections are comments. File sections
before the first case are shared: each is written into the directory of every case
(a case's own file of the same name replaces it).
"""
import difflib
import os
import re
import shlex
import subprocess
import sys
import tempfile


def unescape(text):
    out = bytearray()
    i = 0
    raw = text.encode("utf-8", "surrogateescape")
    while i < len(raw):
        c = raw[i]
        if c == 0x5C and i + 1 < len(raw):
            n = chr(raw[i + 1])
            if n == "r":
                out.append(13); i += 2; continue
            if n == "n":
                out.append(10); i += 2; continue
            if n == "t":
                out.append(9); i += 2; continue
            if n == "\\":
                out.append(0x5C); i += 2; continue
            if n == "x" and i + 3 < len(raw):
                out.append(int(raw[i + 2:i + 4], 16)); i += 4; continue
        out.append(c)
        i += 1
    return bytes(out)


def section_bytes(lines, modifiers):
    text = "".join(line + "\n" for line in lines)
    if "noeol" in modifiers and text.endswith("\n"):
        text = text[:-1]
    if "escaped" in modifiers:
        return unescape(text)
    return text.encode("utf-8", "surrogateescape")


def parse_cases(path):
    cases = []
    shared = {"files": []}  # receives the file sections before the first case
    case = shared
    section = None
    with open(path, encoding="utf-8", errors="surrogateescape", newline="\n") as handle:
        lines = handle.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()

    def close_section():
        nonlocal section
        if section is not None:
            kind, arg, modifiers, body = section
            data = section_bytes(body, modifiers)
            if kind == "file":
                case["files"].append((arg, data))
            elif kind == "stdin":
                case["stdin"] = data
            elif kind == "expect stdout":
                case["stdout"] = data
            elif kind == "expect stderr":
                case["stderr"] = data
            elif kind == "expect file":
                case["expect_files"].append((arg, data))
            elif kind == "expect absent":
                case["absent"].append(arg)
            elif kind == "expect status":
                case["status"] = int(data.decode().strip() or "0")
            else:
                raise SystemExit(f"{path}: unknown section '{kind}'")
        section = None

    for line in lines:
        if line.startswith("=== "):
            close_section()
            case = {"name": line[4:].strip(), "args": [], "files": list(shared["files"]), "stdin": b"",
                    "stdout": b"", "stderr": b"", "expect_files": [], "absent": [],
                    "status": 0, "env": {}}
            cases.append(case)
            continue
        if case is shared and not line.startswith("--- file ") and section is None:
            continue
        if line.startswith("--- "):
            close_section()
            words = line[4:].split()
            if words[0] == "expect":
                kind = "expect " + words[1]
                rest = words[2:]
            else:
                kind = words[0]
                rest = words[1:]
            arg = None
            if kind in ("file", "expect file", "expect absent"):
                arg = rest[0]
                rest = rest[1:]
            section = (kind, arg, set(rest), [])
            continue
        if section is not None:
            section[3].append(line)
        elif line.startswith("args:"):
            case["args"] = shlex.split(line[5:])
        elif line.startswith("env:"):
            for setting in shlex.split(line[4:]):
                name, _, value = setting.partition("=")
                case["env"][name] = value
        elif line.strip() == "" or line.startswith("#"):
            continue
        else:
            raise SystemExit(f"{path}: stray line outside a section: {line!r}")
    close_section()
    return cases


def show(label, expected, actual):
    exp = expected.decode("utf-8", "backslashreplace").splitlines(keepends=True)
    act = actual.decode("utf-8", "backslashreplace").splitlines(keepends=True)
    diff = difflib.unified_diff(exp, act, f"expected {label}", f"actual {label}")
    text = "".join(diff)
    if not text:  # differ only in unprintable detail
        text = f"expected {expected!r}\n  actual {actual!r}\n"
    return text


def run_case(program, case):
    with tempfile.TemporaryDirectory(prefix="tarnwick-case-") as workdir:
        for name, data in case["files"]:
            path = os.path.join(workdir, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as handle:
                handle.write(data)
        env = {name: value for name, value in os.environ.items() if name != "ECO_FILE"}
        env.update(case["env"])
        try:
            proc = subprocess.run([program] + case["args"], input=case["stdin"], cwd=workdir,
                                  capture_output=True, timeout=120, env=env)
        except subprocess.TimeoutExpired:
            return ["timed out"]
        failures = []
        if proc.returncode != case["status"]:
            failures.append(f"exit status {proc.returncode}, expected {case['status']}")
        if proc.stdout != case["stdout"]:
            failures.append(show("stdout", case["stdout"], proc.stdout))
        if proc.stderr != case["stderr"]:
            failures.append(show("stderr", case["stderr"], proc.stderr))
        for name, data in case["expect_files"]:
            path = os.path.join(workdir, name)
            if not os.path.exists(path):
                failures.append(f"file {name} was not written")
                continue
            with open(path, "rb") as handle:
                actual = handle.read()
            if actual != data:
                failures.append(show(f"file {name}", data, actual))
        for name in case["absent"]:
            if os.path.exists(os.path.join(workdir, name)):
                failures.append(f"file {name} should not exist")
        return failures


def main():
    if len(sys.argv) < 3:
        raise SystemExit("usage: run_cases.py PROGRAM CASEFILE [NAME-FILTER]")
    program = os.path.abspath(sys.argv[1])
    cases = parse_cases(sys.argv[2])
    wanted = sys.argv[3] if len(sys.argv) > 3 else None
    passed = failed = 0
    for case in cases:
        if wanted and not re.search(wanted, case["name"]):
            continue
        failures = run_case(program, case)
        if failures:
            failed += 1
            print(f"FAIL: {case['name']}")
            for failure in failures:
                print("  " + failure.replace("\n", "\n  "))
        else:
            passed += 1
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed or passed == 0 else 0)


if __name__ == "__main__":
    main()
