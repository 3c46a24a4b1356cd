#!/usr/bin/env python3
"""A run writing a large -o file, killed at random moments (SIGKILL and SIGINT): the file
always holds either its old contents or the complete new output, and no temporary or
scratch file is left beside it.

usage: test_kill.py PROGRAM
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

GAME = (b'[Event "Kill test"]\n[Site "?"]\n[Date "2024.01.01"]\n[Round "1"]\n[White "A"]\n'
        b'[Black "B"]\n[Result "1-0"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 '
        b'6. Re1 b5 7. Bb3 d6 8. c3 O-O 9. h3 Nb8 10. d4 Nbd7 11. c4 c6 12. cxb5 axb5 '
        b'13. Nc3 Bb7 14. Bg5 b4 15. Nb1 h6 16. Bh4 c5 17. dxe5 Nxe4 18. Bxe7 Qxe7 19. exd6 '
        b'Qf6 20. Nbd2 1-0\n\n')
OLD = b"the old contents, which a killed run must leave whole\n"
KILLS = 32

failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def write(path, data):
    with open(path, "wb") as handle:
        handle.write(data)


def traced_pid(proc, program):
    """The program's own process: under a tracer, the tracer's child running it (the
    tracer may start other children of its own first)."""
    if proc.args[0] == program:
        return proc.pid
    name = os.path.basename(program)[:15]
    for _ in range(1000):
        try:
            with open(f"/proc/{proc.pid}/task/{proc.pid}/children") as children:
                for pid in children.read().split():
                    with open(f"/proc/{pid}/comm") as comm:
                        if comm.read().strip() == name:
                            return int(pid)
        except OSError:
            pass
        time.sleep(0.002)
    return proc.pid


def run_environment(traced):
    """The environment of a run: no TMPDIR, so that -Z makes its scratch file beside the
    output; under a tracer, no leak check, which cannot work there."""
    env = {name: value for name, value in os.environ.items() if name != "TMPDIR"}
    if traced:
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return env


def copies_for(program, work):
    """Enough copies of the game for a run of about half a second on this machine and
    build (a sanitizer build is several times slower), within bounds."""
    sample = 5000
    write(os.path.join(work, "sample.pgn"), GAME * sample)
    start = time.monotonic()
    subprocess.run([program, "-s", "-o", "/dev/null", "sample.pgn"], cwd=work,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    elapsed = max(time.monotonic() - start, 0.001)
    os.remove(os.path.join(work, "sample.pgn"))
    return max(2000, min(60000, int(sample * 0.5 / elapsed)))


def kill_runs(program, work, args, prefix, signals, count, rng, label, copies):
    """Runs the program count times, each killed after a random delay up to a little more
    than a whole run takes, and checks the output file and the directory after each."""
    env = run_environment(bool(prefix))
    command = prefix + [program] + args
    write(os.path.join(work, "out.pgn"), OLD)
    start = time.monotonic()
    subprocess.run(command, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=env, timeout=120, check=True)
    duration = time.monotonic() - start
    complete = read(os.path.join(work, "out.pgn"))
    check(label, complete.count(b"[Event ") >= copies - 1, "the complete run wrote too few games")
    before = sorted(os.listdir(work))
    outcomes = {"old": 0, "new": 0}
    for attempt in range(count):
        write(os.path.join(work, "out.pgn"), OLD)
        sig = signals[attempt % len(signals)]
        proc = subprocess.Popen(command, cwd=work, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=env)
        target = traced_pid(proc, program)
        time.sleep(rng.uniform(0, duration * 1.1))
        try:
            os.kill(target, sig)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            check(label, False, f"attempt {attempt}: the run did not end on {sig.name}")
        name = f"{label}, attempt {attempt} ({sig.name})"
        data = read(os.path.join(work, "out.pgn"))
        if data == OLD:
            outcomes["old"] += 1
        elif data == complete:
            outcomes["new"] += 1
        else:
            check(name, False, f"the file holds {len(data)} bytes, neither old nor new")
        left = sorted(os.listdir(work))
        check(name, left == before, f"left {sorted(set(left) - set(before))}")
    # Most kills land inside the run; the check is about them, not the ones after its end.
    check(label, outcomes["old"] > count // 4, f"outcomes {outcomes}")
    return outcomes


def main():
    program = os.path.abspath(sys.argv[1])
    rng = random.Random(int(os.environ.get("TARNWICK_KILL_SEED", time.time())))
    work = tempfile.mkdtemp(prefix="tarnwick-kill-")
    copies = copies_for(program, work)
    write(os.path.join(work, "big.pgn"), GAME * copies)
    both = [signal.SIGKILL, signal.SIGINT]
    kill_runs(program, work, ["-s", "-o", "out.pgn", "big.pgn"], [], both, KILLS // 2, rng,
              "-o", copies)
    # With the duplicate table in a scratch file in the same directory (-U: every game but
    # the first is a copy, and written).
    kill_runs(program, work, ["-s", "-Z", "-U", "-o", "out.pgn", "big.pgn"], [], both,
              KILLS // 2, rng, "-o with -Z", copies)
    # Where the file system makes no unnamed file, the temporary has a name, which every
    # signal that can be caught removes: made to fail here when strace can do it.
    strace = shutil.which("strace")
    if strace is not None:
        prefix = [strace, "-f", "-o", "/dev/null", "-P", ".", "-e", "trace=openat", "-e",
                  "inject=openat:error=EOPNOTSUPP"]
        if subprocess.run(prefix + ["true"], capture_output=True).returncode == 0:
            kill_runs(program, work, ["-s", "-o", "out.pgn", "big.pgn"], prefix,
                      [signal.SIGINT, signal.SIGTERM], 6, rng, "-o, named temporary", copies)
    shutil.rmtree(work)
    for failure in failures:
        print("FAIL: " + failure)
    print("ok" if not failures else f"{len(failures)} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
