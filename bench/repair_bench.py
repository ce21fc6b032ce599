#!/usr/bin/env python3
"""Block repair against a whole download, over a 100 MB/s link (nginx's
limit_rate on loopback): a 2 GiB file with one damaged byte, with three
changed 1 MiB blocks, and with 16 MiB appended to the published file. Prints,
per case, the bytes fetched from the server, the time of the whole sync, the
time of the repair (the sync minus the check that found the file wrong: one
that hashes it when its size is right, none when its size is not), and
peak memory; beside them `curl -o` of the whole file and the launcher's own
whole download. First, the start of an unchanged, client-shaped folder whose
manifest has block maps, against the same without maps (and the worst case,
a map for every entry).

  bench/repair_bench.py [PARENT_DIR]   (about 9 GiB free there; default /tmp)

The data lives in a temporary folder under PARENT_DIR, removed on exit."""
import os
import re
import shutil
import subprocess
import sys
import time

from median import median

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLI = os.path.join(ROOT, "build", "tools", "dunmarr-cli")
RUNS = int(os.environ.get("RUNS", "3"))
MIB = 1 << 20
SIZE = 2048 * MIB


def sh(script):
    """Runs a bash snippet with the project's script library loaded."""
    return subprocess.run(["bash", "-c", f". scripts/lib.sh; . scripts/nginx-site.sh; {script}"],
                          cwd=ROOT, check=True, capture_output=True, text=True).stdout.strip()


def timed(argv):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(argv)}: {proc.stderr.read().decode()}")
    return elapsed, usage.ru_maxrss / 1024


def write_at(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


class Log:
    """The bytes nginx sent since the last call (combined log: status, then bytes)."""

    def __init__(self, path):
        self.path, self.at = path, 0

    def sent(self):
        with open(self.path, "rb") as f:
            f.seek(self.at)
            lines = f.read().decode(errors="replace").splitlines()
            self.at = f.tell()
        total = 0
        for line in lines:
            m = re.search(r'" (\d{3}) (\d+) ', line)
            if m and "/slow/" in line:
                total += int(m.group(2))
        return total


def main():
    if not os.access(CLI, os.X_OK):
        sys.exit("build first: cmake --build build")
    parent = sys.argv[1] if len(sys.argv) > 1 else "/tmp"
    work = sh(f"scratch_dir repair-bench {parent}")
    port = sh("free_port")
    try:
        www, game = os.path.join(work, "www"), os.path.join(work, "game")
        for name in ("same", "grown"):
            os.makedirs(os.path.join(www, name, "files"))
        sh(f'nginx_start {work}/nginx {www} {port} '
           f'"location /slow/ {{ alias {www}/; limit_rate 100m; }}"')
        big = os.path.join(www, "same", "files", "big.MPQ")
        with open("/dev/urandom", "rb") as src, open(big, "wb") as out:
            for _ in range(SIZE // (64 * MIB)):
                out.write(src.read(64 * MIB))
        grown = os.path.join(www, "grown", "files", "big.MPQ")
        shutil.copyfile(big, grown)
        with open(grown, "ab") as out:
            out.write(os.urandom(16 * MIB))
        for name in ("same", "grown"):
            subprocess.run([CLI, "publish", os.path.join(www, name, "files"),
                            os.path.join(www, name, "version.json"), "--version", name,
                            "--base-url", "files"], check=True, stdout=subprocess.DEVNULL)
        log = Log(os.path.join(work, "nginx", "logs", "access.log"))
        base = f"http://127.0.0.1:{port}/slow"
        print(f"machine: {os.cpu_count()} cores, load {open('/proc/loadavg').read().split()[:3]};"
              f" {RUNS} runs each, medians; 2 GiB file, 1 MiB blocks, link 100 MB/s")

        def sync(name, *extra):
            return timed([CLI, "sync", *extra, f"{base}/{name}/version.json", game])

        # An unchanged folder, client-shaped (20,000 small files of 8 KiB and 20
        # archives of 2 MiB), published with block maps (the archives get one)
        # and without; then the worst case, every entry with a map (4 KiB blocks).
        # Each synced once, then started alternately.
        small = os.path.join(www, "small", "files")
        for i in range(20000):
            sub = os.path.join(small, f"d{i // 100:03}")
            os.makedirs(sub, exist_ok=True)
            with open(os.path.join(sub, f"f{i % 100:02}.dat"), "wb") as f:
                f.write(os.urandom(8192))
        for i in range(20):
            with open(os.path.join(small, f"archive{i:02}.MPQ"), "wb") as f:
                f.write(os.urandom(2 * MIB))
        starts = {}
        for name, extra in (("maps", []), ("plain", ["--no-blocks"]),
                            ("every", ["--block-size", "4096"])):
            subprocess.run([CLI, "publish", small, os.path.join(www, "small", f"{name}.json"),
                            "--version", "small", "--base-url", "files", *extra],
                           check=True, stdout=subprocess.DEVNULL)
            starts[name] = [CLI, "sync", f"http://127.0.0.1:{port}/small/{name}.json", small]
            timed(starts[name])
        sizes = {n: os.path.getsize(os.path.join(www, "small", f"{n}.json")) for n in starts}
        for name, label in (("maps", "maps for the 20 archives"),
                            ("every", "a map for every entry (worst case)")):
            ratios, times = [], {name: [], "plain": []}
            for _ in range(max(10 * RUNS, 30)):
                for n in (name, "plain"):
                    times[n].append(timed(starts[n])[0])
                ratios.append(times[name][-1] / times["plain"][-1])
            print(f"unchanged folder of 20,020 files, {label}: {median(times[name]):.3f} s"
                  f" ({sizes[name]} bytes of manifest) against {median(times['plain']):.3f} s"
                  f" without maps ({sizes['plain']} bytes): ratio {median(ratios):.3f}"
                  f" (min {min(ratios):.3f}, max {max(ratios):.3f}; goal <= 1.05)")

        target = os.path.join(game, "big.MPQ")
        # The whole file: curl, then the launcher into an empty folder.
        curl = [timed(["curl", "-sS", "-o", os.path.join(work, "curl.out"),
                       f"{base}/same/files/big.MPQ"]) for _ in range(RUNS)]
        log.sent()
        whole = []
        for _ in range(RUNS):
            shutil.rmtree(game, ignore_errors=True)
            whole.append(sync("same"))
        whole_bytes = log.sent() // RUNS
        whole_time = median(t for t, _ in whole)
        print(f"whole file, curl -o: {median(t for t, _ in curl):.2f} s")
        print(f"whole file, dunmarr-cli sync: {whole_time:.2f} s, {whole_bytes / MIB:.1f} MiB"
              f" fetched, {median(m for _, m in whole):.0f} MiB peak")

        # What the repair is measured against: a start that reads nothing (the
        # file's record holds), and one that hashes the file (the check that
        # finds a damaged file of the right size).
        start = median(sync("same")[0] for _ in range(RUNS))
        check = median(sync("same", "--full-check")[0] for _ in range(RUNS))
        print(f"start with the file recorded: {start:.2f} s; with the 2 GiB file hashed"
              f" (--full-check, nothing fetched): {check:.2f} s")

        def case(label, name, spoil, goal_bytes, before):
            times, peaks, fetched = [], [], []
            for _ in range(RUNS):
                spoil()
                log.sent()
                t, m = sync(name)
                times.append(t)
                peaks.append(m)
                fetched.append(log.sent())
            t = median(times)
            repair = t - before
            print(f"{label}: {median(fetched) / MIB:.2f} MiB fetched (goal <= "
                  f"{goal_bytes / MIB:.0f} MiB); sync {t:.2f} s, repair {repair:.2f} s = "
                  f"{repair / whole_time:.3f} of the whole download (goal < 0.1); "
                  f"{median(peaks):.0f} MiB peak")

        case("one damaged byte", "same",
             lambda: write_at(target, 1024 * MIB + 12345, os.urandom(1)), 2 * MIB, check)
        case("three changed 1 MiB blocks", "same",
             lambda: [write_at(target, b * MIB, os.urandom(MIB)) for b in (3, 1000, 2000)],
             4 * MIB, check)
        sync("grown")
        # A file of the wrong size is known wrong without being read.
        case("16 MiB appended", "grown",
             lambda: os.truncate(target, SIZE), 17 * MIB, start)
    finally:
        sh(f"nginx_stop {work}/nginx")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
