#!/usr/bin/env python3
"""Writes a folder of damaged PGN files made from real games, for differential checks.

    scripts/mutate.py OUTDIR [--corpus C] [--games N] [--files F] [--seed S]

The same seed and corpus always give the same files. Games are taken from the corpus at
random and damaged in the ways real collections are: bytes dropped, doubled or replaced,
junk between games, a game cut short, braces and parentheses left open or closed twice,
tags broken, lines joined or split, results missing or changed. The games are spread over
F files cut at arbitrary points, so that games also run from one file into the next.
Pair it with refcheck.py (`--corpus OUTDIR`) to check that error recovery is unchanged.
"""
import argparse
import os
import random
import re

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

JUNK = [b"junk text\n", b"%escape line\n", b"}\n", b")\n", b"{ open comment\n", b"[\n",
        b"1. e4 e5 *\n", b"\x00\xff\xfe", b";rest of line\n", b"$\n", b"(\n", b"[Event\n",
        b"1-0 0-1\n", b"\n\n\n", b"\xc3\xa9\xe2\x82\xac\n", b"\r\r\n", b"Z0 O-O-O+ Kxe9\n"]

TOKENS = [b"(", b")", b"{", b"}", b"[", b"]", b"\"", b"$1", b"--", b"Z0", b"+", b"#", b"!",
          b"?", b"O-O", b"0-0-0", b"e8=Q", b"1/2-1/2", b"*", b"1.", b"...", b"\n", b" ",
          b"\t", b";", b"%", b"Nbd7", b"Qh4", b"exd6", b"P@f3"]


def split_games(data):
    """Splits a file's bytes at the starts of tag sections that follow a blank line."""
    starts = [0] + [m.start() + 1 for m in re.finditer(rb"\n\s*\n(?=\[)", data)]
    return [data[a:b] for a, b in zip(starts, starts[1:] + [len(data)])]


def mutate(game, rng):
    """Applies one to three damages to the bytes of one game."""
    for _ in range(rng.randint(1, 3)):
        if not game:
            break
        kind = rng.randrange(10)
        pos = rng.randrange(len(game))
        if kind == 0:
            game = game[:pos] + game[pos + rng.randint(1, 12):]
        elif kind == 1:
            game = game[:pos] + rng.choice(TOKENS) + game[pos:]
        elif kind == 2:
            game = game[:pos]
        elif kind == 3:
            end = min(len(game), pos + rng.randint(1, 40))
            game = game[:end] + game[pos:end] + game[end:]
        elif kind == 4:
            game = game[:pos] + bytes([rng.randrange(256)]) + game[pos + 1:]
        elif kind == 5:
            game = game.replace(b"\n", b" ", 1) if rng.random() < 0.5 else \
                game[:pos] + b"\n" + game[pos:]
        elif kind == 6:
            game = re.sub(rb"(1-0|0-1|1/2-1/2|\*)\s*$", rng.choice([b"", b"0-1", b"*"]), game)
        elif kind == 7:
            game = game.replace(b"]", b"", 1) if rng.random() < 0.5 else \
                game.replace(b"\"", b"", 1)
        elif kind == 8:
            game = rng.choice(JUNK) + game
        else:
            words = game.split(b" ")
            if len(words) > 2:
                i = rng.randrange(len(words) - 1)
                words[i], words[i + 1] = words[i + 1], words[i]
                game = b" ".join(words)
    return game


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("outdir")
    parser.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    parser.add_argument("--games", type=int, default=4000)
    parser.add_argument("--files", type=int, default=40)
    parser.add_argument("--seed", type=int, default=20)
    args = parser.parse_args()
    rng = random.Random(args.seed)

    sources = []
    for folder, _, names in os.walk(args.corpus):
        for name in sorted(names):
            if name.lower().endswith(".pgn"):
                sources.append(os.path.join(folder, name))
    sources.sort()
    games = []
    for path in sources:
        with open(path, "rb") as handle:
            found = split_games(handle.read())
        games.extend(rng.sample(found, min(len(found), 60)))
    picked = [rng.choice(games) for _ in range(args.games)]

    text = bytearray()
    for game in picked:
        text += mutate(game, rng) if rng.random() < 0.8 else game
        if rng.random() < 0.05:
            text += rng.choice(JUNK)
    cuts = sorted(rng.sample(range(1, len(text)), args.files - 1))
    os.makedirs(args.outdir, exist_ok=True)
    for number, (a, b) in enumerate(zip([0] + cuts, cuts + [len(text)])):
        with open(os.path.join(args.outdir, f"part{number:03d}.pgn"), "wb") as out:
            out.write(text[a:b])
    print(f"wrote {args.games} games into {args.files} files in {args.outdir}")


if __name__ == "__main__":
    main()
