#!/usr/bin/env python3
"""Times commands as whole processes for the benchmarks in this folder.

  timing.py [--runs N] [--prep CMD] [--ref CMD [--ref-prep CMD]] [--goal TEXT] NAME -- CMD ...

Runs CMD (and REF, alternating CMD REF CMD REF ... after one untimed warm-up of
each) and prints one line: the median wall time, CPU time (user and system:
what the command itself needed, when other work shares the machine) and peak
RSS of CMD, the median wall time of
REF, and the median of the per-pair ratios REF time / CMD time (the throughput
of CMD relative to REF: above 1 is faster). PREP and REF-PREP are shell
commands run, untimed, before each run of CMD or REF. Output of the timed
commands is discarded."""
import argparse
import os
import shlex
import subprocess
import sys
import time

from median import median


def run_once(argv, prep):
    if prep:
        subprocess.run(["bash", "-c", prep], check=True)
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{shlex.join(argv)} exited with {proc.returncode}")
    return elapsed, usage.ru_maxrss / 1024, usage.ru_utime + usage.ru_stime  # s, MiB, s


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--prep")
    p.add_argument("--ref")
    p.add_argument("--ref-prep")
    p.add_argument("--goal", default="")
    p.add_argument("name")
    p.add_argument("cmd", nargs=argparse.REMAINDER)
    a = p.parse_args()
    cmd = a.cmd[1:] if a.cmd and a.cmd[0] == "--" else a.cmd
    ref = shlex.split(a.ref) if a.ref else None

    run_once(cmd, a.prep)
    if ref:
        run_once(ref, a.ref_prep)
    times, rss, cpu, ref_times, ref_rss, ratios = [], [], [], [], [], []
    for _ in range(a.runs):
        t, m, c = run_once(cmd, a.prep)
        times.append(t)
        rss.append(m)
        cpu.append(c)
        if ref:
            rt, rm, _ = run_once(ref, a.ref_prep)
            ref_times.append(rt)
            ref_rss.append(rm)
            ratios.append(rt / t)
    line = (f"{a.name}: {median(times):.3f} s ({median(cpu):.3f} s of CPU),"
            f" {median(rss):.0f} MiB peak")
    if ref:
        line += (f"; reference {median(ref_times):.3f} s;"
                 f" ratio {median(ratios):.2f} (min {min(ratios):.2f}, max {max(ratios):.2f})")
    if a.goal:
        line += f" (goal {a.goal})"
    print(line, flush=True)


if __name__ == "__main__":
    main()
