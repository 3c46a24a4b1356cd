#!/usr/bin/env python3
"""Inputs whose cost grew, or would grow if handled naively, with the square of their
size: each shape is run at a size where quadratic handling takes minutes and linear
handling well under a second, with a generous limit on the processor time it may use
(time on a shared machine's clock says little), and must also give the right output.

usage: test_input_scaling.py PROGRAM
"""
import os
import random
import resource
import subprocess
import sys
import tempfile

LIMIT_SECONDS = 30
# A run that takes this long by the clock is taken for a hang, however busy the machine.
HANG_SECONDS = 600
failures = []


def child_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run(program, args, work, **kwargs):
    before = child_seconds()
    try:
        proc = subprocess.run([program] + args, cwd=work, capture_output=True,
                              timeout=HANG_SECONDS, **kwargs)
    except subprocess.TimeoutExpired:
        return None
    return proc if child_seconds() - before <= LIMIT_SECONDS else None


def write(path, text):
    with open(path, "w", encoding="ascii") as handle:
        handle.write(text)


def check(name, proc, expect_stdout=None, expect_in_file=None):
    if proc is None:
        failures.append(f"{name}: more than {LIMIT_SECONDS} s of processor time")
        return
    if proc.returncode != 0:
        failures.append(f"{name}: status {proc.returncode}: {proc.stderr[-300:]!r}")
        return
    if expect_stdout is not None and not expect_stdout(proc.stdout):
        failures.append(f"{name}: unexpected output {proc.stdout[:200]!r}...")


def main():
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="tarnwick-scaling-") as work:
        # Many NAGs after one move: each is appended in constant time, and all are kept.
        nags = 400_000
        write(os.path.join(work, "nags.pgn"),
              '[Event "x"]\n[Result "*"]\n\n1. e4 ' + "$1 " * nags + "*\n")
        check("NAGs after one move", run(program, ["-s", "nags.pgn"], work),
              lambda out: out.count(b"$1") == nags)

        # One game with many distinct tag names, then many small games: the later games
        # look only at the tags they have.
        names = 200_000
        small = 200_000
        write(os.path.join(work, "tags.pgn"),
              '[Event "x"]\n' + "".join(f'[T{i} "v"]\n' for i in range(names)) +
              '[Result "*"]\n\n1. e4 *\n\n' + '[Event "y"]\n[Result "*"]\n\n1. e4 *\n\n' * small)
        check("many tag names in one game", run(program, ["-s", "tags.pgn"], work),
              lambda out: out.count(b'[T') == names and out.count(b"\n1. e4 *") == small + 1)

        # Every game brings a new tag name: each game still writes only its own.
        games = 300_000
        write(os.path.join(work, "newtags.pgn"),
              "".join(f'[Event "x"]\n[T{i} "v"]\n[Result "*"]\n\n1. e4 *\n\n'
                      for i in range(games)))
        check("a new tag name in every game", run(program, ["-s", "newtags.pgn"], work),
              lambda out: out.count(b'[T') == games and b'[T299999 "v"]' in out)

        # A long tag order roster: each name is checked against those before it in
        # constant time.
        roster = 600_000
        write(os.path.join(work, "roster.txt"), "".join(f"T{i}\n" for i in range(roster)))
        write(os.path.join(work, "g.pgn"), '[Event "x"]\n[T7 "v"]\n[Result "*"]\n\n1. e4 *\n')
        check("a long tag order roster",
              run(program, ["-s", "-R", "roster.txt", "g.pgn"], work),
              lambda out: out == b'[T7 "v"]\n\n1. e4 *\n\n')

        # The largest line width: the line buffer grows with the text, not with the width,
        # so the run fits in a small address space where the program can be limited so.
        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

        probe = subprocess.run([program, "--version"], capture_output=True,
                               preexec_fn=limited)
        args = ["-s", "-w", "4294967295", "g.pgn"]
        proc = run(program, args, work, preexec_fn=limited if probe.returncode == 0 else None)
        check("the largest line width", proc,
              lambda out: out == b'[Event "x"]\n[Site "?"]\n[Date "????.??.??"]\n'
                                 b'[Round "?"]\n[White "?"]\n[Black "?"]\n[Result "*"]\n'
                                 b'[T7 "v"]\n\n1. e4 *\n\n')
        # Criteria files read in one pass: many lines and one huge line each, and the one
        # game still selected by its matching line.
        write(os.path.join(work, "w.pgn"), '[White "a"]\n[Result "*"]\n\n1. e4 e5 *\n')
        only_w = lambda out: out == b"1. e4 e5 *\n\n"
        lines = 200_000
        huge = 2_000_000
        write(os.path.join(work, "tags.txt"),
              "".join(f'White "N{i}"\n' for i in range(lines)) + 'White "' + "b" * huge +
              '"\nWhite "a"\n')
        check("a tag criteria file", run(program, ["-s", "--notags", "-t", "tags.txt", "w.pgn"],
                                         work), only_w)
        shuffles = "Nf3 Nf6 Ng1 Ng8 " * (huge // 16) + "Nf3\n"
        write(os.path.join(work, "lines.txt"),
              "".join(f"1. d4 d5 2. c4 {i}\n" for i in range(lines)) + shuffles + "1. e4 e5\n")
        check("a variations file", run(program, ["-s", "--notags", "-v", "lines.txt", "w.pgn"],
                                       work), only_w)
        check("a positions file", run(program, ["-s", "--notags", "-x", "lines.txt", "w.pgn"],
                                      work), only_w)
        sections = 50_000
        write(os.path.join(work, "args.txt"),
              ":-t\n" + "".join(f'White "N{i}"\n' for i in range(sections)) + 'White "' +
              "b" * huge + '"\nWhite "a"\n:-v\n' +
              "".join(f"1. d4 d5 2. c4 {i}\n" for i in range(sections)) + "1. e4 e5\n" +
              ":-s\n" * sections + ":-x\n" + shuffles + "1. e4 e5\n")
        check("an argument file", run(program, ["--notags", "-A", "args.txt", "w.pgn"], work),
              only_w)

        # Many ending descriptions: each game is tested against each once. The one that
        # matches is read first, so it is tried last.
        write(os.path.join(work, "q.pgn"), '[FEN "4k3/8/8/8/8/8/8/4K2Q w - - 0 1"]\n'
              '[SetUp "1"]\n[Result "*"]\n\n1. Qh2 Kd7 *\n')
        endings = 200_000
        write(os.path.join(work, "endings.txt"),
              "Q K\n" + "".join(f"R{i % 7 + 1} K\n" for i in range(endings)))
        check("many ending descriptions",
              run(program, ["-s", "--notags", "-z", "endings.txt", "q.pgn"], work),
              lambda out: out == b"1. Qh2 Kd7 *\n\n")

        # Many different games that end in one position (the eight pawn moves of each side
        # in many orders): looking for copies of each must not walk all the others, in
        # memory or in the scratch file. Nearly all are kept; none is lost.
        def transposed(count):
            rng = random.Random(7)
            files = "abcdefgh"
            chosen = set()
            while len(chosen) < count:
                chosen.add(("".join(rng.sample(files, 8)), "".join(rng.sample(files, 8))))
            return "".join('[Result "*"]\n\n' +
                           " ".join(f"{m + 1}. {w[m]}3 {b[m]}6" for m in range(8)) + " *\n\n"
                           for w, b in sorted(chosen))

        for name, count, extra in (("in memory", 200_000, []), ("in the scratch file", 20_000,
                                                                 ["-Z"])):
            write(os.path.join(work, "transposed.pgn"), transposed(count))
            proc = run(program, ["-s", "-U", "-d", "copies.pgn", "--notags"] + extra +
                       ["transposed.pgn"], work)
            kept = run(program, ["-s", "-D", "--notags"] + extra + ["transposed.pgn"], work)
            check(f"transposed games, {name}", proc)
            check(f"transposed games kept, {name}", kept)
            if proc is not None and kept is not None:
                with open(os.path.join(work, "copies.pgn"), "rb") as handle:
                    copies = handle.read().count(b"\n1. ")
                unique = kept.stdout.count(b"\n1. ") + kept.stdout.startswith(b"1. ")
                if not (unique + copies == count and copies < count // 100):
                    failures.append(f"transposed games, {name}: {unique} kept and {copies} "
                                    f"copies of {count}")

        # An ECO file of many lines that end in one position: each line is checked for a
        # repeat of an earlier one without walking all the others.
        write(os.path.join(work, "eco.pgn"), transposed(200_000) +
              '[ECO "C20"]\n[Opening "King\'s pawn game"]\n\n1. e4 e5 *\n')
        check("an ECO file of lines ending in one position",
              run(program, ["-s", "-eeco.pgn", "w.pgn"], work),
              lambda out: b'[ECO "C20"]' in out and out.endswith(b"\n\n1. e4 e5 *\n\n"))
        # Games classified by such a file: each game reaches the position all its lines end
        # in, and must find its own line without walking all of them. (A few lines share
        # their codes with an earlier line, are dropped as repeats, and so classify their
        # game as that line.)
        write(os.path.join(work, "roster"), "ECO\n")
        lines = transposed(200_000).split('[Result "*"]\n\n')[1:]
        write(os.path.join(work, "eco.pgn"),
              "".join(f'[ECO "L{n}"]\n\n{line}' for n, line in enumerate(lines)))
        code_of = {line.strip(): f"L{n}" for n, line in enumerate(lines)}
        games_classified = 100_000
        write(os.path.join(work, "transposed.pgn"), transposed(games_classified))

        def own_lines(out):
            games = out.decode().split('[ECO "')[1:]
            own = sum(code_of.get(game.split("\n\n", 1)[1].strip()) == game.split('"', 1)[0]
                      for game in games)
            return len(games) == games_classified and own >= games_classified * 99 // 100
        check("games reaching the position of many ECO lines",
              run(program, ["-s", "-eeco.pgn", "-R", "roster", "transposed.pgn"], work),
              own_lines)
    for failure in failures:
        print("FAIL: " + failure)
    print("ok" if not failures else f"{len(failures)} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
