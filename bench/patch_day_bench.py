#!/usr/bin/env python3
"""Patch day: N `dunmarr-cli sync` runs (processes) start at once against an
update service that admits K transfers at once and answers every other
request 503 (or 429) with a Retry-After, as a small server behind a web
server with a connection limit does.

The service is our own (asyncio, loopback): it serves one published release
to every run, each run under an address of its own (/rI/game/version.json),
so that every request is known by its run; each admitted transfer is sent at
RATE bytes a second, so the service's capacity is K x RATE and the time no
schedule can beat (the floor) is N x bytes of a run / (K x RATE).

Prints the time until 95 % and 100 % of the runs are complete, the requests
and refusals per run, the busiest minute's requests, the floor, and the
checks of a well-behaved client: every refusal waited out to its Retry-After
(the run's next request no sooner), and at most two refusals per run in any
interval as long as the Retry-After.

    bench/patch_day_bench.py [--runs 60] [--slots 6] [--retry-after 2] ...

Settings: --runs, --slots, --retry-after (seconds; 0 sends none, so the
launcher's own backoff is measured), --status (503 or 429), --files and
--file-kib (the release), --rate (bytes a second of one transfer), --parallel
(each run's downloads at once), --cli, --work (scratch parent folder).
A benchmark, never a test: its figures depend on the machine.
"""

import argparse
import asyncio
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

# A request of the same run that arrives this soon after a refusal was sent
# before the run could have heard of it (loopback answers in well under this).
IN_FLIGHT = 0.02

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Service:
    """The update service: K transfer slots, refusals beyond them, a log of every request."""

    def __init__(self, www, slots, rate, retry_after, status):
        self.www = www
        self.slots = slots
        self.rate = rate
        self.retry_after = retry_after
        self.status = status
        self.active = 0
        self.cut_off = 0
        self.log = []  # (time, run, path, status)

    def run_of(self, target):
        # "/r17/game/files/a.bin" -> (17, "game/files/a.bin")
        parts = target.split("/", 2)
        if len(parts) < 3 or not parts[1].startswith("r") or not parts[1][1:].isdigit():
            return None, target.lstrip("/")
        return int(parts[1][1:]), parts[2]

    async def handle(self, reader, writer):
        try:
            while True:
                head = await reader.readuntil(b"\r\n\r\n")
                lines = head.decode("latin-1").split("\r\n")
                method, target, _ = lines[0].split(" ", 2)
                headers = {}
                for line in lines[1:]:
                    if ":" in line:
                        name, value = line.split(":", 1)
                        headers[name.strip().lower()] = value.strip()
                run, path = self.run_of(target.split("?", 1)[0])
                now = time.monotonic()
                if self.active >= self.slots:
                    self.log.append((now, run, path, self.status))
                    extra = f"Retry-After: {self.retry_after}\r\n" if self.retry_after else ""
                    reason = "Service Unavailable" if self.status == 503 else "Too Many Requests"
                    writer.write(f"HTTP/1.1 {self.status} {reason}\r\n{extra}"
                                 "Content-Length: 0\r\n\r\n".encode())
                    await writer.drain()
                    continue
                self.active += 1
                try:
                    await self.answer(writer, method, run, path, headers, now)
                finally:
                    self.active -= 1
        except (asyncio.IncompleteReadError, ConnectionError, ValueError):
            pass
        except asyncio.CancelledError:
            pass  # the benchmark has ended
        finally:
            writer.close()

    async def answer(self, writer, method, run, path, headers, now):
        file = os.path.normpath(os.path.join(self.www, path))
        if method != "GET" or not file.startswith(self.www + os.sep) or not os.path.isfile(file):
            self.log.append((now, run, path, 404))
            writer.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            await writer.drain()
            return
        with open(file, "rb") as f:
            body = f.read()
        start, status = 0, "200 OK"
        ranged = headers.get("range", "")
        extra = ""
        if ranged.startswith("bytes=") and ranged.endswith("-") and ranged[6:-1].isdigit():
            start = min(int(ranged[6:-1]), len(body))
            status = "206 Partial Content"
            extra = f"Content-Range: bytes {start}-{len(body) - 1}/{len(body)}\r\n"
        self.log.append((now, run, path, int(status[:3])))
        part = body[start:]
        writer.write(f"HTTP/1.1 {status}\r\n{extra}Content-Length: {len(part)}\r\n"
                     "Content-Type: application/octet-stream\r\n\r\n".encode())
        # Sent at `rate`: the slot is held for as long as the transfer lasts.
        began = time.monotonic()
        sent = 0
        chunk = 32 * 1024
        while sent < len(part):
            if writer.transport.is_closing():
                self.cut_off += 1  # the client let go of it: the slot is free again
                return
            writer.write(part[sent:sent + chunk])
            sent += min(chunk, len(part) - sent)
            await writer.drain()
            due = began + sent / self.rate
            delay = due - time.monotonic()
            if delay > 0:
                await asyncio.sleep(delay)


def publish(cli, www, files, file_kib):
    folder = os.path.join(www, "game", "files")
    os.makedirs(folder)
    for i in range(files):
        with open(os.path.join(folder, f"patch-{i}.MPQ"), "wb") as f:
            f.write(os.urandom(file_kib * 1024))
    subprocess.run([cli, "publish", folder, os.path.join(www, "game", "version.json"),
                    "--version", "patch-day", "--base-url", "files"],
                   check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(www, "game", "version.json")) as f:
        manifest = json.load(f)
    return sum(entry["size"] for entry in manifest["files"])


async def sync_runs(args, port, work):
    env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"))
    t0 = time.monotonic()
    done = {}

    async def one(i):
        out = os.path.join(work, "runs", f"r{i}")
        proc = await asyncio.create_subprocess_exec(
            args.cli, "sync", "--parallel", str(args.parallel),
            f"http://127.0.0.1:{port}/r{i}/game/version.json", out,
            stdout=asyncio.subprocess.DEVNULL, stderr=asyncio.subprocess.PIPE, env=env)
        _, err = await proc.communicate()
        done[i] = (time.monotonic() - t0, proc.returncode, err.decode(errors="replace").strip())

    # Patch day: every launcher starts at once.
    await asyncio.gather(*(one(i) for i in range(args.runs)))
    return t0, done


def time_to(times, runs, share):
    """When `share` % of the runs had completed (times: of the runs that did), as text."""
    needed = -(-runs * share // 100)
    ordered = sorted(times)
    return f"{ordered[needed - 1]:.1f} s" if len(ordered) >= needed else "never"


def report(args, service, t0, done, run_bytes):
    refused = {503, 429}
    failed = {i: err for i, (_, code, err) in done.items() if code != 0}
    times = [t for t, code, _ in done.values() if code == 0]  # of the runs complete
    per_run = {i: [] for i in range(args.runs)}
    for t, run, path, status in service.log:
        if run in per_run:
            per_run[run].append((t - t0, path, status))
    requests = [len(v) for v in per_run.values()]
    refusals = [sum(1 for _, _, s in v if s in refused) for v in per_run.values()]

    # Every refusal waited out: no request of the run after it sooner than
    # the Retry-After, but those that were on their way already (arriving
    # within IN_FLIGHT of it: sent before the run could have heard of it).
    too_soon, together, gaps = 0, 0, []
    most_in_interval = 0
    interval = args.retry_after if args.retry_after else None
    for v in per_run.values():
        v.sort()
        for k, (t, _, s) in enumerate(v):
            if s not in refused:
                continue
            later = [u for u, _, _ in v[k + 1:] if u - t > IN_FLIGHT]
            together += sum(1 for u, _, _ in v[k + 1:] if u - t <= IN_FLIGHT)
            if later:
                gaps.append(later[0] - t)
            if interval:
                too_soon += sum(1 for u in later if u - t < interval - 0.005)
        if interval:
            marks = [t for t, _, s in v if s in refused]
            for k, t in enumerate(marks):
                most_in_interval = max(most_in_interval,
                                       sum(1 for u in marks[k:] if u - t < interval))
    starts = sorted(t - t0 for t, _, _, _ in service.log)
    busiest, j = 0, 0
    for k, t in enumerate(starts):
        while starts[j] < t - 60:
            j += 1
        busiest = max(busiest, k - j + 1)

    capacity = args.slots * args.rate
    floor = args.runs * run_bytes / capacity
    last = max(t for t, _, _ in done.values())
    mib = 1024 * 1024
    print(f"patch day: {args.runs} runs of dunmarr-cli sync (--parallel {args.parallel}), each "
          f"{run_bytes / mib:.1f} MiB in {args.files} files")
    print(f"service: {args.slots} transfers at once, each at {args.rate / mib:.2f} MiB/s "
          f"({capacity / mib:.1f} MiB/s in all); others answered {args.status}"
          + (f" with Retry-After: {args.retry_after}" if args.retry_after else " without Retry-After"))
    print(f"runs complete: {len(done) - len(failed)} of {args.runs}"
          + (f"; failed: {len(failed)}, e.g. {next(iter(failed.values()))!r}" if failed else ""))
    print(f"time to 95 % complete: {time_to(times, args.runs, 95)}; "
          f"to 100 %: {time_to(times, args.runs, 100)}")
    print(f"capacity floor (N x bytes / rate): {floor:.1f} s; the last run ended at {last:.1f} s, "
          f"{last / floor:.2f} x the floor (goal: every run complete within 1.3 x)")
    print(f"requests per run: mean {sum(requests) / len(requests):.1f}, max {max(requests)}; "
          f"refusals per run: mean {sum(refusals) / len(refusals):.1f}, max {max(refusals)}")
    print(f"service saw {len(service.log)} requests, {sum(refusals)} refused; busiest minute: "
          f"{busiest} requests")
    if gaps:
        print(f"after a refusal the run asked again {min(gaps):.3f} s later at the "
              f"soonest (median {sorted(gaps)[len(gaps) // 2]:.3f} s)")
    if interval:
        print(f"requests sooner than a Retry-After the run had heard: {too_soon} (goal: 0); on "
              f"their way together with a refused one: {together}; most refusals of one run "
              f"within {interval} s: {most_in_interval} (goal: at most 2)")
    if service.cut_off:
        print(f"transfers the client let go of before their end: {service.cut_off}")
    return 0 if not failed else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=60)
    parser.add_argument("--slots", type=int, default=6)
    parser.add_argument("--retry-after", type=int, default=2)
    parser.add_argument("--status", type=int, choices=(503, 429), default=503)
    parser.add_argument("--files", type=int, default=4)
    parser.add_argument("--file-kib", type=int, default=2048)
    parser.add_argument("--rate", type=int, default=2 * 1024 * 1024)
    parser.add_argument("--parallel", type=int, default=1)
    parser.add_argument("--cli", default=os.path.join(ROOT, "build", "tools", "dunmarr-cli"))
    parser.add_argument("--work", default=tempfile.gettempdir())
    # The coming release fetched ahead (published beside the live one days
    # before and fetched by the runs before patch day) is the scenario's
    # other half; it is not there yet, so the switch says so.
    parser.add_argument("--ahead", action="store_true",
                        help="fetch the coming release ahead before patch day (not built yet)")
    args = parser.parse_args()
    if args.ahead:
        sys.exit("--ahead: fetching the coming release ahead is not built yet")
    if not os.access(args.cli, os.X_OK):
        sys.exit(f"{args.cli}: build first (cmake --build build)")

    work = tempfile.mkdtemp(prefix="patch-day-", dir=args.work)
    try:
        www = os.path.join(work, "www")
        run_bytes = publish(args.cli, www, args.files, args.file_kib)
        service = Service(www, args.slots, args.rate, args.retry_after, args.status)

        async def bench():
            server = await asyncio.start_server(service.handle, "127.0.0.1", 0, backlog=1024)
            port = server.sockets[0].getsockname()[1]
            async with server:
                return await sync_runs(args, port, work)

        t0, done = asyncio.run(bench())
        return report(args, service, t0, done, run_bytes)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
