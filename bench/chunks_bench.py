#!/usr/bin/env python3
"""Chunk maps beside zsync and casync, on the changes an operator's tools make
to a game archive: a 1 GiB archive built the way the game's archives are (a
header, members one after another, a table of the members at the end), and
the same archive rebuilt with one member inserted early, one removed, five
replaced by others of new sizes, its two halves swapped; one damaged byte;
and the archive renamed (patch-4.MPQ published as patch-5.MPQ). Served by
nginx on loopback at 100 MB/s (limit_rate). Per case and tool: the bytes the
server sent (every document and range included), requests, the time of the
client, its peak memory; and the size of `zstd --patch-from`'s delta, the
floor of bytes for the pair. Then the start of an unchanged, client-shaped
folder whose manifest names chunk maps, against the same without maps.

  bench/chunks_bench.py [PARENT_DIR]   (about 8 GiB free there; default /tmp)

SIZE_MIB (default 1024) makes the archive smaller for a quick look. The data
lives in a temporary folder under PARENT_DIR, removed on exit."""
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import time

from median import median

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLI = os.path.join(ROOT, "build", "tools", "dunmarr-cli")
MIB = 1 << 20
SIZE = int(os.environ.get("SIZE_MIB", "1024")) * MIB


def sh(script):
    """Runs a bash snippet with the project's script library loaded."""
    return subprocess.run(["bash", "-c", f". scripts/lib.sh; . scripts/nginx-site.sh; {script}"],
                          cwd=ROOT, check=True, capture_output=True, text=True).stdout.strip()


def timed(argv):
    """Wall time and peak memory (MiB) of a command. The peak is measured by
    /usr/bin/time, a small process: a child forked from this one would count
    this one's pages too."""
    peak_file = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"chunks-bench-peak.{os.getpid()}")
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file, *argv],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"failed: {' '.join(argv)}: {proc.stderr.decode()}")
    with open(peak_file) as f:
        peak = int(f.read().split()[-1]) / 1024
    os.remove(peak_file)
    return elapsed, peak


class Log:
    """Bytes nginx sent and requests it answered under /slow/ since the last call."""

    def __init__(self, path):
        self.path, self.at = path, 0

    def take(self):
        with open(self.path, "rb") as f:
            f.seek(self.at)
            lines = f.read().decode(errors="replace").splitlines()
            self.at = f.tell()
        sent = requests = 0
        for line in lines:
            m = re.search(r'" (\d{3}) (\d+) ', line)
            if m and "/slow/" in line:
                sent += int(m.group(2))
                requests += 1
        return sent, requests


# ---- the archives --------------------------------------------------------

def member_sizes(seed):
    """Sizes of the members of a SIZE archive: 64 KiB to 8 MiB, about 2 MiB."""
    rng = random.Random(seed)
    sizes, total = [], 0
    while total < SIZE - 8 * MIB:
        size = int(min(8 * MIB, max(64 << 10, rng.expovariate(1 / (2 * MIB)))))
        sizes.append(size)
        total += size
    return sizes


def member_bytes(member_id, size):
    # Compressed members look random; each member's bytes are its own.
    return random.Random(member_id).randbytes(size)


def write_archive(path, members):
    """members: (id, size) in order. A 32-byte header, the members, then a
    table of (id, offset, size) of 24 bytes each."""
    table = []
    with open(path, "wb") as out:
        out.write(b"\0" * 32)
        for member_id, size in members:
            table.append((member_id, out.tell(), size))
            out.write(member_bytes(member_id, size))
        table_at = out.tell()
        for entry in table:
            out.write(struct.pack("<QQQ", *entry))
        end = out.tell()
        out.seek(0)
        out.write(struct.pack("<4sIQQQ", b"MPQ\x1a", 32, end, table_at, len(table))[:32])


def variants(base):
    """The cases: (name, members of the new archive)."""
    n = len(base)
    fresh = iter(range(10**6, 10**7))
    inserted = base[:1] + [(next(fresh), 3 * MIB)] + base[1:]
    removed = base[:2] + base[3:]
    replaced = list(base)
    rng = random.Random(7)
    for i in rng.sample(range(n), 5):
        replaced[i] = (next(fresh), rng.randint(256 << 10, 6 * MIB))
    swapped = base[n // 2:] + base[:n // 2]
    return [("one member inserted early", inserted), ("one member removed", removed),
            ("five members replaced", replaced), ("the two halves swapped", swapped)]


def main():
    for tool in ("nginx", "zsync", "zsyncmake", "casync", "zstd"):
        if not shutil.which(tool):
            sys.exit(f"needs {tool} (bash scripts/setup.sh)")
    if not os.access(CLI, os.X_OK):
        sys.exit("build first: cmake --build build")
    parent = sys.argv[1] if len(sys.argv) > 1 else "/tmp"
    work = sh(f"scratch_dir chunks-bench {parent}")
    port = sh("free_port")
    www = os.path.join(work, "www")
    os.makedirs(www)
    try:
        sh(f'nginx_start {work}/nginx {www} {port} '
           f'"location /slow/ {{ alias {www}/; limit_rate 100m; }}"')
        log = Log(os.path.join(work, "nginx", "logs", "access.log"))
        slow = f"http://127.0.0.1:{port}/slow"
        print(f"machine: {os.cpu_count()} cores, load {open('/proc/loadavg').read().split()[:3]};"
              f" archive {SIZE // MIB} MiB, link 100 MB/s; bytes are what the server sent")

        base = [(i, s) for i, s in enumerate(member_sizes(1))]
        old_dir = os.path.join(www, "old", "files", "Data")
        os.makedirs(old_dir)
        old = os.path.join(old_dir, "patch-4.MPQ")
        write_archive(old, base)
        subprocess.run([CLI, "publish", os.path.join(www, "old", "files"),
                        os.path.join(www, "old", "version.json"), "--version", "old",
                        "--base-url", "files"], check=True, stdout=subprocess.DEVNULL)

        cases = []
        for name, members in variants(base):
            cases.append((name, members, "patch-4.MPQ", None))
        cases.append(("one damaged byte", base, "patch-4.MPQ", SIZE // 2 + 12345))
        cases.append(("the archive renamed", base, "patch-5.MPQ", None))

        print(f"{'case':28} {'tool':8} {'MiB sent':>9} {'requests':>8} {'time s':>7} {'peak MiB':>8}")
        for index, (name, members, new_name, damage_at) in enumerate(cases):
            case_dir = os.path.join(www, f"c{index}")
            new_dir = os.path.join(case_dir, "files", "Data")
            os.makedirs(new_dir)
            new = os.path.join(new_dir, new_name)
            if members is base:
                shutil.copyfile(old, new)
            else:
                write_archive(new, members)
            subprocess.run([CLI, "publish", os.path.join(case_dir, "files"),
                            os.path.join(case_dir, "version.json"), "--version", "new",
                            "--base-url", "files"], check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["zsyncmake", "-u", f"files/Data/{new_name}", "-o",
                            os.path.join(case_dir, "new.zsync"), new],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["casync", "make", f"--store={case_dir}/store",
                            os.path.join(case_dir, "new.caibx"), new],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

            # What the player has: the old archive (damaged, for that case).
            seed = os.path.join(work, "seed.bin")
            shutil.copyfile(old, seed)
            if damage_at is not None:
                with open(seed, "r+b") as f:
                    f.seek(damage_at)
                    byte = f.read(1)
                    f.seek(damage_at)
                    f.write(bytes([byte[0] ^ 0xFF]))
            delta = os.path.join(work, "delta.zst")
            subprocess.run(["zstd", "-q", "-f", "-T0", "--long=31", f"--patch-from={seed}", new,
                            "-o", delta], check=True)
            results = {}

            def run(tool, argv, prep=None):
                if prep:
                    prep()
                log.take()
                t, peak = timed(argv)
                sent, requests = log.take()
                results[tool] = (sent, t)
                print(f"{name:28} {tool:8} {sent / MIB:9.2f} {requests:8} {t:7.2f} {peak:8.0f}")

            out = os.path.join(work, "out.bin")
            run("zsync", ["zsync", "-q", "-i", seed, "-o", out, f"{slow}/c{index}/new.zsync"],
                lambda: os.path.exists(out) and os.remove(out))
            run("casync", ["casync", "extract", f"--store={slow}/c{index}/store", f"--seed={seed}",
                           "--reflink=no", "--hardlink=no",
                           f"{slow}/c{index}/new.caibx", out],
                lambda: os.path.exists(out) and os.remove(out))

            # The launcher: a folder at the old release (recorded), then the new.
            game = os.path.join(work, "game")

            def at_old_release():
                shutil.rmtree(game, ignore_errors=True)
                os.makedirs(os.path.join(game, "Data"))
                shutil.copyfile(old, os.path.join(game, "Data", "patch-4.MPQ"))
                subprocess.run([CLI, "sync", f"http://127.0.0.1:{port}/old/version.json", game],
                               check=True, stdout=subprocess.DEVNULL)
                if damage_at is not None:
                    shutil.copyfile(seed, os.path.join(game, "Data", "patch-4.MPQ"))
            run("dunmarr", [CLI, "sync", f"{slow}/c{index}/version.json", game], at_old_release)
            with open(os.path.join(game, "Data", new_name), "rb") as a, open(new, "rb") as b:
                if a.read() != b.read():
                    sys.exit(f"{name}: the launcher's file differs from the published one")
            floor = os.path.getsize(delta)
            best = min(results["zsync"][0], results["casync"][0])
            fastest = min(results["zsync"][1], results["casync"][1])
            ours = results["dunmarr"]
            print(f"{name:28} {'floor':8} {floor / MIB:9.2f}   (zstd --patch-from); ours "
                  f"{ours[0] / best:.2f} x the fewer bytes (goal <= 1.1), "
                  f"{ours[1] / fastest:.2f} x the faster time (goal <= 1)")
            shutil.rmtree(case_dir)

        # An unchanged client-shaped folder: 20,000 small files of 8 KiB and 20
        # archives of 2 MiB, with chunk maps for the archives and without.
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
        for label, extra in (("maps", []), ("plain", ["--no-blocks"])):
            subprocess.run([CLI, "publish", small, os.path.join(www, "small", f"{label}.json"),
                            "--version", "small", "--base-url", "files", *extra],
                           check=True, stdout=subprocess.DEVNULL)
            starts[label] = [CLI, "sync", f"http://127.0.0.1:{port}/small/{label}.json", small]
            timed(starts[label])
        ratios, times = [], {"maps": [], "plain": []}
        for _ in range(30):
            for label in ("maps", "plain"):
                times[label].append(timed(starts[label])[0])
            ratios.append(times["maps"][-1] / times["plain"][-1])
        print(f"unchanged folder of 20,020 files, chunk maps for the archives: "
              f"{median(times['maps']):.3f} s against {median(times['plain']):.3f} s without: "
              f"ratio {median(ratios):.3f} (min {min(ratios):.3f}, max {max(ratios):.3f};"
              f" goal <= 1.05)")
    finally:
        sh(f"nginx_stop {work}/nginx")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
