#!/usr/bin/env python3
"""Duplicate games over the whole corpus, which holds thousands of copies (the same player
files in several collections, CRLF and LF copies of one file).

tarnwick first writes the games it accepts from each file on its own. An independent
rules library (chessops, through duplicate_keys.mjs) replays the main line of each of
them and keys it by the boards after every move and the final board; the first game of
each key, in the order of the files on the command line, is its original and every later
one a copy. Then tarnwick runs once over all the files, and:
  -D writes exactly the originals, -U exactly the copies, in order;
  -d writes the originals, and the copies to the duplicates file, each after a
     "{ First found in: ... }" line naming the file of its original (and a "{ From: ... }"
     line when the file of the copies changes);
  -Z -d writes the same bytes as -d with the in-memory table;
  --fuzzydepth N -D writes the originals when games are keyed by the board after N
     half-moves (games that do not reach it by their own key; depth 0: the final board).
Usage: test_duplicates.py PROGRAM CORPUS_DIR
"""
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile
import time

from chessops_setup import install
from corpus_common import corpus_files, relative, run

WORKERS = 3
DEPTHS = (0, 8, 24)


def split_output(data):
    """The games tarnwick wrote, as bytes each: every game starts with its Event tag."""
    marker = b'\n[Event "'
    if not data:
        return []
    if not data.startswith(marker[1:]):
        raise ValueError("output does not start with an Event tag")
    games = []
    start = 0
    while True:
        nxt = data.find(marker, start + 1)
        if nxt < 0:
            games.append(data[start:])
            return games
        games.append(data[start:nxt + 1])
        start = nxt + 1


def keys_of(folder, work, games):
    """duplicate_keys.mjs over the games (bytes each), in WORKERS node processes each given
    a run of consecutive games; the key of every game, in order."""
    size = max(1, -(-len(games) // WORKERS))
    chunks = []
    for number, begin in enumerate(range(0, len(games), size)):
        chunks.append(os.path.join(work, f"games{number}.json"))
        with open(chunks[-1], "w", encoding="latin1") as handle:
            json.dump([g.decode("latin1") for g in games[begin:begin + size]], handle)
    depths = ",".join(str(d) for d in DEPTHS if d > 0)
    procs = [subprocess.Popen(["node", os.path.join(folder, "duplicate_keys.mjs"),
                               "--depths", depths, chunk], stdout=subprocess.PIPE, text=True)
             for chunk in chunks]
    keys = []
    for proc in procs:
        out, _ = proc.communicate(timeout=1200)
        if proc.returncode != 0:
            print(f"FAIL duplicate_keys.mjs exited {proc.returncode}")
            sys.exit(1)
        keys += [json.loads(line) for line in out.splitlines()]
    return keys


def copies(keys, depth, by_code):
    """For each game, whether it is a copy at a fuzzy depth. Entries are (board, key of the
    moves); a game that passed the depth is entered as its board there with the key of no
    moves and matches any entry of that board, as a game at depth 0 matches any entry of
    its final board. Boards are compared by their position codes (by_code), as the program
    compares them, or as boards."""
    final = "code" if by_code else "final"
    after = "codes" if by_code else "after"
    entries, boards, result = set(), set(), []
    for k in keys:
        board = k[after].get(str(depth)) if depth else None
        own = (k[final], k["key"])
        found = own in entries or (depth == 0 and k[final] in boards) or (
            board is not None and board in boards)
        result.append(found)
        if not found:
            entry = (board, "") if board is not None else own
            entries.add(entry)
            boards.add(entry[0])
    return result


def parse_duplicates_file(data):
    """The duplicates file as [(from, first found in, game)], from being the name of the
    last "{ From: }" line. Long marker lines are filled like any text: a line break
    stands for a space."""
    entries, source, position = [], None, 0
    while position < len(data):
        if not data.startswith(b"{ ", position):
            raise ValueError(f"no marker at byte {position} of the duplicates file")
        close = data.index(b"}", position)
        marker = re.sub(r"\s*\n\s*", " ", data[position:close + 1].decode("latin1"))
        position = close + 2  # the brace and its line end
        if marker.startswith("{ From: ") and marker.endswith(" }"):
            source = marker[8:-2]
            continue
        if not (marker.startswith("{ First found in: ") and marker.endswith(" }")):
            raise ValueError(f"unexpected marker {marker[:80]!r} in the duplicates file")
        ends = [data.find(b"\n{ " + word, position) for word in (b"From:", b"First found in:")]
        end = min([e + 1 for e in ends if e >= 0], default=len(data))
        entries.append((source, marker[18:-2], data[position:end]))
        position = end
    return entries


def main():
    program, corpus = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    files = [relative(path, corpus) for path in corpus_files(corpus)]
    folder = install(program)
    started = time.time()
    failures = 0

    def fail(text):
        nonlocal failures
        failures += 1
        print("FAIL " + text)

    with tempfile.TemporaryDirectory(prefix="tarnwick-dup-") as work:
        # Every game tarnwick accepts from the whole corpus, in order, and its key.
        base = run([program, "-s"] + files, cwd=corpus)
        if base.returncode != 0:
            print(f"FAIL tarnwick exited {base.returncode} over the corpus")
            sys.exit(1)
        games = split_output(base.stdout)
        keys = keys_of(folder, work, games)
        if len(keys) != len(games):
            print(f"FAIL the library found {len(keys)} games where tarnwick wrote {len(games)}")
            sys.exit(1)
        unkeyed = sum(1 for k in keys if not k["ok"])
        if unkeyed:
            print(f"FAIL the library could not replay {unkeyed} of the games tarnwick wrote")
            sys.exit(1)

        # The first file, in the order given, whose games (read on their own) hold a key.
        outputs = [os.path.join(work, f"{number}.pgn") for number in range(len(files))]

        def accept(pair):
            return run([program, "-s", "-o", pair[1], pair[0]], cwd=corpus).returncode

        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            if any(pool.map(accept, zip(files, outputs))):
                fail("tarnwick failed on a single file")
        file_games, game_file = [], []
        for number, output in enumerate(outputs):
            with open(output, "rb") as handle:
                written = split_output(handle.read())
            file_games += written
            game_file += [files[number]] * len(written)
        first_file = {}
        for k, name in zip(keys_of(folder, work, file_games), game_file):
            first_file.setdefault(k.get("key"), name)

        # Exact copies: the original of each key is its first game.
        first = {}
        original = [first.setdefault(k["key"], i) for i, k in enumerate(keys)]
        is_copy = [original[i] != i for i in range(len(games))]
        kept = b"".join(g for g, c in zip(games, is_copy) if not c)
        dropped = [g for g, c in zip(games, is_copy) if c]
        copy_keys = [k["key"] for k, c in zip(keys, is_copy) if c]
        print(f"{len(games)} games accepted from {len(files)} files: {len(dropped)} copies "
              f"of {len(set(copy_keys))} games")

        def check(label, args, want_stdout, cwd=corpus, names=files):
            proc = run([program, "-s"] + args + names, cwd=cwd)
            if proc.returncode != 0:
                fail(f"{label}: status {proc.returncode}: {proc.stderr[:300]!r}")
            elif proc.stdout != want_stdout:
                fail(f"{label}: {len(split_output(proc.stdout))} games written, "
                     f"{len(split_output(want_stdout))} expected")
            return proc.stdout

        dup = os.path.join(work, "duplicates.pgn")
        check("-D", ["-D"], kept)
        check("-U", ["-U"], b"".join(dropped))
        check("-d", ["-d", dup], kept)
        with open(dup, "rb") as handle:
            in_memory = handle.read()
        entries = parse_duplicates_file(in_memory)
        if [game for _, _, game in entries] != dropped:
            fail(f"-d: the duplicates file holds {len(entries)} games, not the "
                 f"{len(dropped)} copies")
        else:
            unattributed = 0
            for (_, found_in, _), key in zip(entries, copy_keys):
                if key not in first_file:
                    unattributed += 1  # a game that runs on from one file into the next
                elif found_in != first_file[key]:
                    fail(f"-d: a copy is said to be first found in {found_in}, "
                         f"not in {first_file[key]}")
            print(f"-d: {len(entries)} copies, {len(set(s for s, _, _ in entries))} files "
                  f"named in From lines, {unattributed} copies of games that span two files")

        # With no TMPDIR the scratch file is made in the current folder, so -Z runs in the
        # work folder, as does the in-memory run it is compared with.
        from_work = [os.path.join(corpus, f) for f in files]
        memory_out = check("-d from the work folder", ["-d", dup], kept, work, from_work)
        with open(dup, "rb") as handle:
            memory_file = handle.read()
        check("-Z -d", ["-Z", "-d", dup], memory_out, work, from_work)
        with open(dup, "rb") as handle:
            if handle.read() != memory_file:
                fail("-Z -d: the duplicates file differs from the in-memory table's")
        if any(name.startswith("tarnwick-scratch-") for name in os.listdir(work)):
            fail("-Z left its scratch file behind")

        # Position codes are 25 bits wide, so at a fuzzy depth a few games are copies by
        # their code only; the count is kept to 0.1% of the games.
        for depth in DEPTHS:
            fuzzy_copy = copies(keys, depth, True)
            same_board = sum(copies(keys, depth, False))
            print(f"fuzzy depth {depth}: {sum(fuzzy_copy)} copies, {sum(fuzzy_copy) - same_board} "
                  "of them by their position code only")
            if sum(fuzzy_copy) - same_board > len(games) // 1000:
                fail(f"fuzzy depth {depth}: too many copies by their code only")
            check(f"--fuzzydepth {depth} -D", ["--fuzzydepth", str(depth), "-D"],
                  b"".join(g for g, c in zip(games, fuzzy_copy) if not c))
    print(f"{time.time() - started:.0f} s; {failures} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
