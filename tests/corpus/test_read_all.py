#!/usr/bin/env python3
"""Every corpus file is read to its end: the run succeeds, no internal error is reported,
and the number of games handled equals an independent count of the games in the file.

The independent count follows the reading rules without sharing code: a game ends at a
result outside comments, strings, '%' lines and variations, or, when its moves have no
result, where the next tag section begins. Files where the two counts differ for a
reason found in the file itself are listed in KNOWN with that reason.
Usage: test_read_all.py PROGRAM CORPUS_DIR
"""
import re
import sys

from corpus_common import corpus_files, relative, run

FINAL = re.compile(rb"(\d+) games? matched out of (\d+)\.\n?$")

# File -> (games handled, why the simple count differs). Each reason was found in the file.
KNOWN = {
    "pgn4web/chess-informant-sample.pgn":
        (14, "variations that open with a NAG, as in '($142 38... b5': the variation has no "
             "move list, the game ends there without a result and its rest is read as "
             "fragments"),
    "pgn4web/test.pgn":
        (29, "a file of malformed input on purpose: free text before the first game, a ';' "
             "comment, variations opening with a NAG or '*', empty variations"),
    "pgnlearn/OpenRating.pgn":
        (3000, "three games have a move number with no move before a comment "
               "('142. ... {0-1 White forfeits on time} 143. Qd6'): the game ends there "
               "without a result and the moves after it form a game of their own"),
    "pychess/puzzles/mate_in_3.pgn":
        (379, "tag values in doubled quotes ('[White \"\"Mirage\"\"]'): the name stands outside "
              "the string and the tag section falls apart into games without moves"),
    "pychess/puzzles/mate_in_4.pgn":
        (381, "tag values in doubled quotes ('[Black \"\"Francesca\"\"]'), as in mate_in_3"),
    "pychess/testing/badpgn.pgn":
        (2, "malformed on purpose: text after the tag string ends the game, and a lone '*' "
            "later forms a game of its own"),
    "pychess/testing/schess.pgn":
        (7416, "Seirawan chess: gating ('Nf3/E'), drops and the letters H and E are no move "
               "text, so every game breaks into fragments at each of them"),
    "pychess/testing/sittuyin.pgn":
        (85, "sittuyin: drops ('N@f3') and the ferz letter F break the games into fragments"),
    "pychess/testing/zh.pgn":
        (1222, "crazyhouse drops ('P@f6') break every game into fragments"),
    "python-chess/anastasian-lewis.pgn":
        (2, "a null move written 'Z0' ends the game without a result; the moves after it "
            "form a second game"),
    "python-chess/knightvuillaume-jannlee-zh-lichess.pgn":
        (43, "crazyhouse drops ('N@e5') break the game into fragments"),
    "python-chess/saturs-jannlee-zh-lichess.pgn":
        (39, "crazyhouse drops ('N@e5') break the game into fragments"),
    "selfplay-bot/all_games2.pgn":
        (1046, "three '// Update' lines between games: the simple count takes their words "
               "for moves without a result, while none of them is valid move text"),
}


def lines(data):
    """Splits like the line reader: LF, CR and CR LF each end a line."""
    return re.split(rb"\r\n|\r|\n", data)


def independent_count(data):
    games = 0
    depth = 0
    in_comment = False
    moves_pending = False
    for line in lines(data):
        i, n = 0, len(line)
        while i < n:
            c = line[i:i + 1]
            if in_comment:
                end = line.find(b"}", i)
                if end < 0:
                    break
                in_comment = False
                i = end + 1
                continue
            if c == b"%":
                break
            if c == b'"':
                j = i + 1
                while j < n and line[j:j + 1] != b'"':
                    j += 2 if line[j:j + 1] == b"\\" else 1
                i = j + 1
                continue
            if c == b"\\":
                i += 2
                continue
            if c == b"{":
                in_comment = True
                i += 1
                continue
            if c == b"(":
                depth += 1
            elif c == b")":
                depth = max(0, depth - 1)
            elif c == b"[":
                if moves_pending:  # moves without a result: handled when the tags begin
                    games += 1
                    moves_pending = False
                depth = 0
                i += 1
                while i < n and line[i:i + 1] in b" \t":
                    i += 1
                while i < n and (line[i:i + 1].isalnum() or line[i:i + 1] == b"_"):
                    i += 1
                continue
            elif c == b"*" or line.startswith((b"1-0", b"0-1", b"1/2"), i):
                if depth == 0:
                    games += 1
                    moves_pending = False
                i += 7 if line.startswith(b"1/2-1/2", i) else (1 if c == b"*" else 3)
                continue
            elif c.isalpha():
                j = i
                while j < n and (line[j:j + 1].isalnum() or line[j:j + 1] in b"-=:"):
                    j += 1
                moves_pending = True
                i = j
                continue
            elif c.isdigit():
                while i < n and line[i:i + 1].isdigit():
                    i += 1
                continue
            i += 1
    return games


def main():
    program, corpus = sys.argv[1], sys.argv[2]
    failures = 0
    total = 0
    for path in corpus_files(corpus):
        name = relative(path, corpus)
        with open(path, "rb") as handle:
            data = handle.read()
        proc = run([program, "-r", path])
        problems = []
        if proc.returncode != 0:
            problems.append(f"exit status {proc.returncode}")
        if b"Internal error" in proc.stderr:
            problems.append("internal error reported")
        match = FINAL.search(proc.stderr)
        if not match:
            problems.append("no final count line")
        else:
            handled = int(match.group(2))
            total += handled
            expected, why = KNOWN.get(name, (independent_count(data), None))
            if handled != expected:
                problems.append(f"{handled} games handled, expected {expected}"
                                + (f" ({why})" if why else ""))
        if problems:
            failures += 1
            print(f"FAIL {name}: " + "; ".join(problems))
    print(f"{total} games read; {failures} files failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
