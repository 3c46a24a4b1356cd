"""Shared helpers for the tests that run tarnwick over the real-game corpus."""
import os
import subprocess
import sys

SKIP = 77  # the exit status CTest reads as "skipped"


def corpus_files(corpus):
    """Every .pgn file of the corpus, in a stable order; skips the test when it is absent."""
    if not os.path.isdir(corpus):
        print(f"corpus not found at {corpus}: skipped")
        sys.exit(SKIP)
    files = sorted(os.path.join(d, f) for d, _, names in os.walk(corpus)
                   for f in names if f.lower().endswith(".pgn"))
    if not files:
        print(f"no .pgn files under {corpus}: skipped")
        sys.exit(SKIP)
    return files


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, timeout=600, **kwargs)


def relative(path, corpus):
    return os.path.relpath(path, corpus)
