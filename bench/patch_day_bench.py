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

With --ahead the folders hold the live release first, and patch day is the
switch to the next one, run twice: once as it is without fetching ahead
(version.json replaced by the next release, the runs start at once), once
with the next release announced days before (version.next.json beside the
live manifest, fetched ahead by every run against a service without limits,
a few runs at a time, as players' launchers do over the days before), then
the same switch. It prints the same figures for both beside each other, the
bytes of files (and their maps) each run fetched at the switch, and the
busiest minute in bytes as well as requests.

    bench/patch_day_bench.py [--runs 60] [--slots 6] [--retry-after 2] [--ahead] ...

Settings: --runs, --slots, --retry-after (seconds; 0 sends none, so the
launcher's own backoff is measured), --status (503 or 429), --files and
--file-kib (the release), --rate (bytes a second of one transfer), --parallel
(each run's downloads at once), --cli, --work (scratch parent folder);
--ahead, --changed (files of the release the next one changes, all by
default), --before-at-once (runs at once while fetching ahead), --sign
(signed manifests: a key made for the run, trusted by every sync), --quick
(12 runs, 2 slots, 2 files of 1 MiB).
A benchmark, never a test: its figures depend on the machine.
"""

import argparse
import asyncio
import hashlib
import json
import os
import re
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
        self.log = []  # (time, run, path, status, body bytes sent)
        self.sent = []  # (time, bytes) of every piece of a body sent

    def reset(self, slots, rate):
        """A new phase: other limits (None: none), a new log."""
        self.slots, self.rate = slots, rate
        self.cut_off = 0
        self.log, self.sent = [], []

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
                if self.slots is not None and self.active >= self.slots:
                    self.log.append((now, run, path, self.status, 0))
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
            self.log.append((now, run, path, 404, 0))
            writer.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            await writer.drain()
            return
        with open(file, "rb") as f:
            body = f.read()
        start, end, status = 0, len(body), "200 OK"
        ranged = headers.get("range", "")
        extra = ""
        first, _, last = ranged[6:].partition("-")
        if (ranged.startswith("bytes=") and first.isdigit() and (last == "" or last.isdigit())
                and int(first) < len(body)):
            start = int(first)
            end = min(int(last) + 1, len(body)) if last else len(body)
            status = "206 Partial Content"
            extra = f"Content-Range: bytes {start}-{end - 1}/{len(body)}\r\n"
        entry = len(self.log)
        self.log.append((now, run, path, int(status[:3]), 0))
        part = body[start:end]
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
            piece = min(chunk, len(part) - sent)
            writer.write(part[sent:sent + piece])
            sent += piece
            self.log[entry] = self.log[entry][:4] + (sent,)
            self.sent.append((time.monotonic(), piece))
            await writer.drain()
            if self.rate is None:
                continue
            due = began + sent / self.rate
            delay = due - time.monotonic()
            if delay > 0:
                await asyncio.sleep(delay)


def write_files(folder, names, file_kib):
    os.makedirs(folder, exist_ok=True)
    for name in names:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(os.urandom(file_kib * 1024))


def publish(cli, folder, manifest, version, base_url, key, extra=()):
    """Publishes `folder` as `manifest`; the public key's setting when signed."""
    command = [cli, "publish", folder, manifest, "--version", version, "--base-url", base_url,
               *extra]
    if key:
        command += ["--sign", key]
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    with open(manifest) as f:
        size = sum(entry["size"] for entry in json.load(f)["files"])
    found = re.search(r"DUNMARR_TRUSTED_KEYS=([0-9a-fA-F]+)", out)
    return size, found.group(1) if found else None


async def sync_runs(args, port, work, at_once=None):
    """Every run's sync; `at_once`: how many at a time (None: all together)."""
    env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"))
    t0 = time.monotonic()
    done = {}
    gate = asyncio.Semaphore(at_once or args.runs)
    trust = [a for key in args.trusted for a in ("--trusted-key", key)]

    async def one(i):
        out = os.path.join(work, "runs", f"r{i}")
        async with gate:
            proc = await asyncio.create_subprocess_exec(
                args.cli, "sync", "--parallel", str(args.parallel), *trust,
                f"http://127.0.0.1:{port}/r{i}/game/version.json", out,
                stdout=asyncio.subprocess.PIPE, stderr=asyncio.subprocess.PIPE, env=env)
            said, err = await proc.communicate()
        done[i] = (time.monotonic() - t0, proc.returncode, err.decode(errors="replace").strip(),
                   said.decode(errors="replace"))

    # Patch day: every launcher starts at once.
    await asyncio.gather(*(one(i) for i in range(args.runs)))
    return t0, done


def time_to(times, runs, share):
    """When `share` % of the runs had completed (times: of the runs that did), as text."""
    needed = -(-runs * share // 100)
    ordered = sorted(times)
    return f"{ordered[needed - 1]:.1f} s" if len(ordered) >= needed else "never"


def busiest_minute(events):
    """The most of (time, amount) within any 60 s."""
    events = sorted(events)
    most, total, j = 0, 0, 0
    for t, amount in events:
        total += amount
        while events[j][0] < t - 60:
            total -= events[j][1]
            j += 1
        most = max(most, total)
    return most


def is_document(path):
    # The manifests and their signatures; everything else is a file or a map.
    name = path.rsplit("/", 1)[-1]
    return name.split(".sig")[0] in ("version.json", "version.next.json")


def measure(args, service, t0, done, run_bytes):
    """The figures of one phase, as a dict, and its lines of text."""
    refused = {503, 429}
    failed = {i: err for i, (_, code, err, _) in done.items() if code != 0}
    times = [t for t, code, _, _ in done.values() if code == 0]  # of the runs complete
    per_run = {i: [] for i in range(args.runs)}
    for t, run, path, status, sent in service.log:
        if run in per_run:
            per_run[run].append((t - t0, path, status, sent))
    requests = [len(v) for v in per_run.values()]
    refusals = [sum(1 for _, _, s, _ in v if s in refused) for v in per_run.values()]
    file_bytes = [sum(n for _, p, _, n in v if not is_document(p)) for v in per_run.values()]
    all_bytes = [sum(n for _, _, _, n in v) for v in per_run.values()]

    # Every refusal waited out: no request of the run after it sooner than
    # the Retry-After, but those that were on their way already (arriving
    # within IN_FLIGHT of it: sent before the run could have heard of it).
    too_soon, together, gaps = 0, 0, []
    most_in_interval = 0
    interval = args.retry_after if args.retry_after else None
    for v in per_run.values():
        v.sort()
        for k, (t, _, s, _) in enumerate(v):
            if s not in refused:
                continue
            later = [u for u, _, _, _ in v[k + 1:] if u - t > IN_FLIGHT]
            together += sum(1 for u, _, _, _ in v[k + 1:] if u - t <= IN_FLIGHT)
            if later:
                gaps.append(later[0] - t)
            if interval:
                too_soon += sum(1 for u in later if u - t < interval - 0.005)
        if interval:
            marks = [t for t, _, s, _ in v if s in refused]
            for k, t in enumerate(marks):
                most_in_interval = max(most_in_interval,
                                       sum(1 for u in marks[k:] if u - t < interval))
    figures = {
        "complete": len(done) - len(failed), "failed": failed,
        "t95": time_to(times, args.runs, 95), "t100": time_to(times, args.runs, 100),
        "last": max(t for t, _, _, _ in done.values()),
        "requests": requests, "refusals": refusals,
        "file_bytes": file_bytes, "all_bytes": all_bytes,
        "busiest_requests": busiest_minute([(t, 1) for t, _, _, _, _ in service.log]),
        "busiest_bytes": busiest_minute(service.sent),
        "floor": args.runs * run_bytes / (args.slots * args.rate),
        "gaps": gaps, "too_soon": too_soon, "together": together,
        "most_in_interval": most_in_interval, "cut_off": service.cut_off,
        "ready": sum(1 for _, _, _, said in done.values() if " is ready: " in said),
    }
    return figures


def mean_max(values, scale=1):
    return f"mean {sum(values) / len(values) / scale:.1f}, max {max(values) / scale:.1f}"


def print_figures(args, f, floor_label="capacity floor (N x bytes / rate)"):
    kib = 1024
    print(f"  runs complete: {f['complete']} of {args.runs}"
          + (f"; failed: {len(f['failed'])}, e.g. {next(iter(f['failed'].values()))!r}"
             if f["failed"] else ""))
    print(f"  time to 95 % complete: {f['t95']}; to 100 %: {f['t100']}")
    if f["floor"] >= 0.05:
        print(f"  {floor_label}: {f['floor']:.1f} s; the last run ended at {f['last']:.1f} s, "
              f"{f['last'] / f['floor']:.2f} x the floor (goal: every run complete within 1.3 x)")
    else:
        print(f"  {floor_label}: {f['floor']:.2f} s; the last run ended at {f['last']:.1f} s")
    print(f"  requests per run: {mean_max(f['requests'])}; "
          f"refusals per run: {mean_max(f['refusals'])}")
    print(f"  bytes of files and maps fetched per run: {mean_max(f['file_bytes'], kib)} KiB; "
          f"of everything: {mean_max(f['all_bytes'], kib)} KiB")
    print(f"  service saw {sum(f['requests'])} requests, {sum(f['refusals'])} refused; busiest "
          f"minute: {f['busiest_requests']} requests, {f['busiest_bytes'] / kib / kib:.1f} MiB")
    if f["gaps"]:
        gaps = sorted(f["gaps"])
        print(f"  after a refusal the run asked again {gaps[0]:.3f} s later at the "
              f"soonest (median {gaps[len(gaps) // 2]:.3f} s)")
    if args.retry_after:
        print(f"  requests sooner than a Retry-After the run had heard: {f['too_soon']} (goal: 0); "
              f"on their way together with a refused one: {f['together']}; most refusals of one "
              f"run within {args.retry_after} s: {f['most_in_interval']} (goal: at most 2)")
    if f["cut_off"]:
        print(f"  transfers the client let go of before their end: {f['cut_off']}")


def describe(args, run_bytes, files):
    mib = 1024 * 1024
    capacity = args.slots * args.rate
    print(f"patch day: {args.runs} runs of dunmarr-cli sync (--parallel {args.parallel}), each "
          f"{run_bytes / mib:.1f} MiB in {files} files" + (", signed" if args.sign else ""))
    print(f"service: {args.slots} transfers at once, each at {args.rate / mib:.2f} MiB/s "
          f"({capacity / mib:.1f} MiB/s in all); others answered {args.status}"
          + (f" with Retry-After: {args.retry_after}" if args.retry_after else " without Retry-After"))


def bench_once(args, work):
    """Without --ahead: every folder empty, one release, all runs at once."""
    www = os.path.join(work, "www")
    folder = os.path.join(www, "game", "files")
    write_files(folder, [f"patch-{i}.MPQ" for i in range(args.files)], args.file_kib)
    key = make_key(args, work)
    run_bytes, trusted = publish(args.cli, folder, os.path.join(www, "game", "version.json"),
                                 "patch-day", "files", key)
    args.trusted = [trusted] if trusted else []
    service = Service(www, args.slots, args.rate, args.retry_after, args.status)

    async def bench():
        server = await asyncio.start_server(service.handle, "127.0.0.1", 0, backlog=1024)
        port = server.sockets[0].getsockname()[1]
        async with server:
            return await sync_runs(args, port, work)

    t0, done = asyncio.run(bench())
    describe(args, run_bytes, args.files)
    f = measure(args, service, t0, done, run_bytes)
    print_figures(args, f)
    return 0 if not f["failed"] else 1


def make_key(args, work):
    if not args.sign:
        return None
    key = os.path.join(work, "bench-key.pem")
    subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", key], check=True,
                   stdout=subprocess.DEVNULL)
    return key


def patch_day(args, work, ahead):
    """The folders at the live release; the switch to the next one, fetched ahead or not."""
    www = os.path.join(work, "www")
    game = os.path.join(www, "game")
    names = [f"patch-{i}.MPQ" for i in range(args.files)]
    live_files, next_files = os.path.join(game, "files"), os.path.join(game, "next")
    write_files(live_files, names, args.file_kib)
    # The next release: new content for the first `changed` files, the rest as they were.
    changed = names[:args.changed]
    write_files(next_files, changed, args.file_kib)
    for name in names[args.changed:]:
        shutil.copyfile(os.path.join(live_files, name), os.path.join(next_files, name))
    key = make_key(args, work)
    _, trusted = publish(args.cli, live_files, os.path.join(game, "version.json"), "live",
                         "files", key, ["--expires", "30d"] if key else [])
    args.trusted = [trusted] if trusted else []
    service = Service(www, None, None, args.retry_after, args.status)
    phases = {}

    async def bench():
        server = await asyncio.start_server(service.handle, "127.0.0.1", 0, backlog=1024)
        port = server.sockets[0].getsockname()[1]
        async with server:
            # Before: every folder brought to the live release (not measured).
            await sync_runs(args, port, work, args.before_at_once)
            if ahead:
                # Days before: the announcement beside the live manifest, fetched ahead.
                soon = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + 86400))
                publish(args.cli, next_files, os.path.join(game, "version.next.json"), "next",
                        "next", key, ["--activates-at", soon])
                service.reset(None, None)
                t0, done = await sync_runs(args, port, work, args.before_at_once)
                phases["before"] = (t0, done)
                phases["before_figures"] = measure(args, service, t0, done, 0)
            # The restart: version.json is the next release, every launcher starts at once.
            publish(args.cli, next_files, os.path.join(game, "version.json"), "next", "next", key,
                    ["--expires", "30d"] if key else [])
            service.reset(args.slots, args.rate)
            phases["switch"] = await sync_runs(args, port, work)

    asyncio.run(bench())
    t0, done = phases["switch"]
    switch_bytes = sum(n for _, _, _, _, n in service.log) / args.runs
    return phases.get("before_figures"), measure(args, service, t0, done, switch_bytes)


def bench_ahead(args):
    """Patch day without and with the next release fetched ahead, side by side."""
    results = {}
    for ahead in (False, True):
        work = tempfile.mkdtemp(prefix="patch-day-", dir=args.work)
        try:
            results[ahead] = patch_day(args, work, ahead)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    kib = 1024
    changed_bytes = args.changed * args.file_kib * kib
    describe(args, args.files * args.file_kib * kib, args.files)
    print(f"the folders hold the live release; the next one changes {args.changed} of its "
          f"{args.files} files ({changed_bytes / kib / kib:.1f} MiB a run)")
    before, _ = results[True]
    print(f"days before, fetching ahead ({args.before_at_once} runs at a time, service "
          f"without limits): {before['ready']} of {args.runs} runs said the release is ready "
          f"in {before['last']:.2f} s")
    print(f"  requests per run: {mean_max(before['requests'])}; bytes of files and maps per run: "
          f"{mean_max(before['file_bytes'], kib)} KiB")
    for ahead in (False, True):
        _, f = results[ahead]
        print("at the switch, " + ("with the release fetched ahead:" if ahead
                                   else "without fetching ahead:"))
        print_figures(args, f, "capacity floor (N x bytes sent a run / rate)")
    without, with_ = results[False][1], results[True][1]
    print(f"fetching ahead: files and maps fetched at the switch {max(with_['file_bytes']) / kib:.1f}"
          f" KiB a run at most (goal: < 256 KiB); busiest minute "
          f"{with_['busiest_requests']} against {without['busiest_requests']} requests "
          f"({with_['busiest_requests'] / max(1, without['busiest_requests']):.3f}), "
          f"{with_['busiest_bytes'] / kib / kib:.2f} against "
          f"{without['busiest_bytes'] / kib / kib:.1f} MiB "
          f"({with_['busiest_bytes'] / max(1, without['busiest_bytes']):.4f}) (goal: at most 0.1)")
    failed = before["failed"] or without["failed"] or with_["failed"]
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
    parser.add_argument("--ahead", action="store_true",
                        help="patch day as a switch from the live release, without and with "
                             "the next release fetched ahead")
    parser.add_argument("--changed", type=int, default=None,
                        help="files the next release changes (default: all)")
    parser.add_argument("--before-at-once", type=int, default=8,
                        help="runs at a time before patch day")
    parser.add_argument("--sign", action="store_true", help="signed manifests")
    parser.add_argument("--quick", action="store_true", help="12 runs, 2 slots, 2 files of 1 MiB")
    args = parser.parse_args()
    if args.quick:
        args.runs, args.slots, args.files, args.file_kib = 12, 2, 2, 1024
    if args.changed is None or args.changed > args.files:
        args.changed = args.files
    if not os.access(args.cli, os.X_OK):
        sys.exit(f"{args.cli}: build first (cmake --build build)")
    if args.ahead:
        return bench_ahead(args)
    work = tempfile.mkdtemp(prefix="patch-day-", dir=args.work)
    try:
        return bench_once(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
