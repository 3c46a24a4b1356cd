#!/usr/bin/env python3
"""JSON Lines output over the real games reads back with a real JSON parser and agrees with
the PGN output of the same run.

tarnwick runs over the whole corpus twice with the same options, once with -Wjson and once
writing PGN (one line of moves per game, without move numbers). Every JSON line must be
valid UTF-8 and parse with Python's json module into an object with the documented fields;
there must be one per PGN game, in the same order; each object's tags must be the PGN
game's tag pairs, in order, with the PGN escapes taken out and the bytes read as UTF-8
where they are and as Latin-1 where they are not; its moves must be the PGN game's moves;
its uci list as long as its moves, each a UCI move; its plies their count.
Usage: test_json.py PROGRAM CORPUS_DIR
"""
import codecs
import json
import re
import sys

from corpus_common import corpus_files, run

OPTIONS = ["-s", "--nomovenumbers", "-w", "1000000"]
TAG_LINE = re.compile(rb'^\[(\S+) "(.*)"\]$')
UCI_MOVE = re.compile(r"^([a-h][1-8][a-h][1-8][nbrq]?|0000)$")
RESULTS = {"1-0", "0-1", "1/2-1/2", "*"}
FIELDS = ["tags", "moves", "uci", "result", "plies"]


def latin1_fallback(error):
    """Bytes that are not UTF-8 are Latin-1 characters, one each."""
    bad = error.object[error.start:error.end]
    return "".join(chr(byte) for byte in bad), error.end


codecs.register_error("latin1-fallback", latin1_fallback)


def pgn_text(raw):
    """A PGN tag value as text: its escapes taken out, then decoded as the JSON writer does."""
    unescaped = re.sub(rb'\\(["\\])', rb"\1", raw)
    return unescaped.decode("utf-8", "latin1-fallback")


def pgn_games(data):
    """(tags as (name, value) pairs, moves) of each game of tarnwick's PGN output."""
    games = []
    for block in re.split(rb"\n\n(?=\[)", data.strip(b"\n")):
        lines = block.split(b"\n")
        tags = []
        index = 0
        while index < len(lines) and lines[index].startswith(b"["):
            match = TAG_LINE.match(lines[index])
            assert match, lines[index]
            tags.append((match.group(1).decode("ascii"), pgn_text(match.group(2))))
            index += 1
        text = b" ".join(line for line in lines[index:] if line.strip())
        # Comments, NAGs and variations are not in the way: the run keeps none of them.
        tokens = text.decode("ascii").split()
        if tokens and tokens[-1] in RESULTS:
            tokens.pop()
        games.append((tags, tokens))
    return games


def main():
    program, corpus = sys.argv[1], sys.argv[2]
    files = corpus_files(corpus)
    plain = ["-C", "-N", "-V"]
    pgn = run([program] + OPTIONS + plain + files)
    jsonl = run([program] + OPTIONS + plain + ["-Wjson"] + files)
    full = run([program, "-s", "-Wjson"] + files)
    failures = []

    games = pgn_games(pgn.stdout)
    lines = jsonl.stdout.split(b"\n")
    if lines[-1] != b"":
        failures.append("the JSON output does not end with a line feed")
    lines = lines[:-1]
    if len(lines) != len(games):
        failures.append(f"{len(lines)} JSON lines for {len(games)} PGN games")
    for number, (line, (tags, moves)) in enumerate(zip(lines, games), 1):
        game = json.loads(line.decode("utf-8"))
        if list(game)[:5] != FIELDS:
            failures.append(f"game {number}: fields {list(game)}")
            continue
        if list(game["tags"].items()) != tags:
            failures.append(f"game {number}: tags {game['tags']} against {tags}")
        if game["moves"] != moves:
            failures.append(f"game {number}: moves {game['moves'][:8]}... against {moves[:8]}...")
        if len(game["uci"]) != len(moves) or not all(UCI_MOVE.match(m) for m in game["uci"]):
            failures.append(f"game {number}: uci {game['uci'][:8]}...")
        if game["plies"] != len(moves) or game["result"] not in RESULTS:
            failures.append(f"game {number}: plies {game['plies']}, result {game['result']}")
        if ("fen" in game) != any(name == "FEN" for name, _ in tags):
            failures.append(f"game {number}: fen field and FEN tag disagree")
        if len(failures) > 20:
            break

    # With comments, NAGs and variations kept: still one valid object per game, the same
    # games and moves.
    full_lines = full.stdout.split(b"\n")[:-1]
    if len(full_lines) != len(lines):
        failures.append(f"{len(full_lines)} lines with annotations kept, {len(lines)} without")
    annotated = 0
    for number, (line, plain_line) in enumerate(zip(full_lines, lines), 1):
        game = json.loads(line.decode("utf-8"))
        if game["moves"] != json.loads(plain_line)["moves"]:
            failures.append(f"game {number}: moves differ with annotations kept")
        if not all(key in game for key in ("comments", "nags", "variations")):
            failures.append(f"game {number}: annotation fields missing: {list(game)}")
        annotated += bool(game.get("comments") or game.get("nags") or game.get("variations"))
        if len(failures) > 20:
            break

    for failure in failures[:20]:
        print("FAIL:", failure)
    print(f"{len(lines)} games; {annotated} with comments, NAGs or variations: "
          f"{'ok' if not failures else str(len(failures)) + ' failures'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
