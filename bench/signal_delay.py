#!/usr/bin/env python3
"""Delay from a terminating signal to the end of pathplot-check, at random moments of a run.

Each run is `pathplot-check --points --png OUT FILE` with its standard output on a pipe that
nobody reads (a reader that has stopped), OUT an existing file, FILE a listing of several
megabytes; SIGTERM comes at a random moment between the start and a little past the point where
the process blocks on the pipe. The delay is the time from kill() to the end of waitpid(). Every
run must end by SIGTERM, with OUT as it was and no temporary beside it.

Configurations: the plain file system (ext4 here), the same without O_TMPFILE (the named
temporaries, as on FUSE, through the preloaded tests/check/lacking_system.cpp), and every fsync
taking three seconds (the same module).

Usage: bench/signal_delay.py [--build BUILD_DIR] [--program PATHPLOT_CHECK] [--runs N] [--dir DIR]
                             [--cap SECONDS]
Prints min/median/max of the delay in milliseconds per configuration; a run that has not ended
CAP seconds after its signal (default 20) counts as CAP and is reported.
"""
import argparse
import os
import random
import signal
import statistics
import subprocess
import sys
import tempfile
import time

def run_once(program, env, folder, moment, cap):
    out = os.path.join(folder, "out.png")
    read, write = os.pipe()
    started = time.monotonic()
    child = subprocess.Popen([program, "--points", "--png", out, os.path.join(folder, "big.txt")],
                             stdout=write, stderr=subprocess.DEVNULL, env=env)
    os.close(write)
    time.sleep(moment)
    sent = time.monotonic()
    child.send_signal(signal.SIGTERM)
    ended = None
    while time.monotonic() - sent < cap:
        pid, status = os.waitpid(child.pid, os.WNOHANG)
        if pid == child.pid:
            ended = time.monotonic()
            break
        time.sleep(0.0005)
    if ended is None:  # still running: let it go, and count the cap
        child.kill()
        while os.read(read, 1 << 20):
            pass
        child.wait()
        status = 0
    os.close(read)
    delay = (ended or sent + cap) - sent
    problems = []
    if ended is not None and not (os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGTERM):
        problems.append("ended by status %d" % status)
    with open(out, "rb") as f:
        if f.read() != b"old":
            problems.append("OUT changed")
    left = sorted(set(os.listdir(folder)) - {"big.txt", "out.png"})
    if left:
        problems.append("left " + ", ".join(left))
        for name in left:
            os.remove(os.path.join(folder, name))
    return delay, problems, sent - started


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(here, "..", "build-dev"))
    parser.add_argument("--program")
    parser.add_argument("--runs", type=int, default=25)
    parser.add_argument("--dir", default=None, help="a folder on the file system to measure")
    parser.add_argument("--cap", type=float, default=20.0,
                        help="seconds after which a run that has not ended counts as the cap")
    args = parser.parse_args()
    program = args.program or os.path.join(args.build, "src", "pathplot-check")
    shim = os.path.join(args.build, "tests", "libpathplot_lacking_system.so")
    folder = tempfile.mkdtemp(prefix="pathplot-signal-", dir=args.dir)
    with open(os.path.join(folder, "big.txt"), "w") as f:
        f.write("1 2\n" * 2000000)  # a 16 MB listing: far more than a pipe holds
    configurations = [
        ("plain", {}),
        ("no O_TMPFILE", {"LD_PRELOAD": shim, "PATHPLOT_LACKS": "tmpfile"}),
        ("3 s fsync", {"LD_PRELOAD": shim, "PATHPLOT_LACKS": "slow-fsync"}),
        ("3 s fsync, no O_TMPFILE", {"LD_PRELOAD": shim, "PATHPLOT_LACKS": "slow-fsync,tmpfile"}),
    ]
    rng = random.Random(1)
    fs = subprocess.run(["stat", "-f", "-c", "%T", folder], capture_output=True, text=True).stdout
    print("file system of %s: %s" % (folder, fs.strip()))
    for name, extra in configurations:
        env = dict(os.environ, **extra)
        # How long a run takes to block on the pipe: the moments are spread over it and a little
        # past it.
        with open(os.path.join(folder, "out.png"), "wb") as f:
            f.write(b"old")
        span = 4.0 if "fsync" in name else 1.0
        delays, problems = [], []
        for _ in range(args.runs):
            with open(os.path.join(folder, "out.png"), "wb") as f:
                f.write(b"old")
            delay, wrong, _ = run_once(program, env, folder, rng.uniform(0, span), args.cap)
            if delay >= args.cap:
                wrong.append("not ended %g s after the signal" % args.cap)
            delays.append(delay * 1000)
            problems += wrong
        print("%-26s min %8.1f  median %8.1f  max %8.1f ms  (%d signals)%s" % (
            name, min(delays), statistics.median(delays), max(delays), len(delays),
            "  PROBLEMS: " + "; ".join(sorted(set(problems))) if problems else ""))
        sys.stdout.flush()
    for entry in os.listdir(folder):
        os.remove(os.path.join(folder, entry))
    os.rmdir(folder)


if __name__ == "__main__":
    main()
