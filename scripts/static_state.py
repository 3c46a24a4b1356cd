#!/usr/bin/env python3
"""Lists the mutable objects with static storage in the program's library, and checks
them against the list of those allowed to stay.

    scripts/static_state.py LIBRARY ALLOWED

LIBRARY is the static library of src/ (libtarnwick_core.a); ALLOWED is a text file with
one line per allowed object, `module: name  -- why`, where name is the object as nm -C
prints it. Objects in writable sections (data, bss, thread-local) are listed; constants, also
those relocated at load time, are not. Exits 1 naming every object that is not allowed, and every allowed line that names
no object any more, so that the list stays the inventory of what is really there.
"""
import re
import subprocess
import sys


def static_objects(library):
    listing = subprocess.run(["nm", "-C", "--format=sysv", "--defined-only", library],
                             capture_output=True, text=True, check=True).stdout
    found = set()
    module = None
    for line in listing.splitlines():
        opened = re.match(r"^Symbols from .*\[(.*)\]:$", line)
        if opened:
            module = re.sub(r"\.cpp\.o$|\.o$", "", opened.group(1))
            continue
        fields = [field.strip() for field in line.split("|")]
        if len(fields) != 7 or fields[3] not in ("OBJECT", "TLS"):
            continue
        # Writable sections only: constants after relocation (.data.rel.ro) are not state.
        section = fields[6]
        if not section.startswith((".data", ".bss", ".tbss", ".tdata")) or \
                section.startswith(".data.rel.ro"):
            continue
        name = fields[0]
        # Compiler and runtime bookkeeping, not program state.
        if name.startswith(("guard variable", "typeinfo", "vtable", "DW.ref", "__odr_asan",
                            "__asan", "___asan", "__ubsan", "__sancov")):
            continue
        found.add(f"{module}: {name}")
    return found


def allowed_objects(path):
    allowed = {}
    with open(path) as listing:
        for line in listing:
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            entry, _, why = line.partition("  -- ")
            allowed[entry.strip()] = why.strip()
    return allowed


def main():
    library, allowed_path = sys.argv[1], sys.argv[2]
    found = static_objects(library)
    allowed = allowed_objects(allowed_path)
    unexpected = sorted(found - allowed.keys())
    stale = sorted(allowed.keys() - found)
    missing_reason = sorted(name for name, why in allowed.items() if not why)
    for name in unexpected:
        print(f"not allowed: {name}")
    for name in stale:
        print(f"listed but gone: {name}")
    for name in missing_reason:
        print(f"listed without a reason: {name}")
    if unexpected or stale or missing_reason:
        sys.exit(1)
    print(f"{len(found)} objects with static storage, each listed with its reason")


if __name__ == "__main__":
    main()
