#!/usr/bin/env python3
"""Times tarnwick's main jobs on real games, side by side with peer tools.

Jobs: A reads and validates every move (tarnwick -s -r); B also rewrites every game in
SAN (tarnwick -s -o /dev/null); C selects by the White tag and writes the matches
(tarnwick -s -Tw<name> -o /dev/null), when tag criteria are available; E classifies every
game by opening with the shipped ECO file and writes it in SAN (tarnwick -s -e<file> -o
/dev/null), alternated with job B, whose ratio it reports, and its start-up (reading the
ECO file before an empty input) beside that of a run without -e.
Compressed input: job A on the input compressed with zstd, alternated with job A on the
plain input, with the decompressor alone as its floor.
Peers: Scid's import (tkscid, Debian package scid) and chessops (npm), driven by the
scripts in the shared bench folder; `cat` is the physical floor.

Each command runs as a whole process several times, alternating with its peer; the
median and the min-max of the wall time, throughput and peak resident memory are
reported, with the ratio to each peer measured pair by pair in the same run.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def run_once(argv):
    """Runs one process; returns (wall seconds, peak RSS in KiB, exit status).

    GNU time reports the peak resident size: started from a small process, the
    figure is the command's own and not that of a copy of this interpreter.
    """
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as report:
        start = time.perf_counter()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
        text = report.read().strip().splitlines()
    rss = int(text[-1]) if text and text[-1].isdigit() else 0
    return wall, rss, proc.returncode


class Result:
    def __init__(self, label):
        self.label = label
        self.times = []
        self.rss = []
        self.failed = False

    def add(self, wall, rss, status):
        self.times.append(wall)
        self.rss.append(rss)
        if status != 0:
            self.failed = True

    @property
    def median(self):
        return statistics.median(self.times)


def alternate(commands, runs):
    """Runs the labelled commands in turn, `runs` rounds; returns a Result per label."""
    results = {label: Result(label) for label, _ in commands}
    for _ in range(runs):
        for label, argv in commands:
            results[label].add(*run_once(argv))
    return results


def mb(path):
    return os.path.getsize(path) / 1e6


def describe(result, size_mb, games, baseline=None):
    t = result.median
    text = (f"  {result.label:<28} {t:8.3f} s  ({min(result.times):.3f}-{max(result.times):.3f})"
            f"  {size_mb / t:8.1f} MB/s  {games / t:10.0f} games/s"
            f"  peak {max(result.rss) / 1024:7.1f} MiB")
    if result.failed:
        text += "  [non-zero exit]"
    return text


def build_input(corpus, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    base = os.path.join(out_dir, "input-1x.pgn")
    if not os.path.exists(base):
        report = subprocess.run([sys.executable, os.path.join(corpus, "..", "bench", "build_input.py"),
                                 corpus, base], capture_output=True, text=True, check=True)
        print(report.stdout.strip())
    return base


def repeated_input(base, times):
    path = base.replace("-1x.", f"-{times}x.")
    if not os.path.exists(path):
        with open(base, "rb") as source:
            data = source.read()
        with open(path, "wb") as out:
            for _ in range(times):
                out.write(data)
    return path


def compressed_input(base):
    """The input compressed with zstd at its default level, made once."""
    path = base + ".zst"
    if not os.path.exists(path):
        subprocess.run(["zstd", "-q", "-f", "-o", path, base], check=True)
    return path


def compare_compressed(program, base, size, games, runs):
    """Job A on the plain input and on its zstd copy, alternated; the ratio of the medians
    says what reading compressed input costs."""
    if shutil.which("zstd") is None:
        print("\ncompressed input left out: the zstd command is missing")
        return
    packed = compressed_input(base)
    flags = ["-s", "-r"]
    results = alternate([("job A plain", [program] + flags + [base]),
                         ("job A zstd", [program] + flags + [packed]),
                         ("zstd -dc alone", ["zstd", "-q", "-dc", packed])], runs)
    print(f"\ncompressed input (zstd, {mb(packed):.1f} MB):")
    for result in results.values():
        print(describe(result, size, games))
    ratio = results["job A zstd"].median / results["job A plain"].median
    print(f"  job A zstd / job A plain = {ratio:.3f}x")


def count_games(program, path):
    proc = subprocess.run([program, "-r", path], capture_output=True)
    last = proc.stderr.decode(errors="replace").strip().splitlines()[-1]
    # "N games matched out of M."
    return int(last.rstrip(".").split()[-1])


def tag_criteria_available(program, path):
    proc = subprocess.run([program, "-s", "-r", "-TwCarlsen", path], capture_output=True)
    return proc.returncode == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "tarnwick"))
    parser.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--scaling-runs", type=int, default=3)
    parser.add_argument("--name", default="Carlsen", help="White player for job C")
    parser.add_argument("--no-peers", action="store_true")
    args = parser.parse_args()

    corpus = os.path.abspath(args.corpus)
    if not os.path.isdir(corpus):
        sys.exit(f"no corpus at {corpus}")
    program = os.path.abspath(args.program)
    work = os.path.abspath(args.work)
    base = build_input(corpus, work)
    size = mb(base)
    games = count_games(program, base)
    print(f"input: {size:.1f} MB, {games} games; {args.runs} runs per command, alternated")

    scid = None
    if not args.no_peers:
        scid = shutil.which("tkscid") or (
            "/usr/games/tkscid" if os.access("/usr/games/tkscid", os.X_OK) else None)
    scid_job = os.path.join(corpus, "..", "bench", "scid_job.tcl")
    node_dir = os.path.join(work, "node")
    chessops = (not args.no_peers and shutil.which("node")
                and os.path.isdir(os.path.join(node_dir, "node_modules", "chessops")))
    if chessops:
        for script in ("chessops_bench.mjs", "split.mjs"):
            shutil.copy(os.path.join(corpus, "..", "bench", script), node_dir)
    if not args.no_peers:
        if not scid:
            print("Scid (tkscid) not found: run bench/setup-peers.sh, or make bench")
        if not chessops:
            print("chessops not installed: run bench/setup-peers.sh WORKDIR, or make bench")
    scid_db = os.path.join(work, "scid-db")
    scid_out = os.path.join(work, "scid-out.pgn")

    def scid_cmd(job):
        argv = [scid, scid_job, job, scid_db, base, scid_out]
        if job == "C":
            argv.append(args.name)
        return argv

    floor = alternate([("cat", ["cat", base])], args.runs)["cat"]
    print("\nfloor:")
    print(describe(floor, size, games))

    jobs = [("A", ["-s", "-r"], "I", "A"), ("B", ["-s", "-o", "/dev/null"], "B", "B")]
    if tag_criteria_available(program, base):
        jobs.append(("C", ["-s", f"-Tw{args.name}", "-o", "/dev/null"], "C", None))
    else:
        print("\njob C left out: this build has no tag criteria yet")

    for job, flags, scid_letter, chessops_letter in jobs:
        ours = ("tarnwick " + " ".join(flags), [program] + flags + [base])
        print(f"\njob {job}:")
        measured = {}
        peers = []
        if scid:
            peers.append((f"scid {scid_letter}", scid_cmd(scid_letter)))
        if chessops and chessops_letter:
            peers.append((f"chessops {chessops_letter}",
                          ["node", os.path.join(node_dir, "chessops_bench.mjs"), chessops_letter, base]))
        if not peers:
            measured.update(alternate([ours], args.runs))
        for peer in peers:
            pair = alternate([ours, peer], args.runs)
            measured.setdefault(ours[0], Result(ours[0]))
            mine = measured[ours[0]]
            mine.times += pair[ours[0]].times
            mine.rss += pair[ours[0]].rss
            mine.failed |= pair[ours[0]].failed
            measured[peer[0]] = pair[peer[0]]
            ratio = pair[ours[0]].median / pair[peer[0]].median
            measured[peer[0]].ratio = ratio
        for result in measured.values():
            line = describe(result, size, games)
            if hasattr(result, "ratio"):
                line += f"  tarnwick/peer = {result.ratio:.2f}x"
            print(line)

    eco_file = os.path.join(os.path.dirname(program), "eco.pgn")
    if os.path.exists(eco_file):
        job_b = ("B: tarnwick -s -o /dev/null", [program, "-s", "-o", "/dev/null", base])
        job_e = ("E: tarnwick -s -e -o /dev/null",
                 [program, "-s", f"-e{eco_file}", "-o", "/dev/null", base])
        pair = alternate([job_b, job_e], args.runs)
        print("\njob E (ECO classification), alternated with job B:")
        for result in pair.values():
            print(describe(result, size, games))
        print(f"  E/B = {pair[job_e[0]].median / pair[job_b[0]].median:.3f}x")
        empty = os.path.join(work, "empty.pgn")
        open(empty, "w").close()
        start = alternate([("start-up without -e", [program, "-s", empty]),
                           ("start-up with -e", [program, "-s", f"-e{eco_file}", empty])],
                          max(args.runs, 11))
        for result in start.values():
            print(f"  {result.label:<28} {result.median * 1000:7.1f} ms "
                  f"({min(result.times) * 1000:.1f}-{max(result.times) * 1000:.1f})")
    else:
        print(f"\njob E left out: no ECO file beside the program ({eco_file})")

    compare_compressed(program, base, size, games, args.runs)

    print("\nscaling (input repeated):")
    for job, flags, _, _ in jobs[:2]:
        for times in (1, 4, 16):
            path = base if times == 1 else repeated_input(base, times)
            r = alternate([(f"job {job} {times}x", [program] + flags + [path])], args.scaling_runs)
            print(describe(list(r.values())[0], size * times, games * times))


if __name__ == "__main__":
    main()
