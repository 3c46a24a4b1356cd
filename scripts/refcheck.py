#!/usr/bin/env python3
"""Records, or compares against, tarnwick's complete output over a folder of PGN files.

Meant for work that must not change any output (speed work, refactoring): record the
outputs of a known-good build once, then compare after every step.

    scripts/refcheck.py record  REFDIR [--program P] [--corpus C]
    scripts/refcheck.py compare REFDIR [--program P] [--corpus C]

Every output mode runs once over all .pgn files of the corpus (sorted, recursively), in a
fresh working folder; standard output, standard error, the exit status and every file
the run wrote are kept under REFDIR/<mode>/. `compare` runs the same commands into a
temporary folder and lists each mode whose results differ in any byte.
"""
import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# name -> arguments placed before the input files
MODES = {
    "san": [],
    "report": ["-r"],
    "silent": ["-s"],
    "input": ["-W"],
    "lalg": ["-Wlalg"],
    "halg": ["-Whalg"],
    "elalg": ["-Welalg"],
    "uci": ["-Wuci"],
    "epd": ["-Wepd"],
    "cm": ["-Wcm"],
    "letters": ["-WsanBSLTDK"],
    "bare": ["-C", "-N", "-V", "--nochecks", "--nomovenumbers", "--noresults"],
    "seven": ["-7", "-F"],
    "notags": ["--notags", "-w", "40"],
    "fen": ["--fencomments"],
    "eval": ["--evaluation", "--plylimit", "30"],
    "files": ["-s", "-o", "out.pgn", "-l", "log.txt"],
    "split": ["-#2000"],
    # Selection by tags, alone and with everything that may still need a failing game:
    # the non-matching file, the report of bad moves, duplicates, other criteria.
    "tag-white": ["-TwCarlsen"],
    "tag-file": ["-t", "criteria.txt"],
    "tag-result": ["-Tr1-0", "-Tdb2000"],
    "tag-nonmatching": ["-s", "-TpCarlsen", "-o", "out.pgn", "-n", "rest.pgn"],
    "tag-report": ["-r", "-TbKasparov"],
    "tag-duplicates": ["-TpKarpov", "-D"],
    "tag-dupfile": ["-TpKarpov", "-d", "dups.pgn", "-n", "rest.pgn"],
    "tag-sound": ["-S", "-TpTal", "-TeB", "-M"],
    "tag-moves": ["-TwA", "-v", "lines.txt", "-b", "20"],
}

# Files written into the working folder of every mode before it runs.
FIXTURES = {
    "criteria.txt": 'Result "1-0"\nDate >= "1990"\nBlackElo >= "2400"\n',
    "lines.txt": "1. e4 e5 2. Nf3\n1. d4 Nf6 2. c4\n",
}


def pgn_files(corpus):
    found = []
    for folder, _, names in os.walk(corpus):
        for name in names:
            if name.lower().endswith(".pgn"):
                found.append(os.path.relpath(os.path.join(folder, name), corpus))
    return sorted(found)


def run_all(program, corpus, dest):
    files = pgn_files(corpus)
    for mode, flags in MODES.items():
        out = os.path.join(dest, mode)
        work = os.path.join(out, "files")
        os.makedirs(work, exist_ok=True)
        for name, text in FIXTURES.items():
            with open(os.path.join(work, name), "w") as fixture:
                fixture.write(text)
        with open(os.path.join(out, "stdout"), "wb") as so, \
                open(os.path.join(out, "stderr"), "wb") as se:
            proc = subprocess.run([program] + flags + [os.path.join(corpus, f) for f in files],
                                  stdout=so, stderr=se, cwd=work)
        with open(os.path.join(out, "status"), "w") as st:
            st.write(f"{proc.returncode}\n")


def same_tree(a, b):
    cmp = filecmp.dircmp(a, b)
    if cmp.left_only or cmp.right_only or cmp.funny_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(a, b, cmp.common_files, shallow=False)
    if mismatch or errors:
        return False
    return all(same_tree(os.path.join(a, d), os.path.join(b, d)) for d in cmp.common_dirs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("action", choices=["record", "compare"])
    parser.add_argument("refdir")
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "tarnwick"))
    parser.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    corpus = os.path.abspath(args.corpus)
    if not os.path.isdir(corpus):
        sys.exit(f"no corpus at {corpus}")

    if args.action == "record":
        if os.path.exists(args.refdir):
            shutil.rmtree(args.refdir)
        run_all(program, corpus, args.refdir)
        print(f"recorded {len(MODES)} modes over {len(pgn_files(corpus))} files")
        return
    with tempfile.TemporaryDirectory() as tmp:
        run_all(program, corpus, tmp)
        differ = [m for m in MODES
                  if not same_tree(os.path.join(args.refdir, m), os.path.join(tmp, m))]
    if differ:
        print("differ: " + " ".join(differ))
        sys.exit(1)
    print(f"identical in all {len(MODES)} modes")


if __name__ == "__main__":
    main()
