#!/usr/bin/env python3
"""Writing is stable on real games: every corpus file written in SAN, read again and
written once more gives the same number of games and the identical bytes; and keeping the
input's move text (-W) and then writing SAN gives the same bytes as writing SAN directly.
Usage: test_roundtrip.py PROGRAM CORPUS_DIR
"""
import os
import sys
import tempfile

from corpus_common import corpus_files, relative, run


def first_difference(a, b):
    for number, (x, y) in enumerate(zip(a.splitlines(), b.splitlines()), 1):
        if x != y:
            return f"line {number}: {x[:100]!r} vs {y[:100]!r}"
    return f"lengths {len(a)} and {len(b)}"


def game_count(text):
    """Games in written output: every game starts with its Event tag."""
    return text.count(b"\n[Event ") + text.startswith(b"[Event ")


def write(program, args, source, target):
    proc = run([program, "-s"] + args + ["-o", target, source])
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} exited {proc.returncode}")
    with open(target, "rb") as handle:
        return handle.read()


def main():
    program, corpus = sys.argv[1], sys.argv[2]
    failures = 0
    written = 0
    with tempfile.TemporaryDirectory(prefix="tarnwick-roundtrip-") as work:
        san1, san2 = os.path.join(work, "san1.pgn"), os.path.join(work, "san2.pgn")
        kept, via = os.path.join(work, "kept.pgn"), os.path.join(work, "via.pgn")
        for path in corpus_files(corpus):
            name = relative(path, corpus)
            try:
                first = write(program, [], path, san1)
                second = write(program, [], san1, san2)
                write(program, ["-W"], path, kept)
                through = write(program, [], kept, via)
            except RuntimeError as error:
                failures += 1
                print(f"FAIL {name}: {error}")
                continue
            games = game_count(first)
            read_back = game_count(second)
            written += games
            if games != read_back:
                failures += 1
                print(f"FAIL {name}: {games} games written, {read_back} read back")
            if first != second:
                failures += 1
                print(f"FAIL {name}: SAN output read again differs: {first_difference(first, second)}")
            if first != through:
                failures += 1
                print(f"FAIL {name}: input notation then SAN differs from SAN: "
                      f"{first_difference(first, through)}")
    print(f"{written} games written; {failures} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
