#!/usr/bin/env python3
"""Compressed copies of corpus files give byte for byte the games, the log and the exit
status of the plain file: gzip (two members), bzip2, xz and zstd (one frame, and two).

The files are chosen for their quirks: CRLF ends, Latin-1 bytes and a final ^Z without a
line end, a byte order mark, FEN starts and long comment lines. Each copy keeps the plain
file's name in a directory of its own, so that the log names the same file; one format is
also read from standard input.
Usage: test_compressed.py PROGRAM CORPUS_DIR
"""
import bz2
import gzip
import lzma
import os
import shutil
import subprocess
import sys
import tempfile

from corpus_common import SKIP, corpus_files, relative, run

CHOSEN = [
    "pgnlearn/OpenRating.pgn",
    "serhiis21-chess/Tal.pgn",
    "serhiis21-chess/uncommon_miniatures.pgn",
    "serhiis21-chess/Morphy.pgn",
    "tcec/TCEC_Season_6_-_FRC.pgn",
    "python-chess/utf8-bom.pgn",
]


def halves(data):
    middle = len(data) // 2
    return data[:middle], data[middle:]


def zstd(data):
    return subprocess.run(["zstd", "-q", "-c"], input=data, capture_output=True,
                          check=True).stdout


# Name -> compressor of the whole text.
FORMATS = {
    "gzip": lambda data: b"".join(gzip.compress(part, mtime=0) for part in halves(data)),
    "bzip2": bz2.compress,
    "xz": lzma.compress,
    "zstd": zstd,
    "zstd-two-frames": lambda data: b"".join(zstd(part) for part in halves(data)),
}


def main():
    program, corpus = os.path.abspath(sys.argv[1]), sys.argv[2]
    available = {relative(path, corpus): path for path in corpus_files(corpus)}
    chosen = [name for name in CHOSEN if name in available]
    if not chosen:
        print("none of the chosen files is in the corpus: skipped")
        return SKIP
    if shutil.which("zstd") is None:
        print("FAIL: the zstd command is missing (scripts/install-deps.sh installs it)")
        return 1
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for name in chosen:
            with open(available[name], "rb") as handle:
                data = handle.read()
            base = os.path.basename(name)
            plain_dir = os.path.join(work, "plain")
            os.makedirs(plain_dir, exist_ok=True)
            plain_path = os.path.join(plain_dir, base)
            with open(plain_path, "wb") as handle:
                handle.write(data)
            expected = run([program, base], cwd=plain_dir)
            expected_stdin = run([program], stdin=open(plain_path, "rb"))
            for format_name, compress in FORMATS.items():
                directory = os.path.join(work, format_name)
                os.makedirs(directory, exist_ok=True)
                path = os.path.join(directory, base)
                with open(path, "wb") as handle:
                    handle.write(compress(data))
                runs = [("file", run([program, base], cwd=directory), expected)]
                if format_name == "zstd":
                    runs.append(("stdin", run([program], stdin=open(path, "rb")),
                                 expected_stdin))
                for how, actual, wanted in runs:
                    same = (actual.stdout == wanted.stdout and actual.stderr == wanted.stderr
                            and actual.returncode == wanted.returncode)
                    if not same:
                        failures += 1
                        print(f"FAIL: {name} as {format_name} ({how}): output "
                              f"{'same' if actual.stdout == wanted.stdout else 'differs'}, "
                              f"log {'same' if actual.stderr == wanted.stderr else 'differs'}, "
                              f"status {actual.returncode} (plain {wanted.returncode})")
                os.remove(path)
            print(f"{name}: {len(data)} bytes in, {len(expected.stdout)} bytes of games and "
                  f"{len(expected.stderr)} of log out, status {expected.returncode}")
    print(f"{len(chosen)} files, {len(FORMATS)} formats, {failures} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
