#!/usr/bin/env python3
"""Times tarnwick's main jobs on real games, side by side with peer tools.

Jobs: A reads and validates every move (tarnwick -s -r); B also rewrites every game in
SAN (tarnwick -s -o /dev/null); C selects by the White tag and writes the matches
(tarnwick -s -Tw<name> -o /dev/null), also timed against job A, and selection by many
alternatives (thousands of player names, a thousand opening lines); E classifies every
game by opening with the shipped ECO file and writes it in SAN (tarnwick -s -e<file> -o
/dev/null), alternated with job B, whose ratio it reports, and its start-up (reading the
ECO file before an empty input) beside that of a run without -e; D drops duplicates
(tarnwick -s -D -o /dev/null) from the input joined with itself, so every game comes
twice, paired with job B on the single input (target: at most 2.2 times job B's time);
J writes every game as JSON Lines (tarnwick -s -Wjson -o /dev/null), alternated with job
B (target: at most 1.2 times job B's time).
Compressed input: job A on the input compressed with zstd, alternated with job A on the
plain input, with the decompressor alone as its floor. Selection jobs, each paired with
job A in the same run: X keeps the games passing through the position at the end of a
31-ply line (searched to move 20), P the games with some position fitting a board pattern
(when tag criteria files are available), Z the rook endings with pawns.
Peers: Scid's import (tkscid, Debian package scid) and chessops (npm), driven by the
scripts in the shared bench folder; `cat` is the physical floor.

Each command runs as a whole process several times, alternating with its peer; the
median and the min-max of the wall time, throughput and peak resident memory are
reported, with the ratio to each peer measured pair by pair in the same run. Every
command is pinned to one CPU (taskset) by default, so that on a loaded machine both
programs of a pair meet the same conditions; --unpinned lets the scheduler choose.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


PIN = []  # the taskset prefix of every timed command; empty when unpinned


def run_once(argv):
    """Runs one process; returns (wall seconds, peak RSS in KiB, exit status).

    GNU time reports the peak resident size: started from a small process, the
    figure is the command's own and not that of a copy of this interpreter.
    """
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as report:
        start = time.perf_counter()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + PIN + argv,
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


# A Closed Ruy Lopez line of 31 plies: the position is searched for up to move 16 + 4.
DEPTH_20_LINE = ("1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6 "
                 "8. c3 O-O 9. h3 Nb8 10. d4 Nbd7 11. Nbd2 Bb7 12. Bc2 Re8 13. Nf1 Bf8 "
                 "14. Ng3 g6 15. a4 c5 16. d5")
# White castled short and kept the pawns in front of the king.
KINGSIDE_PATTERN = "*/*/*/*/*/*/*PPP/*K?"
ROOK_ENDINGS = "KRP* KRP*"


def selection_jobs(program, base, work):
    """The selection jobs as (name, flags); P only when tag criteria files are read."""
    def criteria(name, text):
        path = os.path.join(work, name)
        with open(path, "w") as handle:
            handle.write(text + "\n")
        return path

    jobs = [("X", ["-s", "-r", "-x", criteria("position.txt", DEPTH_20_LINE)])]
    pattern = ["-s", "-r", "-t", criteria("pattern.txt", f'FENPattern "{KINGSIDE_PATTERN}"')]
    if subprocess.run([program] + pattern + [os.devnull], capture_output=True).returncode == 0:
        jobs.append(("P", pattern))
    else:
        print("\njob P left out: this build reads no tag criteria files yet")
    jobs.append(("Z", ["-s", "-r", "-z", criteria("endings.txt", ROOK_ENDINGS)]))
    return jobs


def build_description(program):
    """The build type and target options of the program, from the CMake cache beside it."""
    cache = os.path.join(os.path.dirname(program), "CMakeCache.txt")
    found = {}
    if os.path.exists(cache):
        with open(cache) as text:
            for line in text:
                name, _, value = line.strip().partition("=")
                key = name.split(":")[0]
                if key in ("CMAKE_BUILD_TYPE", "TARNWICK_NATIVE", "TARNWICK_ARCH"):
                    found[key] = value
    if not found:
        return "build settings unknown (no CMake cache beside the program)"
    target = ("the host (-march=native)" if found.get("TARNWICK_NATIVE", "OFF").upper() in ("ON", "1", "TRUE")
              else f"-march={found['TARNWICK_ARCH']}" if found.get("TARNWICK_ARCH") else "the compiler's default")
    return f"{found.get('CMAKE_BUILD_TYPE', '?')} build for {target}"


def pin_prefix(cpu):
    """taskset arguments that pin a command to one CPU this process may use."""
    allowed = sorted(os.sched_getaffinity(0))
    if cpu is None:
        cpu = allowed[-1]
    elif cpu not in allowed:
        sys.exit(f"CPU {cpu} is not available to this process (allowed: {allowed})")
    if not shutil.which("taskset"):
        sys.exit("taskset not found (util-linux): install it or run with --unpinned")
    return ["taskset", "-c", str(cpu)], cpu


def players_and_openings(path, names_wanted, lines_wanted):
    """Distinct player names and distinct opening lines (the first 8 plies) of the input,
    as criteria files would hold them."""
    names, lines = [], []
    seen_names, seen_lines = set(), set()
    tag = re.compile(r'^\[(White|Black) "(.*)"\]\s*$')
    san = re.compile(r"^([KQRBN]?[a-h]?[1-8]?x?[a-h][1-8](=[QRBN])?|O-O(-O)?)[+#]?$")
    with open(path, encoding="latin-1") as handle:
        text = handle.read()
    for game in re.split(r"\n\s*\n(?=\[)", text):
        head, _, moves = game.partition("\n\n")
        for line in head.splitlines():
            match = tag.match(line)
            if match and match.group(2) not in seen_names and match.group(2).strip("?"):
                seen_names.add(match.group(2))
                names.append(match.group(2))
        moves = re.sub(r"\{[^}]*\}", " ", moves)
        while "(" in moves:
            stripped = re.sub(r"\([^()]*\)", " ", moves)
            if stripped == moves:
                break
            moves = stripped
        plies = [token for token in moves.split() if san.match(token)][:8]
        key = " ".join(plies)
        if len(plies) == 8 and key not in seen_lines:
            seen_lines.add(key)
            lines.append(key)
    while len(names) < names_wanted:
        names.append(f"Nobody {len(names)}")
    return names[:names_wanted], lines[:lines_wanted]


def criteria_scaling(program, base, work, size, games, runs):
    """Time of selecting by many alternatives: player names in a -t file, opening lines
    in a -v file. A look-up per game instead of a scan of the criteria keeps the time
    nearly flat as the criteria grow. Names are the input's own, so that more of them
    select more games (which are then replayed and written), and the same names made
    absent, which select nothing and show the cost of the criteria alone. Opening lines
    are tested after the replay, so those runs check only (-r) and job A is their floor."""
    names, lines = players_and_openings(base, 10000, 1000)
    print(f"\ncriteria scaling ({len(names)} names, {len(lines)} lines available):")

    def timed(label, argv):
        r = alternate([(label, argv)], runs)
        print(describe(list(r.values())[0], size, games))

    for count in (1, 10, 100, 1000, 10000):
        for kind, suffix in (("present", ""), ("absent", " (absent)")):
            criteria = os.path.join(work, f"players-{kind}-{count}.txt")
            with open(criteria, "w", encoding="latin-1") as out:
                for name in names[:count]:
                    out.write(f'Player "{name}{suffix}"\n')
            timed(f"-t {count} {kind} players",
                  [program, "-s", "-t", criteria, "-o", "/dev/null", base])
    timed("job A (floor of -v)", [program, "-s", "-r", base])
    for count in (1, 10, 100, 1000):
        if count > len(lines):
            break
        variations = os.path.join(work, f"lines-{count}.txt")
        with open(variations, "w", encoding="latin-1") as out:
            for line in lines[:count]:
                out.write(line + "\n")
        for mode, extra in (("any order", []), ("in order", ["-P"])):
            timed(f"-v {count} lines, {mode}",
                  [program, "-s", "-r"] + extra + ["-v", variations, base])


def tag_criteria_available(program, path):
    proc = subprocess.run([program, "-s", "-r", "-TwCarlsen", path], capture_output=True)
    return proc.returncode == 0


CHUNK = 500000  # games per generated file; file i comes from seed BASE_SEED + i
BASE_SEED = 20261217


def timed(argv, cwd):
    """Runs one process; returns (wall, user + system CPU seconds, peak RSS KiB, status)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        proc = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", report.name] + argv,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=cwd)
        wall = time.perf_counter() - start
        user, system, rss = report.read().strip().splitlines()[-1].split()
    return wall, float(user) + float(system), int(rss), proc.returncode


def scale_run(program, generator, work, counts):
    """-D over N distinct random legal games, in memory and with -Z, beside the same run
    with no duplicate test ("none"); CPU time per game and peak memory (not part of CI)."""
    import concurrent.futures
    folder = os.path.join(work, "random-games")
    os.makedirs(folder, exist_ok=True)
    chunks = -(-max(counts) // CHUNK)
    paths = [os.path.join(folder, f"games-{i}.pgn") for i in range(chunks)]

    def make(i):
        if not os.path.exists(paths[i]):
            with open(paths[i] + ".new", "wb") as out:
                subprocess.run([generator, str(CHUNK), str(BASE_SEED + i)], stdout=out,
                               check=True)
            os.replace(paths[i] + ".new", paths[i])

    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        list(pool.map(make, range(chunks)))
    print("duplicate scale run: -D over distinct random legal games (20 to 120 plies)")
    print(f"{'games':>10} {'table':>9} {'wall s':>8} {'CPU s':>8} {'us/game':>8} "
          f"{'peak MiB':>9} {'bytes/game':>10}")
    for count in counts:
        files = paths[:-(-count // CHUNK)]
        for label, flags in (("none", []), ("memory", ["-D"]), ("-Z", ["-D", "-Z"])):
            wall, cpu, rss, status = timed([program, "-s", "-o", "/dev/null"] + flags + files,
                                           folder)
            line = (f"{count:>10} {label:>9} {wall:8.1f} {cpu:8.1f} {cpu / count * 1e6:8.2f} "
                    f"{rss / 1024:9.1f} {rss * 1024 / count:10.1f}")
            print(line + ("  [non-zero exit]" if status else ""), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "tarnwick"))
    parser.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--scaling-runs", type=int, default=3)
    parser.add_argument("--name", default="Carlsen", help="White player for job C")
    parser.add_argument("--no-peers", action="store_true")
    parser.add_argument("--unpinned", action="store_true",
                        help="let the scheduler place each process instead of pinning it to one CPU")
    parser.add_argument("--cpu", type=int, help="the CPU to pin to (default: the last one allowed)")
    parser.add_argument("--jobs", default="ABCDJ", help="the jobs to run, e.g. D")
    parser.add_argument("--scale", metavar="N,N", help="instead of the jobs: the duplicate "
                        "scale run over N random games (e.g. 1000000,10000000)")
    parser.add_argument("--generator", default=os.path.join(ROOT, "build", "random_games"))
    parser.add_argument("--criteria-only", action="store_true",
                        help="only the timing of many criteria")
    args = parser.parse_args()
    if args.scale:
        scale_run(os.path.abspath(args.program), os.path.abspath(args.generator),
                  os.path.abspath(args.work), [int(n) for n in args.scale.split(",")])
        return

    corpus = os.path.abspath(args.corpus)
    if not os.path.isdir(corpus):
        sys.exit(f"no corpus at {corpus}")
    program = os.path.abspath(args.program)
    work = os.path.abspath(args.work)
    base = build_input(corpus, work)
    size = mb(base)
    games = count_games(program, base)
    print(f"input: {size:.1f} MB, {games} games; {args.runs} runs per command, alternated")
    print(f"program: {build_description(program)}")
    if args.unpinned:
        print("processes unpinned")
    else:
        PIN[:], cpu = pin_prefix(args.cpu)
        print(f"every process pinned to CPU {cpu}")
    load = os.getloadavg()
    print(f"load average at start: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} on {os.cpu_count()} CPUs")
    if args.criteria_only:
        criteria_scaling(program, base, work, size, games, args.scaling_runs)
        return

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

    jobs = [job for job in jobs if job[0] in args.jobs]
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

    if len(jobs) > 2:
        # A game that fails its tags is not replayed: C should cost little more than reading.
        pair = alternate([("job A", [program, "-s", "-r", base]),
                          ("job C", [program] + jobs[2][1] + [base])], args.runs)
        print(f"\njob C / job A, alternated: {pair['job C'].median:.3f} s / "
              f"{pair['job A'].median:.3f} s = {pair['job C'].median / pair['job A'].median:.2f}x")
        criteria_scaling(program, base, work, size, games, args.scaling_runs)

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

    if "D" in args.jobs:
        doubled = repeated_input(base, 2)
        dup = ("tarnwick -s -D (2x input)", [program, "-s", "-D", "-o", "/dev/null", doubled])
        single = ("tarnwick -s (job B, 1x input)", [program, "-s", "-o", "/dev/null", base])
        pair = alternate([dup, single], args.runs)
        print("\njob D (every game twice, paired with job B on the input):")
        print(describe(pair[dup[0]], 2 * size, 2 * games))
        print(describe(pair[single[0]], size, games))
        print(f"  D/B = {pair[dup[0]].median / pair[single[0]].median:.2f}x (target at most 2.2x)")

    if "J" in args.jobs:
        json_lines = ("J: tarnwick -s -Wjson -o /dev/null",
                      [program, "-s", "-Wjson", "-o", "/dev/null", base])
        job_b = ("B: tarnwick -s -o /dev/null", [program, "-s", "-o", "/dev/null", base])
        pair = alternate([json_lines, job_b], args.runs)
        print("\njob J (JSON Lines), alternated with job B:")
        for result in pair.values():
            print(describe(result, size, games))
        print(f"  J/B = {pair[json_lines[0]].median / pair[job_b[0]].median:.3f}x "
              "(target at most 1.2x)")

    print("\nselection jobs, each alternated with job A:")
    job_a = ("tarnwick -s -r", [program, "-s", "-r", base])
    for job, flags in selection_jobs(program, base, work):
        ours = (f"job {job}: tarnwick " + " ".join(flags[:-1]) + " ...", [program] + flags + [base])
        pair = alternate([ours, job_a], args.runs)
        ratio = pair[ours[0]].median / pair[job_a[0]].median
        print(describe(pair[ours[0]], size, games) + f"  job {job}/job A = {ratio:.2f}x")
        print(describe(pair[job_a[0]], size, games))

    print("\nscaling (input repeated):")
    for job, flags, _, _ in jobs[:2]:
        for times in (1, 4, 16):
            path = base if times == 1 else repeated_input(base, times)
            r = alternate([(f"job {job} {times}x", [program] + flags + [path])], args.scaling_runs)
            print(describe(list(r.values())[0], size * times, games * times))
    load = os.getloadavg()
    print(f"\nload average at end: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")


if __name__ == "__main__":
    main()
